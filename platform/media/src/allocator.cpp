#include "media/allocator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "com/ptr.h"

// ---------------------------------------------------------------------------------------
// CMediaSample

CMediaSample::CMediaSample(CBaseAllocator* allocator, BYTE* buffer, LONG size)
    : allocator_(allocator), buffer_(buffer), size_(size) {}

CMediaSample::~CMediaSample() {
  DeleteMediaType(type_);
}

HRESULT CMediaSample::QueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IMediaSample || riid == IID_IUnknown) return GetInterface(static_cast<IMediaSample*>(this), object);
  if (riid == IID_IMediaSample2) return GetInterface(static_cast<IMediaSample2*>(this), object);
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() {
  return static_cast<ULONG>(ref_count_.fetch_add(1, std::memory_order_relaxed) + 1);
}

ULONG CMediaSample::Release() {
  const LONG count = ref_count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (count == 0) {
    ResetProperties();
    allocator_->ReleaseBuffer(this);
  }
  return static_cast<ULONG>(count);
}

void CMediaSample::ResetProperties() {
  actual_ = 0;
  has_start_ = has_stop_ = has_media_time_ = false;
  sync_point_ = preroll_ = discontinuity_ = false;
  DeleteMediaType(type_);
  type_ = nullptr;
  type_specific_flags_ = 0;
  stream_id_ = 0;
}

HRESULT CMediaSample::GetPointer(BYTE** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = buffer_;
  return S_OK;
}

LONG CMediaSample::GetSize() {
  return size_;
}

HRESULT CMediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (start == nullptr || stop == nullptr) return E_POINTER;
  if (!has_start_) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = start_;
  if (!has_stop_) {
    *stop = start_ + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *stop = stop_;
  return S_OK;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (start == nullptr) {
    has_start_ = has_stop_ = false;
    return S_OK;
  }
  has_start_ = true;
  start_ = *start;
  has_stop_ = stop != nullptr;
  if (stop != nullptr) stop_ = *stop;
  return S_OK;
}

HRESULT CMediaSample::IsSyncPoint() {
  return sync_point_ ? S_OK : S_FALSE;
}
HRESULT CMediaSample::SetSyncPoint(BOOL sync_point) {
  sync_point_ = sync_point != FALSE;
  return S_OK;
}
HRESULT CMediaSample::IsPreroll() {
  return preroll_ ? S_OK : S_FALSE;
}
HRESULT CMediaSample::SetPreroll(BOOL preroll) {
  preroll_ = preroll != FALSE;
  return S_OK;
}
LONG CMediaSample::GetActualDataLength() {
  return actual_;
}

HRESULT CMediaSample::SetActualDataLength(LONG length) {
  if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
  actual_ = length;
  return S_OK;
}

HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (type == nullptr) return E_POINTER;
  *type = nullptr;
  if (type_ == nullptr) return S_FALSE;
  *type = CreateMediaType(type_);
  return *type == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* type) {
  DeleteMediaType(type_);
  type_ = nullptr;
  if (type == nullptr) return S_OK;
  type_ = CreateMediaType(type);
  return type_ == nullptr ? E_OUTOFMEMORY : S_OK;
}

HRESULT CMediaSample::IsDiscontinuity() {
  return discontinuity_ ? S_OK : S_FALSE;
}
HRESULT CMediaSample::SetDiscontinuity(BOOL discontinuity) {
  discontinuity_ = discontinuity != FALSE;
  return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* start, LONGLONG* stop) {
  if (start == nullptr || stop == nullptr) return E_POINTER;
  if (!has_media_time_) return VFW_E_MEDIA_TIME_NOT_SET;
  *start = media_start_;
  *stop = media_stop_;
  return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* start, LONGLONG* stop) {
  if (start == nullptr || stop == nullptr) {
    has_media_time_ = false;
    return S_OK;
  }
  has_media_time_ = true;
  media_start_ = *start;
  media_stop_ = *stop;
  return S_OK;
}

