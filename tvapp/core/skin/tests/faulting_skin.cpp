// A skin library that faults when it is asked for a bitmap, as a damaged skin whose tables
// pass every check does: loading it must not take the caller down.
#include "ui/gdi.h"

extern "C" [[gnu::visibility("default")]] HBITMAP ZunLoadBitmap(int id) {
  volatile HBITMAP* nowhere = nullptr;
  return nowhere[id];
}
