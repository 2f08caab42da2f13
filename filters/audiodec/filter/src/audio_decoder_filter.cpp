/*
 * Connects the graph's calls to a worker thread that turns MPEG audio bytes into PCM samples.
 * During connection the type methods settle the layer, the sample depth and the buffer sizes.
 * Receive and EndOfStream then fill a queue under queue_mutex_, and the worker takes each entry
 * through DecodeAndDeliver, DecodeFrame and DeliverPcm. The streaming state has no lock:
 * StartStreaming sets it before the thread exists, and StopStreaming joins the thread before
 * dropping the decoder. A flush reaches the worker through flushing_ and a counter, which it
 * compares with the last value it saw.
 */
#include "qeladec/audio_decoder_filter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "media/events.h"
#include "media/prompt_wakeups.h"
#include "win/registry.h"

namespace zun::audiodec {
namespace {

// Samples of one channel in a frame. They give the frame's duration: 1152 samples at 48000 Hz last
// 24 ms, or 240000 time units.
constexpr int kLayer1SamplesPerFrame = 384;
constexpr int kLayer2SamplesPerFrame = 1152;
constexpr int kQuarterDivider = 4;
constexpr DWORD kEightBits = 8;
// Offered when the input type carries no wave format to copy.
constexpr WORD kFallbackChannels = 2;
constexpr DWORD kFallbackRate = 48000;
constexpr LONG kOutputBuffers = 8;
constexpr LONG kOutputBufferExtra = 16384;
constexpr int kOutputTypesWithBothDepths = 2;
// Reference times count in steps of 100 ns, so this many make one second.
constexpr std::int64_t kUnits = 10'000'000;

// `size` goes in as the room available and comes back as the size stored. A missing value, another
// type or another size all give the fallback.
DWORD ReadDword(HKEY key, const char* name, DWORD fallback) {
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value) {
    return fallback;
  }
  return value;
}

bool IsSubtype(const CMediaType* type, const GUID& subtype) {
  return type->subtype == subtype;
}

}  // namespace

AudioDecoderSettings AudioDecoderSettings::Read() {
  AudioDecoderSettings settings;
  HKEY key = nullptr;
  // Without the key the defaults of the structure stand. With it, each value still falls back on
  // its own.
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return settings;
  settings.freq_divider = ReadDword(key, "AudioFreqDivider", settings.freq_divider);
  settings.channels = ReadDword(key, "AudioChannels", settings.channels);
  settings.quality = ReadDword(key, "AudioQuality", settings.quality);
  settings.quarter_int = ReadDword(key, "AudioQuarterInt", settings.quarter_int);
  settings.bits = ReadDword(key, "AudioBits", settings.bits);
  RegCloseKey(key);
  return settings;
}

zun::media::FilterRegistration AudioDecoderRegistration() {
  zun::media::PinRegistration input;
  input.name = L"input";
  input.connects_to_pin = L"output";
  // These pairs only say what the filter is registered for. CheckInputType decides on a
  // connection, and it refuses the two AC-3 entries.
  input.media_types = {{MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Payload},
                       {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG1Packet},
                       {MEDIATYPE_Audio, GUID_NULL},
                       {MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_AUDIO},
                       {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO},
                       {GUID_NULL, MEDIASUBTYPE_MPEG2_AUDIO},
                       {MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_DOLBY_AC3},
                       {MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3}};
  zun::media::PinRegistration output;
  output.name = L"output";
  output.output = true;
  output.connects_to_pin = L"input";
  output.media_types = {{MEDIATYPE_Audio, GUID_NULL}};
  return zun::media::FilterRegistration{
      CLSID_QuillorexMpegAudioDecoder, kFilterRegistrationName, MERIT_NORMAL, {input, output}};
}

CMpegAudioDecoderFilter::CMpegAudioDecoderFilter(IUnknown* outer)
    : CTransformFilter(kFilterObjectName, outer, CLSID_QuillorexMpegAudioDecoder),
      settings_(AudioDecoderSettings::Read()) {
  // The frame sizes are divided by this value, so a setting of 0 must not get through.
  divider_ = settings_.quarter_int != 0 ? kQuarterDivider : std::max<DWORD>(settings_.freq_divider, 1);
}

