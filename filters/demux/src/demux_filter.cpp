/*
 * Runs the demultiplexer core as a DirectShow filter: an input pin takes in the stream, pushed or
 * read by a pull thread, and output pins carry video, audio and, for transport streams, teletext
 * and EPG data. ProcessSample feeds the core under core_lock_; what the core hands to Deliver
 * gathers in pending_, and DeliverPending then sends it to the pins' queues under delivery_lock_.
 * Output pins are made when the input connects, so the type check that sets the input mode must
 * come first. Where locks nest, the order is filter_lock_, delivery_lock_, core_lock_, and a pin's
 * types_lock_ precedes core_lock_.
 */
#include "demux_filter.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <new>
#include <string>
#include <utility>

#include "com/task_memory.h"
#include "media/results.h"
#include "systems/pes_header.h"
#include "systems/program_stream.h"
#include "win/codepage.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/registry.h"

namespace zun::demux {
namespace {

constexpr DWORD kSeekingCapabilities = 0x37;  // absolute, forwards, backwards, stop position, duration
constexpr REFERENCE_TIME kNewSegmentStop = 0x7F00000000000000LL;
constexpr LONG kQueueSamples = 10;
constexpr std::size_t kMediaTypeFileBytes = 72;
constexpr char kMediaTypeFile[] = "C:\\mediatype.dat";
constexpr wchar_t kFileSourceName[] = L"File Source (Async.)";
// Bytes read from the end of the file to find its last clock, so that a long recording need not be
// scanned whole; see ComputeDuration.
constexpr std::int64_t kDurationTail = 65536;
constexpr std::size_t kVideoPtsOffsetBytes = 8;

// The video format block's fixed values.
constexpr std::size_t kVideoFormatBytes = 218;
constexpr DWORD kMpeg2BitRate = 4000000;
constexpr DWORD kMpeg1BitRate = 1177600;
// In units of 100 ns: 333667 is 33.3667 ms, about 29.97 frames a second.
constexpr REFERENCE_TIME kFramePeriod = 333667;
constexpr LONG kMpeg2PelsPerMeterX = 2000;
constexpr LONG kMpeg2PelsPerMeterY = 53031;
constexpr LONG kMpeg1PelsPerMeterX = 1347;
constexpr LONG kMpeg1PelsPerMeterY = 2000;
constexpr DWORD kMpeg2StartTimeCode = 455832;
constexpr DWORD kMpeg1StartTimeCode = 4096;
// The full length of what SequenceHeader builds: 8 + 68 + 10 = 86. Behind the 132 bytes that
// precede the header field in MPEG2VIDEOINFO it ends the block exactly, 132 + 86 = 218 =
// kVideoFormatBytes, so a change to either table below has to change both constants.
constexpr DWORD kMpeg2SequenceBytes = 86;
constexpr DWORD kMpeg1SequenceBytes = 12;
constexpr std::uint8_t kSequenceTail[] = {
    0x24, 0x9F, 0x23, 0x81, 0x10, 0x11, 0x11, 0x12, 0x12, 0x12, 0x13, 0x13, 0x13, 0x13, 0x14, 0x14, 0x14,
    0x14, 0x14, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x16, 0x17, 0x17,
    0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x18, 0x18, 0x18, 0x19, 0x18, 0x18, 0x18, 0x19, 0x1A, 0x1A, 0x1A,
    0x1A, 0x19, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1C, 0x1C, 0x1C, 0x1C, 0x1E, 0x1E, 0x1E, 0x1F, 0x1F, 0x21};
constexpr std::uint8_t kSequenceExtension[] = {0x00, 0x00, 0x01, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00};

// Packs width and height as two 12-bit numbers into three bytes: the upper eight bits of the
// width, then its lower four beside the upper four of the height, then the height's lower eight.
// 720 x 576 gives 2D 02 40. Sizes above 4095 lose their upper bits.
std::vector<std::uint8_t> SequenceHeader(int width, int height) {
  std::vector<std::uint8_t> bytes = {0x00,
                                     0x00,
                                     0x01,
                                     0xB3,
                                     static_cast<std::uint8_t>(width >> 4),
                                     static_cast<std::uint8_t>(((width & 15) << 4) | ((height >> 8) & 15)),
                                     static_cast<std::uint8_t>(height & 255),
                                     0x24};
  bytes.insert(bytes.end(), std::begin(kSequenceTail), std::end(kSequenceTail));
  bytes.insert(bytes.end(), std::begin(kSequenceExtension), std::end(kSequenceExtension));
  return bytes;
}

// Builds the type offered for video from the input mode and the default picture size. If the
// format block cannot be allocated, the type comes back with its major type only, without subtype
// or format.
CMediaType VideoType(int input_mode, int width, int height) {
  CMediaType type(MEDIATYPE_Video);
  type.bFixedSizeSamples = TRUE;
  type.bTemporalCompression = FALSE;
  type.lSampleSize = 0;
  BYTE* block = type.ReallocFormatBuffer(kVideoFormatBytes);
  if (block == nullptr) return type;
  // The copies below do not fill each byte of the block in the MPEG-1 case, so the rest must be
  // zero beforehand.
  std::memset(block, 0, kVideoFormatBytes);
  const std::vector<std::uint8_t> sequence = SequenceHeader(width, height);
  if (input_mode == kInputMpeg1System) {
    type.SetSubtype(MEDIASUBTYPE_MPEG1Payload);
    type.SetFormatType(FORMAT_MPEGVideo);
    MPEG1VIDEOINFO info{};
    info.hdr.rcSource.right = width;
    info.hdr.rcSource.bottom = height;
    info.hdr.dwBitRate = kMpeg1BitRate;
    info.hdr.AvgTimePerFrame = kFramePeriod;
    info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.hdr.bmiHeader.biWidth = width;
    info.hdr.bmiHeader.biHeight = height;
    info.hdr.bmiHeader.biXPelsPerMeter = kMpeg1PelsPerMeterX;
    info.hdr.bmiHeader.biYPelsPerMeter = kMpeg1PelsPerMeterY;
    info.dwStartTimeCode = kMpeg1StartTimeCode;
    info.cbSequenceHeader = kMpeg1SequenceBytes;
    // The structure ends in a placeholder for the sequence header, so the copy stops where that
    // field begins and the real bytes follow from there. With 96 bytes before the field, 96 + 86 =
    // 182 of the 218 are written; cbSequenceHeader declares the first 12 of the 86.
    std::memcpy(block, &info, offsetof(MPEG1VIDEOINFO, bSequenceHeader));
    std::memcpy(block + offsetof(MPEG1VIDEOINFO, bSequenceHeader), sequence.data(), sequence.size());
  } else {
    type.SetSubtype(MEDIASUBTYPE_MPEG2_VIDEO);
    type.SetFormatType(FORMAT_MPEG2Video);
    MPEG2VIDEOINFO info{};
    info.hdr.rcSource.right = width;
    info.hdr.rcSource.bottom = height;
    info.hdr.dwBitRate = kMpeg2BitRate;
    info.hdr.AvgTimePerFrame = kFramePeriod;
    info.hdr.dwPictAspectRatioX = 4;
    info.hdr.dwPictAspectRatioY = 3;
    info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.hdr.bmiHeader.biWidth = width;
    info.hdr.bmiHeader.biHeight = height;
    info.hdr.bmiHeader.biXPelsPerMeter = kMpeg2PelsPerMeterX;
    info.hdr.bmiHeader.biYPelsPerMeter = kMpeg2PelsPerMeterY;
    info.dwStartTimeCode = kMpeg2StartTimeCode;
    info.cbSequenceHeader = kMpeg2SequenceBytes;
    info.dwProfile = AM_MPEG2Profile_Main;
    info.dwLevel = AM_MPEG2Level_Main;
    std::memcpy(block, &info, offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
    std::memcpy(block + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), sequence.data(), sequence.size());
  }
  return type;
}

CMediaType MpegAudioType(const GUID& subtype) {
  CMediaType type(MEDIATYPE_Audio, subtype);
  type.bFixedSizeSamples = TRUE;
  type.SetFormatType(FORMAT_WaveFormatEx);
  MPEG1WAVEFORMAT format{};
  format.wfx.wFormatTag = WAVE_FORMAT_MPEG;
  format.wfx.nChannels = 2;
  format.wfx.nSamplesPerSec = 48000;
  format.wfx.nAvgBytesPerSec = 48000;
  format.wfx.nBlockAlign = 1152;
  format.wfx.wBitsPerSample = 0;
  // Counts the bytes that follow the plain WAVEFORMATEX: 40 - 18 = 22.
  format.wfx.cbSize = sizeof(MPEG1WAVEFORMAT) - sizeof(WAVEFORMATEX);
  type.SetFormat(&format, sizeof(format));
  return type;
}

CMediaType PesAudioType() {
  CMediaType type(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_AUDIO);
  type.bFixedSizeSamples = TRUE;
  type.SetFormatType(FORMAT_WaveFormatEx);
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 48000;
  // Has to agree with the fields around it: two channels of 16 bits make a block of 4 bytes, and
  // 48000 blocks a second make 192000 bytes.
  format.nAvgBytesPerSec = 192000;
  format.nBlockAlign = 4;
  format.wBitsPerSample = 16;
  type.SetFormat(&format, sizeof(format));
  return type;
}

CMediaType DataType(const GUID& subtype) {
  CMediaType type(MEDIATYPE_ZunData, subtype);
  type.bFixedSizeSamples = FALSE;
  type.bTemporalCompression = FALSE;
  type.lSampleSize = 0;
  type.SetFormatType(GUID_NULL);
  return type;
}

const wchar_t* PinName(PinKind kind) {
  switch (kind) {
    case PinKind::kVideo:
      return kVideoPinName;
    case PinKind::kAudio:
      return kAudioPinName;
    case PinKind::kTeletext:
      return kTeletextPinName;
    case PinKind::kEpg:
      return kEpgPinName;
  }
  return L"";
}

// Writes the format block of a proposed type (its first 72 bytes) where the diagnostics
// of the media-type test have always gone; failures are of no consequence. The last
// proposal's block replaces the file; a type without a block leaves no file, rather than an
// empty one in the drive's root.
void WriteMediaTypeFile(const CMediaType& type) {
  try {
    const auto path = zun::win::HostPath(kMediaTypeFile);
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    const std::size_t length = std::min<std::size_t>(type.FormatLength(), kMediaTypeFileBytes);
    if (length == 0 || type.Format() == nullptr) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(reinterpret_cast<const char*>(type.Format()), static_cast<std::streamsize>(length));
  } catch (...) {
  }
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Output pins

CZunOutputPin::CZunOutputPin(CZunFilter* filter, CCritSec* lock, HRESULT* result, PinKind kind,
                             std::vector<CMediaType> types)
    : CBaseOutputPin(L"Demux output pin", filter, lock, result, PinName(kind)),
      owner_(filter),
      kind_(kind),
      types_(std::move(types)) {}

CZunOutputPin::~CZunOutputPin() = default;

HRESULT CZunOutputPin::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, object);
}

// Accepts a type only if it equals one on the pin's list. For audio the check also has an effect:
// it tells the core whether to send bare payload (an audio type) or whole PES packets (the PES
// type), so the type accepted last decides.
HRESULT CZunOutputPin::CheckMediaType(const CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  std::vector<CMediaType> types;
  {
    // Compared from a copy, so that types_lock_ is free again before SetAudioPayload takes
    // core_lock_.
    std::lock_guard lock(types_lock_);
    types = types_;
  }
  for (const CMediaType& offered : types) {
    if (offered == *type) {
      if (kind_ == PinKind::kAudio) {
        if (type->majortype == MEDIATYPE_Audio) owner_->SetAudioPayload(true);
        if (type->majortype == MEDIATYPE_MPEG2_PES) owner_->SetAudioPayload(false);
      }
      return S_OK;
    }
  }
  return S_FALSE;
}

// Hands out the list entry at the given position, which is also how the graph learns the order of
// preference. When a capture card is reported, the stored entry itself is rewritten first, so a
// later CheckMediaType compares with the adapted type and not with the one the pin was created
// with.
HRESULT CZunOutputPin::GetMediaType(int position, CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  if (position < 0) return VFW_S_NO_MORE_ITEMS;
  // The graph is asked before the types' lock is taken: the graph's lock comes first.
  std::optional<CaptureCardReport> report;
  if (kind_ == PinKind::kVideo || kind_ == PinKind::kAudio) {
    report = ReadCaptureCard(owner_->GetFilterGraph(), kind_ == PinKind::kVideo);
  }
  std::lock_guard lock(types_lock_);
  // Checked before the entry is adapted, since the adaptation writes to it by index.
  if (static_cast<std::size_t>(position) >= types_.size()) return VFW_S_NO_MORE_ITEMS;
  if (report) owner_->AdaptToCaptureCard(kind_, *report, types_[static_cast<std::size_t>(position)]);
  *type = types_[static_cast<std::size_t>(position)];
  return S_OK;
}

HRESULT CZunOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (allocator == nullptr || request == nullptr) return E_POINTER;
  request->cBuffers = kind_ == PinKind::kVideo ? kVideoBuffers : kOtherBuffers;
  request->cbBuffer = kOutputBufferBytes;
  request->cbAlign = 1;
  request->cbPrefix = 0;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT result = allocator->SetProperties(request, &actual);
  if (FAILED(result)) return result;
  // A unit the pin assembles is up to 64 KiB and leaves in one sample; smaller buffers
  // would cut it.
  if (actual.cbBuffer < kOutputBufferBytes) return E_FAIL;
  return result;
}

