// Uninstall: closes the suite's programs, deletes its data files and starts the
// installer's uninstall command. It takes no arguments.
#include <QApplication>

#include "status_window.h"
#include "ui/qt_message_box.h"
#include "ui/qt_pump.h"
#include "uninstall/uninstaller.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  zun::ui::QtMessageBoxPresenter presenter;
  zun::win::ScopedMessageBoxPresenter boxes(presenter);
  zun::uninstall::QtStatusWindow status;
  zun::uninstall::RunUninstall(status, {});
  return 0;
}
