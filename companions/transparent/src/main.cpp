// Transparent: the splash the TV program starts with "/S" while it opens the card.
#include <QApplication>
#include <string>
#include <vector>

#include "transparent/splash.h"
#include "transparent/splash_widget.h"
#include "ui/qt_pump.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  if (!zun::transparent::AcceptsArguments(arguments)) return 1;
  if (!zun::transparent::MayStart(arguments)) return 0;  // a splash is already shown

  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  zun::transparent::SplashWidget widget;
  zun::transparent::CSplashWnd window(widget);
  if (!window.Create()) return 1;
  widget.show();
  return QApplication::exec();
}
