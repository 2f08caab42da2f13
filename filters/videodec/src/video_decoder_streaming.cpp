// The video decoder filter's streaming: start and stop, the queueing Receive, end of stream,
// flushes and quality messages.
#include "video_decoder_filter.h"

#include <utility>

#include "com/task_memory.h"
#include "media/results.h"

namespace zun::videodec {

namespace {

constexpr size_t kQueueWaitAbove = 80;
// Frames decoded ahead wait in the presenter; the output buffers bound them first.
constexpr LONG kPresentedAhead = 8;
constexpr int64_t kInitialFramePeriod = 400000;  // 25 frames/s
constexpr int32_t kInitialCodedSize = 10;

}  // namespace

HRESULT CMpegVideoDecoderFilter::StartStreaming() {
  try {
    decoder_ = std::make_unique<CMpegVideoDecoder>(static_cast<DecoderHost&>(*this), decoderState_);
  } catch (...) {
    decoder_.reset();
    return E_OUTOFMEMORY;
  }
  {
    std::lock_guard guard(quality_mutex_);
    quality_.pictureMask = framesDecodedMask_;
    quality_.lateCount = 0;
  }
  decoderState_.mpeg1Syntax = input_format_.mpeg1Syntax;
  decoderState_.framePeriod = kInitialFramePeriod;
  decoderState_.horizontalSize = decoderState_.verticalSize = kInitialCodedSize;
  decoderState_.mpeg1Picture = 0;
  decoderState_.allocatedWidth = decoderState_.allocatedHeight = 0;
  decoderState_.outputBuffer = nullptr;
  decoderState_.aspectX = decoderState_.aspectY = 1;
  last_good_period_ = kInitialFramePeriod;
  flushed_ = false;
  stopping_ = false;
  lastStamp_ = heldStamp_ = 0;
  heldStampValid_ = false;
  resyncPending_ = false;
  discontinuityDue_ = false;
  smoother_.Reset();
  {
    std::lock_guard guard(snapshot_mutex_);
    snapshotState_ = kSnapshotIdle;
    CoTaskMemFree(std::exchange(snapshotImage_, nullptr));
  }
  {
    std::lock_guard guard(capture_mutex_);
    captureArmed_ = false;
    captureState_ = kCaptureIdle;
    CoTaskMemFree(std::exchange(captureImage_, nullptr));
    captureToFile_ = true;
    capturePath_ = kDefaultCapturePath;
  }
  {
    std::lock_guard guard(zoom_mutex_);
    zoomSet_ = zoomReset_ = false;
    zoomRect_ = RECT{};
    codedWidth_ = codedHeight_ = 0;
  }
  outputSample_.Reset();
  stream_clock_ = clock_;
  if (output_->IsConnected()) {
    HRESULT made = S_OK;
    std::shared_ptr<COutputQueue> presenter;
    try {
      presenter =
          std::make_shared<COutputQueue>(output_->GetConnected(), &made, false, true, 1, false, kPresentedAhead);
    } catch (...) {
      decoder_.reset();
      return E_OUTOFMEMORY;
    }
    if (FAILED(made)) {
      decoder_.reset();
      return made;
    }
    std::lock_guard guard(presenter_mutex_);
    presenter_ = std::move(presenter);
  }
  ResetBitstream();
  applied_generation_ = flush_generation_.load();
  {
    std::lock_guard guard(queue_mutex_);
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
    std::lock_guard guard(queue_mutex_);
    if (!workerExited_) stopRequest_ = true;
  }
  queue_changed_.notify_all();
  if (worker_.joinable()) worker_.join();
  std::vector<QueueEntry> left;
  {
    std::lock_guard guard(queue_mutex_);
    QueueEntry entry;
    while (queue_.Pop(entry)) left.push_back(std::move(entry));
  }
  left.clear();
  outputSample_.Reset();
  stampRecords_.clear();
  decoder_.reset();
  stream_clock_.Reset();
  return S_OK;
}

HRESULT CMpegVideoDecoderFilter::Run(REFERENCE_TIME start) {
  const HRESULT result = CTransformFilter::Run(start);
  run_started_ = true;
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
    std::lock_guard gate(gate_mutex_);
    stopping_ = true;
  }
  {
    // Wakes a Receive waiting for room in the queue.
    std::lock_guard guard(queue_mutex_);
  }
  queue_changed_.notify_all();
  // The frames decoded ahead go unshown, and a worker waiting to queue one goes on; the
  // renderer downstream stopped first, so a frame being delivered has returned.
  if (const std::shared_ptr<COutputQueue> presenter = Presenter()) presenter->Close();
  std::lock_guard delivery(delivery_mutex_);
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
    std::unique_lock guard(queue_mutex_);
    if (workerExited_) return VFW_E_WRONG_STATE;
    dropped = queue_.Push(QueueEntry{zun::com::ComPtr<IMediaSample>(sample), false});
    queue_changed_.notify_all();
    // Back-pressure: the upstream thread waits while the worker is far behind.
    queue_changed_.wait(guard, [this] { return queue_.size() <= kQueueWaitAbove || workerExited_ || stopping_; });
    if (workerExited_ || stopping_) return VFW_E_WRONG_STATE;
  }
  return S_OK;
}

