/*
 * Passes video and audio samples through to paired outputs and multiplexes them into a program
 * stream on a worker thread. A sample goes from CMuxInputPin::Receive to its pass-through pin and
 * then to HandToMultiplexer, which starts the worker once the engine is ready. The worker hands
 * packs back through DeliverPack, and CMuxOutputPin gathers them into blocks. A stop follows a
 * fixed order: stopping_ shuts the entrance, the worker is woken and joined, inputs_inside_ falls
 * to zero, and only then is the engine reset.
 */
#include "mux_filter.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>

#include "com/factory.h"
#include "com/task_memory.h"
#include "media/events.h"
#include "media/registry.h"
#include "ui/messages.h"
#include "ui/window.h"
#include "win/clock.h"
#include "win/codepage.h"
#include "win/thread.h"

namespace zun::mux {
namespace {

constexpr REFERENCE_TIME kPassThroughDelay = 4'000'000;  // 0.4 s
constexpr LONG kPassBufferSize = 204'800;
constexpr LONG kVideoPassBuffers = 10;
constexpr LONG kAudioPassBuffers = 20;
constexpr LONG kDataStreamBuffers = 10;
// As large as the accumulation buffer, so a full accumulation fits one sample; DeliverAccumulated
// drops a block that is longer than its sample.
constexpr LONG kDataStreamBufferSize = 2'097'152;
// In 100 ns units this is about 29,000 years, which leaves the segment open-ended.
constexpr REFERENCE_TIME kSegmentEnd = 0x7F00000000000000LL;
constexpr wchar_t kFilterName[] = L"Quillorex MPEG Multiplexer";
// How long an output stop waits for the next picture and for the stream's delivery.
constexpr DWORD kFinishLimitMs = 3000;

}  // namespace

// ---- input pins --------------------------------------------------------------------

CMuxInputPin::CMuxInputPin(CMuxFilter* filter, CCritSec* lock, HRESULT* result, const wchar_t* name, StreamKind kind,
                           CMuxPassPin* pass)
    : CBaseInputPin(L"Mux input", filter, lock, result, name), mux_(filter), kind_(kind), pass_(pass) {}

HRESULT CMuxInputPin::CheckMediaType(const CMediaType* type) {
  if (kind_ == StreamKind::kVideo) {
    if (type->majortype == MEDIATYPE_Video &&
        (type->subtype == MEDIASUBTYPE_MPEG1Payload || type->subtype == MEDIASUBTYPE_MPEG2_VIDEO)) {
      return S_OK;
    }
    return S_FALSE;
  }
  if (type->majortype == MEDIATYPE_Audio &&
      (type->subtype == MEDIASUBTYPE_MPEG1AudioPayload || type->subtype == MEDIASUBTYPE_MPEG2_AUDIO ||
       type->subtype == MEDIASUBTYPE_MPEG1Payload)) {
    return S_OK;
  }
  return S_FALSE;
}

// The video type decides between MPEG-2 and MPEG-1 output by its format type alone. It also gives
// "Data Stream" its type to offer: until a video type has been set, that pin's list is empty and
// it refuses every connection.
HRESULT CMuxInputPin::SetMediaType(const CMediaType* type) {
  const HRESULT result = CBaseInputPin::SetMediaType(type);
  if (SUCCEEDED(result) && kind_ == StreamKind::kVideo) {
    mux_->SetMpeg2(type->formattype == FORMAT_MPEG2Video);
    mux_->OfferProgramStream();
  }
  return result;
}

HRESULT CMuxInputPin::CompleteConnect(IPin* receive_pin) {
  pass_->SetUpstream(receive_pin);
  return CBaseInputPin::CompleteConnect(receive_pin);
}

HRESULT CMuxInputPin::BreakConnect() {
  // The pass-through pin holds a plain pointer without a reference, so it is cleared before the
  // connection is taken down.
  pass_->SetUpstream(nullptr);
  return CBaseInputPin::BreakConnect();
}

HRESULT CMuxInputPin::Receive(IMediaSample* sample) {
  CAutoLock lock(&receive_lock_);
  HRESULT result = CBaseInputPin::Receive(sample);
  if (result != S_OK) return result;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  // A start of 0 counts as no time and stays as it is. Otherwise a start of 10,000,000 (1 s)
  // becomes 14,000,000 with a stop of 14,000,001. The sample is changed in place, so the engine
  // sees the shifted time too.
  if (SUCCEEDED(sample->GetTime(&start, &stop)) && start != 0) {
    start += kPassThroughDelay;
    stop = start + 1;
    sample->SetTime(&start, &stop);
  }
  if (pass_->IsConnected()) {
    // The queue takes over this extra reference, while the caller's own keeps the sample valid for
    // HandToMultiplexer below. The result of the delivery is ignored, so trouble on the
    // pass-through branch does not keep the sample from the multiplexer.
    sample->AddRef();
    pass_->Deliver(sample);
  }
  return mux_->HandToMultiplexer(kind_, sample);
}

HRESULT CMuxInputPin::BeginFlush() {
  const HRESULT result = CBaseInputPin::BeginFlush();
  if (pass_->IsConnected()) pass_->DeliverBeginFlush();
  return result;
}

HRESULT CMuxInputPin::EndFlush() {
  // The reverse of BeginFlush: the downstream branch ends its flush first, so that it is ready
  // before this pin accepts samples again.
  if (pass_->IsConnected()) pass_->DeliverEndFlush();
  return CBaseInputPin::EndFlush();
}

HRESULT CMuxInputPin::EndOfStream() {
  const HRESULT result = CBaseInputPin::EndOfStream();
  if (result != S_OK) return result;
  mux_->InputEnded(kind_);
  return S_OK;
}

// ---- pass-through pins ------------------------------------------------------------

CMuxPassPin::CMuxPassPin(CMuxFilter* filter, CCritSec* lock, HRESULT* result, const wchar_t* name, LONG buffers)
    : CQueuedOutputPin(L"Mux pass-through", filter, lock, result, name), buffers_(buffers) {}

// Samples pass through in their original format, so a type is acceptable only if the pin feeding
// the matching input accepts it. The pointer is read once into a local because a disconnect may
// clear it meanwhile.
HRESULT CMuxPassPin::CheckMediaType(const CMediaType* type) {
  IPin* upstream = upstream_.load();
  if (upstream == nullptr) return VFW_E_NOT_CONNECTED;
  return upstream->QueryAccept(type) == S_OK ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMuxPassPin::GetMediaType(int position, CMediaType* type) {
  IPin* upstream = upstream_.load();
  if (upstream == nullptr) return VFW_E_NOT_CONNECTED;
  if (position < 0) return E_INVALIDARG;
  zun::com::ComPtr<IEnumMediaTypes> types;
  if (FAILED(upstream->EnumMediaTypes(types.Put()))) return VFW_S_NO_MORE_ITEMS;
  // Position 2 skips two of the upstream pin's types and fetches the third. A failure in the
  // enumeration is reported as the end of the list.
  if (position > 0 && types->Skip(static_cast<ULONG>(position)) != S_OK) return VFW_S_NO_MORE_ITEMS;
  AM_MEDIA_TYPE* next = nullptr;
  ULONG fetched = 0;
  if (types->Next(1, &next, &fetched) != S_OK || next == nullptr) return VFW_S_NO_MORE_ITEMS;
  *type = *next;
  DeleteMediaType(next);
  return S_OK;
}

HRESULT CMuxPassPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (upstream_.load() == nullptr) return E_UNEXPECTED;
  request->cBuffers = buffers_;
  request->cbBuffer = kPassBufferSize;
  request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  return allocator->SetProperties(request, &actual);
}

// Quality messages go to the pin feeding the matching input, since this filter does not change the
// rate of what it passes on.
HRESULT CMuxPassPin::Notify(IBaseFilter* sender, Quality quality) {
  IPin* upstream = upstream_.load();
  if (upstream == nullptr) return E_FAIL;
  zun::com::ComPtr<IQualityControl> control;
  if (FAILED(upstream->QueryInterface(IID_IQualityControl, control.PutVoid()))) {
    return E_NOTIMPL;
  }
  return control->Notify(sender, quality);
}

// ---- "Data Stream" ----------------------------------------------------------------

CMuxOutputPin::CMuxOutputPin(CMuxFilter* filter, CCritSec* lock, HRESULT* result)
    : CQueuedOutputPin(L"Mux data stream", filter, lock, result, L"Data Stream") {
  accumulation_.reserve(kAccumulationSize);
}

HRESULT CMuxOutputPin::CheckMediaType(const CMediaType* type) {
  std::lock_guard lock(types_mutex_);
  return std::any_of(types_.begin(), types_.end(),
                     [&](const CMediaType& offered) {
                       return offered.majortype == type->majortype && offered.subtype == type->subtype;
                     })
             ? S_OK
             : S_FALSE;
}

HRESULT CMuxOutputPin::GetMediaType(int position, CMediaType* type) {
  std::lock_guard lock(types_mutex_);
  if (position < 0) return E_INVALIDARG;
  if (position >= static_cast<int>(types_.size())) return VFW_S_NO_MORE_ITEMS;
  *type = types_[static_cast<std::size_t>(position)];
  return S_OK;
}

HRESULT CMuxOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  request->cBuffers = kDataStreamBuffers;
  request->cbBuffer = kDataStreamBufferSize;
  request->cbAlign = 1;
  request->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual{};
  return allocator->SetProperties(request, &actual);
}

