/*
 * Serves one still picture per request from an MPEG video stream passing through a DirectShow
 * transform filter. GetCurrentImage raises a request generation, arms the filter and blocks;
 * Receive, on the upstream thread, strips packet headers and feeds the gatherer until a picture is
 * complete. DecodeGatheredPicture then runs the decoder, which calls back into GetOutputFrame for
 * memory and PictureReady for the result, and turns the picture into a snapshot image.
 * snapshotState_, guarded by snapshot_mutex_, links the two threads: 0 idle, 1 wanted, 2 image
 * ready, 4 image could not be made. StartStreaming must have created the decoder before Receive
 * accepts samples.
 */
#include "dec_capturer_filter.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "com/task_memory.h"
#include "media/events.h"
#include "media/results.h"
#include "videodec/packet_parser.h"
#include "videodec/still_image.h"
#include "win/clock.h"

namespace zun::deccap {

namespace {

using videodec::DecodeResult;
using videodec::OutputFormat;

constexpr size_t kGatherBytes = 0x230000;
constexpr int32_t kModeAuto = 0, kModeVideo = 1, kModeFilm = 2;
constexpr int32_t kDecodeAllPictures = 7;
constexpr uint8_t kSequenceEndCode[4] = {0x00, 0x00, 0x01, 0xB7};
constexpr LONG kOutputBuffers = 1;

}  // namespace

CDecCapturerFilter::CDecCapturerFilter(IUnknown* outer)
    : CTransformFilter(videodec::kVideoDecoderObjectName, outer, CLSID_DecCapturer), gatherer_(kGatherBytes) {
  decoderState_.keep_all_lines = 1;
}

CDecCapturerFilter::~CDecCapturerFilter() {
  // An image that was made but not collected by GetCurrentImage still belongs to the filter; a
  // null pointer is fine here.
  CoTaskMemFree(snapshotImage_);
}

CUnknown* CDecCapturerFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  // No exception may pass into the COM caller, so a throwing constructor becomes E_OUTOFMEMORY and
  // a null object; on success *result is left untouched.
  try {
    return new CDecCapturerFilter(outer);
  } catch (...) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

HRESULT CDecCapturerFilter::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  // Each cast picks the base subobject whose vtable matches the requested interface, so the
  // pointer handed out must come from that exact cast and not from this alone.
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), object);
  if (riid == IID_IZunVideoInfo) return GetInterface(static_cast<IZunVideoInfo*>(this), object);
  if (riid == IID_IZunSnapshot) return GetInterface(static_cast<IZunSnapshot*>(this), object);
  if (riid == IID_IZunCaptureFile) return GetInterface(static_cast<IZunCaptureFile*>(this), object);
  if (riid == IID_IZunVideoZoom) return GetInterface(static_cast<IZunVideoZoom*>(this), object);
  if (riid == IID_IZunDecoderTest) return GetInterface(static_cast<IZunDecoderTest*>(this), object);
  if (riid == IID_IZunDeinterlace) return GetInterface(static_cast<IZunDeinterlace*>(this), object);
  return CTransformFilter::NonDelegatingQueryInterface(riid, object);
}

HRESULT CDecCapturerFilter::GetPages(CAUUID* pages) {
  if (pages == nullptr) return E_POINTER;
  CAutoLock lock(&filter_lock_);
  // The count stays 0 until the array exists, so a failed allocation leaves an empty, consistent
  // result. The caller frees pElems with CoTaskMemFree.
  pages->cElems = 0;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (pages->pElems == nullptr) return E_OUTOFMEMORY;
  pages->cElems = 1;
  pages->pElems[0] = CLSID_DecCapturerPage;
  return S_OK;
}

// ---------------------------------------------------------------------------------------
// Media types: the decoder's input types; any video output, which never receives a sample.

HRESULT CDecCapturerFilter::CheckInputType(const CMediaType* input) {
  if (input == nullptr) return E_POINTER;
  CAutoLock lock(&filter_lock_);
  // The check works on a copy, so a refused type leaves the previously accepted format intact for
  // GetMediaType and StartStreaming.
  videodec::InputFormat format = input_format_;
  const HRESULT result = videodec::CheckInputType(*input, format);
  // The de-interlace mode stays as it is (Auto unless changed).
  if (result == S_OK) input_format_ = format;
  return result;
}

