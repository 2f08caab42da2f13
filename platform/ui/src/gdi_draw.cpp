// Drawing: pixels, lines and shapes with the selected pen and brush, rectangles and
// regions filled, framed and inverted, and fills by raster operation.
#include <QPen>
#include <QPolygon>
#include <algorithm>
#include <utility>

#include "gdi_dc.h"
#include "gdi_internal.h"
#include "gdi_values.h"

namespace zun::ui::detail {
namespace {

// The drawing calls share one pattern: check the handles, open a Drawing on the context, paint
// through its QPainter and report the changed area with Touch. The Drawing holds the surface's
// lock and applies the clip; when it goes out of scope it writes the DIB bits back and asks the
// window to repaint what was touched. Pens and brushes are translated to Qt's when a shape is
// drawn, so a call uses whatever is selected at that moment. Fills by raster operation meet in
// FillByRop, which the blitting code also uses for operations without a source.
QPen PenFor(const PenObject& pen) {
  if (pen.style == PS_NULL) return QPen(Qt::NoPen);
  QPen result(ColorOf(pen.color));
  result.setWidth(std::max(pen.width, 1));
  // A pen of width 0 or 1 is cosmetic: it stays one pixel wide under any painter transform.
  result.setCosmetic(pen.width <= 1);
  result.setStyle(pen.style == PS_DASH ? Qt::DashLine : pen.style == PS_DOT ? Qt::DotLine : Qt::SolidLine);
  result.setJoinStyle(Qt::MiterJoin);
  result.setCapStyle(Qt::SquareCap);
  return result;
}

QBrush BrushFor(const BrushObject& brush) {
  // With no brush a shape gets only its outline, and its inside keeps the old pixels.
  if (brush.hollow) return QBrush(Qt::NoBrush);
  return QBrush(ColorOf(brush.color));
}

}  // namespace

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
      // This mode ignores the source colour, so black is only a placeholder. A pixel 0x123456
      // becomes 0xEDCBA9, and a second inversion restores it.
      painter.setCompositionMode(QPainter::RasterOp_NotDestination);
      painter.fillRect(area, Qt::black);
      // The painter outlives this call, for instance while InvertRgn goes through its parts, so
      // the normal mode has to be put back for whatever is drawn next.
      painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
      break;
    case PATCOPY:
      // A hollow brush paints nothing, yet the operation still counts as done and returns true.
      if (!dc.state.brush->hollow) painter.fillRect(area, ColorOf(dc.state.brush->color));
      break;
    default:
      return false;
  }
  drawing.Touch(area);
  return true;
}

// Draws `source` into `target` of the context by the raster operation; the result keeps

bool DrawImage(HDC hdc, int x, int y, const QImage& image) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return false;
  Drawing drawing(*dc);
  // Pixels with alpha are blended over the surface; opaque ones replace what is there.
  drawing.Painter().setCompositionMode(QPainter::CompositionMode_SourceOver);
  drawing.Painter().drawImage(QPoint(x, y), image);
  drawing.Touch(QRect(QPoint(x, y), image.size()));
  return true;
}

}  // namespace zun::ui::detail

using zun::ui::detail::BrushObject;
using zun::ui::detail::ColorOf;
using zun::ui::detail::Dc;
using zun::ui::detail::Fail;
using zun::ui::detail::Find;
using zun::ui::detail::QRectOf;
using zun::ui::detail::RegionObject;

BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return Fail(ERROR_INVALID_HANDLE);
  zun::ui::detail::Drawing drawing(*dc);
  return zun::ui::detail::FillByRop(drawing, *dc, zun::ui::detail::NormalizedTarget(x, y, width, height), rop) ? TRUE
                                                                                                               : FALSE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return CLR_INVALID;
  zun::ui::detail::Drawing drawing(*dc);
  // The bounds can only be checked once the Drawing holds the lock. A point outside leaves the
  // touched area empty, so no repaint is asked for.
  if (!drawing.Image().rect().contains(x, y)) return CLR_INVALID;
  drawing.Painter().fillRect(QRect(x, y, 1, 1), ColorOf(color));
  drawing.Touch(QRect(x, y, 1, 1));
  return color;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return CLR_INVALID;
  // Opened for reading only: there is no painter, nothing is written back and no repaint follows.
  // Painter() must not be called on such a Drawing.
  zun::ui::detail::Drawing drawing(*dc, false);
  if (!drawing.Image().rect().contains(x, y)) return CLR_INVALID;
  const QRgb pixel = drawing.Image().pixel(x, y);
  // QRgb keeps red in the high byte and COLORREF in the low one, so pure red changes from
  // 0xFFFF0000 to 0x000000FF.
  return RGB(static_cast<BYTE>(qRed(pixel)), static_cast<BYTE>(qGreen(pixel)), static_cast<BYTE>(qBlue(pixel)));
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return FALSE;
  if (previous != nullptr) *previous = POINT{dc->state.position.x(), dc->state.position.y()};
  // The position belongs to the drawing state, so SaveDC and RestoreDC carry it along with the pen
  // and the colours.
  dc->state.position = QPoint(x, y);
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  HDC__* dc = Dc(hdc);
  if (dc == nullptr) return FALSE;
  const QPoint from = dc->state.position;
  const QPoint to(x, y);
  // The position moves even when the line has no length and nothing is drawn, so the next LineTo
  // starts here.
  dc->state.position = to;
  if (from == to) return TRUE;
  zun::ui::detail::Drawing drawing(*dc);
  QPainter& painter = drawing.Painter();
  painter.setPen(zun::ui::detail::PenFor(*dc->state.pen));
  // The last point is not drawn.
  const int dx = (to.x() > from.x()) - (to.x() < from.x());
  const int dy = (to.y() > from.y()) - (to.y() < from.y());
  if (from.x() == to.x() || from.y() == to.y()) {
    // Qt draws both ends, so the end is pulled back one pixel along the line: from (2,5) to (6,5)
    // only columns 2 to 5 are painted.
    painter.drawLine(from, to - QPoint(dx, dy));
  } else {
    painter.drawLine(from, to);
  }
  // A wide line covers pixels on both sides of its path, so the area is grown by the pen's width.
  drawing.Touch(QRect(from, to).normalized().adjusted(-dc->state.pen->width, -dc->state.pen->width,
                                                      dc->state.pen->width + 1, dc->state.pen->width + 1));
  return TRUE;
}

