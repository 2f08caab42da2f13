/*
 * Takes video and audio samples from two input pins and either passes them straight to the
 * matching outputs or writes them to a shared record store, from which a reader thread plays them
 * back later. HandleSample chooses the route for each sample from mode_, storing_, skip_requested_
 * and whether the store is empty. The usual order is StartTimeShift, PauseStoring to begin
 * recording, then Resume, after which the next video sample starts the reader while recording goes
 * on. When the reader runs out of records it sets reader_done_, and a following video sample
 * returns the filter to live. The store is guarded by its access lock, the thread handle by
 * reader_mutex_.
 */
#include "timeshift_filter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "com/factory.h"
#include "com/task_memory.h"
#include "media/events.h"
#include "media/registry.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/sync.h"

namespace zun::timeshift {
namespace {

constexpr wchar_t kFilterName[] = L"ZunTimeShift";
constexpr char kFileName[] = "ZunTS.TMP";
constexpr LONG kVideoOutBuffers = 10;
constexpr LONG kVideoOutBufferSize = 65'536;
constexpr std::uint64_t kMegabyte = 1'048'576;
constexpr std::uint64_t kFreeSpaceCap = 0xFFFFFFFFull;
// Reference times count 100-ns units, so 10,000 of them make a millisecond.
constexpr REFERENCE_TIME kUnitsPerMs = 10'000;

// Free space of a drive root as the filter measures it: 0 when unreadable, capped below 4 GB.
std::uint64_t UsableFreeSpace(const std::string& root) {
  // Other drive types, such as network and optical drives, count as having no space, which callers
  // treat as unusable.
  const UINT type = GetDriveType(root.c_str());
  if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED && type != DRIVE_RAMDISK) return 0;
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceEx(root.c_str(), &available, nullptr, nullptr)) return 0;
  return std::min<std::uint64_t>(available.QuadPart, kFreeSpaceCap);
}

}  // namespace

// ---- input pins --------------------------------------------------------------------

CTimeShiftInputPin::CTimeShiftInputPin(CTimeShiftFilter* filter, CCritSec* lock, HRESULT* result, const wchar_t* name,
                                       bool video)
    : CBaseInputPin(L"Time-shift input", filter, lock, result, name), ts_(filter), video_(video) {}

// Remembers the upstream allocator, whose buffer count and size later shape the audio output's
// buffers and the longest record the reader accepts.
HRESULT CTimeShiftInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL read_only) {
  {
    std::lock_guard lock(allocator_mutex_);
    last_allocator_ = allocator;
  }
  return CBaseInputPin::NotifyAllocator(allocator, read_only);
}

// Gives 0 when no allocator is known or its properties cannot be read; the callers put their own
// minimum in place of it.
LONG CTimeShiftInputPin::LastAllocatorBuffers() {
  std::lock_guard lock(allocator_mutex_);
  ALLOCATOR_PROPERTIES properties{};
  if (!last_allocator_ || FAILED(last_allocator_->GetProperties(&properties))) return 0;
  return properties.cBuffers;
}

LONG CTimeShiftInputPin::LastAllocatorBufferSize() {
  std::lock_guard lock(allocator_mutex_);
  ALLOCATOR_PROPERTIES properties{};
  if (!last_allocator_ || FAILED(last_allocator_->GetProperties(&properties))) return 0;
  return properties.cbBuffer;
}

HRESULT CTimeShiftInputPin::Receive(IMediaSample* sample) {
  CAutoLock lock(&receive_lock_);
  // A sample that arrives while this pin is still handling one is answered with S_OK and goes no
  // further.
  if (in_receive_) return S_OK;
  const HRESULT result = CBaseInputPin::Receive(sample);
  // Anything but S_OK from the base class, a success code such as S_FALSE included, means the
  // sample is not to be handled, and upstream gets that code back.
  if (result != S_OK) return result;
  in_receive_ = true;
  const HRESULT handled = ts_->HandleSample(this, sample);
  in_receive_ = false;
  return handled;
}

HRESULT CTimeShiftInputPin::EndOfStream() {
  const HRESULT result = CBaseInputPin::EndOfStream();
  if (result != S_OK) return result;
  return output_->DeliverEndOfStream();
}

