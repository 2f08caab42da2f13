/*
 * Passes uncompressed video through unchanged while keeping track of how it should be placed on
 * screen. Frames in YUY2, RGB24 or RGB32 are copied from input sample to output sample. The input
 * pin sets the aspect-ratio mode on the filter, the filter takes the picture's aspect from the
 * connection type or from types attached to samples, and the output pin hands both to whoever asks
 * through IZunVideoPlacement. The aspect is shared between these paths under aspect_mutex_.
 */
#include "av/overlay_mixer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "com/factory.h"
#include "media/guids.h"
#include "media/registry.h"
#include "media/results.h"

namespace zun::av {

namespace {

constexpr LONG kOutputBuffers = 2;

// A negative biHeight marks a top-down picture and is accepted; only 0 is refused. The width has
// to be positive, which FrameBytes relies on when it casts it to an unsigned type.
bool IsMixerVideoType(const AM_MEDIA_TYPE& type) {
  if (type.majortype != MEDIATYPE_Video) return false;
  if (type.subtype != MEDIASUBTYPE_YUY2 && type.subtype != MEDIASUBTYPE_RGB24 && type.subtype != MEDIASUBTYPE_RGB32) {
    return false;
  }
  const BITMAPINFOHEADER* picture = PictureHeaderOf(type);
  return picture != nullptr && picture->biWidth > 0 && picture->biHeight != 0;
}

// Rows are padded to a multiple of 4 bytes. An RGB24 picture 5 pixels wide has 15 bytes per row,
// padded to 16, so with a height of 240 or -240 it takes 3840 bytes. A type without a picture
// header gives 0.
std::size_t FrameBytes(const AM_MEDIA_TYPE& type) {
  const BITMAPINFOHEADER* picture = PictureHeaderOf(type);
  if (picture == nullptr) return 0;
  const std::size_t height = static_cast<std::size_t>(picture->biHeight < 0 ? -picture->biHeight : picture->biHeight);
  const std::size_t stride =
      (static_cast<std::size_t>(picture->biWidth) * picture->biBitCount / 8 + 3) & ~std::size_t{3};
  return stride * height;
}

// The mixer's input: IMixerPinConfig sets the aspect-ratio mode.
class CMixerInputPin final : public CTransformInputPin, public IMixerPinConfig {
 public:
  CMixerInputPin(COverlayMixer* mixer, HRESULT* result)
      : CTransformInputPin(L"Overlay Mixer input", mixer, result, kOverlayMixerInputPin), mixer_(mixer) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IMixerPinConfig) return GetInterface(static_cast<IMixerPinConfig*>(this), object);
    return CTransformInputPin::NonDelegatingQueryInterface(riid, object);
  }
  HRESULT SetAspectRatioMode(AM_ASPECT_RATIO_MODE mode) override {
    // The range test relies on the modes being consecutive enum values with these two at the ends.
    if (mode < AM_ARMODE_STRETCHED || mode > AM_ARMODE_STRETCHED_AS_PRIMARY) return E_INVALIDARG;
    // Stored on the filter and not on the pin, because the output pin's GetPlacement has to report
    // the same mode.
    mixer_->SetAspectMode(mode);
    return S_OK;
  }
  HRESULT GetAspectRatioMode(AM_ASPECT_RATIO_MODE* mode) override {
    if (mode == nullptr) return E_POINTER;
    *mode = mixer_->AspectMode();
    return S_OK;
  }
  // Any picture the mixer shows, whatever the output carries now: when the size changes
  // (the decoder reconnects with a new picture) the output is connected again in the new
  // type once this connection is made.
  HRESULT CheckMediaType(const CMediaType* type) override { return mixer_->CheckInputType(type); }

 private:
  // Plain pointer back to the filter, which owns this pin through input_, so the pin never has to
  // release it.
  COverlayMixer* const mixer_;
};

// The mixer's output: the renderer behind asks it where the picture goes.
class CMixerOutputPin final : public CTransformOutputPin, public IZunVideoPlacement {
 public:
  CMixerOutputPin(COverlayMixer* mixer, HRESULT* result)
      : CTransformOutputPin(L"Overlay Mixer output", mixer, result, kOverlayMixerOutputPin), mixer_(mixer) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IZunVideoPlacement) return GetInterface(static_cast<IZunVideoPlacement*>(this), object);
    return CTransformOutputPin::NonDelegatingQueryInterface(riid, object);
  }
  // Reads the current values at each call, so a renderer has to ask again to notice a new mode or
  // a change of picture. If either pointer is null, neither value is written.
  HRESULT GetPlacement(AM_ASPECT_RATIO_MODE* mode, SIZE* aspect) override {
    if (mode == nullptr || aspect == nullptr) return E_POINTER;
    *mode = mixer_->AspectMode();
    *aspect = mixer_->PictureAspect();
    return S_OK;
  }

 private:
  COverlayMixer* const mixer_;
};

}  // namespace

CUnknown* COverlayMixer::CreateInstance(IUnknown* outer, HRESULT* result) {
  // Running out of memory is turned into a null object and E_OUTOFMEMORY, so no exception reaches
  // the COM caller.
  try {
    return new COverlayMixer(outer);
  } catch (const std::bad_alloc&) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
}

COverlayMixer::COverlayMixer(IUnknown* outer) : CTransformFilter(kOverlayMixerName, outer, CLSID_OverlayMixer) {
  HRESULT result = S_OK;
  input_ = std::make_unique<CMixerInputPin>(this, &result);
  output_ = std::make_unique<CMixerOutputPin>(this, &result);
}

