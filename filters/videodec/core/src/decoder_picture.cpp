// The picture layer (store rotation, slices, concealment, display order) and the
// macroblock layer (modes, motion vectors, coefficients, prediction, reconstruction).
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "bit_reader.h"
#include "macroblock_state.h"
#include "videodec/mpeg_video_decoder.h"
#include "vlc.h"

namespace zun::videodec {

namespace {

// Values stored in errorCode_. DecodeSlices clears it before the first slice and nothing clears it
// between slices, so after a picture it holds the latest of these faults. Some failures leave it
// untouched, for instance a slice header with scale code 0. A zero quantiser code inside a
// macroblock is reported as kErrorMacroblockType.
enum ErrorCode : int {
  kErrorCoefficient = 1,
  kErrorMacroblockType = 2,
  kErrorCodedBlockPattern = 3,
  kErrorAddressIncrement = 4,
  kErrorMotionType = 5,
  kErrorMotionCode = 10,
};

// Zeroes the rows of a block that may hold coefficients, so that it is zero for the next.
inline void ClearRows(int16_t* block, uint32_t rowMask) {
  // A full mask is cleared in one call; otherwise only the marked rows are touched, which is
  // cheaper for sparse blocks.
  if (rowMask == 0xFF) {
    std::memset(block, 0, 64 * sizeof(int16_t));
    return;
  }
  // rowMask & (rowMask - 1) drops the lowest set bit, so the loop runs once per marked row: 0x81
  // clears row 0, then row 7. An empty mask does nothing.
  for (; rowMask != 0; rowMask &= rowMask - 1)
    std::memset(block + 8 * __builtin_ctz(rowMask), 0, 8 * sizeof(int16_t));
}

// Reads one variable-length code from `table`; null when the bits match no code.
inline const VlcTable::Entry* ReadCode(BitReader& reader, const VlcTable& table) {
  reader.Refill();
  const VlcTable::Entry& entry = table.Lookup(reader);
  // A length of zero marks bits that match no code. Nothing is skipped then, so the reader stays
  // in front of the bad code.
  if (entry.length == 0) return nullptr;
  reader.Skip(entry.length);
  return &entry;
}

// macroblock_type as its flags; -1 when the bits match no code.
inline int ReadMacroblockType(BitReader& reader, const VlcTables& tables, int pictureCodingType) {
  const VlcTable& table = pictureCodingType == 1   ? tables.macroblockTypeI
                          : pictureCodingType == 2 ? tables.macroblockTypeP
                                                   : tables.macroblockTypeB;
  const VlcTable::Entry* entry = ReadCode(reader, table);
  // Callers test for a negative value, so -1 stays distinct from a valid set of flags.
  return entry != nullptr ? entry->value : -1;
}

// dct_dc_size and dct_dc_differential, added to the component's predictor; false when the
// size matches no code.
inline bool ReadDcDifferential(BitReader& reader, const VlcTables& tables, bool luma, int& predictor) {
  const VlcTable::Entry* sizeEntry = ReadCode(reader, luma ? tables.dcSizeLuma : tables.dcSizeChroma);
  if (sizeEntry == nullptr) return false;
  const int size = sizeEntry->value;
  // Size 0 means a differential of zero with no further bits, and the shift by size - 1 below
  // needs a size of at least 1.
  if (size == 0) return true;
  const int bits = static_cast<int>(reader.Get(size));
  // A leading 0 bit marks a negative differential. With size 3, the bits 101 (5) give +5, while
  // 010 (2) gives 2 - 8 + 1 = -5.
  predictor += bits < (1 << (size - 1)) ? bits - (1 << size) + 1 : bits;
  return true;
}

// Reads the AC (or, for non-intra blocks, all) coefficients of one block into `block`,
// which is zero on entry, dequantising each as it is read: `scaled` holds quantiser_scale
// times the weight of each scan position. `rowMask` receives the rows that may hold
// non-zero coefficients. Returns false on a code that matches no table entry or a run
// past the 64th coefficient; the block then holds what was read.
template <bool Mpeg1, bool Intra>
bool ReadCoefficients(BitReader& reader, int16_t* block, const VlcTable& table, const ScanOrder& order,
                      const int32_t* scaled, int parity, uint32_t& rowMask) {
  BitReader r = reader;  // a local copy keeps the reader's state in registers
  const uint8_t* scan = order.positions;
  // The caller has already stored the DC value of an intra block at position 0, so runs count from
  // there. A non-intra block starts at -1, so that run 0 lands on position 0.
  int index = Intra ? 0 : -1;
  // Level and sign come apart because the shift works on the magnitude, which rounds toward zero
  // for both signs. An MPEG-2 non-intra level 1 with a scaled weight of 32 gives (3 * 32) >> 5 =
  // 3; an MPEG-1 intra level 1 with 16 gives 2, then 1.
  auto store = [&](int at, int level, bool negative) {
    int magnitude;
    if constexpr (Mpeg1) {
      magnitude = Intra ? (level * scaled[at]) >> 3 : ((2 * level + 1) * scaled[at]) >> 4;
      if ((magnitude & 1) == 0 && magnitude != 0) --magnitude;  // toward zero, to an odd value
    } else {
      magnitude = Intra ? (level * scaled[at]) >> 4 : ((2 * level + 1) * scaled[at]) >> 5;
    }
    const int value = negative ? -std::min(magnitude, 2048) : std::min(magnitude, 2047);
    block[scan[at]] = static_cast<int16_t>(value);
    // XOR keeps the same lowest bit as a sum would, for negative values too. It uses the saturated
    // value, the one that really enters the block.
    if constexpr (!Mpeg1) parity ^= value;
  };
  if constexpr (!Intra) {
    // The first coefficient of a non-intra block: "1s" is run 0, level 1.
    r.Refill();
    // Here a leading 1 is a coefficient and its sign, two bits in all. In the table lookup below,
    // "10" would be taken as the end of the block, so this case has to come first.
    if (r.Peek(1) != 0) {
      const bool negative = (r.Peek(2) & 1) != 0;
      r.Skip(2);
      index = 0;
      store(0, 1, negative);
    }
  }
  for (;;) {
    // One refill has to cover a whole pass of the loop. The longest is an escape: 6 + 6 + 12 = 24
    // bits, or 6 + 6 + 16 = 28 in MPEG-1 with a two-byte level.
    r.Refill();
    const VlcTable::Entry& entry = table.Lookup(r);
    // Values below kEndOfBlock are runs, with the level in `extra`. The entry's length is not
    // tested in this loop; a value that is neither a run, the end of block nor an escape ends in
    // the failure path.
    if (entry.value < kEndOfBlock) {
      // The sign follows the code: both go in one step.
      const bool negative = ((r.Window() << entry.length) >> 63) != 0;
      r.Skip(entry.length + 1);
      index += entry.value + 1;
      // This test must precede the store, since index selects from the 64 scan positions and
      // weights.
      if (index > 63) break;
      store(index, entry.extra, negative);
      continue;
    }
    if (entry.value == kEndOfBlock) {
      r.Skip(entry.length);
      // index is still -1 when a non-intra block ends without a coefficient, and it must not be
      // used as a subscript then.
      rowMask = index >= 0 ? order.rowsUpTo[index] : 0;
      if constexpr (!Mpeg1) {
        // Mismatch control: an even sum of the coefficients toggles the last one's lowest bit.
        if ((parity & 1) == 0) {
          block[63] = static_cast<int16_t>(block[63] ^ 1);
          // Bit 7 stands for the last row, which holds block[63]. Without it, ClearRows could
          // leave the toggled coefficient behind for the next block.
          rowMask |= 0x80;
        }
      }
      reader = r;
      return true;
    }
    if (entry.value != kEscape) break;
    r.Skip(entry.length);
    // The run is added before the level is read, but the range check waits until the level is
    // known to be valid; nothing is stored in between.
    index += static_cast<int>(r.Peek(6)) + 1;
    r.Skip(6);
    int signedLevel;
    if constexpr (Mpeg1) {
      // One byte covers -127 to 127; 0 and 128 announce a second byte for larger levels. A byte of
      // 200 is -56, the bytes 0, 200 are 200, and 128, 56 are -200.
      signedLevel = static_cast<int>(r.Peek(8));
      r.Skip(8);
      if (signedLevel == 0) {
        signedLevel = static_cast<int>(r.Peek(8));
        r.Skip(8);
      } else if (signedLevel == 128) {
        signedLevel = static_cast<int>(r.Peek(8)) - 256;
        r.Skip(8);
      } else if (signedLevel > 128) {
        signedLevel -= 256;
      }
      if (signedLevel == 0) break;
    } else {
      signedLevel = static_cast<int>(r.Peek(12));
      r.Skip(12);
      // The level is 12-bit two's complement, so 0xFFF is -1. Testing the low 11 bits rejects both
      // 0 and 0x800 (-2048).
      if ((signedLevel & 0x7FF) == 0) break;
      if (signedLevel & 0x800) signedLevel -= 4096;
    }
    if (index > 63) break;
    const bool negative = signedLevel < 0;
    store(index, negative ? -signedLevel : signedLevel, negative);
  }
  // All failures end here with the bits read so far consumed and rowMask not set. The callers
  // therefore wipe the blocks with ClearBlocks, as ClearRows would have no mask to go by.
  reader = r;
  return false;
}

// Wraps a reconstructed vector component into [-16f, 16f - 1].
inline int DecodeVectorComponent(BitReader& reader, int rSize, int prediction, const VlcTable& motionTable,
                                 bool& ok) {
  const VlcTable::Entry* entry = ReadCode(reader, motionTable);
  if (entry == nullptr) {
    // ok is cleared but never set here, so a caller can read several components and test it once.
    // Returning the prediction leaves the vector unchanged.
    ok = false;
    return prediction;
  }
  const int code = entry->value;
  int delta = code;
  if (rSize != 0 && code != 0) {
    const int residual = static_cast<int>(reader.Get(rSize));
    // The code gives the coarse step and the residual the position within it. With rSize 2, code 3
    // and residual 1, the magnitude is (2 << 2) + 1 + 1 = 10; code -3 gives -10.
    const int magnitude = ((std::abs(code) - 1) << rSize) + residual + 1;
    delta = code < 0 ? -magnitude : magnitude;
  }
  const int f = 1 << rSize;
  int vector = prediction + delta;
  // One correction is enough while the prediction is itself in range. With rSize 2, f is 4 and the
  // range is -64 to 63: 60 + 10 = 70 wraps to 70 - 128 = -58.
  if (vector < -16 * f) vector += 32 * f;
  if (vector > 16 * f - 1) vector -= 32 * f;
  return vector;
}

// The codes are "0" for 0, "10" for 1 and "11" for -1.
inline int ReadDmvector(BitReader& reader) {
  if (reader.Get(1) == 0) return 0;
  return reader.Get(1) == 0 ? 1 : -1;
}

}  // namespace

// Caches the products of quantiser scale and matrix for one kind of block, recomputing them when
// the scale or the scan differs. Changed matrix contents are not noticed here; DecodeSlices zeroes
// the cached scales for that. The weights are in scan order, so ReadCoefficients can index them by
// coefficient position.
const int32_t* CMpegVideoDecoder::ScaledWeights(int kind, const ScanOrder& order) {
  ScaledMatrix& scaled = scaled_[static_cast<size_t>(kind)];
  if (scaled.scale != quantiserScale_ || scaled.scan != &order) {
    const std::array<int32_t, 64>* matrices[4] = {&state_.intraMatrix, &state_.chromaIntraMatrix,
                                                  &state_.nonIntraMatrix, &state_.chromaNonIntraMatrix};
    // kind is a subscript into the array above, so the order of its entries must match the values
    // of the weight-kind constants.
    const std::array<int32_t, 64>& matrix = *matrices[kind];
    for (int i = 0; i < 64; ++i) scaled.weights[static_cast<size_t>(i)] = quantiserScale_ * matrix[order.positions[i]];
    scaled.scale = quantiserScale_;
    scaled.scan = &order;
  }
  return scaled.weights.data();
}

// Restores the rule that all blocks are zero between macroblocks after a failure, when blocks
// decoded earlier in the same macroblock may still hold coefficients and the row mask of the
// failing one is not known.
void CMpegVideoDecoder::ClearBlocks() { std::memset(mb_->blocks, 0, sizeof(mb_->blocks)); }

// Returns the distance to the next coded macroblock, or -1 on failure. Each escape adds 33 to the
// code that ends the loop: two escapes followed by 5 give 33 + 33 + 5 = 71.
int CMpegVideoDecoder::MacroblockAddressIncrement(BitReader& reader) {
  const VlcTable& table = Tables().addressIncrement;
  int increment = 0;
  for (;;) {
    const VlcTable::Entry* entry = ReadCode(reader, table);
    if (entry == nullptr) {
      errorCode_ = kErrorAddressIncrement;
      return -1;
    }
    if (entry->value == 34) continue;  // macroblock_stuffing
    if (entry->value == 35) {          // macroblock_escape
      increment += 33;
      // Stops a chain of escapes that runs beyond the data; errorCode_ is not set in this case.
      if (reader.PastEnd()) return -1;
      continue;
    }
    return increment + entry->value;
  }
}

// Picks the store to decode into, decodes the slices and outputs pictures in display order. After
// the swap, storeA_ is the reference being decoded and storeB_ the older one; B pictures (type 3)
// go to storeC_ and leave both references alone.
void CMpegVideoDecoder::DecodePicture(BitReader& reader) {
  const int structure = state_.pictureStructure;
  const int type = state_.pictureCodingType;
  // A frame picture ends any field pair left half done, so the next field picture counts as a
  // first field.
  if (structure == 3) state_.secondField = 0;
  if (type == 3) {
    current_ = storeC_;
  } else {
    // Stores rotate only at the start of a frame. The second field must land in the same store as
    // the first, so it must not swap again.
    if (state_.secondField == 0) std::swap(storeA_, storeB_);
    current_ = storeA_;
  }
  storeCodingType_[static_cast<size_t>(current_)] = type;
  DecodeSlices(reader);
  const bool complete = structure == 3 || state_.secondField == 1;
  if (complete) {
    if (type == 3) {
      // A B picture is shown as soon as it is complete, while a reference waits until the next
      // reference is complete. Decoding I0 P3 B1 B2 P6 outputs I0 after P3, then B1 and B2, then
      // P3 after P6.
      if (state_.awaitingReferences == 0) OutputPicture(storeC_);
    } else {
      if (state_.awaitingReferences == 0 && referenceHeld_) OutputPicture(storeB_);
      // Set after the output test, so the first reference outputs nothing: storeB_ does not hold a
      // decoded picture yet.
      referenceHeld_ = true;
    }
  }
  if (structure != 3) state_.secondField = 1 - state_.secondField;
}

void CMpegVideoDecoder::DecodeSlices(BitReader& reader) {
  // Decodes slices until another kind of start code or the end of the data, then conceals what no
  // slice covered. A damaged slice does not end the picture.
  errorCode_ = 0;
  // The quantiser matrices may have changed since the last picture.
  for (ScaledMatrix& scaled : scaled_) scaled.scale = 0;
  const int mbRows = state_.pictureStructure == 3 ? state_.mbHeight : state_.mbHeight / 2;
  // One flag per macroblock of this picture; a field picture has half the macroblock rows of its
  // frame. DecodeSlice and the concealment set the flags.
  macroblockDone_.assign(static_cast<size_t>(state_.mbWidth) * static_cast<size_t>(mbRows), 0);
  const uint8_t* data = reader.Base();
  const size_t fill = reader.EndPosition();
  for (;;) {
    reader.ByteAlign();
    const size_t at = reader.FindStartCode(std::min(reader.BytePosition(), fill));
    // A start code takes four bytes, prefix and code, so data[at + 3] is read only when all of
    // them lie within the data.
    const bool end = at + 4 > fill;
    const uint8_t code = end ? 0 : data[at + 3];
    if (end || code < 0x01 || code > 0xAF) {
      // The picture ends at any other start code, left for the caller. Macroblocks no
      // slice reached (slices lost or cut off) take the older reference's content.
      reader.SeekByte(end ? fill : at);
      // Concealment copies from a reference store, and it is left out while firstCall_ is nonzero,
      // here and in DecodeSlice alike.
      if (firstCall_ == 0) {
        for (size_t a = 0; a < macroblockDone_.size(); ++a)
          if (macroblockDone_[a] == 0) ConcealMacroblock(static_cast<int>(a));
      }
      return;
    }
    reader.SeekByte(at + 4);
    if (!DecodeSlice(reader, code)) {
      // Resume at the start code that follows the damaged slice's own.
      reader.SeekByte(at + 4);
    }
  }
}

// Decodes one slice from just after its start code. True means it ended normally or lies below the
// picture; false means damage, and the caller then searches for the next start code from the
// slice's beginning.
bool CMpegVideoDecoder::DecodeSlice(BitReader& reader, int verticalPosition) {
  MacroblockState& mb = *mb_;
  const bool mpeg1 = state_.mpeg1Picture != 0;
  const int structure = state_.pictureStructure;
  const int mbRows = structure == 3 ? state_.mbHeight : state_.mbHeight / 2;
  const int mbCount = state_.mbWidth * mbRows;
  int row = verticalPosition - 1;
  // Tall pictures need more rows than the start code can number, so three extra bits count in
  // steps of 128: position 1 with extension 1 is row 0 + 128.
  if (!mpeg1 && state_.verticalSize > 2800) row += static_cast<int>(reader.Get(3)) << 7;
  const int scaleCode = static_cast<int>(reader.Get(5));
  if (scaleCode == 0) return false;
  // quantiserScale_ holds the final multiplier, not the code: in MPEG-1 the code itself, otherwise
  // a table value or twice the code. It stays in force until a macroblock changes it.
  quantiserScale_ = mpeg1 ? scaleCode : state_.qScaleType != 0 ? kNonLinearQuantiserScale[scaleCode] : 2 * scaleCode;
  if (!mpeg1 && reader.Get(1) != 0) {
    reader.Get(8);  // intra_slice and reserved bits
    while (reader.Get(1) != 0 && !reader.PastEnd()) reader.Get(8);
  } else if (mpeg1) {
    while (reader.Get(1) != 0 && !reader.PastEnd()) reader.Get(8);
  }
  if (row >= mbRows) return true;  // a slice beyond the picture is passed over

  // The reset value is the middle of the DC range: 128 at precision 0 and 1024 at precision 3.
  // Predictors and vectors restart here, so a slice does not depend on the one before.
  const int dcReset = mpeg1 ? 128 : 1 << (7 + state_.intraDcPrecision);
  mb.dcPredictor[0] = mb.dcPredictor[1] = mb.dcPredictor[2] = dcReset;
  std::memset(mb.pmv, 0, sizeof(mb.pmv));
  mb.flags = 0;

  const int first = MacroblockAddressIncrement(reader);
  if (first < 0) return false;
  // The first increment only places the slice within its row; with 45 macroblocks per row, row 2
  // and increment 1 give address 90. A gap before it is not treated as skipped macroblocks, but
  // stays unmarked for the final concealment.
  int address = row * state_.mbWidth + first - 1;
  if (address >= mbCount) return false;
  for (;;) {
    macroblockAddress_ = address;
    const bool ok = mpeg1 ? DecodeMacroblockMpeg1(reader) : DecodeMacroblock(reader);
    // A macroblock that decoded without error is still dropped if the reader ran past the end,
    // because some of its bits were then not stream data.
    if (!ok || reader.PastEnd()) {
      ClearBlocks();  // the macroblock is not reconstructed: its blocks must not linger
      if (firstCall_ == 0) ConcealFrom(address);
      return false;
    }
    ReconstructMacroblock();
    macroblockDone_[static_cast<size_t>(address)] = 1;
    ++address;
    reader.Refill();
    // 23 zero bits are how a start code prefix begins, so the slice ends here instead of reading
    // them as an address increment.
    if (reader.Peek(23) == 0) return true;  // stuffing up to the next start code
    const int increment = MacroblockAddressIncrement(reader);
    if (increment < 0) {
      if (firstCall_ == 0) ConcealFrom(address);
      return false;
    }
    // An increment of 1 skips nothing; 3 means two skipped macroblocks before the next coded one.
    // address is checked before each of them, and again after the loop, because macroblockDone_ is
    // indexed with it.
    for (int skipped = 1; skipped < increment; ++skipped, ++address) {
      if (address >= mbCount) return false;
      macroblockAddress_ = address;
      if (!SkipMacroblock(dcReset)) {
        if (firstCall_ == 0) ConcealFrom(address);
        return false;
      }
      ReconstructMacroblock();
      macroblockDone_[static_cast<size_t>(address)] = 1;
    }
    if (address >= mbCount) return false;
  }
}

// Sets up the state of a macroblock absent from the stream, so that ReconstructMacroblock can
// treat it as a prediction without coefficients. False means that a skip is not possible at this
// point.
bool CMpegVideoDecoder::SkipMacroblock(int dcReset) {
  MacroblockState& mb = *mb_;
  const int type = state_.pictureCodingType;
  const int structure = state_.pictureStructure;
  mb.codedMask = 0;
  mb.dcPredictor[0] = mb.dcPredictor[1] = mb.dcPredictor[2] = dcReset;
  const int sameParity = structure == 2 ? 1 : 0;
  if (type == 2) {
    // In a P picture a skipped macroblock is a plain copy and also resets the vector predictors,
    // so the next coded vector starts from zero.
    std::memset(mb.pmv[0][0], 0, sizeof(mb.pmv[0][0]));
    std::memset(mb.pmv[1][0], 0, sizeof(mb.pmv[1][0]));
    mb.flags = kMbForward;
    mb.vector[0][0][0] = mb.vector[0][0][1] = 0;
  } else if (type == 3) {
    // In a B picture the directions and vectors of the previous macroblock are repeated. The mask
    // drops its other flags, and the predictors stay as they are.
    mb.flags &= kMbForward | kMbBackward;
    if (mb.flags == 0) return false;  // no prediction to repeat after an intra macroblock
    for (int s = 0; s < 2; ++s) {
      mb.vector[0][s][0] = mb.pmv[0][s][0];
      mb.vector[0][s][1] = mb.pmv[0][s][1];
    }
    if (state_.mpeg1Picture != 0) {
      // MPEG-1 keeps the predictors in the units of the picture header.
      if (state_.fullPelForwardVector != 0) {
        mb.vector[0][0][0] *= 2;
        mb.vector[0][0][1] *= 2;
      }
      if (state_.fullPelBackwardVector != 0) {
        mb.vector[0][1][0] *= 2;
        mb.vector[0][1][1] *= 2;
      }
    }
  } else {
    return false;  // no skipped macroblocks in I pictures
  }
  // The same number means different things by picture structure: 2 is frame motion in a frame
  // picture but 16x8 in a field picture, where 1 is field motion.
  mb.motionType = structure == 3 ? 2 : 1;
  mb.fieldSelect[0][0] = mb.fieldSelect[0][1] = sameParity;
  mb.dctType = 0;
  return true;
}

// Reads the vectors of one direction, s = 0 forward or 1 backward. pmv keeps the predictors for
// later macroblocks, and vector receives what FormPredictions uses.
bool CMpegVideoDecoder::DecodeMotionVectors(BitReader& reader, int s) {
  MacroblockState& mb = *mb_;
  const VlcTable& motionTable = Tables().motionCode;
  const bool fieldInFrame = mb.fieldVectors && state_.pictureStructure == 3;
  // The residual has f_code - 1 bits. The max keeps the size from going negative when the code is
  // 0.
  const int rSize[2] = {std::max(state_.fCode[s][0], 1) - 1, std::max(state_.fCode[s][1], 1) - 1};
  bool ok = true;
  auto readVector = [&](int r) {
    for (int t = 0; t < 2; ++t) {
      int prediction = mb.pmv[r][s][t];
      // Predictors are kept in frame lines, while a field vector counts field lines. A vertical
      // predictor of 10 is read as 5; with a delta of 1 the vector is 6, and 12 goes back into
      // pmv.
      if (fieldInFrame && t == 1) prediction >>= 1;
      const int vector = DecodeVectorComponent(reader, rSize[t], prediction, motionTable, ok);
      // The dual-prime correction follows its own component in the stream, so it must be read
      // inside this loop.
      if (mb.dualPrime) mb.dmvector[t] = ReadDmvector(reader);
      mb.pmv[r][s][t] = fieldInFrame && t == 1 ? vector * 2 : vector;
      mb.vector[r][s][t] = vector;
    }
  };
  if (mb.motionVectorCount == 1) {
    // The field select bit precedes its vector. Dual prime has none, since it predicts from both
    // parities.
    if (mb.fieldVectors && !mb.dualPrime) mb.fieldSelect[0][s] = static_cast<int>(reader.Get(1));
    readVector(0);
    // A single vector updates both predictors, so a following macroblock with two vectors starts
    // both from it.
    mb.pmv[1][s][0] = mb.pmv[0][s][0];
    mb.pmv[1][s][1] = mb.pmv[0][s][1];
  } else {
    mb.fieldSelect[0][s] = static_cast<int>(reader.Get(1));
    readVector(0);
    mb.fieldSelect[1][s] = static_cast<int>(reader.Get(1));
    readVector(1);
  }
  if (!ok) errorCode_ = kErrorMotionCode;
  return ok;
}

// Parses one MPEG-2 macroblock into mb_: modes, vectors, pattern, then coefficients. The steps
// follow the order of the bitstream, so none can move. No samples are written here;
// ReconstructMacroblock does that from the flags, vectors, codedMask and rowMask left behind.
bool CMpegVideoDecoder::DecodeMacroblock(BitReader& reader) {
  MacroblockState& mb = *mb_;
  const VlcTables& tables = Tables();
  const int type = state_.pictureCodingType;
  const int structure = state_.pictureStructure;
  int flags = ReadMacroblockType(reader, tables, type);
  if (flags < 0) {
    errorCode_ = kErrorMacroblockType;
    return false;
  }
  const bool intra = (flags & kMbIntra) != 0;
  // These vectors update the predictors like forward ones, but an intra macroblock is not
  // predicted from them.
  const bool concealmentVectors = intra && state_.concealmentMotionVectors != 0;

  if (flags & (kMbForward | kMbBackward)) {
    if (structure == 3 && state_.framePredFrameDct != 0) {
      mb.motionType = 2;
    } else {
      mb.motionType = static_cast<int>(reader.Get(2));
      // Type 0 is reserved, and dual prime is allowed only with forward prediction in P pictures.
      if (mb.motionType == 0 || (mb.motionType == 3 && ((flags & kMbBackward) || type == 3))) {
        errorCode_ = kErrorMotionType;
        return false;
      }
    }
  } else if (concealmentVectors) {
    mb.motionType = structure == 3 ? 2 : 1;
  }
  if (structure == 3) {
    // Two vectors go with field motion (1) in a frame picture but with 16x8 motion (2) in a field
    // picture.
    mb.motionVectorCount = mb.motionType == 1 ? 2 : 1;
    mb.fieldVectors = mb.motionType != 2;
  } else {
    mb.motionVectorCount = mb.motionType == 2 ? 2 : 1;
    mb.fieldVectors = true;
  }
  mb.dualPrime = mb.motionType == 3;

  mb.dctType = 0;
  if (structure == 3 && state_.framePredFrameDct == 0 && (flags & (kMbIntra | kMbPattern)))
    mb.dctType = static_cast<int>(reader.Get(1));
  if (flags & kMbQuant) {
    const int code = static_cast<int>(reader.Get(5));
    if (code == 0) {
      errorCode_ = kErrorMacroblockType;
      return false;
    }
    quantiserScale_ = state_.qScaleType != 0 ? kNonLinearQuantiserScale[code] : 2 * code;
  }
  if ((flags & kMbForward) || concealmentVectors) {
    if (!DecodeMotionVectors(reader, 0)) return false;
  }
  if (flags & kMbBackward) {
    if (!DecodeMotionVectors(reader, 1)) return false;
  }
  if (concealmentVectors) reader.Get(1);  // marker_bit

  const int blockCount = state_.blocksPerMacroblock;
  uint32_t pattern = 0;
  if (flags & kMbPattern) {
    const VlcTable::Entry* entry = ReadCode(reader, tables.codedBlockPattern);
    if (entry == nullptr) {
      errorCode_ = kErrorCodedBlockPattern;
      return false;
    }
    pattern = static_cast<uint32_t>(entry->value);
    // The table gives six bits; 4:2:2 appends two and 4:4:4 six more, so the pattern has one bit
    // per block, with block 0 in the highest.
    if (state_.chromaFormat == 2) pattern = (pattern << 2) | reader.Get(2);
    if (state_.chromaFormat == 3) pattern = (pattern << 6) | reader.Get(6);
  } else if (intra) {
    pattern = (1u << blockCount) - 1;
  }

  if (intra) {
    // This has to come after the vectors are read. With concealment vectors the predictors keep
    // the values just decoded.
    if (!concealmentVectors) std::memset(mb.pmv, 0, sizeof(mb.pmv));
  } else {
    // DC prediction does not carry across a non-intra macroblock, so the next intra one starts
    // from the reset value.
    const int dcReset = 1 << (7 + state_.intraDcPrecision);
    mb.dcPredictor[0] = mb.dcPredictor[1] = mb.dcPredictor[2] = dcReset;
    if (type == 2 && !(flags & kMbForward)) {
      // A P macroblock without motion: zero vector from the reference of its own parity.
      std::memset(mb.pmv[0][0], 0, sizeof(mb.pmv[0][0]));
      std::memset(mb.pmv[1][0], 0, sizeof(mb.pmv[1][0]));
      flags |= kMbForward;
      mb.motionType = structure == 3 ? 2 : 1;
      mb.dualPrime = false;
      mb.vector[0][0][0] = mb.vector[0][0][1] = 0;
      mb.fieldSelect[0][0] = structure == 2 ? 1 : 0;
    }
  }
  // Stored with the added forward flag, because FormPredictions and a following SkipMacroblock
  // both go by mb.flags.
  mb.flags = flags;

  // Coefficients.
  const bool chroma420 = state_.chromaFormat == 1;
  const ScanOrder& order = state_.alternateScan != 0 ? AlternateScanOrder() : ZigzagScanOrder();
  const VlcTable& intraTable = state_.intraVlcFormat != 0 ? tables.dctTableOne : tables.dctTableZero;
  // Brings DC values of all precisions to one scale: at precision 0 the reset value 128 becomes
  // 128 * 8 = 1024, at precision 3 it is 1024 unshifted.
  const int dcShift = 3 - state_.intraDcPrecision;
  mb.codedMask = 0;
  for (int i = 0; i < blockCount; ++i) {
    // pattern counts from the top bit: with six blocks, block 0 is bit 5. codedMask counts from
    // the bottom, with block 0 in bit 0.
    if ((pattern & (1u << (blockCount - 1 - i))) == 0) continue;
    int16_t* block = mb.blocks[i];
    const bool luma = i < 4;
    // In 4:2:0 the chroma blocks share the luma matrices; separate chroma matrices apply to the
    // other formats.
    const bool lumaWeights = luma || chroma420;
    bool ok;
    uint32_t rowMask = 0;
    if (intra) {
      const int component = luma ? 0 : 1 + ((i - 4) & 1);
      if (!ReadDcDifferential(reader, tables, luma, mb.dcPredictor[component])) {
        errorCode_ = kErrorCoefficient;
        ClearBlocks();
        return false;
      }
      // Only the stored coefficient is clamped. The predictor keeps its full value, as later
      // differentials build on it.
      const int dc = std::clamp(mb.dcPredictor[component] * (1 << dcShift), -2048, 2047);
      block[0] = static_cast<int16_t>(dc);
      const int32_t* scaled = ScaledWeights(lumaWeights ? kIntraWeights : kChromaIntraWeights, order);
      // dc is passed as the starting parity because the DC coefficient counts in the mismatch sum
      // although ReadCoefficients does not read it.
      ok = ReadCoefficients<false, true>(reader, block, intraTable, order, scaled, dc, rowMask);
    } else {
      const int32_t* scaled = ScaledWeights(lumaWeights ? kNonIntraWeights : kChromaNonIntraWeights, order);
      ok = ReadCoefficients<false, false>(reader, block, tables.dctTableZero, order, scaled, 0, rowMask);
    }
    if (!ok) {
      errorCode_ = kErrorCoefficient;
      ClearBlocks();
      return false;
    }
    mb.rowMask[i] = rowMask;
    mb.codedMask |= 1u << i;
  }
  return true;
}

// The MPEG-1 counterpart of DecodeMacroblock: six blocks, frame motion with at most one vector per
// direction, and no field modes. It leaves the same state in mb_, so reconstruction is shared.
bool CMpegVideoDecoder::DecodeMacroblockMpeg1(BitReader& reader) {
  MacroblockState& mb = *mb_;
  const VlcTables& tables = Tables();
  const int type = state_.pictureCodingType;
  int flags = ReadMacroblockType(reader, tables, type);
  if (flags < 0) {
    errorCode_ = kErrorMacroblockType;
    return false;
  }
  const bool intra = (flags & kMbIntra) != 0;
  if (flags & kMbQuant) {
    const int scale = static_cast<int>(reader.Get(5));
    if (scale == 0) {
      errorCode_ = kErrorMacroblockType;
      return false;
    }
    quantiserScale_ = scale;
  }
  // These fields are fixed in MPEG-1 but are set here because the shared prediction code reads the
  // motion and DCT types.
  mb.motionType = 2;
  mb.motionVectorCount = 1;
  mb.fieldVectors = false;
  mb.dualPrime = false;
  mb.dctType = 0;
  const int rSizes[2] = {state_.forwardRSize, state_.backwardRSize};
  const int fullPel[2] = {state_.fullPelForwardVector, state_.fullPelBackwardVector};
  for (int s = 0; s < 2; ++s) {
    if (!(flags & (s == 0 ? kMbForward : kMbBackward))) continue;
    bool ok = true;
    for (int t = 0; t < 2; ++t) {
      const int vector = DecodeVectorComponent(reader, rSizes[s], mb.pmv[0][s][t], tables.motionCode, ok);
      mb.pmv[0][s][t] = vector;
      // The predictor keeps the units of the stream, and only the vector used for prediction is
      // doubled to half samples. Doubling pmv as well would double the prediction of the next
      // vector.
      mb.vector[0][s][t] = fullPel[s] != 0 ? vector * 2 : vector;
    }
    if (!ok) {
      errorCode_ = kErrorMotionCode;
      return false;
    }
  }
  uint32_t pattern = 0;
  if (flags & kMbPattern) {
    const VlcTable::Entry* entry = ReadCode(reader, tables.codedBlockPattern);
    // An empty pattern counts as an error here, whereas DecodeMacroblock accepts one.
    if (entry == nullptr || entry->value == 0) {
      errorCode_ = kErrorCodedBlockPattern;
      return false;
    }
    pattern = static_cast<uint32_t>(entry->value);
  } else if (intra) {
    pattern = 63;
  }
  if (intra) {
    std::memset(mb.pmv, 0, sizeof(mb.pmv));
  } else {
    mb.dcPredictor[0] = mb.dcPredictor[1] = mb.dcPredictor[2] = 128;
    if (type == 2 && !(flags & kMbForward)) {
      mb.pmv[0][0][0] = mb.pmv[0][0][1] = 0;
      flags |= kMbForward;
      mb.vector[0][0][0] = mb.vector[0][0][1] = 0;
    }
  }
  mb.flags = flags;
  mb.codedMask = 0;
  const ScanOrder& order = ZigzagScanOrder();
  for (int i = 0; i < 6; ++i) {
    if ((pattern & (1u << (5 - i))) == 0) continue;
    int16_t* block = mb.blocks[i];
    bool ok;
    uint32_t rowMask = 0;
    if (intra) {
      const bool luma = i < 4;
      const int component = luma ? 0 : i - 3;
      if (!ReadDcDifferential(reader, tables, luma, mb.dcPredictor[component])) {
        errorCode_ = kErrorCoefficient;
        ClearBlocks();
        return false;
      }
      block[0] = static_cast<int16_t>(std::clamp(mb.dcPredictor[component] * 8, -2048, 2047));
      // The parity argument is 0 because the MPEG-1 variant has no mismatch control; it makes
      // values odd one by one instead.
      ok = ReadCoefficients<true, true>(reader, block, tables.dctTableZero, order,
                                        ScaledWeights(kIntraWeights, order), 0, rowMask);
    } else {
      ok = ReadCoefficients<true, false>(reader, block, tables.dctTableZero, order,
                                         ScaledWeights(kNonIntraWeights, order), 0, rowMask);
    }
    if (!ok) {
      errorCode_ = kErrorCoefficient;
      ClearBlocks();
      return false;
    }
    mb.rowMask[i] = rowMask;
    mb.codedMask |= 1u << i;
  }
  if (type == 4) reader.Get(1);  // end_of_macroblock of D pictures
  return true;
}

// Gives the store for forward prediction in a field picture. In the second field, a bottom field
// that selects the top one (0) gets storeA_, the frame being decoded; selecting 1 gives storeB_,
// the older reference.
int CMpegVideoDecoder::ForwardStoreForField(int fieldSelect) const {
  // The second field of a P frame refers to its own first field for the opposite parity.
  const int parity = state_.pictureStructure == 2 ? 1 : 0;
  if (state_.pictureCodingType == 2 && state_.secondField == 1 && fieldSelect != parity) return storeA_;
  return storeB_;
}

// Predicts a 16-sample-wide part of a macroblock in all three planes. refField and destField are
// -1 for whole frames, 0 for top and 1 for bottom; with a field, y and rows count lines of that
// field. Vectors are in half samples, and `average` blends with what the destination already
// holds.
void CMpegVideoDecoder::PredictPart(int refStore, int refField, int destField, int x, int y, int rows, int vx,
                                    int vy, bool average) {
  const int lumaWidth = state_.lumaWidth;
  const int fieldStep = refField >= 0 ? 2 : 1;
  const int destStep = destField >= 0 ? 2 : 1;
  const int lumaHeight = state_.lumaHeight / fieldStep;
  // The shift rounds down, and the low bit is the half-sample flag: -3 becomes -2 plus one half,
  // which is -1.5 samples.
  int ix = x + (vx >> 1), iy = y + (vy >> 1);
  // The whole block, with its interpolation partners, must lie inside the reference.
  if (ix < 0 || iy < 0 || ix + 16 + (vx & 1) > lumaWidth || iy + rows + (vy & 1) > lumaHeight) {
    // A vector that points outside is replaced by zero, so the co-located block is used. Chroma
    // below starts from the replaced vector too.
    vx = vy = 0;
    ix = x;
    iy = y;
  }
  const FrameStore& ref = stores_[refStore];
  FrameStore& cur = stores_[current_];
  {
    const ptrdiff_t srcStride = static_cast<ptrdiff_t>(lumaWidth) * fieldStep;
    const ptrdiff_t dstStride = static_cast<ptrdiff_t>(lumaWidth) * destStep;
    const uint8_t* src = ref.planes[0].samples.data() + (refField > 0 ? lumaWidth : 0) + iy * srcStride + ix;
    uint8_t* dst = cur.planes[0].samples.data() + (destField > 0 ? lumaWidth : 0) + y * dstStride + x;
    // The second index is 0 to 3: bit 0 for horizontal and bit 1 for vertical interpolation. The
    // last index picks the width, 0 for 16 and 1 for 8.
    kernels_.predict[average][(vx & 1) | ((vy & 1) << 1)][0](dst, dstStride, src, srcStride, rows);
  }
  const int shiftX = state_.chromaFormat == 3 ? 0 : 1;
  const int shiftY = state_.chromaFormat == 1 ? 1 : 0;
  const int chromaWidth = state_.chromaWidth;
  const int chromaHeight = state_.chromaHeight / fieldStep;
  // Division, unlike a shift, rounds toward zero: a luma vector of -3 gives -1 in chroma, again in
  // half samples.
  int cvx = shiftX ? vx / 2 : vx;
  int cvy = shiftY ? vy / 2 : vy;
  const int cx = x >> shiftX, cy = y >> shiftY, cw = 16 >> shiftX, crows = rows >> shiftY;
  int icx = cx + (cvx >> 1), icy = cy + (cvy >> 1);
  // Chroma is checked on its own because its vector was rounded separately; here only the chroma
  // vector falls back to zero.
  if (icx < 0 || icy < 0 || icx + cw + (cvx & 1) > chromaWidth || icy + crows + (cvy & 1) > chromaHeight) {
    cvx = cvy = 0;
    icx = cx;
    icy = cy;
  }
  const ptrdiff_t srcStride = static_cast<ptrdiff_t>(chromaWidth) * fieldStep;
  const ptrdiff_t dstStride = static_cast<ptrdiff_t>(chromaWidth) * destStep;
  const PredictFn predict = kernels_.predict[average][(cvx & 1) | ((cvy & 1) << 1)][cw == 8 ? 1 : 0];
  for (int plane = 1; plane < 3; ++plane) {
    const uint8_t* src = ref.planes[plane].samples.data() + (refField > 0 ? chromaWidth : 0) + icy * srcStride + icx;
    uint8_t* dst = cur.planes[plane].samples.data() + (destField > 0 ? chromaWidth : 0) + cy * dstStride + cx;
    predict(dst, dstStride, src, srcStride, crows);
  }
}

// Builds the prediction straight in the current store. The first direction writes, and a second
// one averages with it through `predicted`, so forward must come before backward.
void CMpegVideoDecoder::FormPredictions(int x, int y) {
  const MacroblockState& mb = *mb_;
  const int structure = state_.pictureStructure;
  bool predicted = false;
  for (int s = 0; s < 2; ++s) {
    if (!(mb.flags & (s == 0 ? kMbForward : kMbBackward))) continue;
    const int* v0 = mb.vector[0][s];
    const int* v1 = mb.vector[1][s];
    if (structure == 3) {
      const int ref = s == 0 ? storeB_ : storeA_;
      switch (mb.motionType) {
        case 1:  // field motion: each field of the macroblock from its selected field
          // Each field gets 8 lines, so the vertical position is halved to count in field lines.
          PredictPart(ref, mb.fieldSelect[0][s], 0, x, y / 2, 8, v0[0], v0[1], predicted);
          PredictPart(ref, mb.fieldSelect[1][s], 1, x, y / 2, 8, v1[0], v1[1], predicted);
          break;
        case 3: {  // dual prime
          const bool topFirst = state_.topFieldFirst != 0;
          // The opposite-parity vector is scaled by field distance, 1 or 3 halves. The added 1 for
          // positive values rounds halves away from zero: 5 gives (5 + 1) >> 1 = 3 and -5 gives
          // -3.
          const int m[2] = {topFirst ? 1 : 3, topFirst ? 3 : 1};
          int derived[2][2];
          for (int r = 0; r < 2; ++r) {
            derived[r][0] = ((v0[0] * m[r] + (v0[0] > 0 ? 1 : 0)) >> 1) + mb.dmvector[0];
            // The -1 or +1 makes up for the vertical offset between the lines of top and bottom
            // fields.
            derived[r][1] = ((v0[1] * m[r] + (v0[1] > 0 ? 1 : 0)) >> 1) + mb.dmvector[1] + (r == 0 ? -1 : 1);
          }
          // For each destination field the same-parity prediction is written first and the
          // opposite one averaged in; swapping a pair would average with old samples.
          PredictPart(ref, 0, 0, x, y / 2, 8, v0[0], v0[1], false);
          PredictPart(ref, 1, 0, x, y / 2, 8, derived[0][0], derived[0][1], true);
          PredictPart(ref, 1, 1, x, y / 2, 8, v0[0], v0[1], false);
          PredictPart(ref, 0, 1, x, y / 2, 8, derived[1][0], derived[1][1], true);
          break;
        }
        default:  // frame motion
          PredictPart(ref, -1, -1, x, y, 16, v0[0], v0[1], predicted);
          break;
      }
    } else {
      const int parity = structure == 2 ? 1 : 0;
      // Only forward prediction can refer to the frame being decoded; backward prediction in a
      // field picture uses storeA_ whatever field is selected.
      auto refFor = [&](int select) { return s == 0 ? ForwardStoreForField(select) : storeA_; };
      switch (mb.motionType) {
        case 2:  // 16x8: upper and lower halves each with its own field and vector
          PredictPart(refFor(mb.fieldSelect[0][s]), mb.fieldSelect[0][s], parity, x, y, 8, v0[0], v0[1], predicted);
          PredictPart(refFor(mb.fieldSelect[1][s]), mb.fieldSelect[1][s], parity, x, y + 8, 8, v1[0], v1[1], predicted);
          break;
        case 3: {  // dual prime: same parity with the vector, opposite parity with the derived one
          const int dx = ((v0[0] + (v0[0] > 0 ? 1 : 0)) >> 1) + mb.dmvector[0];
          const int dy = ((v0[1] + (v0[1] > 0 ? 1 : 0)) >> 1) + mb.dmvector[1] + (parity == 0 ? -1 : 1);
          PredictPart(ForwardStoreForField(parity), parity, parity, x, y, 16, v0[0], v0[1], false);
          PredictPart(ForwardStoreForField(1 - parity), 1 - parity, parity, x, y, 16, dx, dy, true);
          break;
        }
        default:  // field motion
          PredictPart(refFor(mb.fieldSelect[0][s]), mb.fieldSelect[0][s], parity, x, y, 16, v0[0], v0[1], predicted);
          break;
      }
    }
    predicted = true;
  }
}

// Writes macroblockAddress_ into the current store: prediction first, then the coded blocks. Intra
// blocks replace the samples, others add to them, so FormPredictions has to run beforehand.
void CMpegVideoDecoder::ReconstructMacroblock() {
  MacroblockState& mb = *mb_;
  const int address = macroblockAddress_;
  const int x = 16 * (address % state_.mbWidth);
  const int y = 16 * (address / state_.mbWidth);
  const int structure = state_.pictureStructure;
  const bool intra = (mb.flags & kMbIntra) != 0;
  if (!intra) FormPredictions(x, y);
  if (mb.codedMask == 0) return;

  FrameStore& cur = stores_[current_];
  const bool fieldPicture = structure != 3;
  const bool fieldDct = !fieldPicture && mb.dctType != 0;
  const auto place = intra ? kernels_.idctPut : kernels_.idctAdd;
  // Luma.
  {
    const ptrdiff_t width = state_.lumaWidth;
    const ptrdiff_t lineStride = fieldPicture ? 2 * width : width;
    // In a field picture y counts lines of that field: the stride is doubled, and a bottom field
    // starts one line down.
    uint8_t* base = cur.planes[0].samples.data() + (structure == 2 ? width : 0) + y * lineStride + x;
    const ptrdiff_t blockStride = fieldDct ? 2 * width : lineStride;
    for (int k = 0; k < 4; ++k) {
      if (!(mb.codedMask & (1u << k))) continue;
      // With field DCT, blocks 0 and 1 cover the even lines and 2 and 3 the odd ones, so the lower
      // pair starts one line down instead of eight.
      const ptrdiff_t rowOffset = fieldDct ? (k >> 1) * width : 8 * (k >> 1) * lineStride;
      place(base + rowOffset + 8 * (k & 1), blockStride, mb.blocks[k], mb.rowMask[k]);
      // Leaves the block zero again, as ReadCoefficients requires on entry.
      ClearRows(mb.blocks[k], mb.rowMask[k]);
    }
  }
  // Chroma: Cb and Cr blocks alternate; 4:2:2 and 4:4:4 add rows and columns of blocks.
  {
    const int shiftX = state_.chromaFormat == 3 ? 0 : 1;
    const int shiftY = state_.chromaFormat == 1 ? 1 : 0;
    const ptrdiff_t width = state_.chromaWidth;
    const ptrdiff_t lineStride = fieldPicture ? 2 * width : width;
    // 4:2:0 has a single 8-line block per chroma plane, which is not split by field even when luma
    // is.
    const bool chromaFieldDct = fieldDct && state_.chromaFormat != 1;
    const ptrdiff_t blockStride = chromaFieldDct ? 2 * width : lineStride;
    for (int k = 4; k < state_.blocksPerMacroblock; ++k) {
      if (!(mb.codedMask & (1u << k))) continue;
      const int plane = 1 + ((k - 4) & 1);
      // j numbers the blocks within a plane, going down first and then right. Block 9 of 4:4:4 is
      // plane 2 with j = 2: right column, upper row.
      const int j = (k - 4) >> 1;
      const int column = j >> 1, row = j & 1;
      uint8_t* base = cur.planes[plane].samples.data() + (structure == 2 ? width : 0) +
                      (y >> shiftY) * lineStride + (x >> shiftX);
      const ptrdiff_t rowOffset = chromaFieldDct ? row * width : 8 * row * lineStride;
      place(base + rowOffset + 8 * column, blockStride, mb.blocks[k], mb.rowMask[k]);
      ClearRows(mb.blocks[k], mb.rowMask[k]);
    }
  }
}

void CMpegVideoDecoder::ConcealFrom(int address) {
  // The damaged macroblock and the rest of its row take the co-located content of the
  // older reference picture.
  const int rowEnd = (address / state_.mbWidth + 1) * state_.mbWidth;
  // The second bound covers an address just past the last macroblock, for which nothing is done.
  for (int a = address; a < rowEnd && a < static_cast<int>(macroblockDone_.size()); ++a) ConcealMacroblock(a);
}

// Copies with a zero vector, from the field of the same parity in a field picture. Marking the
// macroblock done keeps DecodeSlices from concealing it a second time.
void CMpegVideoDecoder::ConcealMacroblock(int address) {
  const int structure = state_.pictureStructure;
  const int parity = structure == 3 ? -1 : structure == 2 ? 1 : 0;
  const int x = 16 * (address % state_.mbWidth);
  const int y = 16 * (address / state_.mbWidth);
  PredictPart(storeB_, parity, parity, x, y, 16, 0, 0, false);
  macroblockDone_[static_cast<size_t>(address)] = 1;
}

}  // namespace zun::videodec
