/*
 * Feeds the graph from a worker thread that Active starts and Inactive joins. Push takes a buffer,
 * fills it from the reader and delivers it, until the data ends, the caller has enough, a step
 * fails or a stop is requested. The thread reports how the run ended through atomic flags on the
 * filter, while buffer and delivery errors go out as an event.
 */
#include "stream_source.h"

#include <algorithm>
#include <utility>

#include "media/events.h"

namespace zun::tsdemux {
namespace {

constexpr LONG kBuffers = 4;

}  // namespace

CStreamSourcePin::CStreamSourcePin(CStreamSource* source, CCritSec* lock)
    : CBaseOutputPin(L"Stream source pin", source, lock, nullptr, L"Output"), source_(source) {}

// Destroying a std::thread that is still joinable terminates the process, so the thread is joined
// here even if Inactive did not run.
CStreamSourcePin::~CStreamSourcePin() {
  stop_requested_ = true;
  Join();
}

HRESULT CStreamSourcePin::CheckMediaType(const CMediaType* type) {
  return *type == source_->type_ ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CStreamSourcePin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = source_->type_;
  return S_OK;
}

HRESULT CStreamSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  // Larger wishes from downstream are kept: a request for 8 buffers stays 8, one for 1 becomes 4.
  request->cBuffers = std::max(request->cBuffers, kBuffers);
  request->cbBuffer = std::max(request->cbBuffer, source_->sample_bytes_);
  if (request->cbAlign <= 0) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT result = allocator->SetProperties(request, &actual);
  if (FAILED(result)) return result;
  // The allocator may grant less than was asked. Push reads up to sample_bytes_ into a buffer
  // without looking at its size, so a smaller one must be refused here.
  return actual.cbBuffer < source_->sample_bytes_ ? E_FAIL : S_OK;
}

HRESULT CStreamSourcePin::Active() {
  const HRESULT result = CBaseOutputPin::Active();
  if (FAILED(result)) return result;
  if (!thread_.joinable()) {
    stop_requested_ = false;
    thread_ = std::thread([this] { Push(); });
  }
  return S_OK;
}

HRESULT CStreamSourcePin::Inactive() {
  // Set before the decommit, so that the failure it causes in GetDeliveryBuffer is taken as a stop
  // and not reported as an error.
  stop_requested_ = true;
  // Decommitting releases the thread from a wait for a buffer; downstream was stopped
  // first, so a delivery in progress has returned.
  const HRESULT result = CBaseOutputPin::Inactive();
  Join();
  return result;
}

HRESULT CStreamSourcePin::Notify(IBaseFilter*, Quality) {
  return S_OK;
}

void CStreamSourcePin::Join() {
  if (thread_.joinable()) thread_.join();
}

void CStreamSourcePin::Push() {
  zun::tools::TsFileReader& reader = source_->reader_;
  const auto sample_bytes = static_cast<std::size_t>(source_->sample_bytes_);
  auto finish = [this] { source_->ended_ = true; };
  if (!reader.Rewind()) {
    source_->read_failed_ = true;
    finish();
    return;
  }
  DeliverNewSegment(0, MAX_TIME, 1.0);
  bool first = true;
  for (;;) {
    if (stop_requested_) return;
    IMediaSample* sample = nullptr;
    HRESULT result = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(result)) {
      if (!stop_requested_) source_->NotifyEvent(EC_ERRORABORT, result, 0);
      return;
    }
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    const std::size_t length = reader.Read({buffer, sample_bytes});
    // Zero means the end of the data or a read failure; the check after the loop tells them apart.
    if (length == 0) {
      sample->Release();
      break;
    }
    sample->SetActualDataLength(static_cast<LONG>(length));
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(first ? TRUE : FALSE);
    first = false;
    result = Deliver(sample);
    sample->Release();
    if (FAILED(result)) {
      if (!stop_requested_) source_->NotifyEvent(EC_ERRORABORT, result, 0);
      return;
    }
    if (source_->enough_ && source_->enough_()) {
      finish();
      return;
    }
  }
  if (reader.failed()) {
    // Set before finish, so whoever sees Ended return true can already rely on ReadFailed.
    source_->read_failed_ = true;
    finish();
    return;
  }
  DeliverEndOfStream();
  finish();
}

CStreamSource::CStreamSource(zun::tools::TsFileReader& reader, const CMediaType& type, LONG sample_bytes,
                             std::function<bool()> enough)
    : CBaseFilter(L"Stream source", nullptr, &lock_, CLSID_NULL),
      reader_(reader),
      type_(type),
      sample_bytes_(sample_bytes),
      enough_(std::move(enough)),
      pin_(this, &lock_) {}

}  // namespace zun::tsdemux
