// DrawDib: drawing device-independent bitmaps into a window's device context, stretched
// to a destination rectangle. A context is a handle the drawing code opens once and
// closes when done; drawing goes through the window layer's StretchDIBits.
#pragma once

#include "ui/gdi.h"

using HDRAWDIB = struct DrawDibContext*;

inline constexpr UINT DDF_SAME_HDC = 0x0004;

HDRAWDIB DrawDibOpen();
BOOL DrawDibClose(HDRAWDIB context);
// Draws `source_width` x `source_height` pixels of the DIB (`bits`, described by
// `header`) from (source_x, source_y) into (x, y, width, height) of `hdc`; -1 as a
// destination width or height takes the source's.
BOOL DrawDibDraw(HDRAWDIB context, HDC hdc, int x, int y, int width, int height, const BITMAPINFOHEADER* header,
                 const void* bits, int source_x, int source_y, int source_width, int source_height, UINT flags);

namespace zun::av {

// How many DrawDib contexts are open in the process (for the tests).
int OpenDrawDibContexts();

}  // namespace zun::av
