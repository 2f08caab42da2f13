// A second program for the tests between processes: it opens one window under the title it
// is given and reports on standard output what the window receives.
//   ui_test_peer <title> serve   answers and records messages until closed
//   ui_test_peer <title> hang    never looks at its messages
//   ui_test_peer <title> visible shows a window of its own (Qt, on the platform the
//                                environment names) and answers WM_USER + 5 with its
//                                screen position and WM_USER + 6 with its visibility
#include <unistd.h>

#include <QApplication>

#include <cstdio>
#include <string>

#include "ui/message_loop.h"
#include "ui/qt_pump.h"
#include "ui/window.h"

namespace {

class PeerWindow : public zun::ui::Window {
 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_USER + 1:
        std::printf("post %lu %ld\n", static_cast<unsigned long>(wParam), static_cast<long>(lParam));
        std::fflush(stdout);
        return 0;
      case WM_USER + 2:
        return static_cast<LRESULT>(wParam) + lParam;
      case WM_USER + 3:
        // Calls back the window named in wParam while its program waits for this answer.
        return SendMessage(reinterpret_cast<HWND>(wParam), WM_USER + 4, 20, 0) + 1;
      case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        const std::string text(static_cast<const char*>(data->lpData), data->cbData);
        std::printf("copy %lu %s from %s\n", static_cast<unsigned long>(data->dwData), text.c_str(),
                    wParam != 0 ? "sender" : "nobody");
        std::fflush(stdout);
        return static_cast<LRESULT>(data->cbData);
      }
      case WM_USER + 5: {
        RECT rect{};
        GetWindowRect(Handle(), &rect);
        return MAKELPARAM(rect.left, rect.top);
      }
      case WM_USER + 6:
        return IsWindowVisible(Handle());
      case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
      default:
        return Window::WindowProc(message, wParam, lParam);
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string mode = argv[2];
  if (mode == "visible") {
    QApplication app(argc, argv);
    zun::ui::QtMessagePump pump;
    PeerWindow window;
    zun::ui::WindowParams params;
    params.title = argv[1];
    params.style = WS_OVERLAPPED | WS_VISIBLE;
    params.x = 30;
    params.y = 40;
    params.width = 200;
    params.height = 100;
    if (!window.Create(params)) return 1;
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
  }
  PeerWindow window;
  if (!window.Create(argv[1])) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  if (mode == "hang") {
    for (;;) pause();
  }
  return zun::ui::RunMessageLoop();
}
