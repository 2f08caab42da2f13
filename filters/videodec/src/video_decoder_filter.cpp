#include "video_decoder_filter.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <fstream>
#include <utility>

#include "av/direct_draw.h"
#include "com/task_memory.h"
#include "media/events.h"
#include "media/results.h"
#include "packet_parser.h"
#include "win/clock.h"
#include "win/paths.h"
#include "win/registry.h"

namespace zun::videodec {

namespace {

constexpr int32_t kFramesDecodedDefault = 7;
constexpr int32_t kFramesDecodedBits = 0x3F;
constexpr size_t kQueueWaitAbove = 80;
constexpr uint32_t kIdleTurnsBeforeTest = 1500;
constexpr auto kIdleTurn = std::chrono::milliseconds(1);
constexpr auto kGiveWayPause = std::chrono::milliseconds(1);
constexpr int kReconnectAttempts = 1000;
constexpr LONG kOutputBuffers = 5;
constexpr LONG kOutputBufferSlack = 64;
constexpr size_t kBitstreamTail = 8;
constexpr int64_t kInitialFramePeriod = 400000;  // 25 frames/s
constexpr int32_t kInitialCodedSize = 10;
constexpr REFERENCE_TIME kTestFrameOffset = 80000;
constexpr int32_t kTestPictureWidth = 540, kTestPictureHeight = 720;
constexpr uint8_t kDarkBluePair[4] = {0x08, 0xF8, 0x08, 0x71};
constexpr uint8_t kSequenceEndCode[4] = {0x00, 0x00, 0x01, 0xB7};

}  // namespace

int32_t ReadFramesDecodedMask() {
  DWORD value = kFramesDecodedDefault;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kVideoDecoderKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD type = 0;
    DWORD read = 0;
    DWORD size = sizeof read;
    if (RegQueryValueEx(key, "VideoFramesDecoded", nullptr, &type, reinterpret_cast<LPBYTE>(&read), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof read) {
      value = read;
    }
    RegCloseKey(key);
  }
  return static_cast<int32_t>(value & kFramesDecodedBits);
}

// Asks the display for a small flippable overlay in one of the formats a renderer's
// overlay takes; without one, RGB24 is offered beside YUY2.
bool OverlaySurfaceAvailable() {
  return zun::av::ProbeOverlaySurface();
}

// ---------------------------------------------------------------------------------------
// Construction

CMpegVideoDecoderFilter::CMpegVideoDecoderFilter(IUnknown* outer)
    : CTransformFilter(kVideoDecoderObjectName, outer, CLSID_MpegVideoDecoder),
      framesDecodedMask_(ReadFramesDecodedMask()),
      rgbAllowed_(!OverlaySurfaceAvailable()) {
  quality_.pictureMask = framesDecodedMask_;
  testPicture_.width = kTestPictureWidth;
  testPicture_.height = kTestPictureHeight;
}

CMpegVideoDecoderFilter::~CMpegVideoDecoderFilter() {
  // A filter released while streaming still stops its worker first.
  if (worker_.joinable()) StopStreaming();
  CoTaskMemFree(snapshotImage_);
  CoTaskMemFree(captureImage_);
}

CUnknown* CMpegVideoDecoderFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  try {
    return new CMpegVideoDecoderFilter(outer);
  } catch (...) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

HRESULT CMpegVideoDecoderFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  if (riid == IID_IZunVideoInfo) return GetInterface(static_cast<IZunVideoInfo*>(this), object);
  if (riid == IID_IZunSnapshot) return GetInterface(static_cast<IZunSnapshot*>(this), object);
  if (riid == IID_IZunCaptureFile) return GetInterface(static_cast<IZunCaptureFile*>(this), object);
  if (riid == IID_IZunVideoZoom) return GetInterface(static_cast<IZunVideoZoom*>(this), object);
  if (riid == IID_IZunDecoderTest) return GetInterface(static_cast<IZunDecoderTest*>(this), object);
  if (riid == IID_IZunDeinterlace) return GetInterface(static_cast<IZunDeinterlace*>(this), object);
  return CTransformFilter::NonDelegatingQueryInterface(riid, object);
}