HRESULT CDecCapturerFilter::CheckTransform(const CMediaType*, const CMediaType* output) {
  if (output == nullptr) return E_POINTER;
  // Any video type whose picture header can be read.
  return output->majortype == MEDIATYPE_Video && zun::media::BitmapHeader(*output) != nullptr ? S_OK
                                                                                              : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDecCapturerFilter::GetMediaType(int position, CMediaType* type) {
  CAutoLock lock(&filter_lock_);
  return videodec::OfferedOutputType(position, InputPin()->CurrentMediaType(), input_format_,
                                     !videodec::OverlaySurfaceAvailable(), type);
}

HRESULT CDecCapturerFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
  if (direction == PINDIR_INPUT) {
    const bool pes = type->majortype == MEDIATYPE_MPEG2_PES;
    pes_input_ = pes;
    // Receive parses a header only when this is 0: PES input and MPEG-1 packets give 0, any other
    // input type gives 1 and is passed on as it comes.
    rawPayload_ = pes || type->subtype == MEDIASUBTYPE_MPEG1Packet ? 0 : 1;
  }
  return S_OK;
}

HRESULT CDecCapturerFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (allocator == nullptr || request == nullptr) return E_POINTER;
  request->cBuffers = kOutputBuffers;
  // A type with an lSampleSize of 0 still asks for one byte. What the allocator actually granted
  // is not looked at, only its result code.
  request->cbBuffer = std::max<LONG>(static_cast<LONG>(OutputPin()->CurrentMediaType().lSampleSize), 1);
  ALLOCATOR_PROPERTIES actual{};
  return allocator->SetProperties(request, &actual);
}

// ---------------------------------------------------------------------------------------
// Streaming: gathering and decoding on the upstream thread.

HRESULT CDecCapturerFilter::StartStreaming() {
  try {
    // DecoderHost is a private base, so the conversion has to be made here, inside the class;
    // make_unique could not do it itself.
    decoder_ = std::make_unique<videodec::CMpegVideoDecoder>(static_cast<videodec::DecoderHost&>(*this), decoderState_);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  decoderState_.mpeg1Syntax = input_format_.mpeg1Syntax;
  decoderState_.outputFormat = OutputFormat::Yuy2;
  gatherer_.Reset();
  // The gatherer has just been emptied, so a request made before streaming counts as seen. It is
  // still served, because armed_ is not cleared here.
  seen_generation_ = request_generation_.load();
  return S_OK;
}

HRESULT CDecCapturerFilter::StopStreaming() {
  // Without a decoder, Receive answers E_UNEXPECTED until the next StartStreaming.
  decoder_.reset();
  gatherer_.Reset();
  picture_.clear();
  return S_OK;
}

HRESULT CDecCapturerFilter::Receive(IMediaSample* sample) {
  if (decoder_ == nullptr) return E_UNEXPECTED;
  const uint64_t generation = request_generation_.load();
  if (generation != seen_generation_) {
    // A new request: whatever was gathered for an earlier one goes.
    seen_generation_ = generation;
    gatherer_.Reset();
  }
  // With no still wanted, samples are dropped before any parsing. This and the other early exits
  // return S_OK so that upstream keeps sending.
  if (!armed_) return S_OK;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data))) return S_OK;
  const LONG actual = sample->GetActualDataLength();
  // A negative length is treated as an empty sample.
  std::span<const uint8_t> bytes(data, actual > 0 ? static_cast<size_t>(actual) : 0);
  if (rawPayload_ == 0) {
    const auto payload = pes_input_ ? videodec::ParsePesPacketHeader(bytes) : videodec::ParseMpeg1PacketHeader(bytes);
    if (!payload) return S_OK;
    bytes = bytes.subspan(payload->offset, payload->length);
  }
  // Feed returns true once a whole picture is held; until then each sample only adds to it.
  if (!gatherer_.Feed(bytes)) return S_OK;
  // If the generation has moved on, say from 5 to 6 while this sample was being fed, the filter
  // stays armed and the next sample starts a fresh gathering for request 6.
  if (request_generation_.load() == seen_generation_) armed_ = false;
  DecodeGatheredPicture();
  gatherer_.Reset();
  return S_OK;
}

