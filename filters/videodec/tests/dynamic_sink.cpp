/*
 * Streaming calls arrive at the pin, which writes what it sees into fields of the sink that owns
 * it; the test thread reads them back through the sink's methods. The recorded results are guarded
 * by the sink's mutex_, while the filter lock covers the connection and its allocator.
 * ReceiveConnection holds both at its end, taking the filter lock first.
 */
#include "dynamic_sink.h"

#include <chrono>

#include "filter_support.h"
#include "media/media_type.h"
#include "media/results.h"

namespace zun::videodec::testing {

namespace {
constexpr CLSID kDynamicSinkClsid = zun::com::MakeGuid("{6B0E2D41-3F7A-4C58-9E16-2A7D5C3B8F40}");
// Bounds WaitForEnd, so that a graph that never finishes yields false instead of hanging the test.
constexpr auto kEndWait = std::chrono::seconds(60);
}  // namespace

CDynamicSinkPin::CDynamicSinkPin(CDynamicSink* sink, CCritSec* lock)
    : CBaseInputPin(L"Dynamic sink pin", sink, lock, nullptr, L"In"), sink_(sink) {}

HRESULT CDynamicSinkPin::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IPinConnection) return GetInterface(static_cast<IPinConnection*>(this), object);
  return CBaseInputPin::NonDelegatingQueryInterface(riid, object);
}

HRESULT CDynamicSinkPin::CheckMediaType(const CMediaType* type) {
  if (type->majortype != MEDIATYPE_Video || type->subtype != MEDIASUBTYPE_YUY2) return VFW_E_TYPE_NOT_ACCEPTED;
  return zun::media::BitmapHeader(*type) != nullptr ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The in-place path of ReceiveConnection does not come through here, which lets a test tell a type
// change from a reconnection.
HRESULT CDynamicSinkPin::CompleteConnect(IPin* receive_pin) {
  std::lock_guard guard(sink_->mutex_);
  ++sink_->connections_;
  return CBaseInputPin::CompleteConnect(receive_pin);
}

HRESULT CDynamicSinkPin::DynamicQueryAccept(const AM_MEDIA_TYPE* type) {
  if (type == nullptr) return E_POINTER;
  const CMediaType offered(*type);
  if (CheckMediaType(&offered) != S_OK) return S_FALSE;
  CAutoLock lock(lock_);
  ALLOCATOR_PROPERTIES agreed{};
  if (allocator_ == nullptr || FAILED(allocator_->GetProperties(&agreed))) return S_FALSE;
  const BITMAPINFOHEADER* picture = zun::media::BitmapHeader(offered);
  // With buffers agreed for 720x576 YUY2 (829,440 bytes), a 352x288 picture of 202,752 bytes is
  // accepted; the reverse order is refused.
  return picture->biSizeImage <= static_cast<DWORD>(agreed.cbBuffer) ? S_OK : S_FALSE;
}

HRESULT CDynamicSinkPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) {
  if (connector == nullptr || type == nullptr) return E_POINTER;
  {
    CAutoLock lock(lock_);
    // Only the peer already connected may change the type in place; for any other caller this is
    // an ordinary connection.
    if (GetConnected() != connector) return CBaseInputPin::ReceiveConnection(connector, type);
  }
  if (DynamicQueryAccept(type) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  CAutoLock lock(lock_);
  const CMediaType offered(*type);
  const HRESULT result = SetMediaType(&offered);
  if (FAILED(result)) return result;
  std::lock_guard guard(sink_->mutex_);
  ++sink_->in_place_;
  return S_OK;
}

HRESULT CDynamicSinkPin::Receive(IMediaSample* sample) {
  // Samples the base class does not answer with S_OK are passed back unrecorded.
  const HRESULT result = CBaseInputPin::Receive(sample);
  if (result != S_OK) return result;
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  // Hashes the actual data length, not the buffer's capacity, as a smaller picture may sit in a
  // larger buffer. The mutex is taken only afterwards.
  const std::string sum = Md5Hex(data, static_cast<size_t>(sample->GetActualDataLength()));
  std::lock_guard guard(sink_->mutex_);
  sink_->sums_.push_back(sum);
  return S_OK;
}

HRESULT CDynamicSinkPin::EndOfStream() {
  {
    std::lock_guard guard(sink_->mutex_);
    // Set under the mutex before the notification, so a waiter cannot miss it between testing the
    // flag and going to sleep.
    sink_->end_ = true;
  }
  sink_->ended_.notify_all();
  return CBaseInputPin::EndOfStream();
}

CDynamicSink::CDynamicSink() : CBaseFilter(L"Dynamic sink", nullptr, &lock_, kDynamicSinkClsid), pin_(this, &lock_) {}

bool CDynamicSink::WaitForEnd() {
  std::unique_lock guard(mutex_);
  // The predicate makes this return at once if the stream has already ended.
  return ended_.wait_for(guard, kEndWait, [this] { return end_; });
}

std::vector<std::string> CDynamicSink::Sums() {
  std::lock_guard guard(mutex_);
  return sums_;
}

int CDynamicSink::Connections() {
  std::lock_guard guard(mutex_);
  return connections_;
}

int CDynamicSink::TypesTakenInPlace() {
  std::lock_guard guard(mutex_);
  return in_place_;
}

}  // namespace zun::videodec::testing