namespace {

// Whether the first `size` bytes of the properties hold the whole field at `offset`.
constexpr bool Holds(DWORD size, std::size_t offset, std::size_t field) {
  return offset + field <= size;
}

}  // namespace

HRESULT CMediaSample::GetProperties(DWORD size, BYTE* properties) {
  if (properties == nullptr) return E_POINTER;
  if (size > sizeof(AM_SAMPLE2_PROPERTIES)) return E_INVALIDARG;
  AM_SAMPLE2_PROPERTIES all{};
  all.cbData = size;
  all.dwTypeSpecificFlags = type_specific_flags_;
  all.dwSampleFlags = (sync_point_ ? AM_SAMPLE_SPLICEPOINT : 0) | (preroll_ ? AM_SAMPLE_PREROLL : 0) |
                      (discontinuity_ ? AM_SAMPLE_DATADISCONTINUITY : 0) | (has_start_ ? AM_SAMPLE_TIMEVALID : 0) |
                      (has_stop_ ? AM_SAMPLE_STOPVALID : 0) | (type_ != nullptr ? AM_SAMPLE_TYPECHANGED : 0);
  all.lActual = actual_;
  all.tStart = start_;
  all.tStop = stop_;
  all.dwStreamId = stream_id_;
  all.pMediaType = type_;  // the sample's own, valid while the sample is held
  all.pbBuffer = buffer_;
  all.cbBuffer = size_;
  std::memcpy(properties, &all, size);
  return S_OK;
}

HRESULT CMediaSample::SetProperties(DWORD size, const BYTE* properties) {
  using P = AM_SAMPLE2_PROPERTIES;
  if (properties == nullptr) return E_POINTER;
  if (size > sizeof(P) || !Holds(size, offsetof(P, cbData), sizeof(DWORD))) return E_INVALIDARG;
  P given{};
  std::memcpy(&given, properties, size);
  if (given.cbData != size) return E_INVALIDARG;
  // The buffer is the allocator's: it cannot be exchanged, and the data must fit it.
  if (Holds(size, offsetof(P, pbBuffer), sizeof(BYTE*)) && given.pbBuffer != buffer_) return E_INVALIDARG;
  if (Holds(size, offsetof(P, cbBuffer), sizeof(LONG)) && given.cbBuffer != size_) return E_INVALIDARG;
  if (Holds(size, offsetof(P, lActual), sizeof(LONG)) && (given.lActual < 0 || given.lActual > size_)) {
    return VFW_E_BUFFER_OVERFLOW;
  }
  if (Holds(size, offsetof(P, dwTypeSpecificFlags), sizeof(DWORD))) type_specific_flags_ = given.dwTypeSpecificFlags;
  if (Holds(size, offsetof(P, dwSampleFlags), sizeof(DWORD))) {
    const DWORD flags = given.dwSampleFlags;
    sync_point_ = (flags & AM_SAMPLE_SPLICEPOINT) != 0;
    preroll_ = (flags & AM_SAMPLE_PREROLL) != 0;
    discontinuity_ = (flags & AM_SAMPLE_DATADISCONTINUITY) != 0;
    has_start_ = (flags & AM_SAMPLE_TIMEVALID) != 0;
    has_stop_ = has_start_ && (flags & AM_SAMPLE_STOPVALID) != 0;
    // The type travels with the sample while the flag says so.
    if (Holds(size, offsetof(P, pMediaType), sizeof(AM_MEDIA_TYPE*))) {
      AM_MEDIA_TYPE* type = (flags & AM_SAMPLE_TYPECHANGED) != 0 ? given.pMediaType : nullptr;
      if (type != type_) {
        const HRESULT result = SetMediaType(type);
        if (FAILED(result)) return result;
      }
    }
  }
  if (Holds(size, offsetof(P, lActual), sizeof(LONG))) actual_ = given.lActual;
  if (Holds(size, offsetof(P, tStart), sizeof(REFERENCE_TIME))) start_ = given.tStart;
  if (Holds(size, offsetof(P, tStop), sizeof(REFERENCE_TIME))) stop_ = given.tStop;
  if (Holds(size, offsetof(P, dwStreamId), sizeof(DWORD))) stream_id_ = given.dwStreamId;
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// CBaseAllocator

CBaseAllocator::CBaseAllocator(const wchar_t* name, IUnknown* outer) : CUnknown(name, outer) {}

CBaseAllocator::~CBaseAllocator() {
  // Every sample holds a reference on its allocator while it is out, so all are free here.
  for (CMediaSample* sample : free_) delete sample;
}

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (request == nullptr || actual == nullptr) return E_POINTER;
  if (request->cBuffers <= 0 || request->cbBuffer <= 0) return VFW_E_SIZENOTSET;
  if (request->cbAlign <= 0 || (request->cbAlign & (request->cbAlign - 1)) != 0) return VFW_E_BADALIGN;
  if (request->cbPrefix < 0) return E_INVALIDARG;
  std::lock_guard lock(mutex_);
  if (committed_) return VFW_E_ALREADY_COMMITTED;
  ALLOCATOR_PROPERTIES adjusted = *request;
  AdjustProperties(&adjusted);
  // Samples of the old properties that are still out are freed when they come back.
  for (CMediaSample* sample : free_) delete sample;
  free_.clear();
  created_ = 0;
  ++generation_;
  properties_ = adjusted;
  *actual = adjusted;
  return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
  if (properties == nullptr) return E_POINTER;
  std::lock_guard lock(mutex_);
  *properties = properties_;
  return S_OK;
}

