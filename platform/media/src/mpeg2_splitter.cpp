/*
 * Splits an MPEG program stream, pulled from a file reader, into at most one video and one audio
 * output. Connecting the input probes up to a megabyte at each end of the file, which settles the
 * stream ids, media types and duration and creates the output pins. After that, a worker thread
 * reads blocks, cuts them into units at start codes and copies payloads into samples for the
 * matching pin. A seek joins the worker, estimates a byte offset from the time and starts another
 * worker if the filter is active. The segment start and that offset are shared between threads
 * under one mutex.
 */
#include "media/mpeg2_splitter.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

#include "com/factory.h"
#include "com/ptr.h"
#include "media/base_pins.h"
#include "media/format.h"
#include "media/guids.h"
#include "media/registry.h"
#include "systems/pes_header.h"
#include "systems/program_stream.h"

namespace zun::media {

namespace {

using zun::com::ComPtr;

// ISO/IEC 13818-1, 2.5.3 (program stream) and ISO/IEC 11172-1, 2.4.3 (system stream).
using systems::kPackStartCode;
using systems::kProgramEndCode;
using systems::kSystemHeaderStartCode;
constexpr std::uint8_t kSequenceHeaderCode = 0xB3;
constexpr std::uint8_t kExtensionCode = 0xB5;
constexpr std::size_t kPacketHeaderBytes = systems::kPesPrefixSize;
constexpr std::int64_t kPtsHz = 90000;
constexpr std::size_t kProbeBytes = 1 << 20;  // the start and the end read on connection
constexpr std::size_t kReadBytes = 64 * 1024;
constexpr LONG kVideoBuffers = 32;
// A packet's length field has 16 bits, so a video payload stays below 65536 bytes and fits one
// buffer.
constexpr LONG kVideoBufferBytes = 65536;
constexpr LONG kAudioBuffers = 32;
constexpr LONG kAudioBufferBytes = 16384;
constexpr DWORD kSeekingCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                       AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetDuration |
                                       AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetCurrentPos;

// Multiplies before dividing to keep precision: 3003 ticks give 3003 * 10000000 / 90000 = 333666
// units of 100 ns. A 33-bit time stamp times 10000000 is about 8.6e16, well within 64 bits.
REFERENCE_TIME PtsToMediaTime(std::int64_t ticks) {
  return ticks * UNITS / kPtsHz;
}

// The payload and time stamp of a stream packet whose 6-byte header is done.
bool ParsePacketHeader(const BYTE* packet, std::size_t size, ProgramStreamUnit* unit) {
  const auto header = systems::ParsePesHeader({packet, size});
  // A false result makes ParseProgramStreamUnit keep the packet as a unit but empty its payload.
  if (!header || header->form == systems::PesForm::kHeaderless) return false;
  // A packet need not carry a time stamp; pts then stays unset, and Send leaves its sample without
  // a time.
  if (header->pts) unit->pts = static_cast<std::int64_t>(*header->pts);
  unit->payload_offset = header->payload_offset;
  unit->payload_size = size - unit->payload_offset;
  return true;
}

// The sequence header and its extension at the start of a video payload, if any.
std::vector<BYTE> SequenceHeaderOf(const BYTE* payload, std::size_t size) {
  // FindStartCode can match the last three bytes, where no id byte follows, so start + 3 is
  // checked against the size before each read of the id.
  std::size_t start = FindStartCode(payload, size, 0);
  while (start + 3 < size && payload[start + 3] != kSequenceHeaderCode) start = FindStartCode(payload, size, start + 3);
  if (start + 3 >= size) return {};
  // The copy ends at the next start code that is not an extension. With the header at 0, an
  // extension at 12 and another code at 22, the first 22 bytes are returned; with no later code,
  // the rest of the payload is.
  std::size_t end = FindStartCode(payload, size, start + 4);
  while (end + 3 < size && payload[end + 3] == kExtensionCode) end = FindStartCode(payload, size, end + 4);
  return std::vector<BYTE>(payload + start, payload + std::min(end, size));
}

CMediaType VideoTypeFor(const std::vector<BYTE>& sequence, bool mpeg1) {
  CMediaType type(MEDIATYPE_Video, mpeg1 ? MEDIASUBTYPE_MPEG1Payload : MEDIASUBTYPE_MPEG2_VIDEO);
  // Width and height are 12 bits each, packed into three bytes after the start code. Bytes 2D 01
  // E0 give width 0x2D0 = 720 and height 0x1E0 = 480. A header too short to hold them gives 0 by
  // 0.
  const int width = sequence.size() >= 7 ? (sequence[4] << 4) | (sequence[5] >> 4) : 0;
  const int height = sequence.size() >= 7 ? ((sequence[5] & 0x0F) << 8) | sequence[6] : 0;
  if (mpeg1) {
    type.SetFormatType(FORMAT_MPEGVideo);
    // The format block varies in length: the fixed part up to bSequenceHeader, then the sequence
    // bytes. The info structure is therefore copied only up to that offset, and the header bytes
    // go right behind it.
    const ULONG bytes = static_cast<ULONG>(offsetof(MPEG1VIDEOINFO, bSequenceHeader) + sequence.size());
    BYTE* block = type.ReallocFormatBuffer(bytes);
    if (block == nullptr) return type;
    std::memset(block, 0, bytes);
    MPEG1VIDEOINFO info{};
    info.hdr.rcSource.right = width;
    info.hdr.rcSource.bottom = height;
    info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.hdr.bmiHeader.biWidth = width;
    info.hdr.bmiHeader.biHeight = height;
    info.cbSequenceHeader = static_cast<DWORD>(sequence.size());
    std::memcpy(block, &info, offsetof(MPEG1VIDEOINFO, bSequenceHeader));
    std::memcpy(block + offsetof(MPEG1VIDEOINFO, bSequenceHeader), sequence.data(), sequence.size());
    return type;
  }
  type.SetFormatType(FORMAT_MPEG2Video);
  // Same layout as the MPEG-1 block, but here the sequence bytes, with their extensions, begin at
  // dwSequenceHeader.
  const ULONG bytes = static_cast<ULONG>(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sequence.size());
  BYTE* block = type.ReallocFormatBuffer(bytes);
  if (block == nullptr) return type;
  std::memset(block, 0, bytes);
  MPEG2VIDEOINFO info{};
  info.hdr.rcSource.right = width;
  info.hdr.rcSource.bottom = height;
  info.hdr.dwPictAspectRatioX = 4;
  info.hdr.dwPictAspectRatioY = 3;
  info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.hdr.bmiHeader.biWidth = width;
  info.hdr.bmiHeader.biHeight = height;
  info.cbSequenceHeader = static_cast<DWORD>(sequence.size());
  std::memcpy(block, &info, offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
  std::memcpy(block + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), sequence.data(), sequence.size());
  return type;
}

// A fixed description, not read from the stream: Layer II, stereo, 48 kHz and 24000 bytes a
// second, which is 192 kbit/s.
CMediaType AudioType() {
  CMediaType type(MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1AudioPayload);
  type.SetFormatType(FORMAT_WaveFormatEx);
  MPEG1WAVEFORMAT format{};
  format.wfx.wFormatTag = WAVE_FORMAT_MPEG;
  format.wfx.nChannels = 2;
  format.wfx.nSamplesPerSec = 48000;
  format.wfx.nAvgBytesPerSec = 24000;
  format.wfx.nBlockAlign = 1;
  // cbSize counts only the bytes that follow the WAVEFORMATEX part.
  format.wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
  format.fwHeadLayer = ACM_MPEG_LAYER2;
  type.SetFormat(&format, sizeof(format));
  return type;
}

class CMpeg2Splitter;

// The connection of this pin drives the splitter: completing it calls Open, which makes the output
// pins, and breaking it calls Close, which removes them.
class CSplitterInputPin final : public CBaseInputPin {
 public:
  CSplitterInputPin(CMpeg2Splitter* splitter, CCritSec* lock, HRESULT* result);
  HRESULT CheckMediaType(const CMediaType* type) override;
  HRESULT CheckConnect(IPin* pin) override;
  HRESULT CompleteConnect(IPin* pin) override;
  HRESULT BreakConnect() override;
  // The file is pulled through the reader: no allocator was ever given to this pin, and
  // stopping it is no failure.
  HRESULT Inactive() override {
    CBaseInputPin::Inactive();
    return S_OK;
  }

