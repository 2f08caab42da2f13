// The drawing surface on QPainter and QImage.
#include "ui/gdi.h"
#include "ui/resources.h"

#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "bmp.h"
#include "gdi_internal.h"
#include "ui/region.h"

namespace zun::ui::detail {
namespace {

// Sets the last error and yields FALSE in one step, so a function returning BOOL can end with
// return Fail(code).
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

QColor ColorOf(COLORREF color) { return QColor(GetRValue(color), GetGValue(color), GetBValue(color)); }
QRect QRectOf(const RECT& rect) { return QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top); }
// RECT edges are exclusive on the right and bottom, while QRect::right() is the last column
// inside. Adding the width instead of calling right() keeps the two apart: a QRect with left 5 and
// width 10 gives right 15, where QRect::right() would give 14.
RECT RectOf(const QRect& rect) {
  return RECT{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

// Drawing objects behind the handles.
struct GdiObject {
  explicit GdiObject(UINT kind_of) : kind(kind_of) {}
  // ObjectTable::Delete destroys objects through a GdiObject pointer, so the destructor has to be
  // virtual for the QFont, QRegion or surface reference in the derived part to be released.
  virtual ~GdiObject() = default;
  // The tag that makes the static_casts from GdiObject to a derived type valid. It is const, so an
  // object keeps the type it was registered with.
  const UINT kind;
  // A stock object outlives DeleteObject: Delete reports success and leaves it in the table.
  bool stock = false;
  // How many current or saved context states point at the object. Delete refuses while it is above
  // zero, because those states hold raw pointers. Change it through Select and Unselect, which
  // take the table's lock.
  int selections = 0;
};

struct PenObject final : GdiObject {
  PenObject(int style_of, int width_of, COLORREF color_of)
      : GdiObject(OBJ_PEN), style(style_of), width(width_of), color(color_of) {}
  int style;
  int width;
  COLORREF color;
};

// When hollow is set the color is ignored: BrushFor gives no brush, and the fill functions succeed
// without painting.
struct BrushObject final : GdiObject {
  BrushObject(bool hollow_brush, COLORREF color_of) : GdiObject(OBJ_BRUSH), hollow(hollow_brush), color(color_of) {}
  bool hollow;
  COLORREF color;
};

// Keeps the request next to the font made from it: drawing and measuring use the QFont, while
// GetObject hands back the LOGFONT as the caller gave it, fields that MakeFont ignores included.
struct FontObject final : GdiObject {
  FontObject(const LOGFONT& logfont_of, QFont font_of) : GdiObject(OBJ_FONT), logfont(logfont_of), font(font_of) {}
  LOGFONT logfont;
  QFont font;
};

struct RegionObject final : GdiObject {
  explicit RegionObject(QRegion region_of) : GdiObject(OBJ_REGION), region(std::move(region_of)) {}
  QRegion region;
};

// The surface is shared with the context that the bitmap is selected into, so drawing there
// changes this bitmap's pixels without any copy back.
struct BitmapObject final : GdiObject {
  explicit BitmapObject(std::shared_ptr<Surface> surface_of) : GdiObject(OBJ_BITMAP), surface(std::move(surface_of)) {}
  std::shared_ptr<Surface> surface;
};

// Every live object, so a stale or foreign handle is refused instead of followed.
class ObjectTable {
 public:
  // Takes over ownership: from here on the table keeps the object until Delete. The raw pointer
  // returned is what callers turn into a handle.
  template <class T>
  T* Add(std::unique_ptr<T> object) {
    std::lock_guard lock(mutex_);
    T* raw = object.release();
    objects_.insert(raw);
    return raw;
  }
  // Looks a handle up and checks its type; a kind of 0 accepts any type. The lock is released on
  // return, so the pointer stays good just as long as nobody deletes the object.
  GdiObject* Find(const void* handle, UINT kind) {
    std::lock_guard lock(mutex_);
    auto* object = static_cast<GdiObject*>(const_cast<void*>(handle));
    // Membership is tested by address before anything is read through the pointer, so an arbitrary
    // or already deleted handle value is not dereferenced.
    if (handle == nullptr || !objects_.contains(object)) return nullptr;
    if (kind != 0 && object->kind != kind) return nullptr;
    return object;
  }
  // Returns false for an unknown handle and for an object still selected somewhere, and true for a
  // stock object, which stays alive. The stock test comes before the count, so the count of a
  // stock object has no influence here.
  bool Delete(const void* handle) {
    // Declared outside the locked block, so the object's destructor runs after the mutex has been
    // released.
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
  // Lets Select and Unselect change a selection count under the same lock under which Delete reads
  // it.
  std::mutex& Mutex() { return mutex_; }

 private:
  std::mutex mutex_;
  std::unordered_set<GdiObject*> objects_;
};

ObjectTable& Objects() {
  // Allocated once and not freed, so the table can still be used while other static objects are
  // being destroyed at exit.
  static ObjectTable* table = new ObjectTable;
  return *table;
}

// The cast relies on kind naming the derived type T. With kind 0 the caller has to ask for
// GdiObject and look at its kind before casting further.
template <class T>
T* Find(const void* handle, UINT kind) {
  return static_cast<T*>(Objects().Find(handle, kind));
}

// Declared ahead of its definition because Stock() builds its two fonts with it.
QFont MakeFont(const LOGFONT& logfont);

// The array order is part of the contract with GetStockObject, which indexes brushes by the stock
// number itself and pens by the number less WHITE_PEN.
struct StockObjects {
  BrushObject* brushes[6];
  PenObject* pens[3];
  FontObject* system_font;
  FontObject* gui_font;
};

LOGFONT MakeLogFont(int height, int weight, const char* face) {
  LOGFONT logfont{};
  logfont.lfHeight = height;
  logfont.lfWeight = weight;
  logfont.lfCharSet = static_cast<BYTE>(DEFAULT_CHARSET);
  // The structure starts zeroed and at most LF_FACESIZE - 1 characters are copied, so a longer
  // name is cut and still ends in a zero byte.
  std::strncpy(logfont.lfFaceName, face, LF_FACESIZE - 1);
  return logfont;
}

// The flag is set before the object enters the table, so there is no moment at which a listed
// stock object could be deleted.
template <class T>
T* MakeStock(std::unique_ptr<T> object) {
  object->stock = true;
  return Objects().Add(std::move(object));
}

StockObjects& Stock() {
  // Windows's stock sizes: the system font is 16 pixels high and bold, the GUI font 11.
  constexpr int kSystemFontHeight = 16;
  // The sign matters to MakeFont: a negative height is the pixel size itself, so 11 here, while
  // the positive height above is a whole cell that has to be converted.
  constexpr int kGuiFontHeight = -11;
  // Built on the first call and once even with several threads, as the language guarantees for a
  // local static. The objects are then shared by every context.
  static StockObjects* stock = [] {
    auto* made = new StockObjects;
    const COLORREF greys[5] = {RGB(255, 255, 255), RGB(192, 192, 192), RGB(128, 128, 128), RGB(64, 64, 64),
                               RGB(0, 0, 0)};
    for (int i = 0; i < 5; ++i) made->brushes[i] = MakeStock(std::make_unique<BrushObject>(false, greys[i]));
    // The sixth brush is the hollow one, so its color of 0 is not painted.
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

// The cell height (ascent + descent) of a family per pixel of its size.
double CellPerPixel(const QFont& font) {
  constexpr int kProbeSize = 100;
  QFont probe(font);
  // Probing at 100 pixels keeps the rounding of the whole-number ascent and descent small. With an
  // ascent of 93 and a descent of 24 the ratio is 1.17.
  probe.setPixelSize(kProbeSize);
  const QFontMetrics metrics(probe);
  return static_cast<double>(metrics.ascent() + metrics.descent()) / kProbeSize;
}

// A face that writes the script of a character set: the mapped face when it does, else the
// first installed face of that script with the same pitch.
QString FamilyForCharset(const QString& family, BYTE charset) {
  // Only the Russian character set leads to a search; for any other the mapped family is returned
  // as it is.
  if (charset != RUSSIAN_CHARSET) return family;
  const QFontDatabase::WritingSystem script = QFontDatabase::Cyrillic;
  if (QFontDatabase::writingSystems(family).contains(script)) return family;
  // The replacement must match in pitch, so that text laid out in fixed columns stays aligned. If
  // no Cyrillic family has the same pitch, the mapped one is kept.
  const bool fixed = QFontDatabase::isFixedPitch(family);
  for (const QString& candidate : QFontDatabase::families(script)) {
    if (QFontDatabase::isFixedPitch(candidate) == fixed) return candidate;
  }
  return family;
}

// Turns a LOGFONT into a QFont: it maps the face, settles the pixel size and then applies the
// style. The width comes last because it is relative to the font's natural width at that size and
// weight. Escapement, orientation, precision and pitch fields are not read.
QFont MakeFont(const LOGFONT& logfont) {
  // Windows's default height when none is asked.
  constexpr int kDefaultCellHeight = 16;
  const QString mapped =
      QString::fromStdString(FontFamilyFor(std::string_view(logfont.lfFaceName, strnlen(logfont.lfFaceName, LF_FACESIZE))));
  // The font database needs a running QGuiApplication, so without one the search by script is
  // skipped and the mapped name is used directly.
  QFont font(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                 ? FamilyForCharset(mapped, logfont.lfCharSet)
                 : mapped);
  font.setStyleHint(QFont::AnyStyle, QFont::PreferMatch);
  int pixels = 0;
  if (logfont.lfHeight < 0) {
    // A negative height asks for the character size without internal leading, which is what
    // setPixelSize takes, so -11 becomes 11 pixels.
    pixels = -logfont.lfHeight;
  } else {
    const int cell = logfont.lfHeight == 0 ? kDefaultCellHeight : logfont.lfHeight;
    // A positive height asks for the full cell, so it is divided by the family's cell ratio and
    // rounded. With a ratio of 1.17, a cell of 16 gives 13.68, plus 0.5 cut to 14 pixels.
    pixels = std::max(1, static_cast<int>(cell / CellPerPixel(font) + 0.5));
  }
  font.setPixelSize(std::max(1, pixels));
  // A weight of 0 means no preference and keeps Qt's default. Others are clamped to 1..1000, the
  // range that QFont::setWeight accepts.
  if (logfont.lfWeight > 0) font.setWeight(static_cast<QFont::Weight>(std::clamp<int>(logfont.lfWeight, 1, 1000)));
  font.setItalic(logfont.lfItalic != 0);
  font.setUnderline(logfont.lfUnderline != 0);
  font.setStrikeOut(logfont.lfStrikeOut != 0);
  font.setKerning(false);
  if (logfont.lfQuality == NONANTIALIASED_QUALITY) font.setStyleStrategy(QFont::NoAntialias);
  if (logfont.lfWidth > 0) {
    // lfWidth is an average character width in pixels, and Qt wants a percentage. A request of 6
    // against a natural width of 8 gives 600 / 8 = 75 percent. A natural width of 0 is skipped to
    // avoid dividing by it.
    const int natural = QFontMetrics(font).averageCharWidth();
    if (natural > 0) font.setStretch(std::clamp<int>(logfont.lfWidth * 100 / natural, 1, 4000));
  }
  return font;
}

}  // namespace

// Reads the color table that follows the header. Depths other than 1, 4 and 8 have none and give
// an empty vector. The info passed in must really carry as many entries as are read here.
std::vector<QRgb> DibPalette(const BITMAPINFO& info) {
  const int bit_count = info.bmiHeader.biBitCount;
  if (bit_count != 1 && bit_count != 4 && bit_count != 8) return {};
  const DWORD all = 1u << bit_count;
  // A count of 0 stands for a full table, and a larger count is cut to what the depth can address:
  // at 8 bits, 0 gives 256, 16 gives 16 and 1000 gives 256.
  const DWORD used = info.bmiHeader.biClrUsed == 0 ? all : std::min(info.bmiHeader.biClrUsed, all);
  std::vector<QRgb> palette(used);
  for (DWORD i = 0; i < used; ++i) {
    const RGBQUAD& entry = info.bmiColors[i];
    palette[i] = qRgb(entry.rgbRed, entry.rgbGreen, entry.rgbBlue);
  }
  return palette;
}

namespace {

// The palette index of pixel x of a row of 1, 4 or 8 bits, the high bits first.
int IndexAt(const BYTE* row, int x, int bit_count) {
  const int bit = x * bit_count;
  // Pixels fill a byte from its high end. At 4 bits, pixel 3 starts at bit 12, which is byte 1
  // with shift 8 - 4 - 4 = 0, the low half. At 1 bit, pixel 10 is byte 1 with shift 8 - 1 - 2 = 5.
  const int shift = 8 - bit_count - bit % 8;
  return (row[bit / 8] >> shift) & ((1 << bit_count) - 1);
}

// Finds the entry with the smallest squared distance in red, green and blue. The first of equal
// entries wins, an exact match ends the search, and an empty table gives 0. Between black and
// white, a grey of 100 is at 30000 and 72075, so black is chosen.
int NearestIndex(const std::vector<QRgb>& palette, QRgb color) {
  int best = 0;
  int best_distance = INT32_MAX;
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

// Converts the rectangle from of a DIB into an RGB32 picture of that size. from is in top-down
// picture coordinates and must lie inside width by height, since nothing here checks it against
// the buffer.
void DibRowsInto(const BYTE* bits, int width, int height, int bit_count, bool bottom_up, const std::vector<QRgb>& palette,
                 const QRect& from, QImage& image) {
  // An image that already has the right size and format is reused, which spares an allocation when
  // frames of one size keep coming.
  if (image.size() != from.size() || image.format() != QImage::Format_RGB32) {
    image = QImage(from.size(), QImage::Format_RGB32);
  }
  const int stride = DibStride(width, bit_count);
  for (int y = 0; y < from.height(); ++y) {
    const int dib_row = from.top() + y;
    // A bottom-up DIB stores its last row first: with a height of 10, picture row 0 is stored row
    // 9. The index is widened before multiplying by the stride, so large pictures do not overflow
    // int.
    const BYTE* row = bits + static_cast<std::size_t>(bottom_up ? height - 1 - dib_row : dib_row) * stride;
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    if (bit_count <= 8) {
      // An index beyond the table draws black, as an unset entry does.
      for (int x = 0; x < from.width(); ++x) {
        const auto index = static_cast<std::size_t>(IndexAt(row, from.left() + x, bit_count));
        out[x] = index < palette.size() ? palette[index] : qRgb(0, 0, 0);
      }
      continue;
    }
    if (bit_count == 32) {
      // Blue, green, red and an unused byte: the picture's own pixel order, made opaque.
      std::memcpy(out, row + static_cast<std::size_t>(from.left()) * 4, static_cast<std::size_t>(from.width()) * 4);
      // The fourth byte of a 32-bit DIB can hold anything, while RGB32 expects 0xff there, so it
      // is forced for each pixel.
      for (int x = 0; x < from.width(); ++x) out[x] |= 0xff000000u;
      continue;
    }
    const BYTE* pixel = row + static_cast<std::size_t>(from.left()) * 3;
    // 24-bit pixels are stored as blue, green, red, hence the reversed indexes.
    for (int x = 0; x < from.width(); ++x, pixel += 3) out[x] = qRgb(pixel[2], pixel[1], pixel[0]);
  }
}

QImage ImageFromDib(const BYTE* bits, int width, int height, int bit_count, bool bottom_up,
                    const std::vector<QRgb>& palette) {
  QImage image;
  DibRowsInto(bits, width, height, bit_count, bottom_up, palette, QRect(0, 0, width, height), image);
  return image;
}

// The reverse of ImageFromDib. Pixels are read directly as QRgb, so the image must have a 32-bit
// format, and bits must have room for the full stride times the height.
void ImageToDib(const QImage& image, BYTE* bits, int bit_count, bool bottom_up, const std::vector<QRgb>& palette) {
  const int stride = DibStride(image.width(), bit_count);
  const int step = bit_count / 8;
  for (int y = 0; y < image.height(); ++y) {
    BYTE* row = bits + static_cast<std::size_t>(bottom_up ? image.height() - 1 - y : y) * stride;
    const auto* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    if (bit_count <= 8) {
      // Indexes are merged into the row with OR, so the row must be zero first; old bits would
      // otherwise mix with the new ones. Padding at the end of the row becomes zero as well.
      std::fill(row, row + stride, BYTE{0});
      for (int x = 0; x < image.width(); ++x) {
        const int bit = x * bit_count;
        // The same bit order as IndexAt: at 4 bits, pixel 0 is shifted by 4 into the high half and
        // pixel 1 by 0 into the low half.
        row[bit / 8] |= static_cast<BYTE>(NearestIndex(palette, in[x]) << (8 - bit_count - bit % 8));
      }
      continue;
    }
    for (int x = 0; x < image.width(); ++x) {
      row[x * step] = static_cast<BYTE>(qBlue(in[x]));
      row[x * step + 1] = static_cast<BYTE>(qGreen(in[x]));
      row[x * step + 2] = static_cast<BYTE>(qRed(in[x]));
      if (step == 4) row[x * step + 3] = 0;
    }
  }
}

// Rebuilds the picture from the DIB bits, because the program may have written to them directly
// since the last drawing. Surfaces without bits have nothing to read, and for in-place ones the
// picture already is that memory. Call it with the surface's mutex held.
void Surface::SyncIn() {
  if (dib.bits == nullptr || dib.in_place) return;
  image = ImageFromDib(dib.bits, dib.width, dib.height, dib.bit_count, dib.bottom_up, dib.palette);
}

void Surface::SyncOut() {
  if (dib.bits == nullptr) return;
  if (dib.in_place) {
    // Keep the unused byte of each pixel as Windows leaves it.
    return;
  }
  // Converts the whole picture back. With a palette each pixel becomes its nearest entry, so the
  // next SyncIn returns table colors and not the exact ones drawn.
  ImageToDib(image, dib.bits, dib.bit_count, dib.bottom_up, dib.palette);
}

}  // namespace zun::ui::detail

using zun::ui::detail::BitmapObject;
using zun::ui::detail::BrushObject;
using zun::ui::detail::ColorOf;
using zun::ui::detail::Fail;
using zun::ui::detail::Find;
using zun::ui::detail::FontObject;
using zun::ui::detail::GdiObject;
using zun::ui::detail::Objects;
using zun::ui::detail::PenObject;
using zun::ui::detail::QRectOf;
using zun::ui::detail::RectOf;
using zun::ui::detail::RegionObject;
using zun::ui::detail::Stock;
using zun::ui::detail::Surface;

// A device context: its surface, the selected objects and the drawing state.
struct HDC__ {
  // What SaveDC copies and RestoreDC brings back. The four object pointers have no default and are
  // filled in by NewDc; they do not own the objects, whose selection counts keep them from being
  // deleted.
  struct State {
    PenObject* pen;
    BrushObject* brush;
    FontObject* font;
    BitmapObject* bitmap;
    COLORREF text_color = RGB(0, 0, 0);
    COLORREF background = RGB(255, 255, 255);
    int background_mode = OPAQUE;
    int stretch_mode = BLACKONWHITE;
    QPoint position;
    // The caller's clip region, held as a copy. No value means no clipping, which differs from an
    // empty region that hides everything.
    std::optional<QRegion> clip;
  };
  std::shared_ptr<Surface> surface;
  // A memory context's surface when no bitmap of the caller's is selected.
  std::shared_ptr<Surface> own_surface;
  // Null for a memory context.
  HWND window = nullptr;
  // The limit set when the context was made. It lies outside State, so neither SelectClipRgn nor
  // RestoreDC can lift it; Drawing intersects it with the clip in State.
  std::optional<QRegion> paint_clip;
  State state;
  // A stack with the oldest state first. Each entry holds its own count on the objects it names.
  std::vector<State> saved;
  // The source piece of the last StretchDIBits, kept so a stream of frames of one size
  // reuses its memory.
  QImage dib_piece;
};

namespace zun::ui::detail {
namespace {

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
    return dcs_.contains(hdc);
  }
  // Takes the context off the list and hands ownership to the caller. Only the first of two
  // removals of one handle finds it; the second gets null.
  std::unique_ptr<HDC__> Remove(HDC hdc) {
    std::lock_guard lock(mutex_);
    if (!dcs_.erase(hdc)) return nullptr;
    return std::unique_ptr<HDC__>(hdc);
  }

 private:
  std::mutex mutex_;
  std::unordered_set<HDC> dcs_;
};

DcTable& Dcs() {
  static DcTable* table = new DcTable;
  return *table;
}

// Checks a context handle against the table and gives null for a null or unknown one. It sets no
// last error; callers that want one do so themselves.
HDC__* Dc(HDC hdc) { return hdc != nullptr && Dcs().Contains(hdc) ? hdc : nullptr; }

void Select(GdiObject* object) {
  std::lock_guard lock(Objects().Mutex());
  ++object->selections;
}
// Accepts null because a context may have no bitmap; Select does not, so callers test for that
// first.
void Unselect(GdiObject* object) {
  if (object == nullptr) return;
  std::lock_guard lock(Objects().Mutex());
  --object->selections;
}

// Shared by window and memory contexts: it wires up the surface and the default black pen, white
// brush and system font.
HDC NewDc(std::shared_ptr<Surface> surface, HWND window, std::optional<QRegion> clip) {
  auto dc = std::make_unique<HDC__>();
  dc->surface = std::move(surface);
  dc->window = window;
  dc->paint_clip = std::move(clip);
  auto& stock = Stock();
  // The defaults go in without Select. Their counts may therefore drop below zero when they are
  // replaced, which has no effect because Delete looks at the stock flag first.
  dc->state.pen = stock.pens[1];
  dc->state.brush = stock.brushes[0];
  dc->state.font = stock.system_font;
  dc->state.bitmap = nullptr;
  return Dcs().Add(std::move(dc));
}

// A painter on a context's surface with its clip, holding the surface's lock; the
// surface's DIB bits are read before and written after, and a window repaints.
class Drawing {
 public:
  // Locks first, then syncs in, then opens the painter, so that painting starts from the current
  // DIB bits. With writes false no painter exists, and neither write-back nor repaint follows;
  // Painter() must not be called then.
  explicit Drawing(HDC__& dc, bool writes = true)
      : surface_(dc.surface), lock_(surface_->mutex), writes_(writes) {
    surface_->SyncIn();
    if (writes_) {
      painter_.emplace(&surface_->image);
      std::optional<QRegion> clip = dc.paint_clip;
      // Both clips apply together. If just one is set it is used alone, and with neither the
      // painter is left unclipped.
      if (dc.state.clip) clip = clip ? clip->intersected(*dc.state.clip) : *dc.state.clip;
      if (clip) painter_->setClipRegion(*clip);
    }
  }
  ~Drawing() {
    if (!writes_) return;
    // The painter must be closed before the picture is read for the write-back, so that its
    // drawing is finished by then.
    painter_.reset();
    surface_->SyncOut();
    if (surface_->window != nullptr) RequestRepaint(surface_->window, area_);
  }
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;

  QPainter& Painter() { return *painter_; }
  QImage& Image() { return surface_->image; }
  // Callers report what they painted, in surface coordinates. The areas add up and are passed to
  // the window in one request at the end, so pixels painted without a Touch are missing from that
  // request.
  void Touch(const QRect& area) { area_ += area; }

 private:
  // The order of the members matters: they are destroyed in reverse, so the mutex is unlocked
  // before this reference to the surface that contains it is dropped.
  std::shared_ptr<Surface> surface_;
  std::lock_guard<std::recursive_mutex> lock_;
  bool writes_;
  std::optional<QPainter> painter_;
  QRegion area_;
};

QPen PenFor(const PenObject& pen) {
  if (pen.style == PS_NULL) return QPen(Qt::NoPen);
  QPen result(ColorOf(pen.color));
  result.setWidth(std::max(pen.width, 1));
  // Widths 0 and 1 both give a one-pixel line. Styles other than dash, dot and null are drawn
  // solid.
  result.setCosmetic(pen.width <= 1);
  result.setStyle(pen.style == PS_DASH ? Qt::DashLine : pen.style == PS_DOT ? Qt::DotLine : Qt::SolidLine);
  result.setJoinStyle(Qt::MiterJoin);
  result.setCapStyle(Qt::SquareCap);
  return result;
}

QBrush BrushFor(const BrushObject& brush) {
  if (brush.hollow) return QBrush(Qt::NoBrush);
  return QBrush(ColorOf(brush.color));
}

// Maps the operations that combine a source with the target. No value covers both those that need
// no source and unsupported ones; FillByRop tells these two apart.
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

// Fills a rectangle by a raster operation that needs no source; false for one that does.
bool FillByRop(Drawing& drawing, HDC__& dc, const QRect& area, DWORD rop) {
  QPainter& painter = drawing.Painter();
  switch (rop) {
    case BLACKNESS:
      painter.fillRect(area, Qt::black);
      break;
    case WHITENESS:
      painter.fillRect(area, Qt::white);
      break;
    case DSTINVERT:
      // The color passed to fillRect does not matter in this mode, as each pixel is replaced by
      // its own inverse. The normal mode is put back because the same painter may be used again,
      // as InvertRgn does for each piece.
      painter.setCompositionMode(QPainter::RasterOp_NotDestination);
      painter.fillRect(area, Qt::black);
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      break;
    case PATCOPY:
      // Uses the brush selected in the context. A hollow brush paints nothing, yet the operation
      // still counts as handled.
      if (!dc.state.brush->hollow) painter.fillRect(area, ColorOf(dc.state.brush->color));
      break;
    default:
      return false;
  }
  drawing.Touch(area);
  return true;
}

// Draws `source` into `target` of the context by the raster operation; the result keeps
// the opaque alpha of Format_RGB32.
bool BlitImage(HDC__& dc, const QRect& target, const QImage& source, DWORD rop) {
  Drawing drawing(dc);
  // Operations without a source are tried first, so callers may pass any code. For StretchDIBits
  // this is where BLACKNESS and the like are handled; StretchBlt has dealt with them before it
  // gets here.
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

// Scales to the absolute size and uses the signs of width and height as mirror flags: -50 by 20
// gives a 50 by 20 picture flipped left to right. HALFTONE is smoothed, while other modes pick
// nearest pixels.
QImage Scaled(const QImage& image, int width, int height, int stretch_mode) {
  const bool mirror_x = width < 0;
  const bool mirror_y = height < 0;
  QImage scaled = image;
  if (image.width() != std::abs(width) || image.height() != std::abs(height)) {
    scaled = image.scaled(std::abs(width), std::abs(height), Qt::IgnoreAspectRatio,
                          stretch_mode == HALFTONE ? Qt::SmoothTransformation : Qt::FastTransformation);
  }
  if (mirror_x || mirror_y) scaled = scaled.mirrored(mirror_x, mirror_y);
  // Scaling or the source may bring another format, and the raster operations in BlitImage rely on
  // the opaque alpha of RGB32.
  return scaled.convertToFormat(QImage::Format_RGB32);
}

// Turns an origin and signed sizes into a rectangle with positive ones. A negative width runs
// leftward and includes the starting column: x 10 with width -4 covers columns 7 to 10, so left is
// 10 - 4 + 1 = 7.
QRect NormalizedTarget(int x, int y, int width, int height) {
  return QRect(width < 0 ? x + width + 1 : x, height < 0 ? y + height + 1 : y, std::abs(width), std::abs(height));
}

// A negative length means the text ends at its zero byte; otherwise it counts bytes of UTF-8, not
// characters. Null gives an empty string.
QString TextOf(LPCSTR text, int length) {
  if (text == nullptr) return QString();
  return length < 0 ? QString::fromUtf8(text) : QString::fromUtf8(text, length);
}

// The common path of TextOut and ExtTextOutW, with x and y as the upper left corner of the text
// cell. The backgrounds are filled before the glyphs, as they would cover them otherwise.
void DrawTextAt(HDC__& dc, int x, int y, const QString& text, const std::optional<QRect>& opaque_area,
                const std::optional<QRect>& clip) {
  Drawing drawing(dc);
  QPainter& painter = drawing.Painter();
  const QFont& font = dc.state.font->font;
  painter.setFont(font);
  const QFontMetrics metrics(font);
  const QRect cell(x, y, metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent());
  // Narrows the clip that Drawing has already set; replacing it would let text escape the
  // context's own clip.
  if (clip) painter.setClipRect(*clip, Qt::IntersectClip);
  // The opaque rectangle is filled whatever the background mode is; the fill of the cell below
  // depends on it.
  if (opaque_area) painter.fillRect(*opaque_area, ColorOf(dc.state.background));
  if (dc.state.background_mode == OPAQUE) painter.fillRect(cell, ColorOf(dc.state.background));
  painter.setPen(ColorOf(dc.state.text_color));
  // Qt places text by its baseline, so the ascent is added: with y 100 and an ascent of 12 the
  // baseline is at 112.
  painter.drawText(QPoint(x, y + metrics.ascent()), text);
  drawing.Touch(cell.united(opaque_area.value_or(QRect())));
}

}  // namespace

// Contexts made here have no own_surface, which is how SelectObject knows to refuse bitmaps for
// them.
HDC MakeSurfaceDC(std::shared_ptr<Surface> surface, HWND window, std::optional<QRegion> clip) {
  return NewDc(std::move(surface), window, std::move(clip));
}

HWND WindowOfDC(HDC hdc) {
  HDC__* dc = Dc(hdc);
  return dc != nullptr ? dc->window : nullptr;
}

// The pointer leads into the object itself, so it is valid until the region is deleted, and it
// shows later changes to the region.
const QRegion* RegionOf(HRGN region) {
  auto* object = Find<RegionObject>(region, OBJ_REGION);
  return object != nullptr ? &object->region : nullptr;
}

HRGN MakeRegion(QRegion region) {
  // The cast to GdiObject comes before the cast to a handle because Find turns the handle's
  // address straight back into a GdiObject pointer. The other functions that create objects follow
  // the same pattern.
  return reinterpret_cast<HRGN>(static_cast<GdiObject*>(Objects().Add(std::make_unique<RegionObject>(std::move(region)))));
}

}  // namespace zun::ui::detail

using zun::ui::detail::Dc;

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (rect == nullptr) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}
BOOL SetRectEmpty(LPRECT rect) { return SetRect(rect, 0, 0, 0, 0); }
// A null rectangle counts as empty, and so does one whose edges are swapped.
BOOL IsRectEmpty(const RECT* rect) {
  return rect == nullptr || rect->right <= rect->left || rect->bottom <= rect->top ? TRUE : FALSE;
}
// The right and bottom edges are outside: a rectangle from 0 to 10 contains 9 but not 10.
BOOL PtInRect(const RECT* rect, POINT point) {
  return rect != nullptr && point.x >= rect->left && point.x < rect->right && point.y >= rect->top &&
                 point.y < rect->bottom
             ? TRUE
             : FALSE;
}
BOOL OffsetRect(LPRECT rect, int dx, int dy) {
  if (rect == nullptr) return FALSE;
  *rect = RECT{rect->left + dx, rect->top + dy, rect->right + dx, rect->bottom + dy};
  return TRUE;
}
BOOL InflateRect(LPRECT rect, int dx, int dy) {
  if (rect == nullptr) return FALSE;
  *rect = RECT{rect->left - dx, rect->top - dy, rect->right + dx, rect->bottom + dy};
  return TRUE;
}
BOOL IntersectRect(LPRECT out, const RECT* a, const RECT* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return FALSE;
  // Computed into a local first, so out may be the same rectangle as a or b. If nothing overlaps,
  // out is cleared and not left with crossed edges.
  const RECT result{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
                    std::min(a->bottom, b->bottom)};
  if (IsRectEmpty(&result)) {
    SetRectEmpty(out);
    return FALSE;
  }
  *out = result;
  return TRUE;
}
BOOL UnionRect(LPRECT out, const RECT* a, const RECT* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return FALSE;
  // An empty rectangle adds nothing, whatever its position, so the other one is taken alone. If
  // both are empty, out receives b and the result is FALSE.
  if (IsRectEmpty(a)) {
    *out = *b;
  } else if (IsRectEmpty(b)) {
    *out = *a;
  } else {
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
  }
  return IsRectEmpty(out) ? FALSE : TRUE;
}
BOOL EqualRect(const RECT* a, const RECT* b) {
  return a != nullptr && b != nullptr && a->left == b->left && a->top == b->top && a->right == b->right &&
                 a->bottom == b->bottom
             ? TRUE
             : FALSE;
}

// The context passed in is ignored, since surfaces made here are RGB32 regardless. The black
// one-pixel surface gives drawing somewhere to go until a bitmap is selected.
HDC CreateCompatibleDC(HDC /*hdc*/) {
  auto surface = std::make_shared<Surface>();
  surface->image = QImage(1, 1, QImage::Format_RGB32);
  surface->image.fill(Qt::black);
  HDC hdc = zun::ui::detail::NewDc(surface, nullptr, std::nullopt);
  // Having an own_surface marks a memory context: it allows selecting bitmaps, and it is what
  // RestoreDC returns to when the restored state has none.
  hdc->own_surface = std::move(surface);
  return hdc;
}

BOOL DeleteDC(HDC hdc) {
  // The context leaves the table first, so later lookups of the handle fail. The selection counts
  // of the current state and each saved one are then released, after which those objects can be
  // deleted.
  auto dc = zun::ui::detail::Dcs().Remove(hdc);
  if (!dc) return Fail(ERROR_INVALID_HANDLE);
  using zun::ui::detail::Unselect;
  Unselect(dc->state.pen);
  Unselect(dc->state.brush);
  Unselect(dc->state.font);
  Unselect(dc->state.bitmap);
  for (auto& saved : dc->saved) {
    Unselect(saved.pen);
    Unselect(saved.brush);
    Unselect(saved.font);
    Unselect(saved.bitmap);
  }
  return TRUE;
}

// Pushes a copy of the state and returns the new depth, which is the number RestoreDC takes to
// come back to it. 0 means failure.
int SaveDC(HDC hdc) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return 0;
  using zun::ui::detail::Select;
  // The copy points at the same objects, so each is counted once more. Without this, an object
  // replaced after the save could be deleted while the saved state still names it.
  for (GdiObject* object : std::initializer_list<GdiObject*>{dc->state.pen, dc->state.brush, dc->state.font}) {
    Select(object);
  }
  if (dc->state.bitmap != nullptr) Select(dc->state.bitmap);
  dc->saved.push_back(dc->state);
  return static_cast<int>(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int saved) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr || dc->saved.empty()) return FALSE;
  // A positive number counts from the oldest state and a negative one from the newest: with three
  // saved, 1 gives index 0 and -1 gives index 2. Zero, or a number too far back, wraps to a huge
  // index and fails the test below.
  const std::size_t index = saved < 0 ? dc->saved.size() + static_cast<std::size_t>(saved)
                                      : static_cast<std::size_t>(saved - 1);
  if (index >= dc->saved.size()) return FALSE;
  using zun::ui::detail::Unselect;
  auto release = [](HDC__::State& state) {
    Unselect(state.pen);
    Unselect(state.brush);
    Unselect(state.font);
    Unselect(state.bitmap);
  };
  release(dc->state);
  // The counts taken by SaveDC for this entry pass to the current state, so it is neither selected
  // again nor released. The newer entries are skipped over and do have to be released.
  dc->state = dc->saved[index];
  for (std::size_t i = index + 1; i < dc->saved.size(); ++i) release(dc->saved[i]);
  dc->saved.resize(index);
  // The surface is not part of State, so it is derived from the restored bitmap. A window context
  // has neither a bitmap nor an own_surface and keeps its surface.
  if (dc->state.bitmap != nullptr) {
    dc->surface = dc->state.bitmap->surface;
  } else if (dc->own_surface) {
    dc->surface = dc->own_surface;
  }
  return TRUE;
}

// Puts the object into the slot for its type and returns the one it replaces, so the caller can
// put it back. The first bitmap selected into a context returns null, as there was none before.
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
      // Selecting the bitmap that is already current is allowed; one counted anywhere else is
      // refused. The tests come before any change, so a refusal leaves the context as it was.
      if (bitmap->selections > 0 && bitmap != dc->state.bitmap) return nullptr;
      previous = dc->state.bitmap;
      dc->state.bitmap = bitmap;
      // From here on drawing goes to the bitmap's pixels, and the context's own surface is set
      // aside.
      dc->surface = bitmap->surface;
      break;
    }
    case OBJ_REGION:
      // Regions are copied into the clip and not held, so no count changes and the caller may
      // delete the handle right away.
      SelectClipRgn(hdc, reinterpret_cast<HRGN>(object));
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SIMPLEREGION));
    default:
      return nullptr;
  }
  // Counting up before down matters when an object is selected again over itself: the count goes
  // 1, 2, 1 and never touches 0, where another thread could delete it.
  Select(selected);
  Unselect(previous);
  return previous;
}

