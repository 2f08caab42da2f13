// The table of drawing objects, the stock objects, pens and brushes, and what a handle
// tells of its object.
#include "gdi_objects.h"

#include <cstring>

namespace zun::ui::detail {

// Keeps the process's one table of drawing objects and answers questions about the objects behind
// handles. The create functions add an object and hand out its base address as the handle;
// DeleteObject and GetObject go back through the table, so an unknown address is refused. Stock
// objects are built together on the first call to Stock and live in the same table. Neither the
// table nor the stock set is ever destroyed, so both remain usable while other statics are torn
// down at exit.
ObjectTable& Objects() {
  static ObjectTable* table = new ObjectTable;
  return *table;
}

namespace {

// Fields not set here stay zero, so MakeFont applies no width, italic, underline or strikeout.
LOGFONT MakeLogFont(int height, int weight, const char* face) {
  LOGFONT logfont{};
  logfont.lfHeight = height;
  logfont.lfWeight = weight;
  logfont.lfCharSet = static_cast<BYTE>(DEFAULT_CHARSET);
  std::strncpy(logfont.lfFaceName, face, LF_FACESIZE - 1);
  return logfont;
}

// The stock flag is set before the object enters the table, so it can't be deleted in between.
template <class T>
T* MakeStock(std::unique_ptr<T> object) {
  object->stock = true;
  return Objects().Add(std::move(object));
}

}  // namespace

StockObjects& Stock() {
  // Windows's stock sizes: the system font is 16 pixels high and bold, the GUI font 11.
  constexpr int kSystemFontHeight = 16;
  constexpr int kGuiFontHeight = -11;
  // The static initializer runs once even when several threads call first.
  static StockObjects* stock = [] {
    auto* made = new StockObjects;
    // The order follows the stock numbers, because GetStockObject uses WHITE_BRUSH to NULL_BRUSH
    // directly as indexes; slot 5 is the hollow brush.
    const COLORREF greys[5] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64),
                               RGB(0, 0, 0)};
    for (int i = 0; i < 5; ++i) made->brushes[i] = MakeStock(std::make_unique<BrushObject>(false, greys[i]));
    made->brushes[5] = MakeStock(std::make_unique<BrushObject>(true, 0));
    made->pens[0] = MakeStock(std::make_unique<PenObject>(PS_SOLID, 0, RGB(255, 255, 255)));
    made->pens[1] = MakeStock(std::make_unique<PenObject>(PS_SOLID, 0, RGB(0, 0, 0)));
    made->pens[2] = MakeStock(std::make_unique<PenObject>(PS_NULL, 0, 0));
    const LOGFONT system_font = MakeLogFont(kSystemFontHeight, FW_BOLD, "System");
    made->system_font = MakeStock(std::make_unique<FontObject>(system_font, MakeFont(system_font)));
    const LOGFONT gui_font = MakeLogFont(kGuiFontHeight, FW_NORMAL, "MS Shell Dlg");
    made->gui_font = MakeStock(std::make_unique<FontObject>(gui_font, MakeFont(gui_font)));
    return made;
  }();
  return *stock;
}

int RegionKind(const QRegion& region) {
  // Tested first because an empty region has no rectangles and would otherwise count as complex.
  if (region.isEmpty()) return NULLREGION;
  return region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace zun::ui::detail

using zun::ui::detail::BitmapObject;
using zun::ui::detail::BrushObject;
using zun::ui::detail::Find;
using zun::ui::detail::FontObject;
using zun::ui::detail::GdiObject;
using zun::ui::detail::Objects;
using zun::ui::detail::PenObject;
using zun::ui::detail::Stock;

// Fails for a null or unknown handle and for an object still selected. A stock object reports
// success but stays alive.
BOOL DeleteObject(HGDIOBJ object) {
  if (object == nullptr) return FALSE;
  return Objects().Delete(object) ? TRUE : FALSE;
}

HGDIOBJ GetStockObject(int which) {
  auto& stock = Stock();
  if (which >= WHITE_BRUSH && which <= NULL_BRUSH) return static_cast<GdiObject*>(stock.brushes[which]);
  // Pens are numbered after the brushes, so the index is counted from WHITE_PEN: BLACK_PEN gives
  // 1.
  if (which >= WHITE_PEN && which <= NULL_PEN) return static_cast<GdiObject*>(stock.pens[which - WHITE_PEN]);
  if (which == SYSTEM_FONT) return static_cast<GdiObject*>(stock.system_font);
  if (which == DEFAULT_GUI_FONT) return static_cast<GdiObject*>(stock.gui_font);
  return nullptr;
}

int GetObject(HGDIOBJ object, int size, LPVOID out) {
  // Kind 0 accepts an object of any kind; the branches below sort them.
  GdiObject* found = Find<GdiObject>(object, 0);
  if (found == nullptr) return 0;
  if (found->kind == OBJ_BITMAP) {
    // A null buffer asks only for the size needed.
    if (out == nullptr) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    auto* bitmap = static_cast<BitmapObject*>(found);
    // Held while the size, bit count and bits pointer are read, so they describe the same state of
    // the surface.
    std::lock_guard lock(bitmap->surface->mutex);
    const auto& dib = bitmap->surface->dib;
    const QImage& image = bitmap->surface->image;
    BITMAP info{};
    info.bmWidth = image.width();
    info.bmHeight = image.height();
    info.bmPlanes = 1;
    // Without DIB bits the bitmap is reported as 32 bits per pixel, and the row width below
    // follows from that.
    info.bmBitsPixel = static_cast<WORD>(dib.bits != nullptr ? dib.bit_count : 32);
    info.bmWidthBytes = zun::ui::detail::DibStride(image.width(), info.bmBitsPixel);
    info.bmBits = dib.bits;
    std::memcpy(out, &info, sizeof info);
    return sizeof(BITMAP);
  }
  if (found->kind == OBJ_FONT) {
    if (out == nullptr) return sizeof(LOGFONT);
    if (size < static_cast<int>(sizeof(LOGFONT))) return 0;
    // Gives back the font as requested, not the family it was mapped to: "Arial" stays "Arial".
    std::memcpy(out, &static_cast<FontObject*>(found)->logfont, sizeof(LOGFONT));
    return sizeof(LOGFONT);
  }
  return 0;
}

HPEN CreatePen(int style, int width, COLORREF color) {
  return reinterpret_cast<HPEN>(
      static_cast<GdiObject*>(Objects().Add(std::make_unique<PenObject>(style, width, color))));
}

HBRUSH CreateSolidBrush(COLORREF color) {
  return reinterpret_cast<HBRUSH>(static_cast<GdiObject*>(Objects().Add(std::make_unique<BrushObject>(false, color))));
}
