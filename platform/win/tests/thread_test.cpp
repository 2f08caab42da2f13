/*
 * Checks thread priorities from two sides: the level the API reads back, and the nice value the
 * kernel holds for the thread. The bodies run on short-lived threads that are joined before the
 * case goes on, so a changed level or nice value ends with its thread.
 */
#include "win/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "win/sync.h"

namespace {

// Linux keeps a nice value per thread, so the kernel thread id goes where PRIO_PROCESS names a
// process id; getpid() would read the main thread's value.
int OwnNice() {
  return getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
}

// Each case runs on a thread of its own, so the test thread keeps its level.
template <typename Body>
void OnFreshThread(Body body) {
  std::thread thread(body);
  thread.join();
}

TEST(ThreadPriority, EveryLevelIsSetAndReadBackOnTheCallingThreadOnly) {
  for (int level : {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_LOWEST, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                    THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST, THREAD_PRIORITY_TIME_CRITICAL}) {
    OnFreshThread([level] {
      EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
      ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), level)) << level;
      EXPECT_EQ(GetThreadPriority(GetCurrentThread()), level);
      // Started while its parent holds `level`, this thread must still read normal: a level is
      // neither shared nor inherited.
      OnFreshThread([] { EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL); });
    });
  }
}

TEST(ThreadPriority, UnknownLevelsAndOtherHandlesAreRefused) {
  OnFreshThread([] {
    ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
    // These lie right beside accepted values: 3 and -3 past HIGHEST (2) and LOWEST (-2), 14 and 16
    // around TIME_CRITICAL (15), -16 below IDLE (-15).
    for (int level : {3, -3, 14, 16, -16}) {
      EXPECT_FALSE(SetThreadPriority(GetCurrentThread(), level)) << level;
      EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
    HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
    for (HANDLE other : {HANDLE{nullptr}, mutex}) {
      EXPECT_FALSE(SetThreadPriority(other, THREAD_PRIORITY_NORMAL));
      EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
      EXPECT_EQ(GetThreadPriority(other), THREAD_PRIORITY_ERROR_RETURN);
      EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    }
    CloseHandle(mutex);
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST) << "a refused call changes nothing";
    EXPECT_TRUE(CloseHandle(GetCurrentThread())) << "the pseudo handle closes as a no-op";
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
  });
}

TEST(ThreadPriority, MovesTheThreadsNiceValueAsFarAsAllowed) {
  OnFreshThread([] {
    const int base = OwnNice();
    // Lowering the priority is always allowed.
    ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
    // Nice values stop at 19: base 0 gives 5, base 17 gives 19 and not 22.
    EXPECT_EQ(OwnNice(), std::min(base + 5, 19));
    // Raising it needs a right the process may lack: then the call still succeeds and
    // the nice value stays where it was.
    ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_ABOVE_NORMAL);
    const int raised = OwnNice();
    // With base 0 this is -5 if raising was permitted, else the 5 left by the step before. The
    // offset counts from base, so 0 would be wrong.
    EXPECT_TRUE(raised == std::max(base - 5, -20) || raised == std::min(base + 5, 19)) << raised;
  });
  OnFreshThread([] {
    const int base = OwnNice();
    ASSERT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_IDLE));
    EXPECT_EQ(OwnNice(), std::min(base + 19, 19));
  });
}

}  // namespace