// Flushes pass straight through to the paired output. SkipAhead also calls this pair itself to
// empty what was queued before a skip.
HRESULT CTimeShiftInputPin::BeginFlush() {
  CBaseInputPin::BeginFlush();
  return output_->DeliverBeginFlush();
}

HRESULT CTimeShiftInputPin::EndFlush() {
  CBaseInputPin::EndFlush();
  return output_->DeliverEndFlush();
}

HRESULT CTimeShiftInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBaseInputPin::NewSegment(start, stop, rate);
  return output_->DeliverNewSegment(start, stop, rate);
}

HRESULT CTimeShiftInputPin::BreakConnect() {
  {
    // This lock must be released before InputDisconnected waits for the reader, because the reader
    // takes it in LastAllocatorBufferSize when it starts.
    std::lock_guard lock(allocator_mutex_);
    last_allocator_ = nullptr;
  }
  // The reader is stopped while the pin is still connected, before the base class takes the
  // connection apart.
  ts_->InputDisconnected();
  return CBaseInputPin::BreakConnect();
}

// ---- output pins -------------------------------------------------------------------

CTimeShiftOutputPin::CTimeShiftOutputPin(CTimeShiftFilter* filter, CCritSec* lock, HRESULT* result, const wchar_t* name,
                                         CTimeShiftInputPin* input)
    : CQueuedOutputPin(L"Time-shift output", filter, lock, result, name), input_(input) {}

// The filter converts nothing, so a type is acceptable downstream only if the upstream pin would
// also deliver it. The input therefore has to be connected before the output.
HRESULT CTimeShiftOutputPin::CheckMediaType(const CMediaType* type) {
  IPin* upstream = input_->GetConnected();
  if (upstream == nullptr) return VFW_E_NOT_CONNECTED;
  return upstream->QueryAccept(type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTimeShiftOutputPin::GetMediaType(int position, CMediaType* type) {
  IPin* upstream = input_->GetConnected();
  if (upstream == nullptr) return VFW_E_NOT_CONNECTED;
  if (position < 0) return E_INVALIDARG;
  zun::com::ComPtr<IEnumMediaTypes> types;
  if (FAILED(upstream->EnumMediaTypes(types.Put()))) return VFW_S_NO_MORE_ITEMS;
  // The upstream pin's own list is offered in its order: position 2 skips two entries and fetches
  // the third.
  if (position > 0 && types->Skip(static_cast<ULONG>(position)) != S_OK) return VFW_S_NO_MORE_ITEMS;
  AM_MEDIA_TYPE* next = nullptr;
  ULONG fetched = 0;
  if (types->Next(1, &next, &fetched) != S_OK || next == nullptr) return VFW_S_NO_MORE_ITEMS;
  *type = *next;
  // The enumerator hands over ownership of the type it returns, so it is freed here.
  DeleteMediaType(next);
  return S_OK;
}

// Video gets a fixed 10 buffers of 65,536 bytes. Audio gets twice the upstream count and at least
// the upstream size: 4 buffers of 8,192 bytes become 8 of 65,536, and with no known allocator the
// result is 1 of 65,536.
HRESULT CTimeShiftOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (!input_->IsConnected()) return E_UNEXPECTED;
  if (input_->IsVideo()) {
    request->cBuffers = kVideoOutBuffers;
    request->cbBuffer = kVideoOutBufferSize;
  } else {
    request->cBuffers = std::max<LONG>(2 * input_->LastAllocatorBuffers(), 1);
    request->cbBuffer = std::max<LONG>(input_->LastAllocatorBufferSize(), kVideoOutBufferSize);
  }
  ALLOCATOR_PROPERTIES actual{};
  return allocator->SetProperties(request, &actual);
}

HRESULT CTimeShiftOutputPin::CompleteConnect(IPin* receive_pin) {
  const HRESULT result = CQueuedOutputPin::CompleteConnect(receive_pin);
  if (FAILED(result)) return result;
  IPin* upstream = input_->GetConnected();
  IFilterGraph* graph = Filter()->GetFilterGraph();
  // Without an upstream pin or a graph there is nothing to renegotiate, and the connection stands
  // as made.
  if (upstream == nullptr || graph == nullptr) return S_OK;
  // What goes out is what comes in: the upstream pin delivers the type agreed downstream.
  zun::com::ComPtr<IFilterGraph2> graph2;
  if (SUCCEEDED(graph->QueryInterface(IID_IFilterGraph2, graph2.PutVoid()))) {
    graph2->ReconnectEx(upstream, &CurrentMediaType());
  } else {
    graph->Reconnect(upstream);
  }
  return S_OK;
}

// Quality messages go to an explicitly set sink first; otherwise they skip this filter and reach
// the upstream pin, which is the one that can change its rate.
HRESULT CTimeShiftOutputPin::Notify(IBaseFilter* sender, Quality quality) {
  if (quality_sink_ != nullptr) return quality_sink_->Notify(sender, quality);
  IPin* upstream = input_->GetConnected();
  if (upstream == nullptr) return E_FAIL;
  zun::com::ComPtr<IQualityControl> control;
  if (FAILED(upstream->QueryInterface(IID_IQualityControl, control.PutVoid()))) return E_NOTIMPL;
  return control->Notify(sender, quality);
}

// ---- the filter ---------------------------------------------------------------------

CTimeShiftFilter::CTimeShiftFilter(IUnknown* outer, HRESULT* result)
    : CTimeShiftGraphFilter(kFilterName, outer, &filter_lock_, CLSID_ZunTimeShift) {
  // The inputs are made first because each output takes its input as a constructor argument; the
  // way back from input to output is then set by SetOutput.
  video_in_ = std::make_unique<CTimeShiftInputPin>(this, &filter_lock_, result, L"VideoIn", true);
  audio_in_ = std::make_unique<CTimeShiftInputPin>(this, &filter_lock_, result, L"AudioIn", false);
  video_out_ = std::make_unique<CTimeShiftOutputPin>(this, &filter_lock_, result, L"VideoOut", video_in_.get());
  audio_out_ = std::make_unique<CTimeShiftOutputPin>(this, &filter_lock_, result, L"AudioOut", audio_in_.get());
  video_in_->SetOutput(video_out_.get());
  audio_in_->SetOutput(audio_out_.get());
  // A manual-reset event stays set once StopReader signals it, so a reader that reaches its wait
  // only later still passes straight through. StartReader resets it.
  reader_wake_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  ChooseDefaultDrive();
}

CTimeShiftFilter::~CTimeShiftFilter() {
  // The reader uses the pins, the store and the event, so it has to end before the event is closed
  // and the file deleted.
  StopReader();
  if (reader_wake_ != nullptr) CloseHandle(reader_wake_);
  std::lock_guard lock(store_.AccessLock());
  store_.CloseAndDelete();
}

CUnknown* CTimeShiftFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) CTimeShiftFilter(outer, result);
  if (filter == nullptr) *result = E_OUTOFMEMORY;
  return filter;
}

