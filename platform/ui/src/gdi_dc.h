// Device contexts: a surface to draw into, the objects selected and the drawing state, and
// the painter every drawing call draws with.
#pragma once

#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRegion>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "gdi_objects.h"
#include "surface.h"

// A device context: its surface, the selected objects and the drawing state.
struct HDC__ {
  struct State {
    zun::ui::detail::PenObject* pen;
    zun::ui::detail::BrushObject* brush;
    zun::ui::detail::FontObject* font;
    zun::ui::detail::BitmapObject* bitmap;
    COLORREF text_color = RGB(0, 0, 0);
    COLORREF background = RGB(255, 255, 255);
    int background_mode = OPAQUE;
    int stretch_mode = BLACKONWHITE;
    QPoint position;
    std::optional<QRegion> clip;
  };
  std::shared_ptr<zun::ui::detail::Surface> surface;
  // A memory context's surface when no bitmap of the caller's is selected.
  std::shared_ptr<zun::ui::detail::Surface> own_surface;
  HWND window = nullptr;
  std::optional<QRegion> paint_clip;
  State state;
  std::vector<State> saved;
};

namespace zun::ui::detail {

// The context behind a handle, or null for a stale or foreign one.
HDC__* Dc(HDC hdc);
// A new context on `surface` with the stock objects selected.
HDC NewDc(std::shared_ptr<Surface> surface, HWND window, std::optional<QRegion> clip);
// Forgets a context; null when the handle names none.
std::unique_ptr<HDC__> RemoveDc(HDC hdc);
// Where the context may draw: its paint area and its clip region together (nothing when
// neither limits it).
std::optional<QRegion> ClipOf(const HDC__& dc);
// Counts an object's selections into contexts (a selected object is not deleted).
void Select(GdiObject* object);
void Unselect(GdiObject* object);

// A painter on a context's surface with its clip, holding the surface's lock; the
// surface's DIB bits are read before and written after, and a window repaints.
class Drawing {
 public:
  explicit Drawing(HDC__& dc, bool writes = true) : surface_(dc.surface), lock_(surface_->mutex), writes_(writes) {
    surface_->SyncIn();
    if (writes_) {
      painter_.emplace(&surface_->image);
      clip_ = ClipOf(dc);
      if (clip_) painter_->setClipRegion(*clip_);
    }
  }
  ~Drawing() {
    if (!writes_) return;
    painter_.reset();
    surface_->SyncOut();
    // Only what the clip let through changed: a paint that draws beyond its paint area
    // asks for no repaint of the rest (which would paint it again, without end).
    if (clip_) area_ &= *clip_;
    if (surface_->window != nullptr && !area_.isEmpty()) RequestRepaint(surface_->window, area_);
  }
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  QPainter& Painter() { return *painter_; }
  QImage& Image() { return surface_->image; }
  void Touch(const QRect& area) { area_ += area; }

 private:
  std::shared_ptr<Surface> surface_;
  std::lock_guard<std::recursive_mutex> lock_;
  bool writes_;
  std::optional<QPainter> painter_;
  std::optional<QRegion> clip_;
  QRegion area_;
};

// Fills a rectangle by a raster operation that needs no source; false for one that does.
bool FillByRop(Drawing& drawing, HDC__& dc, const QRect& area, DWORD rop);

}  // namespace zun::ui::detail
