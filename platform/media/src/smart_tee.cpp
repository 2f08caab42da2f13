/*
 * Splits one stream in two: a sample that reaches the input goes first to the capture output as
 * the same object, then to the preview output as a byte copy. The filter owns the three pins and
 * one lock, and the input pin drives both outputs through the filter's array. The outputs offer
 * and accept just the type the input is connected with, so the input has to be connected first.
 * Flushes, segments and ends of stream go to whichever outputs are connected. Preview is best
 * effort: it does not wait for a buffer, and its result does not reach upstream.
 */
#include "media/smart_tee.h"

#include <cstring>
#include <new>

#include "com/factory.h"
#include "media/base_pins.h"
#include "media/registry.h"

namespace zun::media {
namespace {

constexpr wchar_t kFilterName[] = L"Smart Tee";
// Lower bounds, not fixed counts: DecideBufferSize raises a request for 0 buffers to 1 and leaves
// a request for 4 alone.
constexpr LONG kPreviewBuffers = 1;
constexpr LONG kCaptureBuffers = 1;

class CSmartTee;

class CTeeInputPin final : public CBaseInputPin {
 public:
  CTeeInputPin(CSmartTee* tee, CCritSec* lock, HRESULT* result);
  HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
  HRESULT BreakConnect() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  CSmartTee* const tee_;
};

class CTeeOutputPin final : public CBaseOutputPin {
 public:
  CTeeOutputPin(CSmartTee* tee, CCritSec* lock, HRESULT* result, const wchar_t* name, bool preview);
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  // Quality messages from either branch end here: nothing is adjusted and nothing is passed
  // upstream.
  HRESULT Notify(IBaseFilter*, Quality) override { return E_NOTIMPL; }
  // Hands the sample on: the capture pin the sample itself, the preview pin a copy
  // without times, or nothing when no preview buffer is free.
  HRESULT Pass(IMediaSample* sample);

 private:
  CSmartTee* const tee_;
  const bool preview_;
};

class CSmartTee final : public CBaseFilter {
 public:
  explicit CSmartTee(IUnknown* outer)
      : CBaseFilter(kFilterName, outer, &lock_, CLSID_SmartTee),
        input_(this, &lock_, &result_),
        capture_(this, &lock_, &result_, L"Capture", false),
        preview_(this, &lock_, &result_, L"Preview", true) {}

  int GetPinCount() override { return 3; }
  CBasePin* GetPin(int index) override {
    switch (index) {
      case 0:
        return &input_;
      case 1:
        return &capture_;
      case 2:
        return &preview_;
      default:
        return nullptr;
    }
  }

  // The non-throwing new turns a failed allocation into E_OUTOFMEMORY and a null return.
  static CUnknown* Create(IUnknown* outer, HRESULT* result) {
    auto* tee = new (std::nothrow) CSmartTee(outer);
    if (tee == nullptr) *result = E_OUTOFMEMORY;
    return tee;
  }

  CTeeInputPin& input() { return input_; }
  // Receive relies on this order: 0 is capture, 1 is preview. The initializer takes only the
  // addresses of pins that are constructed later, so nothing may be called through the array
  // before construction ends.
  CTeeOutputPin* outputs[2] = {&capture_, &preview_};

