// One QGuiApplication on the offscreen platform for the tests that draw pages. It lives
// until the process ends: Qt's own statics go first at exit, so it is never destroyed.
#pragma once

#include <QGuiApplication>

namespace zun::teletext::testing {

inline void EnsureGuiApplication() {
  static int argc = 1;
  static char name[] = "ttx_tests";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);  // QCoreApplication::instance() keeps it
  }
}

}  // namespace zun::teletext::testing
