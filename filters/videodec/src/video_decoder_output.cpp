// The video decoder filter's output frames: the frame the decoder writes into, the size
// and aspect changes agreed with downstream, and the test picture.
#include "video_decoder_filter.h"

#include <algorithm>
#include <cstring>

#include "media/results.h"

namespace zun::videodec {

namespace {

constexpr auto kGiveWayPause = std::chrono::milliseconds(1);
constexpr DWORD kQueuedLookMs = 20;
constexpr int kReconnectAttempts = 1000;
constexpr REFERENCE_TIME kTestFrameOffset = 80000;
constexpr uint8_t kDarkBluePair[4] = {0x08, 0xF8, 0x08, 0x71};

}  // namespace

// ---------------------------------------------------------------------------------------
// Output frames and format changes

void CMpegVideoDecoderFilter::SetFramePeriod(int64_t period) {
  // A sequence without a usable frame rate keeps the period it had.
  if (period <= 0) {
    decoderState_.framePeriod = last_good_period_;
  } else {
    last_good_period_ = period;
  }
  smoother_.SetPeriod(decoderState_.framePeriod);
}

void CMpegVideoDecoderFilter::SetCodedSize(int width, int height) {
  std::lock_guard guard(zoom_mutex_);
  codedWidth_ = width;
  codedHeight_ = height;
}

OutputFrame CMpegVideoDecoderFilter::GetOutputFrame() {
  outputSample_.Reset();
  outputBuffer_ = nullptr;
  if (stopping_) return {};
  zun::com::ComPtr<IMediaSample> sample;
  HRESULT result = output_->GetDeliveryBuffer(sample.Put(), nullptr, nullptr, 0);
  bool size_changed;
  {
    std::lock_guard guard(callbacks_mutex_);
    size_changed = decoderState_.horizontalSize != deliveredWidth_ || decoderState_.verticalSize != deliveredHeight_;
  }
  bool resized = !size_changed;
  if (size_changed && ChangeOutputSize(decoderState_.horizontalSize, decoderState_.verticalSize) == S_OK) {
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
  output_width_ = std::min(decoderState_.horizontalSize, kMaxDeliveredWidth);
  output_lines_ = std::min(decoderState_.verticalSize, kMaxDeliveredHeight);
  return OutputFrame{buffer, static_cast<size_t>(std::max<LONG>(sample->GetSize(), 0))};
}

void CMpegVideoDecoderFilter::AttachFormatChanges(IMediaSample* sample, bool resized) {
  const int32_t width = decoderState_.horizontalSize, height = decoderState_.verticalSize;
  const int32_t aspectX = decoderState_.aspectX, aspectY = decoderState_.aspectY;
  bool size_changed, aspect_changed;
  VideoSizeCallback sizeCallback;
  AspectRatioCallback aspectCallback;
  {
    std::lock_guard guard(callbacks_mutex_);
    size_changed = width != deliveredWidth_ || height != deliveredHeight_;
    aspect_changed = aspectX != agreedAspectX_ || aspectY != agreedAspectY_;
    sizeCallback = sizeCallback_;
    aspectCallback = aspectCallback_;
  }
  // The callbacks run outside the lock, so they may call back into the interfaces.
  if (size_changed && sizeCallback != nullptr) sizeCallback(width, height);
  if (aspect_changed && aspectCallback != nullptr) aspectCallback(aspectX, aspectY);
  bool formatChange = size_changed || aspect_changed;
  bool zoomChange = false;
  RECT zoom{};
  {
    std::lock_guard guard(zoom_mutex_);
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
  const LONG whole_right = std::min(width, kMaxDeliveredWidth), whole_bottom = std::min(height, kMaxDeliveredHeight);
  if (formatChange) {
    target = RECT{0, 0, whole_right, whole_bottom};
    if (!rgbAllowed_ && decoderState_.mpeg1Syntax == 0 && info2) {
      auto* header = reinterpret_cast<VIDEOINFOHEADER2*>(block);
      header->dwPictAspectRatioX = static_cast<DWORD>(aspectX);
      header->dwPictAspectRatioY = static_cast<DWORD>(aspectY);
    }
  }
  if (zoomChange) {
    zoom.left = std::max<LONG>(zoom.left, 0);
    zoom.top = std::max<LONG>(zoom.top, 0);
    if (zoom.right > width) zoom.right = whole_right;
    if (zoom.bottom > height) zoom.bottom = whole_bottom;
    if (zoom.left == zoom.right || zoom.top == zoom.bottom) zoom = RECT{0, 0, whole_right, whole_bottom};
    target = zoom;
  }
  if (sample->SetMediaType(&type) == S_OK) {
    std::lock_guard guard(callbacks_mutex_);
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
  // The frames decoded ahead in the old size reach downstream before its type changes.
  if (const std::shared_ptr<COutputQueue> presenter = Presenter()) {
    while (!stopping_ && !FlushedSince(applied_generation_) && !presenter->WaitDelivered(kQueuedLookMs)) {
    }
  }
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
  std::lock_guard test(test_mutex_);
  decoderState_.horizontalSize = testPicture_.width;
  decoderState_.verticalSize = testPicture_.height;
  const OutputFrame frame = GetOutputFrame();
  if (frame.data == nullptr || !outputSample_) return;
  const size_t stride = static_cast<size_t>(std::max(decoderState_.outputStride, 0));
  const int32_t rows = std::min(testPicture_.height, kMaxDeliveredHeight);
  const size_t rows_that_fit = stride > 0 ? frame.size / stride : 0;
  const size_t lines = std::min(static_cast<size_t>(rows), rows_that_fit);
  if (!testPicture_.bytes.empty()) {
    const size_t line_bytes = std::min(static_cast<size_t>(testPicture_.width) * 2, stride);
    for (size_t line = 0; line < lines; ++line) {
      std::memcpy(frame.data + line * stride,
                  testPicture_.bytes.data() + line * static_cast<size_t>(testPicture_.width) * 2, line_bytes);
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

}  // namespace zun::videodec