HRESULT CMuxOutputPin::Active() {
  first_sample_ = true;
  accumulation_.clear();
  return CQueuedOutputPin::Active();
}

// The raised version makes type enumerators already handed out stale, so a client that enumerated
// before the video was connected asks again.
void CMuxOutputPin::AddOfferedType(const CMediaType& type) {
  std::lock_guard lock(types_mutex_);
  types_.push_back(type);
  IncrementTypeVersion();
}

void CMuxOutputPin::AppendPack(const Bytes& pack) {
  // A block never outgrows the accumulation buffer: what is held goes out first.
  if (accumulation_.size() + pack.size() > kAccumulationSize) DeliverAccumulated();
  accumulation_.insert(accumulation_.end(), pack.begin(), pack.end());
  // With the default size of 1,048,576 bytes, packs of 2,048 bytes would go out 512 at a time. A
  // block size of 0 sends every pack at once.
  if (accumulation_.size() >= block_size_.load()) DeliverAccumulated();
}

void CMuxOutputPin::EndOfStreamFromWorker() {
  // The tail of the recording goes out before the end of the stream.
  if (!accumulation_.empty()) DeliverAccumulated();
  DeliverEndOfStream();
}

void CMuxOutputPin::DeliverAccumulated() {
  const std::size_t length = accumulation_.size();
  accumulation_.clear();
  // A block that cannot be delivered, here or at the exits below, is dropped and not tried again.
  if (length == 0 || !IsConnected()) return;
  IMediaSample* sample = nullptr;
  // This may wait for a free sample; Unblock decommits the allocator, which makes the call fail
  // and lets the worker go on to its end.
  if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || sample == nullptr) return;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || static_cast<std::size_t>(sample->GetSize()) < length) {
    sample->Release();
    return;
  }
  std::memcpy(data, accumulation_.data(), length);
  sample->SetActualDataLength(static_cast<LONG>(length));
  // The first block of a run is preceded by a new segment, which has to reach the downstream
  // filter before the sample does.
  if (first_sample_.exchange(false)) {
    DeliverNewSegment(0, kSegmentEnd, 1.0);
    sample->SetDiscontinuity(TRUE);
  }
  Deliver(sample);
}

