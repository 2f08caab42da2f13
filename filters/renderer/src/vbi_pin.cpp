/*
 * Accepts a VBI type by its sample size alone and passes one line of each sample on for captions.
 * CheckMediaType sets the decoder's slicer as it accepts a size, so the last accepted size governs
 * the lines that Receive hands over later. Samples that carry no usable line still return S_OK,
 * which keeps the stream running.
 */
#include "vbi_pin.h"

#include "com/ptr.h"
#include "media/guids.h"
#include "media/sample2.h"
#include "video_renderer_filter.h"

namespace zun::renderer {

namespace {

// The capture's VBI sample sizes and the slicer settings they imply.
constexpr long kNarrowSampleSizes[] = {17268, 17280, 17376};
constexpr long kWideSampleSizes[] = {19200, 20400};

}  // namespace

CVbiInputPin::CVbiInputPin(CVideoRendererFilter* renderer, CCritSec* filter_lock, HRESULT* result)
    : CBaseInputPin(L"VBI input pin", renderer, filter_lock, result, L"VBI"), renderer_(renderer) {}

HRESULT CVbiInputPin::CheckMediaType(const CMediaType* type) {
  if (type == nullptr) return E_POINTER;
  for (long size : kNarrowSampleSizes) {
    if (static_cast<long>(type->lSampleSize) == size) {
      renderer_->Captions().SetSlicer(kBitPeriodNarrow, kStartOffsetNarrow);
      return S_OK;
    }
  }
  for (long size : kWideSampleSizes) {
    if (static_cast<long>(type->lSampleSize) == size) {
      renderer_->Captions().SetSlicer(kBitPeriodWide, kStartOffsetWide);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

HRESULT CVbiInputPin::Receive(IMediaSample* sample) {
  CAutoLock lock(&receive_lock_);
  // A result other than S_OK, success codes such as S_FALSE included, goes back before the sample
  // is touched.
  HRESULT result = CBaseInputPin::Receive(sample);
  if (result != S_OK) return result;
  const int mode = renderer_->CaptionMode();
  if (mode == kCaptionOff) return S_OK;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || data == nullptr) return S_OK;
  const LONG length = sample->GetActualDataLength();
  // Fewer than 12 bytes would give a line length of zero.
  if (length < kVbiLinesPerSample) return S_OK;
  zun::com::ComPtr<IMediaSample2> sample2;
  if (FAILED(sample->QueryInterface(IID_IMediaSample2, sample2.PutVoid()))) return S_OK;
  AM_SAMPLE2_PROPERTIES properties{};
  result = sample2->GetProperties(sizeof properties, reinterpret_cast<BYTE*>(&properties));
  if (FAILED(result)) return result;
  const bool field2 = (properties.dwTypeSpecificFlags & AM_VIDEO_FLAG_FIELD_MASK) != AM_VIDEO_FLAG_FIELD1;
  // 17280 bytes give 1440 a line, so the twelfth line starts at byte 15840.
  const std::size_t line_bytes = static_cast<std::size_t>(length) / kVbiLinesPerSample;
  renderer_->Captions().OnLine(data + line_bytes * kCaptionLineIndex, line_bytes, mode, field2);
  return S_OK;
}

}  // namespace zun::renderer
