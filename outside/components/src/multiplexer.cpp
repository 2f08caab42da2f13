// The outside multiplexer: the suite's program-stream engine (zun_muxcore) behind two
// input pins and one output pin, configured through IMultiplexerSettings.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "com/factory.h"
#include "media/base_pins.h"
#include "media/output_queue.h"
#include "media/outside_components.h"
#include "media/registry.h"
#include "mux/multiplexer.h"
#include "outside/outside.h"
#include "win/codepage.h"

namespace zun::outside {
namespace {

using zun::mux::Bytes;
using zun::mux::MuxInput;
using zun::mux::MuxMode;
using zun::mux::StreamKind;

// Samples come in on the input pins' streaming threads and go through HandOn into the engine,
// which a single worker thread runs; the worker hands finished packs back through DeliverPack to
// the output pin, which gathers them into blocks. HandOn starts the worker once the engine is
// ready. It ends by draining when the inputs have ended, or through StopWorker on Stop and
// destruction. Settings are atomics that may be written at any time; Pause passes format, streams
// and block size on only when it starts from stopped. The engine is reset only after the worker
// and the input threads have left it.
constexpr wchar_t kFilterName[] = L"Outside Multiplexer";
constexpr REFERENCE_TIME kSegmentEnd = 0x7F00000000000000LL;
constexpr LONG kOutputBuffers = 10;
constexpr std::size_t kAccumulationSize = 2'097'152;
constexpr std::size_t kPackRoom = 8192;  // a pack always fits beside a full block

enum SettingId : LONG {
  kBlockSize = 513,
  kOutputOn = 514,
  kFormat = 515,
  kEndWithInputs = 516,
  kStreams = 517,
};
constexpr LONG kDefaultBlockSize = 2048;
// 2,097,152 - 8,192 = 2,088,960. Less than one block is held before a pack is added, so at most
// 2,088,959 + 8,192 = 2,097,151 bytes are gathered, which still fits.
constexpr LONG kMaxBlockSize = static_cast<LONG>(kAccumulationSize - kPackRoom);

// The low_delay flag of the first MPEG-2 sequence extension in `data` (ISO/IEC 13818-2,
// 6.2.2.3: 40 bits after the start code), or -1 when the bytes hold none.
int LowDelay(const std::uint8_t* data, std::size_t length) {
  constexpr std::uint8_t kExtensionStartCode = 0xB5;
  constexpr int kSequenceExtensionId = 1;
  // The start code takes bytes 0 to 3 and the 40 bits after it bytes 4 to 8, so the flag is the
  // top bit of byte 9.
  constexpr std::size_t kLowDelayByte = 9;  // from the start code prefix
  constexpr std::uint8_t kLowDelayBit = 0x80;
  // The bound keeps the read of byte i + 9 inside the data; fewer than 10 bytes give -1 at once.
  // An extension cut off by the end of the data is not found either.
  for (std::size_t i = 0; i + kLowDelayByte < length; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1 && data[i + 3] == kExtensionStartCode &&
        (data[i + 4] >> 4) == kSequenceExtensionId) {
      return (data[i + kLowDelayByte] & kLowDelayBit) != 0 ? 1 : 0;
    }
  }
  return -1;
}

class CMultiplexer;

// One class for both inputs; the kind decides the accepted types and the way through the owner.
// Each pin has its own receive_lock_, so one stream's samples and end stay in order while video
// and audio can enter the engine at the same time.
class CMuxInPin final : public CBaseInputPin {
 public:
  CMuxInPin(CMultiplexer* owner, CBaseFilter* filter, CCritSec* lock, HRESULT* result, const wchar_t* name,
            StreamKind kind)
      : CBaseInputPin(L"Multiplexer input", filter, lock, result, name), owner_(owner), kind_(kind) {}
  HRESULT CheckMediaType(const CMediaType* type) override {
    if (kind_ == StreamKind::kVideo) {
      return type->majortype == MEDIATYPE_Video &&
                     (type->subtype == MEDIASUBTYPE_MPEG2_VIDEO || type->subtype == MEDIASUBTYPE_MPEG1Payload ||
                      type->subtype == MEDIASUBTYPE_MPEG1Video)
                 ? S_OK
                 : VFW_E_TYPE_NOT_ACCEPTED;
    }
    return type->majortype == MEDIATYPE_Audio &&
                   (type->subtype == MEDIASUBTYPE_MPEG1AudioPayload || type->subtype == MEDIASUBTYPE_MPEG2_AUDIO ||
                    type->subtype == MEDIASUBTYPE_MPEG1Payload || type->subtype == MEDIASUBTYPE_MPEG1Audio)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  // Tells the sender that Receive may wait, so it shouldn't call from a thread that must not
  // block.
  HRESULT ReceiveCanBlock() override { return S_OK; }
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;

 private:
  CMultiplexer* const owner_;
  const StreamKind kind_;
  CCritSec receive_lock_;
};

// "Output": packs gathered into blocks, delivered through an output queue.
class CMuxOutPin final : public CQueuedOutputPin {
 public:
  CMuxOutPin(CBaseFilter* filter, CCritSec* lock, HRESULT* result)
      : CQueuedOutputPin(L"Multiplexer output", filter, lock, result, L"Output") {
    // Reserved once, so that adding packs doesn't reallocate while a block is gathered.
    accumulation_.reserve(kAccumulationSize);
  }
  HRESULT CheckMediaType(const CMediaType* type) override {
    return type->majortype == MEDIATYPE_Stream &&
                   (type->subtype == MEDIASUBTYPE_MPEG2_PROGRAM || type->subtype == MEDIASUBTYPE_MPEG1System)
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 1) return VFW_S_NO_MORE_ITEMS;
    // Both formats are offered, the one set first: with MPEG-1 set, position 0 is the MPEG-1
    // system type and position 1 the MPEG-2 program type.
    const bool mpeg2 = mpeg2_.load() ? position == 0 : position == 1;
    *type = CMediaType(MEDIATYPE_Stream, mpeg2 ? MEDIASUBTYPE_MPEG2_PROGRAM : MEDIASUBTYPE_MPEG1System);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = kOutputBuffers;
    // Sized for the largest accumulation and not for the block size set now, because that setting
    // can change after the buffers are agreed.
    request->cbBuffer = static_cast<LONG>(kAccumulationSize);
    request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT result = allocator->SetProperties(request, &actual);
    if (FAILED(result)) return result;
    return actual.cbBuffer >= request->cbBuffer ? S_OK : E_FAIL;
  }
  HRESULT Active() override {
    first_sample_ = true;
    accumulation_.clear();
    return CQueuedOutputPin::Active();
  }