 private:
  CCritSec lock_;
  // Has to stay ahead of the pins: their constructors get its address, and a later initialization
  // to S_OK would wipe out an error they stored.
  HRESULT result_ = S_OK;
  CTeeInputPin input_;
  CTeeOutputPin capture_;
  CTeeOutputPin preview_;
};

CTeeInputPin::CTeeInputPin(CSmartTee* tee, CCritSec* lock, HRESULT* result)
    : CBaseInputPin(L"Smart Tee input", tee, lock, result, L"Input"), tee_(tee) {}

// Outputs follow the input's type: they are disconnected with it.
HRESULT CTeeInputPin::BreakConnect() {
  for (CTeeOutputPin* output : tee_->outputs) {
    // Disconnect clears one end of a connection, so both pins are called. The peer goes first,
    // while the output still holds the connection the pointer came from.
    if (IPin* peer = output->GetConnected()) {
      peer->Disconnect();
      output->Disconnect();
    }
  }
  return CBaseInputPin::BreakConnect();
}

HRESULT CTeeInputPin::Receive(IMediaSample* sample) {
  const HRESULT result = CBaseInputPin::Receive(sample);
  // Tests for S_OK rather than FAILED because S_FALSE is a success code that still means the
  // sample is not to be taken.
  if (result != S_OK) return result;
  HRESULT capture = S_OK;
  if (tee_->outputs[0]->IsConnected()) capture = tee_->outputs[0]->Pass(sample);
  if (tee_->outputs[1]->IsConnected()) tee_->outputs[1]->Pass(sample);
  // Only the capture result goes upstream. If capture returns S_OK and preview fails, the caller
  // sees S_OK; with capture unconnected it sees S_OK too.
  return capture;
}

HRESULT CTeeInputPin::EndOfStream() {
  const HRESULT result = CBaseInputPin::EndOfStream();
  if (result != S_OK) return result;
  for (CTeeOutputPin* output : tee_->outputs) {
    if (output->IsConnected()) output->DeliverEndOfStream();
  }
  return S_OK;
}

// The input enters the flush before the outputs pass it on, so it is already refusing samples
// while downstream throws its data away.
HRESULT CTeeInputPin::BeginFlush() {
  CBaseInputPin::BeginFlush();
  for (CTeeOutputPin* output : tee_->outputs) {
    if (output->IsConnected()) output->DeliverBeginFlush();
  }
  return S_OK;
}

// Runs in the reverse order of BeginFlush: downstream leaves the flush first, and the input
// accepts samples again last.
HRESULT CTeeInputPin::EndFlush() {
  for (CTeeOutputPin* output : tee_->outputs) {
    if (output->IsConnected()) output->DeliverEndFlush();
  }
  return CBaseInputPin::EndFlush();
}

HRESULT CTeeInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBaseInputPin::NewSegment(start, stop, rate);
  for (CTeeOutputPin* output : tee_->outputs) {
    if (output->IsConnected()) output->DeliverNewSegment(start, stop, rate);
  }
  return S_OK;
}

CTeeOutputPin::CTeeOutputPin(CSmartTee* tee, CCritSec* lock, HRESULT* result, const wchar_t* name, bool preview)
    : CBaseOutputPin(preview ? L"Smart Tee preview" : L"Smart Tee capture", tee, lock, result, name),
      tee_(tee),
      preview_(preview) {}

HRESULT CTeeOutputPin::CheckConnect(IPin* pin) {
  if (!tee_->input().IsConnected()) return VFW_E_NOT_CONNECTED;
  return CBaseOutputPin::CheckConnect(pin);
}

HRESULT CTeeOutputPin::CheckMediaType(const CMediaType* type) {
  if (!tee_->input().IsConnected()) return VFW_E_NOT_CONNECTED;
  // The data passes through unconverted, so no type but the input's own would describe it.
  return *type == tee_->input().CurrentMediaType() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTeeOutputPin::GetMediaType(int position, CMediaType* type) {
  if (!tee_->input().IsConnected()) return VFW_E_NOT_CONNECTED;
  // The list has one entry: position 0 gives the input's type, 1 ends the enumeration and -1 is an
  // error.
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = tee_->input().CurrentMediaType();
  return S_OK;
}

HRESULT CTeeOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  const CMediaType& type = tee_->input().CurrentMediaType();
  if (request->cBuffers < (preview_ ? kPreviewBuffers : kCaptureBuffers)) {
    request->cBuffers = preview_ ? kPreviewBuffers : kCaptureBuffers;
  }
  // The size only grows from here on. With a request of 0, a sample size of 1000 and upstream
  // buffers of 4096, it goes to 1000 and then to 4096.
  if (request->cbBuffer < static_cast<LONG>(type.lSampleSize)) request->cbBuffer = static_cast<LONG>(type.lSampleSize);
  // A type without a fixed sample size (or one smaller than the upstream buffers) still
  // needs room for every sample that may arrive: size like the input's allocator.
  ALLOCATOR_PROPERTIES input{};
  if (IMemAllocator* upstream = tee_->input().Allocator();
      upstream != nullptr && SUCCEEDED(upstream->GetProperties(&input)) && request->cbBuffer < input.cbBuffer) {
    request->cbBuffer = input.cbBuffer;
  }
  // Reached with 0 when neither the type nor the input's allocator gave a size; the allocator is
  // still asked for a non-empty buffer.
  if (request->cbBuffer <= 0) request->cbBuffer = 1;
  if (request->cbAlign <= 0) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT result = allocator->SetProperties(request, &actual);
  if (FAILED(result)) return result;
  // SetProperties can succeed and yet grant less than was asked, so the granted size is compared
  // as well.
  return actual.cbBuffer >= request->cbBuffer ? S_OK : E_FAIL;
}

HRESULT CTeeOutputPin::Pass(IMediaSample* sample) {
  if (!preview_) return Deliver(sample);
  IMediaSample* copy = nullptr;
  // AM_GBF_NOWAIT makes the call return at once when downstream still holds the buffers; waiting
  // here would hold up the next capture sample.
  if (Allocator() == nullptr || FAILED(Allocator()->GetBuffer(&copy, nullptr, nullptr, AM_GBF_NOWAIT))) {
    return S_OK;  // no preview buffer free: this frame is not previewed
  }
  BYTE* source = nullptr;
  BYTE* target = nullptr;
  const LONG length = sample->GetActualDataLength();
  HRESULT result = E_FAIL;
  // GetSize is the capacity of the copy. A sample that does not fit is not cut short: the copy
  // goes undelivered and the result stays E_FAIL.
  if (SUCCEEDED(sample->GetPointer(&source)) && SUCCEEDED(copy->GetPointer(&target)) && length <= copy->GetSize()) {
    std::memcpy(target, source, static_cast<std::size_t>(length));
    copy->SetActualDataLength(length);
    // Null pointers clear the times, so a preview renderer has no presentation time to wait for.
    copy->SetTime(nullptr, nullptr);
    copy->SetSyncPoint(sample->IsSyncPoint() == S_OK);
    copy->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
    result = Deliver(copy);
  }
  // Gives back the reference from GetBuffer on both paths; without it the preview buffer would not
  // become free again.
  copy->Release();
  return result;
}

const zun::com::ClassRegistration smart_tee_class{CLSID_SmartTee, kFilterName, &CSmartTee::Create};
// MERIT_DO_NOT_USE keeps automatic graph building from choosing the tee; it has to be added
// explicitly.
const FilterRegistrationScope smart_tee_registration{
    FilterRegistration{CLSID_SmartTee,
                       kFilterName,
                       MERIT_DO_NOT_USE,
                       {{L"Input", false, false, false, false, CLSID_NULL, L"", {{GUID_NULL, GUID_NULL}}},
                        {L"Capture", false, true, false, false, CLSID_NULL, L"", {{GUID_NULL, GUID_NULL}}},
                        {L"Preview", false, true, false, false, CLSID_NULL, L"", {{GUID_NULL, GUID_NULL}}}}}};

}  // namespace

HRESULT CreateSmartTee(IBaseFilter** filter) {
  return zun::com::CreateObject(&CSmartTee::Create, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

}  // namespace zun::media
