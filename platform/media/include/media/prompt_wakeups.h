// Threads that act at a due time: short time slices, so that a busy machine runs them soon
// after they wake.
#pragma once

#include <chrono>

namespace zun::media {

// The slice asked for: the shortest the scheduler grants.
inline constexpr std::chrono::microseconds kPromptSlice{100};

// Asks the scheduler to give the calling thread time slices of kPromptSlice. A thread with
// short slices preempts the threads with longer ones when it wakes, instead of waiting
// for their slices to end (on a machine with four times as many busy threads as processors
// that wait reaches tens of milliseconds); its share of the processor stays the same. Only
// a thread of the normal policy is changed, its nice value kept. False when the kernel
// grants no slices of a thread's own (before Linux 6.12) or the thread is not of the
// normal policy.
bool AskForPromptWakeUps();

// The time slice of the calling thread; 0 when the kernel does not say.
std::chrono::nanoseconds ThreadSlice();

}  // namespace zun::media
