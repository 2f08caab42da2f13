// The outside demultiplexer: a push-mode program-stream demultiplexer. The input pin
// "Input" takes the program stream as it is pushed (live or from a time-shift ring); the
// first video stream's packets go out on "Video" and the first audio stream's on
// "Audio", each payload one sample, stamped from its presentation time.
//
// Presentation times are laid onto the stream time: the first time after a start, a flush
// or a discontinuity is shown a fixed latency after the moment it arrives, and later
// times keep their distance from it (33-bit wrap included), so the stream plays at its
// own pace wherever in it the input joins.
#include <algorithm>
#include <new>

#include "com/factory.h"
#include "media/base_pins.h"
#include "media/format.h"
#include "media/output_queue.h"
#include "media/outside_components.h"
#include "media/registry.h"
#include "outside/outside.h"
#include "program_stream_reader.h"

namespace zun::outside {
namespace {

// Each pushed sample runs from the input pin's Receive into Demultiplex, which appends its bytes
// to one reader, takes out every unit the reader can give and sends the payloads of one video and
// one audio stream to their output pins. Both streams share one time base, set by the first
// time-stamped payload that is sent on, so they keep their distance from each other. receive_lock_
// covers the reader, the time base and the discontinuity marks; samples, the end of stream, the
// end of a flush and a start all take it. Restart drops the held bytes and the time base at each
// start, discontinuity and flush.
constexpr wchar_t kFilterName[] = L"Outside Demultiplexer";
constexpr REFERENCE_TIME kLatency = 3'000'000;  // 0.3 s between arrival and showing
constexpr std::int64_t kPtsHz = 90'000;
constexpr std::int64_t kPtsWrap = std::int64_t{1} << 33;
constexpr std::uint8_t kFirstVideoId = 0xE0;
constexpr std::uint8_t kLastVideoId = 0xEF;
constexpr std::uint8_t kFirstAudioId = 0xC0;
constexpr std::uint8_t kLastAudioId = 0xDF;
constexpr LONG kVideoBuffers = 32;
constexpr LONG kAudioBuffers = 32;
constexpr LONG kPayloadBuffer = 65'536;  // a packet's payload is at most 65,535 bytes
constexpr WORD kMpegWaveTag = 0x0050;
constexpr DWORD kDefaultAudioRate = 48'000;
constexpr WORD kDefaultAudioChannels = 2;

CMediaType VideoType() {
  CMediaType type(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
  type.SetTemporalCompression(TRUE);
  type.SetVariableSize();
  return type;
}

CMediaType AudioType() {
  CMediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload);
  WAVEFORMATEX wave{};
  // The type is offered before any audio has been seen, so 48 kHz stereo is a nominal format; the
  // stream's own rate and channel count are not written into it.
  wave.wFormatTag = kMpegWaveTag;
  wave.nChannels = kDefaultAudioChannels;
  wave.nSamplesPerSec = kDefaultAudioRate;
  type.SetFormatType(FORMAT_WaveFormatEx);
  type.SetFormat(&wave, sizeof wave);
  type.SetVariableSize();
  return type;
}

class CDemultiplexer;

// Lets the base class accept or refuse each call, then hands it to the owner. The methods are
// defined below CDemultiplexer because they need its full definition.
class CDemuxInPin final : public CBaseInputPin {
 public:
  CDemuxInPin(CDemultiplexer* owner, CBaseFilter* filter, CCritSec* lock, HRESULT* result)
      : CBaseInputPin(L"Demultiplexer input", filter, lock, result, L"Input"), owner_(owner) {}
  HRESULT CheckMediaType(const CMediaType* type) override {
    return type->majortype == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

 private:
  CDemultiplexer* const owner_;
};

// Offers exactly one type and turns each payload into one sample. Its buffers hold the largest
// payload a packet can carry, so a payload is never split.
class CDemuxOutPin final : public CQueuedOutputPin {
 public:
  CDemuxOutPin(CBaseFilter* filter, CCritSec* lock, HRESULT* result, const wchar_t* name, CMediaType type, LONG buffers)
      : CQueuedOutputPin(L"Demultiplexer output", filter, lock, result, name),
        offered_(std::move(type)),
        buffers_(buffers) {}
  HRESULT CheckMediaType(const CMediaType* type) override {
    return type->majortype == offered_.majortype && type->subtype == offered_.subtype ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = offered_;
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = buffers_;
    request->cbBuffer = kPayloadBuffer;
    request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT result = allocator->SetProperties(request, &actual);
    if (FAILED(result)) return result;
    return actual.cbBuffer >= request->cbBuffer ? S_OK : E_FAIL;
  }

