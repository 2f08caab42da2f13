// Packed DIB rows read into and written from the surfaces' pictures.
#include "surface.h"

#include <QRect>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "stretch.h"
#include "ui/gdi.h"

namespace zun::ui::detail {

// Deeper formats hold colours directly and get an empty palette.
std::vector<QRgb> DibPalette(const BITMAPINFO& info) {
  const int bit_count = info.bmiHeader.biBitCount;
  if (bit_count != 1 && bit_count != 4 && bit_count != 8) return {};
  const DWORD all = 1u << bit_count;
  // Zero means a full table, and larger counts are capped: 4 bits with 300 colours reads 16
  // entries.
  const DWORD used = info.bmiHeader.biClrUsed == 0 ? all : std::min(info.bmiHeader.biClrUsed, all);
  std::vector<QRgb> palette(used);
  for (DWORD i = 0; i < used; ++i) {
    const RGBQUAD& entry = info.bmiColors[i];
    palette[i] = qRgb(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
  }
  return palette;
}

namespace {

// Sets the palette index of pixel x of a row of 1, 4 or 8 bits, the high bits first.
void SetIndexAt(BYTE* row, int x, int bit_count, int index) {
  // For x = 5 at 4 bits, bit is 20, so byte 2 with shift 0: the low half is replaced and the high
  // half, pixel 4, is kept.
  const int bit = x * bit_count;
  const int shift = 8 - bit_count - bit % 8;
  const int mask = ((1 << bit_count) - 1) << shift;
  row[bit / 8] = static_cast<BYTE>((row[bit / 8] & ~mask) | ((index << shift) & mask));
}

int NearestIndex(const std::vector<QRgb>& palette, QRgb color) {
  int best = 0;
  int best_distance = INT32_MAX;
  // Stops at an exact match. The strict comparison below lets the lower index win a tie, and an
  // empty palette gives 0.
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

void ImageToDib(const QImage& image, const QRect& area, BYTE* bits, int bit_count, bool bottom_up,
                const std::vector<QRgb>& palette) {
  const QRect part = area.intersected(image.rect());
  // Taken from the whole picture's width, not the area's, because `bits` holds every row in full.
  const int stride = DibStride(image.width(), bit_count);
  const int step = bit_count / 8;
  for (int y = part.top(); y <= part.bottom(); ++y) {
    // Bottom-up rows are stored last first: in a picture 10 high, y = 0 is row 9.
    BYTE* row = bits + static_cast<std::size_t>(bottom_up ? image.height() - 1 - y : y) * stride;
    const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = part.left(); x <= part.right(); ++x) {
      if (bit_count <= 8) {
        SetIndexAt(row, x, bit_count, NearestIndex(palette, in[x]));
        continue;
      }
      BYTE* pixel = row + static_cast<std::ptrdiff_t>(x) * step;
      pixel[0] = static_cast<BYTE>(qBlue(in[x]));
      pixel[1] = static_cast<BYTE>(qGreen(in[x]));
      pixel[2] = static_cast<BYTE>(qRed(in[x]));
      // Only 32-bit pixels have this unused byte.
      if (step == 4) pixel[3] = 0;
    }
  }
}

void Surface::SyncIn(const QRect& area) {
  // Without DIB bits, or with bits used in place, there is nothing to copy.
  if (dib.bits == nullptr || dib.in_place) return;
  const DibRows rows{dib.bits, dib.width, dib.height, dib.stride, dib.bit_count, dib.bottom_up, dib.palette};
  const QRect part = area.intersected(image.rect());
  // Source and target are the same rectangle, so pixels are converted one to one without scaling.
  StretchRows(rows, Stretch{part, part}, part, image);
}

void Surface::SyncOut(const QRect& area) {
  // Bits used in place keep the unused byte of each pixel as Windows leaves it.
  if (dib.bits == nullptr || dib.in_place) return;
  // Bits outside the area stay as they are. At 8 bits or fewer each pixel takes the nearest
  // palette entry, so a colour missing from the palette does not survive a later SyncIn.
  ImageToDib(image, area, dib.bits, dib.bit_count, dib.bottom_up, dib.palette);
}

}  // namespace zun::ui::detail
