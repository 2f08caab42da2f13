// The library's exports. All calls share the one set of work planes, so each takes the
// library lock for its whole run; pictures the planes cannot hold are left alone, and so is
// a destination when memory runs out: no exception leaves the library.
#include <mutex>
#include <new>

#include "work_planes.h"

#define CLARIVO_EXPORT __attribute__((visibility("default")))

namespace {

struct Library {
  std::mutex lock;
  zun::clarivo::WorkPlanes planes;
};

// Static storage: the planes exist, zero-filled, for as long as the library is loaded.
Library& TheLibrary() {
  static Library library;
  return library;
}

bool Fits(int width, int height) {
  return width >= 1 && height >= 1 && width <= zun::clarivo::kPlaneWidth && height <= zun::clarivo::kPlaneHeight;
}

}  // namespace

extern "C" {

CLARIVO_EXPORT INT Enhancement(BYTE* pixels, INT width, INT height) {
  if (!Fits(width, height)) return 1;
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.lock);
  library.planes.Load(pixels, width, height);
  zun::clarivo::Enhance(library.planes, width, height);
  library.planes.Store(pixels, width, height);
  return 1;
}

CLARIVO_EXPORT INT Zoom(const BYTE* source, INT sourceWidth, INT sourceHeight, BYTE* destination, INT destinationWidth,
                        INT destinationHeight) {
  if (!Fits(sourceWidth, sourceHeight) || !Fits(destinationWidth, destinationHeight)) return 1;
  Library& library = TheLibrary();
  std::lock_guard<std::mutex> hold(library.lock);
  library.planes.Load(source, sourceWidth, sourceHeight);
  // The resampling's tap tables are the only memory a call takes; without it the
  // destination is left as it is, as for a picture the planes cannot hold.
  try {
    zun::clarivo::Resample(library.planes, sourceWidth, sourceHeight, destinationWidth, destinationHeight);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  library.planes.Store(destination, destinationWidth, destinationHeight);
  return 1;
}

}  // extern "C"
