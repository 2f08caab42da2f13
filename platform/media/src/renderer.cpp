/*
 * Holds an incoming sample until its time on the graph's clock, has the derived class draw it, and
 * reports how late it was. CRendererInputPin forwards the pin's calls to CBaseRenderer, whose
 * Receive blocks the upstream thread in WaitForRenderTime. Stop, Pause, Run and BeginFlush can
 * arrive on other threads; they change the state first and then set wake_, which makes the waiting
 * thread look again. mutex_ guards the ready, end-of-stream and flush flags, interface_lock_ the
 * state changes, and render_lock_ the drawing.
 */
#include "media/renderer.h"

#include <chrono>

#include "com/ptr.h"
#include "media/events.h"
#include "media/prompt_wakeups.h"

// ---------------------------------------------------------------------------------------
// CRendererInputPin

CRendererInputPin::CRendererInputPin(CBaseRenderer* renderer, HRESULT* result, const wchar_t* name)
    : CBaseInputPin(L"Renderer input pin", renderer, renderer->FilterLock(), result, name), renderer_(renderer) {}

// The base pin checks first; a result other than S_OK, such as S_FALSE during a flush, goes back
// upstream and the renderer does not see the sample.
HRESULT CRendererInputPin::Receive(IMediaSample* sample) {
  const HRESULT result = CBaseInputPin::Receive(sample);
  if (result != S_OK) return result;
  return renderer_->Receive(sample);
}

HRESULT CRendererInputPin::EndOfStream() {
  const HRESULT result = CheckStreaming();
  if (result != S_OK) return result;
  return renderer_->EndOfStream();
}

HRESULT CRendererInputPin::BeginFlush() {
  CBaseInputPin::BeginFlush();
  return renderer_->BeginFlush();
}

// Reverse order of BeginFlush: the renderer drops its flushing_ flag before the pin lets samples
// in, or the first new one would be turned away.
HRESULT CRendererInputPin::EndFlush() {
  const HRESULT result = renderer_->EndFlush();
  CBaseInputPin::EndFlush();
  return result;
}

HRESULT CRendererInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBaseInputPin::NewSegment(start, stop, rate);
  return renderer_->NewSegment(start, stop, rate);
}

HRESULT CRendererInputPin::CheckMediaType(const CMediaType* type) {
  return renderer_->CheckMediaType(type);
}

HRESULT CRendererInputPin::SetMediaType(const CMediaType* type) {
  const HRESULT result = CBaseInputPin::SetMediaType(type);
  if (FAILED(result)) return result;
  return renderer_->SetMediaType(type);
}

HRESULT CRendererInputPin::CompleteConnect(IPin* receive_pin) {
  const HRESULT result = CBaseInputPin::CompleteConnect(receive_pin);
  if (FAILED(result)) return result;
  return renderer_->CompleteConnect(receive_pin);
}

HRESULT CRendererInputPin::BreakConnect() {
  renderer_->BreakConnect();
  return CBaseInputPin::BreakConnect();
}

HRESULT CRendererInputPin::Active() {
  return renderer_->Active();
}

HRESULT CRendererInputPin::Inactive() {
  renderer_->Inactive();
  return CBaseInputPin::Inactive();
}

// ---------------------------------------------------------------------------------------
// CBaseRenderer

CBaseRenderer::CBaseRenderer(REFCLSID clsid, const wchar_t* name, IUnknown* outer, HRESULT* result)
    : CBaseFilter(name, outer, &interface_lock_, clsid) {
  pin_ = std::make_unique<CRendererInputPin>(this, result, L"In");
  position_ = std::make_unique<CPosPassThru>(L"Renderer seeking", static_cast<IBaseFilter*>(this),
                                             static_cast<IPin*>(pin_.get()));
}

CBaseRenderer::~CBaseRenderer() = default;

HRESULT CBaseRenderer::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  // The non-delegating call matters: position_ has this filter as its owner, so its plain
  // QueryInterface would come back here without end.
  if (riid == IID_IMediaSeeking) return position_->NonDelegatingQueryInterface(riid, object);
  return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

CBasePin* CBaseRenderer::GetPin(int index) {
  return index == 0 ? pin_.get() : nullptr;
}

HRESULT CBaseRenderer::Stop() {
  CAutoLock lock(&interface_lock_);
  {
    std::lock_guard flags(mutex_);
    ready_ = false;
    end_of_stream_ = false;
    completion_sent_ = false;
  }
  const HRESULT result = CBaseFilter::Stop();
  // Set after the state has changed; a thread woken sooner would see the old state and wait again.
  wake_.Set();
  return result;
}

HRESULT CBaseRenderer::Pause() {
  CAutoLock lock(&interface_lock_);
  // A pause from running keeps these flags, so an end of stream already received is not lost.
  if (State() == State_Stopped) {
    std::lock_guard flags(mutex_);
    ready_ = false;
    end_of_stream_ = false;
    completion_sent_ = false;
    flushing_ = false;
  }
  const HRESULT result = CBaseFilter::Pause();
  wake_.Set();
  return result;
}

HRESULT CBaseRenderer::Run(REFERENCE_TIME start) {
  CAutoLock lock(&interface_lock_);
  const HRESULT result = CBaseFilter::Run(start);
  wake_.Set();
  // An end of stream that came while paused is announced now.
  if (SUCCEEDED(result)) DeliverCompletionIfDue();
  return result;
}

HRESULT CBaseRenderer::GetState(DWORD timeout_ms, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = State();
  if (*state != State_Paused || !pin_->IsConnected()) return S_OK;
  std::unique_lock flags(mutex_);
  auto is_ready = [this] { return ready_ || State() != State_Paused; };
  if (timeout_ms == zun::media::kWaitForever) {
    ready_changed_.wait(flags, is_ready);
  } else {
    ready_changed_.wait_for(flags, std::chrono::milliseconds(timeout_ms), is_ready);
  }
  *state = State();
  return ready_ || *state != State_Paused ? S_OK : VFW_S_STATE_INTERMEDIATE;
}

