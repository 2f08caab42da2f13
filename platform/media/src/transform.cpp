/*
 * Implements a filter with one input and one output pin that turns input samples into output
 * samples through a derived class. The pins add connection and state checks and hand most calls to
 * the filter, which sends its results out through the output pin. For a sample, the input pin
 * takes the streaming lock, then the filter gets an output buffer, copies the sample's properties,
 * calls Transform and delivers. The filter lock covers state changes and flushes, and the
 * streaming lock covers data; Stop and Pause take the filter lock first, an order that new code
 * has to keep.
 */
#include "media/transform.h"

#include "com/ptr.h"

// ---------------------------------------------------------------------------------------
// CTransformInputPin

CTransformInputPin::CTransformInputPin(const wchar_t* object_name, CTransformFilter* filter, HRESULT* result,
                                       const wchar_t* name)
    : CBaseInputPin(object_name, filter, &filter->filter_lock_, result, name), transform_(filter) {}

HRESULT CTransformInputPin::CheckConnect(IPin* pin) {
  // The filter can veto the peer before the base pin does its own checks.
  const HRESULT result = transform_->CheckConnect(PINDIR_INPUT, pin);
  if (FAILED(result)) return result;
  return CBaseInputPin::CheckConnect(pin);
}

HRESULT CTransformInputPin::BreakConnect() {
  transform_->BreakConnect(PINDIR_INPUT);
  return CBaseInputPin::BreakConnect();
}

HRESULT CTransformInputPin::CompleteConnect(IPin* receive_pin) {
  HRESULT result = transform_->CompleteConnect(PINDIR_INPUT, receive_pin);
  if (FAILED(result)) return result;
  result = CBaseInputPin::CompleteConnect(receive_pin);
  if (FAILED(result)) return result;
  // An output connected before may not suit the new input type: have the graph join it again.
  CTransformOutputPin* output = transform_->OutputPin();
  if (output->IsConnected() && transform_->CheckTransform(&type_, &output->CurrentMediaType()) != S_OK) {
    // Without a graph there is nothing to ask for the reconnection, and the input connection still
    // counts as complete.
    if (IFilterGraph* graph = transform_->GetFilterGraph()) return graph->Reconnect(output);
  }
  return S_OK;
}

HRESULT CTransformInputPin::CheckMediaType(const CMediaType* type) {
  HRESULT result = transform_->CheckInputType(type);
  // A success code other than S_OK, such as S_FALSE, also rejects the type.
  if (result != S_OK) return result;
  CTransformOutputPin* output = transform_->OutputPin();
  // With the output connected, the type must also convert to the one in use there; otherwise the
  // input check alone decides.
  if (output->IsConnected()) result = transform_->CheckTransform(type, &output->CurrentMediaType());
  return result;
}

HRESULT CTransformInputPin::SetMediaType(const CMediaType* type) {
  const HRESULT result = CBaseInputPin::SetMediaType(type);
  // The filter hears only of a type that the base pin has taken.
  if (FAILED(result)) return result;
  return transform_->SetMediaType(PINDIR_INPUT, type);
}

HRESULT CTransformInputPin::Receive(IMediaSample* sample) {
  // Held until the sample has been transformed and delivered. Stop takes the same lock before
  // StopStreaming, so streaming resources are not torn down in the middle of a sample.
  CAutoLock lock(&transform_->receive_lock_);
  const HRESULT result = CBaseInputPin::Receive(sample);
  if (result != S_OK) return result;
  return transform_->Receive(sample);
}

HRESULT CTransformInputPin::EndOfStream() {
  // Makes the end of stream wait for a sample still in Receive, so it cannot overtake that sample
  // downstream.
  CAutoLock lock(&transform_->receive_lock_);
  HRESULT result = CheckStreaming();
  if (result != S_OK) return result;
  return transform_->EndOfStream();
}

HRESULT CTransformInputPin::BeginFlush() {
  // This is the filter lock, not the streaming lock. A Receive blocked downstream holds the
  // streaming lock, and the flush is what gets it to return; waiting for that lock here would
  // deadlock.
  CAutoLock lock(lock_);
  if (!IsConnected() || !transform_->OutputPin()->IsConnected()) return VFW_E_NOT_CONNECTED;
  // The input stops taking samples before the flush goes downstream, so no new sample follows it
  // there.
  const HRESULT result = CBaseInputPin::BeginFlush();
  if (FAILED(result)) return result;
  return transform_->BeginFlush();
}

HRESULT CTransformInputPin::EndFlush() {
  CAutoLock lock(lock_);
  if (!IsConnected() || !transform_->OutputPin()->IsConnected()) return VFW_E_NOT_CONNECTED;
  // Downstream leaves the flush before the input does, so the first new sample finds it ready.
  const HRESULT result = transform_->EndFlush();
  if (FAILED(result)) return result;
  return CBaseInputPin::EndFlush();
}

HRESULT CTransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  return transform_->NewSegment(start, stop, rate);
}

// ---------------------------------------------------------------------------------------
// CTransformOutputPin