HRESULT CMpegVideoDecoderFilter::GetPages(CAUUID* pages) {
  if (pages == nullptr) return E_POINTER;
  CAutoLock lock(&filter_lock_);
  pages->cElems = 0;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (pages->pElems == nullptr) return E_OUTOFMEMORY;
  pages->cElems = 1;
  pages->pElems[0] = CLSID_MpegVideoDecoderPage;
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Media types

HRESULT CMpegVideoDecoderFilter::CheckInputType(const CMediaType* input) {
  if (input == nullptr) return E_POINTER;
  CAutoLock lock(&filter_lock_);
  InputFormat format = inputFormat_;
  format.deinterlaceMode = deinterlaceMode_;
  const HRESULT result = zun::videodec::CheckInputType(*input, format);
  if (result != S_OK) return result;
  inputFormat_ = format;
  deinterlaceMode_ = format.deinterlaceMode;
  std::lock_guard guard(callbacksMutex_);
  agreedAspectX_ = format.aspectX;
  agreedAspectY_ = format.aspectY;
  return S_OK;
}

HRESULT CMpegVideoDecoderFilter::CheckTransform(const CMediaType*, const CMediaType* output) {
  if (output == nullptr) return E_POINTER;
  return CheckOutputType(*output);
}

HRESULT CMpegVideoDecoderFilter::GetMediaType(int position, CMediaType* type) {
  CAutoLock lock(&filter_lock_);
  InputFormat format = inputFormat_;
  {
    std::lock_guard guard(callbacksMutex_);
    format.aspectX = agreedAspectX_;
    format.aspectY = agreedAspectY_;
  }
  return OfferedOutputType(position, InputPin()->CurrentMediaType(), format, rgbAllowed_, type);
}

void CMpegVideoDecoderFilter::SetOutputFormatFrom(const CMediaType& type) {
  OutputFormat format{};
  int32_t stride = 0;
  if (!OutputFormatOf(type, &format, &stride)) return;
  decoderState_.outputFormat = format;
  decoderState_.outputStride = stride;
}

HRESULT CMpegVideoDecoderFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
  if (direction == PINDIR_INPUT) {
    const bool pes = type->majortype == MEDIATYPE_MPEG2_PES;
    pesInput_ = pes;
    rawPayload_ = pes || type->subtype == MEDIASUBTYPE_MPEG1Packet ? 0 : 1;
  } else {
    SetOutputFormatFrom(*type);
  }
  return S_OK;
}

HRESULT CMpegVideoDecoderFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (allocator == nullptr || request == nullptr) return E_POINTER;
  const CMediaType& type = OutputPin()->CurrentMediaType();
  LONG frameBytes = static_cast<LONG>(type.lSampleSize);
  if (frameBytes == 0) {
    if (const BITMAPINFOHEADER* picture = zun::media::BitmapHeader(type)) {
      frameBytes = static_cast<LONG>(picture->biSizeImage);
    }
  }
  request->cBuffers = kOutputBuffers;
  request->cbBuffer = frameBytes + kOutputBufferSlack;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT result = allocator->SetProperties(request, &actual);
  if (FAILED(result)) return result;
  if (actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer) return E_INVALIDARG;
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Streaming

