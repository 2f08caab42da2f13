/*
 * Moves the graph between stopped, paused and running, and chooses the clock its filters share.
 * Run and Pause take lock_ and hand the work to PauseLocked and RunLocked, which expect it held;
 * these call the filters in DownstreamFirst order, carry on past a failure and return the first
 * one. The position is seek_base_ plus stream time, where stream time is clock time less start_
 * while running and paused_stream_time_ otherwise.
 */
#include "filter_graph.h"

#include "graph_pins.h"
#include "media/clock.h"

namespace zun::media::detail {

// The first filter offering IReferenceClock supplies the clock, and a system clock is made only
// when none does. SetSyncSource takes lock_ again on this thread, so the lock must be re-entrant.
HRESULT CFilterGraph::SetDefaultSyncSource() {
  CAutoLock lock(&lock_);
  ComPtr<IReferenceClock> clock;
  for (const Entry& entry : filters_) {
    if (SUCCEEDED(entry.filter->QueryInterface(IID_IReferenceClock, clock.PutVoid()))) break;
  }
  if (!clock) {
    auto* system = new CSystemClock(L"System clock", nullptr);
    GetInterface(static_cast<IReferenceClock*>(system), clock.PutVoid());
  }
  return SetSyncSource(clock.Get());
}

HRESULT CFilterGraph::Run() {
  CAutoLock lock(&lock_);
  StateChange changing(this);
  // start_ must stay as it is here: paused_stream_time_ dates from the last pause, so recomputing
  // would throw stream time back.
  if (state_ == State_Running) return S_OK;
  if (state_ == State_Stopped) {
    const HRESULT paused = PauseLocked();
    if (FAILED(paused)) return paused;
  }
  REFERENCE_TIME now = 0;
  if (clock_) clock_->GetTime(&now);
  // Moves the start back by the time already played: paused at 30,000,000 with the clock at
  // 100,000,000, start_ becomes 70,000,000 and stream time goes on from 30,000,000.
  start_ = now - paused_stream_time_;
  return RunLocked(start_);
}

HRESULT CFilterGraph::Run(REFERENCE_TIME start) {
  CAutoLock lock(&lock_);
  StateChange changing(this);
  if (state_ == State_Stopped) {
    const HRESULT paused = PauseLocked();
    if (FAILED(paused)) return paused;
  }
  start_ = start;
  return RunLocked(start);
}

HRESULT CFilterGraph::Pause() {
  CAutoLock lock(&lock_);
  StateChange changing(this);
  return PauseLocked();
}

HRESULT CFilterGraph::Stop() {
  CAutoLock lock(&lock_);
  StateChange changing(this);
  if (state_ == State_Stopped) return S_OK;
  // Read before state_ changes and ResetCompletion runs, since CurrentPositionLocked depends on
  // both the state and complete_sent_.
  const LONGLONG position = CurrentPositionLocked();
  HRESULT result = S_OK;
  for (const ComPtr<IBaseFilter>& filter : DownstreamFirst()) {
    const HRESULT stopped = filter->Stop();
    if (FAILED(stopped) && SUCCEEDED(result)) result = stopped;
  }
  state_ = State_Stopped;
  stopped_position_ = position;
  paused_stream_time_ = 0;
  ResetCompletion();
  return result;
}

HRESULT CFilterGraph::GetState(LONG timeout_ms, OAFilterState* state) {
  if (state == nullptr) return E_POINTER;
  FILTER_STATE filter_state;
  // A timeout of -1 turns into 0xFFFFFFFF here, which is INFINITE.
  const HRESULT result = GetState(static_cast<DWORD>(timeout_ms), &filter_state);
  *state = filter_state;
  return result;
}

HRESULT CFilterGraph::GetState(DWORD timeout_ms, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  HRESULT result = S_OK;
  // The timeout applies to each filter in turn, so three filters at 1000 ms may take 3 seconds.
  // The state reported is the graph's own.
  for (const ComPtr<IBaseFilter>& filter : Snapshot()) {
    FILTER_STATE filter_state;
    if (filter->GetState(timeout_ms, &filter_state) == VFW_S_STATE_INTERMEDIATE) result = VFW_S_STATE_INTERMEDIATE;
  }
  *state = state_;
  return result;
}

HRESULT CFilterGraph::StopWhenReady() {
  HRESULT result = Pause();
  if (FAILED(result)) return result;
  FILTER_STATE state;
  // The result is ignored, so the graph stops even if a filter is still changing state.
  GetState(DWORD{10000}, &state);
  return Stop();
}

HRESULT CFilterGraph::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = CLSID_FilterGraph;
  return S_OK;
}

