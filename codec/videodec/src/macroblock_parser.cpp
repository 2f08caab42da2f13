// Macroblock parsing: macroblock_address_increment, the macroblock modes, motion
// vectors, the coded block pattern and the coefficients of each block, dequantised as
// they are read (ISO/IEC 13818-2, 6.2.5 and 6.2.6; MPEG-1 macroblocks by the same rules
// in their own syntax).
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "block_coefficients.h"
#include "decoder_core.h"
#include "macroblock_state.h"
#include "videodec/bit_reader.h"
#include "videodec/vlc.h"

namespace zun::videodec {

namespace {

enum ErrorCode : int {
  kErrorCoefficient = 1,
  kErrorMacroblockType = 2,
  kErrorCodedBlockPattern = 3,
  kErrorAddressIncrement = 4,
  kErrorMotionType = 5,
  kErrorMotionCode = 10,
};

// Reads one variable-length code from `table`; null when the bits match no code.
inline const VlcTable::Entry* ReadCode(BitReader& reader, const VlcTable& table) {
  reader.Refill();
  const VlcTable::Entry& entry = table.Lookup(reader);
  if (entry.length == 0) return nullptr;
  reader.Skip(entry.length);
  return &entry;
}

// macroblock_type as its flags; -1 when the bits match no code.
inline int ReadMacroblockType(BitReader& reader, const VlcTables& tables, int pictureCodingType) {
  const VlcTable& table = pictureCodingType == kIntraCoded        ? tables.macroblock_type_i
                          : pictureCodingType == kPredictiveCoded ? tables.macroblock_type_p
                                                                  : tables.macroblock_type_b;
  const VlcTable::Entry* entry = ReadCode(reader, table);
  return entry != nullptr ? entry->value : -1;
}

// dct_dc_size and dct_dc_differential, added to the component's predictor; false when the
// size matches no code (ISO/IEC 13818-2, 7.2.1, Tables B-12 and B-13). The size code and
// the differential (at most 10 + 11 bits) come from one top-up of the reader, and the
// differential is worked out without a branch on the size or the sign, which the
// processor could not foresee.
inline bool ReadDcDifferential(BitReader& reader, const VlcTables& tables, bool luma, int& predictor) {
  reader.Refill();
  const VlcTable::Entry& size_entry = (luma ? tables.dc_size_luma : tables.dc_size_chroma).Lookup(reader);
  if (size_entry.length == 0) return false;
  reader.Skip(size_entry.length);
  const int size = size_entry.value;
  // The window shifted twice reads nothing for a size of zero.
  const int bits = static_cast<int>((reader.Window() >> 1) >> (63 - size));
  reader.Skip(size);
  // A differential whose first bit is zero is negative: bits - (2^size - 1).
  const int negative = -static_cast<int>(bits < ((1 << size) >> 1));
  predictor += bits - (((1 << size) - 1) & negative);
  return true;
}

// motion_code (Table B-10) by one lookup of the next kMotionCodeBits bits, which hold
// the longest code with its sign: the value and the code's length (0: no code). Two
// bytes an entry, so the table stays in the first-level cache.
constexpr int kMotionCodeBits = 11;
struct MotionCode {
  int8_t value;
  uint8_t length;
};
using MotionCodeTable = std::array<MotionCode, size_t{1} << kMotionCodeBits>;

MotionCodeTable MakeMotionCodes() {
  MotionCodeTable codes{};
  const VlcTable& motion_code = Tables().motion_code;
  for (uint64_t bits = 0; bits < codes.size(); ++bits) {
    const VlcTable::Entry& entry = motion_code.LookupWindow(bits << (64 - kMotionCodeBits));
    if (entry.length != 0 && entry.length <= kMotionCodeBits)
      codes[bits] = {static_cast<int8_t>(entry.value), entry.length};
  }
  return codes;
}

// Made when the program starts, so the macroblocks that use them pay for no test of
// whether they are made yet: the motion codes and the two scans.
const MotionCodeTable kMotionCodes = MakeMotionCodes();
const ScanOrder& kZigzagOrder = ZigzagScanOrder();
const ScanOrder& kAlternateOrder = AlternateScanOrder();

// motion_code and motion_residual into a vector component, wrapped into [-16f, 16f - 1]
// (7.6.3.1). The reader must hold kMotionCodeBits + r_size unread bits; `ok` turns false
// on bits that match no code.
inline int ReadVectorComponent(BitReader& reader, int r_size, int prediction, const MotionCodeTable& codes, bool& ok) {
  const MotionCode entry = codes[reader.Peek(kMotionCodeBits)];
  ok &= entry.length != 0;
  reader.Skip(entry.length);
  const int code = entry.value;
  // The residual follows every code but zero. Worked out without a branch on the code,
  // which the processor could not foresee: `non_zero` is all ones for a code other than
  // zero, and the window shifted twice reads nothing for a width of zero.
  const int non_zero = -static_cast<int>(code != 0);
  const int sign = code >> 31;
  const int residual_bits = r_size & non_zero;
  const int residual = static_cast<int>((reader.Window() >> 1) >> (63 - residual_bits));
  reader.Skip(residual_bits);
  const int magnitude = ((((code ^ sign) - sign) - 1) << r_size) + residual + 1;
  const int delta = ((magnitude ^ sign) - sign) & non_zero;
  const int f = 1 << r_size;
  int vector = prediction + delta;
  if (vector < -16 * f) vector += 32 * f;
  if (vector > 16 * f - 1) vector -= 32 * f;
  return vector;
}

// The same with the reader topped up first.
inline int DecodeVectorComponent(BitReader& reader, int r_size, int prediction, const MotionCodeTable& codes,
                                 bool& ok) {
  reader.Refill();
  return ReadVectorComponent(reader, r_size, prediction, codes, ok);
}

// dmvector (Table B-11).
inline int ReadDmvector(BitReader& reader) {
  if (reader.Get(1) == 0) return 0;
  return reader.Get(1) == 0 ? 1 : -1;
}

// The coded blocks of an intra macroblock (block i at bit 31 - i of `coded`), each its DC
// differential and coefficients; false on a fault. Apart from the macroblock's own
// function, so that the common non-intra blocks are compiled without it.
[[gnu::noinline]] ZUN_BIT_SHIFTS_CLONED bool ReadIntraBlocks(
    BitReader& reader, MacroblockState& mb, const VlcTables& tables, const CoefficientTable& intra_table,
    const ScanOrder& order, const int32_t* luma_scaled, const int32_t* chroma_scaled, int dc_shift, uint32_t coded) {
  for (uint32_t left = coded; left != 0;) {
    const int i = __builtin_clz(left);
    left ^= 0x80000000u >> i;
    int16_t* block = mb.blocks[i];
    const bool luma = i < 4;
    const int component = luma ? 0 : 1 + ((i - 4) & 1);
    if (!ReadDcDifferential(reader, tables, luma, mb.dc_predictor[component])) return false;
    const int dc = std::clamp(mb.dc_predictor[component] * (1 << dc_shift), -2048, 2047);
    block[0] = static_cast<int16_t>(dc);
    uint32_t row_mask = 0;
    if (!ReadCoefficients<false, true>(reader, block, intra_table, order, luma ? luma_scaled : chroma_scaled, dc,
                                       row_mask))
      return false;
    mb.row_mask[i] = row_mask;
  }
  return true;
}

}  // namespace

const int32_t* DecoderCore::RemakeScaledWeights(int kind, const ScanOrder& order) {
  ScaledMatrix& scaled = scaled_[static_cast<size_t>(kind)];
  const std::array<int32_t, 64>* matrices[4] = {&state_.intraMatrix, &state_.chromaIntraMatrix, &state_.nonIntraMatrix,
                                                &state_.chromaNonIntraMatrix};
  const std::array<int32_t, 64>& matrix = *matrices[kind];
  for (int i = 0; i < 64; ++i) scaled.weights[static_cast<size_t>(i)] = quantiserScale_ * matrix[order.positions[i]];
  scaled.scale = quantiserScale_;
  scaled.scan = &order;
  return scaled.weights.data();
}

void DecoderCore::ClearBlocks() {
  std::memset(mb_->blocks, 0, sizeof(mb_->blocks));
}

// macroblock_address_increment with stuffing and escapes (6.2.5, Table B-1).
int DecoderCore::MacroblockAddressIncrement(BitReader& reader) {
  const VlcTable& table = tables_.address_increment;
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
      if (reader.PastEnd()) return -1;
      continue;
    }
    return increment + entry->value;
  }
}

