// qeladec, the MPEG audio decoder filter: MPEG-1 Layer I and Layer II, as a raw payload or
// as MPEG-1 packets, decoded on a worker thread into 16-bit (or 8-bit) PCM with time stamps.
//
// Receive queues the input samples (100 slots; the upstream thread waits while more than
// 80 wait) and the worker decodes them in order: it gathers the payload in the bitstream
// buffer, decodes each confirmed frame with CMpegAudioDecoder and delivers one output
// sample per frame. As MPEG systems stamp it, a timed input sample's time belongs to the
// first frame whose first byte came in that sample; every other frame is stamped from the
// last stamped frame on by whole frame durations. A
// frame whose channels or rate differ from the last delivered carries a new media type.
// End of stream is queued behind the samples; a flush empties the queue and tells the
// worker to drop what it holds. When its output is connected the filter makes the graph's
// "Default DirectSound Device" the graph's clock. The tunables are DWORD values under
// HKEY_CURRENT_USER\Software\Quillorex\MPEG Filters\Audio Decoder, read once when the
// filter is made.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "audiodec/mpeg_audio_decoder.h"
#include "media/registry.h"
#include "media/transform.h"
#include "qeladec/bitstream_buffer.h"

inline constexpr CLSID CLSID_QuillorexMpegAudioDecoder = zun::com::MakeGuid("{E198E473-CB83-4C7E-9D66-1E90DC6BADA6}");

namespace zun::audiodec {

inline constexpr wchar_t kFilterRegistrationName[] = L"Quillorex MPEG Audio Decoder";
inline constexpr wchar_t kFilterObjectName[] = L"MPEG2 Audio Decoder";
inline constexpr wchar_t kSoundRendererName[] = L"Default DirectSound Device";
inline constexpr char kSettingsKey[] = "Software\\Quillorex\\MPEG Filters\\Audio Decoder";

inline constexpr int kQueueSlots = 100;
inline constexpr int kQueueHighWater = 80;

struct AudioDecoderSettings {
  DWORD freq_divider = 1;  // AudioFreqDivider (0 counts as 1)
  DWORD channels = 1;      // AudioChannels: read and kept
  DWORD quality = 0;       // AudioQuality: read and kept
  DWORD quarter_int = 0;   // AudioQuarterInt: nonzero forces the divider to 4
  DWORD bits = 16;         // AudioBits: 8 offers only 8-bit PCM

  static AudioDecoderSettings Read();
};

// The filter's media-type and registration data, for the module and the tests.
zun::media::FilterRegistration AudioDecoderRegistration();

class CMpegAudioDecoderFilter final : public CTransformFilter {
 public:
  explicit CMpegAudioDecoderFilter(IUnknown* outer);
  ~CMpegAudioDecoderFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  HRESULT CheckInputType(const CMediaType* input) override;
  HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* receive_pin) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Stop() override;

  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

  const AudioDecoderSettings& Settings() const { return settings_; }

 private:
  // A queue slot: a sample with a reference, or the end-of-stream marker.
  struct QueueEntry {
    IMediaSample* sample = nullptr;
    bool end_of_stream = false;
  };

  HRESULT Enqueue(QueueEntry entry);
  void ReleaseQueueLocked();
  void DecodeThreadProc();
  void DecodeAndDeliver(IMediaSample* sample);
  void FinishStream();
  // Decodes the frame at the buffer's read position and delivers its PCM.
  void DecodeFrame();
  void DeliverPcm(const MpegAudioExchange& exchange);
  void ResetBitstream();
  // Drops the output sample being filled, when a flush came since the worker looked.
  bool FlushedSinceLastLook();
  int OutputBits();

  const AudioDecoderSettings settings_;
  DWORD divider_ = 1;

  // The queue and the worker's flags, under queue_mutex_.
  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  std::deque<QueueEntry> queue_;
  bool stop_request_ = false;
  bool worker_ended_ = true;
  bool receive_abort_ = false;
  std::thread worker_;

  // A timed input sample's time, kept until a frame starts in its bytes: the stream
  // offsets (BitstreamBuffer::ReadOffset) of its payload's first byte and of the byte after.
  struct PendingStamp {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    REFERENCE_TIME time = 0;
  };
  // Makes the frame at the buffer's read position the anchor of the stamps when its first
  // byte came in a timed sample.
  void TakeStampOfFrame();

  // Streaming state, owned by the worker while it runs.
  std::unique_ptr<CMpegAudioDecoder> decoder_;
  BitstreamBuffer bitstream_;
  std::deque<PendingStamp> pending_stamps_;  // oldest first
  std::int64_t time_base_ = 0;
  std::int64_t time_offset_ = 0;
  bool discontinuity_ = true;
  int announced_channels_ = -1;
  int announced_rate_ = -1;
  std::uint64_t seen_flush_ = 0;
  std::atomic<bool> flushing_{false};
  std::atomic<std::uint64_t> flush_count_{0};
  std::mutex delivery_mutex_;  // held around a delivery and around a flush's start

  // Connection state, under the filter lock.
  bool raw_payload_ = true;
  std::optional<MPEG1WAVEFORMAT> input_format_;
  int samples_per_frame_ = 1152;
  std::int64_t frame_duration_ = 0;
  int output_frame_bytes_ = 0;
};

}  // namespace zun::audiodec