// Creates the queue that carries samples downstream on a thread of its own. If the queue reports
// failure it is dropped and the pin still goes active; Deliver then releases what it is given.
// Only running out of memory stops the activation here.
HRESULT CZunOutputPin::Active() {
  new_segment_pending_ = true;
  if (IsConnected()) {
    HRESULT result = S_OK;
    try {
      // The two flags turn off the automatic choice and ask for a queue thread outright; samples
      // go on one at a time (batch of 1), and the list is set up for kQueueSamples entries.
      queue_ = std::make_unique<COutputQueue>(GetConnected(), &result, false, true, 1, false, kQueueSamples);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    if (FAILED(result)) queue_.reset();
  }
  return CBaseOutputPin::Active();
}

HRESULT CZunOutputPin::Inactive() {
  // The queue goes before the base class decommits the allocator, because its destructor ends the
  // thread and gives back the samples it still holds.
  queue_.reset();
  return CBaseOutputPin::Inactive();
}

// Takes over the caller's reference in both branches: without a queue the sample is released here,
// otherwise the queue releases it. The caller must not touch the sample afterwards.
HRESULT CZunOutputPin::Deliver(IMediaSample* sample) {
  if (!queue_) {
    sample->Release();
    return S_OK;
  }
  // The first sample after activation or a flush opens a new segment. The segment is put in the
  // queue ahead of the sample so that it arrives first, and the sample is marked as a
  // discontinuity whatever the core said of it.
  if (new_segment_pending_) {
    new_segment_pending_ = false;
    sample->SetDiscontinuity(TRUE);
    queue_->NewSegment(0, kNewSegmentStop, 1.0);
  }
  queue_->Receive(sample);
  return S_OK;
}

HRESULT CZunOutputPin::DeliverEndOfStream() {
  // Goes through the queue, so the end of stream arrives behind the samples already waiting there.
  if (queue_) queue_->EOS();
  return S_OK;
}

HRESULT CZunOutputPin::DeliverBeginFlush() {
  if (!queue_) return S_OK;
  queue_->BeginFlush();
  return CBaseOutputPin::DeliverBeginFlush();
}

HRESULT CZunOutputPin::DeliverEndFlush() {
  if (!queue_) return S_OK;
  // A flush ends the segment that was open, so the next sample has to start another. The flag is
  // set before the queue accepts samples again.
  new_segment_pending_ = true;
  queue_->EndFlush();
  return S_OK;
}

HRESULT CZunOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  if (queue_) queue_->NewSegment(start, stop, rate);
  return S_OK;
}

