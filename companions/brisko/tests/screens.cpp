// Shows the tray menu and the power-off countdown on the X display it runs on and keeps a
// screenshot of each in the folder it is given; then the remote's power key closes a TV
// program and, pressed again, offers the countdown, which the user cancels with a click on
// Exit: the computer's power is never asked to go off. Run by the tests on a virtual X
// server.
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "brisko/power.h"
#include "brisko/remote_keys.h"
#include "brisko/tray_frame.h"
#include "brisko_fakes.h"
#include "title/title.h"
#include "ui/message_loop.h"
#include "ui/program_messages.h"
#include "ui/qt_pump.h"
#include "ui/testing/user_input.h"

namespace {

void KeepScreen(const std::string& path) {
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(path));
}

// The TV program as the tray program finds it: a window under its title that closes when
// told to.
class TvStandIn final : public zun::ui::Window {
 public:
  ~TvStandIn() override { Destroy(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_ZUN_CLOSE_TV) {
      Destroy();
      return 0;
    }
    return Window::WindowProc(message, wParam, lParam);
  }
};

std::string TvTitle() {
  char title[MAX_PATH] = {};
  GetDVBTitle(1, title, sizeof title);
  return title;
}

// Waits on the program's thread until `done` holds, at most `milliseconds`.
bool WaitUntil(const std::function<bool()>& done, int milliseconds) {
  for (int waited = 0; waited < milliseconds && !done(); waited += 20) {
    QApplication::processEvents();
    zun::ui::DispatchFor(20);
  }
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  zun::brisko::testing::FakeBoard board;
  zun::brisko::testing::FakeLauncher launcher;
  zun::brisko::testing::FakePower power;
  zun::brisko::CRemoteFrame frame({.board = &board, .power = &power, .launcher = &launcher});
  if (!frame.Create()) return 1;

  // The menu as the tray icon opens it.
  bool menu_shown = false;
  QTimer::singleShot(300, [&] {
    auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    menu_shown = popup != nullptr && popup->isVisible();
    KeepScreen(folder + "/xvfb_tray_menu.png");
    if (popup != nullptr) popup->close();
  });
  TrackPopupMenu(frame.TrayMenu(), TPM_RETURNCMD, 120, 80, 0, frame.Handle(), nullptr);

  // The countdown three seconds in.
  zun::brisko::CAutoPowerOffDlg dialog;
  if (!dialog.CreateModeless(nullptr)) return 1;
  ShowWindow(dialog.Handle(), SW_SHOW);
  for (int i = 0; i < 60; ++i) SendMessage(dialog.Handle(), WM_TIMER, zun::brisko::CAutoPowerOffDlg::kTickTimer, 0);
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    zun::ui::DispatchFor(10);
  }
  KeepScreen(folder + "/xvfb_power_off.png");
  DestroyWindow(dialog.Handle());

  // The power key closes the TV program and arms; pressed again after more than four
  // seconds (within the arming), it offers the countdown, and the user clicks Exit.
  TvStandIn tv;
  if (!tv.Create(TvTitle(), true)) return 1;
  board.codes.push_back(zun::brisko::kPowerKey);
  // The second press must come more than four seconds after the first was read and before
  // the arming's 4.5 s end, so it is timed from the read, not from the TV program's close,
  // which a loaded machine may see late.
  if (!WaitUntil([&] { return board.codes.empty(); }, 5000)) {
    std::fprintf(stderr, "failed: the power key was never read\n");
    return 4;
  }
  const auto first_read = std::chrono::steady_clock::now();
  if (!WaitUntil([&] { return !IsWindow(tv.Handle()); }, 5000)) {
    std::fprintf(stderr, "failed: the power key did not close the TV program\n");
    return 4;
  }
  zun::ui::testing::UserInput user;
  bool clicked = false;
  bool countdown_drawn = false;
  QImage countdown;
  zun::ui::testing::UserScript script([&] {
    const HWND shown = user.WaitForWindow("Auto power off");
    if (shown == nullptr) return false;
    user.Pause(1500);
    countdown = user.Screenshot(folder, "xvfb_power_off_cancelled.png");
    RECT box{};
    GetWindowRect(shown, &box);
    countdown_drawn = zun::ui::testing::AreaDrawn(countdown, box);
    user.Click(user.ControlCentre(shown, zun::brisko::CAutoPowerOffDlg::kExit));
    clicked = true;
    return user.WaitFor([&] { return !IsWindow(shown) || !IsWindowVisible(shown); });
  });
  const auto since_read =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - first_read);
  QTimer::singleShot(std::max(std::chrono::milliseconds(4200) - since_read, std::chrono::milliseconds(0)),
                     [&] { board.codes.push_back(zun::brisko::kPowerKey); });
  const bool cancelled = script.Finish();
  // The countdown had ten seconds; it ended at the click, and nothing asked for the power.
  WaitUntil([] { return false; }, 300);
  const bool no_power_off = power.requests.empty();
  if (!cancelled || !clicked) std::fprintf(stderr, "failed: the countdown was not shown and cancelled by Exit\n");
  if (!no_power_off) std::fprintf(stderr, "failed: the power-off was asked for after Exit\n");
  if (!countdown_drawn) std::fprintf(stderr, "failed: the countdown did not show on the screen\n");
  if (!menu_shown) return 3;
  return cancelled && clicked && no_power_off && countdown_drawn ? 0 : 5;
}