void CMuxOutputPin::Unblock() {
  if (allocator_ != nullptr) allocator_->Decommit();
  DeliverBeginFlush();
}

void CMuxOutputPin::Reblock() {
  DeliverEndFlush();
  accumulation_.clear();
  first_sample_ = true;
  // After StopOutput in a running graph the next StartOutput needs the buffers again, so they are
  // committed here. In a stopped filter they stay released until it becomes active.
  if (allocator_ != nullptr && !filter_->IsStopped()) allocator_->Commit();
}

// ---- the filter ---------------------------------------------------------------------

CMuxFilter::CMuxFilter(IUnknown* outer, HRESULT* result)
    : CBaseFilter(kFilterName, outer, &filter_lock_, CLSID_ZunMux), engine_(*this) {
  // The pass-through pins are made first because each input pin keeps a plain pointer to its own.
  // Members are destroyed in reverse order of declaration, so the inputs also go before them.
  video_pass_ = std::make_unique<CMuxPassPin>(this, &filter_lock_, result, L"Video Output", kVideoPassBuffers);
  audio_pass_ = std::make_unique<CMuxPassPin>(this, &filter_lock_, result, L"Audio Output", kAudioPassBuffers);
  video_in_ =
      std::make_unique<CMuxInputPin>(this, &filter_lock_, result, L"Video", StreamKind::kVideo, video_pass_.get());
  audio_in_ =
      std::make_unique<CMuxInputPin>(this, &filter_lock_, result, L"Audio", StreamKind::kAudio, audio_pass_.get());
  data_out_ = std::make_unique<CMuxOutputPin>(this, &filter_lock_, result);
  engine_.SetFormat(true);
  engine_.SetMode(MuxMode::kVideoAndAudio);
}