  // Sends one payload; `time` < 0: none.
  void Send(const std::uint8_t* payload, std::size_t length, REFERENCE_TIME time, bool discontinuity) {
    if (!IsConnected() || length == 0) return;
    IMediaSample* sample = nullptr;
    // A payload that gets no buffer is dropped without an error, so the other stream goes on.
    if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || sample == nullptr) return;
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || static_cast<std::size_t>(sample->GetSize()) < length) {
      sample->Release();
      return;
    }
    std::copy(payload, payload + length, data);
    sample->SetActualDataLength(static_cast<LONG>(length));
    if (time >= 0) {
      // Only the start is known from the packet; the stop is one unit later so that the sample has
      // a valid, non-empty span.
      REFERENCE_TIME stop = time + 1;
      sample->SetTime(&time, &stop);
    } else {
      sample->SetTime(nullptr, nullptr);
    }
    sample->SetSyncPoint(time >= 0 ? TRUE : FALSE);
    sample->SetDiscontinuity(discontinuity ? TRUE : FALSE);
    Deliver(sample);  // takes the reference
  }

 private:
  const CMediaType offered_;
  const LONG buffers_;
};

class CDemultiplexer final : public CBaseFilter {
 public:
  explicit CDemultiplexer(IUnknown* outer)
      : CBaseFilter(kFilterName, outer, &lock_, CLSID_OutsideDemultiplexer),
        input_(this, this, &lock_, &pin_result_),
        video_(this, &lock_, &pin_result_, L"Video", VideoType(), kVideoBuffers),
        audio_(this, &lock_, &pin_result_, L"Audio", AudioType(), kAudioBuffers) {}

  static CUnknown* Create(IUnknown* outer, HRESULT* result) {
    auto* filter = new (std::nothrow) CDemultiplexer(outer);
    if (filter == nullptr) *result = E_OUTOFMEMORY;
    return filter;
  }

  int GetPinCount() override { return 3; }
  CBasePin* GetPin(int index) override {
    switch (index) {
      case 0:
        return &input_;
      case 1:
        return &video_;
      case 2:
        return &audio_;
      default:
        return nullptr;
    }
  }

  HRESULT Pause() override {
    // Restart needs this lock. Going from running to paused keeps the reader and the time base, so
    // the stream continues where it was.
    CAutoLock receive(&receive_lock_);
    if (IsStopped()) Restart();
    return CBaseFilter::Pause();
  }

  HRESULT Stop() override {
    // The base class stops first: a thread in Demultiplex may hold receive_lock_ while it waits
    // for a buffer, and taking the lock before the stop could wait on that thread.
    const HRESULT result = CBaseFilter::Stop();
    CAutoLock receive(&receive_lock_);  // a sample in progress has left
    return result;
  }

  HRESULT Demultiplex(IMediaSample* sample) {
    CAutoLock receive(&receive_lock_);
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    // The restart comes before Append, so the new bytes are not joined to the rest of a unit from
    // before the gap.
    if (sample->IsDiscontinuity() == S_OK) Restart();
    reader_.Append(data, static_cast<std::size_t>(std::max<LONG>(sample->GetActualDataLength(), 0)));
    ProgramStreamReader::Unit unit;
    while (reader_.Next(&unit)) {
      const std::uint8_t id = unit.header.stream_id;
      const bool video = id >= kFirstVideoId && id <= kLastVideoId;
      const bool audio = id >= kFirstAudioId && id <= kLastAudioId;
      if (!video && !audio) continue;
      std::uint8_t& chosen = video ? video_id_ : audio_id_;
      // 0 can mean "none chosen yet" because the ids that get here start at 0xC0. The first id
      // seen wins: after 0xC0 is chosen, packets of 0xC1 are skipped. Restart leaves the choice as
      // it is, so the same streams go on after a flush.
      if (chosen == 0) chosen = id;
      if (chosen != id || unit.header.payload_size == 0) continue;
      // MediaTime is reached only for a payload that will be sent, so a skipped stream can't set
      // the time base. Its result is at least 0, which leaves -1 free to mean "no time".
      const REFERENCE_TIME time = unit.header.pts ? MediaTime(*unit.header.pts) : -1;
      bool& discontinuity = video ? video_discontinuity_ : audio_discontinuity_;
      (video ? video_ : audio_)
          .Send(unit.bytes + unit.header.payload_offset, unit.header.payload_size, time, discontinuity);
      discontinuity = false;
    }
    return S_OK;
  }

  void Ended() {
    // Waits for a sample in progress, so the end of stream follows the last payload.
    CAutoLock receive(&receive_lock_);
    if (video_.IsConnected()) video_.DeliverEndOfStream();
    if (audio_.IsConnected()) audio_.DeliverEndOfStream();
  }

