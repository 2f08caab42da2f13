// skincheck FILE: loads the skin FILE, asks it for every bitmap of the TV window and its
// panels, releases them and unloads it, then writes "usable" and ends with 0. The TV
// program runs it before it loads a skin itself: a damaged skin faults or hangs here, in a
// process of its own, not in the program.
#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tvcore/skin/skin_loader.h"
#include "tvcore/skin/skin_probe.h"
#include "ui/gdi.h"
#include "win/module.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SKIN\n", argv[0]);
    return 2;
  }
  // A skin draws with the window layer, which draws with Qt; nothing is shown, and Qt's
  // notes on its surroundings are no answer of the checker's.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  QGuiApplication application(argc, argv);
  std::error_code error;
  const std::string file = std::filesystem::absolute(argv[1], error).string();
  HMODULE skin = LoadLibrary(file.c_str());
  if (skin == nullptr) return 1;
  // A library without the export loads and is told apart by the caller itself.
  if (const auto load_bitmap =
          reinterpret_cast<ZunLoadBitmapFunction>(GetProcAddress(skin, zun::tvcore::kSkinExport))) {
    for (const int id : zun::tvcore::kEverySkinId) {
      if (HBITMAP bitmap = load_bitmap(id)) DeleteObject(bitmap);
    }
  }
  FreeLibrary(skin);
  std::printf("%s\n", zun::tvcore::kSkinCheckAnswer);
  return 0;
}
