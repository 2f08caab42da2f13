// Media samples and the memory allocator.
//
// A sample belongs to the allocator that made it for its whole life: when its last
// reference goes it returns there, whichever pin it was handed to. GetBuffer blocks until
// a sample is free; Decommit wakes it with VFW_E_NOT_COMMITTED, which is how a stopping
// filter releases an upstream thread waiting for a buffer. A decommitted allocator takes
// new properties even while samples are still out (a connection changing its type while
// streaming); those samples are freed when they come back.
//
// A sample also answers IMediaSample2: its properties in one block, with the
// type-specific flags (for video, the field a sample comes from) that have no other
// accessor.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "com/unknown.h"
#include "media/interfaces.h"
#include "media/sample2.h"

class CBaseAllocator;

class CMediaSample : public IMediaSample2 {
 public:
  CMediaSample(CBaseAllocator* allocator, BYTE* buffer, LONG size);
  virtual ~CMediaSample();
  CMediaSample(const CMediaSample&) = delete;
  CMediaSample& operator=(const CMediaSample&) = delete;

  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override;
  // The last release hands the sample back to its allocator.
  ULONG Release() override;

  HRESULT GetPointer(BYTE** buffer) override;
  LONG GetSize() override;
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT IsSyncPoint() override;
  HRESULT SetSyncPoint(BOOL sync_point) override;
  HRESULT IsPreroll() override;
  HRESULT SetPreroll(BOOL preroll) override;
  LONG GetActualDataLength() override;
  HRESULT SetActualDataLength(LONG length) override;
  HRESULT GetMediaType(AM_MEDIA_TYPE** type) override;
  HRESULT SetMediaType(AM_MEDIA_TYPE* type) override;
  HRESULT IsDiscontinuity() override;
  HRESULT SetDiscontinuity(BOOL discontinuity) override;
  HRESULT GetMediaTime(LONGLONG* start, LONGLONG* stop) override;
  HRESULT SetMediaTime(LONGLONG* start, LONGLONG* stop) override;
  HRESULT GetProperties(DWORD size, BYTE* properties) override;
  HRESULT SetProperties(DWORD size, const BYTE* properties) override;

 private:
  friend class CBaseAllocator;
  // Clears what a user set, before the sample is handed out again.
  void ResetProperties();

  CBaseAllocator* const allocator_;
  BYTE* buffer_;
  LONG size_;
  std::atomic<LONG> ref_count_{0};
  unsigned generation_ = 0;  // the allocator properties it was made for

  LONG actual_ = 0;
  bool has_start_ = false;
  bool has_stop_ = false;
  REFERENCE_TIME start_ = 0;
  REFERENCE_TIME stop_ = 0;
  bool has_media_time_ = false;
  LONGLONG media_start_ = 0;
  LONGLONG media_stop_ = 0;
  bool sync_point_ = false;
  bool preroll_ = false;
  bool discontinuity_ = false;
  AM_MEDIA_TYPE* type_ = nullptr;  // task memory, when the type changed with this sample
  DWORD type_specific_flags_ = 0;
  DWORD stream_id_ = 0;
};

class CBaseAllocator : public CUnknown, public IMemAllocator {
 public:
  CBaseAllocator(const wchar_t* name, IUnknown* outer);
  ~CBaseAllocator() override;
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override;
  HRESULT ReleaseBuffer(IMediaSample* sample) override;

  // Samples handed out and not yet returned.
  LONG OutstandingSamples();
  bool IsCommitted();

 protected:
  // Makes one sample of `properties.cbBuffer` bytes (aligned, after the prefix); null
  // when memory runs out.
  virtual CMediaSample* CreateSample(const ALLOCATOR_PROPERTIES& properties) = 0;
  // Rounds a request to what the allocator can give.
  virtual void AdjustProperties(ALLOCATOR_PROPERTIES* properties) { (void)properties; }

 private:
  // Deletes the free samples of the current properties once all of them are back.
  void FreeWhenIdle();

  std::mutex mutex_;
  std::condition_variable sample_freed_;
  ALLOCATOR_PROPERTIES properties_{};
  bool committed_ = false;
  unsigned generation_ = 1;
  std::deque<CMediaSample*> free_;
  LONG created_ = 0;      // samples of the current properties that exist
  LONG outstanding_ = 0;  // samples of any properties that are out
};

// The allocator pins make by default: each sample's buffer is its own aligned block.
class CMemAllocator final : public CBaseAllocator {
 public:
  CMemAllocator(const wchar_t* name, IUnknown* outer);
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

 protected:
  CMediaSample* CreateSample(const ALLOCATOR_PROPERTIES& properties) override;
  void AdjustProperties(ALLOCATOR_PROPERTIES* properties) override;
};

namespace zun::media {

// A new memory allocator with one reference.
HRESULT CreateMemoryAllocator(IMemAllocator** allocator);

}  // namespace zun::media
