// What device contexts draw into: a picture in Format_RGB32 with its lock. A DIB section's
// picture mirrors the caller's bits in their Windows layout: drawing reads the bits in
// first and writes them back after, only where it draws when it knows where (nothing to do
// for 32-bit top-down bits, which the picture uses in place).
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
inline int DibStride(int width, int bit_count) {
  return ((width * bit_count + 31) / 32) * 4;
}

// The colour table of a DIB of 1, 4 or 8 bits (biClrUsed entries, all of them when 0);
// empty for more bits per pixel.
std::vector<QRgb> DibPalette(const BITMAPINFO& info);

// Writes the pixels of `area` of a picture into packed DIB rows of the picture's size;
// pictures of 8 bits or fewer per pixel take the nearest entry of `palette`.
void ImageToDib(const QImage& image, const QRect& area, BYTE* bits, int bit_count, bool bottom_up,
                const std::vector<QRgb>& palette = {});

struct Surface {
  std::recursive_mutex mutex;
  QImage image;
  // A DIB section's bits (empty layout for other pictures).
  DibLayout dib;
  std::vector<BYTE> dib_storage;
  // The window shown from this surface (null for bitmaps): it repaints after drawing.
  HWND window = nullptr;

  // Reads the DIB bits of `area` into the picture before drawing, and writes them back after.
  void SyncIn(const QRect& area);
  void SyncOut(const QRect& area);
  void SyncIn() { SyncIn(image.rect()); }
  void SyncOut() { SyncOut(image.rect()); }
};

// Asks the window's thread to show what its surface holds now (from any thread).
void RequestRepaint(HWND hwnd, const QRegion& area);

}  // namespace zun::ui::detail