CMpegAudioDecoderFilter::~CMpegAudioDecoderFilter() {
  // A filter released while streaming stops its worker first.
  StopStreaming();
}

CUnknown* CMpegAudioDecoderFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  try {
    // `result` is written only when the allocation fails; on success it stays as the caller set
    // it.
    return new CMpegAudioDecoderFilter(outer);
  } catch (const std::bad_alloc&) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

// Anything but an 8-bit wave format counts as 16-bit, including a type without a wave format.
int CMpegAudioDecoderFilter::OutputBits() {
  const WAVEFORMATEX* wave = zun::media::WaveFormat(OutputPin()->CurrentMediaType());
  return wave != nullptr && wave->wBitsPerSample == kEightBits ? 8 : 16;
}

// ---------------------------------------------------------------------------------------
// Types

HRESULT CMpegAudioDecoderFilter::CheckInputType(const CMediaType* input) {
  if (input->majortype != MEDIATYPE_Audio && input->majortype != MEDIATYPE_MPEG2_PES && input->majortype != GUID_NULL) {
    return E_INVALIDARG;
  }
  // Nothing here decodes AC-3.
  if (IsSubtype(input, MEDIASUBTYPE_DOLBY_AC3)) return E_INVALIDARG;
  // These subtypes are accepted on the subtype alone: their format block is not looked at here.
  if (IsSubtype(input, MEDIASUBTYPE_MPEG1Packet) || IsSubtype(input, MEDIASUBTYPE_MPEG1Payload) ||
      IsSubtype(input, MEDIASUBTYPE_MPEG2_AUDIO)) {
    return S_OK;
  }
  // The remaining subtype must bring a block of exactly this size, because it is copied whole
  // below and its layer field is read.
  if (input->formattype != FORMAT_WaveFormatEx || !IsSubtype(input, MEDIASUBTYPE_MPEG1AudioPayload) ||
      input->cbFormat != sizeof(MPEG1WAVEFORMAT)) {
    return E_INVALIDARG;
  }
  MPEG1WAVEFORMAT format;
  std::memcpy(&format, input->pbFormat, sizeof format);
  if (format.wfx.wFormatTag != WAVE_FORMAT_MPEG || format.fwHeadLayer == ACM_MPEG_LAYER3) return E_INVALIDARG;
  // The check has a side effect: the copy kept here is where SetMediaType later finds the layer.
  input_format_ = format;
  return S_OK;
}

HRESULT CMpegAudioDecoderFilter::GetMediaType(int position, CMediaType* type) {
  if (position < 0) return E_INVALIDARG;
  const bool only_eight = settings_.bits == kEightBits;
  // Normally position 0 is 16-bit PCM and position 1 is 8-bit. With the 8-bit setting, position 0
  // is the only one and is 8-bit.
  if (position >= (only_eight ? 1 : kOutputTypesWithBothDepths)) return VFW_S_NO_MORE_ITEMS;
  const WORD bits = only_eight || position == 1 ? 8 : 16;
  const CMediaType& input = InputPin()->CurrentMediaType();
  const WAVEFORMATEX* in_wave = zun::media::WaveFormat(input);
  WAVEFORMATEX wave{};
  wave.wFormatTag = WAVE_FORMAT_PCM;
  // A zero in the input's wave format counts as unknown, just like a missing format.
  wave.nChannels = in_wave != nullptr && in_wave->nChannels != 0 ? in_wave->nChannels : kFallbackChannels;
  wave.nSamplesPerSec = in_wave != nullptr && in_wave->nSamplesPerSec != 0 ? in_wave->nSamplesPerSec : kFallbackRate;
  wave.wBitsPerSample = bits;
  // For 16-bit stereo this is 2 * 16 / 8 = 4 bytes, which at 48000 Hz makes 192000 bytes a second.
  wave.nBlockAlign = static_cast<WORD>(wave.nChannels * bits / 8);
  wave.nAvgBytesPerSec = wave.nBlockAlign * wave.nSamplesPerSec;
  wave.cbSize = 0;
  *type = CMediaType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
  type->SetFormatType(FORMAT_WaveFormatEx);
  type->SetTemporalCompression(FALSE);
  if (!type->SetFormat(&wave, sizeof wave)) return E_OUTOFMEMORY;

  // The size is tested before the cast, because a plain wave format would end before the layer
  // field.
  const bool layer1 = input.cbFormat >= sizeof(MPEG1WAVEFORMAT) &&
                      reinterpret_cast<const MPEG1WAVEFORMAT*>(input.pbFormat)->fwHeadLayer == ACM_MPEG_LAYER1;
  const int samples_per_frame = layer1 ? kLayer1SamplesPerFrame : kLayer2SamplesPerFrame;
  // Layer II in 16-bit stereo with a divider of 1 gives 1152 * 16 / 8 * 2 = 4608 bytes, so the
  // sample size set below is 18432.
  const int frame_bytes = static_cast<int>(samples_per_frame * bits / 8 * wave.nChannels / divider_);
  type->SetSampleSize(static_cast<ULONG>(4 * frame_bytes));
  return S_OK;
}

