// The decoder-capturer: a build of the video decoder filter that decodes one I picture
// per still request on the upstream streaming thread and hands it out as a SnapshotImage
// of the full picture size. It delivers nothing downstream.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "media/transform.h"
#include "picture_gatherer.h"
#include "videodec/decoder_interfaces.h"
#include "videodec/mpeg_video_decoder.h"
#include "videodec/video_formats.h"

namespace zun::deccap {

inline constexpr wchar_t kDecCapturerName[] = L"Quillorex DecCapturer";

class CDecCapturerFilter final : public CTransformFilter,
                                 public ISpecifyPropertyPages,
                                 public IZunVideoInfo,
                                 public IZunSnapshot,
                                 public IZunVideoZoom,
                                 public IZunDeinterlace,
                                 public IZunCaptureFile,
                                 public IZunDecoderTest,
                                 private videodec::DecoderHost {
 public:
  explicit CDecCapturerFilter(IUnknown* outer);
  ~CDecCapturerFilter() override;
  static CUnknown* CreateInstance(IUnknown* outer, HRESULT* result);

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  HRESULT CheckInputType(const CMediaType* input) override;
  HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) override;
  HRESULT GetMediaType(int position, CMediaType* type) override;
  HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* type) override;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* sample) override;

  HRESULT GetPages(CAUUID* pages) override;
  int GetVideoSize(int* width, int* height) override;
  int GetAspectRatio(int* x, int* y) override;
  int SetSizeCallback(VideoSizeCallback callback) override;
  int SetAspectCallback(AspectRatioCallback callback) override;
  int GetCurrentImage(BYTE** image, int timeout_ms, int reserved) override;
  int SetZoomRect(int left, int top, int right, int bottom) override;
  int GetPictureSize(int* width, int* height) override;
  int ResetZoom() override;
  int SetDeinterlaceMode(int mode) override;
  int GetDeinterlaceMode(int* mode) override;
  int RequestCapture(const char* path, BOOL to_file) override;
  int GetCaptureState(BYTE** image) override;
  int Reserved(int) override { return 0; }
  int SetTestPicture(BYTE* block) override;
  int SetTestMode(int on) override;

  // Whether a still is wanted (for tests).
  bool Armed() const { return armed_.load(); }

 private:
  videodec::OutputFrame GetOutputFrame() override;
  void SetFramePeriod(int64_t) override {}
  void SetCodedSize(int width, int height) override;
  bool Flushed() const override { return false; }
  void ClearFlushed() override {}
  int DeinterlaceMode() const override;
  void PictureReady(const videodec::PictureView& picture) override;

  void DecodeGatheredPicture();

  videodec::InputFormat input_format_;
  std::atomic<int32_t> rawPayload_{1};
  std::atomic<bool> pes_input_{false};
  std::atomic<int32_t> deinterlaceMode_{0};
  std::atomic<int32_t> testMode_{0};

  // The still request: a request raises the generation; the streaming thread, which alone
  // touches the gathering, starts afresh when it sees a new one.
  std::atomic<uint64_t> request_generation_{0};
  std::atomic<bool> armed_{false};
  uint64_t seen_generation_ = 0;
  PictureGatherer gatherer_;

  videodec::DecoderState decoderState_;
  std::unique_ptr<videodec::CMpegVideoDecoder> decoder_;
  std::vector<uint8_t> picture_;  // the YUY2 picture of the decoded still
  bool picture_written_ = false;

  std::mutex snapshot_mutex_;
  std::condition_variable snapshot_changed_;
  int32_t snapshotState_ = 0;
  BYTE* snapshotImage_ = nullptr;

  std::mutex info_mutex_;
  int32_t picture_width_ = 0, picture_height_ = 0, aspectX_ = 4, aspectY_ = 3;
  int32_t codedWidth_ = 0, codedHeight_ = 0;
  VideoSizeCallback sizeCallback_ = nullptr;
  AspectRatioCallback aspectCallback_ = nullptr;

  std::mutex capture_mutex_;
  int32_t captureState_ = 0;
};

}  // namespace zun::deccap
