#include "win/thread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "kernel_object.h"

namespace zun::win {
namespace {

struct ThreadLevel {
  int level = THREAD_PRIORITY_NORMAL;
  std::optional<int> base_nice;  // the nice value before the first level was set
};

thread_local ThreadLevel current_thread_level;

std::optional<int> NiceStep(int priority) {
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
      return 19;
    case THREAD_PRIORITY_LOWEST:
      return 10;
    case THREAD_PRIORITY_BELOW_NORMAL:
      return 5;
    case THREAD_PRIORITY_NORMAL:
      return 0;
    case THREAD_PRIORITY_ABOVE_NORMAL:
      return -5;
    case THREAD_PRIORITY_HIGHEST:
      return -10;
    case THREAD_PRIORITY_TIME_CRITICAL:
      return -20;
    default:
      return std::nullopt;
  }
}

// On Linux a thread id names the thread alone for PRIO_PROCESS.
id_t ThreadId() {
  return static_cast<id_t>(syscall(SYS_gettid));
}

}  // namespace
}  // namespace zun::win

HANDLE GetCurrentThread() {
  return zun::win::CurrentThreadPseudoHandle();
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  using namespace zun::win;
  if (thread != CurrentThreadPseudoHandle()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const std::optional<int> step = NiceStep(priority);
  if (!step) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ThreadLevel& state = current_thread_level;
  const id_t tid = ThreadId();
  if (!state.base_nice) {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    state.base_nice = errno == 0 ? nice : 0;
  }
  // Best effort: without the right to raise it, the nice value stays as it is.
  setpriority(PRIO_PROCESS, tid, std::clamp(*state.base_nice + *step, -20, 19));
  state.level = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  using namespace zun::win;
  if (thread != CurrentThreadPseudoHandle()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return THREAD_PRIORITY_ERROR_RETURN;
  }
  return current_thread_level.level;
}