// Picks the drive from C to Z with the most measured space. Because the measure is capped, drives
// with 10 GB and 500 GB free count as equal, and the strict comparison keeps the earlier letter.
// If no drive qualifies, the path falls back to C: with a limit of 0, and Append then refuses
// every record.
void CTimeShiftFilter::ChooseDefaultDrive() {
  std::string best_root = "C:\\";
  std::uint64_t best_space = 0;
  for (char letter = 'C'; letter <= 'Z'; ++letter) {
    const std::string root = std::string(1, letter) + ":\\";
    const std::uint64_t space = UsableFreeSpace(root);
    if (space > best_space) {
      best_space = space;
      best_root = root;
    }
  }
  size_limit_ = best_space;
  file_path_ = best_root + kFileName;
  store_.SetLimit(best_space);
}

HRESULT CTimeShiftFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  CAutoLock lock(&filter_lock_);
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IZunTimeShiftProp) return GetInterface(static_cast<IZunTimeShiftProp*>(this), object);
  if (riid == IID_IZunTimeShift) return GetInterface(static_cast<IZunTimeShift*>(this), object);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), object);
  return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

CBasePin* CTimeShiftFilter::GetPin(int index) {
  switch (index) {
    case 0:
      return video_in_.get();
    case 1:
      return audio_in_.get();
    case 2:
      return video_out_.get();
    case 3:
      return audio_out_.get();
    default:
      return nullptr;
  }
}