HRESULT CBaseAllocator::Commit() {
  std::lock_guard lock(mutex_);
  if (committed_) return S_OK;
  if (properties_.cBuffers <= 0 || properties_.cbBuffer <= 0) return VFW_E_SIZENOTSET;
  while (created_ < properties_.cBuffers) {
    CMediaSample* sample = CreateSample(properties_);
    if (sample == nullptr) return E_OUTOFMEMORY;
    sample->generation_ = generation_;
    free_.push_back(sample);
    ++created_;
  }
  committed_ = true;
  return S_OK;
}

HRESULT CBaseAllocator::Decommit() {
  {
    std::lock_guard lock(mutex_);
    if (!committed_) return S_OK;
    committed_ = false;
    FreeWhenIdle();
  }
  sample_freed_.notify_all();
  return S_OK;
}

void CBaseAllocator::FreeWhenIdle() {
  if (committed_ || static_cast<LONG>(free_.size()) != created_) return;
  for (CMediaSample* sample : free_) delete sample;
  free_.clear();
  created_ = 0;
}

HRESULT CBaseAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) {
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!committed_) return VFW_E_NOT_COMMITTED;
    if (!free_.empty()) break;
    if ((flags & AM_GBF_NOWAIT) != 0) return VFW_E_TIMEOUT;
    sample_freed_.wait(lock);
  }
  CMediaSample* taken = free_.front();
  free_.pop_front();
  ++outstanding_;
  taken->ref_count_.store(1, std::memory_order_relaxed);
  // The sample keeps its allocator alive until it comes back.
  NonDelegatingAddRef();
  *sample = taken;
  return S_OK;
}

HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* returned) {
  if (returned == nullptr) return E_POINTER;
  auto* sample = static_cast<CMediaSample*>(returned);
  {
    std::lock_guard lock(mutex_);
    --outstanding_;
    if (sample->generation_ != generation_) {
      delete sample;
    } else {
      // The sample back last goes out first: its buffer is the one still in the cache, and
      // a stream that needs few buffers at a time never touches the others.
      free_.push_front(sample);
      FreeWhenIdle();
    }
  }
  sample_freed_.notify_one();
  NonDelegatingRelease();
  return S_OK;
}

LONG CBaseAllocator::OutstandingSamples() {
  std::lock_guard lock(mutex_);
  return outstanding_;
}

