// Reference clocks: the system clock, and a clock whose time a test sets.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "com/unknown.h"
#include "media/interfaces.h"

class CBaseReferenceClock : public CUnknown, public IReferenceClock {
 public:
  CBaseReferenceClock(const wchar_t* name, IUnknown* outer);
  ~CBaseReferenceClock() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  HRESULT GetTime(REFERENCE_TIME* time) override;
  HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME offset, CAMEvent* event, DWORD_PTR* cookie) override;
  HRESULT AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, CAMEvent* event, DWORD_PTR* cookie) override;
  HRESULT Unadvise(DWORD_PTR cookie) override;

 protected:
  // The clock's time now, in 100-ns units; never goes back.
  virtual REFERENCE_TIME Now() = 0;
  // Told when an advise was added, so a waiting thread can look again.
  virtual void OnAdvisesChanged() {}
  // Sets the events of every advise due at `now`; returns the next due time (MAX_TIME
  // when none is pending).
  REFERENCE_TIME FireDue(REFERENCE_TIME now);

 private:
  struct Advise {
    REFERENCE_TIME due;
    REFERENCE_TIME period;  // 0 for a one-shot advise
    CAMEvent* event;
  };
  std::mutex mutex_;
  std::map<DWORD_PTR, Advise> advises_;
  DWORD_PTR last_cookie_ = 0;
};

// A clock whose advise events a thread of its own sets when they come due. The thread
// asks Now(), so the clock starts it once it is made and stops it before what Now() reads
// goes.
class CThreadedReferenceClock : public CBaseReferenceClock {
 public:
  using CBaseReferenceClock::CBaseReferenceClock;
  ~CThreadedReferenceClock() override;

 protected:
  // The thread looks at the clock when the next advise is due and, for a clock whose time
  // may run faster than real time, at least every `longest_wait`.
  void StartAdviseThread(std::chrono::nanoseconds longest_wait = std::chrono::nanoseconds::max());
  void StopAdviseThread();
  void OnAdvisesChanged() override;

 private:
  void AdviseThread(std::chrono::nanoseconds longest_wait);

  std::mutex thread_mutex_;
  std::condition_variable wake_;
  bool changed_ = false;
  bool quit_ = false;
  std::thread thread_;
};

// The system's monotonic time.
class CSystemClock final : public CThreadedReferenceClock {
 public:
  CSystemClock(const wchar_t* name, IUnknown* outer);
  ~CSystemClock() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

 protected:
  REFERENCE_TIME Now() override;
};

// A clock for tests: its time moves only by SetTime and Advance, which also set the
// advise events that come due, on the caller's thread.
class CManualClock final : public CBaseReferenceClock {
 public:
  explicit CManualClock(REFERENCE_TIME start = 0);
  void SetTime(REFERENCE_TIME time);
  void Advance(REFERENCE_TIME delta);

 protected:
  REFERENCE_TIME Now() override;

 private:
  std::mutex time_mutex_;
  REFERENCE_TIME time_;
};
