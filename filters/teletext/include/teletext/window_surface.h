// How a teletext view reaches its window: the size of the window's client area and the
// picture drawn for it. The window layer installs its own; until then a view keeps its
// last picture as its window's content and takes the page size as the client size.
#pragma once

#include <QImage>
#include <QSize>
#include <functional>

#include "ui/messages.h"

namespace zun::teletext {

struct WindowSurface {
  std::function<QSize(HWND)> client_size;         // empty: the page size
  std::function<void(HWND, const QImage&)> blit;  // copies a picture into the window
};

void SetWindowSurface(WindowSurface surface);
WindowSurface CurrentWindowSurface();

}  // namespace zun::teletext