COverlayMixer::~COverlayMixer() = default;

SIZE COverlayMixer::PictureAspect() const {
  // Copied under the lock so that both numbers come from the same picture even if Transform is
  // changing them.
  std::lock_guard lock(aspect_mutex_);
  return aspect_;
}

HRESULT COverlayMixer::CheckInputType(const CMediaType* input) {
  if (input == nullptr) return E_POINTER;
  return IsMixerVideoType(*input) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// Transform copies bytes without converting, so the subtype and size must be equal. The heights
// are compared with their sign: 480 against -480 is refused, as the picture would come out upside
// down. The input type must already have passed CheckInputType, since its header is used without a
// null test.
HRESULT COverlayMixer::CheckTransform(const CMediaType* input, const CMediaType* output) {
  if (input == nullptr || output == nullptr) return E_POINTER;
  if (!IsMixerVideoType(*output) || output->subtype != input->subtype) return VFW_E_TYPE_NOT_ACCEPTED;
  const BITMAPINFOHEADER* in = PictureHeaderOf(*input);
  const BITMAPINFOHEADER* out = PictureHeaderOf(*output);
  if (in->biWidth != out->biWidth || in->biHeight != out->biHeight) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// The only type offered is the one the input is connected with, so the input has to be connected
// before the output.
HRESULT COverlayMixer::GetMediaType(int position, CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  if (!InputPin()->IsConnected()) return VFW_E_NOT_CONNECTED;
  if (position > 0) return VFW_S_NO_MORE_ITEMS;
  *type = InputPin()->CurrentMediaType();
  return S_OK;
}

HRESULT COverlayMixer::SetMediaType(PIN_DIRECTION direction, const CMediaType* type) {
  // The output's type says nothing new about the picture, so only the input side updates the
  // aspect.
  if (direction == PINDIR_INPUT && type != nullptr) {
    std::lock_guard lock(aspect_mutex_);
    aspect_ = PictureAspectOf(*type);
  }
  return S_OK;
}

HRESULT COverlayMixer::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  if (allocator == nullptr || request == nullptr) return E_POINTER;
  // Sized from the input's type, which CheckTransform forces the output to match. For 720x480 in
  // YUY2 that is 1440 * 480 = 691200 bytes.
  const std::size_t bytes = FrameBytes(InputPin()->CurrentMediaType());
  if (bytes == 0) return E_UNEXPECTED;
  request->cBuffers = std::max(request->cBuffers, kOutputBuffers);
  request->cbBuffer = std::max(request->cbBuffer, static_cast<LONG>(bytes));
  // Raises an alignment left at 0 to 1, meaning no special alignment.
  request->cbAlign = std::max<LONG>(request->cbAlign, 1);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT result = allocator->SetProperties(request, &actual);
  if (FAILED(result)) return result;
  // The allocator may grant less than asked, and a buffer smaller than a frame would make
  // Transform drop pictures.
  return actual.cbBuffer < static_cast<LONG>(bytes) ? E_FAIL : S_OK;
}

HRESULT COverlayMixer::Transform(IMediaSample* input, IMediaSample* output) {
  BYTE* source = nullptr;
  BYTE* target = nullptr;
  if (FAILED(input->GetPointer(&source)) || FAILED(output->GetPointer(&target))) return E_POINTER;
  // A type that travels with the sample (an aspect or size change) goes on with it.
  AM_MEDIA_TYPE* attached = nullptr;
  if (input->GetMediaType(&attached) == S_OK && attached != nullptr) {
    {
      std::lock_guard lock(aspect_mutex_);
      // Updated before the sample goes downstream, so a renderer that asks for the placement on
      // receiving it gets the new aspect.
      aspect_ = PictureAspectOf(*attached);
    }
    output->SetMediaType(attached);
    // GetMediaType hands over an allocated copy that the caller has to free.
    DeleteMediaType(attached);
  }
  const LONG length = input->GetActualDataLength();
  // The sign is tested before the cast to size_t below, where a negative length would become a
  // huge copy.
  if (length < 0 || length > output->GetSize()) return S_FALSE;  // does not fit: dropped
  std::memcpy(target, source, static_cast<std::size_t>(length));
  output->SetActualDataLength(length);
  return S_OK;
}

namespace {

zun::media::FilterRegistration OverlayMixerRegistration() {
  zun::media::PinRegistration input;
  input.name = kOverlayMixerInputPin;
  // A null subtype registers the pin for video in general; the limit to three formats is applied
  // by IsMixerVideoType when a pin connects.
  input.media_types = {{MEDIATYPE_Video, GUID_NULL}};
  zun::media::PinRegistration output;
  output.name = kOverlayMixerOutputPin;
  output.output = true;
  output.media_types = {{MEDIATYPE_Video, GUID_NULL}};
  // Made by class id where a program wants it; never picked to render a pin.
  return zun::media::FilterRegistration{CLSID_OverlayMixer, kOverlayMixerName, MERIT_DO_NOT_USE, {input, output}};
}

const zun::com::ClassRegistration overlay_mixer_class{CLSID_OverlayMixer, kOverlayMixerName,
                                                      &COverlayMixer::CreateInstance};
const zun::media::FilterRegistrationScope overlay_mixer_filter{OverlayMixerRegistration()};

}  // namespace

}  // namespace zun::av