bool CBaseAllocator::IsCommitted() {
  std::lock_guard lock(mutex_);
  return committed_;
}

// ---------------------------------------------------------------------------------------
// CMemAllocator

namespace {

// Blocks of at least this size are mapped pages of their own, except under
// AddressSanitizer, which watches the edges of heap blocks only.
#if defined(__SANITIZE_ADDRESS__)
#define ZUN_HEAP_SAMPLES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUN_HEAP_SAMPLES 1
#endif
#endif
#ifdef ZUN_HEAP_SAMPLES
constexpr bool kMapLargeBlocks = false;
#else
constexpr bool kMapLargeBlocks = true;
#endif
constexpr std::size_t kMappedBlockBytes = 16384;

// A sample whose buffer is its own block: the prefix, then cbBuffer aligned bytes.
// Large blocks are anonymous mappings: they start zeroed, and the system supplies each
// page only when it is first written, so a large pool of which a stream uses a few
// buffers at a time costs little.
class CMemSample final : public CMediaSample {
 public:
  CMemSample(CBaseAllocator* allocator, BYTE* block, std::size_t mapped_bytes, BYTE* buffer, LONG size)
      : CMediaSample(allocator, buffer, size), block_(block), mapped_bytes_(mapped_bytes) {}
  ~CMemSample() override {
    if (mapped_bytes_ != 0) {
      munmap(block_, mapped_bytes_);
    } else {
      std::free(block_);
    }
  }

 private:
  BYTE* block_;
  std::size_t mapped_bytes_;
};

}  // namespace

CMemAllocator::CMemAllocator(const wchar_t* name, IUnknown* outer) : CBaseAllocator(name, outer) {}

CUnknown* CMemAllocator::CreateInstance(IUnknown* outer, HRESULT*) {
  return new CMemAllocator(L"Memory allocator", outer);
}

void CMemAllocator::AdjustProperties(ALLOCATOR_PROPERTIES* properties) {
  // Buffers are whole multiples of the alignment.
  const LONG align = properties->cbAlign;
  properties->cbBuffer = (properties->cbBuffer + align - 1) / align * align;
}

CMediaSample* CMemAllocator::CreateSample(const ALLOCATOR_PROPERTIES& properties) {
  const std::size_t align = static_cast<std::size_t>(properties.cbAlign) < alignof(std::max_align_t)
                                ? alignof(std::max_align_t)
                                : static_cast<std::size_t>(properties.cbAlign);
  // The buffer starts aligned after the prefix.
  const std::size_t prefix_room = (static_cast<std::size_t>(properties.cbPrefix) + align - 1) / align * align;
  const std::size_t total = prefix_room + static_cast<std::size_t>(properties.cbBuffer);
  // Buffers start zeroed.
  const long page = sysconf(_SC_PAGESIZE);
  if (kMapLargeBlocks && total >= kMappedBlockBytes && page > 0 && align <= static_cast<std::size_t>(page)) {
    void* mapped = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto* block = static_cast<BYTE*>(mapped);
    return new CMemSample(this, block, total, block + prefix_room, properties.cbBuffer);
  }
  // calloc where its alignment serves: a large block then comes zeroed from fresh pages
  // instead of being written over whole at each commit.
  BYTE* block = nullptr;
  if (align <= alignof(std::max_align_t)) {
    block = static_cast<BYTE*>(std::calloc(total, 1));
  } else {
    block = static_cast<BYTE*>(std::aligned_alloc(align, (total + align - 1) / align * align));
    if (block != nullptr) std::memset(block, 0, total);
  }
  if (block == nullptr) return nullptr;
  return new CMemSample(this, block, 0, block + prefix_room, properties.cbBuffer);
}

namespace zun::media {

HRESULT CreateMemoryAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  auto* made = new CMemAllocator(L"Memory allocator", nullptr);
  made->NonDelegatingAddRef();
  const HRESULT result = made->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(allocator));
  made->NonDelegatingRelease();
  return result;
}

}  // namespace zun::media