// Fails for an object that is still selected, so the previous object has to be selected back, or
// the context deleted, first.
BOOL DeleteObject(HGDIOBJ object) {
  if (object == nullptr) return FALSE;
  return Objects().Delete(object) ? TRUE : FALSE;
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

HGDIOBJ GetStockObject(int which) {
  auto& stock = Stock();
  // The brush array is indexed by the stock number itself, which works because the brush numbers
  // start at zero.
  if (which >= WHITE_BRUSH && which <= NULL_BRUSH) return static_cast<GdiObject*>(stock.brushes[which]);
  if (which >= WHITE_PEN && which <= NULL_PEN) return static_cast<GdiObject*>(stock.pens[which - WHITE_PEN]);
  if (which == SYSTEM_FONT) return static_cast<GdiObject*>(stock.system_font);
  if (which == DEFAULT_GUI_FONT) return static_cast<GdiObject*>(stock.gui_font);
  return nullptr;
}

// With a null out it returns the size needed; a buffer that is too small gives 0. Only bitmaps and
// fonts are described, and other kinds return 0.
int GetObject(HGDIOBJ object, int size, LPVOID out) {
  GdiObject* found = Find<GdiObject>(object, 0);
  if (found == nullptr) return 0;
  if (found->kind == OBJ_BITMAP) {
    if (out == nullptr) return sizeof(BITMAP);
    if (size < static_cast<int>(sizeof(BITMAP))) return 0;
    auto* bitmap = static_cast<BitmapObject*>(found);
    std::lock_guard lock(bitmap->surface->mutex);
    const auto& dib = bitmap->surface->dib;
    const QImage& image = bitmap->surface->image;
    BITMAP info{};
    info.bmWidth = image.width();
    info.bmHeight = image.height();
    info.bmPlanes = 1;
    // A bitmap without DIB bits is reported as 32-bit, matching its RGB32 picture, and its bmBits
    // is null.
    info.bmBitsPixel = static_cast<WORD>(dib.bits != nullptr ? dib.bit_count : 32);
    info.bmWidthBytes = zun::ui::detail::DibStride(image.width(), info.bmBitsPixel);
    info.bmBits = dib.bits;
    std::memcpy(out, &info, sizeof info);
    return sizeof(BITMAP);
  }
  if (found->kind == OBJ_FONT) {
    if (out == nullptr) return sizeof(LOGFONT);
    if (size < static_cast<int>(sizeof(LOGFONT))) return 0;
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
  return reinterpret_cast<HBRUSH>(
      static_cast<GdiObject*>(Objects().Add(std::make_unique<BrushObject>(false, color))));
}

namespace {

HBITMAP AddBitmap(std::shared_ptr<Surface> surface) {
  return reinterpret_cast<HBITMAP>(
      static_cast<GdiObject*>(Objects().Add(std::make_unique<BitmapObject>(std::move(surface)))));
}

// Larger bitmaps are refused rather than allocated.
constexpr std::int64_t kMaxBitmapPixels = 1 << 26;

}  // namespace

HBITMAP CreateCompatibleBitmap(HDC /*hdc*/, int width, int height) {
  // The product is taken in 64 bits so that large sizes cannot overflow int. The limit is 67108864
  // pixels, so 8192 by 8192 is just accepted.
  if (width <= 0 || height <= 0 || static_cast<std::int64_t>(width) * height > kMaxBitmapPixels) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto surface = std::make_shared<Surface>();
  surface->image = QImage(width, height, QImage::Format_RGB32);
  surface->image.fill(Qt::black);
  return AddBitmap(std::move(surface));
}

// Creates a bitmap whose pixel memory the program can write to directly. The surface owns that
// memory, so the pointer put into bits lasts while the surface does. Accepts 8, 24 and 32 bits,
// and bit fields at 32 bits alone.
HBITMAP CreateDIBSection(HDC /*hdc*/, const BITMAPINFO* info, UINT /*usage*/, void** bits, HANDLE /*section*/,
                         DWORD /*offset*/) {
  if (info == nullptr) return nullptr;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  const int width = header.biWidth;
  const int height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  const int bit_count = header.biBitCount;
  if (width <= 0 || height <= 0 || (bit_count != 8 && bit_count != 24 && bit_count != 32) ||
      static_cast<std::int64_t>(width) * height > kMaxBitmapPixels ||
      !(header.biCompression == BI_RGB || (header.biCompression == BI_BITFIELDS && bit_count == 32))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto surface = std::make_shared<Surface>();
  auto& dib = surface->dib;
  dib.width = width;
  dib.height = height;
  dib.bit_count = bit_count;
  // A positive height means the rows are stored from the bottom up, a negative one from the top
  // down.
  dib.bottom_up = header.biHeight > 0;
  dib.stride = zun::ui::detail::DibStride(width, bit_count);
  dib.palette = zun::ui::detail::DibPalette(*info);
  // Assigned once, before its address is taken. Resizing it later would move the memory that
  // dib.bits, the program and an in-place picture point to.
  surface->dib_storage.assign(static_cast<std::size_t>(dib.stride) * height, 0);
  dib.bits = surface->dib_storage.data();
  // 32-bit top-down rows are Format_RGB32's own layout: the picture uses them in place.
  dib.in_place = bit_count == 32 && !dib.bottom_up;
  if (dib.in_place) {
    // A QImage made over existing memory neither copies nor frees it, so drawing and the program's
    // own writes meet in the same bytes and both sync steps can return early.
    surface->image = QImage(dib.bits, width, height, dib.stride, QImage::Format_RGB32);
  } else {
    surface->image = QImage(width, height, QImage::Format_RGB32);
    surface->image.fill(Qt::black);
  }
  if (bits != nullptr) *bits = dib.bits;
  return AddBitmap(std::move(surface));
}

// Copies rows of a bitmap out in the layout that the header asks for, after SyncIn has picked up
// what the program wrote to the bits. Returns the number of rows, or 0 on failure.
int GetDIBits(HDC /*hdc*/, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT /*usage*/) {
  auto* object = Find<BitmapObject>(bitmap, OBJ_BITMAP);
  if (object == nullptr || info == nullptr) return 0;
  std::lock_guard lock(object->surface->mutex);
  object->surface->SyncIn();
  const QImage& image = object->surface->image;
  BITMAPINFOHEADER& header = info->bmiHeader;
  if (bits == nullptr) {
    // Fills in the header only.
    header.biWidth = image.width();
    header.biHeight = image.height();
    header.biPlanes = 1;
    // A depth already set by the caller is kept, so the size computed below fits that layout. The
    // positive height describes a bottom-up picture.
    if (header.biBitCount == 0) header.biBitCount = 32;
    header.biCompression = BI_RGB;
    header.biSizeImage = static_cast<DWORD>(zun::ui::detail::DibStride(image.width(), header.biBitCount) * image.height());
    return image.height();
  }
  if (header.biWidth != image.width() || (header.biBitCount != 24 && header.biBitCount != 32)) return 0;
  const bool bottom_up = header.biHeight > 0;
  const int height = image.height();
  if (start >= static_cast<UINT>(height)) return 0;
  // Limited to the rows that exist after start. With a height of 10, start 2 and 3 lines
  // bottom-up, the first row is 10 - 2 - 3 = 5, so picture rows 5 to 7 are copied and row 7 is
  // written first.
  const int count = static_cast<int>(std::min<UINT>(lines, static_cast<UINT>(height) - start));
  // Rows counted from the bottom of the picture for a bottom-up layout.
  const int first_row = bottom_up ? height - static_cast<int>(start) - count : static_cast<int>(start);
  const QImage part = image.copy(0, first_row, image.width(), count);
  zun::ui::detail::ImageToDib(part, static_cast<BYTE*>(bits), header.biBitCount, bottom_up);
  return count;
}

HANDLE LoadImage(HINSTANCE module, LPCSTR name, UINT type, int /*width*/, int /*height*/, UINT flags) {
  // Without LR_LOADFROMFILE the name is a resource of the module.
  if ((flags & LR_LOADFROMFILE) == 0 && type == IMAGE_BITMAP) return LoadBitmap(module, name);
  if ((flags & LR_LOADFROMFILE) == 0 && type == IMAGE_ICON) return LoadIcon(module, name);
  if (type != IMAGE_BITMAP || (flags & LR_LOADFROMFILE) == 0 || name == nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  QFile file(QString::fromUtf8(name));
  if (!file.open(QIODevice::ReadOnly)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  const QByteArray bytes = file.readAll();
  const auto image = zun::ui::detail::DecodeBmp(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
  if (!image) {
    SetLastError(ERROR_INVALID_DATA);
    return nullptr;
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = image->width();
  // A positive height makes the section bottom-up and therefore not in place. The picture can then
  // be replaced below and written to the bits by SyncOut; an in-place picture would lose its link
  // to the memory.
  info.bmiHeader.biHeight = image->height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return nullptr;
  auto* object = Find<BitmapObject>(bitmap, OBJ_BITMAP);
  std::lock_guard lock(object->surface->mutex);
  object->surface->image = *image;
  object->surface->SyncOut();
  return bitmap;
}

// Returns the mode it replaces, with 0 for a bad handle. Scaled reads the mode during StretchBlt
// and StretchDIBits.
int SetStretchBltMode(HDC hdc, int mode) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return 0;
  return std::exchange(dc->state.stretch_mode, mode);
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y, DWORD rop) {
  return StretchBlt(dest, x, y, width, height, source, source_x, source_y, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int source_x, int source_y,
                int source_width, int source_height, DWORD rop) {
  HDC__* target = Dc(dest);
  if (target == nullptr) return Fail(ERROR_INVALID_HANDLE);
  const QRect area = zun::ui::detail::NormalizedTarget(x, y, width, height);
  // An operation without a source never looks at the source handle, so it may be null for PATCOPY
  // or BLACKNESS. A code that FillByRop does not know either is an invalid parameter.
  if (!zun::ui::detail::ModeFor(rop)) {
    zun::ui::detail::Drawing drawing(*target);
    return zun::ui::detail::FillByRop(drawing, *target, area, rop) ? TRUE : Fail(ERROR_INVALID_PARAMETER);
  }
  HDC__* from = Dc(source);
  if (from == nullptr) return Fail(ERROR_INVALID_HANDLE);
  QImage piece;
  {
    // The source piece is copied under the source's lock, and that lock is released before the
    // target's is taken. Overlapping areas of one surface therefore come out right, and two
    // opposite blits do not wait for each other.
    std::lock_guard lock(from->surface->mutex);
    from->surface->SyncIn();
    piece = from->surface->image.copy(
        zun::ui::detail::NormalizedTarget(source_x, source_y, source_width, source_height));
  }
  // A negative width or height on one side only mirrors the picture.
  const int flip_x = (width < 0) != (source_width < 0) ? -1 : 1;
  const int flip_y = (height < 0) != (source_height < 0) ? -1 : 1;
  piece = zun::ui::detail::Scaled(piece, area.width() * flip_x, area.height() * flip_y, target->state.stretch_mode);
  return zun::ui::detail::BlitImage(*target, area, piece, rop) ? TRUE : FALSE;
}

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return Fail(ERROR_INVALID_HANDLE);
  zun::ui::detail::Drawing drawing(*dc);
  return zun::ui::detail::FillByRop(drawing, *dc, zun::ui::detail::NormalizedTarget(x, y, width, height), rop)
             ? TRUE
             : FALSE;
}

// Draws a piece of a DIB in the caller's memory, scaled to the target. Returns the number of
// source rows on success and 0 otherwise. Unlike CreateDIBSection it also reads depths of 1 and 4
// bits.
int StretchDIBits(HDC hdc, int x, int y, int width, int height, int source_x, int source_y, int source_width,
                  int source_height, const void* bits, const BITMAPINFO* info, UINT /*usage*/, DWORD rop) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr || bits == nullptr || info == nullptr) return 0;
  const BITMAPINFOHEADER& header = info->bmiHeader;
  const int bit_count = header.biBitCount;
  const int dib_width = header.biWidth;
  const int dib_height = header.biHeight < 0 ? -header.biHeight : header.biHeight;
  if ((bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 24 && bit_count != 32) || dib_width <= 0 ||
      dib_height <= 0 || static_cast<std::int64_t>(dib_width) * dib_height > kMaxBitmapPixels) {
    return 0;
  }
  const bool bottom_up = header.biHeight > 0;
  const std::vector<QRgb> palette = zun::ui::detail::DibPalette(*info);
  // The source rectangle of a bottom-up picture is measured from its lower left corner.
  QRect from = zun::ui::detail::NormalizedTarget(source_x, source_y, source_width, source_height);
  // Converts to the top-down coordinates that DibRowsInto expects: in a picture 100 high, a piece
  // of 20 rows at source_y 10 starts at 100 - 10 - 20 = 70.
  if (bottom_up) from.moveTop(dib_height - from.top() - from.height());
  QImage piece;
  if (QRect(0, 0, dib_width, dib_height).contains(from) && !from.isEmpty()) {
    // Only the rows and columns drawn are read, into memory the context keeps.
    zun::ui::detail::DibRowsInto(static_cast<const BYTE*>(bits), dib_width, dib_height, bit_count, bottom_up, palette,
                                 from, dc->dib_piece);
    // Shares the pixels without copying. The share ends with this call, so the next frame can
    // write into the same memory; a reference kept for longer would force a copy there.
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

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return CLR_INVALID;
  zun::ui::detail::Drawing drawing(*dc);
  // A point outside the surface is an error, but one hidden by the clip is not: the fill then
  // changes nothing and the color is still returned.
  if (!drawing.Image().rect().contains(x, y)) return CLR_INVALID;
  drawing.Painter().fillRect(QRect(x, y, 1, 1), ColorOf(color));
  drawing.Touch(QRect(x, y, 1, 1));
  return color;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return CLR_INVALID;
  // Opened for reading, so there is no painter, no write-back to the DIB and no repaint; SyncIn
  // still brings in pixels that the program wrote itself.
  zun::ui::detail::Drawing drawing(*dc, false);
  if (!drawing.Image().rect().contains(x, y)) return CLR_INVALID;
  const QRgb pixel = drawing.Image().pixel(x, y);
  return RGB(static_cast<BYTE>(qRed(pixel)), static_cast<BYTE>(qGreen(pixel)), static_cast<BYTE>(qBlue(pixel)));
}

// Draws nothing; it sets the point from which the next LineTo starts.
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return FALSE;
  if (previous != nullptr) *previous = POINT{dc->state.position.x(), dc->state.position.y()};
  dc->state.position = QPoint(x, y);
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return FALSE;
  const QPoint from = dc->state.position;
  const QPoint to(x, y);
  // The position moves on even when nothing is drawn, so a chain of LineTo calls stays connected.
  dc->state.position = to;
  if (from == to) return TRUE;
  zun::ui::detail::Drawing drawing(*dc);
  QPainter& painter = drawing.Painter();
  painter.setPen(zun::ui::detail::PenFor(*dc->state.pen));
  // The last point is not drawn.
  const int dx = (to.x() > from.x()) - (to.x() < from.x());
  const int dy = (to.y() > from.y()) - (to.y() < from.y());
  if (from.x() == to.x() || from.y() == to.y()) {
    // Qt draws both ends, so the end is pulled back by one step along the line: from (0,0) to
    // (10,0) it draws up to (9,0).
    painter.drawLine(from, to - QPoint(dx, dy));
  } else {
    painter.drawLine(from, to);
  }
  // Widened by the pen's width on each side, because a thick pen paints beyond the line between
  // the two points.
  drawing.Touch(QRect(from, to).normalized().adjusted(-dc->state.pen->width, -dc->state.pen->width,
                                                      dc->state.pen->width + 1, dc->state.pen->width + 1));
  return TRUE;
}

namespace {

// The frame shared by Rectangle, Ellipse and RoundRect: it puts the edges in order, opens the
// drawing with the selected pen and brush, lets draw paint, and reports the area.
template <class F>
BOOL Shape(HDC hdc, int left, int top, int right, int bottom, F&& draw) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return FALSE;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  zun::ui::detail::Drawing drawing(*dc);
  QPainter& painter = drawing.Painter();
  painter.setPen(zun::ui::detail::PenFor(*dc->state.pen));
  painter.setBrush(zun::ui::detail::BrushFor(*dc->state.brush));
  // The shape covers left..right-1 and top..bottom-1, the pen inside it.
  const QRect inner(left, top, right - left - 1, bottom - top - 1);
  draw(painter, inner);
  drawing.Touch(QRect(left, top, right - left, bottom - top));
  return TRUE;
}

}  // namespace

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  return Shape(hdc, left, top, right, bottom, [&](QPainter& painter, const QRect& inner) {
    if (painter.pen().style() == Qt::NoPen) {
      // With no outline the fill alone must cover the area, so the row and column that Shape took
      // off are added back: 10 to 20 fills ten columns, not nine.
      painter.fillRect(inner.adjusted(0, 0, 1, 1), painter.brush());
    } else {
      painter.drawRect(inner);
    }
  });
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  return Shape(hdc, left, top, right, bottom, [&](QPainter& painter, const QRect& inner) { painter.drawEllipse(inner); });
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int ellipse_width, int ellipse_height) {
  return Shape(hdc, left, top, right, bottom, [&](QPainter& painter, const QRect& inner) {
    // The caller gives the full width and height of the corner ellipse, while Qt takes radii.
    // Dividing by 2.0 keeps odd sizes exact: 5 gives 2.5.
    painter.drawRoundedRect(inner, ellipse_width / 2.0, ellipse_height / 2.0);
  });
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr || points == nullptr || count < 2) return FALSE;
  QPolygon polygon;
  for (int i = 0; i < count; ++i) polygon << QPoint(points[i].x, points[i].y);
  zun::ui::detail::Drawing drawing(*dc);
  QPainter& painter = drawing.Painter();
  painter.setPen(zun::ui::detail::PenFor(*dc->state.pen));
  painter.setBrush(zun::ui::detail::BrushFor(*dc->state.brush));
  // Closes the outline from the last point to the first, and fills by the odd-even rule, which is
  // Qt's default.
  painter.drawPolygon(polygon);
  drawing.Touch(polygon.boundingRect().adjusted(-1, -1, 1, 1));
  return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  HDC__* dc = Dc(hdc);
  auto* fill = Find<BrushObject>(brush, OBJ_BRUSH);
  if (dc == nullptr || rect == nullptr || fill == nullptr) return 0;
  // A hollow brush is a success with nothing to paint, so no drawing is opened and no repaint is
  // asked for.
  if (fill->hollow) return 1;
  zun::ui::detail::Drawing drawing(*dc);
  drawing.Painter().fillRect(QRectOf(*rect), ColorOf(fill->color));
  drawing.Touch(QRectOf(*rect));
  return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  HDC__* dc = Dc(hdc);
  auto* fill = Find<BrushObject>(brush, OBJ_BRUSH);
  if (dc == nullptr || rect == nullptr || fill == nullptr) return 0;
  const QRect area = QRectOf(*rect);
  if (area.isEmpty() || fill->hollow) return 1;
  zun::ui::detail::Drawing drawing(*dc);
  QPainter& painter = drawing.Painter();
  const QColor color = ColorOf(fill->color);
  painter.fillRect(QRect(area.left(), area.top(), area.width(), 1), color);
  // QRect::bottom() and right() are the last row and column inside, so the frame stays within the
  // rectangle: for 0,0 to 10,5 the strips lie at y 4 and x 9.
  painter.fillRect(QRect(area.left(), area.bottom(), area.width(), 1), color);
  painter.fillRect(QRect(area.left(), area.top(), 1, area.height()), color);
  painter.fillRect(QRect(area.right(), area.top(), 1, area.height()), color);
  drawing.Touch(area);
  return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr || rect == nullptr) return FALSE;
  zun::ui::detail::Drawing drawing(*dc);
  return zun::ui::detail::FillByRop(drawing, *dc, QRectOf(*rect), DSTINVERT) ? TRUE : FALSE;
}