 private:
  CMpeg2Splitter* const splitter_;
};

// Offers one media type, fixed at construction, and answers seeking calls from the splitter's own
// duration and position. A seek through either output pin therefore moves both streams.
class CSplitterOutputPin final : public CBaseOutputPin, public IMediaSeeking {
 public:
  CSplitterOutputPin(CMpeg2Splitter* splitter, CCritSec* lock, const wchar_t* name, CMediaType type, LONG buffers,
                     LONG buffer_bytes);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, object);
  }
  HRESULT CheckMediaType(const CMediaType* type) override {
    // Only the major type and subtype are compared, so a type with a different format block is
    // accepted.
    return type->majortype == type_offered_.majortype && type->subtype == type_offered_.subtype ? S_OK : S_FALSE;
  }
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    *type = type_offered_;
    return S_OK;
  }
  // An allocator that grants smaller buffers than asked for is refused, because Send cuts a
  // payload to the size of the buffer. The number of buffers granted is not checked.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES*) override {
    ALLOCATOR_PROPERTIES wanted{buffers_, buffer_bytes_, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT result = allocator->SetProperties(&wanted, &actual);
    return FAILED(result) || actual.cbBuffer < buffer_bytes_ ? E_FAIL : S_OK;
  }
  HRESULT Notify(IBaseFilter*, Quality) override { return S_OK; }

  HRESULT GetCapabilities(DWORD* capabilities) override {
    if (capabilities == nullptr) return E_POINTER;
    *capabilities = kSeekingCapabilities;
    return S_OK;
  }
  HRESULT CheckCapabilities(DWORD* capabilities) override {
    if (capabilities == nullptr) return E_POINTER;
    return (*capabilities & ~kSeekingCapabilities) == 0 ? S_OK : S_FALSE;
  }
  HRESULT IsFormatSupported(const GUID* format) override {
    if (format == nullptr) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
  }
  HRESULT QueryPreferredFormat(GUID* format) override {
    if (format == nullptr) return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
  }
  HRESULT GetTimeFormat(GUID* format) override { return QueryPreferredFormat(format); }
  HRESULT IsUsingTimeFormat(const GUID* format) override { return IsFormatSupported(format); }
  HRESULT SetTimeFormat(const GUID* format) override {
    if (format == nullptr) return E_POINTER;
    return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
  }
  HRESULT GetDuration(LONGLONG* duration) override;
  // The stop position reported is the end of the file; SetPositions does not take a new one.
  HRESULT GetStopPosition(LONGLONG* stop) override { return GetDuration(stop); }
  HRESULT GetCurrentPosition(LONGLONG* current) override;
  HRESULT ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                            const GUID* source_format) override {
    if (target == nullptr) return E_POINTER;
    // A null format stands for the current one, which is media time. Both sides are then in the
    // same unit and the value passes through unchanged.
    if ((target_format != nullptr && *target_format != TIME_FORMAT_MEDIA_TIME) ||
        (source_format != nullptr && *source_format != TIME_FORMAT_MEDIA_TIME)) {
      return E_INVALIDARG;
    }
    *target = source;
    return S_OK;
  }
  HRESULT SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG* stop, DWORD stop_flags) override;
  HRESULT GetPositions(LONGLONG* current, LONGLONG* stop) override {
    if (current != nullptr) GetCurrentPosition(current);
    if (stop != nullptr) GetDuration(stop);
    return S_OK;
  }
  HRESULT GetAvailable(LONGLONG* earliest, LONGLONG* latest) override {
    if (earliest != nullptr) *earliest = 0;
    if (latest != nullptr) GetDuration(latest);
    return S_OK;
  }
  // Only normal speed is accepted, in line with the rate of 1.0 that Deliver announces with each
  // segment.
  HRESULT SetRate(double rate) override { return rate == 1.0 ? S_OK : E_INVALIDARG; }
  HRESULT GetRate(double* rate) override {
    if (rate == nullptr) return E_POINTER;
    *rate = 1.0;
    return S_OK;
  }
  HRESULT GetPreroll(LONGLONG* preroll) override {
    if (preroll == nullptr) return E_POINTER;
    *preroll = 0;
    return S_OK;
  }

 private:
  CMpeg2Splitter* const splitter_;
  const CMediaType type_offered_;
  const LONG buffers_;
  const LONG buffer_bytes_;
};

