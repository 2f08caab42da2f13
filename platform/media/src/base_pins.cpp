/*
 * Links an output pin to the input pin downstream and moves samples between them. On connecting,
 * the output pin obtains the peer's IMemInputPin, then settles with it on one allocator that both
 * sides keep. While streaming, buffers come from that allocator and Deliver passes each one to the
 * peer's Receive, whereas end of stream, flushes and new segments travel through the peer's IPin.
 * The input pin filters arriving samples through its connection, its state and the flags flushing_
 * and runtime_error_. CheckConnect has to succeed before CompleteConnect, and Active has to commit
 * the allocator before buffers are asked for.
 */
#include "media/base_pins.h"

#include "media/allocator.h"
#include "media/events.h"

// ---------------------------------------------------------------------------------------
// CBaseOutputPin

CBaseOutputPin::CBaseOutputPin(const wchar_t* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                               const wchar_t* pin_name)
    : CBasePin(object_name, filter, lock, result, pin_name, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
  // A derived part is already destroyed at this point, so only this class's version can run. It
  // nulls what it releases, so an earlier disconnect does no harm.
  CBaseOutputPin::BreakConnect();
}

// QueryInterface returns a counted reference, which input_pin_ keeps until BreakConnect. An
// interface left from an earlier attempt is released only once the new one is in hand, so a failed
// check leaves the old one in place.
HRESULT CBaseOutputPin::CheckConnect(IPin* pin) {
  const HRESULT result = CBasePin::CheckConnect(pin);
  if (FAILED(result)) return result;
  IMemInputPin* input = nullptr;
  if (FAILED(pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)))) return VFW_E_NO_TRANSPORT;
  if (input_pin_ != nullptr) input_pin_->Release();
  input_pin_ = input;
  return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*) {
  if (input_pin_ == nullptr) return VFW_E_NO_TRANSPORT;
  return DecideAllocator(input_pin_, &allocator_);
}

// Decommit comes before Release because it makes a GetBuffer call that is waiting for a free
// buffer return with a failure.
HRESULT CBaseOutputPin::BreakConnect() {
  if (allocator_ != nullptr) {
    allocator_->Decommit();
    allocator_->Release();
    allocator_ = nullptr;
  }
  if (input_pin_ != nullptr) {
    input_pin_->Release();
    input_pin_ = nullptr;
  }
  return S_OK;
}

// Tries two allocators in turn and leaves the accepted one, with its reference, in *allocator. On
// entry *allocator must be null or own a reference, because whatever it holds is released first.
// When both tries fail it ends up null and the second failure is the one returned.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pin, IMemAllocator** allocator) {
  auto release = [allocator] {
    if (*allocator != nullptr) {
      (*allocator)->Release();
      *allocator = nullptr;
    }
  };
  release();
  // Zeroed because the peer may not implement GetAllocatorRequirements, as CBaseInputPin does not.
  // The result is ignored, and zeros then reach DecideBufferSize as the request.
  ALLOCATOR_PROPERTIES request{};
  pin->GetAllocatorRequirements(&request);
  // An alignment of 1 puts no constraint on the buffers, while 0 would be no usable alignment.
  if (request.cbAlign == 0) request.cbAlign = 1;

  // Sizes the allocator just obtained (with `obtained` its result) and hands it to the
  // input pin; on a failure the allocator is released and the failure returned.
  auto settle = [&](HRESULT obtained) {
    HRESULT result = obtained;
    if (SUCCEEDED(result)) {
      // Each try works on its own copy, so changes DecideBufferSize makes for the first allocator
      // do not leak into the second try.
      ALLOCATOR_PROPERTIES wanted = request;
      result = DecideBufferSize(*allocator, &wanted);
      if (SUCCEEDED(result)) result = pin->NotifyAllocator(*allocator, FALSE);
      if (SUCCEEDED(result)) return S_OK;
    }
    release();
    return result;
  };
  // The input pin's allocator first, else one of our own.
  if (settle(pin->GetAllocator(allocator)) == S_OK) return S_OK;
  return settle(InitAllocator(allocator));
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** allocator) {
  return zun::media::CreateMemoryAllocator(allocator);
}

HRESULT CBaseOutputPin::Active() {
  if (allocator_ == nullptr) return VFW_E_NO_ALLOCATOR;
  return allocator_->Commit();
}

// Decommitting also frees a streaming thread blocked in GetDeliveryBuffer, which then gets a
// failure and can end.
HRESULT CBaseOutputPin::Inactive() {
  if (allocator_ == nullptr) return VFW_E_NO_ALLOCATOR;
  return allocator_->Decommit();
}

// *sample is nulled before anything can fail, so a caller may test it after an error. On success
// the caller owns a reference to the sample and has to release it.
HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                                          DWORD flags) {
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  IMemAllocator* allocator = allocator_;
  if (allocator == nullptr) return VFW_E_NO_ALLOCATOR;
  return allocator->GetBuffer(sample, start, stop, flags);
}