HRESULT CMpegVideoDecoderFilter::EndOfStream() {
  QueueEntry dropped;
  {
    std::lock_guard guard(queue_mutex_);
    dropped = queue_.Push(QueueEntry{nullptr, true});
  }
  queue_changed_.notify_all();
  return S_OK;
}

HRESULT CMpegVideoDecoderFilter::BeginFlush() {
  // Everything queued belongs before the seek: drop it, and let the worker drop what it
  // holds before it appends anything else.
  std::vector<QueueEntry> stale;
  {
    std::lock_guard guard(queue_mutex_);
    ++flush_generation_;
    QueueEntry entry;
    while (queue_.Pop(entry)) stale.push_back(std::move(entry));
  }
  queue_changed_.notify_all();
  stale.clear();
  // The frames decoded ahead go too, and the flush goes downstream.
  if (const std::shared_ptr<COutputQueue> presenter = Presenter()) {
    presenter->BeginFlush();
    return S_OK;
  }
  return CTransformFilter::BeginFlush();
}

HRESULT CMpegVideoDecoderFilter::EndFlush() {
  {
    // A delivery that began before the flush has ended before downstream leaves it (the
    // delivery gate first, then the streaming lock, in the order Stop takes them).
    std::lock_guard delivery(delivery_mutex_);
  }
  CAutoLock streaming(&receive_lock_);
  HRESULT result = S_OK;
  if (const std::shared_ptr<COutputQueue> presenter = Presenter()) {
    presenter->EndFlush();
  } else {
    result = CTransformFilter::EndFlush();
  }
  flushed_ = true;
  return result;
}

HRESULT CMpegVideoDecoderFilter::AlterQuality(Quality quality) {
  std::lock_guard guard(quality_mutex_);
  return ApplyLateness(quality.Late, framesDecodedMask_, quality_);
}

std::shared_ptr<COutputQueue> CMpegVideoDecoderFilter::Presenter() {
  std::lock_guard guard(presenter_mutex_);
  return presenter_;
}

size_t CMpegVideoDecoderFilter::QueuedSamples() {
  std::lock_guard guard(queue_mutex_);
  return queue_.size();
}

bool CMpegVideoDecoderFilter::SnapshotRequested() {
  std::lock_guard guard(snapshot_mutex_);
  return snapshotState_ == kSnapshotRequested;
}

int32_t CMpegVideoDecoderFilter::PictureMask() {
  std::lock_guard guard(quality_mutex_);
  return quality_.pictureMask;
}

}  // namespace zun::videodec