// At most one worker exists at a time: Pause and Seek start it; Stop, Seek, Close and the
// destructor join it. None of these may run on the worker itself, which would then wait for its
// own end.
class CMpeg2Splitter final : public CBaseFilter {
 public:
  explicit CMpeg2Splitter(IUnknown* outer)
      : CBaseFilter(kMpeg2SplitterName, outer, &lock_, CLSID_MPEG2Splitter), input_(this, &lock_, &input_result_) {}
  // The worker uses this object through a captured pointer, so it has to end before the members
  // are destroyed.
  ~CMpeg2Splitter() override { StopWorker(); }

  static CUnknown* CreateInstance(IUnknown* outer, HRESULT*) { return new CMpeg2Splitter(outer); }

  // Pin 0 is the input; the outputs follow in the order Open added them, video before audio.
  int GetPinCount() override { return 1 + static_cast<int>(outputs_.size()); }
  CBasePin* GetPin(int index) override {
    if (index == 0) return &input_;
    if (index > 0 && index <= static_cast<int>(outputs_.size())) return outputs_[index - 1];
    return nullptr;
  }

  HRESULT Stop() override {
    // The flag is raised first, so a worker whose delivery fails while the pins stop sees the
    // request and sends no end of stream. The join comes after the base class has stopped, since
    // until then the worker may be blocked in a call on a pin.
    stop_requested_.store(true);
    const HRESULT result = CBaseFilter::Stop();
    StopWorker();
    return result;
  }

