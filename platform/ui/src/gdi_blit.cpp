// Copies between contexts and from packed DIB rows: BitBlt, StretchBlt and StretchDIBits
// with their raster operations, scaled by the context's stretching mode (HALFTONE blends
// bilinearly, the other modes take the nearest pixel). Only the part of the target that the
// context's clip and paint area leave visible is drawn, and only the source rows and
// columns that part needs are read.
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <vector>

#include "gdi_dc.h"
#include "gdi_values.h"
#include "stretch.h"

namespace zun::ui::detail {
namespace {

std::optional<PixelOp> OpFor(DWORD rop) {
  switch (rop) {
    case SRCCOPY:
      return PixelOp::Copy;
    case SRCPAINT:
      return PixelOp::Or;
    case SRCAND:
      return PixelOp::And;
    case SRCINVERT:
      return PixelOp::Xor;
    case NOTSRCCOPY:
      return PixelOp::NotCopy;
    default:
      return std::nullopt;
  }
}

// The stretch from `source` to the target (x, y, width, height); a negative width or
// height on one side only mirrors the picture.
Stretch StretchOf(const HDC__& dc, const QRect& source, int source_width, int source_height, int x, int y, int width,
                  int height, PixelOp op) {
  Stretch stretch;
  stretch.source = source;
  stretch.target = NormalizedTarget(x, y, width, height);
  stretch.mirror_x = (width < 0) != (source_width < 0);
  stretch.mirror_y = (height < 0) != (source_height < 0);
  stretch.filter = dc.state.stretch_mode == HALFTONE ? StretchFilter::Bilinear : StretchFilter::Nearest;
  stretch.op = op;
  return stretch;
}

// Draws the stretched rows into the visible part of the target; the caller holds the
// context's surface lock.
void DrawRows(HDC__& dc, const DibRows& from, const Stretch& stretch) {
  Surface& surface = *dc.surface;
  QRegion visible = QRegion(stretch.target).intersected(surface.image.rect());
  if (const std::optional<QRegion> clip = ClipOf(dc)) visible = visible.intersected(*clip);
  if (visible.isEmpty()) return;
  const QRect bounds = visible.boundingRect();
  surface.SyncIn(bounds);
  StretchRows(from, stretch, visible, surface.image);
  surface.SyncOut(bounds);
  if (surface.window != nullptr) RequestRepaint(surface.window, visible);
}

// Fills the target by a raster operation that takes no source.
BOOL FillTarget(HDC__& dc, int x, int y, int width, int height, DWORD rop) {
  Drawing drawing(dc);
  return FillByRop(drawing, dc, NormalizedTarget(x, y, width, height), rop) ? TRUE : Fail(ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace zun::ui::detail

using zun::ui::detail::Dc;
using zun::ui::detail::Fail;
using zun::ui::detail::NormalizedTarget;
using zun::ui::detail::Surface;

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y, DWORD rop) {
  return StretchBlt(dest, x, y, width, height, source, source_x, source_y, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y, int source_width,
                int source_height, DWORD rop) {
  HDC__* target = Dc(dest);
  if (target == nullptr) return Fail(ERROR_INVALID_HANDLE);
  const auto op = zun::ui::detail::OpFor(rop);
  if (!op) return zun::ui::detail::FillTarget(*target, x, y, width, height, rop);
  HDC__* from = Dc(source);
  if (from == nullptr) return Fail(ERROR_INVALID_HANDLE);
  const QRect source_rect = NormalizedTarget(source_x, source_y, source_width, source_height);
  Surface& read = *from->surface;
  Surface& written = *target->surface;
  if (&read == &written) {
    // Within one picture the part read is copied first, as the target may overlap it.
    QImage piece;
    {
      std::lock_guard lock(read.mutex);
      read.SyncIn(source_rect);
      piece = read.image.copy(source_rect);
    }
    std::lock_guard lock(written.mutex);
    zun::ui::detail::DrawRows(
        *target, zun::ui::detail::RowsOf(piece),
        zun::ui::detail::StretchOf(*target, piece.rect(), source_width, source_height, x, y, width, height, *op));
    return TRUE;
  }
  std::scoped_lock lock(read.mutex, written.mutex);
  read.SyncIn(source_rect);
  zun::ui::detail::DrawRows(
      *target, zun::ui::detail::RowsOf(read.image),
      zun::ui::detail::StretchOf(*target, source_rect, source_width, source_height, x, y, width, height, *op));
  return TRUE;
}

int StretchDIBits(HDC hdc, int x, int y, int width, int height, int source_x, int source_y, int source_width,
                  int source_height, const void* bits, const BITMAPINFO* info, UINT /*usage*/, DWORD rop) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr || bits == nullptr || info == nullptr) return 0;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  const int bit_count = header.biBitCount;
  const int dib_width = header.biWidth;
  const int dib_height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  if ((bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 24 && bit_count != 32) || dib_width <= 0 ||
      dib_height <= 0 || static_cast<std::int64_t>(dib_width) * dib_height > zun::ui::detail::kMaxBitmapPixels) {
    return 0;
  }
  const auto op = zun::ui::detail::OpFor(rop);
  if (!op) return zun::ui::detail::FillTarget(*dc, x, y, width, height, rop) ? std::abs(source_height) : 0;
  const bool bottom_up = header.biHeight > 0;
  const std::vector<QRgb> palette = zun::ui::detail::DibPalette(*info);
  const zun::ui::detail::DibRows rows{static_cast<const std::uint8_t*>(bits),
                                      dib_width,
                                      dib_height,
                                      zun::ui::detail::DibStride(dib_width, bit_count),
                                      bit_count,
                                      bottom_up,
                                      palette};
  // The source rectangle of a bottom-up picture is measured from its lower left corner;
  // what lies outside the picture is black.
  QRect from = NormalizedTarget(source_x, source_y, source_width, source_height);
  if (bottom_up) from.moveTop(dib_height - from.top() - from.height());
  std::lock_guard lock(dc->surface->mutex);
  zun::ui::detail::DrawRows(
      *dc, rows, zun::ui::detail::StretchOf(*dc, from, source_width, source_height, x, y, width, height, *op));
  return std::abs(source_height);
}
