// Shows the tray menu and the power-off countdown on the X display it runs on and keeps a
// screenshot of each in the folder it is given. Run by the tests on a virtual X server.
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <string>

#include "brisko/power.h"
#include "brisko/tray_frame.h"
#include "brisko_fakes.h"
#include "ui/message_loop.h"
#include "ui/qt_pump.h"

namespace {

void KeepScreen(const std::string& path) {
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(path));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  zun::brisko::testing::FakeBoard board;
  zun::brisko::testing::FakeLauncher launcher;
  zun::brisko::RemoteFrame frame({.board = &board, .launcher = &launcher});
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
  zun::brisko::AutoPowerOffDialog dialog;
  if (!dialog.CreateModeless(nullptr)) return 1;
  ShowWindow(dialog.Handle(), SW_SHOW);
  for (int i = 0; i < 60; ++i) SendMessage(dialog.Handle(), WM_TIMER, zun::brisko::AutoPowerOffDialog::kTickTimer, 0);
  for (int i = 0; i < 20; ++i) {
    QApplication::processEvents();
    zun::ui::DispatchFor(10);
  }
  KeepScreen(folder + "/xvfb_power_off.png");
  return menu_shown ? 0 : 3;
}
