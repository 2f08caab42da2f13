/*
 * Opens and closes drawing contexts, keeping a process-wide count of the open ones, and draws
 * bitmaps through StretchDIBits.
 */
#include "av/drawdib.h"

#include <atomic>
#include <new>

struct DrawDibContext {
  int draws = 0;
};

namespace {
std::atomic<int> open_contexts{0};
}

HDRAWDIB DrawDibOpen() {
  // A failed allocation yields null and is not counted, so the count matches the contexts handed
  // out.
  auto* context = new (std::nothrow) DrawDibContext();
  if (context != nullptr) ++open_contexts;
  return context;
}

BOOL DrawDibClose(HDRAWDIB context) {
  if (context == nullptr) return FALSE;
  delete context;
  --open_contexts;
  return TRUE;
}

BOOL DrawDibDraw(HDRAWDIB context, HDC hdc, int x, int y, int width, int height, const BITMAPINFOHEADER* header,
                 const void* bits, int source_x, int source_y, int source_width, int source_height, UINT) {
  if (context == nullptr || hdc == nullptr || header == nullptr || bits == nullptr) return FALSE;
  // A negative size means drawing unscaled in that direction.
  if (width < 0) width = source_width;
  if (height < 0) height = source_height;
  BITMAPINFO info{};
  info.bmiHeader = *header;
  // Counted before the blit, so a draw that then fails counts too.
  ++context->draws;
  return StretchDIBits(hdc, x, y, width, height, source_x, source_y, source_width, source_height, bits, &info,
                       DIB_RGB_COLORS, SRCCOPY) != 0;
}

namespace zun::av {

int OpenDrawDibContexts() {
  return open_contexts.load();
}

}  // namespace zun::av