CMuxFilter::~CMuxFilter() {
  // The worker calls back into this object and has to be joined before any member goes; destroying
  // a joinable std::thread would also end the process.
  stopping_ = true;
  StopWorker();
}

CUnknown* CMuxFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* filter = new (std::nothrow) CMuxFilter(outer, result);
  if (filter == nullptr) *result = E_OUTOFMEMORY;
  return filter;
}

HRESULT CMuxFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  CAutoLock lock(&filter_lock_);
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IZunMux) return GetInterface(static_cast<IZunMux*>(this), object);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), object);
  return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

CBasePin* CMuxFilter::GetPin(int index) {
  std::lock_guard lock(pin_table_lock_);
  switch (index) {
    case 0:
      return video_in_.get();
    case 1:
      return audio_in_.get();
    case 2:
      return data_out_.get();
    case 3:
      return video_pass_.get();
    case 4:
      return audio_pass_.get();
    default:
      return nullptr;
  }
}

HRESULT CMuxFilter::GetPages(CAUUID* pages) {
  if (pages == nullptr) return E_POINTER;
  pages->cElems = 1;
  // By COM's rules the caller frees this array with CoTaskMemFree.
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (pages->pElems == nullptr) {
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pages->pElems[0] = CLSID_ZunMuxPropertyPage;
  return S_OK;
}

HRESULT CMuxFilter::Stop() {
  // No sample enters the engine from the reset until the inputs are inactive.
  stopping_ = true;
  StopWorker();
  // The base class deactivates the pins, so this comes after StopWorker, which still needs the
  // data pin's queue to wake a waiting worker.
  const HRESULT result = CBaseFilter::Stop();
  stopping_ = false;
  Post(WM_COMMAND, kMuxStopCommandId, 0);
  return result;
}

HRESULT CMuxFilter::Pause() {
  CAutoLock lock(&state_lock_);
  // Only a pause from the stopped state begins a new start-up. Pausing a running graph leaves the
  // engine as it is, and the stream carries on afterwards.
  if (CBaseFilter::IsStopped()) {
    CAutoLock receive(&receive_lock_);
    const HRESULT result = CBaseFilter::Pause();
    engine_.SetMode(engine_.Mode());  // the start-up begins anew
    return result;
  }
  return CBaseFilter::Pause();
}

HRESULT CMuxFilter::Run(REFERENCE_TIME start) {
  CAutoLock lock(&state_lock_);
  return CBaseFilter::Run(start);
}

int CMuxFilter::IsStopped() {
  // A worker that has run to its end still counts until StopWorker takes and joins it, so settings
  // stay refused until then.
  return CBaseFilter::IsStopped() && !HasWorker() ? 1 : 0;
}

int CMuxFilter::SetOutputEnabled(int enabled) {
  if (!IsStopped()) return 0;
  output_enabled_ = enabled;
  return 1;
}

int CMuxFilter::SetMode(int mode) {
  if (!IsStopped() || mode < 0 || mode > 2) return 0;
  engine_.SetMode(static_cast<MuxMode>(mode));
  return 1;
}

int CMuxFilter::BufferSizeKB(int kilobytes) {
  // Negative values only query. Asking for 4096 stores 2,088,960 bytes and returns 2040; 0 makes
  // each pack its own block. A running worker keeps its block size, as StartWorker is what passes
  // the new one to the pin.
  if (kilobytes != -1 && kilobytes >= 0) {
    // A block never outgrows the accumulation buffer less one pack.
    const std::size_t bytes =
        std::min<std::size_t>(static_cast<std::size_t>(kilobytes) * 1024, CMuxOutputPin::kAccumulationSize - 8192);
    delivery_size_ = bytes;
  }
  return static_cast<int>(delivery_size_ / 1024);
}

int CMuxFilter::ToggleOutput() {
  output_enabled_ = output_enabled_ != 0 ? 0 : 1;
  // With a block size of 0 the next pack takes everything accumulated out with it.
  data_out_->SetBlockSize(0);
  return 0;
}

int CMuxFilter::StartOutput() {
  output_enabled_ = 1;
  // StopOutput leaves the drain flag set, and HandToMultiplexer refuses samples while it is. The
  // worker itself starts later, from the first sample that finds the engine ready.
  engine_.SetDraining(false);
  return 0;
}

void CMuxFilter::StopOutput() {
  bool running_worker = false;
  {
    std::lock_guard lock(worker_lock_);
    // The lock is held only for this look. The wait below must run without it, since
    // HandToMultiplexer takes the same lock on its way to bring the picture at which the stream
    // ends.
    running_worker = worker_.joinable() && State() == State_Running;
  }
  if (running_worker) {
    // The stream ends at the next picture and goes out whole before the worker stops, so
    // the recording's last picture decodes. A run whose input or delivery is held up past
    // the bound is stopped as at a graph stop.
    engine_.FinishAtNextPicture();
    DWORD waited = 0;
    while (!worker_finished_ && waited < kFinishLimitMs) {
      ::Sleep(1);
      ++waited;
    }
    if (!worker_finished_ || !data_out_->WaitDelivered(kFinishLimitMs)) {
      OutputDebugString("qelmux: the stream did not end at a picture in time; it is cut\n");
    }
  }
  stopping_ = true;
  StopWorker();
  // Draining is set after StopWorker because the engine's reset clears it. The output is switched
  // off before stopping_ reopens the entrance, so no sample slips in between.
  engine_.SetDraining(true);
  output_enabled_ = 0;
  stopping_ = false;
}

void CMuxFilter::OfferProgramStream() {
  data_out_->AddOfferedType(CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM));
}

