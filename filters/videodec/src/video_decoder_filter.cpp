// The video decoder filter's making, its registry setting and its media types.
#include "video_decoder_filter.h"

#include "com/task_memory.h"
#include "media/results.h"
#include "win/registry.h"

namespace zun::videodec {

namespace {

constexpr int32_t kFramesDecodedDefault = 7;
// Keeps the low six bits: a stored 0x47 becomes 7.
constexpr int32_t kFramesDecodedBits = 0x3F;
// The output frames: the one being decoded into, and those decoded ahead of the renderer.
constexpr LONG kOutputBuffers = 5;
constexpr LONG kOutputBufferSlack = 64;
constexpr int32_t kTestPictureWidth = 540, kTestPictureHeight = 720;

}  // namespace

int32_t ReadFramesDecodedMask() {
  DWORD value = kFramesDecodedDefault;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_CURRENT_USER, kVideoDecoderKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    DWORD type = 0;
    DWORD read = 0;
    DWORD size = sizeof read;
    // The value goes into a separate variable and is taken over only if it is a REG_DWORD of full
    // size; a missing or mistyped value leaves the default.
    if (RegQueryValueEx(key, "VideoFramesDecoded", nullptr, &type, reinterpret_cast<LPBYTE>(&read), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof read) {
      value = read;
    }
    RegCloseKey(key);
  }
  return static_cast<int32_t>(value & kFramesDecodedBits);
}

// ---------------------------------------------------------------------------------------
// Construction

CMpegVideoDecoderFilter::CMpegVideoDecoderFilter(IUnknown* outer)
    : CTransformFilter(kVideoDecoderObjectName, outer, CLSID_MpegVideoDecoder),
      framesDecodedMask_(ReadFramesDecodedMask()),
      rgbAllowed_(!OverlaySurfaceAvailable()) {
  // QualityState starts with a mask of its own, so the registry's mask has to be put in before the
  // first picture. ApplyLateness returns to that same mask once the renderer is on time.
  quality_.pictureMask = framesDecodedMask_;
  testPicture_.width = kTestPictureWidth;
  testPicture_.height = kTestPictureHeight;
}

CMpegVideoDecoderFilter::~CMpegVideoDecoderFilter() {
  // A filter released while streaming still stops its worker first.
  if (worker_.joinable()) StopStreaming();
  // Freed only after the worker has been told to stop, since it serves the still requests. Either
  // pointer may be null, which CoTaskMemFree accepts.
  CoTaskMemFree(snapshotImage_);
  CoTaskMemFree(captureImage_);
}

// result is written only on failure. Exceptions of every kind are caught and reported as
// E_OUTOFMEMORY, since none may cross a COM boundary.
CUnknown* CMpegVideoDecoderFilter::CreateInstance(IUnknown* outer, HRESULT* result) {
  try {
    return new CMpegVideoDecoderFilter(outer);
  } catch (...) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

// Each cast picks the base subobject whose table matches the interface asked for; returning plain
// this would hand out the wrong one. Other interfaces are left to the base class.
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

// The caller frees pElems with CoTaskMemFree. The count stays 0 until the allocation has
// succeeded, so a failure leaves an empty list.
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
  // The check works on a copy, so a refused type leaves the agreed format as it was. The current
  // deinterlace mode goes in with the copy and is stored again afterwards, as the check may change
  // it.
  InputFormat format = input_format_;
  format.deinterlaceMode = deinterlaceMode_;
  const HRESULT result = zun::videodec::CheckInputType(*input, format);
  if (result != S_OK) return result;
  input_format_ = format;
  deinterlaceMode_ = format.deinterlaceMode;
  // Taken inside the filter lock, as in GetMediaType; taking the two in the opposite order
  // elsewhere could deadlock.
  std::lock_guard guard(callbacks_mutex_);
  agreedAspectX_ = format.aspectX;
  agreedAspectY_ = format.aspectY;
  return S_OK;
}

// The output type is judged alone, whatever the input type is.
HRESULT CMpegVideoDecoderFilter::CheckTransform(const CMediaType*, const CMediaType* output) {
  if (output == nullptr) return E_POINTER;
  return CheckOutputType(*output);
}

HRESULT CMpegVideoDecoderFilter::GetMediaType(int position, CMediaType* type) {
  CAutoLock lock(&filter_lock_);
  InputFormat format = input_format_;
  {
    // The aspect offered comes from the agreed values, which replace those in the copied input
    // format.
    std::lock_guard guard(callbacks_mutex_);
    format.aspectX = agreedAspectX_;
    format.aspectY = agreedAspectY_;
  }
  return OfferedOutputType(position, InputPin()->CurrentMediaType(), format, rgbAllowed_, type);
}

void CMpegVideoDecoderFilter::SetOutputFormatFrom(const CMediaType& type) {
  OutputFormat format{};
  int32_t stride = 0;
  // Format and stride change together; a type that cannot be read leaves both as they were.
  if (!OutputFormatOf(type, &format, &stride)) return;
  decoderState_.outputFormat = format;
  decoderState_.outputStride = stride;
}

HRESULT CMpegVideoDecoderFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
  if (direction == PINDIR_INPUT) {
    const bool pes = type->majortype == MEDIATYPE_MPEG2_PES;
    pes_input_ = pes;
    // The condition covers both tests: PES and MPEG-1 packet input give 0, because their samples
    // begin with a packet header to be parsed. MPEG1Payload, for example, gives 1.
    rawPayload_ = pes || type->subtype == MEDIASUBTYPE_MPEG1Packet ? 0 : 1;
  } else {
    SetOutputFormatFrom(*type);
  }
  return S_OK;
}

HRESULT CMpegVideoDecoderFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (allocator == nullptr || request == nullptr) return E_POINTER;
  const CMediaType& type = OutputPin()->CurrentMediaType();
  LONG frame_bytes = static_cast<LONG>(type.lSampleSize);
  // A type may leave lSampleSize at 0; the bitmap header's image size then stands in.
  if (frame_bytes == 0) {
    if (const BITMAPINFOHEADER* picture = zun::media::BitmapHeader(type)) {
      frame_bytes = static_cast<LONG>(picture->biSizeImage);
    }
  }
  request->cBuffers = kOutputBuffers;
  // A YUY2 picture of 720 by 576 takes 829440 bytes, so 829504 are requested.
  request->cbBuffer = frame_bytes + kOutputBufferSlack;
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT result = allocator->SetProperties(request, &actual);
  if (FAILED(result)) return result;
  // SetProperties can succeed and still grant less than was asked, so the actual values are
  // compared too.
  if (actual.cBuffers < request->cBuffers || actual.cbBuffer < request->cbBuffer) return E_INVALIDARG;
  return S_OK;
}

}  // namespace zun::videodec
