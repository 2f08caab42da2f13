// What the window layer needs of the drawing layer: device contexts on a window's surface
// and the shapes behind region handles.
#pragma once

#include <QRegion>
#include <memory>
#include <optional>

#include "surface.h"
#include "ui/gdi.h"

namespace zun::ui::detail {

// A device context drawing into `surface`, limited to `clip` when given (BeginPaint's
// invalid area). Freed with DeleteDC or ReleaseDC.
HDC MakeSurfaceDC(std::shared_ptr<Surface> surface, HWND window, std::optional<QRegion> clip);
HWND WindowOfDC(HDC hdc);
// The shape of a region handle (null when the handle names no region).
const QRegion* RegionOf(HRGN region);
HRGN MakeRegion(QRegion region);
// A bitmap holding `image`.
HBITMAP BitmapFromImage(const QImage& image);
// Draws `image` (with its transparency) at (x, y) of the context.
bool DrawImage(HDC hdc, int x, int y, const QImage& image);

}  // namespace zun::ui::detail
