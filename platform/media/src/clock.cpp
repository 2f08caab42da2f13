/*
 * Keeps reference time in units of 100 ns and sets events when requested times arrive. Requests
 * sit in advises_ under mutex_, and FireDue sets the events that are due and reports the next due
 * time. The threaded clock runs FireDue on its own thread, sleeping until the next request or
 * until the list changes, while the manual clock runs it whenever its time is moved. A class
 * derived from the threaded clock starts the thread in its constructor and has to stop it in its
 * destructor, because the thread calls the virtual Now().
 */
#include "media/clock.h"

#include <algorithm>
#include <chrono>

#include "media/sync.h"

CBaseReferenceClock::CBaseReferenceClock(const wchar_t* name, IUnknown* outer) : CUnknown(name, outer) {}

CBaseReferenceClock::~CBaseReferenceClock() = default;

HRESULT CBaseReferenceClock::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IReferenceClock) return GetInterface(static_cast<IReferenceClock*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CBaseReferenceClock::GetTime(REFERENCE_TIME* time) {
  if (time == nullptr) return E_POINTER;
  *time = Now();
  return S_OK;
}

HRESULT CBaseReferenceClock::AdviseTime(REFERENCE_TIME base, REFERENCE_TIME offset, CAMEvent* event,
                                        DWORD_PTR* cookie) {
  if (event == nullptr || cookie == nullptr) return E_POINTER;
  if (base < 0 || offset < 0) return E_INVALIDARG;
  {
    std::lock_guard lock(mutex_);
    *cookie = ++last_cookie_;
    // A period of 0 marks a request that fires once and is then erased by FireDue. The block ends
    // before FireDue is called because that takes mutex_ again.
    advises_[*cookie] = Advise{base + offset, 0, event};
  }
  // One already due fires at once.
  FireDue(Now());
  OnAdvisesChanged();
  return S_OK;
}

HRESULT CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, CAMEvent* event,
                                            DWORD_PTR* cookie) {
  if (event == nullptr || cookie == nullptr) return E_POINTER;
  if (start < 0 || period <= 0) return E_INVALIDARG;
  {
    std::lock_guard lock(mutex_);
    *cookie = ++last_cookie_;
    advises_[*cookie] = Advise{start, period, event};
  }
  FireDue(Now());
  OnAdvisesChanged();
  return S_OK;
}

// FireDue sets events while holding mutex_, so once this returns the request no longer touches its
// event. S_FALSE also covers a single request that has already fired. The thread is not woken, as
// at worst it wakes once for nothing.
HRESULT CBaseReferenceClock::Unadvise(DWORD_PTR cookie) {
  std::lock_guard lock(mutex_);
  return advises_.erase(cookie) != 0 ? S_OK : S_FALSE;
}

// Returns the earliest time still pending, or MAX_TIME when nothing is left. For example, with due
// 100, period 30 and now 170, the event is set once and due moves by (70 / 30 + 1) * 30 = 90 to
// 190, the first multiple after now.
REFERENCE_TIME CBaseReferenceClock::FireDue(REFERENCE_TIME now) {
  std::lock_guard lock(mutex_);
  REFERENCE_TIME next = MAX_TIME;
  for (auto it = advises_.begin(); it != advises_.end();) {
    Advise& advise = it->second;
    if (advise.due <= now) {
      advise.event->Set();
      if (advise.period == 0) {
        it = advises_.erase(it);
        continue;
      }
      // Periods that passed meanwhile count once.
      advise.due += ((now - advise.due) / advise.period + 1) * advise.period;
    }
    if (advise.due < next) next = advise.due;
    ++it;
  }
  return next;
}

// ---------------------------------------------------------------------------------------

CThreadedReferenceClock::~CThreadedReferenceClock() {
  StopAdviseThread();
}

void CThreadedReferenceClock::StartAdviseThread(std::chrono::nanoseconds longest_wait) {
  thread_ = std::thread([this, longest_wait] { AdviseThread(longest_wait); });
}

void CThreadedReferenceClock::StopAdviseThread() {
  // Makes a second call harmless: CSystemClock's destructor stops the thread and the base
  // destructor then calls this again.
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(thread_mutex_);
    // Set under thread_mutex_ so the change cannot fall between the thread's test of quit_ and its
    // wait, where the wake-up would be lost.
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void CThreadedReferenceClock::OnAdvisesChanged() {
  {
    std::lock_guard lock(thread_mutex_);
    changed_ = true;
  }
  wake_.notify_all();
}

void CThreadedReferenceClock::AdviseThread(std::chrono::nanoseconds longest_wait) {
  std::unique_lock lock(thread_mutex_);
  while (!quit_) {
    // The lock is dropped while events fire, so OnAdvisesChanged and StopAdviseThread need not
    // wait for FireDue.
    lock.unlock();
    const REFERENCE_TIME now = Now();
    const REFERENCE_TIME next = FireDue(now);
    lock.lock();
    if (quit_) break;
    // A request added after FireDue looked at the list makes `next` out of date, so the list is
    // read again before sleeping.
    if (changed_) {
      changed_ = false;
      continue;
    }
    auto woken = [this] { return quit_ || changed_; };
    if (next == MAX_TIME) {
      wake_.wait(lock, woken);
    } else {
      // Reference time counts 100 ns units, so 50000 units become 5000000 ns, or 5 ms. The cap
      // makes the loop read Now() again at least every longest_wait, in case the clock does not
      // keep pace with the wait.
      const auto until_due = std::chrono::nanoseconds((next - now) * 100);
      wake_.wait_for(lock, std::min(until_due, longest_wait), woken);
    }
  }
}

// ---------------------------------------------------------------------------------------

CSystemClock::CSystemClock(const wchar_t* name, IUnknown* outer) : CThreadedReferenceClock(name, outer) {
  // Started here and not in the base constructor, because the thread calls Now(), which is in
  // place only once this class is being constructed.
  StartAdviseThread();
}

CSystemClock::~CSystemClock() {
  StopAdviseThread();
}

CUnknown* CSystemClock::CreateInstance(IUnknown* outer, HRESULT*) {
  return new CSystemClock(L"System clock", outer);
}

// The steady clock does not jump when the date or time of day is changed. Dividing nanoseconds by
// 100 gives reference time units.
REFERENCE_TIME CSystemClock::Now() {
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(since).count() / 100;
}

// ---------------------------------------------------------------------------------------

CManualClock::CManualClock(REFERENCE_TIME start) : CBaseReferenceClock(L"Manual clock", nullptr), time_(start) {}

// Time does not run backwards: an earlier value leaves the clock as it is. Events fire on the
// caller's thread, after time_mutex_ is released.
void CManualClock::SetTime(REFERENCE_TIME time) {
  REFERENCE_TIME now;
  {
    std::lock_guard lock(time_mutex_);
    if (time > time_) time_ = time;
    now = time_;
  }
  FireDue(now);
}

void CManualClock::Advance(REFERENCE_TIME delta) {
  REFERENCE_TIME now;
  {
    std::lock_guard lock(time_mutex_);
    time_ += delta > 0 ? delta : 0;
    now = time_;
  }
  FireDue(now);
}

REFERENCE_TIME CManualClock::Now() {
  std::lock_guard lock(time_mutex_);
  return time_;
}
