// ZunTVDVBT: the TV program. It takes no command line: its settings are ZunDVBT.ini, its
// channel tables and skins lie in [APP_PATH] PATH, and the card is reached through the
// device host.
#include <malloc.h>

#include <QApplication>
#include <csignal>
#include <cstdio>
#include <filesystem>

#include "com/factory.h"
#include "end_signals.h"
#include "media/event_window.h"
#include "tv_program.h"
#include "ui/program_messages.h"
#include "ui/qt_message_box.h"
#include "ui/qt_pump.h"
#include "ui/window.h"
#include "win/msgbox.h"

namespace {

// Blocks from this size on are mapped on their own (glibc's first threshold, kept fixed).
constexpr int kLargeBlockBytes = 128 * 1024;

}  // namespace

int main(int argc, char** argv) {
  // A write past the process's file-size limit fails (EFBIG) as a write onto a full disk
  // does, instead of ending the program: the recording's writer reports it and the TV window
  // stops the recording and warns.
  std::signal(SIGXFSZ, SIG_IGN);
  // Every program change stops and runs the graph, whose new worker threads allocate the
  // pictures and samples of the new program. With the allocator's sliding threshold, after
  // the first large block is freed such blocks come from the worker threads' own arenas
  // instead of the system, and an arena keeps what was freed in it: each change left about
  // a megabyte resident in yet another arena. At a fixed threshold every block of a picture's
  // size is mapped and goes back to the system when it is freed.
  mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
  QApplication application(argc, argv);
  // SIGTERM and SIGINT end the program as Alt+X does, once it has started.
  zun::tvwindow::EndOnSignals end_signals;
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
    if (program.Start()) {
      // The window's handle is taken once: asking the window for it after its end would
      // make a new one.
      const HWND tv = program.Window().Handle();
      end_signals.Watch([tv] { PostMessage(tv, WM_ZUN_CLOSE_TV, 0, 0); });
      application.exec();
    }
  }
  CoUninitialize();
  return 0;
}
