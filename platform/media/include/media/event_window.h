// The seam between the graph's event notification and the window layer.
//
// IMediaEventEx::SetNotifyWindow names a window by number (OAHWND). The media layer
// knows no windows: the window layer (or the program) installs, once per process, the
// function that posts a message to such a window, typically
//   zun::media::SetWindowMessagePoster([](OAHWND w, UINT m, WPARAM wp, LPARAM lp) {
//     PostMessage(reinterpret_cast<HWND>(w), m, wp, lp);
//   });
// Without a poster, SetNotifyWindow still succeeds and the events only queue.
#pragma once

#include "media/interfaces.h"

namespace zun::media {

using WindowMessagePoster = void (*)(OAHWND window, UINT message, WPARAM wparam, LPARAM lparam);

// Installs the poster (null removes it); returns the previous one.
WindowMessagePoster SetWindowMessagePoster(WindowMessagePoster poster);

}  // namespace zun::media
