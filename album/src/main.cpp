// ZunAlbum: the picture album. It takes "/V" (the compact window that waits for the TV
// program's still pictures), a picture path (its folder opens with the picture in the
// viewer), or nothing (the start folder). One instance runs at a time.
#include <QApplication>

#include "album/frame_logic.h"
#include "album/main_frame.h"
#include "album/strings.h"
#include "ui/qt_message_box.h"
#include "ui/qt_pump.h"
#include "win/sync.h"

int main(int argc, char** argv) {
  using namespace zun::album;
  // A second instance ends at once and leaves the first alone.
  const std::string mutex_name = LoadAlbumString(kIdsMutexName);
  if (HANDLE running = OpenMutex(SYNCHRONIZE, FALSE, mutex_name.c_str()); running != nullptr) {
    CloseHandle(running);
    return 1;
  }
  HANDLE instance = CreateMutex(nullptr, FALSE, mutex_name.c_str());
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  zun::ui::QtMessageBoxPresenter presenter;
  zun::win::ScopedMessageBoxPresenter boxes(presenter);
  std::vector<std::string> arguments(argv + 1, argv + argc);
  CMainFrame frame(BuildCommandLine(argc, argv), IsCompactSwitch(arguments));
  int result = 1;
  if (frame.CreateFrame() && frame.Start()) result = QApplication::exec();
  if (instance != nullptr) CloseHandle(instance);
  return result;
}