  HRESULT Pause() override {
    // Read before the base class changes the state. Only leaving the stopped state starts a
    // worker; pausing a running filter keeps the present one.
    const bool starting = IsStopped();
    const HRESULT result = CBaseFilter::Pause();
    if (SUCCEEDED(result) && starting) StartWorker(true);
    return result;
  }

  // Reads the file's start and end; makes the output pins of the streams found.
  HRESULT Open(IAsyncReader* reader) {
    LONGLONG total = 0;
    LONGLONG available = 0;
    if (FAILED(reader->Length(&total, &available)) || total <= 0) return VFW_E_TYPE_NOT_ACCEPTED;
    std::vector<BYTE> head(static_cast<std::size_t>(std::min<LONGLONG>(total, kProbeBytes)));
    if (FAILED(reader->SyncRead(0, static_cast<LONG>(head.size()), head.data()))) return VFW_E_TYPE_NOT_ACCEPTED;
    std::optional<std::int64_t> first_pts;
    std::vector<BYTE> sequence;
    bool mpeg1 = false;
    bool packs = false;
    Walk(head, [&](const ProgramStreamUnit& unit, const BYTE* bytes) {
      if (unit.stream_id == kPackStartCode) {
        packs = true;
        // An MPEG-1 pack has the bits 0010 after its start code, an MPEG-2 pack the bits 01. The
        // last pack in the probe decides.
        mpeg1 = (bytes[4] & 0xF0) == 0x20;
      }
      // The first id of each kind wins and later streams are ignored. Ids are set before the tests
      // below, so the packet that introduces a stream is examined too.
      if (systems::IsVideoStreamId(unit.stream_id) && video_id_ == 0) video_id_ = unit.stream_id;
      if (systems::IsAudioStreamId(unit.stream_id) && audio_id_ == 0) audio_id_ = unit.stream_id;
      // Video packets are tried in turn until one contains a sequence header.
      if (unit.stream_id == video_id_ && video_id_ != 0 && sequence.empty()) {
        sequence = SequenceHeaderOf(bytes + unit.payload_offset, unit.payload_size);
      }
      // The earliest time of either stream, which need not be the first in the file.
      if ((unit.stream_id == video_id_ || unit.stream_id == audio_id_) && unit.pts) {
        first_pts = first_pts ? std::min(*first_pts, *unit.pts) : *unit.pts;
      }
    });
    // A pack, a stream and a time stamp are all required. Without a time stamp there would be no
    // zero point for sample times.
    if (!packs || (video_id_ == 0 && audio_id_ == 0) || !first_pts) return VFW_E_TYPE_NOT_ACCEPTED;
    // For a file of up to a megabyte the tail is the whole file. For a longer one it may begin
    // inside a unit, and Walk moves on to the first start code.
    const LONGLONG tail_start = std::max<LONGLONG>(0, total - static_cast<LONGLONG>(kProbeBytes));
    std::vector<BYTE> tail(static_cast<std::size_t>(total - tail_start));
    // Starting from the first time stamp keeps the duration from going negative, and a failed read
    // of the tail leaves it at zero.
    std::int64_t last_pts = *first_pts;
    if (SUCCEEDED(reader->SyncRead(tail_start, static_cast<LONG>(tail.size()), tail.data()))) {
      Walk(tail, [&](const ProgramStreamUnit& unit, const BYTE*) {
        if ((unit.stream_id == video_id_ || unit.stream_id == audio_id_) && unit.pts) {
          last_pts = std::max(last_pts, *unit.pts);
        }
      });
    }
    first_pts_ = *first_pts;
    // Stamps 45000 and 945000 are 900000 ticks apart, giving 100000000 units, or 10 seconds. The
    // playing time of the last picture or audio frame itself is not included.
    duration_ = PtsToMediaTime(last_pts - *first_pts);
    file_bytes_ = total;
    reader_ = reader;
    if (video_id_ != 0) {
      // No video type can be built without a sequence header. Clearing the id makes the worker
      // pass over that stream, so the audio can still play.
      if (sequence.empty())
        video_id_ = 0;
      else {
        video_ = std::make_unique<CSplitterOutputPin>(this, &lock_, L"Video", VideoTypeFor(sequence, mpeg1),
                                                      kVideoBuffers, kVideoBufferBytes);
        outputs_.push_back(video_.get());
      }
    }
    if (audio_id_ != 0) {
      audio_ =
          std::make_unique<CSplitterOutputPin>(this, &lock_, L"Audio", AudioType(), kAudioBuffers, kAudioBufferBytes);
      outputs_.push_back(audio_.get());
    }
    IncrementPinVersion();
    return outputs_.empty() ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
  }

