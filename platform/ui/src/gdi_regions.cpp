// Regions: made from rectangles, ellipses, rounded rectangles and polygons, combined,
// moved and asked about.
#include <utility>
#include <vector>

#include "gdi_objects.h"
#include "gdi_values.h"
#include "ui/region.h"

namespace zun::ui::detail {

// Wraps QRegion shapes in handles and works on them in place. The create functions build a shape
// through zun::ui::Region, turn it into a QRegion and pass it to MakeRegion, which registers it in
// the object table; the others look the handle up again with the region kind, so a handle to a pen
// or a deleted region is refused. The pointer returned here leads into the object itself and is
// valid only until that region is deleted.
const QRegion* RegionOf(HRGN region) {
  auto* object = Find<RegionObject>(region, OBJ_REGION);
  return object != nullptr ? &object->region : nullptr;
}

// The table holds the new object until DeleteObject is called on the handle, so the receiver has
// to delete it.
HRGN MakeRegion(QRegion region) {
  return reinterpret_cast<HRGN>(
      static_cast<GdiObject*>(Objects().Add(std::make_unique<RegionObject>(std::move(region)))));
}

}  // namespace zun::ui::detail

using zun::ui::detail::Find;
using zun::ui::detail::RectOf;
using zun::ui::detail::RegionKind;
using zun::ui::detail::RegionObject;

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  // Corners may come in either order: (10, 0, 2, 5) becomes (2, 0, 10, 5).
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
  // A fill mode other than WINDING is taken as alternate.
  const auto mode = fill_mode == WINDING ? zun::ui::FillMode::Winding : zun::ui::FillMode::Alternate;
  return zun::ui::detail::MakeRegion(zun::ui::Region::Polygon(corners, mode).ToQRegion());
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
  auto* target = Find<RegionObject>(dest, OBJ_REGION);
  auto* first = Find<RegionObject>(a, OBJ_REGION);
  // RGN_COPY reads only the first source, so b may be null; standing in the first region lets the
  // shared null check pass.
  auto* second = mode == RGN_COPY ? first : Find<RegionObject>(b, OBJ_REGION);
  if (target == nullptr || first == nullptr || second == nullptr || mode < RGN_AND || mode > RGN_COPY) return ERROR;
  // The result is built apart from the target because dest may be the same region as a or b.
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
    // Only RGN_COPY arrives here, since the range check above has turned away other modes.
    default:
      result = first->region;
      break;
  }
  target->region = std::move(result);
  return RegionKind(target->region);
}

int OffsetRgn(HRGN region, int dx, int dy) {
  auto* object = Find<RegionObject>(region, OBJ_REGION);
  if (object == nullptr) return ERROR;
  // Moves the region behind the handle itself; no new handle is made.
  object->region.translate(dx, dy);
  return RegionKind(object->region);
}

BOOL PtInRegion(HRGN region, int x, int y) {
  auto* object = Find<RegionObject>(region, OBJ_REGION);
  return object != nullptr && object->region.contains(QPoint(x, y)) ? TRUE : FALSE;
}

// Returns the region's kind, so an empty region yields NULLREGION with a zeroed box, while a bad
// handle or null box yields ERROR and writes nothing.
int GetRgnBox(HRGN region, LPRECT box) {
  auto* object = Find<RegionObject>(region, OBJ_REGION);
  if (object == nullptr || box == nullptr) return ERROR;
  *box = object->region.isEmpty() ? RECT{0, 0, 0, 0} : RectOf(object->region.boundingRect());
  return RegionKind(object->region);
}

BOOL EqualRgn(HRGN a, HRGN b) {
  auto* first = Find<RegionObject>(a, OBJ_REGION);
  auto* second = Find<RegionObject>(b, OBJ_REGION);
  // ERROR is zero in Windows, so callers see an invalid handle as "not equal".
  if (first == nullptr || second == nullptr) return ERROR;
  return first->region == second->region ? TRUE : FALSE;
}
