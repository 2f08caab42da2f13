/*
 * Turns one packed YUY2, RGB555 or RGB24 frame into the planar 4:2:0 planes of a Picture420.
 * ConvertFrame gets the row stride from FrameStride, checks the input against it, and then runs
 * one converter. The RGB formats share a template that takes a pixel reader, while YUY2 already
 * holds luma and chroma and is only rearranged. The caller sets the picture's dimensions and sizes
 * its planes beforehand, as nothing here allocates them.
 */
#include "encoders/picture_input.h"

#include <algorithm>

namespace zun::encoders {
namespace {

constexpr int kYuy2BytesPerPixel = 2;
constexpr int kRgb555BytesPerPixel = 2;
constexpr int kRgb24BytesPerPixel = 3;

struct Rgb {
  int r, g, b;
};

// ITU-R BT.601 in 8-bit studio range, with 16-bit fixed-point weights.
uint8_t LumaOf(Rgb c) {
  return static_cast<uint8_t>((16829 * c.r + 33039 * c.g + 6416 * c.b + (16 << 16) + 32768) >> 16);
}
// Stays unrounded and without the 128 offset, so that four pixels can be summed before ChromaFrom
// rounds once. The weights add up to zero, which makes any grey contribute nothing.
int CbOf(int r, int g, int b) {
  return (-9714 * r - 19070 * g + 28784 * b);
}
int CrOf(int r, int g, int b) {
  return (28784 * r - 24103 * g - 4681 * b);
}
// The shift is 18 because 16 bits remove the weight scale and 2 more divide by the four pixels.
// Four pure blue pixels sum to 29359680 and give 240.
uint8_t ChromaFrom(int sum_of_four) {
  return static_cast<uint8_t>(std::clamp((sum_of_four + (128 << 18) + (1 << 17)) >> 18, 0, 255));
}

Rgb Rgb555At(const uint8_t* row, int x) {
  const int value = row[kRgb555BytesPerPixel * x] | (row[kRgb555BytesPerPixel * x + 1] << 8);
  const int r = (value >> 10) & 0x1F, g = (value >> 5) & 0x1F, b = value & 0x1F;
  // Copying the top bits into the low ones stretches 5 bits over the full range: 31 becomes 255
  // and 16 becomes 132, where a plain shift would stop at 248.
  return {(r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2)};
}

Rgb Rgb24At(const uint8_t* row, int x) {
  const uint8_t* pixel = row + kRgb24BytesPerPixel * x;
  // Bytes are stored blue, green, red.
  return {pixel[2], pixel[1], pixel[0]};
}

template <typename PixelAt>
void ConvertRgb(const uint8_t* data, size_t stride, bool bottom_up, Picture420& picture, PixelAt pixel_at) {
  auto row_of = [&](int y) {
    const int line = bottom_up ? picture.height - 1 - y : y;
    return data + stride * static_cast<size_t>(line);
  };
  const int luma_stride = picture.LumaStride();
  const int chroma_stride = picture.ChromaStride();
  for (int y = 0; y < picture.height; y += 2) {
    // With an odd height the last row stands in for its missing partner, so the chroma sum still
    // has four terms.
    const uint8_t* rows[2] = {row_of(y), row_of(std::min(y + 1, picture.height - 1))};
    for (int x = 0; x < picture.width; x += 2) {
      int cb = 0, cr = 0;
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
          const int px = std::min(x + dx, picture.width - 1);
          const Rgb c = pixel_at(rows[dy], px);
          // Repeated edge pixels count towards chroma but must not be written as luma outside the
          // picture.
          if (y + dy < picture.height && x + dx < picture.width)
            picture.y[static_cast<size_t>(y + dy) * luma_stride + x + dx] = LumaOf(c);
          cb += CbOf(c.r, c.g, c.b);
          cr += CrOf(c.r, c.g, c.b);
        }
      picture.cb[static_cast<size_t>(y / 2) * chroma_stride + x / 2] = ChromaFrom(cb);
      picture.cr[static_cast<size_t>(y / 2) * chroma_stride + x / 2] = ChromaFrom(cr);
    }
  }
}

void ConvertYuy2(const uint8_t* data, size_t stride, Picture420& picture) {
  const int luma_stride = picture.LumaStride();
  const int chroma_stride = picture.ChromaStride();
  for (int y = 0; y < picture.height; ++y) {
    const uint8_t* row = data + stride * static_cast<size_t>(y);
    uint8_t* luma = picture.y.data() + static_cast<size_t>(y) * luma_stride;
    for (int x = 0; x < picture.width; ++x) luma[x] = row[kYuy2BytesPerPixel * x];
  }
  for (int y = 0; y < picture.height; y += 2) {
    const uint8_t* first = data + stride * static_cast<size_t>(y);
    const uint8_t* second = data + stride * static_cast<size_t>(std::min(y + 1, picture.height - 1));
    uint8_t* cb = picture.cb.data() + static_cast<size_t>(y / 2) * chroma_stride;
    uint8_t* cr = picture.cr.data() + static_cast<size_t>(y / 2) * chroma_stride;
    for (int pair = 0; pair < (picture.width + 1) / 2; ++pair) {
      const size_t at = static_cast<size_t>(pair) * 4;
      // Each four-byte group is Y0 Cb Y1 Cr, already halved horizontally, so only two rows are
      // averaged, rounding up: 100 and 101 give 101.
      cb[pair] = static_cast<uint8_t>((first[at + 1] + second[at + 1] + 1) >> 1);
      cr[pair] = static_cast<uint8_t>((first[at + 3] + second[at + 3] + 1) >> 1);
    }
  }
}

}  // namespace

size_t FrameStride(FrameFormat format, int width) {
  switch (format) {
    case FrameFormat::kYuy2:
      // An odd width still occupies a whole two-pixel group: width 5 takes 12 bytes.
      return static_cast<size_t>((width + 1) / 2) * 4;
    case FrameFormat::kRgb555:
      return (static_cast<size_t>(width) * kRgb555BytesPerPixel + 3) / 4 * 4;
    case FrameFormat::kRgb24:
      // Rows are padded to a multiple of four bytes: width 5 needs 15 and takes 16.
      return (static_cast<size_t>(width) * kRgb24BytesPerPixel + 3) / 4 * 4;
  }
  return 0;
}

bool ConvertFrame(FrameFormat format, const uint8_t* data, size_t size, bool bottom_up, Picture420& picture) {
  const size_t stride = FrameStride(format, picture.width);
  // The last row must include its padding too. On failure the picture is left untouched.
  if (data == nullptr || picture.width <= 0 || picture.height <= 0 ||
      size < stride * static_cast<size_t>(picture.height))
    return false;
  switch (format) {
    case FrameFormat::kYuy2:
      // bottom_up has no effect here; YUY2 rows are read top-down.
      ConvertYuy2(data, stride, picture);
      break;
    case FrameFormat::kRgb555:
      ConvertRgb(data, stride, bottom_up, picture, Rgb555At);
      break;
    case FrameFormat::kRgb24:
      ConvertRgb(data, stride, bottom_up, picture, Rgb24At);
      break;
  }
  // Comes after conversion, which fills only the visible area.
  PadPicture(picture);
  return true;
}

}  // namespace zun::encoders