  void SetMpeg2(bool mpeg2) {
    mpeg2_ = mpeg2;
    // The order of the offered types has changed, so type enumerators handed out earlier must
    // count as out of date.
    IncrementTypeVersion();
  }
  void SetBlockSize(std::size_t size) { block_size_ = size; }

  // Worker side.
  void AppendPack(const Bytes& pack) {
    // Packs stay whole: what is held goes out first if the new pack would overflow it.
    if (accumulation_.size() + pack.size() > kAccumulationSize) DeliverAccumulated();
    accumulation_.insert(accumulation_.end(), pack.begin(), pack.end());
    // With 2,048 set and packs of 2,000 bytes, the first pack waits and the second makes a sample
    // of 4,000 bytes. With 0 the test is true after every pack, so each goes out alone.
    if (accumulation_.size() >= block_size_.load()) DeliverAccumulated();
  }
  void End() {
    // The part block goes out before the end of stream, or the last packs would be lost.
    DeliverAccumulated();
    DeliverEndOfStream();
  }
  // Releases a worker waiting for a buffer or for the queue; Reblock undoes it once the
  // worker has ended.
  void Unblock() {
    // Decommitting makes a wait for a free buffer return with a failure; the flush then frees a
    // worker held up by the queue or further downstream.
    if (allocator_ != nullptr) allocator_->Decommit();
    DeliverBeginFlush();
  }
  void Reblock() {
    DeliverEndFlush();
    accumulation_.clear();
    first_sample_ = true;
    // Stop ends the worker before the base class stops, so the filter still counts as active here
    // and the allocator is committed again. In a stopped filter it stays decommitted.
    if (allocator_ != nullptr && !filter_->IsStopped()) allocator_->Commit();
  }

