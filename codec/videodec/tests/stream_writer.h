// A writer of small MPEG-2 video streams with the tools the decoder's tests need.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zun::videodec::testing {

// Writes MPEG-2 video elementary streams with the tools an outside encoder does not use:
// field pictures, 16x8 and dual-prime prediction, skipped runs, damaged macroblocks,
// size and chroma-format changes and sequence end codes. Intra macroblocks carry flat
// blocks (DC only) and predicted macroblocks no coefficients, so every decoder that
// follows the standard gives the same bits.
class StreamWriter {
 public:
  struct Sequence {
    int width = 64, height = 64;
    int chromaFormat = 1;
    bool progressive = false;
    int aspect = 2, frame_rate = 3;
    bool mpeg1 = false;  // no extensions: MPEG-1 syntax
  };
  struct Picture {
    int type = 1;       // 1 I, 2 P, 3 B
    int structure = 3;  // 1 top field, 2 bottom field, 3 frame
    bool topFieldFirst = true;
    bool framePredFrameDct = false;
    int temporal_reference = 0;
  };
  struct Vector {
    int x = 0, y = 0;  // half samples; field lines for field vectors
  };
  struct Macroblock {
    int column = 0;
    bool intra = false;
    bool damaged = false;  // an invalid macroblock_type code, then garbage to the slice end
    bool forward = false, backward = false;
    int motion_type =
        2;  // frame pictures: 1 field, 2 frame, 3 dual prime; field pictures: 1 field, 2 16x8, 3 dual prime
    Vector vectors[2][2];  // [r][s]
    int field_select[2][2] = {};
    int dmv[2] = {};
    std::array<int, 12> dc{};                             // intra: the DC value (0..255) of each block
    std::array<std::vector<std::pair<int, int>>, 12> ac;  // intra: (run, level) after the DC, as escapes
  };

  void SequenceHeader(const Sequence& sequence);
  void GroupOfPictures();
  void PictureHeader(const Picture& picture);
  void Slice(int row, const std::vector<Macroblock>& macroblocks);
  void SetQuantiserScaleCode(int code) { quantiser_scale_code_ = code; }
  void SequenceEnd();

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  void Put(uint32_t value, int bits);
  void PutCode(const std::string& code);
  void Align();
  void StartCode(uint8_t code);
  void PutIncrement(int increment);
  void PutMotionVector(int r, int s, const Macroblock& mb, bool field_in_frame, bool dual_prime);
  void PutIntraBlock(int component, int value, const std::vector<std::pair<int, int>>& ac);

  std::vector<uint8_t> bytes_;
  uint32_t pending_ = 0;
  int pending_bits_ = 0;
  Sequence sequence_;
  Picture picture_;
  int pmv_[2][2][2] = {};
  int dc_predictor_[3] = {};
  int quantiser_scale_code_ = 8;
};

}  // namespace zun::videodec::testing
