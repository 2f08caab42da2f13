// The MPEG-2 video encoder core: codes pictures of 4:2:0 samples into an MPEG-2 video
// elementary stream (Main profile at Main level, frame pictures; each group an I picture
// and then P pictures predicted from the picture before, no B pictures) with a rate
// control that aims at a set bit rate. It has no platform dependency; the video encoder
// filter feeds it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zun::encoders {

class BitWriter;

// frame_rate_code (ISO/IEC 13818-2, Table 6-4).
inline constexpr int kFrameRateCode25 = 3;
inline constexpr int kFrameRateCode2997 = 4;
inline constexpr int kFrameRateCodeFirst = 1;
inline constexpr int kFrameRateCodeLast = 8;
// aspect_ratio_information (Table 6-3): 4:3 display.
inline constexpr int kAspectRatio4By3 = 2;
// The largest picture Main level takes.
inline constexpr int kMaxEncodedWidth = 720;
inline constexpr int kMaxEncodedHeight = 576;
// The bit rates the encoder takes, in kbit/s (Main level tops out at 15 Mbit/s).
inline constexpr int kMinBitRateKbps = 100;
inline constexpr int kMaxBitRateKbps = 15000;
// quantiser_scale_code range (linear scale: quantiser_scale = 2 x code).
inline constexpr int kMinQuantiserCode = 1;
inline constexpr int kMaxQuantiserCode = 31;

struct VideoEncoderConfig {
  int width = kMaxEncodedWidth;
  int height = kMaxEncodedHeight;
  int frame_rate_code = kFrameRateCode25;
  int aspect_ratio_code = kAspectRatio4By3;
  int bit_rate_kbps = 4000;
  // True: the rate control aims at the bit rate, and a stream that falls short of it is
  // stuffed with zero bytes, so it carries the bit rate whatever the pictures show. False:
  // every picture is coded with `fixed_quantiser_code` and the bit rate only goes into the
  // headers.
  bool constant_bit_rate = true;
  int fixed_quantiser_code = 4;
  // Pictures from one group of pictures to the next (each group starts with an I picture).
  int gop_length = 15;
  // Sequence header before every group of pictures, so a reader can start at any group.
  bool sequence_header_every_gop = true;
  // P pictures after each group's I picture; false codes every picture as an I picture.
  bool predicted_pictures = true;
  // How far the motion search looks, in pixels (up to 64).
  int search_range_x = 32;
  int search_range_y = 32;
  // A frame made of two interlaced fields (the decoder then treats it as interlaced).
  bool interlaced = false;
};

// Frames per second of a frame_rate_code, as a fraction.
struct FrameRate {
  int numerator = 25;
  int denominator = 1;
};
FrameRate FrameRateOf(int frame_rate_code);

// A picture in 4:2:0 planes. The planes cover whole macroblocks; the samples outside the
// visible `width` x `height` are filled by PadPicture.
struct Picture420 {
  int width = 0, height = 0;              // visible size
  int coded_width = 0, coded_height = 0;  // multiples of 16
  std::vector<uint8_t> y, cb, cr;         // strides coded_width and coded_width / 2

  void Allocate(int visible_width, int visible_height);
  int LumaStride() const { return coded_width; }
  int ChromaStride() const { return coded_width / 2; }
};

// Repeats the last visible column and row into the padding.
void PadPicture(Picture420& picture);

struct CodedPictureInfo {
  int coding_type = 0;  // 1 I, 2 P
  int temporal_reference = 0;
  double mean_quantiser_code = 0;
  size_t bytes = 0;           // headers included
  bool starts_group = false;  // a group of pictures (and maybe a sequence header) leads it
};

class MpegVideoEncoder {
 public:
  explicit MpegVideoEncoder(const VideoEncoderConfig& config);
  ~MpegVideoEncoder();
  MpegVideoEncoder(const MpegVideoEncoder&) = delete;
  MpegVideoEncoder& operator=(const MpegVideoEncoder&) = delete;

  // Empty when the encoder takes the configuration, else what is wrong with it.
  static std::string CheckConfig(const VideoEncoderConfig& config);

  const VideoEncoderConfig& config() const { return config_; }
  Picture420 NewPicture() const;

  // Codes the next picture (display order is coded order) and appends its bytes to `out`.
  CodedPictureInfo Encode(const Picture420& picture, std::vector<uint8_t>& out);
  // The sequence header with its extension, as they lead the stream.
  std::vector<uint8_t> SequenceHeaderBytes() const;
  // sequence_end_code.
  static void EndSequence(std::vector<uint8_t>& out);

 private:
  struct RateState;
  struct SliceState;
  void WriteSequenceHeader(std::vector<uint8_t>& out) const;
  void WriteGroupHeader(std::vector<uint8_t>& out) const;
  void WritePictureHeaders(BitWriter& writer, bool predicted) const;
  void CodeIntraMacroblock(BitWriter& writer, const Picture420& picture, int column, int row, int quantiser_scale,
                           SliceState& slice);
  // False when the macroblock is skipped (nothing written).
  bool CodePredictedMacroblock(BitWriter& writer, const Picture420& picture, int column, int row, int quantiser_scale,
                               SliceState& slice);
  // Zero bytes after the picture that began at `start`, so the stream keeps the bit rate.
  void StuffToTheBitRate(std::vector<uint8_t>& out, size_t start);

  VideoEncoderConfig config_;
  int mb_width_ = 0, mb_height_ = 0;
  int64_t pictures_coded_ = 0;
  int picture_in_group_ = 0;
  std::unique_ptr<RateState> rate_;
  int forward_f_code_ = 1;
  Picture420 reference_;      // the last picture as the decoder has it
  Picture420 reconstructed_;  // the picture being coded, as the decoder will have it
};

}  // namespace zun::encoders