HRESULT CTimeShiftFilter::GetPages(CAUUID* pages) {
  if (pages == nullptr) return E_POINTER;
  pages->cElems = 1;
  // The caller of GetPages owns this array and frees it with CoTaskMemFree, hence the COM
  // allocator.
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (pages->pElems == nullptr) {
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pages->pElems[0] = CLSID_ZunTimeShiftPropertyPage;
  return S_OK;
}

HRESULT CTimeShiftFilter::Stop() {
  // A stopped filter delivers nothing and its pins may be disconnected next: the reader
  // ends here, under the receive lock so that no sample starts another one meanwhile.
  // What it had not played yet is given up, and the first video sample of the next run
  // returns the filter to live.
  {
    CAutoLock receiving(&receive_lock_);
    // Without a reader nothing is given up: the mode, the storing state and the records stay as
    // they are.
    if (ReaderStarted()) {
      StopReader();
      reader_done_ = true;
    }
  }
  return CBaseFilter::Stop();
}

HRESULT CTimeShiftFilter::PauseFilter() {
  // A running filter that pauses ends the stream on its active outputs.
  if (State() == State_Running) {
    if (video_in_->IsConnected()) video_out_->DeliverEndOfStream();
    if (audio_in_->IsConnected()) audio_out_->DeliverEndOfStream();
  }
  return CBaseFilter::Pause();
}

// The stream time as the reader reads it: from the clock it was started with, without the
// filter lock (a disconnection holds that lock while it waits for the reader to end).
REFERENCE_TIME CTimeShiftFilter::ReaderNow() {
  REFERENCE_TIME now = 0;
  // StartReader sets reader_clock_ before it creates the thread, so the reader can use it without
  // a lock.
  if (!reader_clock_ || FAILED(reader_clock_->GetTime(&now))) return 0;
  return now - StartTime();
}

REFERENCE_TIME CTimeShiftFilter::Now() {
  REFERENCE_TIME now = 0;
  StreamTime(&now);
  return now;
}

// ---- the interfaces -----------------------------------------------------------------

HRESULT CTimeShiftFilter::StopTimeShift() {
  if (mode_ != 1 || !Running()) return E_FAIL;
  mode_ = 0;
  storing_ = 0;
  skip_requested_ = 0;
  // The reader takes the store's access lock, so waiting for it while holding that lock would
  // deadlock; the lock is taken only afterwards.
  StopReader();
  {
    std::lock_guard lock(store_.AccessLock());
    store_.ClearPositions();
    store_.Close();
  }
  time_offset_ = 0;
  reader_done_ = false;
  video_discontinuity_due_ = video_discontinuity_due2_ = audio_discontinuity_due_ = false;
  audio_storing_allowed_ = false;
  video_waits_for_sync_ = true;
  // Each pin keeps its own mark, so video and audio each flush and flag a discontinuity on their
  // own first live sample.
  video_in_->MarkReturnToLive();
  audio_in_->MarkReturnToLive();
  return S_OK;
}

// Only arms the mode. With the positions cleared the store counts as empty, so samples still go
// out live until PauseStoring creates the file and recording begins.
HRESULT CTimeShiftFilter::StartTimeShift() {
  if (mode_ == 1 || !Running()) return E_FAIL;
  mode_ = 1;
  time_offset_ = 0;
  reader_done_ = false;
  video_discontinuity_due_ = video_discontinuity_due2_ = audio_discontinuity_due_ = false;
  audio_storing_allowed_ = false;
  {
    std::lock_guard lock(store_.AccessLock());
    store_.ClearPositions();
  }
  skip_requested_ = 0;
  storing_ = 0;
  video_waits_for_sync_ = true;
  return S_OK;
}

// Begins a new recording and drops the previous one. It fails if recording without playback is
// already going on, but during playback it succeeds and ends that playback.
HRESULT CTimeShiftFilter::PauseStoring() {
  if (mode_ != 1 || !Running() || storing_ != 0) return E_FAIL;
  StopReader();
  {
    std::lock_guard lock(store_.AccessLock());
    store_.CloseAndDelete();
    store_.Create(zun::win::HostPath(file_path_));
    store_.SetLimit(size_limit_);
  }
  reader_done_ = false;
  audio_storing_allowed_ = false;
  video_waits_for_sync_ = true;
  // Raised last, once the file and the flags are ready, because HandleSample acts on it.
  storing_ = 1;
  return S_OK;
}

// Only clears the flag. The reader starts when the next video sample finds records in the store;
// if nothing was stored, samples simply go out live.
HRESULT CTimeShiftFilter::Resume() {
  if (mode_ != 1 || storing_ == 0) return E_FAIL;
  storing_ = 0;
  return S_OK;
}

HRESULT CTimeShiftFilter::SkipForward() {
  if (mode_ != 1 || storing_ != 0) return E_FAIL;
  {
    std::lock_guard lock(store_.AccessLock());
    if (store_.Empty()) return E_FAIL;
  }
  // Just a request: the skip is carried out by SkipAhead on the next video sample, and until then
  // audio samples are neither stored nor delivered.
  skip_requested_ = 1;
  return S_OK;
}

HRESULT CTimeShiftFilter::SetBufferSizeMB(DWORD megabytes) {
  // Widened before the multiplication, since 4096 MB would already overflow 32 bits. The store
  // lowers its own limit to 2 GB at most, while size_limit_ keeps the full number.
  size_limit_ = std::uint64_t{megabytes} * kMegabyte;
  std::lock_guard lock(store_.AccessLock());
  store_.SetLimit(size_limit_);
  return S_OK;
}

// For "D:\tv\a.tmp" the root checked is "D:\", and that drive's free space replaces any limit set
// earlier, one from SetBufferSizeMB included. A file already open is not moved; the new path is
// used by the next PauseStoring.
HRESULT CTimeShiftFilter::SetFilePath(const char* path) {
  if (path == nullptr) return 1;
  const std::string text(path);
  const std::size_t colon = text.find(':');
  const std::string root = (colon == std::string::npos ? text : text.substr(0, colon)).substr(0, 259) + ":\\";
  const std::uint64_t space = UsableFreeSpace(root);
  if (space == 0) return 1;
  size_limit_ = space;
  file_path_ = text.substr(0, 259);
  std::lock_guard lock(store_.AccessLock());
  store_.SetLimit(space);
  return 0;
}

HRESULT CTimeShiftFilter::SetAudioSetting(LONG value) {
  audio_in_->SetSetting(value);
  return 0;
}
HRESULT CTimeShiftFilter::SetVideoSetting(LONG value) {
  video_in_->SetSetting(value);
  return 0;
}
HRESULT CTimeShiftFilter::SetAudioPair(LONG first, LONG second) {
  audio_in_->SetPair(first, second);
  return 0;
}
HRESULT CTimeShiftFilter::SetVideoPair(LONG first, LONG second) {
  video_in_->SetPair(first, second);
  return 0;
}
HRESULT CTimeShiftFilter::SetAudioMark(LONG value) {
  audio_in_->SetMark(value);
  return 0;
}
HRESULT CTimeShiftFilter::SetVideoMark(LONG value) {
  video_in_->SetMark(value);
  return 0;
}

// Reports 0 even when the switch was refused, for instance because the filter is not running;
// GetState shows the mode that resulted.
HRESULT CTimeShiftFilter::SetTimeShift(LONG on) {
  if (on == 0) {
    StopTimeShift();
  } else {
    StartTimeShift();
  }
  return 0;
}

HRESULT CTimeShiftFilter::GetState(LONG* mode) {
  if (mode == nullptr) return E_POINTER;
  *mode = mode_;
  return 0;
}

HRESULT CTimeShiftFilter::StartStoring() {
  return PauseStoring();
}

HRESULT CTimeShiftFilter::StopStoring() {
  if (mode_ != 1 || storing_ == 0) return E_FAIL;
  storing_ = 0;
  return 0;
}

HRESULT CTimeShiftFilter::IsStoring(LONG* storing) {
  if (storing == nullptr) return E_POINTER;
  *storing = storing_ != 0 ? 1 : 0;
  return 0;
}

// Called when either input disconnects, so losing one stream discards the recording of both. The
// reader is stopped before the access lock is taken, since it needs that lock to finish.
void CTimeShiftFilter::InputDisconnected() {
  storing_ = 0;
  StopReader();
  std::lock_guard lock(store_.AccessLock());
  store_.CloseAndDelete();
}

// ---- samples ------------------------------------------------------------------------

void CTimeShiftFilter::Store(CTimeShiftInputPin* pin, IMediaSample* sample) {
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return;
  StoredSample record;
  record.audio = !pin->IsVideo();
  record.discontinuity = sample->IsDiscontinuity() == S_OK;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  record.sync_point = sample->IsSyncPoint() == S_OK;
  // A sync point whose time cannot be read is stored with time 0.
  if (record.sync_point && FAILED(sample->GetTime(&start, &stop))) start = 0;
  record.time = start;
  const LONG length = std::max<LONG>(sample->GetActualDataLength(), 0);
  record.data.assign(data, data + length);
  // The sample is copied before the lock is taken, so the reader is held up only for the file
  // write.
  std::lock_guard lock(store_.AccessLock());
  bool wrapped = false;
  if (!store_.Append(record, &wrapped)) {
    // A full disk: the record is not kept and the stream goes on live. The graph hears of
    // it once for each run of failures; video resumes storing at its next sync point, so
    // the stored pictures never reference one that was lost.
    if (!store_failure_reported_) {
      store_failure_reported_ = true;
      NotifyEvent(EC_STREAM_ERROR_STILLPLAYING, HRESULT_FROM_WIN32(ERROR_DISK_FULL), 0);
    }
    if (pin->IsVideo()) video_waits_for_sync_ = true;
    return;
  }
  store_failure_reported_ = false;
  // After a video record has wrapped, the next stored video sync point, this record included,
  // gives the new first_stored_time_, from which StartReader works out its time offset.
  if (wrapped && pin->IsVideo()) note_first_time_ = true;
  if (pin->IsVideo() && record.sync_point && note_first_time_) {
    first_stored_time_ = start;
    note_first_time_ = false;
  }
}

// Decides where one sample goes. Both pins share this lock, so a video sample that changes the
// state is finished before an audio sample looks at it.
HRESULT CTimeShiftFilter::HandleSample(CTimeShiftInputPin* pin, IMediaSample* sample) {
  CAutoLock lock(&receive_lock_);
  CTimeShiftOutputPin* output = pin->IsVideo() ? video_out_.get() : audio_out_.get();
  auto pass = [&] {
    // The first live sample after time-shift flushes downstream and is a discontinuity.
    if (pin->TakeReturnToLive()) {
      output->DeliverBeginFlush();
      output->DeliverEndFlush();
      sample->SetDiscontinuity(TRUE);
    }
    // The upstream caller keeps its own reference, so an extra one travels with the sample into
    // Deliver. ReaderLoop likewise hands over its reference and does not release it afterwards.
    sample->AddRef();
    return output->Deliver(sample);
  };
  if (mode_ == 0) return pass();
  bool empty = false;
  {
    std::lock_guard access(store_.AccessLock());
    empty = store_.Empty();
  }
  if (storing_ != 0) {
    if (pin->IsVideo()) {
      if (video_waits_for_sync_) {
        // Pictures before the first sync point are dropped, because they would depend on pictures
        // that were not stored.
        if (sample->IsSyncPoint() != S_OK) return S_OK;
        video_waits_for_sync_ = false;
        note_first_time_ = true;
      }
      Store(pin, sample);
      // Audio waits until a video sample has gone to Store, so a recording does not open with
      // sound that has no picture.
      audio_storing_allowed_ = true;
    } else if (audio_storing_allowed_) {
      Store(pin, sample);
    }
    return S_OK;
  }
  // Time-shift is armed but nothing has been recorded yet, so the sample goes out live.
  if (empty) return pass();
  if (pin->IsVideo()) {
    if (skip_requested_ != 0) {
      // On failure SkipAhead has already switched back to live, so this sample takes the live
      // route.
      if (!SkipAhead()) return pass();
    } else {
      // Runs for every video sample during playback; StartReader returns at once when a reader
      // already exists.
      if (!reader_done_) StartReader();
      if (reader_done_) {
        // Playback has caught up: back to live, and this sample is the first live one.
        StopTimeShift();
        return pass();
      }
    }
    // Recording continues during playback, which is what keeps the reader supplied with later
    // material.
    Store(pin, sample);
  } else if (skip_requested_ == 0) {
    Store(pin, sample);
  }
  return S_OK;
}

// Moves the read position forward by at least kSkipSpan, reading headers only. The access lock is
// held for the whole scan, so the reader thread cannot take a record halfway through. The caller
// must not hold that lock, because a failed skip ends in StopTimeShift.
bool CTimeShiftFilter::SkipAhead() {
  const REFERENCE_TIME noted = Now();
  REFERENCE_TIME first = 0;
  REFERENCE_TIME latest = 0;
  bool first_seen = false;
  bool skipped = false;
  {
    std::lock_guard lock(store_.AccessLock());
    for (;;) {
      StoredSample record;
      // The limit is the largest length a header can carry, so no record is refused for its size;
      // its data is not loaded anyway.
      const auto result = store_.ReadNext(&record, false, 0xFFFFFFFCu);
      if (result != RecordStore::ReadResult::kRecord) {
        // The stored material ends (or is unreadable): back to live.
        break;
      }
      if (record.sync_point) {
        if (!first_seen) first = record.time;
        first_seen = true;
        latest = record.time;
      }
      // Times come from sync points only, but the scan ends on a video record, and that record is
      // itself skipped.
      if (!record.audio && latest - first >= kSkipSpan) {
        skipped = true;
        break;
      }
    }
  }
  if (!skipped) {
    StopTimeShift();
    return false;
  }
  skip_requested_ = 0;
  video_discontinuity_due_ = true;
  audio_discontinuity_due_ = true;
  // Later records are moved back by the span skipped and forward by the time the scan took. With
  // an offset of 20 s, a skip from 10 s to 40 s and a scan of 0.1 s, the offset becomes -9.9 s: a
  // record from 40 s plays at 30.1 s, close to where the one from 10 s would have played.
  time_offset_ += (Now() - noted) - (latest - first);
  // Playback that starts only now begins with the record after the skipped ones.
  if (!ReaderStarted()) first_stored_time_ = latest;
  video_in_->BeginFlush();
  video_in_->EndFlush();
  audio_in_->BeginFlush();
  audio_in_->EndFlush();
  return true;
}

// ---- the reader thread --------------------------------------------------------------

bool CTimeShiftFilter::ReaderStarted() {
  std::lock_guard lock(reader_mutex_);
  return reader_.joinable();
}

void CTimeShiftFilter::StartReader() {
  // The stream time is read before the reader lock (it takes the filter lock, which a
  // disconnection holds while it stops the reader).
  const REFERENCE_TIME now = Now();
  zun::com::ComPtr<IReferenceClock> clock;
  GetSyncSource(clock.Put());
  std::lock_guard lock(reader_mutex_);
  // Leaves before the flags are reset, so the reader_done_ of a reader that has just finished is
  // not lost.
  if (reader_.joinable()) return;
  reader_clock_ = clock;
  // Maps stored times to the present. If the first record is from 20 s and the stream is now at 60
  // s, the offset is 40 s plus kPlaybackDelay, so that record is due kPlaybackDelay after now.
  time_offset_ = now - first_stored_time_ + kPlaybackDelay;
  video_discontinuity_due2_ = true;
  // The new thread checks these flags and the event as soon as it runs, so they are reset before
  // it is created.
  reader_done_ = false;
  reader_stop_ = false;
  ResetEvent(reader_wake_);
  try {
    reader_ = std::thread([this] { ReaderLoop(); });
  } catch (const std::system_error&) {
    // No handle is stored in this case, so the next video sample tries again.
    MessageBox(nullptr, "Create thread failed!", nullptr, MB_OK);
  }
}

// Ends the reader and waits for it; with no reader it does nothing. The caller must not hold the
// store's access lock or a pin's allocator lock, as the reader may need either before it can end.
void CTimeShiftFilter::StopReader() {
  std::thread reader;
  {
    std::lock_guard lock(reader_mutex_);
    // The handle is moved out so that the wait happens without reader_mutex_, and a second caller
    // finds nothing left to join.
    reader = std::move(reader_);
  }
  if (!reader.joinable()) return;
  // The flag is set before the event, so a reader woken from its pause sees it at the next loop
  // test.
  reader_stop_ = true;
  SetEvent(reader_wake_);
  // A thread cannot join itself. If the call comes from within the reader's own delivery, the
  // thread is detached and leaves its loop at the next test of reader_stop_.
  if (reader.get_id() == std::this_thread::get_id()) {
    reader.detach();
    return;
  }
  reader.join();
}

void CTimeShiftFilter::ReaderLoop() {
  const auto buffer_size = static_cast<std::uint32_t>(
      std::max<LONG>(std::max(video_in_->LastAllocatorBufferSize(), audio_in_->LastAllocatorBufferSize()), 0));
  // Taken once for the whole run; a stored record longer than this is reported as kBad and ends
  // playback.
  const std::uint32_t max_length = std::max<std::uint32_t>(buffer_size, kVideoOutBufferSize);
  while (!reader_stop_) {
    StoredSample record;
    RecordStore::ReadResult result;
    {
      std::lock_guard lock(store_.AccessLock());
      if (reader_done_) return;
      result = store_.ReadNext(&record, true, max_length);
      if (result != RecordStore::ReadResult::kRecord) {
        // The end of what is stored, or a record that cannot be trusted: the next video
        // sample returns the filter to live.
        reader_done_ = true;
        return;
      }
    }
    CTimeShiftOutputPin* output = record.audio ? audio_out_.get() : video_out_.get();
    IMediaSample* sample = nullptr;
    // Fetched outside the access lock, because it may block until downstream returns a buffer and
    // storing must go on meanwhile. The record has already been read past, so on failure it is
    // dropped and the loop moves on.
    if (FAILED(output->GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || sample == nullptr) continue;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || static_cast<std::size_t>(sample->GetSize()) < record.data.size()) {
      sample->Release();
      continue;
    }
    std::memcpy(data, record.data.data(), record.data.size());
    sample->SetActualDataLength(static_cast<LONG>(record.data.size()));
    sample->SetDiscontinuity(record.discontinuity ? TRUE : FALSE);
    DWORD pause_ms = 0;
    if (record.sync_point) {
      REFERENCE_TIME start = record.time + time_offset_;
      // The record holds no stop time, so the sample gets the shortest valid span of one unit.
      REFERENCE_TIME stop = start + 1;
      sample->SetTime(&start, &stop);
      sample->SetSyncPoint(TRUE);
      const REFERENCE_TIME lead = start - ReaderNow();
      // Pacing happens at sync points only. A record due kPacingLead plus 2 s from now leaves
      // 20,000,000 units, which divided by 10,000 gives a pause of 2000 ms.
      if (lead > kPacingLead) pause_ms = static_cast<DWORD>((lead - kPacingLead) / kUnitsPerMs);
    } else {
      // Delivery buffers are reused, so the time and sync flag of an earlier sample have to be
      // cleared.
      sample->SetTime(nullptr, nullptr);
      sample->SetSyncPoint(FALSE);
    }
    if (record.audio) {
      // The exchange consumes the mark, so one skip flags just one audio sample.
      if (audio_discontinuity_due_.exchange(false)) sample->SetDiscontinuity(TRUE);
    } else {
      // Both marks are taken before they are combined; a short-circuited test would leave the
      // second set and flag a later picture as well.
      const bool due = video_discontinuity_due_.exchange(false);
      const bool due2 = video_discontinuity_due2_.exchange(false);
      if (due || due2) sample->SetDiscontinuity(TRUE);
    }
    output->Deliver(sample);
    // Waiting on the event rather than sleeping lets StopReader cut the pause short.
    if (pause_ms > 0) WaitForSingleObject(reader_wake_, pause_ms);
  }
}

namespace {

// The merit keeps automatic graph building from choosing this filter, so a program has to add it
// explicitly.
const media::FilterRegistration kRegistration{
    CLSID_ZunTimeShift,
    kFilterName,
    MERIT_DO_NOT_USE,
    {
        {L"VideoIn", false, false, false, false, CLSID_NULL, L"VideoOut", {{MEDIATYPE_Video, GUID_NULL}}},
        {L"AudioIn", false, false, false, false, CLSID_NULL, L"AudioOut", {{MEDIATYPE_Audio, GUID_NULL}}},
        {L"VideoOut", false, true, false, false, CLSID_NULL, L"VideoIn", {{MEDIATYPE_Video, GUID_NULL}}},
        {L"AudioOut", false, true, false, false, CLSID_NULL, L"AudioIn", {{MEDIATYPE_Audio, GUID_NULL}}},
    }};

const zun::com::ClassRegistration filter_class{CLSID_ZunTimeShift, kFilterName, &CTimeShiftFilter::CreateInstance};
// Built after kRegistration, which it refers to; objects in one source file are initialised in the
// order they are defined.
const media::FilterRegistrationScope filter_registration{kRegistration};

}  // namespace

}  // namespace zun::timeshift
