/*
 * Pushes a fixed list of samples downstream from a worker thread that lives from Active to
 * Inactive. Active starts Push, which walks the list from its beginning on each start, and Run
 * only releases the items marked to wait for it. The stop and running flags pass between the
 * graph's calls and the worker under the pin's mutex and condition variable, while the delivery
 * counts have a mutex of their own in the filter. Stopping ends the list early and without an end
 * of stream.
 */
#include "list_source.h"

#include <algorithm>
#include <cstring>

#include "media/results.h"

namespace zun::videodec::testing {

namespace {
constexpr CLSID kListSourceClsid = zun::com::MakeGuid("{9D1C3F50-6A2B-4E71-8C0D-5B4A3E2F1D09}");
}

CListSourcePin::CListSourcePin(CListSource* source, CCritSec* lock)
    : CBaseOutputPin(L"List source pin", source, lock, nullptr, L"Output"), source_(source) {}

CListSourcePin::~CListSourcePin() {
  {
    std::lock_guard guard(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

HRESULT CListSourcePin::CheckMediaType(const CMediaType* type) {
  return *type == source_->Type() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CListSourcePin::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = source_->Type();
  return S_OK;
}

// Every buffer must hold the largest sample, since Push copies without a size check. Starting at 1
// keeps the size above zero for an empty list; a larger request from downstream stands.
HRESULT CListSourcePin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  size_t largest = 1;
  for (const SourceSample& sample : source_->Samples()) largest = std::max(largest, sample.bytes.size());
  request->cBuffers = std::max<LONG>(request->cBuffers, 4);
  request->cbBuffer = std::max<LONG>(request->cbBuffer, static_cast<LONG>(largest));
  if (request->cbAlign <= 0) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  return allocator->SetProperties(request, &actual);
}

HRESULT CListSourcePin::Active() {
  // The base class commits the allocator here; before that the worker could get no buffer.
  const HRESULT result = CBaseOutputPin::Active();
  if (FAILED(result)) return result;
  // With the old worker joined, nobody else reads the flags and they can be reset without the
  // lock.
  if (thread_.joinable()) thread_.join();
  stop_ = false;
  running_ = false;
  thread_ = std::thread([this] { Push(); });
  return S_OK;
}

HRESULT CListSourcePin::Run(REFERENCE_TIME /*start*/) {
  {
    std::lock_guard guard(mutex_);
    running_ = true;
  }
  changed_.notify_all();
  return S_OK;
}

HRESULT CListSourcePin::Inactive() {
  {
    std::lock_guard guard(mutex_);
    stop_ = true;
  }
  changed_.notify_all();
  // Decommitting the allocator wakes a worker blocked in GetDeliveryBuffer. Joining before this
  // call could wait forever.
  const HRESULT result = CBaseOutputPin::Inactive();
  if (thread_.joinable()) thread_.join();
  return result;
}

void CListSourcePin::Push() {
  REFERENCE_TIME segment_start = 0;
  for (const SourceSample& item : source_->Samples()) {
    {
      std::unique_lock guard(mutex_);
      // A stop must end this wait too, or a graph stopped from pause would hang in the join.
      if (item.after_run) changed_.wait(guard, [this] { return stop_ || running_; });
      if (stop_) return;
    }
    if (item.flush_before) {
      DeliverBeginFlush();
      DeliverEndFlush();
      segment_start = item.start.value_or(0);
      DeliverNewSegment(segment_start, MAX_TIME, 1.0);
    }
    IMediaSample* sample = nullptr;
    // Fails once the allocator is decommitted, which is the normal way out during a stop.
    if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) return;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::memcpy(data, item.bytes.data(), item.bytes.size());
    sample->SetActualDataLength(static_cast<LONG>(item.bytes.size()));
    sample->SetSyncPoint(item.sync_point);
    sample->SetDiscontinuity(item.discontinuity);
    if (item.start) {
      REFERENCE_TIME start = *item.start;
      sample->SetTime(&start, nullptr);
    }
    // Any result but S_OK counts as refused, S_FALSE included, and the loop still goes on to the
    // next item.
    const HRESULT result = Deliver(sample);
    sample->Release();
    {
      std::lock_guard guard(source_->counts_mutex_);
      (result == S_OK ? source_->delivered_ : source_->refused_)++;
    }
  }
  if (source_->end_of_stream_) DeliverEndOfStream();
}

CListSource::CListSource(CMediaType type, std::vector<SourceSample> samples, bool end_of_stream)
    : CBaseFilter(L"List source", nullptr, &lock_, kListSourceClsid),
      type_(std::move(type)),
      samples_(std::move(samples)),
      end_of_stream_(end_of_stream),
      pin_(this, &lock_) {}

int CListSource::Delivered() {
  std::lock_guard guard(counts_mutex_);
  return delivered_;
}

int CListSource::Refused() {
  std::lock_guard guard(counts_mutex_);
  return refused_;
}

}  // namespace zun::videodec::testing
