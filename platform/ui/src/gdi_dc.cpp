// Device contexts: memory contexts and the contexts of windows' surfaces, the objects
// selected into them, their saved states, colours, modes and clip.
#include "gdi_dc.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <initializer_list>
#include <unordered_set>
#include <utility>

#include "gdi_internal.h"
#include "gdi_values.h"
#include "ui/system.h"

namespace zun::ui::detail {
namespace {

// A context's handle is the address of its HDC__, and this table owns the contexts from NewDc
// until RemoveDc. Calls that are given a handle look it up through Dc first, so a null or
// forgotten one ends in an error value. Drawing goes to the context's surface, which SelectObject
// and RestoreDC switch when the bitmap changes. The current state and each saved state hold
// selection counts on their objects, so SaveDC, RestoreDC, SelectObject and DeleteDC have to move
// those counts together with the pointers. The table's mutex guards the set of handles, not the
// fields of a context.
class DcTable {
 public:
  HDC Add(std::unique_ptr<HDC__> dc) {
    std::lock_guard lock(mutex_);
    HDC raw = dc.release();
    dcs_.insert(raw);
    return raw;
  }
  bool Contains(HDC hdc) {
    std::lock_guard lock(mutex_);
    // Only the pointer's value is compared, so a handle whose context is gone can be tested
    // without reading its memory.
    return dcs_.contains(hdc);
  }
  std::unique_ptr<HDC__> Remove(HDC hdc) {
    std::lock_guard lock(mutex_);
    if (!dcs_.erase(hdc)) return nullptr;
    // Ownership goes back to the caller, so the context is destroyed after the table's lock is
    // released.
    return std::unique_ptr<HDC__>(hdc);
  }

 private:
  std::mutex mutex_;
  std::unordered_set<HDC> dcs_;
};

DcTable& Dcs() {
  // The table is never destroyed, so code that runs during static destruction at exit can still
  // look up and remove contexts.
  static DcTable* table = new DcTable;
  return *table;
}

}  // namespace

HDC__* Dc(HDC hdc) {
  return hdc != nullptr && Dcs().Contains(hdc) ? hdc : nullptr;
}

// The count is changed under the object table's mutex, as one object can be selected into several
// contexts. The object must not be null here, while Unselect accepts null for a context without a
// bitmap.
void Select(GdiObject* object) {
  std::lock_guard lock(Objects().Mutex());
  ++object->selections;
}
void Unselect(GdiObject* object) {
  if (object == nullptr) return;
  std::lock_guard lock(Objects().Mutex());
  --object->selections;
}

std::unique_ptr<HDC__> RemoveDc(HDC hdc) {
  return Dcs().Remove(hdc);
}

HDC NewDc(std::shared_ptr<Surface> surface, HWND window, std::optional<QRegion> clip) {
  auto dc = std::make_unique<HDC__>();
  dc->surface = std::move(surface);
  dc->window = window;
  dc->paint_clip = std::move(clip);
  auto& stock = Stock();
  dc->state.pen = stock.pens[1];
  dc->state.brush = stock.brushes[0];
  dc->state.font = stock.system_font;
  dc->state.bitmap = nullptr;
  return Dcs().Add(std::move(dc));
}

// No value means no limit, while an empty region means nothing may be drawn, so callers must keep
// the two apart. When both limits exist, only their overlap remains.
std::optional<QRegion> ClipOf(const HDC__& dc) {
  std::optional<QRegion> clip = dc.paint_clip;
  if (dc.state.clip) clip = clip ? clip->intersected(*dc.state.clip) : *dc.state.clip;
  return clip;
}

HDC MakeSurfaceDC(std::shared_ptr<Surface> surface, HWND window, std::optional<QRegion> clip) {
  return NewDc(std::move(surface), window, std::move(clip));
}

HWND WindowOfDC(HDC hdc) {
  HDC__* dc = Dc(hdc);
  return dc != nullptr ? dc->window : nullptr;
}

}  // namespace zun::ui::detail

using zun::ui::detail::BitmapObject;
using zun::ui::detail::BrushObject;
using zun::ui::detail::Dc;
using zun::ui::detail::Fail;
using zun::ui::detail::Find;
using zun::ui::detail::FontObject;
using zun::ui::detail::GdiObject;
using zun::ui::detail::PenObject;
using zun::ui::detail::RegionObject;
using zun::ui::detail::Surface;

