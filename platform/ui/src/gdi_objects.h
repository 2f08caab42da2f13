// The drawing objects behind GDI handles (pens, brushes, fonts, regions, bitmaps), the table
// of live objects every handle is checked against, and the stock objects.
#pragma once

#include <QFont>
#include <QRegion>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "surface.h"
#include "ui/gdi.h"

namespace zun::ui::detail {

struct GdiObject {
  explicit GdiObject(UINT kind_of) : kind(kind_of) {}
  virtual ~GdiObject() = default;
  const UINT kind;
  bool stock = false;
  int selections = 0;
};

struct PenObject final : GdiObject {
  PenObject(int style_of, int width_of, COLORREF color_of)
      : GdiObject(OBJ_PEN), style(style_of), width(width_of), color(color_of) {}
  int style;
  int width;
  COLORREF color;
};

struct BrushObject final : GdiObject {
  BrushObject(bool hollow_brush, COLORREF color_of) : GdiObject(OBJ_BRUSH), hollow(hollow_brush), color(color_of) {}
  bool hollow;
  COLORREF color;
};

struct FontObject final : GdiObject {
  FontObject(const LOGFONT& logfont_of, QFont font_of) : GdiObject(OBJ_FONT), logfont(logfont_of), font(font_of) {}
  LOGFONT logfont;
  QFont font;
};

struct RegionObject final : GdiObject {
  explicit RegionObject(QRegion region_of) : GdiObject(OBJ_REGION), region(std::move(region_of)) {}
  QRegion region;
};

struct BitmapObject final : GdiObject {
  explicit BitmapObject(std::shared_ptr<Surface> surface_of) : GdiObject(OBJ_BITMAP), surface(std::move(surface_of)) {}
  std::shared_ptr<Surface> surface;
};

// Every live object, so a stale or foreign handle is refused instead of followed.
class ObjectTable {
 public:
  template <class T>
  T* Add(std::unique_ptr<T> object) {
    std::lock_guard lock(mutex_);
    T* raw = object.release();
    objects_.insert(raw);
    return raw;
  }
  GdiObject* Find(const void* handle, UINT kind) {
    std::lock_guard lock(mutex_);
    auto* object = static_cast<GdiObject*>(const_cast<void*>(handle));
    if (handle == nullptr || !objects_.contains(object)) return nullptr;
    if (kind != 0 && object->kind != kind) return nullptr;
    return object;
  }
  bool Delete(const void* handle) {
    std::unique_ptr<GdiObject> doomed;
    {
      std::lock_guard lock(mutex_);
      auto* object = static_cast<GdiObject*>(const_cast<void*>(handle));
      if (!objects_.contains(object)) return false;
      if (object->stock) return true;
      if (object->selections > 0) return false;
      objects_.erase(object);
      doomed.reset(object);
    }
    return true;
  }
  std::mutex& Mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  std::unordered_set<GdiObject*> objects_;
};

// The one table of the process.
ObjectTable& Objects();

template <class T>
T* Find(const void* handle, UINT kind) {
  return static_cast<T*>(Objects().Find(handle, kind));
}

struct StockObjects {
  BrushObject* brushes[6];
  PenObject* pens[3];
  FontObject* system_font;
  FontObject* gui_font;
};
StockObjects& Stock();

// The Qt font a logical font draws with.
QFont MakeFont(const LOGFONT& logfont);

// Larger bitmaps are refused rather than allocated.
constexpr std::int64_t kMaxBitmapPixels = 1 << 26;

// What a region is: NULLREGION, SIMPLEREGION or COMPLEXREGION.
int RegionKind(const QRegion& region);

}  // namespace zun::ui::detail
