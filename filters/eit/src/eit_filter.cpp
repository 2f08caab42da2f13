/*
 * Wraps the section collector as a DirectShow filter with one input pin. The pin hands each sample
 * that its base class accepts to CEitFilter::HandleSample, which passes the bytes to the collector
 * and posts a message to the notify window when the collector announces completion. The other
 * calls reach the same collector from the application's side, so its tree lock stands between them
 * and the streaming thread. A reader brackets its GetService calls, and its use of the results,
 * with LockTree and UnlockTree.
 */
#include "eit/eit_filter.h"

#include <new>

#include "com/task_memory.h"
#include "demux/demux.h"
#include "media/guids.h"
#include "ui/window.h"

namespace zun::eit {

CEitInputPin::CEitInputPin(CEitFilter* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin(L"EIT input", filter, lock, result, L"In"), eit_(filter) {}

// S_FALSE refuses the type without reporting an error, so the connection can go on to try another
// one.
HRESULT CEitInputPin::CheckMediaType(const CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  const GUID& major = *type->Type();
  const GUID& minor = *type->Subtype();
  if (major == MEDIATYPE_ZunData && minor == MEDIASUBTYPE_ZunEpg) return S_OK;
  if (major == MEDIATYPE_Stream && (minor == MEDIASUBTYPE_MPEG2_TRANSPORT || minor == MEDIASUBTYPE_MPEG2_PROGRAM)) {
    return S_OK;
  }
  return S_FALSE;
}

HRESULT CEitInputPin::Receive(IMediaSample* sample) {
  CAutoLock lock(&receive_lock_);
  const HRESULT checked = CBaseInputPin::Receive(sample);
  // The base returns S_FALSE during a flush, so testing for S_OK rather than SUCCEEDED keeps
  // flushed samples out of the tree.
  if (checked == S_OK) eit_->HandleSample(sample);
  return checked;
}

HRESULT CEitInputPin::EndOfStream() {
  CAutoLock lock(&receive_lock_);
  const HRESULT result = CBaseInputPin::EndOfStream();
  ended_.Set();
  return result;
}

HRESULT CEitInputPin::Active() {
  // Reset before the pin becomes active, so the end of an earlier run is not taken for the end of
  // this one.
  ended_.Reset();
  return CBaseInputPin::Active();
}

CEitFilter::CEitFilter(IUnknown* outer) : CBaseFilter(L"Quillorex ZunEIT", outer, &filter_lock_, CLSID_ZunEit) {
  HRESULT result = S_OK;
  input_ = std::make_unique<CEitInputPin>(this, &filter_lock_, &result);
}

CEitFilter::~CEitFilter() {
  collector_.Reset();
}

CUnknown* CEitFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  try {
    return new CEitFilter(outer);
  } catch (const std::bad_alloc&) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

HRESULT CEitFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IZunEit) return GetInterface(static_cast<IZunEit*>(this), object);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

// Stopping discards the collected tree, so the services have to be read before the graph stops.
HRESULT CEitFilter::Stop() {
  Reset();
  return CBaseFilter::Stop();
}

void CEitFilter::HandleSample(IMediaSample* sample) {
  BYTE* buffer = nullptr;
  const LONG length = sample->GetActualDataLength();
  if (length <= 0 || FAILED(sample->GetPointer(&buffer)) || buffer == nullptr) return;
  bool complete = false;
  try {
    complete = collector_.HandleSample(std::span<const uint8_t>(buffer, static_cast<size_t>(length)));
  } catch (const std::bad_alloc&) {
    return;  // the sample is lost; collection goes on with the next
  }
  // Posted, so the streaming thread never waits for the window's thread.
  const HWND window = notify_window_.load();
  if (complete && window != nullptr) PostMessage(window, WM_ZUN_EIT_COMPLETE, 0, 0);
}

CEitService* CEitFilter::GetService(int index) {
  return collector_.GetService(index);
}
int CEitFilter::IsComplete() {
  return collector_.IsComplete() ? 1 : 0;
}

int CEitFilter::Reset() {
  collector_.Reset();
  return 1;
}

// Any value other than 1 selects present/following.
void CEitFilter::SetScheduleMode(int schedule) {
  collector_.SetMode(schedule == 1 ? CollectionMode::kSchedule : CollectionMode::kPresentFollowing);
}

int CEitFilter::IsLoaded() {
  return collector_.IsLoaded() ? 1 : 0;
}
void CEitFilter::SetNotifyWindow(HWND window) {
  notify_window_ = window;
}
// The lock is shared: several readers may hold it together, while HandleSample and Reset wait. The
// same thread has to unlock it, and must not call Reset in between, which would wait for its own
// lock.
void CEitFilter::LockTree() {
  collector_.TreeLock().lock_shared();
}
void CEitFilter::UnlockTree() {
  collector_.TreeLock().unlock_shared();
}

// The array comes from CoTaskMemAlloc because the caller frees it with CoTaskMemFree, as COM
// requires. On failure the count is 0, so that nobody walks a null array.
HRESULT CEitFilter::GetPages(CAUUID* pages) {
  if (pages == nullptr) return E_POINTER;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (pages->pElems == nullptr) {
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pages->cElems = 1;
  pages->pElems[0] = CLSID_ZunEitPage;
  return S_OK;
}

}  // namespace zun::eit
