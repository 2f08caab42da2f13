// The desktop's inhibitors over D-Bus: the screen saver's on the session bus and the login
// manager's idle and sleep locks on the system bus. Each is taken once and let go on
// request; the bus drops a cookie and the kernel closes a lock's descriptor when the
// process ends. Without a bus (or the service) a hold does nothing.
#pragma once

#include <memory>

namespace zun::ui::detail {

enum class Inhibition { kScreenSaver, kIdle, kSleep };

class Inhibitors {
 public:
  virtual ~Inhibitors() = default;
  // Takes (`on`) or lets go of one inhibition; true when it is now as asked.
  virtual bool Hold(Inhibition what, bool on) = 0;
};

std::unique_ptr<Inhibitors> MakeDBusInhibitors();

// Whether the session or the system bus may be there: its address is set or its socket is in
// the usual place. Without it the bus is not tried, so nothing is started to find one.
bool SessionBusMayExist();
bool SystemBusMayExist();

}  // namespace zun::ui::detail