 private:
  // Each way out leaves the accumulation empty. Bytes that find no connection or no buffer are
  // dropped and the worker goes on, so that Unblock can bring it to its end.
  void DeliverAccumulated() {
    const std::size_t length = accumulation_.size();
    if (length == 0 || !IsConnected()) {
      accumulation_.clear();
      return;
    }
    IMediaSample* sample = nullptr;
    if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || sample == nullptr) {
      accumulation_.clear();
      return;
    }
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || static_cast<std::size_t>(sample->GetSize()) < length) {
      sample->Release();
      accumulation_.clear();
      return;
    }
    std::memcpy(data, accumulation_.data(), length);
    accumulation_.clear();
    sample->SetActualDataLength(static_cast<LONG>(length));
    // The exchange lets just one sample after a start pass here; the new segment has to go out
    // ahead of it.
    if (first_sample_.exchange(false)) {
      DeliverNewSegment(0, kSegmentEnd, 1.0);
      sample->SetDiscontinuity(TRUE);
    }
    Deliver(sample);  // takes the reference
  }

  // Atomic because the settings are written on the caller's thread while the worker reads the
  // block size.
  std::atomic<bool> mpeg2_{true};
  std::atomic<std::size_t> block_size_{kDefaultBlockSize};
  std::vector<std::uint8_t> accumulation_;
  std::atomic<bool> first_sample_{true};
};

class CMultiplexer final : public CBaseFilter, public IMultiplexerSettings, public zun::mux::MuxHost {
 public:
  explicit CMultiplexer(IUnknown* outer)
      : CBaseFilter(kFilterName, outer, &lock_, CLSID_OutsideMultiplexer),
        engine_(*this),
        video_(this, this, &lock_, &pin_result_, L"Video", StreamKind::kVideo),
        audio_(this, this, &lock_, &pin_result_, L"Audio", StreamKind::kAudio),
        output_(this, &lock_, &pin_result_) {}
  // The worker uses the engine and the output pin, so it has to end while they still exist;
  // destroying a std::thread that is still joinable would also end the program.
  ~CMultiplexer() override { StopWorker(); }