  void Close() {
    // The worker uses both the pins and the reader, so it must have ended before either goes.
    StopWorker();
    for (CSplitterOutputPin* pin : outputs_) {
      if (IPin* peer = pin->GetConnected()) {
        peer->Disconnect();
        pin->Disconnect();
      }
    }
    // These are bare pointers to the pins that video_ and audio_ own, so the list is emptied
    // before the pins are destroyed.
    outputs_.clear();
    video_.reset();
    audio_.reset();
    video_id_ = audio_id_ = 0;
    reader_.Reset();
    IncrementPinVersion();
  }

  REFERENCE_TIME Duration() const { return duration_; }

  // The position the graph reaches: the segment start plus the stream time.
  REFERENCE_TIME Position() {
    REFERENCE_TIME stream_time = 0;
    // Stream time counts only while running; otherwise the position is the segment start. After a
    // seek to 30 seconds and 5 seconds of running, the result is 35 seconds. A negative stream
    // time counts as zero.
    if (State() == State_Running) StreamTime(&stream_time);
    std::lock_guard lock(position_mutex_);
    return std::clamp<REFERENCE_TIME>(segment_start_ + std::max<REFERENCE_TIME>(stream_time, 0), 0, duration_);
  }

  // On an active filter the order matters. The flag and the flush make a worker blocked downstream
  // return, the join ensures it sends nothing more, and only then does the flush end, so no old
  // sample can follow it. On a stopped filter the target is just stored for the next Pause.
  HRESULT Seek(REFERENCE_TIME target) {
    target = std::clamp<REFERENCE_TIME>(target, 0, duration_);
    const bool active = !IsStopped();
    if (active) {
      stop_requested_.store(true);
      for (CSplitterOutputPin* pin : outputs_) pin->DeliverBeginFlush();
      StopWorker();
      for (CSplitterOutputPin* pin : outputs_) pin->DeliverEndFlush();
    }
    {
      std::lock_guard lock(position_mutex_);
      segment_start_ = target;
      // Assumes bytes are spread evenly over time: in a file of 1000000000 bytes lasting 100
      // seconds, 25 seconds maps to byte 250000000. The result is an estimate, so the worker looks
      // for the next pack from there. A zero duration starts at byte 0.
      start_byte_ = duration_ > 0 ? static_cast<LONGLONG>(static_cast<double>(file_bytes_) *
                                                          static_cast<double>(target) / static_cast<double>(duration_))
                                  : 0;
    }
    if (active) StartWorker(false);
    return S_OK;
  }

 private:
  // Hands each complete unit to the visitor and stops at the first one the end of the bytes cuts
  // off. Every unit the parser accepts has a size above zero, so the loop moves forward.
  template <typename Visit>
  static void Walk(const std::vector<BYTE>& bytes, Visit visit) {
    std::size_t at = FindStartCode(bytes.data(), bytes.size(), 0);
    while (at < bytes.size()) {
      ProgramStreamUnit unit;
      const UnitParse parsed = ParseProgramStreamUnit(bytes.data() + at, bytes.size() - at, &unit);
      if (parsed == UnitParse::kNeedMore) return;
      if (parsed == UnitParse::kNotAUnit) {
        at = FindStartCode(bytes.data(), bytes.size(), at + 1);
        continue;
      }
      visit(unit, bytes.data() + at);
      // If something other than a unit follows, the next parse says so and the search for a start
      // code resumes.
      at += unit.size;
    }
  }

