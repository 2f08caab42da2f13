// The colours of the flat test skin: each of the TV window's bitmaps is one colour all over.
#pragma once

#include "ui/gdi.h"

namespace zun::tvcore::testing {

// The skin layout's size.
inline constexpr int kFlatSkinWidth = 365;
inline constexpr int kFlatSkinHeight = 282;

struct FlatSkinBitmap {
  int id;
  COLORREF colour;
};
inline constexpr FlatSkinBitmap kFlatSkinBitmaps[] = {
    {138, RGB(200, 40, 40)},  {139, RGB(40, 200, 40)},  {140, RGB(40, 40, 200)},
    {151, RGB(200, 200, 40)}, {152, RGB(200, 40, 200)},
};

}  // namespace zun::tvcore::testing