HRESULT CMpegAudioDecoderFilter::CheckTransform(const CMediaType* input, const CMediaType* output) {
  if (CheckInputType(input) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  // Walks the offered types until one equals the proposal. The end of the list is
  // VFW_S_NO_MORE_ITEMS, which is a success code, so the test must be against S_OK and not FAILED.
  for (int position = 0;; ++position) {
    CMediaType offered;
    if (GetMediaType(position, &offered) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    if (offered == *output) return S_OK;
  }
}

HRESULT CMpegAudioDecoderFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
  if (direction == PINDIR_INPUT) {
    // Everything except the packet subtype is treated as bare payload, with no packet header to
    // strip.
    raw_payload_ = !IsSubtype(type, MEDIASUBTYPE_MPEG1Packet);
    // A block of another size cannot be the layer description kept by CheckInputType, so an old
    // copy must not survive it.
    if (type->cbFormat != sizeof(MPEG1WAVEFORMAT)) input_format_.reset();
    return S_OK;
  }
  const WAVEFORMATEX* wave = zun::media::WaveFormat(*type);
  if (wave == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
  // Without a kept format the frame is taken to be Layer II.
  samples_per_frame_ =
      input_format_ && input_format_->fwHeadLayer == ACM_MPEG_LAYER1 ? kLayer1SamplesPerFrame : kLayer2SamplesPerFrame;
  output_frame_bytes_ = static_cast<int>(samples_per_frame_ * wave->wBitsPerSample / 8 * wave->nChannels / divider_);
  if (wave->nSamplesPerSec != 0) frame_duration_ = samples_per_frame_ * kUnits / wave->nSamplesPerSec;
  return S_OK;
}

HRESULT CMpegAudioDecoderFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  request->cBuffers = kOutputBuffers;
  // The extra bytes alone hold a 16-bit stereo Layer II frame of 4608 bytes, so an input type with
  // a sample size of 0 still gets usable buffers.
  request->cbBuffer = static_cast<LONG>(InputPin()->CurrentMediaType().lSampleSize) + kOutputBufferExtra;
  if (request->cbAlign <= 0) request->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT result = allocator->SetProperties(request, &actual);
  if (FAILED(result)) return result;
  // An allocator may report success and still grant less than was asked, so the actual values
  // decide.
  return actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer ? E_INVALIDARG : S_OK;
}

HRESULT CMpegAudioDecoderFilter::CompleteConnect(PIN_DIRECTION direction, IPin*) {
  if (direction != PINDIR_OUTPUT) return S_OK;
  // The sound renderer's clock follows the sound: video shown on it stays with the sound.
  IFilterGraph* graph = GetFilterGraph();
  // Nothing in this method can fail the connection. Without a graph, a renderer of that name or a
  // clock, the graph's clock is left as it is.
  if (graph == nullptr) return S_OK;
  zun::com::ComPtr<IBaseFilter> renderer;
  if (FAILED(graph->FindFilterByName(kSoundRendererName, renderer.Put()))) return S_OK;
  zun::com::ComPtr<IReferenceClock> clock;
  if (FAILED(renderer->QueryInterface(IID_IReferenceClock, clock.PutVoid()))) return S_OK;
  zun::com::ComPtr<IMediaFilter> graph_filter;
  if (SUCCEEDED(graph->QueryInterface(IID_IMediaFilter, graph_filter.PutVoid()))) {
    graph_filter->SetSyncSource(clock.Get());
  }
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Streaming

HRESULT CMpegAudioDecoderFilter::StartStreaming() {
  CAutoLock lock(&filter_lock_);
  try {
    // Receive and EndOfStream take a missing decoder to mean that the filter is not streaming.
    decoder_ = std::make_unique<CMpegAudioDecoder>();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  ResetBitstream();
  flushing_ = false;
  // Flushes from before the start are marked as seen, so the worker does not reset for them.
  seen_flush_ = flush_count_.load();
  // No real channel count or rate is -1, so the first output sample carries a media type.
  announced_channels_ = announced_rate_ = -1;
  time_base_ = time_offset_ = 0;
  {
    std::lock_guard queue(queue_mutex_);
    // The flags are cleared before the thread starts. A stop request left from the last run would
    // end the new worker at once.
    stop_request_ = false;
    worker_ended_ = false;
    receive_abort_ = false;
  }
  try {
    worker_ = std::thread([this] { DecodeThreadProc(); });
  } catch (const std::system_error&) {
    std::lock_guard queue(queue_mutex_);
    // With no worker to make room, Enqueue must turn entries away instead of waiting.
    worker_ended_ = true;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CMpegAudioDecoderFilter::Stop() {
  {
    // An upstream thread waiting for room in the queue gives up at once.
    std::lock_guard queue(queue_mutex_);
    receive_abort_ = true;
  }
  queue_changed_.notify_all();
  // The abort flag is already set, so a thread parked in Enqueue is on its way out before the base
  // class begins its own stop.
  return CTransformFilter::Stop();
}

// May be called when nothing runs, as the destructor does: there is then no thread to join and no
// entry to release.
HRESULT CMpegAudioDecoderFilter::StopStreaming() {
  {
    std::lock_guard queue(queue_mutex_);
    stop_request_ = true;
    receive_abort_ = true;
  }
  queue_changed_.notify_all();
  // The stop is cooperative: the worker finishes the sample in hand and leaves.
  if (worker_.joinable()) worker_.join();
  {
    std::lock_guard queue(queue_mutex_);
    // The worker leaves on a stop request even with entries waiting, so their references are given
    // back here.
    ReleaseQueueLocked();
    worker_ended_ = true;
  }
  // Only after the join, since the worker uses the decoder until it ends.
  decoder_.reset();
  return S_OK;
}

// The caller must hold queue_mutex_. Each queued sample owns the reference taken in Receive; an
// end-of-stream marker has none.
void CMpegAudioDecoderFilter::ReleaseQueueLocked() {
  for (QueueEntry& entry : queue_) {
    if (entry.sample != nullptr) entry.sample->Release();
  }
  queue_.clear();
}

// Takes over the entry's reference whatever the outcome. An error returned after the wait does not
// take the entry back: the queue still owns it and releases it later.
HRESULT CMpegAudioDecoderFilter::Enqueue(QueueEntry entry) {
  std::unique_lock queue(queue_mutex_);
  if (worker_ended_) {
    if (entry.sample != nullptr) entry.sample->Release();
    return VFW_E_WRONG_STATE;
  }
  if (queue_.size() >= static_cast<std::size_t>(kQueueSlots)) {
    // The ring is full: the oldest entry makes way.
    if (queue_.front().sample != nullptr) queue_.front().sample->Release();
    queue_.pop_front();
  }
  // The entry goes in before the wait. With 80 waiting, the next one makes 81, and its caller
  // sleeps until the worker has taken one or the stream stops.
  queue_.push_back(entry);
  queue_changed_.notify_all();
  queue_changed_.wait(queue, [this] {
    return queue_.size() <= static_cast<std::size_t>(kQueueHighWater) || worker_ended_ || receive_abort_;
  });
  return worker_ended_ || receive_abort_ ? VFW_E_WRONG_STATE : S_OK;
}

HRESULT CMpegAudioDecoderFilter::Receive(IMediaSample* sample) {
  if (!decoder_) return E_UNEXPECTED;
  // The sample has to outlive this call, because the worker reads it later. The worker or the
  // queue's release drops this reference.
  sample->AddRef();
  return Enqueue(QueueEntry{sample, false});
}

HRESULT CMpegAudioDecoderFilter::EndOfStream() {
  if (!decoder_) return VFW_E_WRONG_STATE;
  // The marker shares the queue with the samples, so the end is announced only after everything
  // before it has been decoded.
  return Enqueue(QueueEntry{nullptr, true});
}

HRESULT CMpegAudioDecoderFilter::BeginFlush() {
  // Set first, so the worker stops finding frames and skips its deliveries while the rest of the
  // flush goes on.
  flushing_ = true;
  // Downstream lets go first, so a delivery in progress returns; then the queue goes and
  // the worker learns that what it holds is stale.
  const HRESULT result = CTransformFilter::BeginFlush();
  {
    // Taken only after the downstream flush: the worker holds this lock during Deliver, which may
    // be blocked until downstream lets go. Once the count has changed, a frame decoded earlier
    // fails the comparison in DeliverPcm.
    std::lock_guard delivery(delivery_mutex_);
    ++flush_count_;
  }
  {
    std::lock_guard queue(queue_mutex_);
    ReleaseQueueLocked();
  }
  // The queue is empty now, so a Receive call waiting for room can return.
  queue_changed_.notify_all();
  return result;
}

HRESULT CMpegAudioDecoderFilter::EndFlush() {
  // The worker may still hold old bytes at this point. The changed count, not this flag, makes it
  // drop them.
  flushing_ = false;
  CAutoLock lock(&filter_lock_);
  return CTransformFilter::EndFlush();
}

// Answers true once for each change and remembers the new count. A counter also shows a flush that
// began and ended between two looks, which flushing_ alone would miss; two flushes in between
// count as one. It writes seen_flush_, so it is for the worker only.
bool CMpegAudioDecoderFilter::FlushedSinceLastLook() {
  const std::uint64_t count = flush_count_.load();
  if (count == seen_flush_) return false;
  seen_flush_ = count;
  return true;
}

void CMpegAudioDecoderFilter::ResetBitstream() {
  // The decoder is handed pointers into the bitstream buffer, so it has to be idle before the
  // buffer is refilled.
  if (decoder_) decoder_->WaitUntilIdle();
  bitstream_.Reset();
  // The stamps hold offsets counted since the last reset, and these mean nothing once the count
  // starts again.
  pending_stamps_.clear();
  discontinuity_ = true;
}

void CMpegAudioDecoderFilter::DecodeThreadProc() {
  // The worker writes the sound: it delivers into the sound renderer, which waits for room
  // in the output. On a busy machine it should run as soon as it wakes, not after the slices
  // of the threads beside it: a worker held up longer than the output holds lets the sound
  // run dry, and one held up while it has the output's lock holds up the pictures' clock.
  zun::media::AskForPromptWakeUps();
  // The lock is held except while an entry is being handled.
  std::unique_lock queue(queue_mutex_);
  for (;;) {
    queue_changed_.wait(queue, [this] { return stop_request_ || !queue_.empty(); });
    // A stop wins over waiting entries; StopStreaming releases them.
    if (stop_request_) break;
    QueueEntry entry = queue_.front();
    queue_.pop_front();
    // Wakes an upstream thread that waits for the queue to shrink.
    queue_changed_.notify_all();
    // Decoding and delivery run without the lock, so upstream can go on queuing and a flush can
    // empty the queue meanwhile.
    queue.unlock();
    // Bytes gathered before a flush must go before the next entry adds to them.
    if (FlushedSinceLastLook()) ResetBitstream();
    if (entry.end_of_stream) {
      FinishStream();
    } else {
      DecodeAndDeliver(entry.sample);
      entry.sample->Release();
    }
    queue.lock();
  }
  // Set under the lock, so a thread waiting in Enqueue sees it and returns VFW_E_WRONG_STATE.
  worker_ended_ = true;
  queue_changed_.notify_all();
}

void CMpegAudioDecoderFilter::FinishStream() {
  // The last frame has no header after it to confirm it: the end of the stream does.
  if (!flushing_ && bitstream_.FindLastFrame()) DecodeFrame();
  // Whatever is left after the last frame must not run into the bytes of a following stream.
  ResetBitstream();
  if (flushing_ || FlushedSinceLastLook()) return;
  std::lock_guard delivery(delivery_mutex_);
  // Tested again under the delivery lock, because a flush may have begun since the check above.
  if (!flushing_) OutputPin()->DeliverEndOfStream();
}

void CMpegAudioDecoderFilter::DecodeAndDeliver(IMediaSample* sample) {
  if (flushing_) return;
  // The bytes before a break cannot continue into those after it, so the gathered data goes, and
  // downstream is flushed of the sound it still holds.
  if (sample->IsDiscontinuity() == S_OK) {
    ResetBitstream();
    std::lock_guard delivery(delivery_mutex_);
    OutputPin()->DeliverBeginFlush();
    OutputPin()->DeliverEndFlush();
  }
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return;
  std::span<const std::uint8_t> payload(data,
                                        static_cast<std::size_t>(std::max<LONG>(0, sample->GetActualDataLength())));
  if (!raw_payload_) {
    const auto parsed = ParseMpeg1PacketHeader(payload);
    if (!parsed) {
      // A malformed packet costs only itself: the graph is told, and the next sample is handled as
      // usual.
      NotifyEvent(EC_STREAM_ERROR_STILLPLAYING, E_INVALIDARG, 0);
      return;
    }
    payload = *parsed;
  }
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  if (sample->IsSyncPoint() == S_OK && SUCCEEDED(sample->GetTime(&start, &stop)) && !payload.empty()) {
    // The time belongs to the first frame that starts in these bytes, which may be decoded
    // only with a later sample (a frame is decoded once the next one's header has come).
    const std::uint64_t begin = bitstream_.Appended();
    pending_stamps_.push_back({begin, begin + payload.size(), start});
  }
  // A payload larger than the free room goes in by pieces, and the frames decoded between the
  // pieces make room for the next.
  do {
    payload = payload.subspan(bitstream_.Append(payload));
    // The frame under way is still incomplete and this sample has no more bytes, so the search
    // waits for the next sample.
    if (bitstream_.Buffered() < bitstream_.FrameLength() && payload.empty()) break;
    while (!flushing_ && bitstream_.FindFrame()) DecodeFrame();
  } while (!payload.empty() && !flushing_);
}

void CMpegAudioDecoderFilter::TakeStampOfFrame() {
  // With stamps for offsets 0 to 1000 and 1000 to 1400, a frame at 1008 drops the first and takes
  // the second.
  const std::uint64_t frame = bitstream_.ReadOffset();
  // A sample in which no frame started has no frame to stamp.
  while (!pending_stamps_.empty() && pending_stamps_.front().end <= frame) pending_stamps_.pop_front();
  // A stamp that begins after the frame belongs to a later one. This frame goes on from the last
  // anchor.
  if (pending_stamps_.empty() || pending_stamps_.front().begin > frame) return;
  time_base_ = pending_stamps_.front().time;
  time_offset_ = 0;
  // One sample's time is used once, so further frames starting in the same sample are stamped by
  // adding durations.
  pending_stamps_.pop_front();
}

void CMpegAudioDecoderFilter::DecodeFrame() {
  // Must come before ConsumeFrame, since it uses the read position as the frame's place in the
  // stream.
  TakeStampOfFrame();
  MpegAudioExchange exchange;
  exchange.frameStart = bitstream_.Frame();
  exchange.inputEnd = bitstream_.Frame() + bitstream_.Buffered();
  exchange.framesToDecode = 1;
  const int result = decoder_->DecodeFrames(exchange);
  // The frame is stepped over whatever the result, so a frame that fails is not tried again.
  bitstream_.ConsumeFrame();
  if (result == kDecodeOk) {
    if (exchange.frameDuration > 0) frame_duration_ = exchange.frameDuration;
    DeliverPcm(exchange);
  } else if (result == kDecodeBadHeader) {
    // After a bad header the rest of the buffer is dropped too, and the search starts afresh with
    // the next bytes.
    bitstream_.SkipAll();
    NotifyEvent(EC_STREAM_ERROR_STILLPLAYING, E_INVALIDARG, 0);
  }
}

void CMpegAudioDecoderFilter::DeliverPcm(const MpegAudioExchange& exchange) {
  if (exchange.sampleCount <= 0) return;
  IMediaSample* output = nullptr;
  if (FAILED(OutputPin()->GetDeliveryBuffer(&output, nullptr, nullptr, 0))) return;
  const int bits = OutputBits();
  // sampleCount covers all channels: 2304 values in 16 bits are 4608 bytes.
  const LONG bytes = exchange.sampleCount * bits / 8;
  BYTE* data = nullptr;
  if (FAILED(output->GetPointer(&data)) || output->GetSize() < bytes) {
    output->Release();
    return;
  }
  if (exchange.channels != announced_channels_ || exchange.sampleRate != announced_rate_) {
    // A copy of the pin's type is edited and attached to this sample, while the pin keeps its own.
    CMediaType type = OutputPin()->CurrentMediaType();
    if (WAVEFORMATEX* wave = const_cast<WAVEFORMATEX*>(zun::media::WaveFormat(type))) {
      wave->nChannels = static_cast<WORD>(exchange.channels);
      wave->nSamplesPerSec = static_cast<DWORD>(exchange.sampleRate);
      wave->nBlockAlign = static_cast<WORD>(wave->wBitsPerSample * exchange.channels / 8);
      wave->nAvgBytesPerSec = wave->nBlockAlign * wave->nSamplesPerSec;
      if (SUCCEEDED(output->SetMediaType(&type))) {
        // Recorded only when the type was really attached, so after a failure the next sample
        // tries again.
        announced_channels_ = exchange.channels;
        announced_rate_ = exchange.sampleRate;
      }
    }
  }
  if (bits == 8) {
    // 8-bit PCM is unsigned: the top byte of each sample, offset by half the range.
    for (int i = 0; i < exchange.sampleCount; ++i) {
      // The shift maps -32768 to -128 and so to 0, silence to 128, and 32767 to 127 and so to 255.
      data[i] = static_cast<BYTE>((exchange.samples[i] >> 8) + 128);
    }
  } else {
    std::memcpy(data, exchange.samples, static_cast<std::size_t>(bytes));
  }
  output->SetActualDataLength(bytes);
  output->SetSyncPoint(TRUE);
  REFERENCE_TIME start = time_base_ + time_offset_;
  REFERENCE_TIME stop = start + frame_duration_;
  // Advances before the delivery, so a frame dropped there still takes up its time. With 240000
  // units a frame, the third frame from an anchor starts 480000 units after it.
  time_offset_ += frame_duration_;
  output->SetTime(&start, &stop);
  // The first sample after a reset is marked as a break; those after it are not.
  if (discontinuity_) {
    output->SetDiscontinuity(TRUE);
    discontinuity_ = false;
    bitstream_.ClearFrameLength();
  }
  {
    std::lock_guard delivery(delivery_mutex_);
    // A flush since this frame was decoded makes it stale.
    if (!flushing_ && flush_count_.load() == seen_flush_) OutputPin()->Deliver(output);
  }
  // Gives back the reference from GetDeliveryBuffer, whether or not the sample was delivered.
  output->Release();
}

}  // namespace zun::audiodec