namespace {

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
      // Without a pen, drawRect would fill only the smaller inner rectangle, so the column and row
      // taken off in Shape are added back here.
      painter.fillRect(inner.adjusted(0, 0, 1, 1), painter.brush());
    } else {
      painter.drawRect(inner);
    }
  });
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  return Shape(hdc, left, top, right, bottom,
               [&](QPainter& painter, const QRect& inner) { painter.drawEllipse(inner); });
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int ellipse_width, int ellipse_height) {
  return Shape(hdc, left, top, right, bottom, [&](QPainter& painter, const QRect& inner) {
    // The caller gives the full width and height of the corner ellipse, while Qt takes radii.
    // Dividing by 2.0 keeps the half of an odd size: 5 gives 2.5.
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
  // Qt joins the last point to the first and fills by the odd-even rule, so areas that the outline
  // encloses twice stay unfilled.
  painter.drawPolygon(polygon);
  drawing.Touch(polygon.boundingRect().adjusted(-1, -1, 1, 1));
  return TRUE;
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  HDC__* dc = Dc(hdc);
  auto* fill = Find<BrushObject>(brush, OBJ_BRUSH);
  if (dc == nullptr || rect == nullptr || fill == nullptr) return 0;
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
  // An empty rectangle has to be caught first, since its bottom and right edges lie before its top
  // and left ones.
  if (area.isEmpty() || fill->hollow) return 1;
  zun::ui::detail::Drawing drawing(*dc);
  QPainter& painter = drawing.Painter();
  const QColor color = ColorOf(fill->color);
  painter.fillRect(QRect(area.left(), area.top(), area.width(), 1), color);
  // QRect::bottom() is the last row inside: top 10 and height 5 give row 14, so the frame stays
  // within the rectangle. The corners are painted twice in the same colour.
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
  // FillByRop reports the changed area itself, so there is no Touch here.
  return zun::ui::detail::FillByRop(drawing, *dc, QRectOf(*rect), DSTINVERT) ? TRUE : FALSE;
}

BOOL FillRgn(HDC hdc, HRGN region, HBRUSH brush) {
  HDC__* dc = Dc(hdc);
  auto* shape = Find<RegionObject>(region, OBJ_REGION);
  auto* fill = Find<BrushObject>(brush, OBJ_BRUSH);
  if (dc == nullptr || shape == nullptr || fill == nullptr) return FALSE;
  if (fill->hollow) return TRUE;
  zun::ui::detail::Drawing drawing(*dc);
  for (const QRect& part : shape->region) drawing.Painter().fillRect(part, ColorOf(fill->color));
  // The bounding rectangle is reported, so for an irregular region the repaint may cover more than
  // was filled.
  drawing.Touch(shape->region.boundingRect());
  return TRUE;
}

BOOL InvertRgn(HDC hdc, HRGN region) {
  HDC__* dc = Dc(hdc);
  auto* shape = Find<RegionObject>(region, OBJ_REGION);
  if (dc == nullptr || shape == nullptr) return FALSE;
  zun::ui::detail::Drawing drawing(*dc);
  // The rectangles of a QRegion do not overlap, so each pixel is inverted once; an overlap would
  // turn it back. One Drawing serves all parts, which gives a single write-back and a single
  // repaint request.
  for (const QRect& part : shape->region) zun::ui::detail::FillByRop(drawing, *dc, part, DSTINVERT);
  return TRUE;
}
