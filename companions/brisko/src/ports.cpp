/*
 * Puts the tray program's ports onto real services: the card through ZunDTV, the pointer through
 * X's XTest extension, power-off through logind on the system D-Bus, and program starts through
 * the Win32-style process calls. The two Open functions hand ownership to the caller. Only the
 * pointer can be missing, so its users have to accept null.
 */
#include "brisko/ports.h"

#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>

#include <cstdlib>

#include "device_host_link.h"
#include "win/process.h"
#include "win/sync.h"
#include "zundtv/zundtv.h"

// Last: Xlib's macros (None, Bool, Status...) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace zun::brisko {

int ZunDtvBoard::HWInit() {
  DeviceHostRuns();  // keeps the card listed for ZunDTV (see device_host_link.h)
  return ZUNDVB_HWInit();
}
void ZunDtvBoard::Free() {
  ZUNDVB_Free();
}
BYTE ZunDtvBoard::GetRemoteData() {
  return ZUNDVB_GetRemoteData();
}
BYTE ZunDtvBoard::GetRemoteFlag() {
  return ZUNDVB_GetRemoteFlag();
}
int ZunDtvBoard::SetRemoteFlag(unsigned flag) {
  return ZUNDVB_SetRemoteFlag(flag);
}

namespace {

constexpr unsigned kLeftButton = 1;

class XTestPointer final : public Pointer {
 public:
  explicit XTestPointer(Display* display) : display_(display) {}
  ~XTestPointer() override { XCloseDisplay(display_); }

  POINT Position() override {
    ::Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &root_x, &root_y, &x, &y, &mask);
    // The root coordinates are the ones returned, since x and y relate to the window passed in and
    // the moves work on the whole screen.
    return POINT{root_x, root_y};
  }
  void MoveTo(POINT point) override {
    XTestFakeMotionEvent(display_, -1, point.x, point.y, CurrentTime);
    // Xlib only queues the faked event; without the flush it could sit in the buffer until some
    // later request.
    XFlush(display_);
  }
  void LeftButton(bool down) override {
    XTestFakeButtonEvent(display_, kLeftButton, down ? True : False, CurrentTime);
    XFlush(display_);
  }

 private:
  Display* display_;
};

class Login1Power final : public Power {
 public:
  bool PowerOff(bool force) override {
    // A forced power-off is not interactive: it does not wait for an authentication agent.
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                                       "org.freedesktop.login1.Manager", "PowerOff");
    call << !force;
    const QDBusMessage reply = QDBusConnection::systemBus().call(call);
    // An error reply or a timeout has another message type and so counts as a refused power-off.
    return reply.type() == QDBusMessage::ReplyMessage;
  }
};

}  // namespace

// Null when there is no display or the server lacks XTest. On success the pointer object owns the
// connection and closes it when destroyed.
std::unique_ptr<Pointer> OpenXTestPointer() {
  if (std::getenv("DISPLAY") == nullptr) return nullptr;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return nullptr;
  int event = 0, error = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    XCloseDisplay(display);
    return nullptr;
  }
  return std::make_unique<XTestPointer>(display);
}

std::unique_ptr<Power> OpenLogin1Power() {
  return std::make_unique<Login1Power>();
}

INT_PTR ShellLauncher::Open(const std::string& file) {
  return reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
}

bool ShellLauncher::RunHidden(const std::string& command_line, DWORD timeout_ms) {
  STARTUPINFO startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcess takes a writable command line, so it gets a copy instead of the caller's
  // constant string.
  std::string line = command_line;
  if (!CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                     &process)) {
    return false;
  }
  // The wait's result is not looked at: true means the command was started, not that it succeeded.
  // After a timeout it runs on, as closing the handles does not end it.
  WaitForSingleObject(process.hProcess, timeout_ms);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return true;
}

}  // namespace zun::brisko
