/*
 * Takes messages from the calling thread's queue; WM_QUIT is posted again so that an outer loop
 * sees it too.
 */
#include "tvcore/message_pump.h"

#include "ui/message_loop.h"

namespace zun::tvcore {

bool ThreadMessagePump::PumpOne() {
  MSG msg{};
  if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) return true;
  if (msg.message == WM_QUIT) {
    PostQuitMessage(static_cast<int>(msg.wParam));
    return false;
  }
  DispatchMessage(&msg);
  return true;
}

void ThreadMessagePump::PumpAll() {
  zun::ui::PumpMessages();
}

}  // namespace zun::tvcore
