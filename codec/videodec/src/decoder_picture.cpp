// The picture layer: store rotation and display order, the slices of a picture
// (ISO/IEC 13818-2, 6.2.4), and concealment of the macroblocks no slice reached.
#include <algorithm>
#include <cstring>

#include "decoder_core.h"
#include "macroblock_state.h"
#include "videodec/bit_reader.h"
#include "videodec/vlc.h"

namespace zun::videodec {

void DecoderCore::DecodePicture(BitReader& reader) {
  const int structure = state_.pictureStructure;
  const int type = state_.pictureCodingType;
  if (structure == kFramePicture) state_.secondField = 0;
  if (type == kBidirectionallyCoded) {
    current_ = storeC_;
  } else {
    if (state_.secondField == 0) std::swap(storeA_, storeB_);
    current_ = storeA_;
  }
  store_coding_type_[static_cast<size_t>(current_)] = type;
  DecodeSlices(reader);
  const bool complete = structure == kFramePicture || state_.secondField == 1;
  if (complete) {
    if (type == kBidirectionallyCoded) {
      if (state_.awaitingReferences == 0) OutputPicture(storeC_);
    } else {
      if (state_.awaitingReferences == 0 && reference_held_) OutputPicture(storeB_);
      reference_held_ = true;
    }
  }
  if (structure != kFramePicture) state_.secondField = 1 - state_.secondField;
}

void DecoderCore::DecodeSlices(BitReader& reader) {
  errorCode_ = 0;
  // The quantiser matrices may have changed since the last picture.
  for (ScaledMatrix& scaled : scaled_) scaled.scale = 0;
  const int mb_rows = state_.pictureStructure == kFramePicture ? state_.mbHeight : state_.mbHeight / 2;
  macroblock_done_.assign(static_cast<size_t>(state_.mbWidth) * static_cast<size_t>(mb_rows), 0);
  const uint8_t* data = reader.Base();
  const size_t fill = reader.EndPosition();
  for (;;) {
    reader.ByteAlign();
    const size_t at = reader.FindStartCode(std::min(reader.BytePosition(), fill));
    const bool end = at + 4 > fill;
    const uint8_t code = end ? 0 : data[at + 3];
    if (end || code < 0x01 || code > 0xAF) {
      // The picture ends at any other start code, left for the caller. Macroblocks no
      // slice reached (slices lost or cut off) take the older reference's content.
      reader.SeekByte(end ? fill : at);
      if (firstCall_ == 0) {
        for (size_t a = 0; a < macroblock_done_.size(); ++a)
          if (macroblock_done_[a] == 0) ConcealMacroblock(static_cast<int>(a));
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

// slice (ISO/IEC 13818-2, 6.2.4; semantics 6.3.16); skipped macroblocks by 7.6.6.
bool DecoderCore::DecodeSlice(BitReader& reader, int vertical_position) {
  MacroblockState& mb = *mb_;
  const bool mpeg1 = state_.mpeg1Picture != 0;
  const int structure = state_.pictureStructure;
  const int mb_rows = structure == kFramePicture ? state_.mbHeight : state_.mbHeight / 2;
  const int mb_count = state_.mbWidth * mb_rows;
  int row = vertical_position - 1;
  if (!mpeg1 && state_.verticalSize > 2800) row += static_cast<int>(reader.Get(3)) << 7;
  const int scale_code = static_cast<int>(reader.Get(5));
  if (scale_code == 0) return false;
  quantiserScale_ = mpeg1 ? scale_code : state_.qScaleType != 0 ? kNonLinearQuantiserScale[scale_code] : 2 * scale_code;
  if (!mpeg1 && reader.Get(1) != 0) {
    reader.Get(8);  // intra_slice and reserved bits
    while (reader.Get(1) != 0 && !reader.PastEnd()) reader.Get(8);
  } else if (mpeg1) {
    while (reader.Get(1) != 0 && !reader.PastEnd()) reader.Get(8);
  }
  if (row >= mb_rows) return true;  // a slice beyond the picture is passed over

  const int dc_reset = mpeg1 ? 128 : 1 << (7 + state_.intraDcPrecision);
  mb.dc_predictor[0] = mb.dc_predictor[1] = mb.dc_predictor[2] = dc_reset;
  std::memset(mb.pmv, 0, sizeof(mb.pmv));
  mb.flags = 0;

  const int first = MacroblockAddressIncrement(reader);
  if (first < 0) return false;
  int address = row * state_.mbWidth + first - 1;
  if (address >= mb_count) return false;
  // The column and row of `address`, kept along with it.
  int column = address % state_.mbWidth;
  row = address / state_.mbWidth;
  auto advance = [&]() {
    ++address;
    if (++column == state_.mbWidth) {
      column = 0;
      ++row;
    }
  };
  for (;;) {
    parsed_x_ = 16 * column;
    parsed_y_ = 16 * row;
    const bool ok = mpeg1 ? DecodeMacroblockMpeg1(reader) : DecodeMacroblock(reader);
    if (!ok || reader.PastEnd()) {
      ClearBlocks();  // the macroblock is not reconstructed: its blocks must not linger
      if (firstCall_ == 0) ConcealFrom(address);
      return false;
    }
    ReconstructMacroblock(column, row);
    macroblock_done_[static_cast<size_t>(address)] = 1;
    advance();
    reader.Refill();
    if (reader.Peek(1) != 0) {  // increment 1, the next macroblock: by far the most common
      reader.Skip(1);
      if (address >= mb_count) return false;
      continue;
    }
    if (reader.Peek(23) == 0) return true;  // stuffing up to the next start code
    const int increment = MacroblockAddressIncrement(reader);
    if (increment < 0) {
      if (firstCall_ == 0) ConcealFrom(address);
      return false;
    }
    for (int skipped = 1; skipped < increment; ++skipped, advance()) {
      if (address >= mb_count) return false;
      if (!SkipMacroblock(dc_reset)) {
        if (firstCall_ == 0) ConcealFrom(address);
        return false;
      }
      ReconstructMacroblock(column, row);
      macroblock_done_[static_cast<size_t>(address)] = 1;
    }
    if (address >= mb_count) return false;
  }
}

void DecoderCore::ConcealFrom(int address) {
  // The damaged macroblock and the rest of its row take the co-located content of the
  // older reference picture.
  const int row_end = (address / state_.mbWidth + 1) * state_.mbWidth;
  for (int a = address; a < row_end && a < static_cast<int>(macroblock_done_.size()); ++a) ConcealMacroblock(a);
}

void DecoderCore::ConcealMacroblock(int address) {
  const int structure = state_.pictureStructure;
  const int parity = structure == kFramePicture ? -1 : structure == kBottomField ? 1 : 0;
  const int x = 16 * (address % state_.mbWidth);
  const int y = 16 * (address / state_.mbWidth);
  PredictPart(storeB_, parity, parity, x, y, 16, 0, 0, false);
  macroblock_done_[static_cast<size_t>(address)] = 1;
}

}  // namespace zun::videodec