CTransformOutputPin::CTransformOutputPin(const wchar_t* object_name, CTransformFilter* filter, HRESULT* result,
                                         const wchar_t* name)
    : CBaseOutputPin(object_name, filter, &filter->filter_lock_, result, name),
      transform_(filter),
      position_(std::make_unique<CPosPassThru>(L"Transform seeking", static_cast<IPin*>(this),
                                               static_cast<IPin*>(filter->InputPin()))) {}

CTransformOutputPin::~CTransformOutputPin() = default;

HRESULT CTransformOutputPin::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  // Seeking goes to the pass-through object, which forwards it upstream by way of the input pin.
  if (riid == IID_IMediaSeeking) return position_->NonDelegatingQueryInterface(riid, object);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, object);
}

HRESULT CTransformOutputPin::CheckConnect(IPin* pin) {
  // The output type depends on the input type, so the input side has to be connected first.
  if (!transform_->InputPin()->IsConnected()) return E_UNEXPECTED;
  const HRESULT result = transform_->CheckConnect(PINDIR_OUTPUT, pin);
  if (FAILED(result)) return result;
  return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTransformOutputPin::BreakConnect() {
  transform_->BreakConnect(PINDIR_OUTPUT);
  return CBaseOutputPin::BreakConnect();
}

HRESULT CTransformOutputPin::CompleteConnect(IPin* receive_pin) {
  const HRESULT result = transform_->CompleteConnect(PINDIR_OUTPUT, receive_pin);
  if (FAILED(result)) return result;
  return CBaseOutputPin::CompleteConnect(receive_pin);
}

HRESULT CTransformOutputPin::CheckMediaType(const CMediaType* type) {
  CTransformInputPin* input = transform_->InputPin();
  if (!input->IsConnected()) return E_INVALIDARG;
  return transform_->CheckTransform(&input->CurrentMediaType(), type);
}

HRESULT CTransformOutputPin::SetMediaType(const CMediaType* type) {
  const HRESULT result = CBaseOutputPin::SetMediaType(type);
  if (FAILED(result)) return result;
  return transform_->SetMediaType(PINDIR_OUTPUT, type);
}

HRESULT CTransformOutputPin::GetMediaType(int position, CMediaType* type) {
  // An unconnected input gives an empty list, not an error, to a caller that enumerates types.
  if (!transform_->InputPin()->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return transform_->GetMediaType(position, type);
}

HRESULT CTransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  return transform_->DecideBufferSize(allocator, request);
}

HRESULT CTransformOutputPin::Notify(IBaseFilter* sender, Quality quality) {
  // A sink set explicitly takes the message alone; neither this filter nor the upstream pin sees
  // it then.
  if (quality_sink_ != nullptr) return quality_sink_->Notify(sender, quality);
  const HRESULT result = transform_->AlterQuality(quality);
  // S_FALSE asks for the message to be passed on. Any other result, S_OK or an error, ends it
  // here.
  if (result != S_FALSE) return result;
  // Not handled here: the upstream output pin may adjust.
  IPin* upstream = transform_->InputPin()->GetConnected();
  if (upstream == nullptr) return VFW_E_NOT_FOUND;
  zun::com::ComPtr<IQualityControl> control;
  if (FAILED(upstream->QueryInterface(IID_IQualityControl, control.PutVoid()))) return VFW_E_NOT_FOUND;
  // The upstream pin gets this filter as the sender, not the downstream filter that raised the
  // message.
  return control->Notify(static_cast<IBaseFilter*>(transform_), quality);
}

// ---------------------------------------------------------------------------------------
// CTransformFilter

CTransformFilter::CTransformFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid)
    : CBaseFilter(name, outer, &filter_lock_, clsid) {
  HRESULT result = S_OK;
  // Has to be created before the output pin, whose constructor asks the filter for its input pin
  // to set up seeking.
  input_ = std::make_unique<CTransformInputPin>(L"Transform input pin", this, &result, L"XForm In");
  output_ = std::make_unique<CTransformOutputPin>(L"Transform output pin", this, &result, L"XForm Out");
}

CTransformFilter::~CTransformFilter() = default;

CBasePin* CTransformFilter::GetPin(int index) {
  if (index == 0) return input_.get();
  if (index == 1) return output_.get();
  return nullptr;
}

HRESULT CTransformFilter::FindPin(const wchar_t* id, IPin** pin) {
  if (id == nullptr || pin == nullptr) return E_POINTER;
  const std::wstring name = id;
  // The Windows transform filters also answer to "In" and "Out".
  if (name == L"In") return CBaseFilter::FindPin(L"XForm In", pin);
  if (name == L"Out") return CBaseFilter::FindPin(L"XForm Out", pin);
  return CBaseFilter::FindPin(id, pin);
}

HRESULT CTransformFilter::Stop() {
  CAutoLock lock(&filter_lock_);
  if (state_ == State_Stopped) return S_OK;
  // Pause calls StartStreaming only with both pins connected, so here there is no streaming to
  // stop.
  if (!input_->IsConnected() || !output_->IsConnected()) {
    state_ = State_Stopped;
    eos_delivered_ = false;
    return S_OK;
  }
  // The input first, so nothing new arrives; then, with no sample in Receive, the output.
  input_->Inactive();
  CAutoLock streaming(&receive_lock_);
  output_->Inactive();
  const HRESULT result = StopStreaming();
  // After a failure state_ stays as it was, so another Stop does not return early but runs the
  // sequence again.
  if (SUCCEEDED(result)) {
    state_ = State_Stopped;
    eos_delivered_ = false;
  }
  return result;
}

