/*
 * Computes test video one line at a time: Line asks Pixel for YCbCr samples and packs them in the
 * requested colour format, while VbiLine builds a caption waveform. The top lines of a picture
 * carry the frame number as black and white blocks, which DecodeFrameCounter reads back, and
 * DecodeCaption does the same for VbiLine. Each encoder shares its layout constants with its
 * decoder, so the two must change together. No state is kept between calls; the frame and field
 * arguments alone make the picture move.
 */
#include "sim/chip/video_source.h"

#include <algorithm>
#include <cmath>

namespace zun::sim {
namespace {

// 75% colour bars, BT.601: white, yellow, cyan, green, magenta, red, blue, black.
constexpr Yuv kBars[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                          {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
constexpr int kStripeWidth = 4;
constexpr int kStripeStep = 8;
constexpr std::uint8_t kCaptionHigh = 200;

std::uint8_t Clamp(int value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

}  // namespace

std::uint8_t VideoSource::WithOddParity(std::uint8_t seven_bits) {
  int ones = 0;
  for (int bit = 0; bit < 7; ++bit) ones += (seven_bits >> bit) & 1;
  // Bit 7 is set when the low seven bits hold an even number of ones: 0x00 becomes 0x80, while
  // 0x01 stays 0x01.
  return static_cast<std::uint8_t>((seven_bits & 0x7F) | ((ones % 2 == 0) ? 0x80 : 0));
}

void VideoSource::ToRgb(const Yuv& pixel, std::uint8_t* r, std::uint8_t* g, std::uint8_t* b) {
  // BT.601 in fixed point, scaled by 256; the 128 added before the shift rounds. For y 235 with
  // neutral chroma, (298 * 219 + 128) >> 8 is 255. Strong chroma can push a channel below 0 or
  // above 255, hence Clamp.
  const int c = 298 * (pixel.y - 16);
  const int d = pixel.cb - 128;
  const int e = pixel.cr - 128;
  *r = Clamp((c + 409 * e + 128) >> 8);
  *g = Clamp((c - 100 * d - 208 * e + 128) >> 8);
  *b = Clamp((c + 516 * d + 128) >> 8);
}

Yuv VideoSource::Pixel(VideoInput input, std::uint32_t frame, int field, int line, int x, int width) {
  if (width <= 0) return {kBlack, 128, 128};
  if (line < kCounterLines) {
    // Block 0, at the left, holds the most significant bit, the order DecodeFrameCounter expects.
    const int block = x * kCounterBits / width;
    const bool one = (frame >> (kCounterBits - 1 - block) & 1) != 0;
    return {one ? kWhite : kBlack, 128, 128};
  }
  // The stripe moves 8 pixels a frame and 4 more in field 2, wrapping at the width: frame 3, field
  // 2, width 320 puts it at 28. Fields count from 1.
  const int stripe = static_cast<int>((frame * kStripeStep + static_cast<std::uint32_t>(field - 1) * kStripeWidth) %
                                      static_cast<std::uint32_t>(width));
  if (x >= stripe && x < stripe + kStripeWidth) return {kWhite, 128, 128};
  if (input == VideoInput::kSVideo) {
    const auto y = static_cast<std::uint8_t>(16 + x * 219 / width);
    // The wave runs from 0 to 63, so cb stays within 96-159 and cr within 97-160.
    const auto wave = static_cast<int>((static_cast<std::uint32_t>(line) + frame) % 64);
    return {y, static_cast<std::uint8_t>(96 + wave), static_cast<std::uint8_t>(160 - wave)};
  }
  // Needs x in 0 to width - 1, which keeps the index within 0-7.
  return kBars[x * 8 / width];
}

FifoLine VideoSource::Line(VideoInput input, std::uint32_t frame, int field, int line, int width, int code,
                           bool byte_swap, bool signal) {
  FifoLine out;
  // Without a signal the pixels are black with neutral chroma, but the line keeps its usual format
  // and length.
  auto pixel = [&](int x) { return signal ? Pixel(input, frame, field, line, x, width) : Yuv{kBlack, 128, 128}; };
  switch (code) {
    case color_code::kRgb32:
    case color_code::kRgb24:
      for (int x = 0; x < width; ++x) {
        std::uint8_t r, g, b;
        ToRgb(pixel(x), &r, &g, &b);
        out.packed.insert(out.packed.end(), {b, g, r});
        if (code == color_code::kRgb32) out.packed.push_back(0);
      }
      break;
    case color_code::kRgb16:
    case color_code::kRgb15:
      for (int x = 0; x < width; ++x) {
        std::uint8_t r, g, b;
        ToRgb(pixel(x), &r, &g, &b);
        // Red takes the top bits and the low byte goes out first. Full white is 0x7FFF with 15
        // bits and 0xFFFF with 16, where green keeps six bits.
        const auto word =
            static_cast<std::uint16_t>(code == color_code::kRgb15 ? (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)
                                                                  : (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
        out.packed.push_back(static_cast<std::uint8_t>(word));
        out.packed.push_back(static_cast<std::uint8_t>(word >> 8));
      }
      break;
    case color_code::kYuy2:
      // Each pair carries the left pixel's chroma; the last pixel of an odd width is left out.
      for (int x = 0; x + 1 < width; x += 2) {
        const Yuv left = pixel(x);
        const Yuv right = pixel(x + 1);
        out.packed.insert(out.packed.end(), {left.y, left.cb, right.y, left.cr});
      }
      break;
    case color_code::kY8:
      for (int x = 0; x < width; ++x) out.packed.push_back(pixel(x).y);
      break;
    case color_code::kPlanar422:
    case color_code::kPlanar411: {
      const int divisor = code == color_code::kPlanar422 ? 2 : 4;
      for (int x = 0; x < width; ++x) {
        const Yuv p = pixel(x);
        out.y.push_back(p.y);
        // Chroma is taken from the first pixel of each group of two or four, not averaged. A
        // partial group at the end still gets its sample.
        if (x % divisor == 0) {
          out.cb.push_back(p.cb);
          out.cr.push_back(p.cr);
        }
      }
      break;
    }
    default:
      out.packed.assign(static_cast<std::size_t>(width), 0);
      break;
  }
  if (byte_swap) {
    // Swapping touches packed data only; the planar formats leave that buffer empty. An odd last
    // byte stays in place.
    for (std::size_t i = 0; i + 1 < out.packed.size(); i += 2) std::swap(out.packed[i], out.packed[i + 1]);
  }
  return out;
}

std::vector<std::uint8_t> VideoSource::VbiLine(bool lines625, std::uint32_t frame, int field, int vbi_line, int samples,
                                               const CaptionFeed& captions) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(std::max(samples, 0)), kBlack);
  if (lines625 || vbi_line != kCaptionVbiLine) return out;
  std::optional<CaptionBytes> caption;
  if (captions) {
    caption = captions(frame, field);
  } else if (field == 1) {
    // With no feed, field 1 carries the low 14 bits of the frame number, seven to a byte. Frame
    // 200 gives 0x48 and 0x01, which parity turns into 0xC8 and 0x01.
    caption = CaptionBytes{WithOddParity(static_cast<std::uint8_t>(frame & 0x7F)),
                           WithOddParity(static_cast<std::uint8_t>((frame >> 7) & 0x7F))};
  }
  if (!caption) return out;
  // Seven cycles of clock run-in, the start bits 0 0 1, then two bytes, least significant bit first.
  const std::uint8_t first = caption->first;
  const std::uint8_t second = caption->second;
  std::vector<int> bits;
  for (int i = 0; i < 7; ++i) {
    bits.push_back(1);
    bits.push_back(0);
  }
  bits.insert(bits.end(), {0, 0, 1});
  for (std::uint8_t byte : {first, second}) {
    for (int bit = 0; bit < 8; ++bit) bits.push_back((byte >> bit) & 1);
  }
  // The run-in toggles at twice the bit rate; the rest holds each bit for a whole bit.
  int position = kCaptionStart;
  for (std::size_t i = 0; i < bits.size(); ++i) {
    const int length = i < 14 ? kCaptionBitSamples / 2 : kCaptionBitSamples;
    // A line too short for the waveform cuts it off instead of being written past its end.
    for (int s = 0; s < length && position < samples; ++s, ++position) {
      out[static_cast<std::size_t>(position)] = bits[i] != 0 ? kCaptionHigh : kBlack;
    }
  }
  return out;
}

bool VideoSource::DecodeFrameCounter(const std::function<int(int x)>& luma, int width, std::uint32_t* frame) {
  std::uint32_t value = 0;
  for (int block = 0; block < kCounterBits; ++block) {
    // The middle of a block is the point farthest from its neighbours, so slightly blurred edges
    // do not disturb the reading.
    const int x = (2 * block + 1) * width / (2 * kCounterBits);
    const int level = luma(x);
    if (level > 200) {
      value |= 1u << (kCounterBits - 1 - block);
    } else if (level > 60) {
      // A level of 61 to 200 is neither black nor white, so the picture is rejected and *frame
      // stays untouched.
      return false;
    }
  }
  *frame = value;
  return true;
}

bool VideoSource::DecodeCaption(const std::uint8_t* samples, int count, std::uint8_t* first, std::uint8_t* second) {
  const int data_start = kCaptionStart + 14 * (kCaptionBitSamples / 2) + 3 * kCaptionBitSamples;
  if (data_start + 16 * kCaptionBitSamples > count) return false;
  // This is the middle of the third start bit, the only one that is high, so a line left black by
  // VbiLine fails here.
  const int start_bit = kCaptionStart + 14 * (kCaptionBitSamples / 2) + 2 * kCaptionBitSamples + kCaptionBitSamples / 2;
  if (samples[start_bit] < 128) return false;
  std::uint8_t bytes[2] = {};
  for (int bit = 0; bit < 16; ++bit) {
    const int centre = data_start + bit * kCaptionBitSamples + kCaptionBitSamples / 2;
    // Bits arrive least significant first, eight to a byte. Bit 7, the parity bit, stays in the
    // result.
    if (samples[centre] >= 128) bytes[bit / 8] |= static_cast<std::uint8_t>(1 << (bit % 8));
  }
  *first = bytes[0];
  *second = bytes[1];
  return true;
}

}  // namespace zun::sim