// Quality reports from a renderer are accepted and change nothing: which samples are sent depends
// on the core alone.
HRESULT CZunOutputPin::Notify(IBaseFilter*, Quality) {
  return S_OK;
}

HRESULT CZunOutputPin::GetCapabilities(DWORD* capabilities) {
  if (capabilities == nullptr) return E_POINTER;
  *capabilities = kSeekingCapabilities;
  return S_OK;
}

HRESULT CZunOutputPin::CheckCapabilities(DWORD* capabilities) {
  if (capabilities == nullptr) return E_POINTER;
  // Each asked bit must be among those offered: 0x03 leaves nothing and gives S_OK, while 0x09
  // leaves 0x08, reading the current position, and gives S_FALSE.
  return (*capabilities & ~kSeekingCapabilities) == 0 ? S_OK : S_FALSE;
}

HRESULT CZunOutputPin::IsFormatSupported(const GUID* format) {
  if (format == nullptr) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CZunOutputPin::QueryPreferredFormat(GUID* format) {
  if (format == nullptr) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CZunOutputPin::GetTimeFormat(GUID* format) {
  return QueryPreferredFormat(format);
}

HRESULT CZunOutputPin::IsUsingTimeFormat(const GUID* format) {
  return IsFormatSupported(format);
}

HRESULT CZunOutputPin::SetTimeFormat(const GUID* format) {
  if (format == nullptr) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT CZunOutputPin::GetDuration(LONGLONG* duration) {
  if (duration == nullptr) return E_POINTER;
  *duration = owner_->Duration();
  return S_OK;
}

HRESULT CZunOutputPin::GetStopPosition(LONGLONG* stop) {
  return GetDuration(stop);
}

HRESULT CZunOutputPin::GetCurrentPosition(LONGLONG* current) {
  if (current == nullptr) return E_POINTER;
  return S_OK;
}

// A null format means the current one, which can only be media time because SetTimeFormat refuses
// others. Source and target are therefore in the same unit and the value passes unchanged.
HRESULT CZunOutputPin::ConvertTimeFormat(LONGLONG* target, const GUID* target_format, LONGLONG source,
                                         const GUID* source_format) {
  if (target == nullptr) return E_POINTER;
  if ((target_format != nullptr && *target_format != TIME_FORMAT_MEDIA_TIME) ||
      (source_format != nullptr && *source_format != TIME_FORMAT_MEDIA_TIME)) {
    return E_INVALIDARG;
  }
  *target = source;
  return S_OK;
}

// Seeks by proportion, as if the stream had an even byte rate: the place in the file is to its
// length what the wanted time is to the duration. With a duration of 1,000,000,000 (100 s) and a
// wanted time of 250,000,000 (25 s), a length of 400 gives position 100. The flags are not looked
// at, so each call counts as an absolute position.
HRESULT CZunOutputPin::SetPositions(LONGLONG* current, DWORD, LONGLONG* stop, DWORD) {
  CZunInputPin* input = owner_->InputPin();
  const REFERENCE_TIME duration = owner_->Duration();
  // Without a known duration (push mode, or no pack found) the reader stays where it is.
  if (input == nullptr || !input->PullMode() || duration <= 0 || current == nullptr) return S_OK;
  LONGLONG length = 0;
  if (FAILED(input->Puller().Duration(&length))) return S_OK;
  // Computed in floating point because the product of length and time could overflow 64 bits; the
  // clamp below then keeps times before the start or past the end inside the file.
  const auto position = static_cast<LONGLONG>(static_cast<double>(length) / static_cast<double>(duration) *
                                              static_cast<double>(*current));
  input->Puller().Seek(std::clamp<LONGLONG>(position, 0, length), length);
  if (stop != nullptr) *stop = length;
  return S_OK;
}

HRESULT CZunOutputPin::GetPositions(LONGLONG*, LONGLONG*) {
  return S_OK;
}
HRESULT CZunOutputPin::GetAvailable(LONGLONG*, LONGLONG*) {
  return S_OK;
}
HRESULT CZunOutputPin::SetRate(double) {
  return S_OK;
}
HRESULT CZunOutputPin::GetRate(double*) {
  return S_OK;
}

HRESULT CZunOutputPin::GetPreroll(LONGLONG* preroll) {
  if (preroll == nullptr) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Input pin and pull reader

HRESULT CZunPullPin::DecideAllocator(IMemAllocator*, ALLOCATOR_PROPERTIES* properties) {
  constexpr long kPullBuffers = 4;
  // A whole number of transport packets, the largest that stays within 64 KiB: 348 x 188 = 65424,
  // and one packet more would pass 65536.
  constexpr long kPullBufferBytes = 348 * static_cast<long>(kTsPacketSize);
  if (properties == nullptr) return E_POINTER;
  *properties = ALLOCATOR_PROPERTIES{kPullBuffers, kPullBufferBytes, 1, 0};
  return S_OK;
}

HRESULT CZunPullPin::Receive(IMediaSample* sample) {
  // Keeps two samples from entering the filter at once; DeliverPending works on buffers that only
  // one call may use at a time.
  std::lock_guard lock(lock_);
  filter_->ProcessSample(sample);
  return S_OK;
}

HRESULT CZunPullPin::EndOfStream() {
  filter_->HandleEndOfStream();
  return S_OK;
}

// The base class calls this and EndFlush around a seek made while the reader is streaming, so that
// nothing from the old place in the file is left in the queues.
HRESULT CZunPullPin::BeginFlush() {
  filter_->DeliverBeginFlushAll();
  return S_OK;
}

HRESULT CZunPullPin::EndFlush() {
  filter_->DeliverEndFlushAll();
  return S_OK;
}

CZunInputPin::CZunInputPin(CZunFilter* filter, CCritSec* lock, HRESULT* result)
    : CBaseInputPin(L"Demux input pin", filter, lock, result, kInputPinName), owner_(filter), puller_(filter) {}

CZunInputPin::~CZunInputPin() = default;

// Records each proposed type, refused ones included, before judging it. Accepting a type also sets
// the core's input mode through SetInputType, and CreateOutputPins later relies on that mode.
HRESULT CZunInputPin::CheckMediaType(const CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  WriteMediaTypeFile(*type);
  if (type->majortype != MEDIATYPE_Stream) return S_FALSE;
  return owner_->SetInputType(type->subtype) ? S_OK : S_FALSE;
}

// Chooses between the two ways of input. A peer that offers IAsyncReader is read by the puller,
// which is connected right here; another peer is expected to push samples into Receive. The other
// methods of the pin go by pull_mode_, so it has to be settled before they run.
HRESULT CZunInputPin::CheckConnect(IPin* pin) {
  HRESULT result = CBaseInputPin::CheckConnect(pin);
  if (FAILED(result)) return result;
  zun::com::ComPtr<IAsyncReader> reader;
  if (SUCCEEDED(zun::com::QueryInterfaceAs(pin, reader.Put()))) {
    pull_mode_ = true;
    return SUCCEEDED(puller_.Connect(pin, nullptr, TRUE)) ? S_OK : VFW_E_NO_TRANSPORT;
  }
  pull_mode_ = false;
  return S_OK;
}

HRESULT CZunInputPin::CompleteConnect(IPin* receive_pin) {
  const HRESULT result = CBaseInputPin::CompleteConnect(receive_pin);
  if (FAILED(result)) return result;
  // Needs the input mode that CheckMediaType has set: it decides the video format and whether
  // teletext and EPG pins exist.
  owner_->CreateOutputPins();
  // Only a file that is read can be asked for its end; a pushed stream has no known duration.
  if (pull_mode_) owner_->ComputeDuration();
  return S_OK;
}

HRESULT CZunInputPin::BreakConnect() {
  // The outputs are taken down first, since their pins exist only for the connected input. Nothing
  // happens if there are none, as after a connection that failed early.
  owner_->RemoveOutputPins();
  if (pull_mode_) puller_.Disconnect();
  return CBaseInputPin::BreakConnect();
}

HRESULT CZunInputPin::Active() {
  if (!pull_mode_) return S_OK;
  const HRESULT result = puller_.Active();
  if (FAILED(result)) return result;
  return S_OK;
}

HRESULT CZunInputPin::Inactive() {
  if (!pull_mode_) return S_OK;
  puller_.Inactive();
  return CBaseInputPin::Inactive();
}

HRESULT CZunInputPin::Receive(IMediaSample* sample) {
  std::lock_guard lock(receive_lock_);
  const HRESULT result = CBaseInputPin::Receive(sample);
  // The base class answers other than S_OK when the sample must not be used, as during a flush,
  // and it then never reaches the core.
  if (result != S_OK) return result;
  owner_->ProcessSample(sample);
  return S_OK;
}

HRESULT CZunInputPin::EndOfStream() {
  const HRESULT result = CBaseInputPin::EndOfStream();
  if (result != S_OK) return result;
  owner_->HandleEndOfStream();
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// The filter

CZunFilter::CZunFilter(IUnknown* outer) : CBaseFilter(kFilterName, outer, &filter_lock_, CLSID_ZunDemux) {
  HRESULT result = S_OK;
  input_ = std::make_unique<CZunInputPin>(this, &filter_lock_, &result);
}

// Output pins are disconnected while the filter and its locks are still whole; left to the member
// destructors, the peers would be told too late.
CZunFilter::~CZunFilter() {
  RemoveOutputPins();
  input_.reset();
}

CUnknown* CZunFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  try {
    return new CZunFilter(outer);
  } catch (const std::bad_alloc&) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

HRESULT CZunFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  CAutoLock lock(&filter_lock_);
  if (riid == IID_IZunDemux) return GetInterface(static_cast<IZunDemux*>(this), object);
  if (riid == IID_IZunDemux2) return GetInterface(static_cast<IZunDemux2*>(this), object);
  if (riid == IID_IDumpData) return GetInterface(&dump_interface_, object);
  if (riid == IID_IZunDemuxSettings) return GetInterface(static_cast<IZunDemuxSettings*>(this), object);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  return CBaseFilter::NonDelegatingQueryInterface(riid, object);
}

// The list has a lock of its own, so pins can be counted and listed without filter_lock_, which
// Stop holds while it waits for streaming to end.
int CZunFilter::GetPinCount() {
  CAutoLock lock(&pin_list_lock_);
  return 1 + static_cast<int>(pin_order_.size());
}

CBasePin* CZunFilter::GetPin(int index) {
  CAutoLock lock(&pin_list_lock_);
  if (index == 0) return input_.get();
  // Index 0 is the input, so output number n stands at n - 1. With four outputs, index 4 gives the
  // last one and index 5 gives null.
  if (index < 0 || static_cast<std::size_t>(index) > pin_order_.size()) return nullptr;
  return pin_order_[static_cast<std::size_t>(index - 1)];
}

HRESULT CZunFilter::SetSyncSource(IReferenceClock* clock) {
  {
    std::lock_guard lock(clock_lock_);
    stream_clock_ = clock;
  }
  return CBaseFilter::SetSyncSource(clock);
}

// Time since the graph started running, in units of 100 ns, or nothing when there is no clock or
// it cannot be read.
std::optional<std::int64_t> CZunFilter::StreamTime() {
  zun::com::ComPtr<IReferenceClock> clock;
  {
    std::lock_guard lock(clock_lock_);
    // The clock is copied under its lock and asked without it: the copy keeps it alive if
    // SetSyncSource replaces it meanwhile, and a slow clock holds nobody up.
    clock = stream_clock_;
  }
  if (!clock) return std::nullopt;
  REFERENCE_TIME now = 0;
  if (FAILED(clock->GetTime(&now))) return std::nullopt;
  return now - StartTime();
}

// Ends streaming in a fixed order: the core is reset, blocked threads are freed, the input stops,
// and only then do the output queues go. Returns S_FALSE when the filter has no output pins at
// all.
HRESULT CZunFilter::Stop() {
  CAutoLock lock(&filter_lock_);
  if (IsStopped()) return S_OK;
  {
    std::lock_guard core(core_lock_);
    core_.DiscontinuityReset();
  }
  // A streaming thread waiting for an output buffer gives up once the buffers are gone.
  for (CZunOutputPin* pin : pin_order_) {
    if (pin->IsConnected() && pin->Allocator() != nullptr) pin->Allocator()->Decommit();
  }
  // In pull mode this waits for the reading thread to end. That thread may still need
  // delivery_lock_ and core_lock_ to finish its sample, so neither may be held here.
  if (input_->IsConnected()) input_->Inactive();
  bool any_output = false;
  {
    // The streaming thread finishes its deliveries before the queues go.
    std::lock_guard delivery(delivery_lock_);
    bool end_flush = false;
    {
      std::lock_guard core(core_lock_);
      // A flush begun by SelectProgram may still be waiting for a streaming thread that will not
      // come back. It is ended here, before the pins lose their queues, or the filters downstream
      // would stay in the flushing state.
      end_flush = std::exchange(program_flush_, false);
    }
    if (end_flush) EndProgramFlush();
    for (CZunOutputPin* pin : pin_order_) {
      any_output = true;
      if (pin->IsConnected()) pin->Inactive();
    }
  }
  {
    std::lock_guard core(core_lock_);
    if (any_output) core_.SelectionReset();
    core_.OnStop();
  }
  state_ = State_Stopped;
  return any_output ? S_OK : S_FALSE;
}

// From running this changes only the state. From stopped it does the real start: outputs first,
// then the input, with each step undone if a later one fails, in which case the state stays
// stopped.
HRESULT CZunFilter::Pause() {
  CAutoLock lock(&filter_lock_);
  if (State() == State_Running) {
    state_ = State_Paused;
    return S_OK;
  }
  if (State() == State_Paused) return S_OK;
  if (IFilterGraph* graph = GetFilterGraph()) {
    zun::com::ComPtr<IAMGraphStreams> streams;
    if (SUCCEEDED(zun::com::QueryInterfaceAs(graph, streams.Put()))) streams->SyncUsingStreamOffset(TRUE);
  }
  // Takes core_lock_ itself, so it runs before that lock is held below. A changed registry value
  // thus counts from the next start, not while playing.
  ReloadVideoPtsOffset();
  // The delivery lock before the list lock, in the order Stop and the streaming thread take them.
  std::lock_guard delivery(delivery_lock_);
  std::lock_guard core(core_lock_);
  for (CZunOutputPin* pin : pin_order_) {
    if (pin->IsConnected()) pin->Active();
  }
  if (!input_->IsConnected()) {
    // Nothing will stream: the output pins go inactive again so no queue thread stays.
    for (CZunOutputPin* pin : pin_order_) {
      if (pin->IsConnected()) pin->Inactive();
    }
    return S_FALSE;
  }
  // The queues already exist, so the first sample has somewhere to go. A pull thread may begin
  // reading now, but it waits for core_lock_ in ProcessSample until SelectionReset below has run
  // and this method has returned.
  const HRESULT result = input_->Active();
  if (FAILED(result)) {
    for (CZunOutputPin* pin : pin_order_) {
      if (pin->IsConnected()) pin->Inactive();
    }
    return result;
  }
  state_ = State_Paused;
  core_.SelectionReset();
  return S_OK;
}

HRESULT CZunFilter::GetPages(CAUUID* pages) {
  if (pages == nullptr) return E_POINTER;
  CAutoLock lock(&filter_lock_);
  constexpr ULONG kPages = 2;
  // Allocated with the COM task allocator because the caller frees the array with CoTaskMemFree.
  auto* elements = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * kPages));
  if (elements == nullptr) return E_OUTOFMEMORY;
  elements[0] = CLSID_ZunDemuxProp;
  elements[1] = CLSID_PSPropPage;
  pages->cElems = kPages;
  pages->pElems = elements;
  return S_OK;
}

DemuxProgramList* CZunFilter::GetProgramList() {
  std::lock_guard lock(core_lock_);
  return core_.GetProgramList();
}

// Returns 0 and leaves everything as it was if the core refuses the index. The lock is held across
// all three steps, so no sample of the old program can slip into pending_ between the selection
// and the clean-up.
int CZunFilter::SelectProgram(int index) {
  std::lock_guard lock(core_lock_);
  if (core_.SelectProgram(index) == 0) return 0;
  // Pictures and sound of the program selected before, not yet delivered, go too.
  DropPendingProgramSamples();
  BeginProgramFlush();
  return 1;
}

// Rebuilds the pending list without video and audio, keeping the order of the rest; teletext and
// EPG data stay. Offsets have to be counted anew because the bytes close up: video of 100 bytes,
// teletext of 50 and EPG data of 20 become teletext at 0 and EPG data at 50. The caller holds
// core_lock_.
void CZunFilter::DropPendingProgramSamples() {
  std::vector<PendingSample> kept;
  std::vector<std::uint8_t> kept_bytes;
  for (const PendingSample& out : pending_) {
    if (out.pin == PinKind::kVideo || out.pin == PinKind::kAudio) continue;
    kept.push_back(out);
    kept.back().offset = kept_bytes.size();
    kept_bytes.insert(kept_bytes.end(), pending_bytes_.begin() + static_cast<std::ptrdiff_t>(out.offset),
                      pending_bytes_.begin() + static_cast<std::ptrdiff_t>(out.offset + out.length));
  }
  pending_.swap(kept);
  pending_bytes_.swap(kept_bytes);
}

// A program change while the graph plays: what the "Video" and "Audio" outputs and the
// filters after them (decoders, renderers) still hold is of the program selected before,
// and goes at once, so no picture or sound of it comes after the change. The begin-flush
// also frees a streaming thread blocked on a full queue; that thread ends the flush before
// it delivers anything of the new program (EndProgramFlush), so the interface call never
// waits for it and nothing it had in hand arrives after the change.
void CZunFilter::BeginProgramFlush() {
  // A second change before the first flush has ended needs no new begin-flush: the pins are still
  // flushing, and one end-flush must answer one begin-flush. Called with core_lock_ held, which
  // guards program_flush_.
  if (State() == State_Stopped || program_flush_) return;
  for (PinKind kind : {PinKind::kVideo, PinKind::kAudio}) {
    CZunOutputPin* pin = OutputPin(kind);
    if (pin != nullptr && pin->IsConnected()) pin->DeliverBeginFlush();
  }
  program_flush_ = true;
}

// Runs under delivery_lock_, after the caller has taken program_flush_ back to false. Ending the
// flush also makes each of the two pins open a new segment with its next sample.
void CZunFilter::EndProgramFlush() {
  for (PinKind kind : {PinKind::kVideo, PinKind::kAudio}) {
    CZunOutputPin* pin = OutputPin(kind);
    if (pin != nullptr && pin->IsConnected()) pin->DeliverEndFlush();
  }
}

void CZunFilter::GetPids(int* video, int* audio) {
  std::lock_guard lock(core_lock_);
  core_.GetPids(video, audio);
}

void CZunFilter::Reset() {
  std::lock_guard lock(core_lock_);
  core_.Reset();
}

int CZunFilter::GetAutoSelect() {
  std::lock_guard lock(core_lock_);
  return core_.GetAutoSelect();
}

int CZunFilter::SetAutoSelect(int value) {
  std::lock_guard lock(core_lock_);
  return core_.SetAutoSelect(value);
}

void CZunFilter::SetProgramList(const DemuxProgramList* list) {
  if (list == nullptr) return;
  try {
    std::lock_guard lock(core_lock_);
    core_.SetProgramList(*list);
  } catch (const std::bad_alloc&) {
    MessageBox(nullptr, "Out of memory!", "ERROR", MB_OK);
  }
}

int CZunFilter::IsHighDefinition() {
  std::lock_guard lock(core_lock_);
  const DemuxVideoInfo& info = core_.VideoInfo();
  constexpr int kStandardWidth = 720;
  constexpr int kStandardHeight = 576;
  // Both sides must exceed the standard size: 1280 x 720 counts, while 720 x 576 does not, nor
  // does 1920 x 576. Without valid picture information the answer is 0.
  return info.valid != 0 && info.width > kStandardWidth && info.height > kStandardHeight ? 1 : 0;
}

int CZunFilter::GetAspectRatio() {
  std::lock_guard lock(core_lock_);
  return core_.VideoInfo().valid != 0 ? core_.VideoInfo().aspectRatio : 0;
}

int CZunFilter::IsEitCollected() {
  std::lock_guard lock(core_lock_);
  return core_.IsEitCollected();
}

int CZunFilter::ClearEitState() {
  std::lock_guard lock(core_lock_);
  return core_.ClearEitState();
}

int CZunFilter::StartEitCollection() {
  std::lock_guard lock(core_lock_);
  return core_.StartEitCollection();
}

int CZunFilter::FreeEitTables() {
  std::lock_guard lock(core_lock_);
  return core_.FreeEitTables();
}

DemuxVideoInfo* CZunFilter::GetVideoInfo() {
  std::lock_guard lock(core_lock_);
  return core_.GetVideoInfo();
}

// Used when CreateOutputPins next builds the video type; pins that exist keep the size they were
// offered with.
HRESULT CZunFilter::SetDefaultVideoSize(int width, int height) {
  std::lock_guard lock(core_lock_);
  default_width_ = width;
  default_height_ = height;
  return S_OK;
}

HRESULT CZunFilter::GetDefaultVideoSize(int* width, int* height) {
  std::lock_guard lock(core_lock_);
  if (width != nullptr) *width = default_width_;
  if (height != nullptr) *height = default_height_;
  return S_OK;
}

namespace {
std::atomic<int> log_flag{1};
}  // namespace

HRESULT CZunFilter::SetLogFlag(int value) {
  log_flag = value;
  return S_OK;
}

// Asks the allocators of the connected video and audio pins for new buffers, both with the same
// size. An allocator that is already committed refuses, so this has an effect while the graph is
// stopped; the outcome is not reported.
HRESULT CZunFilter::SetPinBuffers(int video_buffers, int audio_buffers, int buffer_size) {
  CAutoLock lock(&filter_lock_);
  const std::pair<PinKind, int> pins[] = {{PinKind::kVideo, video_buffers}, {PinKind::kAudio, audio_buffers}};
  for (const auto& [kind, count] : pins) {
    CZunOutputPin* pin = OutputPin(kind);
    if (pin == nullptr || pin->Allocator() == nullptr) continue;
    ALLOCATOR_PROPERTIES request{count, buffer_size, 1, 0};
    ALLOCATOR_PROPERTIES actual{};
    pin->Allocator()->SetProperties(&request, &actual);
  }
  return S_OK;
}

// Leaves a value untouched if its pin has no allocator or the caller passed null. When both pins
// have one, buffer_size ends up with the audio pin's value, because that is written last.
HRESULT CZunFilter::GetPinBuffers(int* video_buffers, int* audio_buffers, int* buffer_size) {
  CAutoLock lock(&filter_lock_);
  ALLOCATOR_PROPERTIES properties{};
  CZunOutputPin* video = OutputPin(PinKind::kVideo);
  CZunOutputPin* audio = OutputPin(PinKind::kAudio);
  if (video != nullptr && video->Allocator() != nullptr && SUCCEEDED(video->Allocator()->GetProperties(&properties))) {
    if (video_buffers != nullptr) *video_buffers = properties.cBuffers;
    if (buffer_size != nullptr) *buffer_size = properties.cbBuffer;
  }
  if (audio != nullptr && audio->Allocator() != nullptr && SUCCEEDED(audio->Allocator()->GetProperties(&properties))) {
    if (audio_buffers != nullptr) *audio_buffers = properties.cBuffers;
    if (buffer_size != nullptr) *buffer_size = properties.cbBuffer;
  }
  return S_OK;
}

HWND CZunFilter::DumpInterface::SetNotifyWindow(HWND window) {
  return filter_->dump_.SetNotifyWindow(window);
}

int CZunFilter::DumpInterface::Open(const char* path, int size_mb) {
  return filter_->dump_.Open(path, size_mb) ? 1 : 0;
}

// The result runs opposite to Open's: 0 means started and 1 means refused, after a message to the
// user.
int CZunFilter::DumpInterface::Start() {
  if (!filter_->dump_.Start()) {
    MessageBox(nullptr, "Please select a file to save!", nullptr, MB_OK);
    return 1;
  }
  return 0;
}

int CZunFilter::DumpInterface::Stop() {
  filter_->dump_.Stop();
  return 0;
}

LONGLONG CZunFilter::DumpInterface::GetBytesWritten() {
  return filter_->dump_.BytesWritten();
}

// Maps the stream's subtype to the core's input mode. GUID_NULL, a proposal that leaves the
// subtype open, is accepted and keeps the mode as it is; an unknown subtype is refused, also
// without changing it.
bool CZunFilter::SetInputType(const GUID& subtype) {
  std::lock_guard lock(core_lock_);
  if (subtype == MEDIASUBTYPE_MPEG2_TRANSPORT) {
    core_.SetInputMode(kInputTransport);
  } else if (subtype == MEDIASUBTYPE_MPEG2_PROGRAM) {
    core_.SetInputMode(kInputMpeg2Program);
  } else if (subtype == MEDIASUBTYPE_MPEG1System || subtype == MEDIASUBTYPE_MPEG1VideoCD) {
    core_.SetInputMode(kInputMpeg1System);
  } else if (subtype != GUID_NULL) {
    return false;
  }
  return true;
}

// Called with the pin's types_lock_ held and then takes core_lock_, so no code may ask for a pin's
// types while holding core_lock_. For video the stored type is replaced whole and the core's input
// mode follows the card's report, so that both describe the same stream.
void CZunFilter::AdaptToCaptureCard(PinKind kind, const CaptureCardReport& report, CMediaType& stored) {
  if (kind == PinKind::kAudio) AdaptCaptureCardAudioType(report, stored);
  if (kind != PinKind::kVideo) return;
  stored = CaptureCardVideoType(report);
  std::lock_guard core(core_lock_);
  core_.SetInputMode(CaptureCardInputMode(report));
}

void CZunFilter::SetAudioPayload(bool payload) {
  std::lock_guard lock(core_lock_);
  core_.SetAudioPayload(payload);
}

int CZunFilter::InputMode() {
  std::lock_guard lock(core_lock_);
  return core_.InputMode();
}

bool CZunFilter::AudioPayload() {
  std::lock_guard lock(core_lock_);
  return core_.AudioPayload();
}

// Replaces the output pins with a fresh set for the current input mode: video and audio in each
// case, teletext and EPG only for a transport stream. If a pin cannot be made, those made before
// it remain.
HRESULT CZunFilter::CreateOutputPins() {
  CAutoLock lock(&filter_lock_);
  RemoveOutputPins();
  int input_mode = kInputTransport;
  {
    std::lock_guard core(core_lock_);
    input_mode = core_.InputMode();
  }
  std::vector<std::pair<PinKind, std::vector<CMediaType>>> kinds;
  kinds.push_back({PinKind::kVideo, {VideoType(input_mode, default_width_, default_height_)}});
  kinds.push_back({PinKind::kAudio, {MpegAudioType(MEDIASUBTYPE_MPEG1Payload)}});
  if (input_mode == kInputTransport) {
    kinds.push_back({PinKind::kTeletext, {DataType(MEDIASUBTYPE_ZunTeletext)}});
    kinds.push_back({PinKind::kEpg, {DataType(MEDIASUBTYPE_ZunEpg)}});
  }
  for (auto& [kind, types] : kinds) {
    HRESULT result = S_OK;
    auto pin = std::make_unique<CZunOutputPin>(this, &filter_lock_, &result, kind, std::move(types));
    if (FAILED(result)) break;
    CAutoLock list(&pin_list_lock_);
    // Each pin is entered three times: by kind for OutputPin, in order for GetPin, and in the list
    // that owns it. The plain pointers are taken before the move and stay good because the object
    // itself does not move.
    outputs_[static_cast<std::size_t>(kind)] = pin.get();
    pin_order_.push_back(pin.get());
    output_objects_.push_back(std::move(pin));
    IncrementPinVersion();
  }
  if (CZunOutputPin* audio = OutputPin(PinKind::kAudio)) {
    // Added behind the payload type, so the PES type is the second choice offered and the
    // MPEG1AudioPayload type the third.
    audio->AddMediaType(PesAudioType());
    audio->AddMediaType(MpegAudioType(MEDIASUBTYPE_MPEG1AudioPayload));
  }
  return S_OK;
}

// Empties the lists first and disconnects afterwards, outside pin_list_lock_, so calls into other
// filters are not made under it and nobody can find a pin that is being taken down.
void CZunFilter::RemoveOutputPins() {
  CAutoLock lock(&filter_lock_);
  std::vector<std::unique_ptr<CZunOutputPin>> removed;
  {
    CAutoLock list(&pin_list_lock_);
    if (pin_order_.empty()) return;
    removed = std::move(output_objects_);
    output_objects_.clear();
    pin_order_.clear();
    outputs_ = {};
    IncrementPinVersion();
  }
  for (auto& pin : removed) {
    if (IPin* peer = pin->GetConnected()) {
      // The peer goes first: the pin's own Disconnect gives up its reference, after which the
      // pointer may no longer be valid.
      peer->Disconnect();
      pin->Disconnect();
    }
    // Kept until the filter goes. A pin's reference count is the filter's, so others may still
    // hold a pointer to this pin, and deleting it now would leave them with a dead object.
    retired_pins_.push_back(std::move(pin));
  }
}

// Finds the file behind the graph's source filter, reads its tail and takes the largest pack clock
// as the duration. A step that fails before the scan leaves duration_ as it was; a tail without a
// usable pack sets it to 0, and SetPositions then does not seek.
void CZunFilter::ComputeDuration() {
  IFilterGraph* graph = GetFilterGraph();
  if (graph == nullptr) return;
  zun::com::ComPtr<IBaseFilter> source;
  if (FAILED(graph->FindFilterByName(kFileSourceName, source.Put()))) return;
  zun::com::ComPtr<IFileSourceFilter> file_source;
  if (FAILED(zun::com::QueryInterfaceAs(source.Get(), file_source.Put()))) return;
  wchar_t* wide_name = nullptr;
  if (FAILED(file_source->GetCurFile(&wide_name, nullptr)) || wide_name == nullptr) return;
  char name[1024] = {};
  const int converted = WideCharToMultiByte(CP_ACP, 0, wide_name, -1, name, sizeof(name), nullptr, nullptr);
  CoTaskMemFree(wide_name);
  if (converted <= 0) return;
  std::ifstream in(zun::win::HostPath(name), std::ios::binary);
  if (!in) return;
  in.seekg(0, std::ios::end);
  const std::int64_t size = in.tellg();
  // A file shorter than the tail is read from its start: with 5000 bytes, the difference is
  // negative and becomes 0.
  const std::int64_t from = std::max<std::int64_t>(0, size - kDurationTail);
  in.seekg(from);
  std::vector<std::uint8_t> tail(static_cast<std::size_t>(size - from));
  in.read(reinterpret_cast<char*>(tail.data()), static_cast<std::streamsize>(tail.size()));
  tail.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
  // ISO/IEC 13818-1 2.5.3.3: the pack's system clock reference, the largest kept. Every pack
  // start code whose clock's marker bits are set counts, its clock read as an MPEG-2 pack's.
  std::int64_t maximum = 0;
  // The bound leaves room for the whole clock field behind each position, so the reads below stay
  // inside the tail.
  for (std::size_t i = 0; i + zun::systems::kMpeg2PackClockEnd <= tail.size(); ++i) {
    if (!zun::systems::IsStartCodeAt(tail, i) || tail[i + 3] != zun::systems::kPackStartCode) continue;
    const zun::systems::PackClock clock = zun::systems::ReadMpeg2PackClock(&tail[i]);
    if (!clock.markers_set) continue;
    if (clock.extension >= zun::systems::kScrExtensionLimit) break;
    maximum =
        std::max(maximum, static_cast<std::int64_t>(clock.base * zun::systems::kScrExtensionLimit + clock.extension));
  }
  // From 27 MHz ticks to units of 100 ns. A base of 90000 with extension 0 is 90000 x 300 =
  // 27,000,000 ticks; times 10 and divided by 27 that is 10,000,000, one second. Multiplying first
  // keeps the precision.
  duration_ = maximum * 10 / 27;
}

void CZunFilter::ReloadVideoPtsOffset() {
  std::int64_t offset_ms = 0;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kDemuxSettingsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    char text[kVideoPtsOffsetBytes] = {};
    // One byte less than the buffer, so the text ends in a zero even if the registry value has
    // none. With its own zero a value may have six characters, such as -12000; a longer one fails
    // the query, and the offset stays 0.
    DWORD size = sizeof(text) - 1;
    DWORD type = 0;
    if (RegQueryValueEx(key, kVideoPtsOffsetValue, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) ==
        ERROR_SUCCESS) {
      offset_ms = std::strtol(text, nullptr, 10);
    }
    RegCloseKey(key);
  }
  std::lock_guard lock(core_lock_);
  core_.SetVideoPtsOffsetMs(offset_ms);
}

void CZunFilter::ProcessSample(IMediaSample* sample) {
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || data == nullptr) return;
  const LONG length = sample->GetActualDataLength();
  if (length <= 0) return;
  const std::span<const std::uint8_t> bytes(data, static_cast<std::size_t>(length));
  // Written before the core sees the data, so the dump holds the input as it came, whichever
  // program is selected.
  dump_.Write(bytes);
  {
    std::lock_guard lock(core_lock_);
    core_.ProcessSample(bytes, sample->IsDiscontinuity() == S_OK);
  }
  // Runs after core_lock_ is released: it may wait for a buffer, and the interface calls need that
  // lock meanwhile.
  DeliverPending();
}