  void StartWorker(bool from_segment_start) {
    // The old worker must be joined first: assigning to a joinable std::thread ends the program,
    // and clearing the flag too early could let the old loop carry on.
    StopWorker();
    stop_requested_.store(false);
    if (from_segment_start) {
      std::lock_guard lock(position_mutex_);
      if (segment_start_ == 0) start_byte_ = 0;
    }
    worker_ = std::thread([this] { Deliver(); });
  }

  void StopWorker() {
    // With no worker running this only leaves the flag set; StartWorker clears it again.
    stop_requested_.store(true);
    if (worker_.joinable()) worker_.join();
  }

  // Body of the worker thread. It copies its start point under the mutex, announces the segment on
  // both pins, then alternates between refilling the buffer and parsing one unit from it.
  void Deliver() {
    LONGLONG position = 0;
    REFERENCE_TIME segment_start = 0;
    {
      std::lock_guard lock(position_mutex_);
      position = start_byte_;
      segment_start = segment_start_;
    }
    for (CSplitterOutputPin* pin : outputs_) pin->DeliverNewSegment(segment_start, duration_, 1.0);
    std::vector<BYTE> buffer;
    // Bytes before this index are done with; they are erased at the next refill, not after each
    // unit.
    std::size_t used = 0;
    bool synced = false;
    bool discontinuity = true;
    bool ended = false;
    // A packet can take 6 + 65535 = 65541 bytes, more than the 65536 kept ahead. Without this flag
    // an incomplete unit of that size would never trigger another read.
    bool need_more = false;
    while (!stop_requested_.load() && !ended) {
      // Keep at least one read's worth of bytes ahead of the parse, and more for a unit
      // longer than that.
      if ((need_more || buffer.size() - used < kReadBytes) && position < file_bytes_) {
        need_more = false;
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(used));
        used = 0;
        const LONG length = static_cast<LONG>(std::min<LONGLONG>(kReadBytes, file_bytes_ - position));
        const std::size_t old_size = buffer.size();
        buffer.resize(old_size + static_cast<std::size_t>(length));
        // A read error leaves the loop, and unless a stop was requested the pins still get their
        // end of stream below.
        if (FAILED(reader_->SyncRead(position, length, buffer.data() + old_size))) break;
        position += length;
      }
      const std::size_t start = FindStartCode(buffer.data(), buffer.size(), used);
      if (start >= buffer.size()) {
        // The last two bytes are kept because a start code may be split between reads, with 00 00
        // here and 01 in the next block.
        used = buffer.size() > 2 ? buffer.size() - 2 : used;
        if (position >= file_bytes_) break;
        continue;
      }
      ProgramStreamUnit unit;
      const UnitParse parsed = ParseProgramStreamUnit(buffer.data() + start, buffer.size() - start, &unit);
      if (parsed == UnitParse::kNeedMore) {
        used = start;
        need_more = true;
        // A unit cut off by the end of the file is dropped.
        if (position >= file_bytes_) break;
        continue;
      }
      if (parsed == UnitParse::kNotAUnit) {
        // One byte further on, so that the search does not find the same code again.
        used = start + 1;
        continue;
      }
      used = start + unit.size;
      // After a seek, reading begins at an arbitrary byte where payload can look like a packet.
      // Nothing is delivered until a pack header has been seen.
      if (unit.stream_id == kPackStartCode) synced = true;
      if (unit.stream_id == kProgramEndCode) ended = true;
      if (!synced || unit.payload_size == 0) continue;
      CSplitterOutputPin* pin = unit.stream_id == video_id_ && video_   ? video_.get()
                                : unit.stream_id == audio_id_ && audio_ ? audio_.get()
                                                                        : nullptr;
      if (pin == nullptr || !pin->IsConnected()) continue;
      if (!Send(pin, buffer.data() + start + unit.payload_offset, unit.payload_size, unit.pts, segment_start,
                discontinuity)) {
        // A refused sample does not end the loop, so the other pin still gets its data. A
        // requested stop does, with no end of stream.
        if (stop_requested_.load()) return;
      }
      discontinuity = false;
    }
    if (stop_requested_.load()) return;
    for (CSplitterOutputPin* pin : outputs_) {
      if (pin->IsConnected()) pin->DeliverEndOfStream();
    }
  }

  bool Send(CSplitterOutputPin* pin, const BYTE* payload, std::size_t size, std::optional<std::int64_t> pts,
            REFERENCE_TIME segment_start, bool discontinuity) {
    ComPtr<IMediaSample> sample;
    if (FAILED(pin->GetDeliveryBuffer(sample.Put(), nullptr, nullptr, 0))) return false;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The copy is limited to the buffer's size so that it cannot write past its end.
    const std::size_t length = std::min<std::size_t>(size, static_cast<std::size_t>(sample->GetSize()));
    std::memcpy(data, payload, length);
    sample->SetActualDataLength(static_cast<LONG>(length));
    if (pts) {
      // Times count from the segment start. With first_pts_ at 45000, a stamp of 945000 lies at 10
      // seconds; in a segment that starts at 4 seconds the sample gets 6 seconds. Data from before
      // the seek target gets a negative time.
      REFERENCE_TIME start = PtsToMediaTime(*pts - first_pts_) - segment_start;
      sample->SetTime(&start, nullptr);
      sample->SetSyncPoint(TRUE);
    }
    sample->SetDiscontinuity(discontinuity ? TRUE : FALSE);
    // Only S_OK counts as delivered; S_FALSE is a refusal as well.
    return pin->Deliver(sample.Get()) == S_OK;
  }

  CCritSec lock_;
  // Declared before input_, whose constructor receives its address, so its initial value is
  // already in place.
  HRESULT input_result_ = S_OK;
  CSplitterInputPin input_;
  std::unique_ptr<CSplitterOutputPin> video_;
  std::unique_ptr<CSplitterOutputPin> audio_;
  std::vector<CSplitterOutputPin*> outputs_;
  ComPtr<IAsyncReader> reader_;
  // Zero means that no such stream was chosen; it cannot match a packet, whose ids start at the
  // system header code.
  std::uint8_t video_id_ = 0;
  std::uint8_t audio_id_ = 0;
  std::int64_t first_pts_ = 0;
  REFERENCE_TIME duration_ = 0;
  LONGLONG file_bytes_ = 0;
  // Guards segment_start_ and start_byte_, which Seek writes and the worker and Position read.
  std::mutex position_mutex_;
  REFERENCE_TIME segment_start_ = 0;
  LONGLONG start_byte_ = 0;
  std::atomic<bool> stop_requested_{false};
  std::thread worker_;
};