// Like the other setters it returns the old value, so callers can restore it. A bad handle gives
// CLR_INVALID.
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
  // Other modes are refused and leave the current one in place; 0 marks the failure.
  if (dc == nullptr || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(dc->state.background_mode, mode);
}
int GetBkMode(HDC hdc) {
  HDC__* dc = Dc(hdc);
  return dc == nullptr ? 0 : dc->state.background_mode;
}

// Packs the arguments into a LOGFONT and leaves the rest to CreateFontIndirect. Fields that
// MakeFont does not use, such as the escapement, are stored all the same, so GetObject can return
// them.
HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strike_out, DWORD charset, DWORD out_precision, DWORD clip_precision, DWORD quality,
                 DWORD pitch_and_family, LPCSTR face) {
  LOGFONT logfont{};
  logfont.lfHeight = height;
  logfont.lfWidth = width;
  logfont.lfEscapement = escapement;
  logfont.lfOrientation = orientation;
  logfont.lfWeight = weight;
  logfont.lfItalic = static_cast<BYTE>(italic != 0);
  logfont.lfUnderline = static_cast<BYTE>(underline != 0);
  logfont.lfStrikeOut = static_cast<BYTE>(strike_out != 0);
  logfont.lfCharSet = static_cast<BYTE>(charset);
  logfont.lfOutPrecision = static_cast<BYTE>(out_precision);
  logfont.lfClipPrecision = static_cast<BYTE>(clip_precision);
  logfont.lfQuality = static_cast<BYTE>(quality);
  logfont.lfPitchAndFamily = static_cast<BYTE>(pitch_and_family);
  // The zeroed structure and the limit of LF_FACESIZE - 1 leave a closing zero byte. A null face
  // stays an empty name, which goes through the same mapping as any other.
  if (face != nullptr) std::strncpy(logfont.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&logfont);
}

