/*
 * Writes small MPEG-1 and MPEG-2 video streams bit by bit, so that tests can choose their syntax
 * elements exactly. All output goes through Put, which gathers bits and moves each full byte to
 * the stream. SequenceHeader and PictureHeader keep a copy of their arguments, and Slice reads
 * both, so the calls must follow the order sequence, picture, slices. Slice and its helpers also
 * track the motion and DC predictors as a decoder would, because the stream carries only
 * differences from them.
 */
#include "stream_writer.h"

#include <cstdlib>
#include <cstring>

namespace zun::videodec::testing {

namespace {

// Indexed by the address increment itself, 1 to 33. Entry 0 is a filler, as an increment of 0 does
// not exist.
const char* const kIncrementCodes[34] = {"",
                                         "1",
                                         "011",
                                         "010",
                                         "0011",
                                         "0010",
                                         "00011",
                                         "00010",
                                         "0000111",
                                         "0000110",
                                         "00001011",
                                         "00001010",
                                         "00001001",
                                         "00001000",
                                         "00000111",
                                         "00000110",
                                         "0000010111",
                                         "0000010110",
                                         "0000010101",
                                         "0000010100",
                                         "0000010011",
                                         "0000010010",
                                         "00000100011",
                                         "00000100010",
                                         "00000100001",
                                         "00000100000",
                                         "00000011111",
                                         "00000011110",
                                         "00000011101",
                                         "00000011100",
                                         "00000011011",
                                         "00000011010",
                                         "00000011001",
                                         "00000011000"};

// Motion codes by magnitude, without the sign bit.
const char* const kMotionCodes[17] = {"1",          "01",         "001",        "0001",       "000011",    "0000101",
                                      "0000100",    "0000011",    "000001011",  "000001010",  "000001001", "0000010001",
                                      "0000010000", "0000001111", "0000001110", "0000001101", "0000001100"};

// Both tables are indexed by the number of bits in the DC difference. They stop at 8, which is
// enough for the 8-bit DC precision that PictureHeader writes.
const char* const kDcSizeLuma[9] = {"100", "00", "01", "101", "110", "1110", "11110", "111110", "1111110"};
const char* const kDcSizeChroma[9] = {"00", "01", "10", "110", "1110", "11110", "111110", "1111110", "11111110"};

}  // namespace

// Writes the low bits of value, most significant first: Put(5, 3) appends 1, 0, 1. Higher bits of
// value are ignored. Bits that do not yet fill a byte wait in pending_ and are not part of bytes_.
void StreamWriter::Put(uint32_t value, int bits) {
  for (int i = bits - 1; i >= 0; --i) {
    pending_ = (pending_ << 1) | ((value >> i) & 1);
    if (++pending_bits_ == 8) {
      bytes_.push_back(static_cast<uint8_t>(pending_));
      pending_ = 0;
      pending_bits_ = 0;
    }
  }
}

void StreamWriter::PutCode(const std::string& code) {
  for (char c : code) Put(c == '1' ? 1 : 0, 1);
}

// Fills the open byte with zeros, at most seven of them, and does nothing on a byte boundary.
void StreamWriter::Align() {
  while (pending_bits_ != 0) Put(0, 1);
}

void StreamWriter::StartCode(uint8_t code) {
  Align();
  Put(0x000001, 24);
  Put(code, 8);
}

void StreamWriter::SequenceHeader(const Sequence& sequence) {
  sequence_ = sequence;
  StartCode(0xB3);
  // Only the low 12 bits fit here; the two bits above them follow in the extension. A width of
  // 4112 is sent as 16 here and 1 there. In MPEG-1 there is no place for the upper bits.
  Put(static_cast<uint32_t>(sequence.width & 0xFFF), 12);
  Put(static_cast<uint32_t>(sequence.height & 0xFFF), 12);
  Put(static_cast<uint32_t>(sequence.aspect), 4);
  Put(static_cast<uint32_t>(sequence.frame_rate), 4);
  Put(20000, 18);  // bit_rate_value
  Put(1, 1);       // marker
  Put(112, 10);    // vbv_buffer_size_value
  Put(0, 1);       // constrained_parameters_flag
  Put(0, 1);       // default intra matrix
  Put(0, 1);       // default non-intra matrix
  // The missing extension is what marks the stream as MPEG-1, so nothing more may be written for
  // it.
  if (sequence.mpeg1) return;
  StartCode(0xB5);
  Put(1, 4);     // sequence extension
  Put(0x48, 8);  // Main profile, Main level
  Put(sequence.progressive ? 1 : 0, 1);
  Put(static_cast<uint32_t>(sequence.chromaFormat), 2);
  Put(static_cast<uint32_t>(sequence.width >> 12), 2);
  Put(static_cast<uint32_t>(sequence.height >> 12), 2);
  Put(0, 12);  // bit_rate_extension
  Put(1, 1);   // marker
  Put(0, 8);   // vbv_buffer_size_extension
  Put(0, 1);   // low_delay
  Put(0, 7);   // frame_rate_extension
}

void StreamWriter::GroupOfPictures() {
  StartCode(0xB8);
  Put(0, 1);  // drop_frame_flag
  Put(0, 5);  // hours
  Put(0, 6);  // minutes
  Put(1, 1);  // marker
  Put(0, 6);  // seconds
  Put(0, 6);  // pictures
  Put(1, 1);  // closed_gop
  Put(0, 1);  // broken_link
}

void StreamWriter::PictureHeader(const Picture& picture) {
  picture_ = picture;
  StartCode(0x00);
  Put(static_cast<uint32_t>(picture.temporal_reference), 10);
  Put(static_cast<uint32_t>(picture.type), 3);
  Put(0xFFFF, 16);  // vbv_delay
  // full_pel 0 and f_code 7 (unused) for MPEG-2; f_code 1 for MPEG-1.
  const uint32_t picture_f_code = sequence_.mpeg1 ? 0x1 : 0x7;
  // Four bits hold the full_pel flag and the three bits of f_code. P pictures have the forward
  // group, B pictures the forward and then the backward one.
  if (picture.type >= 2) Put(picture_f_code, 4);
  if (picture.type == 3) Put(picture_f_code, 4);
  Put(0, 1);  // extra_bit_picture
  if (sequence_.mpeg1) return;
  StartCode(0xB5);
  Put(8, 4);  // picture coding extension
  // 15 marks a direction the picture type does not use. The 1 must stay in step with
  // PutMotionVector, which wraps its differences for f_code 1 and writes no residual bits.
  const uint32_t forward = picture.type >= 2 ? 1 : 15, backward = picture.type == 3 ? 1 : 15;
  Put(forward, 4);
  Put(forward, 4);
  Put(backward, 4);
  Put(backward, 4);
  Put(0, 2);  // intra_dc_precision 8 bits
  Put(static_cast<uint32_t>(picture.structure), 2);
  Put(picture.topFieldFirst ? 1 : 0, 1);
  Put(picture.framePredFrameDct ? 1 : 0, 1);
  Put(0, 1);                              // concealment_motion_vectors
  Put(0, 1);                              // q_scale_type
  Put(0, 1);                              // intra_vlc_format
  Put(0, 1);                              // alternate_scan
  Put(0, 1);                              // repeat_first_field
  Put(0, 1);                              // chroma_420_type
  Put(sequence_.progressive ? 1 : 0, 1);  // progressive_frame
  Put(0, 1);                              // composite_display_flag
}

void StreamWriter::SequenceEnd() {
  StartCode(0xB7);
  Align();
}

// Takes an increment of at least 1. Each escape stands for 33: an increment of 70 becomes two
// escapes and the code for 4.
void StreamWriter::PutIncrement(int increment) {
  while (increment > 33) {
    PutCode("00000001000");  // macroblock_escape
    increment -= 33;
  }
  PutCode(kIncrementCodes[increment]);
}

void StreamWriter::PutMotionVector(int r, int s, const Macroblock& mb, bool field_in_frame, bool dual_prime) {
  const int values[2] = {mb.vectors[r][s].x, mb.vectors[r][s].y};
  for (int t = 0; t < 2; ++t) {
    // In a frame picture, the vertical predictor is kept in frame lines while a field vector
    // counts field lines. It is halved for the prediction and doubled again when stored.
    int prediction = pmv_[r][s][t];
    if (field_in_frame && t == 1) prediction >>= 1;
    // f_code 1: the delta wraps into [-16, 15].
    const int delta = ((values[t] - prediction + 16) & 31) - 16;
    PutCode(kMotionCodes[std::abs(delta)]);
    if (delta != 0) Put(delta < 0 ? 1 : 0, 1);
    if (dual_prime) PutCode(mb.dmv[t] == 0 ? "0" : mb.dmv[t] > 0 ? "10" : "11");
    pmv_[r][s][t] = field_in_frame && t == 1 ? values[t] * 2 : values[t];
  }
}

void StreamWriter::PutIntraBlock(int component, int value, const std::vector<std::pair<int, int>>& ac) {
  const int difference = value - dc_predictor_[component];
  dc_predictor_[component] = value;
  // The size is the bit length of the magnitude. A negative difference is sent with 2^size - 1
  // added: 5 has size 3 and goes out as 101, while -5 goes out as 2, or 010.
  int size = 0;
  for (int magnitude = std::abs(difference); magnitude != 0; magnitude >>= 1) ++size;
  PutCode(component == 0 ? kDcSizeLuma[size] : kDcSizeChroma[size]);
  if (size > 0) Put(static_cast<uint32_t>(difference < 0 ? difference + (1 << size) - 1 : difference), size);
  // Each coefficient uses the escape form, which can express any run and level without a code
  // table. MPEG-2 gives the level 12 bits. MPEG-1 gives it 8, or 16 for large values: -200 becomes
  // 0x80 followed by 56.
  for (const auto& [run, level] : ac) {
    PutCode("000001");  // escape
    Put(static_cast<uint32_t>(run), 6);
    if (!sequence_.mpeg1) {
      Put(static_cast<uint32_t>(level) & 0xFFF, 12);
    } else if (level > -128 && level < 128) {
      Put(static_cast<uint32_t>(level) & 0xFF, 8);
    } else {
      Put(level > 0 ? 0x00 : 0x80, 8);
      Put(static_cast<uint32_t>(level > 0 ? level : level + 256), 8);
    }
  }
  PutCode("10");  // end of block
}

// Rows count from 0, while slice start codes begin at 1. The macroblocks must be in ascending
// column order, since gaps are coded as increments and an increment cannot be zero or negative.
void StreamWriter::Slice(int row, const std::vector<Macroblock>& macroblocks) {
  StartCode(static_cast<uint8_t>(row + 1));
  Put(static_cast<uint32_t>(quantiser_scale_code_), 5);
  Put(0, 1);  // extra_bit_slice
  // A slice can be decoded on its own, so its predictors start afresh. 128 is the middle of the
  // 8-bit DC range.
  std::memset(pmv_, 0, sizeof(pmv_));
  dc_predictor_[0] = dc_predictor_[1] = dc_predictor_[2] = 128;
  const bool frame_picture = picture_.structure == 3;
  const int blocks = sequence_.chromaFormat == 1 ? 6 : sequence_.chromaFormat == 2 ? 8 : 12;
  int previous = -1;
  for (const Macroblock& mb : macroblocks) {
    // The first macroblock counts from the left edge, so column 0 gives 1. Later ones count from
    // their predecessor: column 2 after column 0 gives 2, which skips one macroblock.
    const int increment = previous < 0 ? mb.column + 1 : mb.column - previous;
    if (picture_.type == 2 && increment > 1 && previous >= 0) {
      // Skipped P macroblocks reset the forward predictors.
      pmv_[0][0][0] = pmv_[0][0][1] = pmv_[1][0][0] = pmv_[1][0][1] = 0;
    }
    previous = mb.column;
    PutIncrement(increment);
    // The macroblocks after a damaged one are dropped. The next start code aligns the stream
    // again, which gives the decoder a place to resume.
    if (mb.damaged) {
      PutCode(picture_.type == 1 ? "00" : "000000");  // no macroblock_type has this code
      Put(0x5A5A5, 20);
      break;
    }
    if (mb.intra) {
      PutCode(picture_.type == 1 ? "1" : "00011");
      if (frame_picture && !picture_.framePredFrameDct) Put(0, 1);  // dct_type frame
      // Intra macroblocks reset the motion predictors, as the picture header switches concealment
      // vectors off.
      std::memset(pmv_, 0, sizeof(pmv_));
      for (int i = 0; i < blocks; ++i)
        PutIntraBlock(i < 4 ? 0 : 1 + ((i - 4) & 1), mb.dc[static_cast<size_t>(i)], mb.ac[static_cast<size_t>(i)]);
      continue;
    }
    // A macroblock without intra coding resets the DC predictors, so the next intra one starts
    // from 128 again.
    dc_predictor_[0] = dc_predictor_[1] = dc_predictor_[2] = 128;
    if (picture_.type == 2) {
      PutCode("001");  // forward motion, no coefficients
    } else {
      // At least one of forward and backward must be set in a B picture: with neither, the
      // backward code would go out with no vector behind it.
      PutCode(mb.forward && mb.backward ? "10" : mb.forward ? "0010" : "010");
    }
    // When framePredFrameDct is set in a frame picture, motion_type is not sent but still steers
    // the vector layout below. It must then be 2, the frame prediction a decoder assumes.
    if (!frame_picture || !picture_.framePredFrameDct) Put(static_cast<uint32_t>(mb.motion_type), 2);
    const bool dual_prime = mb.motion_type == 3;
    const bool field_vectors = !frame_picture || mb.motion_type != 2;
    // The same number means different things by picture structure: two vectors go with type 1,
    // field prediction, in a frame picture, but with type 2, 16x8 prediction, in a field picture.
    const bool two_vectors = frame_picture ? mb.motion_type == 1 : mb.motion_type == 2;
    for (int s = 0; s < 2; ++s) {
      if (!(s == 0 ? mb.forward || picture_.type == 2 : mb.backward)) continue;
      if (two_vectors) {
        Put(static_cast<uint32_t>(mb.field_select[0][s]), 1);
        PutMotionVector(0, s, mb, field_vectors && frame_picture, false);
        Put(static_cast<uint32_t>(mb.field_select[1][s]), 1);
        PutMotionVector(1, s, mb, field_vectors && frame_picture, false);
      } else {
        if (field_vectors && !dual_prime) Put(static_cast<uint32_t>(mb.field_select[0][s]), 1);
        PutMotionVector(0, s, mb, field_vectors && frame_picture, dual_prime);
        // A single vector counts for both predictor rows, so that a following macroblock with two
        // vectors predicts its second one from the right value.
        pmv_[1][s][0] = pmv_[0][s][0];
        pmv_[1][s][1] = pmv_[0][s][1];
      }
    }
  }
}

}  // namespace zun::videodec::testing