HRESULT CMpegVideoDecoderFilter::StartStreaming() {
  try {
    decoder_ = std::make_unique<CMpegVideoDecoder>(static_cast<DecoderHost&>(*this), decoderState_);
  } catch (...) {
    decoder_.reset();
    return E_OUTOFMEMORY;
  }
  {
    std::lock_guard guard(qualityMutex_);
    quality_.pictureMask = framesDecodedMask_;
    quality_.lateCount = 0;
  }
  decoderState_.mpeg1Syntax = inputFormat_.mpeg1Syntax;
  decoderState_.framePeriod = kInitialFramePeriod;
  decoderState_.horizontalSize = decoderState_.verticalSize = kInitialCodedSize;
  decoderState_.mpeg1Picture = 0;
  decoderState_.allocatedWidth = decoderState_.allocatedHeight = 0;
  decoderState_.outputBuffer = nullptr;
  decoderState_.aspectX = decoderState_.aspectY = 1;
  lastGoodPeriod_ = kInitialFramePeriod;
  flushed_ = false;
  stopping_ = false;
  lastStamp_ = heldStamp_ = 0;
  heldStampValid_ = false;
  resyncPending_ = false;
  smoother_.Reset();
  {
    std::lock_guard guard(snapshotMutex_);
    snapshotState_ = kSnapshotIdle;
    CoTaskMemFree(std::exchange(snapshotImage_, nullptr));
  }
  {
    std::lock_guard guard(captureMutex_);
    captureArmed_ = false;
    captureState_ = kCaptureIdle;
    CoTaskMemFree(std::exchange(captureImage_, nullptr));
    captureToFile_ = true;
    capturePath_ = kDefaultCapturePath;
  }
  {
    std::lock_guard guard(zoomMutex_);
    zoomSet_ = zoomReset_ = false;
    zoomRect_ = RECT{};
    codedWidth_ = codedHeight_ = 0;
  }
  outputSample_.Reset();
  streamClock_ = clock_;
  ResetBitstream();
  appliedGeneration_ = flushGeneration_.load();
  {
    std::lock_guard guard(queueMutex_);
    stopRequest_ = false;
    workerExited_ = false;
  }
  try {
    worker_ = std::thread([this] { WorkerLoop(); });
  } catch (...) {
    decoder_.reset();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CMpegVideoDecoderFilter::StopStreaming() {
  {
    std::lock_guard guard(queueMutex_);
    if (!workerExited_) stopRequest_ = true;
  }
  queueChanged_.notify_all();
  if (worker_.joinable()) worker_.join();
  std::vector<QueueEntry> left;
  {
    std::lock_guard guard(queueMutex_);
    QueueEntry entry;
    while (queue_.Pop(entry)) left.push_back(std::move(entry));
  }
  left.clear();
  outputSample_.Reset();
  stampRecords_.clear();
  decoder_.reset();
  streamClock_.Reset();
  return S_OK;
}

HRESULT CMpegVideoDecoderFilter::Run(REFERENCE_TIME start) {
  const HRESULT result = CTransformFilter::Run(start);
  runStarted_ = true;
  return result;
}

HRESULT CMpegVideoDecoderFilter::Stop() {
  CAutoLock lock(&filter_lock_);
  if (state_ == State_Stopped) return S_OK;
  if (!input_->IsConnected() || !output_->IsConnected()) {
    state_ = State_Stopped;
    eos_delivered_ = false;
    return S_OK;
  }
  input_->Inactive();
  {
    std::lock_guard gate(gateMutex_);
    stopping_ = true;
  }
  {
    // Wakes a Receive waiting for room in the queue.
    std::lock_guard guard(queueMutex_);
  }
  queueChanged_.notify_all();
  std::lock_guard delivery(deliveryMutex_);
  CAutoLock streaming(&receive_lock_);
  output_->Inactive();
  const HRESULT result = StopStreaming();
  if (SUCCEEDED(result)) {
    state_ = State_Stopped;
    eos_delivered_ = false;
  }
  return result;
}

HRESULT CMpegVideoDecoderFilter::Receive(IMediaSample* sample) {
  if (decoder_ == nullptr) return E_UNEXPECTED;
  QueueEntry dropped;
  {
    std::unique_lock guard(queueMutex_);
    if (workerExited_) return VFW_E_WRONG_STATE;
    dropped = queue_.Push(QueueEntry{zun::com::ComPtr<IMediaSample>(sample), false});
    queueChanged_.notify_all();
    // Back-pressure: the upstream thread waits while the worker is far behind.
    queueChanged_.wait(guard, [this] { return queue_.size() <= kQueueWaitAbove || workerExited_ || stopping_; });
    if (workerExited_ || stopping_) return VFW_E_WRONG_STATE;
  }
  return S_OK;
}

HRESULT CMpegVideoDecoderFilter::EndOfStream() {
  QueueEntry dropped;
  {
    std::lock_guard guard(queueMutex_);
    dropped = queue_.Push(QueueEntry{nullptr, true});
  }
  queueChanged_.notify_all();
  return S_OK;
}

HRESULT CMpegVideoDecoderFilter::BeginFlush() {
  // Everything queued belongs before the seek: drop it, and let the worker drop what it
  // holds before it appends anything else.
  std::vector<QueueEntry> stale;
  {
    std::lock_guard guard(queueMutex_);
    ++flushGeneration_;
    QueueEntry entry;
    while (queue_.Pop(entry)) stale.push_back(std::move(entry));
  }
  queueChanged_.notify_all();
  stale.clear();
  return CTransformFilter::BeginFlush();
}

HRESULT CMpegVideoDecoderFilter::EndFlush() {
  {
    // A delivery that began before the flush has ended before downstream leaves it (the
    // delivery gate first, then the streaming lock, in the order Stop takes them).
    std::lock_guard delivery(deliveryMutex_);
  }
  CAutoLock streaming(&receive_lock_);
  const HRESULT result = CTransformFilter::EndFlush();
  flushed_ = true;
  return result;
}

HRESULT CMpegVideoDecoderFilter::AlterQuality(Quality quality) {
  std::lock_guard guard(qualityMutex_);
  return ApplyLateness(quality.Late, framesDecodedMask_, quality_);
}

size_t CMpegVideoDecoderFilter::QueuedSamples() {
  std::lock_guard guard(queueMutex_);
  return queue_.size();
}

bool CMpegVideoDecoderFilter::SnapshotRequested() {
  std::lock_guard guard(snapshotMutex_);
  return snapshotState_ == kSnapshotRequested;
}

int32_t CMpegVideoDecoderFilter::PictureMask() {
  std::lock_guard guard(qualityMutex_);
  return quality_.pictureMask;
}

// ---------------------------------------------------------------------------------------
// Worker thread

bool CMpegVideoDecoderFilter::StopRequested() {
  std::lock_guard guard(queueMutex_);
  return stopRequest_;
}

bool CMpegVideoDecoderFilter::FlushedSince(uint64_t generation) {
  return flushGeneration_.load() != generation;
}

void CMpegVideoDecoderFilter::WorkerLoop() {
  for (;;) {
    QueueEntry entry;
    uint64_t generation = 0;
    {
      std::unique_lock guard(queueMutex_);
      if (stopRequest_) break;
      if (!queue_.Pop(entry)) {
        if (testMode_ == 0) {
          // Nothing to do until a sample, the end of the stream, a stop or test mode.
          idleCount_ = 0;
          queueChanged_.wait(guard, [this] { return stopRequest_ || !queue_.empty() || testMode_ != 0; });
          continue;
        }
        guard.unlock();
        if (++idleCount_ > kIdleTurnsBeforeTest) {
          idleCount_ = 0;
          DeliverTestPicture();
        } else {
          zun::win::CurrentClock().WaitFor(kIdleTurn, [this](std::optional<std::chrono::nanoseconds> block) {
            std::unique_lock wait(queueMutex_);
            auto ready = [this] { return stopRequest_ || !queue_.empty(); };
            if (!block) {
              queueChanged_.wait(wait, ready);
              return true;
            }
            return queueChanged_.wait_for(wait, *block, ready);
          });
        }
        continue;
      }
      generation = flushGeneration_.load();
    }
    queueChanged_.notify_all();  // room for a waiting Receive
    idleCount_ = 0;
    if (entry.endOfStream) {
      ProcessEndOfStream(generation);
    } else {
      ProcessSample(std::move(entry.sample), generation);
    }
  }
  {
    std::lock_guard guard(queueMutex_);
    workerExited_ = true;
  }
  queueChanged_.notify_all();
}

void CMpegVideoDecoderFilter::DiscardForFlush() {
  stampRecords_.clear();
  decoder_->ResetBitstream();
  heldStampValid_ = false;
  idleCount_ = 0;
  outputSample_.Reset();
  appliedGeneration_ = flushGeneration_.load();
}

void CMpegVideoDecoderFilter::ProcessSample(zun::com::ComPtr<IMediaSample> sample, uint64_t generation) {
  if (generation != appliedGeneration_) DiscardForFlush();
  // A sample taken before a flush that came meanwhile is stale.
  if (FlushedSince(appliedGeneration_)) {
    DiscardForFlush();
    return;
  }
  AppendSample(sample.Get());
  sample.Reset();
  while (decoder_->Input().pictureStarts() >= 2) {
    if (StopRequested()) return;
    if (FlushedSince(appliedGeneration_)) {
      DiscardForFlush();
      return;
    }
    DecodeStep(false);
  }
}

void CMpegVideoDecoderFilter::ProcessEndOfStream(uint64_t generation) {
  if (generation != appliedGeneration_ || FlushedSince(appliedGeneration_)) {
    DiscardForFlush();
    return;
  }
  // The pictures still buffered or held for display order go out before the end of
  // the stream: the sequence end closes the last picture and releases the held one.
  decoder_->Input().Append(std::span<const uint8_t>(kSequenceEndCode, sizeof kSequenceEndCode));
  for (;;) {
    if (StopRequested() || FlushedSince(appliedGeneration_)) return;
    const DecodeResult result = DecodeStep(true);
    if (result == DecodeResult::DataExhausted || result == DecodeResult::StreamError) break;
  }
  ResetBitstream();
  std::unique_lock gate(gateMutex_);
  if (stopping_) return;
  std::lock_guard delivery(deliveryMutex_);
  gate.unlock();
  CTransformFilter::EndOfStream();
}

HRESULT CMpegVideoDecoderFilter::AppendSample(IMediaSample* sample) {
  if (sample->IsDiscontinuity() == S_OK) {
    decoderState_.sequenceSeen = 0;
    resyncPending_ = true;
    ResetBitstream();
    smoother_.Reset();
  }
  BYTE* data = nullptr;
  HRESULT result = sample->GetPointer(&data);
  if (FAILED(result)) return result;
  const LONG actual = sample->GetActualDataLength();
  std::span<const uint8_t> bytes(data, actual > 0 ? static_cast<size_t>(actual) : 0);
  if (rawPayload_ == 0) {
    const std::optional<PacketPayload> payload =
        pesInput_ ? ParsePesPacketHeader(bytes) : ParseMpeg1PacketHeader(bytes);
    if (!payload) return E_INVALIDARG;
    bytes = bytes.subspan(payload->offset, payload->length);
  }
  if (bytes.size() > kBitstreamBytes - kBitstreamTail) {
    // More than the bitstream buffer holds: lost, like data after a discontinuity.
    Resync();
    return E_INVALIDARG;
  }
  const bool syncPoint = sample->IsSyncPoint() == S_OK;
  REFERENCE_TIME start = 0;
  if (syncPoint) {
    REFERENCE_TIME stop = 0;
    if (FAILED(sample->GetTime(&start, &stop))) start = 0;
    if (resyncPending_) {
      resyncPending_ = false;
      if (CurrentStreamTime() / MILLISECONDS < start / MILLISECONDS) {
        std::lock_guard guard(qualityMutex_);
        quality_.pictureMask = framesDecodedMask_;
      }
    }
  }
  BitstreamBuffer& input = decoder_->Input();
  if (input.fill() - input.decodeStart() + bytes.size() > kBitstreamBytes - kBitstreamTail) ResetBitstream();
  const auto moved = static_cast<int64_t>(input.Append(bytes));
  if (moved > 0) {
    for (StampRecord& record : stampRecords_) record.position = std::max<int64_t>(record.position - moved, 0);
  }
  if (syncPoint) stampRecords_.push_back(StampRecord{start, static_cast<int64_t>(input.fill() - bytes.size())});
  return S_OK;
}

void CMpegVideoDecoderFilter::ResetBitstream() {
  if (decoder_) decoder_->ResetBitstream();
  {
    std::lock_guard guard(qualityMutex_);
    quality_.lateCount = 0;
  }
  outputSample_.Reset();
  stampRecords_.clear();
  idleCount_ = 0;
}

void CMpegVideoDecoderFilter::Resync() {
  decoderState_.sequenceSeen = 0;
  resyncPending_ = true;
  ResetBitstream();
  smoother_.Reset();
}

REFERENCE_TIME CMpegVideoDecoderFilter::CurrentStreamTime() {
  if (!streamClock_) return 0;
  REFERENCE_TIME now = 0;
  if (FAILED(streamClock_->GetTime(&now))) return 0;
  return now - StartTime();
}

bool CMpegVideoDecoderFilter::TakeStamp(int64_t position, int64_t* stamp) {
  bool found = false;
  while (!stampRecords_.empty() && stampRecords_.front().position <= position) {
    *stamp = stampRecords_.front().start;
    stampRecords_.pop_front();
    found = true;
  }
  return found;
}

DecodeResult CMpegVideoDecoderFilter::DecodeStep(bool draining) {
  if (runStarted_.exchange(false)) {
    lastStamp_ = 0;
    heldStamp_ = 0;
  }
  decoderState_.decodeMask = PictureMask();
  DecodeResult result;
  try {
    result = decoder_->Decode();
  } catch (...) {
    result = DecodeResult::StreamError;
  }
  const int64_t period = decoderState_.framePeriod;
  switch (result) {
    case DecodeResult::PictureDone: {
      if (decoderState_.secondField == 1 && decoderState_.pictureStructure != kFramePicture) {
        outputSample_.Reset();
        return result;
      }
      // The frame put out by this step: a reference picture puts out the previous
      // reference (stamped when it was decoded), a B picture itself.
      int64_t stamp = 0;
      const bool bPicture = decoderState_.pictureCodingType == kBidirectionallyCoded;
      const auto position = static_cast<int64_t>(decoderState_.pictureStartPos);
      if (!bPicture) {
        stamp = heldStampValid_ ? heldStamp_ : lastStamp_ + period;
        int64_t taken = 0;
        heldStampValid_ = TakeStamp(position, &taken);
        if (heldStampValid_) heldStamp_ = taken;
      } else if (!TakeStamp(position, &stamp)) {
        stamp = lastStamp_ + period;
      }
      if (decoderState_.skipPicture == 0 && outputSample_) DeliverFrame(stamp, !bPicture);
      outputSample_.Reset();
      return result;
    }
    case DecodeResult::SequenceEnd: {
      const int64_t stamp = heldStampValid_ ? heldStamp_ : lastStamp_ + period;
      heldStampValid_ = false;
      if (outputSample_) DeliverFrame(stamp, true);
      outputSample_.Reset();
      return result;
    }
    case DecodeResult::DataExhausted:
      outputSample_.Reset();
      if (draining) return result;
      [[fallthrough]];
    case DecodeResult::StreamError:
      outputSample_.Reset();
      Resync();
      NotifyEvent(EC_STREAM_ERROR_STILLPLAYING, 0, 0);
      return result;
  }
  return result;
}

void CMpegVideoDecoderFilter::DeliverFrame(int64_t stamp, bool stillEligible) {
  // Only frames that go out move the cadence.
  lastStamp_ = stamp;
  REFERENCE_TIME start = smoother_.Smooth(stamp);
  REFERENCE_TIME stop = start + decoderState_.framePeriod;
  IMediaSample* sample = outputSample_.Get();
  // The size of the picture put out, which a new sequence may already have changed.
  const int32_t lines = outputLines_;
  const int64_t wanted = int64_t{decoderState_.outputStride} * lines;
  const LONG length = static_cast<LONG>(std::min<int64_t>(wanted, sample->GetSize()));
  sample->SetSyncPoint(TRUE);
  sample->SetActualDataLength(length);
  sample->SetTime(&start, &stop);
  if (stillEligible) {
    OutputPicture picture;
    picture.bytes = std::span<const uint8_t>(outputBuffer_, static_cast<size_t>(length));
    picture.format = decoderState_.outputFormat;
    picture.stride = decoderState_.outputStride;
    picture.width = outputWidth_;
    picture.height = lines;
    ServeStillRequests(picture);
  }
  DeliverUnlessStopping(sample);
}

HRESULT CMpegVideoDecoderFilter::DeliverUnlessStopping(IMediaSample* sample) {
  std::unique_lock gate(gateMutex_);
  if (stopping_) return S_FALSE;
  std::lock_guard delivery(deliveryMutex_);
  gate.unlock();
  // A frame decoded before a flush is stale once the flush began.
  if (FlushedSince(appliedGeneration_)) return S_FALSE;
  return output_->Deliver(sample);
}

void CMpegVideoDecoderFilter::ServeStillRequests(const OutputPicture& picture) {
  {
    std::lock_guard guard(captureMutex_);
    if (captureArmed_) {
      captureArmed_ = false;
      captureState_ = kCaptureIdle;
      if (BYTE* image = MakeSnapshotImage(picture)) {
        if (!captureToFile_) {
          CoTaskMemFree(captureImage_);
          captureImage_ = image;
          captureState_ = kCaptureDone;
        } else {
          std::ofstream file(zun::win::HostPath(capturePath_), std::ios::binary | std::ios::trunc);
          file.write(reinterpret_cast<const char*>(image), SnapshotFileSize(image));
          file.close();
          if (file) captureState_ = kCaptureDone;
          CoTaskMemFree(image);
        }
      }
    }
  }
  std::lock_guard guard(snapshotMutex_);
  if (snapshotState_ != kSnapshotRequested) return;
  CoTaskMemFree(std::exchange(snapshotImage_, nullptr));
  snapshotImage_ = MakeSnapshotImage(picture);
  snapshotState_ = snapshotImage_ != nullptr ? kSnapshotDone : kSnapshotFailed;
  snapshotChanged_.notify_all();
}

// ---------------------------------------------------------------------------------------
// Output frames and format changes

void CMpegVideoDecoderFilter::SetFramePeriod(int64_t period) {
  // A sequence without a usable frame rate keeps the period it had.
  if (period <= 0) {
    decoderState_.framePeriod = lastGoodPeriod_;
  } else {
    lastGoodPeriod_ = period;
  }
  smoother_.SetPeriod(decoderState_.framePeriod);
}

void CMpegVideoDecoderFilter::SetCodedSize(int width, int height) {
  std::lock_guard guard(zoomMutex_);
  codedWidth_ = width;
  codedHeight_ = height;
}

OutputFrame CMpegVideoDecoderFilter::GetOutputFrame() {
  outputSample_.Reset();
  outputBuffer_ = nullptr;
  if (stopping_) return {};
  zun::com::ComPtr<IMediaSample> sample;
  HRESULT result = output_->GetDeliveryBuffer(sample.Put(), nullptr, nullptr, 0);
  bool sizeChanged;
  {
    std::lock_guard guard(callbacksMutex_);
    sizeChanged = decoderState_.horizontalSize != deliveredWidth_ || decoderState_.verticalSize != deliveredHeight_;
  }
  bool resized = !sizeChanged;
  if (sizeChanged && ChangeOutputSize(decoderState_.horizontalSize, decoderState_.verticalSize) == S_OK) {
    // The buffer taken before the reconnection has the old size: take one of the new.
    resized = true;
    sample.Reset();
    result = output_->GetDeliveryBuffer(sample.Put(), nullptr, nullptr, 0);
  }
  if (FAILED(result) || !sample) return {};
  BYTE* buffer = nullptr;
  if (FAILED(sample->GetPointer(&buffer))) return {};
  AM_MEDIA_TYPE* attached = nullptr;
  if (sample->GetMediaType(&attached) == S_OK && attached != nullptr) {
    // Downstream changed the type with this buffer.
    const CMediaType type(*attached);
    DeleteMediaType(attached);
    if (SUCCEEDED(output_->SetMediaType(&type))) SetOutputFormatFrom(type);
  }
  AttachFormatChanges(sample.Get(), resized);
  outputSample_ = sample;
  outputBuffer_ = buffer;
  outputWidth_ = std::min(decoderState_.horizontalSize, kMaxDeliveredWidth);
  outputLines_ = std::min(decoderState_.verticalSize, kMaxDeliveredHeight);
  return OutputFrame{buffer, static_cast<size_t>(std::max<LONG>(sample->GetSize(), 0))};
}

void CMpegVideoDecoderFilter::AttachFormatChanges(IMediaSample* sample, bool resized) {
  const int32_t width = decoderState_.horizontalSize, height = decoderState_.verticalSize;
  const int32_t aspectX = decoderState_.aspectX, aspectY = decoderState_.aspectY;
  bool sizeChanged, aspectChanged;
  VideoSizeCallback sizeCallback;
  AspectRatioCallback aspectCallback;
  {
    std::lock_guard guard(callbacksMutex_);
    sizeChanged = width != deliveredWidth_ || height != deliveredHeight_;
    aspectChanged = aspectX != agreedAspectX_ || aspectY != agreedAspectY_;
    sizeCallback = sizeCallback_;
    aspectCallback = aspectCallback_;
  }
  // The callbacks run outside the lock, so they may call back into the interfaces.
  if (sizeChanged && sizeCallback != nullptr) sizeCallback(width, height);
  if (aspectChanged && aspectCallback != nullptr) aspectCallback(aspectX, aspectY);
  bool formatChange = sizeChanged || aspectChanged;
  bool zoomChange = false;
  RECT zoom{};
  {
    std::lock_guard guard(zoomMutex_);
    if (zoomReset_) {
      formatChange = true;
      zoomReset_ = false;
    }
    if (zoomSet_) {
      zoomChange = true;
      zoom = zoomRect_;
      zoomSet_ = false;
    }
  }
  if (!formatChange && !zoomChange) return;
  CMediaType type = OutputPin()->CurrentMediaType();
  BYTE* block = type.Format();
  const bool info2 = type.formattype == FORMAT_VideoInfo2 && type.FormatLength() >= sizeof(VIDEOINFOHEADER2);
  const bool info1 = type.formattype == FORMAT_VideoInfo && type.FormatLength() >= sizeof(VIDEOINFOHEADER);
  if (block == nullptr || (!info1 && !info2)) return;
  // rcTarget sits at the same place in both headers.
  RECT& target = reinterpret_cast<VIDEOINFOHEADER*>(block)->rcTarget;
  const LONG wholeRight = std::min(width, kMaxDeliveredWidth), wholeBottom = std::min(height, kMaxDeliveredHeight);
  if (formatChange) {
    target = RECT{0, 0, wholeRight, wholeBottom};
    if (!rgbAllowed_ && decoderState_.mpeg1Syntax == 0 && info2) {
      auto* header = reinterpret_cast<VIDEOINFOHEADER2*>(block);
      header->dwPictAspectRatioX = static_cast<DWORD>(aspectX);
      header->dwPictAspectRatioY = static_cast<DWORD>(aspectY);
    }
  }
  if (zoomChange) {
    zoom.left = std::max<LONG>(zoom.left, 0);
    zoom.top = std::max<LONG>(zoom.top, 0);
    if (zoom.right > width) zoom.right = wholeRight;
    if (zoom.bottom > height) zoom.bottom = wholeBottom;
    if (zoom.left == zoom.right || zoom.top == zoom.bottom) zoom = RECT{0, 0, wholeRight, wholeBottom};
    target = zoom;
  }
  if (sample->SetMediaType(&type) == S_OK) {
    std::lock_guard guard(callbacksMutex_);
    // A size whose reconnection failed is tried again with the next frame.
    if (resized) {
      deliveredWidth_ = width;
      deliveredHeight_ = height;
    }
    agreedAspectX_ = aspectX;
    agreedAspectY_ = aspectY;
  }
}

HRESULT CMpegVideoDecoderFilter::ChangeOutputSize(int width, int height) {
  // While the graph changes state it refuses to reconnect; that passes in moments. The
  // filter lock is let go between the attempts: the change may be waiting for it, to run or
  // pause this filter, and would otherwise wait until the attempts run out.
  HRESULT result = VFW_E_WRONG_STATE;
  for (int attempt = 0; attempt < kReconnectAttempts && result == VFW_E_WRONG_STATE && !stopping_; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kGiveWayPause);
    result = TryChangeOutputSize(width, height);
  }
  return result;
}

HRESULT CMpegVideoDecoderFilter::TryChangeOutputSize(int width, int height) {
  if (IsStopped()) return 1;
  // The reconnection changes the output pin under the filter lock; give way to a Stop
  // that holds it.
  while (!filter_lock_.TryLock()) {
    if (stopping_) return VFW_E_WRONG_STATE;
    std::this_thread::sleep_for(kGiveWayPause);
  }
  struct Unlock {
    CCritSec& lock;
    ~Unlock() { lock.Unlock(); }
  } unlock{filter_lock_};
  if (stopping_ || IsStopped()) return VFW_E_WRONG_STATE;
  if (!output_->IsConnected()) return VFW_E_NOT_CONNECTED;
  CMediaType type = output_->CurrentMediaType();
  BITMAPINFOHEADER* picture = zun::media::BitmapHeader(type);
  if (picture == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
  auto* header = reinterpret_cast<VIDEOINFOHEADER*>(type.Format());  // the common leading fields
  header->rcSource = RECT{};
  header->rcTarget = RECT{0, 0, std::abs(width), std::abs(height)};
  header->dwBitRate = 0;
  picture->biSize = sizeof(BITMAPINFOHEADER);
  picture->biWidth = width;
  picture->biHeight = height;
  // The buffers follow the new size, so a larger picture never writes past a sample.
  picture->biSizeImage = ImageSize(width, height, picture->biBitCount);
  type.SetSampleSize(picture->biSizeImage);
  IPin* downstream = output_->GetConnected();
  zun::com::ComPtr<IPinConnection> connection;
  if (downstream != nullptr && SUCCEEDED(downstream->QueryInterface(IID_IPinConnection, connection.PutVoid())) &&
      connection->DynamicQueryAccept(&type) == S_OK) {
    const HRESULT result = downstream->ReceiveConnection(output_.get(), &type);
    if (result == S_OK) {
      output_->SetMediaType(&type);
      return S_OK;
    }
  }
  IFilterGraph* graph = GetFilterGraph();
  if (graph == nullptr) return VFW_E_NOT_IN_GRAPH;
  zun::com::ComPtr<IGraphConfig> config;
  const HRESULT queried = graph->QueryInterface(IID_IGraphConfig, config.PutVoid());
  if (FAILED(queried)) return queried;
  return config->Reconnect(output_.get(), downstream, &type, nullptr, nullptr, AM_GRAPH_CONFIG_RECONNECT_DIRECTCONNECT);
}

// ---------------------------------------------------------------------------------------
// The test picture

void CMpegVideoDecoderFilter::DeliverTestPicture() {
  std::lock_guard test(testMutex_);
  decoderState_.horizontalSize = testPicture_.width;
  decoderState_.verticalSize = testPicture_.height;
  const OutputFrame frame = GetOutputFrame();
  if (frame.data == nullptr || !outputSample_) return;
  const size_t stride = static_cast<size_t>(std::max(decoderState_.outputStride, 0));
  const int32_t rows = std::min(testPicture_.height, kMaxDeliveredHeight);
  const size_t rowsThatFit = stride > 0 ? frame.size / stride : 0;
  const size_t lines = std::min(static_cast<size_t>(rows), rowsThatFit);
  if (!testPicture_.bytes.empty()) {
    const size_t lineBytes = std::min(static_cast<size_t>(testPicture_.width) * 2, stride);
    for (size_t line = 0; line < lines; ++line) {
      std::memcpy(frame.data + line * stride,
                  testPicture_.bytes.data() + line * static_cast<size_t>(testPicture_.width) * 2, lineBytes);
    }
  } else {
    const size_t pairs =
        std::min<size_t>(static_cast<size_t>(std::min(testPicture_.width, kMaxDeliveredWidth)) / 2, stride / 4);
    for (size_t line = 0; line < lines; ++line) {
      for (size_t pair = 0; pair < pairs; ++pair) std::memcpy(frame.data + line * stride + pair * 4, kDarkBluePair, 4);
    }
  }
  REFERENCE_TIME start = CurrentStreamTime() + kTestFrameOffset;
  REFERENCE_TIME stop = start + decoderState_.framePeriod;
  IMediaSample* sample = outputSample_.Get();
  sample->SetSyncPoint(TRUE);
  sample->SetActualDataLength(
      static_cast<LONG>(std::min(stride * static_cast<size_t>(testPicture_.height), frame.size)));
  sample->SetTime(&start, &stop);
  DeliverUnlessStopping(sample);
  outputSample_.Reset();
}

// ---------------------------------------------------------------------------------------
// The custom interfaces

int CMpegVideoDecoderFilter::GetVideoSize(int* width, int* height) {
  std::lock_guard guard(callbacksMutex_);
  if (width != nullptr) *width = deliveredWidth_;
  if (height != nullptr) *height = deliveredHeight_;
  return 0;
}

int CMpegVideoDecoderFilter::GetAspectRatio(int* x, int* y) {
  std::lock_guard guard(callbacksMutex_);
  if (x != nullptr) *x = agreedAspectX_;
  if (y != nullptr) *y = agreedAspectY_;
  return 0;
}

int CMpegVideoDecoderFilter::SetSizeCallback(VideoSizeCallback callback) {
  std::lock_guard guard(callbacksMutex_);
  sizeCallback_ = callback;
  return 0;
}

int CMpegVideoDecoderFilter::SetAspectCallback(AspectRatioCallback callback) {
  std::lock_guard guard(callbacksMutex_);
  aspectCallback_ = callback;
  return 0;
}

int CMpegVideoDecoderFilter::GetCurrentImage(BYTE** image, int timeout_ms, int reserved) {
  if (image == nullptr || reserved != 0) return 1;
  const int wait = std::max(timeout_ms, 0) & ~1;
  {
    std::lock_guard guard(snapshotMutex_);
    snapshotState_ = kSnapshotRequested;
  }
  zun::win::CurrentClock().WaitFor(std::chrono::milliseconds(wait),
                                   [this](std::optional<std::chrono::nanoseconds> block) {
                                     std::unique_lock guard(snapshotMutex_);
                                     auto served = [this] { return snapshotState_ != kSnapshotRequested; };
                                     if (!block) {
                                       snapshotChanged_.wait(guard, served);
                                       return true;
                                     }
                                     return snapshotChanged_.wait_for(guard, *block, served);
                                   });
  std::lock_guard guard(snapshotMutex_);
  const int32_t state = std::exchange(snapshotState_, kSnapshotIdle);
  if (state == kSnapshotDone) {
    *image = std::exchange(snapshotImage_, nullptr);
    return *image != nullptr ? 0 : 1;
  }
  *image = nullptr;
  return 1;
}

int CMpegVideoDecoderFilter::SetZoomRect(int left, int top, int right, int bottom) {
  {
    CAutoLock lock(&filter_lock_);
    if (IsStopped()) return 1;
  }
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::max(right, 0);
  bottom = std::max(bottom, 0);
  if (left == right || top == bottom) return 1;
  std::lock_guard guard(zoomMutex_);
  zoomRect_ = RECT{left, top, right, bottom};
  zoomSet_ = true;
  return 0;
}

int CMpegVideoDecoderFilter::GetPictureSize(int* width, int* height) {
  std::lock_guard guard(zoomMutex_);
  if (width != nullptr) *width = codedWidth_;
  if (height != nullptr) *height = codedHeight_;
  return 0;
}

int CMpegVideoDecoderFilter::ResetZoom() {
  std::lock_guard guard(zoomMutex_);
  zoomReset_ = true;
  return 0;
}

int CMpegVideoDecoderFilter::SetDeinterlaceMode(int mode) {
  deinterlaceMode_ = mode;
  return 0;
}

int CMpegVideoDecoderFilter::GetDeinterlaceMode(int* mode) {
  if (mode != nullptr) *mode = deinterlaceMode_;
  return 0;
}

int CMpegVideoDecoderFilter::RequestCapture(const char* path, BOOL to_file) {
  std::lock_guard guard(captureMutex_);
  if (to_file != 0 && path != nullptr && std::strlen(path) > kCapturePathChars) return 0;
  captureArmed_ = true;
  captureState_ = kCapturePending;
  if (to_file == 0) {
    captureToFile_ = false;
  } else {
    capturePath_ = path != nullptr ? path : kDefaultCapturePath;
  }
  return 1;
}

int CMpegVideoDecoderFilter::GetCaptureState(BYTE** image) {
  std::lock_guard guard(captureMutex_);
  if (captureState_ == kCaptureDone && !captureToFile_ && captureImage_ != nullptr && image != nullptr) {
    *image = std::exchange(captureImage_, nullptr);
  }
  return captureState_;
}

int CMpegVideoDecoderFilter::Reserved(int) {
  return 0;
}

int CMpegVideoDecoderFilter::SetTestPicture(BYTE* block) {
  if (block == nullptr) return 0;
  Yuy2Picture picture = ConvertTestPicture(block);
  CoTaskMemFree(block);
  if (picture.bytes.empty()) return 1;
  std::lock_guard guard(testMutex_);
  testPicture_ = std::move(picture);
  return 0;
}

int CMpegVideoDecoderFilter::SetTestMode(int on) {
  {
    std::lock_guard guard(queueMutex_);
    testMode_ = on;
  }
  queueChanged_.notify_all();
  return 0;
}

}  // namespace zun::videodec