// The peer's Receive runs on the calling thread. Its result is passed on unchanged, including
// S_FALSE, which tells the sender to stop sending.
HRESULT CBaseOutputPin::Deliver(IMediaSample* sample) {
  IMemInputPin* input = input_pin_;
  if (input == nullptr) return VFW_E_NOT_CONNECTED;
  return input->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  IPin* peer = connected_;
  return peer == nullptr ? VFW_E_NOT_CONNECTED : peer->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  IPin* peer = connected_;
  return peer == nullptr ? VFW_E_NOT_CONNECTED : peer->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  IPin* peer = connected_;
  return peer == nullptr ? VFW_E_NOT_CONNECTED : peer->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  IPin* peer = connected_;
  return peer == nullptr ? VFW_E_NOT_CONNECTED : peer->NewSegment(start, stop, rate);
}

// ---------------------------------------------------------------------------------------
// CBaseInputPin

CBaseInputPin::CBaseInputPin(const wchar_t* object_name, CBaseFilter* filter, CCritSec* lock, HRESULT* result,
                             const wchar_t* pin_name)
    : CBasePin(object_name, filter, lock, result, pin_name, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
  // An allocator can still be held here without a disconnect, for instance one that GetAllocator
  // created for a connection that was never completed.
  if (allocator_ != nullptr) allocator_->Release();
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), object);
  return CBasePin::NonDelegatingQueryInterface(riid, object);
}

// The allocator is made on the first request and kept, so later calls return the same one. The
// caller gets a reference of its own besides the pin's.
HRESULT CBaseInputPin::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  CAutoLock lock(lock_);
  if (allocator_ == nullptr) {
    const HRESULT result = zun::media::CreateMemoryAllocator(&allocator_);
    if (FAILED(result)) return result;
  }
  *allocator = allocator_;
  allocator_->AddRef();
  return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL read_only) {
  if (allocator == nullptr) return E_POINTER;
  CAutoLock lock(lock_);
  // AddRef comes first because the allocator is often the one already held, handed out by
  // GetAllocator. Releasing first could drop its last reference.
  allocator->AddRef();
  if (allocator_ != nullptr) allocator_->Release();
  allocator_ = allocator;
  read_only_ = read_only != FALSE;
  return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) {
  return E_NOTIMPL;
}

// The order decides which answer wins: during a flush the result is S_FALSE even after a runtime
// error. S_FALSE is a success code, so callers must compare with S_OK instead of using FAILED.
HRESULT CBaseInputPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (flushing_) return S_FALSE;
  if (runtime_error_) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

HRESULT CBaseInputPin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  HRESULT result = CheckStreaming();
  if (result != S_OK) return result;
  AM_MEDIA_TYPE* changed = nullptr;
  // A sample returns S_OK with a type only when the format changes at that sample, so most samples
  // skip this block.
  if (sample->GetMediaType(&changed) == S_OK && changed != nullptr) {
    // The caller owns the returned type, so it is copied and freed at once, before any of the
    // exits below.
    const CMediaType type(*changed);
    DeleteMediaType(changed);
    result = CheckMediaType(&type);
    if (result == S_OK) result = SetMediaType(&type);
    // CheckMediaType may refuse with S_FALSE, which FAILED does not catch.
    if (FAILED(result) || result == S_FALSE) {
      // A type the pin cannot take ends the stream with an error.
      runtime_error_ = true;
      EndOfStream();
      filter_->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
      return VFW_E_INVALIDMEDIATYPE;
    }
  }
  return S_OK;
}

// *processed counts only samples taken with S_OK. If the third of four returns S_FALSE, the loop
// stops with *processed at 2 and returns S_FALSE.
HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** samples, LONG count, LONG* processed) {
  if (samples == nullptr || processed == nullptr) return E_POINTER;
  *processed = 0;
  HRESULT result = S_OK;
  while (*processed < count) {
    result = Receive(samples[*processed]);
    if (result != S_OK) break;
    ++*processed;
  }
  return result;
}

HRESULT CBaseInputPin::BreakConnect() {
  if (allocator_ != nullptr) {
    allocator_->Decommit();
    allocator_->Release();
    allocator_ = nullptr;
  }
  return S_OK;
}

// The flags are cleared before the allocator check, so a pin without an allocator also starts its
// next run without an old error or flush.
HRESULT CBaseInputPin::Inactive() {
  runtime_error_ = false;
  flushing_ = false;
  if (allocator_ == nullptr) return VFW_E_NO_ALLOCATOR;
  return allocator_->Decommit();
}

HRESULT CBaseInputPin::BeginFlush() {
  flushing_ = true;
  return S_OK;
}

// Clearing runtime_error_ as well lets samples in again after a flush that follows a refused type.
HRESULT CBaseInputPin::EndFlush() {
  flushing_ = false;
  runtime_error_ = false;
  return S_OK;
}

HRESULT CBaseInputPin::EndOfStream() {
  if (flushing_) return S_FALSE;
  if (runtime_error_) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}
