#include "end_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

namespace zun::tvwindow {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT};
constexpr int kAgainMs = 500;

// The pipe's end the handler writes to: a handler can reach nothing but a value of its own
// process, so this one value is the process's.
volatile sig_atomic_t g_write_end = -1;

void OnSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a request to close: the byte is not needed.
  [[maybe_unused]] const ssize_t written = ::write(g_write_end, &byte, 1);
  errno = saved;
}

void SetHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Calls the signal interrupts go on, so no other part of the program sees it.
  action.sa_flags = SA_RESTART;
  for (const int signal_number : kSignals) ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

EndOnSignals::EndOnSignals() {
  int ends[2] = {-1, -1};
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
  read_end_ = ends[0];
  write_end_ = ends[1];
  g_write_end = write_end_;
  SetHandler(OnSignal);
}

EndOnSignals::~EndOnSignals() {
  if (write_end_ < 0) return;
  SetHandler(SIG_DFL);
  g_write_end = -1;
  notifier_.reset();
  ::close(read_end_);
  ::close(write_end_);
}

void EndOnSignals::Watch(std::function<void()> ask_to_close) {
  if (read_end_ < 0) return;
  ask_to_close_ = std::move(ask_to_close);
  again_.setInterval(kAgainMs);
  QObject::connect(&again_, &QTimer::timeout, [this] { ask_to_close_(); });
  notifier_ = std::make_unique<QSocketNotifier>(static_cast<qintptr>(read_end_), QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Take(); });
}

void EndOnSignals::Take() {
  char bytes[64];
  while (::read(read_end_, bytes, sizeof(bytes)) > 0) {
  }
  ask_to_close_();
  if (!again_.isActive()) again_.start();
}

}  // namespace zun::tvwindow