  static CUnknown* Create(IUnknown* outer, HRESULT* result) {
    auto* filter = new (std::nothrow) CMultiplexer(outer);
    if (filter == nullptr) *result = E_OUTOFMEMORY;
    return filter;
  }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IMultiplexerSettings) return GetInterface(static_cast<IMultiplexerSettings*>(this), object);
    return CBaseFilter::NonDelegatingQueryInterface(riid, object);
  }

  int GetPinCount() override { return 3; }
  CBasePin* GetPin(int index) override {
    switch (index) {
      case 0:
        return &video_;
      case 1:
        return &audio_;
      case 2:
        return &output_;
      default:
        return nullptr;
    }
  }

  HRESULT Pause() override {
    // Keeps Pause and Stop apart, so that a start can't configure the engine while StopWorker is
    // resetting it.
    CAutoLock state(&state_lock_);
    if (IsStopped()) {
      engine_.SetFormat(format_.load() == 1);
      // The streams are settled here from the connections at this moment and hold until the next
      // start from stopped.
      engine_.SetMode(ChosenMode());
      output_.SetBlockSize(static_cast<std::size_t>(block_size_.load()));
      video_ended_ = audio_ended_ = false;
      ended_ = false;
      low_delay_checked_ = false;
    }
    return CBaseFilter::Pause();
  }

  HRESULT Stop() override {
    CAutoLock state(&state_lock_);
    // The worker is joined while the pins are still active; the base class can then take them down
    // with no worker using them.
    StopWorker();
    return CBaseFilter::Stop();
  }

  // IMultiplexerSettings
  HRESULT GetParameter(LONG id, LONG* value) override {
    // Gives back the value set last, even if no start has passed it on to the engine yet.
    if (value == nullptr) return E_POINTER;
    switch (id) {
      case kBlockSize:
        *value = block_size_;
        return S_OK;
      case kOutputOn:
        *value = output_on_;
        return S_OK;
      case kFormat:
        *value = format_;
        return S_OK;
      case kEndWithInputs:
        *value = end_with_inputs_;
        return S_OK;
      case kStreams:
        *value = streams_;
        return S_OK;
      default:
        return E_INVALIDARG;
    }
  }

  HRESULT SetParameter(LONG id, LONG value) override {
    switch (id) {
      case kBlockSize:
        if (value < 0 || value > kMaxBlockSize) return E_INVALIDARG;
        block_size_ = value;
        return S_OK;
      case kOutputOn:
      case kFormat:
      case kEndWithInputs:
        if (value != 0 && value != 1) return E_INVALIDARG;
        (id == kOutputOn ? output_on_ : id == kFormat ? format_ : end_with_inputs_) = value;
        // The output pin offers the new format first from now on; the engine changes over at the
        // next start.
        if (id == kFormat) output_.SetMpeg2(value == 1);
        return S_OK;
      case kStreams:
        if (value < 0 || value > 2) return E_INVALIDARG;
        streams_ = value;
        return S_OK;
      default:
        return E_INVALIDARG;
    }
  }

  // MuxHost: the worker's side.
  void DeliverPack(const Bytes& pack) override { output_.AppendPack(pack); }
  void DeliverEndOfStream() override { output_.End(); }
  // The engine's level and blocking reports are not used by this filter.
  void PostLevel(StreamKind, std::size_t, std::size_t) override {}
  void PostBlocked(StreamKind) override {}

  // From the input pins, on their streaming threads.
  HRESULT HandOn(StreamKind kind, IMediaSample* sample) {
    // The sample is dropped but answered with S_OK, so the sender keeps running and a later switch
    // back on takes effect with the next sample.
    if (output_on_.load() == 0) return S_OK;
    // Counted before stopping_ is read. StopWorker sets stopping_ and then waits for the count to
    // reach 0, so a thread either sees the flag and leaves or is waited for; with the two steps
    // swapped it could slip into an engine that is being reset.
    ++inputs_inside_;
    struct Leave {
      std::atomic<int>& inside;
      ~Leave() {
        // Runs on every return. The waiter needs only the fall to 0, so other changes wake nobody.
        if (--inside == 0) inside.notify_all();
      }
    } leave{inputs_inside_};
    if (stopping_ || engine_.Draining()) return S_OK;
    {
      // Both input threads can find the engine ready at once; the lock and the joinable test let
      // one of them start the worker. A worker that has finished stays joinable until StopWorker,
      // so no second one starts in the same run.
      std::lock_guard lock(worker_lock_);
      if (engine_.ReadyToStart() && !worker_.joinable()) StartWorker();
    }
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return S_OK;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    // A sample with a start but no stop time also answers with a success code. That is enough, as
    // only the start is used.
    const bool has_time = SUCCEEDED(sample->GetTime(&start, &stop));
    const MuxInput input{data, static_cast<std::size_t>(std::max<LONG>(sample->GetActualDataLength(), 0)), has_time,
                         start, sample->IsSyncPoint() == S_OK};
    const MuxMode mode = engine_.Mode();
    if (kind == StreamKind::kVideo && !low_delay_checked_) {
      // A low-delay stream (such as the outside video encoder's, I pictures only) has no B
      // pictures: the engine would otherwise wait for 2 MB of it before it starts.
      if (const int low_delay = LowDelay(input.data, input.length); low_delay >= 0) {
        // While LowDelay gives -1, the next video sample is searched too; the first 0 or 1 settles
        // it for this run.
        if (low_delay == 1) engine_.PresetNoBPictures();
        low_delay_checked_ = true;
      }
    }
    // A connected input that the mode leaves out is still accepted, and its samples go no further
    // than this.
    if (kind == StreamKind::kVideo && mode != MuxMode::kAudioOnly) engine_.ReceiveVideo(input);
    if (kind == StreamKind::kAudio && mode != MuxMode::kVideoOnly) engine_.ReceiveAudio(input);
    return S_OK;
  }

  void InputEnded(StreamKind kind) {
    (kind == StreamKind::kVideo ? video_ended_ : audio_ended_) = true;
    // Read when an input ends, so the value of that moment counts.
    if (end_with_inputs_.load() == 0) return;
    const MuxMode mode = engine_.Mode();
    // A stream the mode leaves out counts as ended: in video-only mode the end of the video is
    // enough, even if an audio input is connected and still sending.
    const bool video_done = video_ended_ || mode == MuxMode::kAudioOnly;
    const bool audio_done = audio_ended_ || mode == MuxMode::kVideoOnly;
    if (!video_done || !audio_done) return;
    // When both inputs end together, each thread can see both as done. Setting draining twice does
    // no harm, and ended_ lets only one of them send the empty stream's end.
    std::lock_guard lock(worker_lock_);
    if (worker_.joinable()) {
      engine_.SetDraining(true);
    } else if (!ended_.exchange(true)) {
      // The inputs ended before the streams could be analysed: an empty program stream.
      output_.DeliverEndOfStream();
    }
  }

 private:
  MuxMode ChosenMode() const {
    switch (streams_.load()) {
      case 1:
        return MuxMode::kVideoOnly;
      case 2:
        return MuxMode::kAudioOnly;
      default:
        // Without an explicit choice, one connected input gives a stream of that kind alone; with
        // both connected, or neither, the mode is video and audio.
        if (video_.IsConnected() && !audio_.IsConnected()) return MuxMode::kVideoOnly;
        if (!video_.IsConnected() && audio_.IsConnected()) return MuxMode::kAudioOnly;
        return MuxMode::kVideoAndAudio;
    }
  }

  // Called with worker_lock_ held.
  void StartWorker() {
    // HandOn drops samples while the engine is draining, so a new run has to begin with that off.
    engine_.SetDraining(false);
    engine_.MarkStarted();
    // std::thread throws when the system can't give a thread. worker_ then stays not joinable, so
    // InputEnded and StopWorker take their paths for a run without a worker.
    try {
      worker_ = std::thread([this] { engine_.RunWorker(); });
    } catch (const std::system_error&) {
      OutputDebugString("Outside Multiplexer: the worker thread could not be made\n");
    }
  }

  void WaitForInputsToLeave() {
    // The count is read again after each wake, because another input may have entered in the
    // meantime.
    for (int inside = inputs_inside_.load(); inside != 0; inside = inputs_inside_.load()) inputs_inside_.wait(inside);
  }

  void StopWorker() {
    std::thread worker;
    {
      std::lock_guard lock(worker_lock_);
      // Taken out under the lock but joined without it: input threads take worker_lock_ in HandOn
      // and InputEnded and must not be held up for the length of the join.
      worker = std::move(worker_);
    }
    if (!worker.joinable()) {
      // Inputs that are still inside the engine leave before it is reset.
      stopping_ = true;
      engine_.ReleaseInputs();
      WaitForInputsToLeave();
      engine_.Reset();
      stopping_ = false;
      return;
    }
    stopping_ = true;
    // The order matters: new samples are turned away first, then waiting input threads are let go,
    // then the worker is freed from the output so that the join can return. A worker that is
    // waiting for a buffer would otherwise never end.
    engine_.SetDraining(true);
    engine_.ReleaseInputs();
    output_.Unblock();
    worker.join();
    // Reset must find neither the worker nor an input thread in the engine. stopping_ is cleared
    // last, so samples are taken again only once the engine and the output are ready.
    WaitForInputsToLeave();
    engine_.Reset();
    output_.Reblock();
    stopping_ = false;
  }

  CCritSec lock_;
  CCritSec state_lock_;
  HRESULT pin_result_ = S_OK;
  std::atomic<LONG> block_size_{kDefaultBlockSize};
  std::atomic<LONG> output_on_{1};
  std::atomic<LONG> format_{1};
  std::atomic<LONG> end_with_inputs_{1};
  std::atomic<LONG> streams_{0};
  zun::mux::Multiplexer engine_;
  CMuxInPin video_;
  CMuxInPin audio_;
  CMuxOutPin output_;
  std::mutex worker_lock_;
  std::thread worker_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> inputs_inside_{0};
  std::atomic<bool> video_ended_{false};
  std::atomic<bool> audio_ended_{false};
  std::atomic<bool> ended_{false};
  bool low_delay_checked_ = false;  // the video input's thread only, while streaming
};