HFONT CreateFontIndirect(const LOGFONT* font) {
  if (font == nullptr) return nullptr;
  return reinterpret_cast<HFONT>(static_cast<GdiObject*>(
      Objects().Add(std::make_unique<FontObject>(*font, zun::ui::detail::MakeFont(*font)))));
}

BOOL GetTextMetrics(HDC hdc, TEXTMETRIC* metrics) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr || metrics == nullptr) return FALSE;
  const QFont& font = dc->state.font->font;
  const QFontMetrics measure(font);
  TEXTMETRIC result{};
  result.tmAscent = measure.ascent();
  result.tmDescent = measure.descent();
  result.tmHeight = result.tmAscent + result.tmDescent;
  // The part of the cell beyond the character size: a cell of 16 for a font of 14 pixels gives 2.
  // It is held at zero for fonts whose cell is the smaller of the two.
  result.tmInternalLeading = std::max<LONG>(0, result.tmHeight - font.pixelSize());
  result.tmExternalLeading = std::max(0, measure.leading());
  result.tmAveCharWidth = measure.averageCharWidth();
  result.tmMaxCharWidth = measure.maxWidth();
  // Reports the weight that was asked for, with the normal weight standing in when none was.
  result.tmWeight = dc->state.font->logfont.lfWeight > 0 ? dc->state.font->logfont.lfWeight : FW_NORMAL;
  result.tmDigitizedAspectX = 96;
  result.tmDigitizedAspectY = 96;
  result.tmFirstChar = ' ';
  result.tmLastChar = '~';
  result.tmDefaultChar = '?';
  result.tmBreakChar = ' ';
  result.tmItalic = static_cast<BYTE>(font.italic());
  result.tmUnderlined = static_cast<BYTE>(font.underline());
  result.tmStruckOut = static_cast<BYTE>(font.strikeOut());
  // The pitch bit is set for a proportional font.
  result.tmPitchAndFamily = QFontInfo(font).fixedPitch() ? 0 : TMPF_FIXED_PITCH;
  result.tmCharSet = dc->state.font->logfont.lfCharSet;
  *metrics = result;
  return TRUE;
}

BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int length, LPSIZE size) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr || size == nullptr) return FALSE;
  const QFontMetrics metrics(dc->state.font->font);
  size->cx = metrics.horizontalAdvance(zun::ui::detail::TextOf(text, length));
  // The height is that of the font's cell and does not depend on the text, so an empty string
  // still has a height.
  size->cy = metrics.ascent() + metrics.descent();
  return TRUE;
}

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int length) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr || text == nullptr) return FALSE;
  zun::ui::detail::DrawTextAt(*dc, x, y, zun::ui::detail::TextOf(text, length), std::nullopt, std::nullopt);
  return TRUE;
}

// Works in UTF-16 or wider units, with length counting wchar_t elements. The rectangle serves as
// background, as clip or as both, depending on the options.
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCWSTR text, UINT length, const INT* dx) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr || (text == nullptr && length > 0)) return FALSE;
  std::optional<QRect> opaque;
  std::optional<QRect> clip;
  if (rect != nullptr && (options & ETO_OPAQUE) != 0) opaque = QRectOf(*rect);
  if (rect != nullptr && (options & ETO_CLIPPED) != 0) clip = QRectOf(*rect);
  if (dx == nullptr) {
    const QString string = text != nullptr ? QString::fromWCharArray(text, static_cast<qsizetype>(length)) : QString();
    zun::ui::detail::DrawTextAt(*dc, x, y, string, opaque, clip);
    return TRUE;
  }
  // Each character at its own place: dx[i] is the distance from character i to the next.
  if (opaque) zun::ui::detail::DrawTextAt(*dc, x, y, QString(), opaque, clip);
  int at = x;
  for (UINT i = 0; i < length; ++i) {
    const QString character = QString::fromWCharArray(text + i, 1);
    zun::ui::detail::DrawTextAt(*dc, at, y, character, std::nullopt, clip);
    // With x 10 and distances 6, 7 and 5 the characters start at 10, 16 and 23; the last distance
    // moves at but places nothing.
    at += dx[i];
  }
  return TRUE;
}

