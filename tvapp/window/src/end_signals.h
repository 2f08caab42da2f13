// SIGTERM and SIGINT (a session's end, `kill`, Ctrl+C in a terminal) end the TV program as
// Alt+X does, so a recording gets its name and the settings are saved.
//
// The handlers only write a byte into a pipe; the UI thread reads it through a socket
// notifier and asks the TV window to close. A close the window refuses for the moment (the
// setup sheet is open) is asked again until the window takes it.
#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <memory>

namespace zun::tvwindow {

class EndOnSignals {
 public:
  // Catches SIGTERM and SIGINT from now on; a signal that comes before Watch is kept.
  EndOnSignals();
  // The signals end the process again as they do by default.
  ~EndOnSignals();
  EndOnSignals(const EndOnSignals&) = delete;
  EndOnSignals& operator=(const EndOnSignals&) = delete;

  // From the next turn of the UI thread's loop on, a signal (or one kept from before) calls
  // `ask_to_close`, and again every half second until the process ends.
  void Watch(std::function<void()> ask_to_close);

 private:
  void Take();

  int read_end_ = -1;
  int write_end_ = -1;
  std::function<void()> ask_to_close_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer again_;
};

}  // namespace zun::tvwindow
