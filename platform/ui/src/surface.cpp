// Packed DIB rows read into and written from the surfaces' pictures.
#include "surface.h"

#include <QRect>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "ui/gdi.h"

namespace zun::ui::detail {

std::vector<QRgb> DibPalette(const BITMAPINFO& info) {
  const int bit_count = info.bmiHeader.biBitCount;
  if (bit_count != 1 && bit_count != 4 && bit_count != 8) return {};
  const DWORD all = 1u << bit_count;
  const DWORD used = info.bmiHeader.biClrUsed == 0 ? all : std::min(info.bmiHeader.biClrUsed, all);
  std::vector<QRgb> palette(used);
  for (DWORD i = 0; i < used; ++i) {
    const RGBQUAD& entry = info.bmiColors[i];
    palette[i] = qRgb(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
  }
  return palette;
}

namespace {

// The palette index of pixel x of a row of 1, 4 or 8 bits, the high bits first.
int IndexAt(const BYTE* row, int x, int bit_count) {
  const int bit = x * bit_count;
  const int shift = 8 - bit_count - bit % 8;
  return (row[bit / 8] >> shift) & ((1 << bit_count) - 1);
}

int NearestIndex(const std::vector<QRgb>& palette, QRgb color) {
  int best = 0;
  int best_distance = INT32_MAX;
  for (std::size_t i = 0; i < palette.size() && best_distance > 0; ++i) {
    const int dr = qRed(palette[i]) - qRed(color);
    const int dg = qGreen(palette[i]) - qGreen(color);
    const int db = qBlue(palette[i]) - qBlue(color);
    const int distance = dr * dr + dg * dg + db * db;
    if (distance < best_distance) {
      best_distance = distance;
      best = static_cast<int>(i);
    }
  }
  return best;
}

}  // namespace

void DibRowsInto(const BYTE* bits, int width, int height, int bit_count, bool bottom_up,
                 const std::vector<QRgb>& palette, const QRect& from, QImage& image) {
  if (image.size() != from.size() || image.format() != QImage::Format_RGB32) {
    image = QImage(from.size(), QImage::Format_RGB32);
  }
  const int stride = DibStride(width, bit_count);
  for (int y = 0; y < from.height(); ++y) {
    const int dib_row = from.top() + y;
    const BYTE* row = bits + static_cast<std::size_t>(bottom_up ? height - 1 - dib_row : dib_row) * stride;
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    if (bit_count <= 8) {
      // An index beyond the table draws black, as an unset entry does.
      for (int x = 0; x < from.width(); ++x) {
        const auto index = static_cast<std::size_t>(IndexAt(row, from.left() + x, bit_count));
        out[x] = index < palette.size() ? palette[index] : qRgb(0, 0, 0);
      }
      continue;
    }
    if (bit_count == 32) {
      // Blue, green, red and an unused byte: the picture's own pixel order, made opaque.
      std::memcpy(out, row + static_cast<std::size_t>(from.left()) * 4, static_cast<std::size_t>(from.width()) * 4);
      for (int x = 0; x < from.width(); ++x) out[x] |= 0xff000000u;
      continue;
    }
    const BYTE* pixel = row + static_cast<std::size_t>(from.left()) * 3;
    for (int x = 0; x < from.width(); ++x, pixel += 3) out[x] = qRgb(pixel[2], pixel[1], pixel[0]);
  }
}

QImage ImageFromDib(const BYTE* bits, int width, int height, int bit_count, bool bottom_up,
                    const std::vector<QRgb>& palette) {
  QImage image;
  DibRowsInto(bits, width, height, bit_count, bottom_up, palette, QRect(0, 0, width, height), image);
  return image;
}

void ImageToDib(const QImage& image, BYTE* bits, int bit_count, bool bottom_up, const std::vector<QRgb>& palette) {
  const int stride = DibStride(image.width(), bit_count);
  const int step = bit_count / 8;
  for (int y = 0; y < image.height(); ++y) {
    BYTE* row = bits + static_cast<std::size_t>(bottom_up ? image.height() - 1 - y : y) * stride;
    const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    if (bit_count <= 8) {
      std::fill(row, row + stride, BYTE{0});
      for (int x = 0; x < image.width(); ++x) {
        const int bit = x * bit_count;
        row[bit / 8] |= static_cast<BYTE>(NearestIndex(palette, in[x]) << (8 - bit_count - bit % 8));
      }
      continue;
    }
    for (int x = 0; x < image.width(); ++x) {
      row[x * step] = static_cast<BYTE>(qBlue(in[x]));
      row[x * step + 1] = static_cast<BYTE>(qGreen(in[x]));
      row[x * step + 2] = static_cast<BYTE>(qRed(in[x]));
      if (step == 4) row[x * step + 3] = 0;
    }
  }
}

void Surface::SyncIn() {
  if (dib.bits == nullptr || dib.in_place) return;
  image = ImageFromDib(dib.bits, dib.width, dib.height, dib.bit_count, dib.bottom_up, dib.palette);
}

void Surface::SyncOut() {
  if (dib.bits == nullptr) return;
  if (dib.in_place) {
    // Keep the unused byte of each pixel as Windows leaves it.
    return;
  }
  ImageToDib(image, dib.bits, dib.bit_count, dib.bottom_up, dib.palette);
}

}  // namespace zun::ui::detail
