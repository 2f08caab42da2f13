/*
 * Presents the graph as one seekable stream by asking its renderers, which Seekers collects. Times
 * are in media time only and the rate is fixed at 1. SetPositions works out one absolute target,
 * sends it to each seeker and makes it the new seek_base_ with stream time at 0;
 * CurrentPositionLocked later adds the stream time to that base. Seekers and the methods ending in
 * Locked expect lock_ to be held.
 */
#include "filter_graph.h"

#include <algorithm>

#include "graph_pins.h"

namespace zun::media::detail {

HRESULT CFilterGraph::GetCapabilities(DWORD* capabilities) {
  if (capabilities == nullptr) return E_POINTER;
  CAutoLock lock(&lock_);
  std::vector<ComPtr<IMediaSeeking>> seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  // Starts with all bits set and keeps those that every seeker has: 0x7 and 0x5 leave 0x5, and a
  // seeker that fails leaves 0. The current position is added afterwards, as the graph works that
  // out itself.
  DWORD all = ~DWORD{0};
  for (const ComPtr<IMediaSeeking>& seeker : seekers) {
    DWORD one = 0;
    all &= SUCCEEDED(seeker->GetCapabilities(&one)) ? one : 0;
  }
  *capabilities = all | AM_SEEKING_CanGetCurrentPos;
  return S_OK;
}

HRESULT CFilterGraph::CheckCapabilities(DWORD* capabilities) {
  if (capabilities == nullptr) return E_POINTER;
  DWORD have = 0;
  const HRESULT result = GetCapabilities(&have);
  if (FAILED(result)) return result;
  const DWORD wanted = *capabilities;
  *capabilities &= have;
  // Asking for 0x3 when only 0x1 is there leaves 0x1 and gives S_FALSE; with neither bit there it
  // is E_FAIL. Equality is tested first, so asking for nothing gives S_OK.
  if (*capabilities == wanted) return S_OK;
  return *capabilities == 0 ? E_FAIL : S_FALSE;
}

HRESULT CFilterGraph::IsFormatSupported(const GUID* format) {
  if (format == nullptr) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CFilterGraph::QueryPreferredFormat(GUID* format) {
  return GetTimeFormat(format);
}

HRESULT CFilterGraph::GetTimeFormat(GUID* format) {
  if (format == nullptr) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CFilterGraph::IsUsingTimeFormat(const GUID* format) {
  return IsFormatSupported(format);
}

HRESULT CFilterGraph::SetTimeFormat(const GUID* format) {
  if (format == nullptr) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT CFilterGraph::GetDuration(LONGLONG* duration) {
  if (duration == nullptr) return E_POINTER;
  CAutoLock lock(&lock_);
  return DurationLocked(duration);
}

HRESULT CFilterGraph::GetStopPosition(LONGLONG* stop) {
  if (stop == nullptr) return E_POINTER;
  CAutoLock lock(&lock_);
  for (const ComPtr<IMediaSeeking>& seeker : Seekers()) {
    if (SUCCEEDED(seeker->GetStopPosition(stop))) return S_OK;
  }
  return E_NOTIMPL;
}

HRESULT CFilterGraph::GetCurrentPosition(LONGLONG* current) {
  if (current == nullptr) return E_POINTER;
  CAutoLock lock(&lock_);
  *current = CurrentPositionLocked();
  return S_OK;
}

HRESULT CFilterGraph::ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                                        const GUID* source_format) {
  if (target == nullptr) return E_POINTER;
  auto media_time = [](const GUID* f) { return f == nullptr || *f == TIME_FORMAT_MEDIA_TIME; };
  if (!media_time(target_format) || !media_time(source_format)) return E_INVALIDARG;
  *target = source;
  return S_OK;
}

HRESULT CFilterGraph::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) {
  CAutoLock lock(&lock_);
  StateChange changing(this);
  std::vector<ComPtr<IMediaSeeking>> seekers = Seekers();
  if (seekers.empty()) return E_NOTIMPL;
  const DWORD positioning = current_flags & AM_SEEKING_PositioningBitsMask;
  LONGLONG target = 0;
  if (current != nullptr && positioning == AM_SEEKING_AbsolutePositioning) target = *current;
  // Resolved once against the graph's own position, so all seekers get the same absolute target:
  // at 20,000,000 a move of -5,000,000 gives 15,000,000.
  if (current != nullptr && positioning == AM_SEEKING_RelativePositioning) target = CurrentPositionLocked() + *current;
  const bool running = state_ == State_Running;
  const bool moves = current != nullptr && positioning != AM_SEEKING_NoPositioning;
  // A running graph pauses around the seek and runs on from stream time 0.
  if (running && moves) {
    // Only the filters pause: state_ goes on saying running, and RunLocked starts them again
    // below.
    for (const ComPtr<IBaseFilter>& filter : DownstreamFirst()) filter->Pause();
  }
  HRESULT result = E_NOTIMPL;
  for (const ComPtr<IMediaSeeking>& seeker : seekers) {
    // Fresh copies for each seeker, since the call takes plain pointers and may write through
    // them.
    LONGLONG seek_current = target;
    LONGLONG seek_stop = stop ? *stop : 0;
    const HRESULT one =
        seeker->SetPositions(moves ? &seek_current : nullptr,
                             moves ? (current_flags & ~AM_SEEKING_PositioningBitsMask) | AM_SEEKING_AbsolutePositioning
                                   : AM_SEEKING_NoPositioning,
                             stop ? &seek_stop : nullptr, stop_flags);
    // A failure never replaces a success, so one seeker that accepts the position is enough for
    // the call to succeed.
    if (SUCCEEDED(one) || FAILED(result)) result = one;
  }
  if (moves) {
    seek_base_ = target;
    stopped_position_ = target;
    paused_stream_time_ = 0;
    ResetCompletion();
    // ResetCompletion has just cleared the record, so the renderers are counted anew. A stopped
    // graph is counted in PauseLocked when it starts.
    if (state_ != State_Stopped) CountRenderers();
  }
  if (running && moves) {
    REFERENCE_TIME now = 0;
    if (clock_) clock_->GetTime(&now);
    // Stream time is 0 at this moment, so the position is exactly the new seek_base_.
    start_ = now;
    RunLocked(now);
  }
  if (current != nullptr && (current_flags & AM_SEEKING_ReturnTime) != 0) *current = target;
  return result;
}

HRESULT CFilterGraph::GetPositions(LONGLONG* current, LONGLONG* stop) {
  if (current != nullptr) GetCurrentPosition(current);
  if (stop != nullptr) return GetStopPosition(stop);
  return S_OK;
}

HRESULT CFilterGraph::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  if (earliest) *earliest = 0;
  if (latest) return GetDuration(latest);
  return S_OK;
}

HRESULT CFilterGraph::SetRate(double rate) {
  // CurrentPositionLocked adds stream time to the base one for one, which holds only at rate 1.
  return rate == 1.0 ? S_OK : E_INVALIDARG;
}

HRESULT CFilterGraph::GetRate(double* rate) {
  if (rate == nullptr) return E_POINTER;
  *rate = 1.0;
  return S_OK;
}

HRESULT CFilterGraph::GetPreroll(LONGLONG* preroll) {
  if (preroll == nullptr) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

LONGLONG CFilterGraph::CurrentPositionLocked() {
  if (state_ == State_Stopped) return stopped_position_;
  LONGLONG position = seek_base_ + StreamTimeLocked();
  LONGLONG duration = 0;
  // The clock runs on after the data ends, so the sum is capped: base 80,000,000 plus stream time
  // 30,000,000 with a duration of 100,000,000 gives 100,000,000.
  if (SUCCEEDED(DurationLocked(&duration)) && duration > 0 && position > duration) position = duration;
  bool complete;
  {
    // event_mutex_ is taken inside lock_ here, so code that holds event_mutex_ must not go on to
    // take lock_.
    std::lock_guard lock(event_mutex_);
    complete = complete_sent_;
  }
  // Once the graph has completed, the end is reported even if the clock falls a little short of
  // it.
  if (complete && duration > 0) position = duration;
  return position;
}

// Gives the longest duration among the seekers that answer. If none does, it still writes 0 and
// returns E_NOTIMPL.
HRESULT CFilterGraph::DurationLocked(LONGLONG* duration) {
  HRESULT result = E_NOTIMPL;
  LONGLONG longest = 0;
  for (const ComPtr<IMediaSeeking>& seeker : Seekers()) {
    LONGLONG one = 0;
    if (SUCCEEDED(seeker->GetDuration(&one))) {
      longest = std::max(longest, one);
      result = S_OK;
    }
  }
  *duration = longest;
  return result;
}

std::vector<ComPtr<IMediaSeeking>> CFilterGraph::Seekers() {
  std::vector<ComPtr<IMediaSeeking>> seekers;
  for (const Entry& entry : filters_) {
    if (!IsRendererFilter(entry.filter.Get())) continue;
    ComPtr<IMediaSeeking> seeking;
    if (SUCCEEDED(entry.filter->QueryInterface(IID_IMediaSeeking, seeking.PutVoid()))) {
      DWORD capabilities = 0;
      // A renderer whose GetCapabilities fails is left out, so it cannot pull the graph's shared
      // capabilities down to 0.
      if (SUCCEEDED(seeking->GetCapabilities(&capabilities))) seekers.push_back(seeking);
    }
  }
  return seekers;
}

}  // namespace zun::media::detail
