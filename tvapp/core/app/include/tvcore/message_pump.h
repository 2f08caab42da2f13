// The calling thread's messages while it waits for a tune.
//
// A thread that tunes keeps its windows alive: it takes one message every 10 ms while the
// worker runs, and every queued message while it stops a worker. The TV program pumps the
// window layer's queue (ThreadMessagePump); tests script what a pumped message does.
#pragma once

namespace zun::tvcore {

class MessagePump {
 public:
  virtual ~MessagePump() = default;
  // Takes and dispatches at most one message of the calling thread. False when it took
  // WM_QUIT, which it has posted again so that the thread's own loop still ends.
  virtual bool PumpOne() = 0;
  // Dispatches every message queued for the calling thread now (WM_QUIT is left queued).
  virtual void PumpAll() = 0;
};

// The window layer's queue of the calling thread. Key messages arrive from the window
// layer already with their characters, so dispatching is all a message needs.
class ThreadMessagePump final : public MessagePump {
 public:
  bool PumpOne() override;
  void PumpAll() override;
};

}  // namespace zun::tvcore