void CDecCapturerFilter::DecodeGatheredPicture() {
  // Bits left from an earlier still must not run into this picture, since the stills are not
  // adjacent in the stream.
  decoder_->ResetBitstream();
  videodec::BitstreamBuffer& input = decoder_->Input();
  input.Append(gatherer_.Picture());
  // The end code puts a start code behind the picture's last bytes, where the gathered data would
  // otherwise just stop.
  input.Append(std::span<const uint8_t>(kSequenceEndCode, sizeof kSequenceEndCode));
  picture_written_ = false;
  bool failed = false;
  try {
    // One picture can take several Decode calls. The loop ends when the input is used up or
    // damaged, and after eight steps at the latest.
    for (int step = 0; step < 8; ++step) {
      decoderState_.decodeMask = kDecodeAllPictures;
      const DecodeResult result = decoder_->Decode();
      if (result == DecodeResult::StreamError) failed = true;
      if (result == DecodeResult::DataExhausted || result == DecodeResult::StreamError) break;
    }
  } catch (...) {
    // An exception counts as a stream error and does not leave the streaming thread's call.
    failed = true;
  }
  if (failed) {
    decoderState_.sequenceSeen = 0;
    NotifyEvent(EC_STREAM_ERROR_STILLPLAYING, 0, 0);
  }
  std::lock_guard guard(snapshot_mutex_);
  // State 1 means a caller is still waiting; after a timeout it is 0 and the picture is dropped.
  // The test is on picture_written_, not on failed, so a picture finished before an error can
  // still be used.
  if (snapshotState_ != 1 || !picture_written_) return;
  videodec::OutputPicture still;
  still.bytes = picture_;
  still.format = OutputFormat::Yuy2;
  still.stride = decoderState_.outputStride;
  still.width = decoderState_.horizontalSize;
  still.height = decoderState_.verticalSize;
  // The pointer is cleared as the old image is freed, so it never refers to freed memory while the
  // new one is made.
  CoTaskMemFree(std::exchange(snapshotImage_, nullptr));
  snapshotImage_ = videodec::MakeSnapshotImage(still);
  // State 4 also ends the wait, so the caller returns at once without an image instead of sitting
  // out its timeout.
  snapshotState_ = snapshotImage_ != nullptr ? 2 : 4;
  snapshot_changed_.notify_all();
}

videodec::OutputFrame CDecCapturerFilter::GetOutputFrame() {
  // A YUY2 picture of the full size: rows of ((width x 16 + 31) / 8) bytes, down to 4.
  const int32_t width = decoderState_.horizontalSize, height = decoderState_.verticalSize;
  // Width 720 gives 11551 / 8 = 1443, masked to 1440; width 721 gives 1445, masked to 1444. The
  // result is two bytes per pixel, rounded up to a multiple of 4.
  decoderState_.outputStride = ((width * 16 + 31) / 8) & ~3;
  // The decoder writes straight into this vector, so the returned pointer holds only until
  // picture_ is next assigned or cleared.
  picture_.assign(static_cast<size_t>(decoderState_.outputStride) * static_cast<size_t>(height), 0);
  return {picture_.data(), picture_.size()};
}

void CDecCapturerFilter::PictureReady(const videodec::PictureView& picture) {
  // Every picture overwrites the flag, so the last one reported decides. A B picture does not
  // count, nor does one without an output buffer.
  picture_written_ = picture.pictureCodingType != videodec::kBidirectionallyCoded && !picture_.empty();
  VideoSizeCallback sizeCallback = nullptr;
  AspectRatioCallback aspectCallback = nullptr;
  const int32_t x = decoderState_.aspectX, y = decoderState_.aspectY;
  {
    // Callbacks are only copied under the lock and run after it is released, so they may call
    // GetVideoSize or the setters without deadlock. The stored aspect starts at 4:3, so a 4:3
    // stream triggers no aspect callback at first.
    std::lock_guard guard(info_mutex_);
    if (picture.width != picture_width_ || picture.height != picture_height_) sizeCallback = sizeCallback_;
    if (x != aspectX_ || y != aspectY_) aspectCallback = aspectCallback_;
    picture_width_ = picture.width;
    picture_height_ = picture.height;
    aspectX_ = x;
    aspectY_ = y;
  }
  if (sizeCallback != nullptr) sizeCallback(picture.width, picture.height);
  if (aspectCallback != nullptr) aspectCallback(x, y);
}

void CDecCapturerFilter::SetCodedSize(int width, int height) {
  std::lock_guard guard(info_mutex_);
  codedWidth_ = width;
  codedHeight_ = height;
}

int CDecCapturerFilter::DeinterlaceMode() const {
  const int32_t mode = deinterlaceMode_.load();
  // A mode other than Auto is returned exactly as SetDeinterlaceMode stored it, without a range
  // check.
  if (mode != kModeAuto) return mode;
  // Auto: blend interlaced MPEG-2 pictures, keep progressive and MPEG-1 ones.
  return decoderState_.mpeg1Picture == 0 && decoderState_.progressive_frame == 0 ? kModeVideo : kModeFilm;
}

// ---------------------------------------------------------------------------------------
// Interfaces