HRESULT CTransformFilter::Pause() {
  CAutoLock lock(&filter_lock_);
  HRESULT result = S_OK;
  if (state_ == State_Paused) return S_OK;
  if (!input_->IsConnected()) {
    // Without input there is nothing to stream: tell downstream at once.
    if (output_->IsConnected() && !eos_delivered_) {
      output_->DeliverEndOfStream();
      eos_delivered_ = true;
    }
    state_ = State_Paused;
  } else if (!output_->IsConnected()) {
    state_ = State_Paused;
  } else {
    // Going from running to paused keeps the stream going; only a start from stopped calls
    // StartStreaming and forgets an earlier dropped sample.
    if (state_ == State_Stopped) {
      CAutoLock streaming(&receive_lock_);
      sample_skipped_ = false;
      result = StartStreaming();
    }
    // Comes after StartStreaming so that the derived class is ready before the pins become active
    // and samples arrive. If StartStreaming failed, the filter stays stopped.
    if (SUCCEEDED(result)) result = CBaseFilter::Pause();
  }
  return result;
}

// A derived class that uses the Receive below must override this; otherwise the error goes back
// upstream and nothing is delivered.
HRESULT CTransformFilter::Transform(IMediaSample*, IMediaSample*) {
  return E_UNEXPECTED;
}

// On success the caller owns a reference to *output and must release it.
HRESULT CTransformFilter::InitializeOutputSample(IMediaSample* input, IMediaSample** output) {
  DWORD flags = 0;
  if (sample_skipped_) flags |= AM_GBF_PREVFRAMESKIPPED;
  if (input->IsSyncPoint() != S_OK) flags |= AM_GBF_NOTASYNCPOINT;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  // Three outcomes matter: S_OK gives both times, VFW_S_NO_STOP_TIME a start alone, and a failure
  // none. An input timed 100 to 200 gives an output timed 100 to 200; one with only a start of 100
  // gets a null stop.
  const HRESULT timed = input->GetTime(&start, &stop);
  HRESULT result = output_->GetDeliveryBuffer(output, SUCCEEDED(timed) ? &start : nullptr,
                                              SUCCEEDED(timed) ? &stop : nullptr, flags);
  if (FAILED(result)) return result;
  IMediaSample* made = *output;
  if (timed == S_OK) {
    made->SetTime(&start, &stop);
  } else if (timed == VFW_S_NO_STOP_TIME) {
    made->SetTime(&start, nullptr);
  }
  made->SetSyncPoint(input->IsSyncPoint() == S_OK);
  made->SetPreroll(input->IsPreroll() == S_OK);
  made->SetDiscontinuity(input->IsDiscontinuity() == S_OK || sample_skipped_);
  LONGLONG media_start = 0;
  LONGLONG media_stop = 0;
  if (SUCCEEDED(input->GetMediaTime(&media_start, &media_stop))) made->SetMediaTime(&media_start, &media_stop);
  return S_OK;
}

HRESULT CTransformFilter::Receive(IMediaSample* sample) {
  IMediaSample* output = nullptr;
  HRESULT result = InitializeOutputSample(sample, &output);
  if (FAILED(result)) return result;
  result = Transform(sample, output);
  if (result == S_OK) {
    result = output_->Deliver(output);
    // Cleared once the mark has gone out. If Transform returns S_OK, S_FALSE, S_OK for three
    // samples, the second is not delivered and the third is marked as a discontinuity even if its
    // input was not.
    sample_skipped_ = false;
  } else if (result == S_FALSE) {
    // Dropped on purpose (quality): the next delivered sample is a discontinuity.
    sample_skipped_ = true;
    // S_FALSE returned from Receive would tell upstream to stop sending, so a deliberate drop is
    // reported as S_OK.
    result = S_OK;
  }
  // Drops the reference from InitializeOutputSample whether the sample was delivered, dropped or
  // failed; a buffer kept here would be lost to the allocator.
  output->Release();
  return result;
}

HRESULT CTransformFilter::EndOfStream() {
  if (!output_->IsConnected()) return S_OK;
  // Recorded so that a later Pause with the input disconnected does not send a second end of
  // stream.
  eos_delivered_ = true;
  return output_->DeliverEndOfStream();
}

HRESULT CTransformFilter::BeginFlush() {
  return output_->IsConnected() ? output_->DeliverBeginFlush() : S_OK;
}

HRESULT CTransformFilter::EndFlush() {
  // Data may follow a flush, so a further end of stream can be due.
  eos_delivered_ = false;
  return output_->IsConnected() ? output_->DeliverEndFlush() : S_OK;
}

HRESULT CTransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return output_->IsConnected() ? output_->DeliverNewSegment(start, stop, rate) : S_OK;
}