HRESULT CMuxFilter::HandToMultiplexer(StreamKind kind, IMediaSample* sample) {
  // Every path returns S_OK: a sample the multiplexer does not take must not stop the upstream
  // filter.
  if (output_enabled_ == 0) return S_OK;
  // A stop waits for every input to leave the engine before it resets it.
  ++inputs_inside_;
  struct Leave {
    std::atomic<int>& inside;
    ~Leave() { --inside; }
  } leave{inputs_inside_};
  // The count goes up before stopping_ is read. The other way round, StopWorker could see zero and
  // reset the engine while this thread was already past the check. Leave lowers the count on every
  // return.
  if (stopping_ || engine_.Draining()) return S_OK;
  {
    std::lock_guard lock(worker_lock_);
    // Video and audio arrive on separate threads; the lock lets only one of them create the
    // worker.
    if (engine_.ReadyToStart() && !worker_.joinable()) StartWorker();
  }
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return S_OK;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  const bool has_time = SUCCEEDED(sample->GetTime(&start, &stop));
  const MuxInput input{data, static_cast<std::size_t>(std::max<LONG>(sample->GetActualDataLength(), 0)), has_time,
                       start, sample->IsSyncPoint() == S_OK};
  const MuxMode mode = engine_.Mode();
  if (kind == StreamKind::kVideo && mode != MuxMode::kAudioOnly) engine_.ReceiveVideo(input);
  if (kind == StreamKind::kAudio && mode != MuxMode::kVideoOnly) engine_.ReceiveAudio(input);
  return S_OK;
}

void CMuxFilter::InputEnded(StreamKind kind) {
  (kind == StreamKind::kVideo ? video_ended_ : audio_ended_) = true;
  // The first input to end only leaves its flag; the second one finishes the stream. Both are
  // needed whatever the mode.
  if (!video_ended_ || !audio_ended_ || State() != State_Running) return;
  if (output_enabled_ != 0 && !stopping_) {
    std::lock_guard lock(worker_lock_);
    if (!worker_.joinable() && !engine_.Draining()) {
      // The inputs ended during the start-up: what the engine holds is written with the
      // rates found so far, or, when nothing can be written, the stream ends at once.
      if (!engine_.FinishStartUp()) {
        engine_.SetDraining(true);
        data_out_->EndOfStreamFromWorker();
        return;
      }
      StartWorker();
    }
  }
  // Also reached after StartWorker, which has just cleared the flag. The worker then writes what
  // the engine still holds and ends the stream.
  engine_.SetDraining(true);
}