CSplitterInputPin::CSplitterInputPin(CMpeg2Splitter* splitter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin(L"Splitter input", splitter, lock, result, L"Input"), splitter_(splitter) {}

HRESULT CSplitterInputPin::CheckMediaType(const CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  if (type->majortype != MEDIATYPE_Stream) return S_FALSE;
  // A source that leaves the subtype open is accepted too; the probe in Open then decides from the
  // bytes.
  return type->subtype == MEDIASUBTYPE_MPEG2_PROGRAM || type->subtype == MEDIASUBTYPE_MPEG1System ||
                 type->subtype == GUID_NULL
             ? S_OK
             : S_FALSE;
}

HRESULT CSplitterInputPin::CheckConnect(IPin* pin) {
  const HRESULT result = CBasePin::CheckConnect(pin);
  if (FAILED(result)) return result;
  ComPtr<IAsyncReader> reader;
  // Data is pulled with SyncRead, so an upstream pin that offers no IAsyncReader is refused here,
  // before any probing.
  return SUCCEEDED(zun::com::QueryInterfaceAs(pin, reader.Put())) ? S_OK : VFW_E_NO_TRANSPORT;
}

HRESULT CSplitterInputPin::CompleteConnect(IPin* pin) {
  ComPtr<IAsyncReader> reader;
  if (FAILED(zun::com::QueryInterfaceAs(pin, reader.Put()))) return VFW_E_NO_TRANSPORT;
  // The outcome of the probe becomes the outcome of the connection.
  return splitter_->Open(reader.Get());
}

HRESULT CSplitterInputPin::BreakConnect() {
  // The worker and the output pins go first, while the input connection they depend on is still in
  // place.
  splitter_->Close();
  return CBaseInputPin::BreakConnect();
}

CSplitterOutputPin::CSplitterOutputPin(CMpeg2Splitter* splitter, CCritSec* lock, const wchar_t* name, CMediaType type,
                                       LONG buffers, LONG buffer_bytes)
    : CBaseOutputPin(L"Splitter output", splitter, lock, nullptr, name),
      splitter_(splitter),
      type_offered_(std::move(type)),
      buffers_(buffers),
      buffer_bytes_(buffer_bytes) {}

HRESULT CSplitterOutputPin::GetDuration(LONGLONG* duration) {
  if (duration == nullptr) return E_POINTER;
  *duration = splitter_->Duration();
  return S_OK;
}

HRESULT CSplitterOutputPin::GetCurrentPosition(LONGLONG* current) {
  if (current == nullptr) return E_POINTER;
  *current = splitter_->Position();
  return S_OK;
}

HRESULT CSplitterOutputPin::SetPositions(LONGLONG* current, DWORD current_flags, LONGLONG*, DWORD) {
  // A missing position or a request for no positioning succeeds without disturbing playback.
  if (current == nullptr || (current_flags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_NoPositioning) return S_OK;
  LONGLONG target = *current;
  // A relative move counts from the present position: at 35 seconds, -50000000 leads to 30
  // seconds. Seek limits the result to the file's duration.
  if ((current_flags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_RelativePositioning) {
    target += splitter_->Position();
  }
  return splitter_->Seek(target);
}

const zun::com::ClassRegistration kSplitterClass{CLSID_MPEG2Splitter, kMpeg2SplitterName,
                                                 &CMpeg2Splitter::CreateInstance};

// The input lists the two named subtypes that CheckMediaType accepts; the outputs leave theirs
// open with GUID_NULL.
const FilterRegistrationScope kSplitterFilter{FilterRegistration{
    CLSID_MPEG2Splitter,
    kMpeg2SplitterName,
    MERIT_NORMAL,
    {PinRegistration{L"Input",
                     false,
                     false,
                     false,
                     false,
                     CLSID_NULL,
                     L"",
                     {{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM}, {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1System}}},
     PinRegistration{L"Video", false, true, false, false, CLSID_NULL, L"", {{MEDIATYPE_Video, GUID_NULL}}},
     PinRegistration{L"Audio", false, true, false, false, CLSID_NULL, L"", {{MEDIATYPE_Audio, GUID_NULL}}}}}};

}  // namespace

// Returns the index of the first 00 00 01 at or after from, or length if there is none. In FF 00
// 00 01 the result is 1 although no id byte follows, so callers check the bounds before reading
// one.
std::size_t FindStartCode(const BYTE* bytes, std::size_t length, std::size_t from) {
  for (std::size_t at = from; at + 3 <= length; ++at) {
    if (bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1) return at;
  }
  return length;
}

// Classifies the bytes at a start code. kNeedMore means the same position should be tried again
// with more bytes, kNotAUnit that the caller should search on. Only kUnit gives a size to step
// over; the fields may be partly filled in the other cases.
UnitParse ParseProgramStreamUnit(const BYTE* bytes, std::size_t length, ProgramStreamUnit* unit) {
  *unit = ProgramStreamUnit{};
  if (length < 4) return UnitParse::kNeedMore;
  if (bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 1) return UnitParse::kNotAUnit;
  const std::uint8_t id = bytes[3];
  unit->stream_id = id;
  // The end code and the pack code are both lower than the system header code, so they must be
  // handled before the test that rejects lower ids.
  if (id == kProgramEndCode) {
    unit->size = 4;
    return UnitParse::kUnit;
  }
  if (id == kPackStartCode) {
    const std::optional<std::size_t> size = systems::PackHeaderSize({bytes, length});
    if (!size) return UnitParse::kNeedMore;
    // A size of zero is turned away here, since the callers would not advance over such a unit.
    if (*size == 0) return UnitParse::kNotAUnit;
    unit->size = *size;
    return unit->size <= length ? UnitParse::kUnit : UnitParse::kNeedMore;
  }
  if (id < kSystemHeaderStartCode) return UnitParse::kNotAUnit;  // a video start code, not a packet
  const auto prefix = systems::ReadPesPrefix({bytes, length});
  if (!prefix) return UnitParse::kNeedMore;
  // The packet length counts the bytes after the 6-byte prefix: a length of 2028 makes a unit of
  // 2034 bytes.
  unit->size = kPacketHeaderBytes + prefix->packet_length;
  if (unit->size > length) return UnitParse::kNeedMore;
  // A bad inner header empties the payload but keeps the unit, so callers skip the whole packet
  // and do not search its contents for start codes. Other stream ids are passed over without
  // looking at their headers.
  if ((systems::IsVideoStreamId(id) || systems::IsAudioStreamId(id)) && !ParsePacketHeader(bytes, unit->size, unit)) {
    unit->payload_offset = 0;
    unit->payload_size = 0;
    unit->pts.reset();
  }
  return UnitParse::kUnit;
}

HRESULT CreateMpeg2Splitter(IBaseFilter** filter) {
  if (filter == nullptr) return E_POINTER;
  return zun::com::CreateObject(&CMpeg2Splitter::CreateInstance, nullptr, IID_IBaseFilter,
                                reinterpret_cast<void**>(filter));
}

}  // namespace zun::media