HDC CreateCompatibleDC(HDC /*hdc*/) {
  auto surface = std::make_shared<Surface>();
  surface->image = QImage(1, 1, QImage::Format_RGB32);
  surface->image.fill(Qt::black);
  HDC hdc = zun::ui::detail::NewDc(surface, nullptr, std::nullopt);
  // own_surface is what marks a memory context: SelectObject takes bitmaps only where it is set,
  // and RestoreDC falls back to it when the restored state has no bitmap.
  hdc->own_surface = std::move(surface);
  return hdc;
}

BOOL DeleteDC(HDC hdc) {
  // Removing the handle first makes later lookups fail. The context itself lives until this
  // function returns, so its selections can still be released.
  auto dc = zun::ui::detail::RemoveDc(hdc);
  if (!dc) return Fail(ERROR_INVALID_HANDLE);
  using zun::ui::detail::Unselect;
  Unselect(dc->state.pen);
  Unselect(dc->state.brush);
  Unselect(dc->state.font);
  Unselect(dc->state.bitmap);
  // Each saved state took its own counts in SaveDC, so an object saved twice has to be released
  // twice.
  for (auto& saved : dc->saved) {
    Unselect(saved.pen);
    Unselect(saved.brush);
    Unselect(saved.font);
    Unselect(saved.bitmap);
  }
  return TRUE;
}

int SaveDC(HDC hdc) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return 0;
  using zun::ui::detail::Select;
  for (GdiObject* object : std::initializer_list<GdiObject*>{dc->state.pen, dc->state.brush, dc->state.font}) {
    Select(object);
  }
  if (dc->state.bitmap != nullptr) Select(dc->state.bitmap);
  dc->saved.push_back(dc->state);
  // The depth after the push is the number RestoreDC accepts: the first save gives 1.
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr || dc->saved.empty()) return FALSE;
  // Positive numbers count from 1, negative ones back from the newest. With three saved states, 1
  // gives index 0 and -1 gives index 2. Both 0 and -4 wrap to huge unsigned values, which the
  // range check rejects.
  const std::size_t index =
      saved < 0 ? dc->saved.size() + static_cast<std::size_t>(saved) : static_cast<std::size_t>(saved - 1);
  if (index >= dc->saved.size()) return FALSE;
  using zun::ui::detail::Unselect;
  auto release = [](HDC__::State& state) {
    Unselect(state.pen);
    Unselect(state.brush);
    Unselect(state.font);
    Unselect(state.bitmap);
  };
  release(dc->state);
  // The saved copy's counts pass to the current state, so nothing is selected again. Only the
  // states saved after it are released, and then it and they are dropped from the list.
  dc->state = dc->saved[index];
  for (std::size_t i = index + 1; i < dc->saved.size(); ++i) release(dc->saved[i]);
  dc->saved.resize(index);
  // The surface is not part of State, so it has to be set again to match the restored bitmap. A
  // window's context has neither a bitmap nor its own surface and keeps the one it has.
  if (dc->state.bitmap != nullptr) {
    dc->surface = dc->state.bitmap->surface;
  } else if (dc->own_surface) {
    dc->surface = dc->own_surface;
  }
  return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  HDC__* dc = Dc(hdc);
  GdiObject* selected = Find<GdiObject>(object, 0);
  if (dc == nullptr || selected == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  using zun::ui::detail::Select;
  using zun::ui::detail::Unselect;
  GdiObject* previous = nullptr;
  switch (selected->kind) {
    case OBJ_PEN:
      previous = dc->state.pen;
      dc->state.pen = static_cast<PenObject*>(selected);
      break;
    case OBJ_BRUSH:
      previous = dc->state.brush;
      dc->state.brush = static_cast<BrushObject*>(selected);
      break;
    case OBJ_FONT:
      previous = dc->state.font;
      dc->state.font = static_cast<FontObject*>(selected);
      break;
    case OBJ_BITMAP: {
      // Only memory contexts take bitmaps, and a bitmap is in one context at a time.
      if (!dc->own_surface) return nullptr;
      auto* bitmap = static_cast<BitmapObject*>(selected);
      if (bitmap->selections > 0 && bitmap != dc->state.bitmap) return nullptr;
      previous = dc->state.bitmap;
      dc->state.bitmap = bitmap;
      dc->surface = bitmap->surface;
      break;
    }
    case OBJ_REGION:
      // The clip takes a copy of the region, so the region gets no selection count and can be
      // changed or deleted afterwards without affecting the context.
      SelectClipRgn(hdc, reinterpret_cast<HRGN>(object));
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SIMPLEREGION));
    default:
      return nullptr;
  }
  // The new object is counted before the old one is released, so selecting the same object again
  // never lowers its count in between.
  Select(selected);
  Unselect(previous);
  return previous;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return nullptr;
  switch (type) {
    case OBJ_PEN:
      return static_cast<GdiObject*>(dc->state.pen);
    case OBJ_BRUSH:
      return static_cast<GdiObject*>(dc->state.brush);
    case OBJ_FONT:
      return static_cast<GdiObject*>(dc->state.font);
    case OBJ_BITMAP:
      return static_cast<GdiObject*>(dc->state.bitmap);
    default:
      return nullptr;
  }
}

