#include "media/prompt_wakeups.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace zun::media {
namespace {

// The kernel's struct sched_attr, which the C library does not declare.
struct SchedAttr {
  std::uint32_t size = sizeof(SchedAttr);
  std::uint32_t policy = 0;
  std::uint64_t flags = 0;
  std::int32_t nice = 0;
  std::uint32_t priority = 0;
  std::uint64_t runtime = 0;  // a thread of the normal policy: its time slice, in ns
  std::uint64_t deadline = 0;
  std::uint64_t period = 0;
  std::uint32_t util_min = 0;
  std::uint32_t util_max = 0;
};

constexpr std::uint64_t kResetOnFork = 0x01;  // SCHED_FLAG_RESET_ON_FORK

bool ReadAttr(SchedAttr* attr) {
  *attr = SchedAttr{};
  return syscall(SYS_sched_getattr, 0, attr, sizeof(SchedAttr), 0) == 0;
}

// Asks for the short slices and reads back whether they were granted.
bool AskTheKernel() {
  const auto slice = static_cast<std::uint64_t>(std::chrono::nanoseconds(kPromptSlice).count());
  SchedAttr attr;
  if (!ReadAttr(&attr) || attr.policy != SCHED_OTHER) return false;
  if (attr.runtime == slice) return true;
  SchedAttr wanted;
  wanted.policy = SCHED_OTHER;
  wanted.flags = attr.flags & kResetOnFork;
  wanted.nice = attr.nice;
  wanted.runtime = slice;
  if (syscall(SYS_sched_setattr, 0, &wanted, 0) != 0) return false;
  return ReadAttr(&attr) && attr.runtime == slice;
}

}  // namespace

bool AskForPromptWakeUps() {
  // A renderer asks before each sample it schedules: the answer is the thread's for good, so
  // the kernel is asked once a thread, not once a picture.
  thread_local const bool granted = AskTheKernel();
  return granted;
}

std::chrono::nanoseconds ThreadSlice() {
  SchedAttr attr;
  if (!ReadAttr(&attr) || attr.policy != SCHED_OTHER) return std::chrono::nanoseconds(0);
  return std::chrono::nanoseconds(static_cast<std::int64_t>(attr.runtime));
}

}  // namespace zun::media