  void Flush(bool begin) {
    // The start of a flush goes on without receive_lock_: a thread in Demultiplex may hold it
    // while it waits downstream, and the flush is what releases that thread.
    if (begin) {
      if (video_.IsConnected()) video_.DeliverBeginFlush();
      if (audio_.IsConnected()) audio_.DeliverBeginFlush();
      return;
    }
    // Here the lock waits until that thread has left; only then are the reader and the times reset
    // and the outputs opened again.
    CAutoLock receive(&receive_lock_);
    Restart();
    if (video_.IsConnected()) video_.DeliverEndFlush();
    if (audio_.IsConnected()) audio_.DeliverEndFlush();
  }

 private:
  // Called with receive_lock_ held: the next unit starts afresh, times included.
  void Restart() {
    reader_.Reset();
    base_known_ = false;
    video_discontinuity_ = audio_discontinuity_ = true;
  }

  REFERENCE_TIME MediaTime(std::int64_t pts) {
    if (!base_known_) {
      REFERENCE_TIME now = 0;
      // Stream time counts only while running. Samples that arrive in pause are laid out from 0,
      // so the first one is shown 0.3 s after the start.
      if (State() != State_Running || FAILED(StreamTime(&now))) now = 0;
      base_pts_ = pts;
      base_time_ = std::max<REFERENCE_TIME>(now, 0) + kLatency;
      base_known_ = true;
    }
    // Takes the shorter way round the 33-bit counter. With a base of 8,589,844,592 (one second
    // before the wrap) and a pts of 45,000, the difference is -8,589,799,592; adding 2^33 gives
    // 135,000 ticks, 1.5 s after the base.
    std::int64_t ticks = (pts - base_pts_) % kPtsWrap;
    if (ticks > kPtsWrap / 2) ticks -= kPtsWrap;
    if (ticks < -kPtsWrap / 2) ticks += kPtsWrap;
    // A time may lie before the base, as when audio starts earlier than the first video. With a
    // base time of 3,000,000, a pts 9,000 ticks earlier gives 2,000,000; more than 27,000 ticks
    // earlier would be negative and becomes 0.
    return std::max<REFERENCE_TIME>(base_time_ + ticks * UNITS / kPtsHz, 0);
  }

  CCritSec lock_;
  CCritSec receive_lock_;
  // Declared ahead of the pins, whose constructors are given its address; members are built in
  // this order.
  HRESULT pin_result_ = S_OK;
  CDemuxInPin input_;
  CDemuxOutPin video_;
  CDemuxOutPin audio_;
  ProgramStreamReader reader_;
  std::uint8_t video_id_ = 0;
  std::uint8_t audio_id_ = 0;
  bool base_known_ = false;
  std::int64_t base_pts_ = 0;
  REFERENCE_TIME base_time_ = 0;
  bool video_discontinuity_ = true;
  bool audio_discontinuity_ = true;
};

HRESULT CDemuxInPin::Receive(IMediaSample* sample) {
  // Anything but S_OK from the base class, S_FALSE included, goes back to the sender and the
  // sample is not read.
  const HRESULT result = CBaseInputPin::Receive(sample);
  if (result != S_OK) return result;
  return owner_->Demultiplex(sample);
}

HRESULT CDemuxInPin::EndOfStream() {
  const HRESULT result = CBaseInputPin::EndOfStream();
  if (result != S_OK) return result;
  owner_->Ended();
  return S_OK;
}

HRESULT CDemuxInPin::BeginFlush() {
  // The base class is told first, so new samples are refused before the flush goes downstream.
  CBaseInputPin::BeginFlush();
  owner_->Flush(true);
  return S_OK;
}

HRESULT CDemuxInPin::EndFlush() {
  // The reverse order of BeginFlush: the reader is reset and the outputs are open before the input
  // takes samples again.
  owner_->Flush(false);
  return CBaseInputPin::EndFlush();
}

// Built when the library is loaded. The pins listed in the registration repeat those of GetPin by
// name, order and type and have to be changed with them.
const zun::com::ClassRegistration demultiplexer_class{CLSID_OutsideDemultiplexer, kFilterName, &CDemultiplexer::Create};
const zun::media::FilterRegistrationScope demultiplexer_registration{zun::media::FilterRegistration{
    CLSID_OutsideDemultiplexer,
    kFilterName,
    MERIT_DO_NOT_USE,
    {{L"Input", false, false, false, false, CLSID_NULL, L"", {{MEDIATYPE_Stream, GUID_NULL}}},
     {L"Video", false, true, false, false, CLSID_NULL, L"", {{MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO}}},
     {L"Audio", false, true, false, false, CLSID_NULL, L"", {{MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload}}}}}};

}  // namespace
}  // namespace zun::outside
