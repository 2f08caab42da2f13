// For a program a test runs on a virtual X server (ui/testing/virtual_x.h): lets the
// server draw, takes a screenshot into the test output and checks that a dialog's
// controls sit where its template puts them and show something there.
//
//   int main(int argc, char** argv) {          // <program> <output folder>
//     QApplication app(argc, argv);
//     zun::ui::QtMessagePump pump;
//     ... make the sheet, CreateModeless, MoveWindow ...
//     zun::ui::testing::Settle();
//     const QImage shot = zun::ui::testing::Screenshot(argv[1], "xvfb_my_page.png");
//     return zun::ui::testing::ControlsInPlace(shot, page, {1000, 1002}) ? 0 : 3;
//   }
#pragma once

#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "ui/dialog.h"
#include "ui/user.h"

namespace zun::ui::testing {

// Lets the X server map and draw the windows.
inline void Settle(int milliseconds = 700) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// The whole screen, kept as `folder`/`name`.
inline QImage Screenshot(const std::string& folder, const std::string& name) {
  const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
  shot.save(QString::fromStdString(folder + "/" + name));
  return shot;
}

// True when each control `ids` of `dialog` is at the place its template gives it and the
// screenshot shows more than one colour inside it. Prints what it finds.
inline bool ControlsInPlace(const QImage& shot, const Dialog& dialog, std::initializer_list<int> ids) {
  bool all = true;
  for (const int id : ids) {
    const ControlTemplate* control = nullptr;
    for (const ControlTemplate& candidate : dialog.Template().controls) {
      if (candidate.id == id) control = &candidate;
    }
    HWND item = GetDlgItem(dialog.Handle(), id);
    if (control == nullptr || item == nullptr) {
      std::printf("control %d missing\n", id);
      all = false;
      continue;
    }
    const RECT expected =
        DialogUnitsToPixels(dialog.Template(), control->x, control->y, control->width, control->height);
    POINT origin{0, 0};
    ClientToScreen(dialog.Handle(), &origin);
    RECT actual{};
    GetWindowRect(item, &actual);
    const bool placed = actual.left - origin.x == expected.left && actual.top - origin.y == expected.top;
    const QImage area = shot.copy(actual.left, actual.top, actual.right - actual.left, actual.bottom - actual.top);
    bool drawn = false;
    for (int y = 0; y < area.height() && !drawn; ++y) {
      for (int x = 0; x < area.width() && !drawn; ++x) drawn = area.pixel(x, y) != area.pixel(0, 0);
    }
    std::printf("control %d at %ld,%ld placed %d drawn %d\n", id, static_cast<long>(actual.left),
                static_cast<long>(actual.top), placed, drawn);
    all = all && placed && drawn;
  }
  return all;
}

}  // namespace zun::ui::testing
