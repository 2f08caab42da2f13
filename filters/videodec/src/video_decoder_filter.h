// The MPEG video decoder filter: a transform filter whose Receive only queues; a worker
// thread appends the payloads to the decoder core's input, decodes picture by picture,
// stamps the frames and delivers them, follows size and aspect changes downstream, and
// serves the still-picture, capture, zoom and test requests of its custom interfaces.
// Its sources: video_decoder_filter.cpp (making and media types), video_decoder_streaming.cpp,
// video_decoder_worker.cpp, video_decoder_output.cpp (output frames, format changes and
// the test picture) and video_decoder_interfaces.cpp.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "media/output_queue.h"
#include "media/transform.h"
#include "quality.h"
#include "sample_queue.h"
#include "timestamp_smoother.h"
#include "videodec/decoder_interfaces.h"
#include "videodec/mpeg_video_decoder.h"
#include "videodec/still_image.h"
#include "videodec/video_formats.h"

namespace zun::videodec {

inline constexpr wchar_t kVideoDecoderName[] = L"Quillorex MPEG Video Decoder";
inline constexpr char kVideoDecoderKey[] = "Software\\Quillorex\\MPEG Filters\\Video Decoder";
inline constexpr char kDefaultCapturePath[] = "C:\\ZunCap.bmp";
inline constexpr size_t kBitstreamBytes = 0x230000;
inline constexpr int32_t kMaxDeliveredWidth = 768;
inline constexpr int32_t kMaxDeliveredHeight = 576;

class CMpegVideoDecoderFilter final : public CTransformFilter,
                                      public ISpecifyPropertyPages,
                                      public IZunVideoInfo,
                                      public IZunSnapshot,
                                      public IZunVideoZoom,
                                      public IZunDeinterlace,
                                      public IZunCaptureFile,
                                      public IZunDecoderTest,
                                      private DecoderHost {
 public:
  explicit CMpegVideoDecoderFilter(IUnknown* outer);
  ~CMpegVideoDecoderFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  // Media types and buffers.
  HRESULT CheckInputType(const CMediaType* input) override;
  HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;

  // Streaming.
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Run(REFERENCE_TIME start) override;
  HRESULT Stop() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT AlterQuality(Quality quality) override;

  // ISpecifyPropertyPages
  HRESULT GetPages(CAUUID* pages) override;

  // IZunVideoInfo
  int GetVideoSize(int* width, int* height) override;
  int GetAspectRatio(int* x, int* y) override;
  int SetSizeCallback(VideoSizeCallback callback) override;
  int SetAspectCallback(AspectRatioCallback callback) override;
  // IZunSnapshot
  int GetCurrentImage(BYTE** image, int timeout_ms, int reserved) override;
  // IZunVideoZoom
  int SetZoomRect(int left, int top, int right, int bottom) override;
  int GetPictureSize(int* width, int* height) override;
  int ResetZoom() override;
  // IZunDeinterlace
  int SetDeinterlaceMode(int mode) override;
  int GetDeinterlaceMode(int* mode) override;
  // IZunCaptureFile
  int RequestCapture(const char* path, BOOL to_file) override;
  int GetCaptureState(BYTE** image) override;
  // IZunDecoderTest
  int Reserved(int value) override;
  int SetTestPicture(BYTE* block) override;
  int SetTestMode(int on) override;

  // Reconnects the output with a type of the given picture size: 1 while stopped.
  HRESULT ChangeOutputSize(int width, int height);
  // One attempt of ChangeOutputSize, under the filter lock.
  HRESULT TryChangeOutputSize(int width, int height);

  // Entries waiting in the input queue.
  size_t QueuedSamples();
  // Whether a still-picture request waits for a picture.
  bool SnapshotRequested();
  // The current picture mask (quality) and the registry mask, for tests and the page.
  int32_t PictureMask();
  int32_t FramesDecodedMask() const { return framesDecodedMask_; }

 private:
  struct StampRecord {
    int64_t start;
    int64_t position;  // where the sample's payload begins in the decoder's input
  };

  // DecoderHost
  OutputFrame GetOutputFrame() override;
  void SetFramePeriod(int64_t period) override;
  void SetCodedSize(int width, int height) override;
  bool Flushed() const override { return flushed_.load(); }
  void ClearFlushed() override { flushed_ = false; }
  int DeinterlaceMode() const override { return deinterlaceMode_.load(); }

  // Worker thread.
  void WorkerLoop();
  void ProcessSample(zun::com::ComPtr<IMediaSample> sample, uint64_t generation);
  void ProcessEndOfStream(uint64_t generation);
  void DiscardForFlush();
  // Decodes and delivers every picture the input holds, as at the end of the stream.
  void DrainPictures();
  HRESULT AppendSample(IMediaSample* sample);
  void ResetBitstream();
  void Resync();
  DecodeResult DecodeStep(bool draining);
  void DeliverFrame(int64_t stamp, bool still_eligible);
  bool TakeStamp(int64_t position, int64_t* stamp);
  void ServeStillRequests(const OutputPicture& picture);
  void DeliverTestPicture();
  bool StopRequested();
  bool FlushedSince(uint64_t generation);
  HRESULT DeliverUnlessStopping(IMediaSample* sample);
  std::shared_ptr<COutputQueue> Presenter();
  REFERENCE_TIME CurrentStreamTime();
  void AttachFormatChanges(IMediaSample* sample, bool resized);
  void SetOutputFormatFrom(const CMediaType& type);

  // Registry and configuration.
  const int32_t framesDecodedMask_;
  const bool rgbAllowed_;
  InputFormat input_format_;  // filter lock
  std::atomic<int32_t> rawPayload_{1};
  std::atomic<bool> pes_input_{false};
  std::atomic<int32_t> deinterlaceMode_{1};

  // Quality.
  std::mutex quality_mutex_;
  QualityState quality_;

  // The queue and the worker.
  std::mutex queue_mutex_;
  std::condition_variable queue_changed_;
  SampleQueue queue_;
  bool stopRequest_ = false;
  bool workerExited_ = false;
  std::atomic<uint64_t> flush_generation_{0};
  std::thread worker_;
  std::atomic<bool> flushed_{false};
  std::atomic<bool> run_started_{false};

  // Delivery.
  std::mutex gate_mutex_;  // guards stopping_
  std::atomic<bool> stopping_{false};
  std::mutex delivery_mutex_;
  zun::com::ComPtr<IReferenceClock> stream_clock_;
  // Delivers the decoded frames downstream on a thread of its own, so a renderer that waits
  // for a frame's time holds up that thread alone: the worker decodes the next frames
  // meanwhile, as many as the output buffers hold. Made as streaming starts, closed at stop.
  std::mutex presenter_mutex_;
  std::shared_ptr<COutputQueue> presenter_;

  // Decoder state: owned by the worker while streaming.
  DecoderState decoderState_;
  std::unique_ptr<CMpegVideoDecoder> decoder_;
  std::deque<StampRecord> stampRecords_;
  uint64_t applied_generation_ = 0;
  int64_t lastStamp_ = 0;
  int64_t heldStamp_ = 0;
  bool heldStampValid_ = false;
  bool resyncPending_ = false;
  bool discontinuityDue_ = false;  // the next frame delivered is marked as a discontinuity
  int64_t last_good_period_ = 400000;
  TimestampSmoother smoother_;
  zun::com::ComPtr<IMediaSample> outputSample_;
  uint8_t* outputBuffer_ = nullptr;
  int32_t output_width_ = 0, output_lines_ = 0;  // the picture written into outputSample_
  uint32_t idle_count_ = 0;

  // IZunVideoInfo.
  std::mutex callbacks_mutex_;
  int32_t deliveredWidth_ = 0, deliveredHeight_ = 0;
  int32_t agreedAspectX_ = 4, agreedAspectY_ = 3;
  VideoSizeCallback sizeCallback_ = nullptr;
  AspectRatioCallback aspectCallback_ = nullptr;

  // IZunSnapshot.
  std::mutex snapshot_mutex_;
  std::condition_variable snapshot_changed_;
  int32_t snapshotState_ = 0;
  BYTE* snapshotImage_ = nullptr;

  // IZunVideoZoom.
  std::mutex zoom_mutex_;
  RECT zoomRect_{};
  bool zoomSet_ = false, zoomReset_ = false;
  int32_t codedWidth_ = 0, codedHeight_ = 0;

  // IZunCaptureFile.
  std::mutex capture_mutex_;
  bool captureArmed_ = false;
  int32_t captureState_ = 0;
  std::string capturePath_ = kDefaultCapturePath;
  bool captureToFile_ = true;
  BYTE* captureImage_ = nullptr;

  // IZunDecoderTest.
  std::atomic<int32_t> testMode_{0};
  std::mutex test_mutex_;
  Yuy2Picture testPicture_;
};

// Snapshot request states.
inline constexpr int32_t kSnapshotIdle = 0, kSnapshotRequested = 1, kSnapshotDone = 2, kSnapshotFailed = 4;
// Capture states.
inline constexpr int32_t kCaptureIdle = 0, kCapturePending = 1, kCaptureDone = 2;

// The masked VideoFramesDecoded registry value (7 when missing).
int32_t ReadFramesDecodedMask();

}  // namespace zun::videodec