// A skipped macroblock (7.6.6): zero vector in P pictures, the previous vectors in B.
bool DecoderCore::SkipMacroblock(int dc_reset) {
  MacroblockState& mb = *mb_;
  const int type = state_.pictureCodingType;
  const int structure = state_.pictureStructure;
  mb.coded_mask = 0;
  mb.dc_predictor[0] = mb.dc_predictor[1] = mb.dc_predictor[2] = dc_reset;
  const int same_parity = structure == kBottomField ? 1 : 0;
  if (type == kPredictiveCoded) {
    std::memset(mb.pmv[0][0], 0, sizeof(mb.pmv[0][0]));
    std::memset(mb.pmv[1][0], 0, sizeof(mb.pmv[1][0]));
    mb.flags = kMbForward;
    mb.vector[0][0][0] = mb.vector[0][0][1] = 0;
  } else if (type == kBidirectionallyCoded) {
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
  mb.motion_type = structure == kFramePicture ? kFrameMotionFrameBased : kFieldMotionFieldBased;
  mb.field_select[0][0] = mb.field_select[0][1] = same_parity;
  mb.dct_type = 0;
  return true;
}

// motion_vectors(s) and motion_vector(r, s) (6.2.5.2, 6.2.5.2.1; prediction 7.6.3).
ZUN_BIT_SHIFTS_CLONED bool DecoderCore::DecodeMotionVectors(BitReader& source, int s) {
  // A local copy, which the stores to the macroblock state cannot alias, stays in registers.
  BitReader reader = source;
  MacroblockState& mb = *mb_;
  const MotionCodeTable& codes = kMotionCodes;
  const int r_size[2] = {std::max(state_.fCode[s][0], 1) - 1, std::max(state_.fCode[s][1], 1) - 1};
  bool ok = true;
  if (!mb.field_vectors) {
    // One frame vector, the common case: both components from one top-up of the reader
    // (at most twice 11 + 14 bits), both predictors set to it.
    reader.Fill();
    const int x = ReadVectorComponent(reader, r_size[0], mb.pmv[0][s][0], codes, ok);
    const int y = ReadVectorComponent(reader, r_size[1], mb.pmv[0][s][1], codes, ok);
    mb.pmv[0][s][0] = mb.pmv[1][s][0] = mb.vector[0][s][0] = x;
    mb.pmv[0][s][1] = mb.pmv[1][s][1] = mb.vector[0][s][1] = y;
    source = reader;
    if (!ok) errorCode_ = kErrorMotionCode;
    return ok;
  }
  const bool field_in_frame = state_.pictureStructure == kFramePicture;
  int predictors[2];  // the new predictors, kept so they are not read back from memory just stored
  auto read_vector = [&](int r) {
    for (int t = 0; t < 2; ++t) {
      int prediction = mb.pmv[r][s][t];
      if (field_in_frame && t == 1) prediction >>= 1;
      const int vector = DecodeVectorComponent(reader, r_size[t], prediction, codes, ok);
      if (mb.dual_prime) mb.dmvector[t] = ReadDmvector(reader);
      predictors[t] = field_in_frame && t == 1 ? vector * 2 : vector;
      mb.pmv[r][s][t] = predictors[t];
      mb.vector[r][s][t] = vector;
    }
  };
  if (mb.motion_vector_count == 1) {
    if (!mb.dual_prime) mb.field_select[0][s] = static_cast<int>(reader.Get(1));
    read_vector(0);
    mb.pmv[1][s][0] = predictors[0];
    mb.pmv[1][s][1] = predictors[1];
  } else {
    mb.field_select[0][s] = static_cast<int>(reader.Get(1));
    read_vector(0);
    mb.field_select[1][s] = static_cast<int>(reader.Get(1));
    read_vector(1);
  }
  source = reader;
  if (!ok) errorCode_ = kErrorMotionCode;
  return ok;
}

// macroblock, macroblock_modes and coded_block_pattern (6.2.5, 6.2.5.1, 6.2.5.3) and
// the blocks (6.2.6).
ZUN_BIT_SHIFTS_CLONED bool DecoderCore::DecodeMacroblock(BitReader& reader) {
  MacroblockState& mb = *mb_;
  const VlcTables& tables = tables_;
  const int type = state_.pictureCodingType;
  const int structure = state_.pictureStructure;
  int flags = ReadMacroblockType(reader, tables, type);
  if (flags < 0) {
    errorCode_ = kErrorMacroblockType;
    return false;
  }
  const bool intra = (flags & kMbIntra) != 0;
  const bool concealment_vectors = intra && state_.concealmentMotionVectors != 0;

  if (flags & (kMbForward | kMbBackward)) {
    if (structure == kFramePicture && state_.framePredFrameDct != 0) {
      mb.motion_type = kFrameMotionFrameBased;
    } else {
      mb.motion_type = static_cast<int>(reader.Get(2));
      if (mb.motion_type == 0 ||
          (mb.motion_type == kFrameMotionDualPrime && ((flags & kMbBackward) || type == kBidirectionallyCoded))) {
        errorCode_ = kErrorMotionType;
        return false;
      }
    }
  } else if (concealment_vectors) {
    mb.motion_type = structure == kFramePicture ? kFrameMotionFrameBased : kFieldMotionFieldBased;
  }
  if (structure == kFramePicture) {
    mb.motion_vector_count = mb.motion_type == kFrameMotionFieldBased ? 2 : 1;
    mb.field_vectors = mb.motion_type != kFrameMotionFrameBased;
  } else {
    mb.motion_vector_count = mb.motion_type == kFieldMotion16x8 ? 2 : 1;
    mb.field_vectors = true;
  }
  mb.dual_prime = mb.motion_type == (structure == kFramePicture ? kFrameMotionDualPrime : kFieldMotionDualPrime);

  mb.dct_type = 0;
  if (structure == kFramePicture && state_.framePredFrameDct == 0 && (flags & (kMbIntra | kMbPattern)))
    mb.dct_type = static_cast<int>(reader.Get(1));
  if (flags & kMbQuant) {
    const int code = static_cast<int>(reader.Get(5));
    if (code == 0) {
      errorCode_ = kErrorMacroblockType;
      return false;
    }
    quantiserScale_ = state_.qScaleType != 0 ? kNonLinearQuantiserScale[code] : 2 * code;
  }
  if ((flags & kMbForward) || concealment_vectors) {
    if (!DecodeMotionVectors(reader, 0)) return false;
  }
  if (flags & kMbBackward) {
    if (!DecodeMotionVectors(reader, 1)) return false;
  }
  if (concealment_vectors) reader.Get(1);  // marker_bit
  if (prefetch_prediction_ && (flags & (kMbForward | kMbBackward)) && !mb.dual_prime &&
      state_.chromaFormat == kChroma420)
    PrefetchPrediction(flags);

  const int block_count = state_.blocksPerMacroblock;
  uint32_t pattern = 0;
  if (flags & kMbPattern) {
    const VlcTable::Entry* entry = ReadCode(reader, tables.coded_block_pattern);
    if (entry == nullptr) {
      errorCode_ = kErrorCodedBlockPattern;
      return false;
    }
    pattern = static_cast<uint32_t>(entry->value);
    if (state_.chromaFormat == kChroma422) pattern = (pattern << 2) | reader.Get(2);
    if (state_.chromaFormat == kChroma444) pattern = (pattern << 6) | reader.Get(6);
  } else if (intra) {
    pattern = (1u << block_count) - 1;
  }

  if (intra) {
    if (!concealment_vectors) std::memset(mb.pmv, 0, sizeof(mb.pmv));
  } else {
    const int dc_reset = 1 << (7 + state_.intraDcPrecision);
    mb.dc_predictor[0] = mb.dc_predictor[1] = mb.dc_predictor[2] = dc_reset;
    if (type == kPredictiveCoded && !(flags & kMbForward)) {
      // A P macroblock without motion: zero vector from the reference of its own parity.
      std::memset(mb.pmv[0][0], 0, sizeof(mb.pmv[0][0]));
      std::memset(mb.pmv[1][0], 0, sizeof(mb.pmv[1][0]));
      flags |= kMbForward;
      mb.motion_type = structure == kFramePicture ? kFrameMotionFrameBased : kFieldMotionFieldBased;
      mb.dual_prime = false;
      mb.vector[0][0][0] = mb.vector[0][0][1] = 0;
      mb.field_select[0][0] = structure == kBottomField ? 1 : 0;
    }
  }
  mb.flags = flags;

  // Coefficients.
  const bool chroma420 = state_.chromaFormat == kChroma420;
  const ScanOrder& order = state_.alternateScan != 0 ? kAlternateOrder : kZigzagOrder;
  const CoefficientTable& intra_table = state_.intraVlcFormat != 0 ? tables.dct_table_one : tables.dct_table_zero;
  const int dc_shift = 3 - state_.intraDcPrecision;
  const int32_t* luma_scaled = ScaledWeights(intra ? kIntraWeights : kNonIntraWeights, order);
  const int32_t* chroma_scaled =
      chroma420 ? luma_scaled : ScaledWeights(intra ? kChromaIntraWeights : kChromaNonIntraWeights, order);
  // The coded blocks only: the pattern's first bit (block 0) moved to the top, each
  // block found by counting leading zeros, so the loop does not test every block.
  const uint32_t coded = pattern << (32 - block_count);
  uint32_t coded_mask = 0;  // bit i: block i
  auto fail = [&]() {
    errorCode_ = kErrorCoefficient;
    mb.coded_mask = 0;
    ClearBlocks();
    return false;
  };
  if (intra) {
    if (!ReadIntraBlocks(reader, mb, tables, intra_table, order, luma_scaled, chroma_scaled, dc_shift, coded))
      return fail();
    coded_mask = (1u << block_count) - 1;  // an intra macroblock codes every block
  } else {
    for (uint32_t left = coded; left != 0;) {
      const int i = __builtin_clz(left);
      left ^= 0x80000000u >> i;
      uint32_t row_mask = 0;
      if (!ReadCoefficients<false, false>(reader, mb.blocks[i], tables.dct_table_zero, order,
                                          i < 4 ? luma_scaled : chroma_scaled, 0, row_mask))
        return fail();
      mb.row_mask[i] = row_mask;
      coded_mask |= 1u << i;
    }
  }
  mb.coded_mask = coded_mask;
  return true;
}

// A macroblock of an MPEG-1 picture (ISO/IEC 11172-2, 2.4.2.7).
bool DecoderCore::DecodeMacroblockMpeg1(BitReader& reader) {
  MacroblockState& mb = *mb_;
  const VlcTables& tables = tables_;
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
  mb.motion_type = kFrameMotionFrameBased;
  mb.motion_vector_count = 1;
  mb.field_vectors = false;
  mb.dual_prime = false;
  mb.dct_type = 0;
  const int r_sizes[2] = {state_.forwardRSize, state_.backwardRSize};
  const int full_pel[2] = {state_.fullPelForwardVector, state_.fullPelBackwardVector};
  for (int s = 0; s < 2; ++s) {
    if (!(flags & (s == 0 ? kMbForward : kMbBackward))) continue;
    bool ok = true;
    for (int t = 0; t < 2; ++t) {
      const int vector = DecodeVectorComponent(reader, r_sizes[s], mb.pmv[0][s][t], kMotionCodes, ok);
      mb.pmv[0][s][t] = vector;
      mb.vector[0][s][t] = full_pel[s] != 0 ? vector * 2 : vector;
    }
    if (!ok) {
      errorCode_ = kErrorMotionCode;
      return false;
    }
  }
  uint32_t pattern = 0;
  if (flags & kMbPattern) {
    const VlcTable::Entry* entry = ReadCode(reader, tables.coded_block_pattern);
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
    mb.dc_predictor[0] = mb.dc_predictor[1] = mb.dc_predictor[2] = 128;
    if (type == kPredictiveCoded && !(flags & kMbForward)) {
      mb.pmv[0][0][0] = mb.pmv[0][0][1] = 0;
      flags |= kMbForward;
      mb.vector[0][0][0] = mb.vector[0][0][1] = 0;
    }
  }
  mb.flags = flags;
  mb.coded_mask = 0;
  const ScanOrder& order = kZigzagOrder;
  for (int i = 0; i < 6; ++i) {
    if ((pattern & (1u << (5 - i))) == 0) continue;
    int16_t* block = mb.blocks[i];
    bool ok;
    uint32_t row_mask = 0;
    if (intra) {
      const bool luma = i < 4;
      const int component = luma ? 0 : i - 3;
      if (!ReadDcDifferential(reader, tables, luma, mb.dc_predictor[component])) {
        errorCode_ = kErrorCoefficient;
        ClearBlocks();
        return false;
      }
      block[0] = static_cast<int16_t>(std::clamp(mb.dc_predictor[component] * 8, -2048, 2047));
      ok = ReadCoefficients<true, true>(reader, block, tables.dct_table_zero, order,
                                        ScaledWeights(kIntraWeights, order), 0, row_mask);
    } else {
      ok = ReadCoefficients<true, false>(reader, block, tables.dct_table_zero, order,
                                         ScaledWeights(kNonIntraWeights, order), 0, row_mask);
    }
    if (!ok) {
      errorCode_ = kErrorCoefficient;
      ClearBlocks();
      return false;
    }
    mb.row_mask[i] = row_mask;
    mb.coded_mask |= 1u << i;
  }
  if (type == kDcIntraCoded) reader.Get(1);  // end_of_macroblock of D pictures
  return true;
}

}  // namespace zun::videodec
