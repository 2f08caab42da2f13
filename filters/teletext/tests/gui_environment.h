// One QGuiApplication on the offscreen platform for the tests that draw pages.
#pragma once

#include <QGuiApplication>
#include <memory>

namespace zun::teletext::testing {

inline void EnsureGuiApplication() {
  static int argc = 1;
  static char name[] = "ttx_tests";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QGuiApplication> app;
  if (QGuiApplication::instance() == nullptr) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QGuiApplication>(argc, argv);
  }
}

}  // namespace zun::teletext::testing