// Returns true when the sample is due for drawing and false when a flush or stop cancels it. A
// paused renderer stays in here with its first sample, which is what completes the pause.
bool CBaseRenderer::WaitForRenderTime(IMediaSample* sample) {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
  bool first = true;
  sample_waited_ = false;
  REFERENCE_TIME last_look = -1;  // the clock's time at the last look while running
  for (;;) {
    {
      std::lock_guard flags(mutex_);
      if (flushing_ || State() == State_Stopped) return false;
      if (State() == State_Paused) {
        if (!ready_) {
          ready_ = true;
          ready_changed_.notify_all();
        }
      }
    }
    if (State() == State_Paused) {
      // Once a sample, however often wake_ is set during the pause.
      if (first) OnReceiveFirstSample(sample);
      first = false;
      wake_.Wait();
      continue;
    }
    // Running.
    zun::com::ComPtr<IReferenceClock> clock;
    {
      // Held for the copy alone: Stop, Pause and Run need this lock, and would be shut out by a
      // thread waiting with it.
      CAutoLock lock(&interface_lock_);
      clock = clock_;
    }
    if (!timed || !clock || !ShouldSchedule()) return true;
    // Woken at a sample's time, the thread should run at once, not after the slices of
    // the busy threads beside it.
    zun::media::AskForPromptWakeUps();
    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    const REFERENCE_TIME base = StartTime();
    {
      // The time was read while running: a pause or a flush since then decides first.
      std::lock_guard flags(mutex_);
      if (flushing_ || State() != State_Running) continue;
    }
    // start counts from the moment of Run: with base 10000000 and start 2500000 the sample is due
    // at clock time 12500000. A late sample is drawn at once.
    if (now - base >= start) return true;
    sample_waited_ = true;
    DWORD_PTR cookie = 0;
    if (FAILED(clock->AdviseTime(base, start, &wake_, &cookie))) return true;
    // The thread also wakes by itself when the time left has passed in real time, and
    // then reads the clock again: a clock's advise thread that a busy machine schedules
    // late would make the sample late by as much, and this way one thread's wake-up stands
    // between the due time and the drawing instead of two. A clock that stood still since
    // the last look (a test's clock, one that follows stopped sound) is left to its advise.
    const bool clock_moved = now != last_look;
    last_look = now;
    if (clock_moved) {
      // Clock units are 100 ns: start 500000 at stream time 300000 leaves 200000 units, a wait of
      // 20 ms.
      wake_.WaitFor(std::chrono::nanoseconds((start - (now - base)) * 100));
    } else {
      wake_.Wait();
    }
    // The wake-up may have come from the timeout, a pause or a flush; an advise left pending would
    // set wake_ later for a sample already dealt with.
    clock->Unadvise(cookie);
  }
}

HRESULT CBaseRenderer::Receive(IMediaSample* sample) {
  {
    std::lock_guard flags(mutex_);
    if (end_of_stream_) return VFW_E_SAMPLE_REJECTED_EOS;
  }
  if (!WaitForRenderTime(sample)) return S_FALSE;
  HRESULT result;
  {
    CAutoLock render(&render_lock_);
    result = DoRenderSample(sample);
  }
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  if (ShouldSchedule() && SUCCEEDED(sample->GetTime(&start, &stop))) {
    REFERENCE_TIME stream_time = 0;
    // Taken after the drawing, so the time spent in DoRenderSample counts as lateness.
    if (SUCCEEDED(StreamTime(&stream_time))) SendQuality(start, stream_time - start);
  }
  return result;
}

void CBaseRenderer::SendQuality(REFERENCE_TIME start, REFERENCE_TIME late) {
  IPin* upstream = pin_->GetConnected();
  if (upstream == nullptr) return;
  zun::com::ComPtr<IQualityControl> control;
  if (FAILED(upstream->QueryInterface(IID_IQualityControl, control.PutVoid()))) return;
  // A sample due at 400000 and drawn by 450000 is 50000 late, 5 ms, and is reported as Famine; on
  // time or early is Flood.
  const Quality quality{late > 0 ? Famine : Flood, 1000, late, start};
  control->Notify(static_cast<IBaseFilter*>(this), quality);
}

HRESULT CBaseRenderer::EndOfStream() {
  {
    std::lock_guard flags(mutex_);
    if (flushing_ || State() == State_Stopped) return S_FALSE;
    end_of_stream_ = true;
    // No sample will follow, so this has to complete a pending pause.
    ready_ = true;
  }
  ready_changed_.notify_all();
  DeliverCompletionIfDue();
  return S_OK;
}

void CBaseRenderer::DeliverCompletionIfDue() {
  {
    std::lock_guard flags(mutex_);
    if (!end_of_stream_ || completion_sent_ || State() != State_Running) return;
    // Set under the lock before the event goes out, so that Run and EndOfStream together send one
    // EC_COMPLETE.
    completion_sent_ = true;
  }
  NotifyEvent(EC_COMPLETE, S_OK, 0);
}

HRESULT CBaseRenderer::BeginFlush() {
  {
    std::lock_guard flags(mutex_);
    flushing_ = true;
    end_of_stream_ = false;
    completion_sent_ = false;
  }
  wake_.Set();
  return S_OK;
}

HRESULT CBaseRenderer::EndFlush() {
  {
    std::lock_guard flags(mutex_);
    flushing_ = false;
    // A paused renderer needs a new sample to complete its pause again.
    if (State() == State_Paused) ready_ = false;
  }
  return S_OK;
}