int SetStretchBltMode(HDC hdc, int mode) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return 0;
  // Any value is stored; when stretching, everything but HALFTONE means the nearest pixel.
  return std::exchange(dc->state.stretch_mode, mode);
}

COLORREF SetTextColor(HDC hdc, COLORREF color) {
  HDC__* dc = Dc(hdc);
  return dc == nullptr ? CLR_INVALID : std::exchange(dc->state.text_color, color);
}
COLORREF GetTextColor(HDC hdc) {
  HDC__* dc = Dc(hdc);
  return dc == nullptr ? CLR_INVALID : dc->state.text_color;
}
COLORREF SetBkColor(HDC hdc, COLORREF color) {
  HDC__* dc = Dc(hdc);
  return dc == nullptr ? CLR_INVALID : std::exchange(dc->state.background, color);
}
COLORREF GetBkColor(HDC hdc) {
  HDC__* dc = Dc(hdc);
  return dc == nullptr ? CLR_INVALID : dc->state.background;
}
int SetBkMode(HDC hdc, int mode) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(dc->state.background_mode, mode);
}
int GetBkMode(HDC hdc) {
  HDC__* dc = Dc(hdc);
  return dc == nullptr ? 0 : dc->state.background_mode;
}

int SelectClipRgn(HDC hdc, HRGN region) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return ERROR;
  if (region == nullptr) {
    // Only the clip set by the caller is lifted. paint_clip stays, so a window's paint area still
    // limits drawing.
    dc->state.clip.reset();
    return SIMPLEREGION;
  }
  auto* shape = Find<RegionObject>(region, OBJ_REGION);
  if (shape == nullptr) return ERROR;
  dc->state.clip = shape->region;
  return zun::ui::detail::RegionKind(shape->region);
}

namespace zun::ui {

QImage ImageOf(HDC hdc) {
  HDC__* dc = detail::Dc(hdc);
  if (dc == nullptr) return QImage();
  std::lock_guard lock(dc->surface->mutex);
  dc->surface->SyncIn();
  return dc->surface->image.copy();
}

}  // namespace zun::ui

int GetDeviceCaps(HDC hdc, int index) {
  if (zun::ui::detail::Dc(hdc) == nullptr) return 0;
  // Without a QGuiApplication there is no screen to ask, and the cast also gives null when no
  // application exists. Sizes are then 0 and the depth is 32.
  const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                              ? QGuiApplication::primaryScreen()
                              : nullptr;
  constexpr int kLogicalDpi = 96;
  constexpr int kSurfaceBits = 32;
  switch (index) {
    case HORZRES:
      return screen != nullptr ? screen->geometry().width() : 0;
    case VERTRES:
      return screen != nullptr ? screen->geometry().height() : 0;
    case BITSPIXEL:
      // The surfaces hold 32 bits a pixel; a display of fewer shows them in its own depth.
      return screen != nullptr && screen->depth() < 24 ? screen->depth() : kSurfaceBits;
    case PLANES:
      return 1;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return kLogicalDpi;
    default:
      return 0;
  }
}
