// The calling thread's scheduling priority, as the Win32 thread calls set and read it.
//
// GetCurrentThread gives the pseudo handle that stands for "the calling thread" wherever
// it is used; CloseHandle accepts it and does nothing. Only that handle is understood by
// SetThreadPriority and GetThreadPriority: any other handle fails with
// ERROR_INVALID_HANDLE.
//
// The level set is recorded for the thread, and GetThreadPriority reports the recorded
// level (THREAD_PRIORITY_NORMAL until one is set). Besides, the thread's nice value is
// moved, as far as the process is allowed to, by the level's step from the nice value the
// thread had when its level was first set:
//
//   THREAD_PRIORITY_IDLE           +19      THREAD_PRIORITY_ABOVE_NORMAL    -5
//   THREAD_PRIORITY_LOWEST         +10      THREAD_PRIORITY_HIGHEST        -10
//   THREAD_PRIORITY_BELOW_NORMAL    +5      THREAD_PRIORITY_TIME_CRITICAL  -20
//   THREAD_PRIORITY_NORMAL           0
//
// (clamped to the nice range -20..19). No real-time scheduling class is used. A process
// without the right to raise its priority (CAP_SYS_NICE or a sufficient RLIMIT_NICE)
// keeps the nice value it may have; the call still succeeds, since the level is only a
// scheduling hint and the caller cannot do anything about a missing right.
#pragma once

#include "win/types.h"

inline constexpr int THREAD_PRIORITY_IDLE = -15;
inline constexpr int THREAD_PRIORITY_LOWEST = -2;
inline constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
inline constexpr int THREAD_PRIORITY_NORMAL = 0;
inline constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
inline constexpr int THREAD_PRIORITY_HIGHEST = 2;
inline constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
inline constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;

// The pseudo handle of the calling thread.
HANDLE GetCurrentThread();

// Sets the calling thread's level: one of the THREAD_PRIORITY_* values above, else FALSE
// with ERROR_INVALID_PARAMETER.
BOOL SetThreadPriority(HANDLE thread, int priority);
// The calling thread's level, or THREAD_PRIORITY_ERROR_RETURN for another handle.
int GetThreadPriority(HANDLE thread);