int CDecCapturerFilter::GetCurrentImage(BYTE** image, int timeout_ms, int reserved) {
  // A new gathering starts with every call.
  ++request_generation_;
  // This happens before the arguments are checked, so a refused call also restarts the gathering,
  // but it does not set the state to 1 and so asks for no image.
  armed_ = true;
  if (image == nullptr || reserved != 0) return 1;
  {
    std::lock_guard guard(snapshot_mutex_);
    snapshotState_ = 1;
  }
  // Negative timeouts become 0 and odd ones drop to the even value below: 1001 waits 1000 ms, 1
  // does not wait.
  const int wait = std::max(timeout_ms, 0) & ~1;
  zun::win::CurrentClock().WaitFor(std::chrono::milliseconds(wait),
                                   [this](std::optional<std::chrono::nanoseconds> block) {
                                     std::unique_lock guard(snapshot_mutex_);
                                     // Testing the state keeps a spurious wake-up from ending the
                                     // wait, and catches an image finished before the wait began.
                                     auto served = [this] { return snapshotState_ != 1; };
                                     // No block length means waiting without a limit until the
                                     // state changes.
                                     if (!block) {
                                       snapshot_changed_.wait(guard, served);
                                       return true;
                                     }
                                     return snapshot_changed_.wait_for(guard, *block, served);
                                   });
  // After a timeout this stops the streaming thread from gathering for a caller that has gone.
  armed_ = false;
  std::lock_guard guard(snapshot_mutex_);
  // Going back to 0 under the lock makes a decode that finishes later discard its picture. In
  // state 2 the image passes to the caller, who must release it with CoTaskMemFree.
  const int32_t state = std::exchange(snapshotState_, 0);
  *image = state == 2 ? std::exchange(snapshotImage_, nullptr) : nullptr;
  return *image != nullptr ? 0 : 1;
}

int CDecCapturerFilter::GetVideoSize(int* width, int* height) {
  std::lock_guard guard(info_mutex_);
  // Both values are 0 until a first picture has been reported; either pointer may be null.
  if (width != nullptr) *width = picture_width_;
  if (height != nullptr) *height = picture_height_;
  return 0;
}

int CDecCapturerFilter::GetAspectRatio(int* x, int* y) {
  std::lock_guard guard(info_mutex_);
  if (x != nullptr) *x = aspectX_;
  if (y != nullptr) *y = aspectY_;
  return 0;
}

int CDecCapturerFilter::SetSizeCallback(VideoSizeCallback callback) {
  std::lock_guard guard(info_mutex_);
  // Null turns the callback off. PictureReady may already have copied the old pointer, so one more
  // call to it can arrive after this returns.
  sizeCallback_ = callback;
  return 0;
}

int CDecCapturerFilter::SetAspectCallback(AspectRatioCallback callback) {
  std::lock_guard guard(info_mutex_);
  aspectCallback_ = callback;
  return 0;
}

// Nothing is delivered, so a zoom has nothing to act on; the requests are taken.
int CDecCapturerFilter::SetZoomRect(int left, int top, int right, int bottom) {
  if (IsStopped()) return 1;
  return std::max(left, 0) == std::max(right, 0) || std::max(top, 0) == std::max(bottom, 0) ? 1 : 0;
}

int CDecCapturerFilter::GetPictureSize(int* width, int* height) {
  std::lock_guard guard(info_mutex_);
  // This is the size the decoder gave to SetCodedSize, kept apart from the picture size that
  // GetVideoSize returns.
  if (width != nullptr) *width = codedWidth_;
  if (height != nullptr) *height = codedHeight_;
  return 0;
}

int CDecCapturerFilter::ResetZoom() {
  return 0;
}

int CDecCapturerFilter::SetDeinterlaceMode(int mode) {
  deinterlaceMode_ = mode;
  return 0;
}

int CDecCapturerFilter::GetDeinterlaceMode(int* mode) {
  if (mode != nullptr) *mode = deinterlaceMode_;
  return 0;
}

// Capture requests are taken but never served: stills come through IZunSnapshot.
int CDecCapturerFilter::RequestCapture(const char* path, BOOL to_file) {
  // The path length matters only when a file is asked for; a path over the limit returns 0 and
  // leaves the capture state as it was.
  if (to_file != 0 && path != nullptr && std::strlen(path) > videodec::kCapturePathChars) return 0;
  std::lock_guard guard(capture_mutex_);
  captureState_ = 1;
  return 1;
}

int CDecCapturerFilter::GetCaptureState(BYTE**) {
  std::lock_guard guard(capture_mutex_);
  return captureState_;
}

int CDecCapturerFilter::SetTestPicture(BYTE* block) {
  // The filter takes ownership of the block and frees it at once, so it must come from
  // CoTaskMemAlloc and not be used afterwards.
  CoTaskMemFree(block);
  return 0;
}

int CDecCapturerFilter::SetTestMode(int on) {
  testMode_ = on;
  return 0;
}

}  // namespace zun::deccap