HRESULT CMuxInPin::Receive(IMediaSample* sample) {
  CAutoLock lock(&receive_lock_);
  // Samples the base class refuses, as during a flush, never reach the engine.
  const HRESULT result = CBaseInputPin::Receive(sample);
  if (result != S_OK) return result;
  return owner_->HandOn(kind_, sample);
}

HRESULT CMuxInPin::EndOfStream() {
  // Waits for a Receive in progress, so the stream's last sample has been handed on before its end
  // is counted.
  CAutoLock lock(&receive_lock_);
  const HRESULT result = CBaseInputPin::EndOfStream();
  if (result != S_OK) return result;
  owner_->InputEnded(kind_);
  return S_OK;
}

// The registered types are wider or narrower than what the pins take: the inputs list no subtype
// though CheckMediaType wants particular ones, and the output lists MPEG-2 though it also offers
// MPEG-1.
const zun::com::ClassRegistration multiplexer_class{CLSID_OutsideMultiplexer, kFilterName, &CMultiplexer::Create};
const zun::media::FilterRegistrationScope multiplexer_registration{zun::media::FilterRegistration{
    CLSID_OutsideMultiplexer,
    kFilterName,
    MERIT_DO_NOT_USE,
    {{L"Video", false, false, false, false, CLSID_NULL, L"", {{MEDIATYPE_Video, GUID_NULL}}},
     {L"Audio", false, false, false, false, CLSID_NULL, L"", {{MEDIATYPE_Audio, GUID_NULL}}},
     {L"Output", false, true, false, false, CLSID_NULL, L"", {{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM}}}}}};

}  // namespace

HRESULT CreateMultiplexer(IBaseFilter** filter) {
  // Uses the same Create as the class registration, with no outer object, so the filter is the
  // same as one made by class id.
  return zun::com::CreateObject(&CMultiplexer::Create, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

}  // namespace zun::outside
