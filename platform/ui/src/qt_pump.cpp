/*
 * Serves the thread's message queue from Qt's event loop: the queue's wake descriptor or a
 * single-shot timer calls Drain, which dispatches a batch and arms the timer again. Construct it
 * on the thread whose queue it is to serve.
 */
#include "ui/qt_pump.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include "core.h"
#include "ui/message_loop.h"

namespace zun::ui {

struct QtMessagePump::State {
  // Declared first because the notifier's initialiser needs its descriptor.
  std::shared_ptr<detail::ThreadQueue> queue = detail::ThreadQueue::ForCurrentThread();
  QSocketNotifier notifier{static_cast<qintptr>(queue->WakeFd()), QSocketNotifier::Read};
  QTimer timer;

  void Drain() {
    queue->DrainWake();
    // A bounded batch, so a window that keeps posting to itself cannot starve Qt's events.
    int budget = 256;
    MSG msg{};
    while (budget > 0 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        QCoreApplication::exit(static_cast<int>(msg.wParam));
        return;
      }
      DispatchMessage(&msg);
      --budget;
    }
    // The wake signal was consumed above, so leftover messages need a new one to be handled on the
    // next turn.
    if (budget == 0 || queue->HasMessages()) queue->Wake();
    ArmTimer();
  }

  void ArmTimer() {
    const auto until = queue->UntilNextTimer();
    if (!until) {
      timer.stop();
      return;
    }
    // Rounded up, so 0.4 ms waits 1 ms instead of firing early. A capped wait merely drains and
    // arms again.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*until).count();
    timer.start(static_cast<int>(std::min<std::int64_t>(ms, 1'000'000)));
  }
};

QtMessagePump::QtMessagePump() : state_(std::make_unique<State>()) {
  state_->timer.setSingleShot(true);
  state_->timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&state_->notifier, &QSocketNotifier::activated, [state = state_.get()] { state->Drain(); });
  QObject::connect(&state_->timer, &QTimer::timeout, [state = state_.get()] { state->Drain(); });
  // Whatever arrived before the pump existed.
  state_->queue->Wake();
}

QtMessagePump::~QtMessagePump() = default;

}  // namespace zun::ui
