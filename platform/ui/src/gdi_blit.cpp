// Copies between contexts and from packed DIB rows: BitBlt, StretchBlt and StretchDIBits
// with their raster operations, scaled by the context's stretching mode.
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "gdi_dc.h"
#include "gdi_values.h"

namespace zun::ui::detail {
namespace {

std::optional<QPainter::CompositionMode> ModeFor(DWORD rop) {
  switch (rop) {
    case SRCCOPY:
      return QPainter::CompositionMode_Source;
    case SRCPAINT:
      return QPainter::RasterOp_SourceOrDestination;
    case SRCAND:
      return QPainter::RasterOp_SourceAndDestination;
    case SRCINVERT:
      return QPainter::RasterOp_SourceXorDestination;
    case NOTSRCCOPY:
      return QPainter::RasterOp_NotSource;
    default:
      return std::nullopt;
  }
}

bool BlitImage(HDC__& dc, const QRect& target, const QImage& source, DWORD rop) {
  Drawing drawing(dc);
  if (FillByRop(drawing, dc, target, rop)) return true;
  const auto mode = ModeFor(rop);
  if (!mode) return false;
  QPainter& painter = drawing.Painter();
  painter.setCompositionMode(*mode);
  painter.drawImage(target.topLeft(), source);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  drawing.Touch(target);
  return true;
}

QImage Scaled(const QImage& image, int width, int height, int stretch_mode) {
  const bool mirror_x = width < 0;
  const bool mirror_y = height < 0;
  QImage scaled = image;
  if (image.width() != std::abs(width) || image.height() != std::abs(height)) {
    scaled = image.scaled(std::abs(width), std::abs(height), Qt::IgnoreAspectRatio,
                          stretch_mode == HALFTONE ? Qt::SmoothTransformation : Qt::FastTransformation);
  }
  if (mirror_x || mirror_y) scaled = scaled.mirrored(mirror_x, mirror_y);
  return scaled.convertToFormat(QImage::Format_RGB32);
}

}  // namespace
}  // namespace zun::ui::detail

using zun::ui::detail::Dc;
using zun::ui::detail::Fail;

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y, DWORD rop) {
  return StretchBlt(dest, x, y, width, height, source, source_x, source_y, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y, int source_width,
                int source_height, DWORD rop) {
  HDC__* target = Dc(dest);
  if (target == nullptr) return Fail(ERROR_INVALID_HANDLE);
  const QRect area = zun::ui::detail::NormalizedTarget(x, y, width, height);
  if (!zun::ui::detail::ModeFor(rop)) {
    zun::ui::detail::Drawing drawing(*target);
    return zun::ui::detail::FillByRop(drawing, *target, area, rop) ? TRUE : Fail(ERROR_INVALID_PARAMETER);
  }
  HDC__* from = Dc(source);
  if (from == nullptr) return Fail(ERROR_INVALID_HANDLE);
  QImage piece;
  {
    std::lock_guard lock(from->surface->mutex);
    from->surface->SyncIn();
    piece =
        from->surface->image.copy(zun::ui::detail::NormalizedTarget(source_x, source_y, source_width, source_height));
  }
  // A negative width or height on one side only mirrors the picture.
  const int flip_x = (width < 0) != (source_width < 0) ? -1 : 1;
  const int flip_y = (height < 0) != (source_height < 0) ? -1 : 1;
  piece = zun::ui::detail::Scaled(piece, area.width() * flip_x, area.height() * flip_y, target->state.stretch_mode);
  return zun::ui::detail::BlitImage(*target, area, piece, rop) ? TRUE : FALSE;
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
  const bool bottom_up = header.biHeight > 0;
  const std::vector<QRgb> palette = zun::ui::detail::DibPalette(*info);
  // The source rectangle of a bottom-up picture is measured from its lower left corner.
  QRect from = zun::ui::detail::NormalizedTarget(source_x, source_y, source_width, source_height);
  if (bottom_up) from.moveTop(dib_height - from.top() - from.height());
  QImage piece;
  if (QRect(0, 0, dib_width, dib_height).contains(from) && !from.isEmpty()) {
    // Only the rows and columns drawn are read, into memory the context keeps.
    zun::ui::detail::DibRowsInto(static_cast<const BYTE*>(bits), dib_width, dib_height, bit_count, bottom_up, palette,
                                 from, dc->dib_piece);
    piece = dc->dib_piece;
  } else {
    // A rectangle reaching outside the picture: what lies outside is black.
    piece = zun::ui::detail::ImageFromDib(static_cast<const BYTE*>(bits), dib_width, dib_height, bit_count, bottom_up,
                                          palette)
                .copy(from);
  }
  const QRect area = zun::ui::detail::NormalizedTarget(x, y, width, height);
  const int flip_x = (width < 0) != (source_width < 0) ? -1 : 1;
  const int flip_y = (height < 0) != (source_height < 0) ? -1 : 1;
  piece = zun::ui::detail::Scaled(piece, area.width() * flip_x, area.height() * flip_y, dc->state.stretch_mode);
  return zun::ui::detail::BlitImage(*dc, area, piece, rop) ? std::abs(source_height) : 0;
}
