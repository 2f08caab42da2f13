// The flat test skin: the TV window's five bitmaps in the skin layout, each one colour all
// over, made with the host's drawing calls; null for every other id.
#include "flat_skin_colours.h"

extern "C" [[gnu::visibility("default")]] HBITMAP ZunLoadBitmap(int id) {
  for (const auto& bitmap : zun::tvcore::testing::kFlatSkinBitmaps) {
    if (bitmap.id != id) continue;
    HBITMAP picture =
        CreateCompatibleBitmap(nullptr, zun::tvcore::testing::kFlatSkinWidth, zun::tvcore::testing::kFlatSkinHeight);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ previous = SelectObject(dc, picture);
    HBRUSH brush = CreateSolidBrush(bitmap.colour);
    const RECT all{0, 0, zun::tvcore::testing::kFlatSkinWidth, zun::tvcore::testing::kFlatSkinHeight};
    FillRect(dc, &all, brush);
    SelectObject(dc, previous);
    DeleteObject(brush);
    DeleteDC(dc);
    return picture;
  }
  return nullptr;
}