void CZunFilter::HandleEndOfStream() {
  {
    std::lock_guard lock(core_lock_);
    core_.EndOfStream();
  }
  // The core may have brought out its last units just now; they must go before the end of stream
  // is announced.
  DeliverPending();
  std::lock_guard delivery(delivery_lock_);
  for (CZunOutputPin* pin : pin_order_) {
    if (pin->IsConnected()) pin->DeliverEndOfStream();
  }
}

// Swaps the gathered samples out under core_lock_ and sends them under delivery_lock_, so the core
// can be used while a pin blocks. The swap also hands the emptied vectors back with their memory
// for the next round. Calls must not overlap, since delivering_ is a member that each call fills
// and clears.
void CZunFilter::DeliverPending() {
  bool end_flush = false;
  {
    std::lock_guard lock(core_lock_);
    delivering_.swap(pending_);
    delivering_bytes_.swap(pending_bytes_);
    pending_.clear();
    pending_bytes_.clear();
    // Taken in the same hold of the lock as the samples: once a program change has set the flag,
    // the video and audio in pending_ belong to the new program, and the flush has to end before
    // they go out.
    end_flush = std::exchange(program_flush_, false);
  }
  std::lock_guard delivery(delivery_lock_);
  if (end_flush) EndProgramFlush();
  for (const PendingSample& out : delivering_) {
    CZunOutputPin* pin = OutputPin(out.pin);
    IMediaSample* sample = nullptr;
    // May wait until a buffer is free. It fails once Stop has decommitted the allocator, or for a
    // pin that has none, and the sample is then skipped.
    if (pin == nullptr || FAILED(pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || sample == nullptr) continue;
    BYTE* buffer = nullptr;
    sample->GetPointer(&buffer);
    const std::size_t length = std::min<std::size_t>(out.length, static_cast<std::size_t>(sample->GetSize()));
    if (length > 0) std::memcpy(buffer, delivering_bytes_.data() + out.offset, length);
    sample->SetActualDataLength(static_cast<LONG>(length));
    if (out.has_time) {
      REFERENCE_TIME start = out.start;
      REFERENCE_TIME stop = out.stop;
      sample->SetTime(&start, &stop);
      sample->SetSyncPoint(TRUE);
    } else {
      // Buffers are used again and may still carry the times of an earlier sample, so they are
      // cleared explicitly.
      sample->SetTime(nullptr, nullptr);
      sample->SetSyncPoint(FALSE);
    }
    sample->SetDiscontinuity(out.discontinuity ? TRUE : FALSE);
    pin->Deliver(sample);
  }
  delivering_.clear();
  delivering_bytes_.clear();
}

// Takes no lock on purpose: a streaming thread blocked on a full queue holds delivery_lock_, and
// it is this flush that frees it.
void CZunFilter::DeliverBeginFlushAll() {
  for (CZunOutputPin* pin : pin_order_) {
    if (pin->IsConnected()) pin->DeliverBeginFlush();
  }
}

void CZunFilter::DeliverEndFlushAll() {
  {
    std::lock_guard lock(core_lock_);
    // Comes before the pins accept samples again, so what follows the flush starts from a reset
    // core.
    core_.SelectionReset();
  }
  for (CZunOutputPin* pin : pin_order_) {
    if (pin->IsConnected()) pin->DeliverEndFlush();
  }
}

// A pin counts as connected only when it also has an allocator, as DeliverPending could get no
// buffer from it otherwise.
bool CZunFilter::PinConnected(PinKind kind) {
  CZunOutputPin* pin = OutputPin(kind);
  return pin != nullptr && pin->IsConnected() && pin->Allocator() != nullptr;
}

// Keeps the sample for DeliverPending: the core runs under the list lock, which a wait
// for an output buffer must not hold.
bool CZunFilter::Deliver(PinKind kind, const OutputSample& out) {
  // The entry keeps an offset and not a pointer, because pending_bytes_ may move when it grows.
  // With 100 bytes already waiting, a sample of 188 is entered at offset 100 and the store grows
  // to 288. The data is copied, so the core may use its buffer again as soon as this returns.
  pending_.push_back(PendingSample{kind, pending_bytes_.size(), out.data.size(), out.has_time, out.start, out.stop,
                                   out.discontinuity});
  const std::size_t at = pending_bytes_.size();
  pending_bytes_.resize(at + out.data.size());
  if (!out.data.empty()) std::memcpy(pending_bytes_.data() + at, out.data.data(), out.data.size());
  return true;
}

}  // namespace zun::demux
