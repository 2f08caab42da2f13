/*
 * Converts pictures between the decoder's output form and 24-bit bitmaps, in both directions.
 * MakeSnapshotImage writes a decoded picture as a whole BMP file in one block, whose header then
 * tells SnapshotFileSize its length. ConvertTestPicture turns a bitmap into YUY2, taking chroma
 * from the even lines first and averaging it for the lines between. The functions share no state,
 * and report failure by a null image or an empty picture.
 */
#include "videodec/still_image.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "com/task_memory.h"
#include "imaging/bmp_file.h"
#include "media/format.h"

namespace zun::videodec {

namespace {

constexpr uint16_t kBitsPerPixel = 24;

uint8_t Clamp255(int value) {
  return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// BT.601 YCbCr to RGB in 13-bit fixed point.
void Yuy2PixelToBgr(int y, int u, int v, BYTE* bgr) {
  // 8192 stands for 1.0, and u and v arrive with 128 already taken off, so a grey pixel gives y in
  // all three bytes. Strong colours overshoot: y 255 with u 127 gives a blue of 480, cut to 255.
  bgr[0] = Clamp255((8192 * y + 14516 * u) >> 13);
  bgr[1] = Clamp255((8192 * y - 2819 * u - 5874 * v) >> 13);
  bgr[2] = Clamp255((8192 * y + 11485 * v) >> 13);
}

}  // namespace

uint32_t SnapshotFileSize(const BYTE* image) {
  uint32_t size = 0;
  // The BMP file header holds the file's size at offset 2, which is not aligned for a 32-bit read,
  // hence the copy.
  std::memcpy(&size, image + 2, sizeof size);
  return size;
}

// The caller owns the returned block and frees it with CoTaskMemFree.
BYTE* MakeSnapshotImage(const OutputPicture& picture) {
  const bool rgb = picture.format != OutputFormat::Yuy2;
  const int32_t bytes_per_pixel = rgb ? 3 : 2;
  // Must come before the height is worked out, which divides by the stride.
  if (picture.stride <= 0) return nullptr;
  const size_t stride = static_cast<size_t>(picture.stride);
  int32_t width = std::min(picture.width, picture.stride / bytes_per_pixel);
  const size_t line_bytes = static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(bytes_per_pixel);
  if (width <= 0 || picture.height <= 0 || picture.bytes.size() < line_bytes) return nullptr;
  // The last line may lack its padding. With a stride of 1536, lines of 1440 bytes and a buffer of
  // 884640, (884640 - 1440) / 1536 + 1 gives 576 lines.
  const int32_t height = static_cast<int32_t>(
      std::min<size_t>(static_cast<size_t>(picture.height), (picture.bytes.size() - line_bytes) / stride + 1));
  const imaging::BmpLayout layout{.width = static_cast<uint32_t>(width), .height = static_cast<uint32_t>(height)};
  const size_t rowBytes = layout.RowBytes();
  const size_t file_bytes = layout.FileBytes();
  auto* image = static_cast<BYTE*>(CoTaskMemAlloc(file_bytes + kSnapshotSlack));
  if (image == nullptr) return nullptr;
  // Clears the row padding and the slack too, which nothing below writes.
  std::memset(image, 0, file_bytes + kSnapshotSlack);
  imaging::PutBmpHeaders(layout, std::span<uint8_t, imaging::kBmpHeadersBytes>(image, imaging::kBmpHeadersBytes));

  const uint8_t* source = picture.bytes.data();
  for (int32_t row = 0; row < height; ++row) {
    BYTE* out = image + kBmpHeadersBytes + static_cast<size_t>(row) * rowBytes;
    // The image's first row is the picture's bottom line, except in a bottom-up RGB
    // buffer, whose first line already is.
    const int32_t line = picture.format == OutputFormat::Rgb24BottomUp ? row : height - 1 - row;
    const uint8_t* in = source + static_cast<size_t>(line) * stride;
    if (rgb) {
      std::memcpy(out, in, static_cast<size_t>(width) * 3);
      continue;
    }
    for (int32_t x = 0; x < width; x += 2) {
      // Four bytes hold two pixels as Y0 U Y1 V, so both pixels share one chroma pair.
      const uint8_t* pair = in + static_cast<ptrdiff_t>(x) * 2;
      const int u = pair[1] - 128, v = pair[3] - 128;
      Yuy2PixelToBgr(pair[0], u, v, out + static_cast<ptrdiff_t>(x) * 3);
      if (x + 1 < width) Yuy2PixelToBgr(pair[2], u, v, out + static_cast<ptrdiff_t>(x + 1) * 3);
    }
  }
  return image;
}

Yuy2Picture ConvertTestPicture(const BYTE* dib) {
  Yuy2Picture result;
  if (dib == nullptr) return result;
  BITMAPINFOHEADER header;
  std::memcpy(&header, dib, sizeof header);
  const int32_t width = header.biWidth;
  const int32_t height = std::abs(header.biHeight);
  if (header.biBitCount != kBitsPerPixel || width < 2 || height < 1 || width > kMaxWidth || height > kMaxHeight) {
    return result;
  }
  const bool bottom_up = header.biHeight > 0;
  // Rows are padded to a multiple of four bytes: a width of 541 needs 1623 and takes 1624.
  const size_t rowBytes = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  const BYTE* rows = dib + sizeof(BITMAPINFOHEADER);
  auto pixel = [&](int32_t line, int32_t x) {
    const int32_t stored = bottom_up ? height - 1 - line : line;
    return rows + static_cast<size_t>(stored) * rowBytes + static_cast<size_t>(x) * 3;
  };
  // YUY2 stores pixels in pairs, so an odd last column is dropped.
  const int32_t even_width = width & ~1;
  const int32_t pairs = even_width / 2;
  // Chroma of every other line (pairs per line), then the lines between.
  const int32_t sampled_lines = (height + 1) / 2;
  std::vector<uint8_t> u(static_cast<size_t>(sampled_lines * pairs)), v(u.size());
  for (int32_t k = 0; k < sampled_lines; ++k) {
    for (int32_t p = 0; p < pairs; ++p) {
      const BYTE* bgr = pixel(2 * k, 2 * p);
      const int b = bgr[0], g = bgr[1], r = bgr[2];
      // The weights add up to zero, so grey gives 128. Pure blue gives 131 * 255 >> 8 = 130, which
      // is cut to 127 and stored as 255.
      u[static_cast<size_t>(k * pairs + p)] =
          static_cast<uint8_t>(std::clamp((131 * b - 87 * g - 44 * r) >> 8, -128, 127) + 128);
      v[static_cast<size_t>(k * pairs + p)] =
          static_cast<uint8_t>(std::clamp((-21 * b - 110 * g + 131 * r) >> 8, -128, 127) + 128);
    }
  }
  result.width = even_width;
  result.height = height;
  result.bytes.resize(static_cast<size_t>(even_width) * 2 * static_cast<size_t>(height));
  for (int32_t line = 0; line < height; ++line) {
    const int32_t above = line / 2;
    const int32_t below = std::min(above + (line & 1), sampled_lines - 1);
    uint8_t* out = result.bytes.data() + static_cast<size_t>(line) * static_cast<size_t>(even_width) * 2;
    for (int32_t p = 0; p < pairs; ++p) {
      const size_t a = static_cast<size_t>(above * pairs + p), b = static_cast<size_t>(below * pairs + p);
      for (int i = 0; i < 2; ++i) {
        const BYTE* bgr = pixel(line, 2 * p + i);
        // The weights add up to 256, so white stays 255.
        out[4 * p + 2 * i] = Clamp255((29 * bgr[0] + 150 * bgr[1] + 77 * bgr[2]) >> 8);
      }
      out[4 * p + 1] = static_cast<uint8_t>((u[a] + u[b] + 1) / 2);
      out[4 * p + 3] = static_cast<uint8_t>((v[a] + v[b] + 1) / 2);
    }
  }
  return result;
}

}  // namespace zun::videodec
