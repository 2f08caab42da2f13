// A second program for the tests between processes: it presses a button of another
// program's dialog, as a remote control's program does, by posting the button's command
// to the dialog it finds by its title.
//   channelsettings_press_button <dialog title> <button id>
// Exits with 0 once the command is posted, 3 when no such dialog shows within a minute.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "ui/controls.h"
#include "ui/window.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int button = std::atoi(argv[2]);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < deadline) {
    if (const HWND dialog = FindWindow(nullptr, argv[1]); dialog != nullptr) {
      return PostMessage(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0) != FALSE ? 0 : 4;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return 3;
}
