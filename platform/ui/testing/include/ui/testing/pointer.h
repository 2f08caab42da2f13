// The pointer's picture as the X server shows it, for tests that see whether a program
// hid it or changed its shape.
#pragma once

#include <QImage>

namespace zun::ui::testing {

// The pointer's picture on $DISPLAY (XFixes), transparent where it has no ink; null without
// a display or the extension.
QImage PointerImage();
// The pixels of a pointer's picture that show something.
int PointerInk(const QImage& pointer);

}  // namespace zun::ui::testing
