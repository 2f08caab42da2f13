// ZunTVDVBT: the TV program. It takes no command line: its settings are ZunDVBT.ini, its
// channel tables and skins lie in [APP_PATH] PATH, and the card is reached through the
// device host.
#include <QApplication>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "com/factory.h"
#include "media/event_window.h"
#include "tv_program.h"
#include "ui/qt_message_box.h"
#include "ui/qt_pump.h"
#include "ui/window.h"
#include "win/msgbox.h"

int main(int argc, char** argv) {
  // A write past the process's file-size limit fails (EFBIG) as a write onto a full disk
  // does, instead of ending the program: the recording's writer reports it and the TV window
  // stops the recording and warns.
  std::signal(SIGXFSZ, SIG_IGN);
  QApplication application(argc, argv);
  zun::ui::QtMessagePump pump;
  zun::ui::QtMessageBoxPresenter boxes;
  zun::win::ScopedMessageBoxPresenter presenter(boxes);
  // The filters are the plug-ins beside the program.
  const std::filesystem::path folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  zun::com::RegisterPlugins(folder.c_str());
  // The graphs announce their events to the TV window by a posted message (a recording
  // whose writes fail is stopped there); the media layer posts through the window layer.
  zun::media::SetWindowMessagePoster([](OAHWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    PostMessage(reinterpret_cast<HWND>(window), message, wparam, lparam);
  });
  {
    zun::tvwindow::TvProgram program;
    // What the program watched is printed as it ends.
    program.Window().on_destroying = [&program] {
      program.BeforeShutdown();
      std::fputs(zun::tvwindow::FormatReport(program.Report()).c_str(), stdout);
      std::fflush(stdout);
    };
    // The loop ends with the TV window whatever the other windows would answer a close:
    // the control panel and the program panel take a close as a request to end the
    // program, so a quit that asks every window first would be refused.
    program.Window().on_destroyed = [] { QApplication::exit(0); };
    // The TV window's construction initialises COM.
    if (program.Start()) application.exec();
  }
  CoUninitialize();
  return 0;
}
