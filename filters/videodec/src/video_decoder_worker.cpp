// The video decoder filter's worker thread: the queued samples appended to the decoder's
// input, the decoding picture by picture, the stamps and the delivery, and the still
// pictures and captures served from the delivered frames.
#include "video_decoder_filter.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <utility>

#include "com/task_memory.h"
#include "media/events.h"
#include "media/prompt_wakeups.h"
#include "media/results.h"
#include "videodec/packet_parser.h"
#include "win/clock.h"
#include "win/paths.h"

namespace zun::videodec {

namespace {

constexpr uint32_t kIdleTurnsBeforeTest = 1500;
constexpr auto kIdleTurn = std::chrono::milliseconds(1);
constexpr size_t kBitstreamTail = 8;
constexpr uint8_t kSequenceEndCode[4] = {0x00, 0x00, 0x01, 0xB7};

}  // namespace

bool CMpegVideoDecoderFilter::StopRequested() {
  std::lock_guard guard(queue_mutex_);
  return stopRequest_;
}

bool CMpegVideoDecoderFilter::FlushedSince(uint64_t generation) {
  return flush_generation_.load() != generation;
}

void CMpegVideoDecoderFilter::WorkerLoop() {
  // A picture decoded late comes late to the screen: woken by a sample on a busy machine,
  // the worker should decode at once, not after the slices of the threads beside it.
  zun::media::AskForPromptWakeUps();
  for (;;) {
    QueueEntry entry;
    uint64_t generation = 0;
    {
      std::unique_lock guard(queue_mutex_);
      if (stopRequest_) break;
      if (!queue_.Pop(entry)) {
        if (testMode_ == 0) {
          // Nothing to do until a sample, the end of the stream, a stop or test mode.
          idle_count_ = 0;
          queue_changed_.wait(guard, [this] { return stopRequest_ || !queue_.empty() || testMode_ != 0; });
          continue;
        }
        guard.unlock();
        if (++idle_count_ > kIdleTurnsBeforeTest) {
          idle_count_ = 0;
          DeliverTestPicture();
        } else {
          zun::win::CurrentClock().WaitFor(kIdleTurn, [this](std::optional<std::chrono::nanoseconds> block) {
            std::unique_lock wait(queue_mutex_);
            auto ready = [this] { return stopRequest_ || !queue_.empty(); };
            if (!block) {
              queue_changed_.wait(wait, ready);
              return true;
            }
            return queue_changed_.wait_for(wait, *block, ready);
          });
        }
        continue;
      }
      generation = flush_generation_.load();
    }
    queue_changed_.notify_all();  // room for a waiting Receive
    idle_count_ = 0;
    if (entry.end_of_stream) {
      ProcessEndOfStream(generation);
    } else {
      ProcessSample(std::move(entry.sample), generation);
    }
  }
  {
    std::lock_guard guard(queue_mutex_);
    workerExited_ = true;
  }
  queue_changed_.notify_all();
}

void CMpegVideoDecoderFilter::DiscardForFlush() {
  stampRecords_.clear();
  decoder_->ResetBitstream();
  heldStampValid_ = false;
  idle_count_ = 0;
  outputSample_.Reset();
  applied_generation_ = flush_generation_.load();
}

void CMpegVideoDecoderFilter::ProcessSample(zun::com::ComPtr<IMediaSample> sample, uint64_t generation) {
  if (generation != applied_generation_) DiscardForFlush();
  // A sample taken before a flush that came meanwhile is stale.
  if (FlushedSince(applied_generation_)) {
    DiscardForFlush();
    return;
  }
  if (sample->IsDiscontinuity() == S_OK) {
    // The pictures buffered before a discontinuity (a jump of the stream's time) are whole
    // pictures of the stream up to it: they go out before the decoder starts again with the
    // sample, and the first frame after them carries the mark on, so that downstream knows
    // the stamps from there on may have moved.
    DrainPictures();
    if (StopRequested()) return;
    if (FlushedSince(applied_generation_)) {
      DiscardForFlush();
      return;
    }
    discontinuityDue_ = true;
  }
  AppendSample(sample.Get());
  sample.Reset();
  while (decoder_->Input().pictureStarts() >= 2) {
    if (StopRequested()) return;
    if (FlushedSince(applied_generation_)) {
      DiscardForFlush();
      return;
    }
    DecodeStep(false);
  }
}

void CMpegVideoDecoderFilter::ProcessEndOfStream(uint64_t generation) {
  if (generation != applied_generation_ || FlushedSince(applied_generation_)) {
    DiscardForFlush();
    return;
  }
  DrainPictures();
  if (StopRequested() || FlushedSince(applied_generation_)) return;
  ResetBitstream();
  std::unique_lock gate(gate_mutex_);
  if (stopping_) return;
  std::lock_guard delivery(delivery_mutex_);
  gate.unlock();
  // After the frames queued before it.
  if (const std::shared_ptr<COutputQueue> presenter = Presenter()) {
    presenter->EOS();
  } else {
    CTransformFilter::EndOfStream();
  }
}

void CMpegVideoDecoderFilter::DrainPictures() {
  BitstreamBuffer& input = decoder_->Input();
  if (input.fill() == input.decodeStart()) return;  // nothing buffered, nothing held
  // The pictures still buffered or held for display order go out: the sequence end closes
  // the last picture and releases the held one.
  input.Append(std::span<const uint8_t>(kSequenceEndCode, sizeof kSequenceEndCode));
  for (;;) {
    if (StopRequested() || FlushedSince(applied_generation_)) return;
    const DecodeResult result = DecodeStep(true);
    if (result == DecodeResult::DataExhausted || result == DecodeResult::StreamError) break;
  }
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
        pes_input_ ? ParsePesPacketHeader(bytes) : ParseMpeg1PacketHeader(bytes);
    if (!payload) return E_INVALIDARG;
    bytes = bytes.subspan(payload->offset, payload->length);
  }
  if (bytes.size() > kBitstreamBytes - kBitstreamTail) {
    // More than the bitstream buffer holds: lost, like data after a discontinuity.
    Resync();
    return E_INVALIDARG;
  }
  const bool sync_point = sample->IsSyncPoint() == S_OK;
  REFERENCE_TIME start = 0;
  if (sync_point) {
    REFERENCE_TIME stop = 0;
    if (FAILED(sample->GetTime(&start, &stop))) start = 0;
    if (resyncPending_) {
      resyncPending_ = false;
      if (CurrentStreamTime() / MILLISECONDS < start / MILLISECONDS) {
        std::lock_guard guard(quality_mutex_);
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
  if (sync_point) stampRecords_.push_back(StampRecord{start, static_cast<int64_t>(input.fill() - bytes.size())});
  return S_OK;
}

void CMpegVideoDecoderFilter::ResetBitstream() {
  if (decoder_) decoder_->ResetBitstream();
  {
    std::lock_guard guard(quality_mutex_);
    quality_.lateCount = 0;
  }
  outputSample_.Reset();
  stampRecords_.clear();
  idle_count_ = 0;
}

void CMpegVideoDecoderFilter::Resync() {
  decoderState_.sequenceSeen = 0;
  resyncPending_ = true;
  ResetBitstream();
  smoother_.Reset();
}

REFERENCE_TIME CMpegVideoDecoderFilter::CurrentStreamTime() {
  if (!stream_clock_) return 0;
  REFERENCE_TIME now = 0;
  if (FAILED(stream_clock_->GetTime(&now))) return 0;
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
  if (run_started_.exchange(false)) {
    // A run starts the generated cadence again from zero. The held stamp is left alone: it
    // is the stream's own time of a reference picture decoded already (the source delivers
    // from the pause on, so the first pictures may be decoded before the run begins), and
    // it is read only while valid.
    lastStamp_ = 0;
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
      const bool b_picture = decoderState_.pictureCodingType == kBidirectionallyCoded;
      const auto position = static_cast<int64_t>(decoderState_.pictureStartPos);
      if (!b_picture) {
        stamp = heldStampValid_ ? heldStamp_ : lastStamp_ + period;
        int64_t taken = 0;
        heldStampValid_ = TakeStamp(position, &taken);
        if (heldStampValid_) heldStamp_ = taken;
      } else if (!TakeStamp(position, &stamp)) {
        stamp = lastStamp_ + period;
      }
      if (decoderState_.skipPicture == 0 && outputSample_) {
        DeliverFrame(stamp, !b_picture);
      } else if (decoderState_.skipPicture != 0) {
        // A picture dropped while the renderer is late: the stream's time goes on.
        smoother_.Skipped();
      }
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

void CMpegVideoDecoderFilter::DeliverFrame(int64_t stamp, bool still_eligible) {
  // Only frames that go out move the cadence.
  lastStamp_ = stamp;
  REFERENCE_TIME start = smoother_.Smooth(stamp);
  REFERENCE_TIME stop = start + decoderState_.framePeriod;
  IMediaSample* sample = outputSample_.Get();
  // The size of the picture put out, which a new sequence may already have changed.
  const int32_t lines = output_lines_;
  const int64_t wanted = int64_t{decoderState_.outputStride} * lines;
  const LONG length = static_cast<LONG>(std::min<int64_t>(wanted, sample->GetSize()));
  sample->SetSyncPoint(TRUE);
  sample->SetDiscontinuity(std::exchange(discontinuityDue_, false) ? TRUE : FALSE);
  sample->SetActualDataLength(length);
  sample->SetTime(&start, &stop);
  if (still_eligible) {
    OutputPicture picture;
    picture.bytes = std::span<const uint8_t>(outputBuffer_, static_cast<size_t>(length));
    picture.format = decoderState_.outputFormat;
    picture.stride = decoderState_.outputStride;
    picture.width = output_width_;
    picture.height = lines;
    ServeStillRequests(picture);
  }
  DeliverUnlessStopping(sample);
}

HRESULT CMpegVideoDecoderFilter::DeliverUnlessStopping(IMediaSample* sample) {
  std::unique_lock gate(gate_mutex_);
  if (stopping_) return S_FALSE;
  std::lock_guard delivery(delivery_mutex_);
  gate.unlock();
  // A frame decoded before a flush is stale once the flush began.
  if (FlushedSince(applied_generation_)) return S_FALSE;
  const std::shared_ptr<COutputQueue> presenter = Presenter();
  if (!presenter) return output_->Deliver(sample);
  sample->AddRef();  // the queue's
  return presenter->Receive(sample);
}

void CMpegVideoDecoderFilter::ServeStillRequests(const OutputPicture& picture) {
  {
    std::lock_guard guard(capture_mutex_);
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
  std::lock_guard guard(snapshot_mutex_);
  if (snapshotState_ != kSnapshotRequested) return;
  CoTaskMemFree(std::exchange(snapshotImage_, nullptr));
  snapshotImage_ = MakeSnapshotImage(picture);
  snapshotState_ = snapshotImage_ != nullptr ? kSnapshotDone : kSnapshotFailed;
  snapshot_changed_.notify_all();
}

}  // namespace zun::videodec