// Works in a fixed order: it strips the mnemonic marks, shortens the text, measures it and then
// draws, so that measuring sees just what will be painted. Returns the text's height, or 0 for
// missing arguments.
int DrawText(HDC hdc, LPCSTR text, int length, LPRECT rect, UINT format) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr || rect == nullptr || text == nullptr) return 0;
  QString string = zun::ui::detail::TextOf(text, length);
  const QFont& font = dc->state.font->font;
  const QFontMetrics metrics(font);
  const QRect area = QRectOf(*rect);
  int flags = 0;
  // Centering wins if both the center and the right flag are set.
  flags |= (format & DT_CENTER) != 0 ? Qt::AlignHCenter : (format & DT_RIGHT) != 0 ? Qt::AlignRight : Qt::AlignLeft;
  // Vertical alignment applies to single lines, as on Windows.
  if ((format & DT_SINGLELINE) != 0) {
    flags |= Qt::TextSingleLine;
    flags |= (format & DT_VCENTER) != 0 ? Qt::AlignVCenter : (format & DT_BOTTOM) != 0 ? Qt::AlignBottom : Qt::AlignTop;
  } else {
    flags |= Qt::AlignTop;
  }
  if ((format & DT_WORDBREAK) != 0) flags |= Qt::TextWordWrap;
  if ((format & DT_EXPANDTABS) != 0) flags |= Qt::TextExpandTabs;
  if ((format & DT_NOPREFIX) == 0) {
    // "&&" is an ampersand; a single "&" marks the mnemonic and is not drawn.
    QString plain;
    for (qsizetype i = 0; i < string.size(); ++i) {
      if (string[i] == u'&' && i + 1 < string.size()) {
        // Takes the character after the mark as it is, so "Save && E&xit" becomes "Save & Exit". A
        // mark at the very end has nothing after it and is dropped.
        plain += string[++i];
      } else if (string[i] != u'&') {
        plain += string[i];
      }
    }
    string = plain;
  }
  if ((format & (DT_END_ELLIPSIS | DT_PATH_ELLIPSIS | DT_WORD_ELLIPSIS)) != 0) {
    const Qt::TextElideMode mode = (format & DT_PATH_ELLIPSIS) != 0 ? Qt::ElideMiddle : Qt::ElideRight;
    string = metrics.elidedText(string, mode, area.width());
  }
  // Measured in a very tall box, so that the height is not cut to the rectangle. A rectangle
  // without width is treated as very wide, which keeps text from wrapping at zero when a caller
  // asks for its size.
  const QRect needed = metrics.boundingRect(QRect(area.left(), area.top(), area.width() > 0 ? area.width() : 1 << 20,
                                                  1 << 20),
                                            flags, string);
  const int line_height = metrics.ascent() + metrics.descent();
  // Text that is not empty is at least one font cell high, even if its measured box is lower.
  const int height = std::max(needed.height(), string.isEmpty() ? 0 : line_height);
  // Changes just the right and bottom of the rectangle and returns before a drawing is opened, so
  // measuring neither locks the surface nor causes a repaint.
  if ((format & DT_CALCRECT) != 0) {
    rect->right = rect->left + needed.width();
    rect->bottom = rect->top + height;
    return height;
  }
  zun::ui::detail::Drawing drawing(*dc);
  QPainter& painter = drawing.Painter();
  painter.setFont(font);
  if ((format & DT_NOCLIP) == 0) painter.setClipRect(area, Qt::IntersectClip);
  QRect drawn = metrics.boundingRect(area, flags, string);
  if (dc->state.background_mode == OPAQUE) painter.fillRect(drawn, ColorOf(dc->state.background));
  painter.setPen(ColorOf(dc->state.text_color));
  painter.drawText(area, flags, string);
  // Covers the rectangle and the text, because with DT_NOCLIP the text can reach outside the
  // rectangle.
  drawing.Touch(area.united(drawn));
  return height;
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  return zun::ui::detail::MakeRegion(zun::ui::Region::Rect(left, top, right, bottom).ToQRegion());
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
  if (rect == nullptr) return nullptr;
  return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  return zun::ui::detail::MakeRegion(zun::ui::Region::Ellipse(left, top, right, bottom).ToQRegion());
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipse_width, int ellipse_height) {
  return zun::ui::detail::MakeRegion(
      zun::ui::Region::RoundRect(left, top, right, bottom, ellipse_width, ellipse_height).ToQRegion());
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fill_mode) {
  if (points == nullptr || count < 0) return nullptr;
  std::vector<QPoint> corners;
  for (int i = 0; i < count; ++i) corners.emplace_back(points[i].x, points[i].y);
  // Any fill mode but WINDING is treated as alternate.
  const auto mode = fill_mode == WINDING ? zun::ui::FillMode::Winding : zun::ui::FillMode::Alternate;
  return zun::ui::detail::MakeRegion(zun::ui::Region::Polygon(corners, mode).ToQRegion());
}