HRESULT CFilterGraph::SetSyncSource(IReferenceClock* clock) {
  CAutoLock lock(&lock_);
  clock_ = clock;
  // Also set for a null clock, which keeps PauseLocked from putting in the default one.
  clock_chosen_ = true;
  // A filter that chooses the clock while it connects holds its own lock (and its
  // peer's): the filters hear of the clock once the connection is over, so no filter
  // lock is ever taken while another filter's is held against the connection order.
  if (connecting_ > 0) {
    clock_pending_ = true;
    return S_OK;
  }
  DistributeClock();
  return S_OK;
}

HRESULT CFilterGraph::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  CAutoLock lock(&lock_);
  return clock_.CopyTo(clock);
}

HRESULT CFilterGraph::PauseLocked() {
  if (state_ == State_Paused) return S_OK;
  const bool from_stopped = state_ == State_Stopped;
  if (from_stopped) {
    if (!clock_chosen_) SetDefaultSyncSource();
    // A stopped graph starts again where it stopped.
    if (stopped_position_ != seek_base_ || stopped_position_ != 0) {
      // Skipped only when both positions are 0. After a stop at 50,000,000 the seekers go there,
      // seek_base_ follows and stream time restarts at 0, so the position is unchanged.
      std::vector<ComPtr<IMediaSeeking>> seekers = Seekers();
      for (const ComPtr<IMediaSeeking>& seeker : seekers) {
        LONGLONG position = stopped_position_;
        seeker->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
      }
      seek_base_ = stopped_position_;
    }
    paused_stream_time_ = 0;
    ResetCompletion();
    CountRenderers();
  } else {
    // Must come before state_ changes, as StreamTimeLocked reads the clock only while running.
    paused_stream_time_ = StreamTimeLocked();
  }
  HRESULT result = S_OK;
  for (const ComPtr<IBaseFilter>& filter : DownstreamFirst()) {
    const HRESULT paused = filter->Pause();
    if (FAILED(paused) && SUCCEEDED(result)) result = paused;
  }
  state_ = State_Paused;
  return result;
}

HRESULT CFilterGraph::RunLocked(REFERENCE_TIME start) {
  HRESULT result = S_OK;
  for (const ComPtr<IBaseFilter>& filter : DownstreamFirst()) {
    const HRESULT ran = filter->Run(start);
    if (FAILED(ran) && SUCCEEDED(result)) result = ran;
  }
  state_ = State_Running;
  return result;
}

REFERENCE_TIME CFilterGraph::StreamTimeLocked() {
  if (state_ != State_Running) return paused_stream_time_;
  if (!clock_) return 0;
  REFERENCE_TIME now = 0;
  clock_->GetTime(&now);
  return now - start_;
}

void CFilterGraph::CountRenderers() {
  LONG count = 0;
  for (const Entry& entry : filters_) count += IsRendererFilter(entry.filter.Get()) ? 1 : 0;
  // Taken only after the pins are asked, so no filter is called under the mutex that Notify needs.
  std::lock_guard lock(event_mutex_);
  renderer_count_ = count;
}

void CFilterGraph::DistributeClock() {
  for (const Entry& entry : filters_) entry.filter->SetSyncSource(clock_.Get());
}

}  // namespace zun::media::detail
