// Where another program's window lies on the X display: the window layer places and draws
// only this program's windows, so a test finds the other one by its title on the server.
#pragma once

#include <QRect>
#include <optional>
#include <string>

namespace zun::panel::testing {

// The screen rectangle of the shown top-level X window titled `title`.
std::optional<QRect> XWindowArea(const std::string& title);

}  // namespace zun::panel::testing