namespace {

// Gives the region type that the region functions return: empty, a single rectangle, or more than
// one.
int KindOf(const QRegion& region) {
  if (region.isEmpty()) return NULLREGION;
  return region.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

}  // namespace

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  auto* target = Find<RegionObject>(dest, OBJ_REGION);
  auto* first = Find<RegionObject>(a, OBJ_REGION);
  // RGN_COPY does not use b, which may then be null or invalid; first stands in so that the shared
  // null test passes.
  auto* second = mode == RGN_COPY ? first : Find<RegionObject>(b, OBJ_REGION);
  // The range test relies on the five modes being consecutive from RGN_AND to RGN_COPY, and it
  // leaves RGN_COPY as the sole case for default below.
  if (target == nullptr || first == nullptr || second == nullptr || mode < RGN_AND || mode > RGN_COPY) return ERROR;
  QRegion result;
  switch (mode) {
    case RGN_AND:
      result = first->region.intersected(second->region);
      break;
    case RGN_OR:
      result = first->region.united(second->region);
      break;
    case RGN_XOR:
      result = first->region.xored(second->region);
      break;
    case RGN_DIFF:
      result = first->region.subtracted(second->region);
      break;
    default:
      result = first->region;
      break;
  }
  // The result is built apart from its inputs and stored at the end, so dest may be the same
  // region as a or b.
  target->region = std::move(result);
  return KindOf(target->region);
}

