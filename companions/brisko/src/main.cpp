// Brisko: the suite's tray program (remote control, scheduled starts, power-off countdown,
// the card's re-initialisation after standby). Takes no arguments.
#include <time.h>
#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>

#include "brisko/app.h"
#include "brisko/ports.h"
#include "brisko/tray_frame.h"
#include "device_host_link.h"
#include "ui/qt_message_box.h"
#include "ui/qt_pump.h"

namespace {

// How far the boot-time clock (which runs on in standby) got ahead of the monotonic one.
std::chrono::milliseconds TimeAsleep() {
  timespec boot{}, monotonic{};
  clock_gettime(CLOCK_BOOTTIME, &boot);
  clock_gettime(CLOCK_MONOTONIC, &monotonic);
  return std::chrono::seconds(boot.tv_sec - monotonic.tv_sec) +
         std::chrono::milliseconds((boot.tv_nsec - monotonic.tv_nsec) / 1'000'000);
}

// A tray program started at log-on may come before the device host that holds the card.
constexpr auto kDeviceHostWait = std::chrono::seconds(30);

// The card while the event loop runs. Qt ends the program with exit() from inside its
// event loop when the X display goes away (the session ends, the server dies), while
// main's objects still live and hold the card: the libraries' static objects would then go
// before the card's ports that use them. The card is let go first and the program ends
// at once, with the failure Qt gives.
zun::brisko::Board* board_in_loop = nullptr;

void EndInsideTheLoop() {
  if (board_in_loop == nullptr) return;
  std::fprintf(stderr, "Brisko: ended from inside its event loop (the X display went away); the card is let go\n");
  std::exchange(board_in_loop, nullptr)->Free();
  std::fflush(nullptr);
  std::_Exit(EXIT_FAILURE);
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  zun::ui::QtMessagePump pump;
  zun::ui::QtMessageBoxPresenter presenter;
  zun::win::ScopedMessageBoxPresenter boxes(presenter);

  // Said on the terminal before the board is opened, so a missing host is not taken for a
  // missing card without a word.
  const bool host = zun::brisko::WaitForDeviceHost(
      kDeviceHostWait, [](const std::string& what) { std::fprintf(stderr, "Brisko: %s\n", what.c_str()); });
  if (!host) std::fprintf(stderr, "Brisko: the device host did not start; looking for the card without it\n");

  zun::brisko::ZunDtvBoard board;
  const auto pointer = zun::brisko::OpenXTestPointer();
  const auto power = zun::brisko::OpenLogin1Power();
  zun::brisko::ShellLauncher launcher;
  zun::brisko::CRemoteFrame frame(
      {.board = &board, .pointer = pointer.get(), .power = power.get(), .launcher = &launcher});
  switch (zun::brisko::StartTrayProgram(frame, board)) {
    case zun::brisko::StartUp::kRunning:
      break;
    case zun::brisko::StartUp::kAlreadyRunning:
      return 0;
    default:
      return 1;
  }

  // A resume from standby shows as the time the computer slept; the frame hears of it as
  // the power broadcast it would get on Windows.
  constexpr auto kSleepNoticed = std::chrono::seconds(2);
  std::chrono::milliseconds asleep = TimeAsleep();
  QTimer resume_watch;
  QObject::connect(&resume_watch, &QTimer::timeout, [&] {
    const std::chrono::milliseconds now = TimeAsleep();
    if (now - asleep > kSleepNoticed) PostMessage(frame.Handle(), WM_POWERBROADCAST, zun::brisko::kResumeAutomatic, 0);
    asleep = now;
  });
  resume_watch.start(1000);
  board_in_loop = &board;
  std::atexit(EndInsideTheLoop);
  const int result = QApplication::exec();
  board_in_loop = nullptr;
  return result;
}
