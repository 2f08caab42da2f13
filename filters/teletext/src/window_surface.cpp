/*
 * Keeps one process-wide window surface; a mutex guards both replacing it and reading it, and
 * readers get a copy.
 */
#include "teletext/window_surface.h"

#include <mutex>

namespace zun::teletext {
namespace {

std::mutex g_surface_lock;
WindowSurface g_surface;

}  // namespace

void SetWindowSurface(WindowSurface surface) {
  std::lock_guard lock(g_surface_lock);
  g_surface = std::move(surface);
}

WindowSurface CurrentWindowSurface() {
  std::lock_guard lock(g_surface_lock);
  return g_surface;
}

}  // namespace zun::teletext