int OffsetRgn(HRGN region, int dx, int dy) {
  auto* object = Find<RegionObject>(region, OBJ_REGION);
  if (object == nullptr) return ERROR;
  object->region.translate(dx, dy);
  return KindOf(object->region);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  auto* object = Find<RegionObject>(region, OBJ_REGION);
  return object != nullptr && object->region.contains(QPoint(x, y)) ? TRUE : FALSE;
}

int GetRgnBox(HRGN region, LPRECT box) {
  auto* object = Find<RegionObject>(region, OBJ_REGION);
  if (object == nullptr || box == nullptr) return ERROR;
  *box = object->region.isEmpty() ? RECT{0, 0, 0, 0} : RectOf(object->region.boundingRect());
  return KindOf(object->region);
}

BOOL EqualRgn(HRGN a, HRGN b) {
  auto* first = Find<RegionObject>(a, OBJ_REGION);
  auto* second = Find<RegionObject>(b, OBJ_REGION);
  if (first == nullptr || second == nullptr) return ERROR;
  return first->region == second->region ? TRUE : FALSE;
}

BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush) {
  HDC__* dc = Dc(hdc);
  auto* shape = Find<RegionObject>(region, OBJ_REGION);
  auto* fill = Find<BrushObject>(brush, OBJ_BRUSH);
  if (dc == nullptr || shape == nullptr || fill == nullptr) return FALSE;
  if (fill->hollow) return TRUE;
  zun::ui::detail::Drawing drawing(*dc);
  // Iterating a QRegion gives rectangles that together make up its area, so any shape can be
  // filled piece by piece.
  for (const QRect& part : shape->region) drawing.Painter().fillRect(part, ColorOf(fill->color));
  drawing.Touch(shape->region.boundingRect());
  return TRUE;
}

BOOL InvertRgn(HDC hdc, HRGN region) {
  HDC__* dc = Dc(hdc);
  auto* shape = Find<RegionObject>(region, OBJ_REGION);
  if (dc == nullptr || shape == nullptr) return FALSE;
  zun::ui::detail::Drawing drawing(*dc);
  // The rectangles of a QRegion do not overlap, so each pixel is inverted exactly once; a second
  // pass over one would undo it. FillByRop reports each piece for the repaint.
  for (const QRect& part : shape->region) zun::ui::detail::FillByRop(drawing, *dc, part, DSTINVERT);
  return TRUE;
}

int SelectClipRgn(HDC hdc, HRGN region) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return ERROR;
  // A null region removes the caller's clip. The context's paint_clip still applies.
  if (region == nullptr) {
    dc->state.clip.reset();
    return SIMPLEREGION;
  }
  auto* shape = Find<RegionObject>(region, OBJ_REGION);
  if (shape == nullptr) return ERROR;
  // Stored as a copy, so moving, combining or deleting the region afterwards does not affect the
  // context.
  dc->state.clip = shape->region;
  return KindOf(shape->region);
}

namespace zun::ui {

// Compares without regard to case but otherwise exactly, so "Courier New" is found and "Courier
// New Bold" falls through to the default family.
std::string FontFamilyFor(std::string_view face) {
  struct Mapping {
    std::string_view face;
    std::string_view family;
  };
  static constexpr Mapping kMappings[] = {
      {"arial", "Liberation Sans"},          {"helvetica", "Liberation Sans"},
      {"times new roman", "Liberation Serif"}, {"courier new", "Liberation Mono"},
      {"courier", "Liberation Mono"},        {"lucida console", "Liberation Mono"},
      {"terminal", "DejaVu Sans Mono"},      {"fixedsys", "DejaVu Sans Mono"},
  };
  std::string lower(face);
  // The parameter is an unsigned char because std::tolower is undefined for negative values, which
  // plain char can give for bytes above 127.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const Mapping& mapping : kMappings) {
    if (lower == mapping.face) return std::string(mapping.family);
  }
  // MS Sans Serif, MS Shell Dlg, System, Tahoma, Verdana and unknown faces.
  return "DejaVu Sans";
}

QImage ImageOf(HDC hdc) {
  HDC__* dc = detail::Dc(hdc);
  if (dc == nullptr) return QImage();
  std::lock_guard lock(dc->surface->mutex);
  dc->surface->SyncIn();
  // A deep copy, made under the lock: the result stays unchanged while the surface is drawn on,
  // and does not depend on DIB memory that an in-place picture merely points to.
  return dc->surface->image.copy();
}

QImage ImageOf(HBITMAP bitmap) {
  auto* object = detail::Find<detail::BitmapObject>(bitmap, OBJ_BITMAP);
  if (object == nullptr) return QImage();
  std::lock_guard lock(object->surface->mutex);
  object->surface->SyncIn();
  return object->surface->image.copy();
}

}  // namespace zun::ui

namespace zun::ui::detail {

// Makes a bitmap that holds a copy of the picture as RGB32. Null comes back for sizes that
// CreateCompatibleBitmap refuses, an empty picture among them.
HBITMAP BitmapFromImage(const QImage& image) {
  HBITMAP bitmap = CreateCompatibleBitmap(nullptr, image.width(), image.height());
  if (bitmap == nullptr) return nullptr;
  auto* object = Find<BitmapObject>(bitmap, OBJ_BITMAP);
  std::lock_guard lock(object->surface->mutex);
  object->surface->image = image.convertToFormat(QImage::Format_RGB32);
  object->surface->SyncOut();
  return bitmap;
}

// Paints in source-over mode, so transparent parts of the picture let the surface show through,
// unlike the blits, which replace or combine pixels. The clip of the context applies.
bool DrawImage(HDC hdc, int x, int y, const QImage& image) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return false;
  Drawing drawing(*dc);
  drawing.Painter().setCompositionMode(QPainter::CompositionMode_SourceOver);
  drawing.Painter().drawImage(QPoint(x, y), image);
  drawing.Touch(QRect(QPoint(x, y), image.size()));
  return true;
}

}  // namespace zun::ui::detail
