// A program that turns the screen saver and power switches off and on, and shows a window
// that refuses suspend, while a stand-in desktop (fake_inhibitors_program) on a private bus
// says what it holds.
//   ui_test_power hold    each switch held and let go in turn; at the end the screen saver
//                         and sleep are held and the program ends without letting go
//   ui_test_power nobus   the same calls without a bus answer as they would with one
// Exits with 0 when every step did what it should.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <cstdio>
#include <string>

#include "ui/messages.h"
#include "ui/power.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/user.h"
#include "ui/window.h"

namespace {

bool Check(bool good, const std::string& what) {
  std::printf("%s: %s\n", what.c_str(), good ? "yes" : "NO");
  return good;
}

// What the stand-in desktop holds for us.
std::string Held() {
  QDBusMessage call =
      QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1", "org.zun.Test", "State");
  const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
  return reply.arguments().isEmpty() ? std::string("no answer") : reply.arguments().front().toString().toStdString();
}

BOOL Get(UINT action) {
  BOOL value = FALSE;
  return SystemParametersInfo(action, 0, &value, 0) ? value : -1;
}

// A window that refuses to let the computer sleep, as the TV window does.
class Refusing : public zun::ui::Window {
 public:
  ~Refusing() override { Destroy(); }
  int queries = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_POWERBROADCAST) {
      ++queries;
      return BROADCAST_QUERY_DENY;
    }
    return Window::WindowProc(message, wParam, lParam);
  }
};

int Hold() {
  bool good = Check(Held() == "screensaver=0 idle=0 sleep=0", "nothing is held at first (" + Held() + ")");
  good = Check(Get(SPI_GETSCREENSAVEACTIVE) == TRUE && Get(SPI_GETLOWPOWERACTIVE) == TRUE &&
                   Get(SPI_GETPOWEROFFACTIVE) == TRUE,
               "the switches read as on") &&
         good;
  const struct {
    UINT set;
    UINT get;
    const char* held;
  } kSwitches[] = {{SPI_SETSCREENSAVEACTIVE, SPI_GETSCREENSAVEACTIVE, "screensaver=1 idle=0 sleep=0"},
                   {SPI_SETLOWPOWERACTIVE, SPI_GETLOWPOWERACTIVE, "screensaver=0 idle=1 sleep=0"},
                   {SPI_SETPOWEROFFACTIVE, SPI_GETPOWEROFFACTIVE, "screensaver=0 idle=1 sleep=0"}};
  for (const auto& each : kSwitches) {
    SystemParametersInfo(each.set, FALSE, nullptr, 0);
    good = Check(Get(each.get) == FALSE && Held() == each.held, std::string("off: ") + Held()) && good;
    SystemParametersInfo(each.set, TRUE, nullptr, 0);
    good = Check(Get(each.get) == TRUE && Held() == "screensaver=0 idle=0 sleep=0", "on again: " + Held()) && good;
  }
  // The execution state holds the display and the system while it lasts.
  const EXECUTION_STATE before = SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED);
  const std::string required = Held();
  good = Check(before == ES_CONTINUOUS && required == "screensaver=1 idle=1 sleep=1",
               "display and system required: " + required) &&
         good;
  const EXECUTION_STATE was = SetThreadExecutionState(ES_CONTINUOUS);
  const std::string released = Held();
  good = Check(was == (ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED) &&
                   released == "screensaver=0 idle=0 sleep=0",
               "ES_CONTINUOUS alone lets go: " + released) &&
         good;
  // A window that refuses suspend keeps the system awake while it is shown.
  {
    Refusing window;
    zun::ui::WindowParams params;
    params.title = "Refusing";
    params.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    params.width = 200;
    params.height = 100;
    if (!window.Create(params)) return 2;
    zun::ui::testing::Settle(300);
    good = Check(window.queries > 0 && Held() == "screensaver=0 idle=0 sleep=1",
                 "a window refusing suspend holds sleep: " + Held()) &&
           good;
  }
  zun::ui::testing::Settle(300);
  good = Check(Held() == "screensaver=0 idle=0 sleep=0", "gone, it lets go: " + Held()) && good;
  // Held when the program ends: the desktop lets go by itself.
  SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0);
  SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
  good = Check(Held() == "screensaver=1 idle=0 sleep=1", "held at the end: " + Held()) && good;
  return good ? 0 : 3;
}

int NoBus() {
  SystemParametersInfo(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, 0);
  SystemParametersInfo(SPI_SETLOWPOWERACTIVE, FALSE, nullptr, 0);
  bool good = Check(Get(SPI_GETSCREENSAVEACTIVE) == FALSE && Get(SPI_GETLOWPOWERACTIVE) == FALSE &&
                        Get(SPI_GETPOWEROFFACTIVE) == TRUE,
                    "without a bus the switches still read as set");
  good = Check(SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED) == ES_CONTINUOUS &&
                   SetThreadExecutionState(ES_CONTINUOUS) == (ES_CONTINUOUS | ES_DISPLAY_REQUIRED),
               "and the execution state answers") &&
         good;
  good = Check(SystemParametersInfo(0x9999, 0, nullptr, 0) == FALSE && SetThreadExecutionState(0x100) == 0,
               "unknown actions and states are refused") &&
         good;
  return good ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  const std::string mode = argv[1];
  if (mode == "hold") return Hold();
  if (mode == "nobus") return NoBus();
  return 2;
}
