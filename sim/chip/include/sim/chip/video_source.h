// The picture the simulated chip digitises: colour bars (composite input) or a luma
// ramp with moving chroma (S-Video input), a moving stripe, and the frame counter as 32
// black-and-white blocks on the first lines of every field, so a captured field tells
// which frame it came from. The VBI lines carry line-21 closed caption bytes (525-line
// standards): by default the frame counter in field 1, or what a caption feed gives for
// each field. Lines come out as the chip's colour
// formats put them into its FIFO.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zun::sim {

struct Yuv {
  std::uint8_t y;
  std::uint8_t cb;
  std::uint8_t cr;
};

enum class VideoInput { kComposite, kSVideo };

// The chip's colour-format codes (COLOR_FMT nibbles).
namespace color_code {
inline constexpr int kRgb32 = 0;
inline constexpr int kRgb24 = 1;
inline constexpr int kRgb16 = 2;
inline constexpr int kRgb15 = 3;
inline constexpr int kYuy2 = 4;
inline constexpr int kY8 = 6;
inline constexpr int kPlanar422 = 8;
inline constexpr int kPlanar411 = 9;
}  // namespace color_code

// One line as the FIFO holds it: packed bytes, or the three planes of a planar line.
struct FifoLine {
  std::vector<std::uint8_t> packed;
  std::vector<std::uint8_t> y;
  std::vector<std::uint8_t> cb;
  std::vector<std::uint8_t> cr;
};

// The two line-21 bytes of a field as sent, parity bits included.
struct CaptionBytes {
  std::uint8_t first;
  std::uint8_t second;
};
// What line 21 of `field` (1 or 2) of `frame` carries; none leaves the line black.
using CaptionFeed = std::function<std::optional<CaptionBytes>(std::uint32_t frame, int field)>;

class VideoSource {
 public:
  static constexpr int kCounterLines = 4;
  static constexpr int kCounterBits = 32;
  static constexpr std::uint8_t kBlack = 16;
  static constexpr std::uint8_t kWhite = 235;
  // Caption waveform on VBI line 21: where it starts and the samples per bit.
  static constexpr int kCaptionStart = 100;
  static constexpr int kCaptionBitSamples = 57;
  static constexpr int kCaptionVbiLine = 11;  // line 21 counted from VBI line 10

  // Pixel x of a line `width` pixels wide; `line` counts the field's output lines.
  static Yuv Pixel(VideoInput input, std::uint32_t frame, int field, int line, int x, int width);
  // The line in colour format `code`, bytes swapped in every 16-bit word when asked.
  static FifoLine Line(VideoInput input, std::uint32_t frame, int field, int line, int width, int code, bool byte_swap,
                       bool signal);
  // VBI line `vbi_line` (0 = the first captured VBI line) of `samples` 8-bit samples. Line
  // 21 carries what `captions` gives for the field; without a feed, field 1 carries the
  // frame counter and field 2 nothing.
  static std::vector<std::uint8_t> VbiLine(bool lines625, std::uint32_t frame, int field, int vbi_line, int samples,
                                           const CaptionFeed& captions = {});
  // A caption byte: seven data bits and the odd parity bit.
  static std::uint8_t WithOddParity(std::uint8_t seven_bits);

  // The frame counter read back from the first line of a captured field, given the luma
  // of pixel x; false when the blocks are not clean black and white.
  static bool DecodeFrameCounter(const std::function<int(int x)>& luma, int width, std::uint32_t* frame);
  // The two caption bytes of a VBI line (parity bits kept); false when no caption is found.
  static bool DecodeCaption(const std::uint8_t* samples, int count, std::uint8_t* first, std::uint8_t* second);

  static void ToRgb(const Yuv& pixel, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b);
};

}  // namespace zun::sim
