// Lets the Qt event loop of a program drive the calling thread's message queue: posted and
// sent messages and due timers are dispatched as soon as they arrive, also inside Qt's
// nested loops (dialogs, message boxes, menus). WM_QUIT ends the Qt application.
#pragma once

#include <memory>

namespace zun::ui {

class QtMessagePump {
 public:
  // Needs a QCoreApplication (or QApplication) on the calling thread.
  QtMessagePump();
  ~QtMessagePump();
  QtMessagePump(const QtMessagePump&) = delete;
  QtMessagePump& operator=(const QtMessagePump&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zun::ui
