// What device contexts draw into: a picture in Format_RGB32 with its lock. A DIB section's
// picture mirrors the caller's bits in their Windows layout: drawing reads the bits in
// first and writes them back after (nothing to do for 32-bit top-down bits, which the
// picture uses in place).
#pragma once

#include <QImage>
#include <QRegion>
#include <mutex>
#include <vector>

#include "ui/messages.h"

struct BITMAPINFO;

namespace zun::ui::detail {

struct DibLayout {
  BYTE* bits = nullptr;
  int width = 0;
  int height = 0;
  int bit_count = 32;
  bool bottom_up = true;
  int stride = 0;
  bool in_place = false;
  // The colours of a DIB of 8 bits or fewer per pixel.
  std::vector<QRgb> palette;
};

// The bytes of one row of a DIB, padded to four bytes.
inline int DibStride(int width, int bit_count) { return ((width * bit_count + 31) / 32) * 4; }

// The colour table of a DIB of 1, 4 or 8 bits (biClrUsed entries, all of them when 0);
// empty for more bits per pixel.
std::vector<QRgb> DibPalette(const BITMAPINFO& info);

// Reads packed DIB rows into a picture and back; pictures of 8 bits or fewer go through
// `palette` (written back as the nearest entry).
QImage ImageFromDib(const BYTE* bits, int width, int height, int bit_count, bool bottom_up,
                    const std::vector<QRgb>& palette = {});
void ImageToDib(const QImage& image, BYTE* bits, int bit_count, bool bottom_up, const std::vector<QRgb>& palette = {});
// Reads the rectangle `from` (inside the picture, rows counted from the top) of packed DIB
// rows into `image`, which keeps its memory when it already has that size.
void DibRowsInto(const BYTE* bits, int width, int height, int bit_count, bool bottom_up, const std::vector<QRgb>& palette,
                 const QRect& from, QImage& image);

struct Surface {
  std::recursive_mutex mutex;
  QImage image;
  // A DIB section's bits (empty layout for other pictures).
  DibLayout dib;
  std::vector<BYTE> dib_storage;
  // The window shown from this surface (null for bitmaps): it repaints after drawing.
  HWND window = nullptr;

  void SyncIn();
  void SyncOut();
};

// Asks the window's thread to show what its surface holds now (from any thread).
void RequestRepaint(HWND hwnd, const QRegion& area);

}  // namespace zun::ui::detail