// The caller holds worker_lock_. Everything the worker reads is set before the thread exists;
// clearing worker_finished_ afterwards could wipe out the mark of a worker that had already ended.
void CMuxFilter::StartWorker() {
  data_out_->SetBlockSize(delivery_size_);
  engine_.SetDraining(false);
  engine_.MarkStarted();
  video_ended_ = audio_ended_ = false;
  worker_finished_ = false;
  // A worker that cannot be made leaves the multiplexer without output.
  try {
    worker_ = std::thread([this] {
      // Above normal, as far as the process may raise it; a refusal is no reason to stop.
      if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL)) {
        OutputDebugString("qelmux: the worker's priority could not be raised\n");
      }
      engine_.RunWorker();
      worker_finished_ = true;
    });
  } catch (const std::system_error&) {
    OutputDebugString("qelmux: the worker thread could not be made\n");
  }
}

void CMuxFilter::StopWorker() {
  std::thread worker;
  {
    std::lock_guard lock(worker_lock_);
    // The thread is taken out under the lock but joined outside it, so an input thread waiting for
    // the lock can still leave. A second stop finds nothing to join.
    worker = std::move(worker_);
  }
  const bool had_worker = worker.joinable();
  if (had_worker) {
    data_out_->SetBlockSize(0);
    engine_.SetDraining(true);
  }
  // An input may be waiting inside the engine for room. It has to be let go first, or the wait for
  // inputs_inside_ below would not end.
  engine_.ReleaseInputs();
  if (had_worker) {
    // A worker waiting for a delivery buffer or for the queue returns at once.
    data_out_->Unblock();
    worker.join();
  }
  // Every stop resets the engine whole, also before its worker started: what a stopped
  // start-up held (pre-rolls, nodes, counters, the drain flag) is no part of the next run.
  while (inputs_inside_.load() != 0) ::Sleep(1);
  // Neither the worker nor an input is inside the engine now. Callers set stopping_ beforehand,
  // which keeps new samples from entering between the wait and the reset.
  engine_.Reset();
  if (had_worker) data_out_->Reblock();
  video_ended_ = audio_ended_ = false;
}

void CMuxFilter::DeliverPack(const Bytes& pack) {
  data_out_->AppendPack(pack);
}
void CMuxFilter::DeliverEndOfStream() {
  data_out_->EndOfStreamFromWorker();
}

void CMuxFilter::PostLevel(StreamKind kind, std::size_t held, std::size_t size) {
  Post(kind == StreamKind::kVideo ? WM_ZUN_MUX_VIDEO_LEVEL : WM_ZUN_MUX_AUDIO_LEVEL, held, static_cast<LPARAM>(size));
}

void CMuxFilter::PostBlocked(StreamKind kind) {
  Post(WM_ZUN_MUX_BLOCKED, static_cast<WPARAM>(kind), 0);
}

void CMuxFilter::Post(UINT message, WPARAM wparam, LPARAM lparam) {
  const HWND window = notify_window_.load();
  // PostMessage does not wait for the window, so the worker and the input threads are not held up
  // by the page. The handle is read once, as the page may withdraw it at any moment.
  if (window != nullptr) PostMessage(window, message, wparam, lparam);
}

namespace {

// Describes the filter for the graph builder's search; the real pins come from GetPin. At
// MERIT_NORMAL the builder may try the filter by itself when it connects pins.
const media::FilterRegistration kRegistration{
    CLSID_ZunMux,
    kFilterName,
    MERIT_NORMAL,
    {
        {L"Input", false, false, false, false, CLSID_NULL, L"", {{MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload}}},
        {L"Input", false, false, false, false, CLSID_NULL, L"", {{MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Payload}}},
        {L"Output", false, true, false, false, CLSID_NULL, L"", {{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System}}},
    }};

const zun::com::ClassRegistration filter_class{CLSID_ZunMux, kFilterName, &CMuxFilter::CreateInstance};
// Both objects register from their constructors when the module loads. This one has to follow
// kRegistration, because statics in one source are built in the order they are defined.
const media::FilterRegistrationScope filter_registration{kRegistration};

}  // namespace

}  // namespace zun::mux
