// A stand-in of the TV program for the tests: a window titled "ZunTV DVB-T" that appends
// every command it gets to the file named by ZUN_TV_RECORD, one "message-WM_USER wParam
// lParam" line each ("started" when it starts), says it is up with the ZunDVBTAp mutex, and
// ends on WM_ZUN_CLOSE_TV.
#include <cstdlib>
#include <fstream>
#include <string>

#include "ui/message_loop.h"
#include "ui/program_messages.h"
#include "ui/window.h"
#include "win/sync.h"

namespace {

void Note(const std::string& line) {
  const char* file = std::getenv("ZUN_TV_RECORD");
  if (file != nullptr) std::ofstream(file, std::ios::app) << line << "\n";
}

class TvWindow : public zun::ui::Window {
 public:
  ~TvWindow() override { Destroy(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message >= WM_USER && message < WM_USER + 0x1000) {
      Note(std::to_string(message - WM_USER) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
    }
    if (message == WM_ZUN_CLOSE_TV) {
      Destroy();
      PostQuitMessage(0);
      return 0;
    }
    return Window::WindowProc(message, wParam, lParam);
  }
};

}  // namespace

int main() {
  TvWindow window;
  if (!window.Create("ZunTV DVB-T")) return 1;
  const HANDLE ready = CreateMutex(nullptr, FALSE, "ZunDVBTAp");
  Note("started");
  const int code = zun::ui::RunMessageLoop();
  CloseHandle(ready);
  return code;
}
