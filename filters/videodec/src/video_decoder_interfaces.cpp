// The video decoder filter's custom interfaces: video size and aspect, still pictures,
// zoom, de-interlacing, capture requests and the test picture.
#include "video_decoder_filter.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "com/task_memory.h"
#include "win/clock.h"

namespace zun::videodec {

// Reports the size downstream last accepted, as AttachFormatChanges stored it, which may differ
// from the size now being decoded. One lock keeps width and height a matching pair.
int CMpegVideoDecoderFilter::GetVideoSize(int* width, int* height) {
  std::lock_guard guard(callbacks_mutex_);
  if (width != nullptr) *width = deliveredWidth_;
  if (height != nullptr) *height = deliveredHeight_;
  return 0;
}

int CMpegVideoDecoderFilter::GetAspectRatio(int* x, int* y) {
  std::lock_guard guard(callbacks_mutex_);
  if (x != nullptr) *x = agreedAspectX_;
  if (y != nullptr) *y = agreedAspectY_;
  return 0;
}

// AttachFormatChanges copies the pointer under this lock but calls it after letting go, so the
// previous callback may still run just after this returns.
int CMpegVideoDecoderFilter::SetSizeCallback(VideoSizeCallback callback) {
  std::lock_guard guard(callbacks_mutex_);
  sizeCallback_ = callback;
  return 0;
}

int CMpegVideoDecoderFilter::SetAspectCallback(AspectRatioCallback callback) {
  std::lock_guard guard(callbacks_mutex_);
  aspectCallback_ = callback;
  return 0;
}

// Blocks until the worker's ServeStillRequests answers from a delivered frame or the time runs
// out. On 0 the caller owns the image and frees it with CoTaskMemFree.
int CMpegVideoDecoderFilter::GetCurrentImage(BYTE** image, int timeout_ms, int reserved) {
  if (image == nullptr || reserved != 0) return 1;
  // Negative timeouts become 0 and odd ones drop to the even number below: 41 waits 40 ms, 1 does
  // not wait.
  const int wait = std::max(timeout_ms, 0) & ~1;
  {
    std::lock_guard guard(snapshot_mutex_);
    snapshotState_ = kSnapshotRequested;
  }
  zun::win::CurrentClock().WaitFor(std::chrono::milliseconds(wait),
                                   [this](std::optional<std::chrono::nanoseconds> block) {
                                     std::unique_lock guard(snapshot_mutex_);
                                     auto served = [this] { return snapshotState_ != kSnapshotRequested; };
                                     if (!block) {
                                       snapshot_changed_.wait(guard, served);
                                       return true;
                                     }
                                     return snapshot_changed_.wait_for(guard, *block, served);
                                   });
  std::lock_guard guard(snapshot_mutex_);
  // Going back to idle withdraws a request that timed out, so no later frame makes an image nobody
  // collects.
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
  // Tested after clamping, so a rectangle wholly left of the picture, such as -20 to -5, has
  // become 0 to 0 and is refused.
  if (left == right || top == bottom) return 1;
  std::lock_guard guard(zoom_mutex_);
  zoomRect_ = RECT{left, top, right, bottom};
  // The next output frame takes the rectangle and clears this flag; the right and bottom edges are
  // checked against the picture size only then.
  zoomSet_ = true;
  return 0;
}

int CMpegVideoDecoderFilter::GetPictureSize(int* width, int* height) {
  std::lock_guard guard(zoom_mutex_);
  if (width != nullptr) *width = codedWidth_;
  if (height != nullptr) *height = codedHeight_;
  return 0;
}

int CMpegVideoDecoderFilter::ResetZoom() {
  std::lock_guard guard(zoom_mutex_);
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

// Here 1 means accepted and 0 refused, the reverse of the setters above.
int CMpegVideoDecoderFilter::RequestCapture(const char* path, BOOL to_file) {
  std::lock_guard guard(capture_mutex_);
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
  std::lock_guard guard(capture_mutex_);
  // The image is handed over once, and the caller then owns it. Later calls still return
  // kCaptureDone but leave the pointer untouched.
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
  // DeliverTestPicture holds this mutex through a whole delivery, so the conversion is done before
  // taking it.
  std::lock_guard guard(test_mutex_);
  testPicture_ = std::move(picture);
  return 0;
}

int CMpegVideoDecoderFilter::SetTestMode(int on) {
  {
    // The worker checks testMode_ under this mutex before it sleeps; changing it here keeps the
    // wake-up from being lost.
    std::lock_guard guard(queue_mutex_);
    testMode_ = on;
  }
  queue_changed_.notify_all();
  return 0;
}

}  // namespace zun::videodec
