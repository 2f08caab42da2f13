// The outside preview transform: "XForm In" takes the capture's preview picture and
// "XForm Out" passes a copy on in a type the Overlay Mixer takes. YUY2, RGB24 and RGB32
// pictures go on as they are; RGB555 pictures (the capture's fallback format) become RGB32,
// line order kept.
#include <algorithm>
#include <cstring>
#include <new>

#include "com/factory.h"
#include "media/format.h"
#include "media/media_type.h"
#include "media/outside_components.h"
#include "media/registry.h"
#include "media/transform.h"

namespace zun::outside {
namespace {

// The name given to the base class and to both registrations at the end, so they stay in step.
constexpr wchar_t kFilterName[] = L"Outside Preview Transform";
constexpr LONG kOutputBuffers = 3;
constexpr WORD kRgb32Bits = 32;
constexpr WORD kRgb555Bits = 16;
constexpr unsigned kFiveBits = 0x1F;

bool PassesAsItIs(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB32;
}

// Bytes per picture line, rounded up to a multiple of four as Windows bitmaps require. Five pixels
// of 16 bits take 10 bytes and give (10 + 3) & ~3 = 12, so two bytes of padding end each line.
LONG Stride(LONG width, WORD bits) {
  return (width * bits / 8 + 3) & ~LONG{3};
}

// 5-bit channel to 8 bits, the top bits repeated below.
std::uint8_t Expand(unsigned five) {
  // Shifting alone would leave full brightness at 248; repeating the top bits makes 31 become 248
  // | 7 = 255, while 0 stays 0 and 16 becomes 128 | 4 = 132.
  return static_cast<std::uint8_t>((five << 3) | (five >> 2));
}

class CPreviewTransform final : public CTransformFilter {
 public:
  explicit CPreviewTransform(IUnknown* outer) : CTransformFilter(kFilterName, outer, CLSID_OutsidePreviewTransform) {}

  static CUnknown* Create(IUnknown* outer, HRESULT* result) {
    auto* filter = new (std::nothrow) CPreviewTransform(outer);
    if (filter == nullptr) *result = E_OUTOFMEMORY;
    return filter;
  }

  // A negative height is valid, as it marks a picture stored from the top line down; zero is
  // refused. CheckTransform relies on S_OK here meaning that the input has a bitmap header.
  HRESULT CheckInputType(const CMediaType* input) override {
    if (input->majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
    if (!PassesAsItIs(input->subtype) && input->subtype != MEDIASUBTYPE_RGB555) return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER* picture = zun::media::BitmapHeader(*input);
    return picture != nullptr && picture->biWidth > 0 && picture->biHeight != 0 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

  HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) override {
    if (CheckInputType(input) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
    CMediaType wanted;
    if (FAILED(OutputTypeFor(*input, &wanted)) || output->majortype != wanted.majortype ||
        output->subtype != wanted.subtype) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const BITMAPINFOHEADER* in = zun::media::BitmapHeader(*input);
    const BITMAPINFOHEADER* out = zun::media::BitmapHeader(*output);
    // The heights are compared with their signs, so an output of +480 lines is refused for an
    // input of -480: Transform does not turn pictures over. `in` needs no null test because
    // CheckInputType has already found the header.
    return out != nullptr && out->biWidth == in->biWidth && out->biHeight == in->biHeight ? S_OK
                                                                                          : VFW_E_TYPE_NOT_ACCEPTED;
  }

  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (!input_->IsConnected()) return VFW_E_NOT_CONNECTED;
    if (position < 0) return E_INVALIDARG;
    // There is one output type per input type, so the list ends after position 0.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    return OutputTypeFor(input_->CurrentMediaType(), type);
  }

  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    const BITMAPINFOHEADER* picture = zun::media::BitmapHeader(output_->CurrentMediaType());
    if (picture == nullptr) return E_UNEXPECTED;
    request->cBuffers = kOutputBuffers;
    // Sized from the agreed output type, so RGB555 input is counted at 32 bits: 720 x 576 needs
    // 2880 * 576 = 1,658,880 bytes. The absolute value is needed because top-down pictures have a
    // negative height.
    request->cbBuffer = Stride(picture->biWidth, picture->biBitCount) * std::abs(picture->biHeight);
    request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT result = allocator->SetProperties(request, &actual);
    if (FAILED(result)) return result;
    // SetProperties may succeed with smaller buffers than requested, so the size really granted is
    // checked before a whole picture is counted on.
    return actual.cbBuffer >= request->cbBuffer ? S_OK : E_FAIL;
  }

  HRESULT Transform(IMediaSample* input, IMediaSample* output) override {
    BYTE* in = nullptr;
    BYTE* out = nullptr;
    if (FAILED(input->GetPointer(&in)) || FAILED(output->GetPointer(&out))) return E_POINTER;
    const CMediaType& in_type = input_->CurrentMediaType();
    const BITMAPINFOHEADER* picture = zun::media::BitmapHeader(in_type);
    if (picture == nullptr) return E_UNEXPECTED;
    const LONG width = picture->biWidth;
    const LONG lines = std::abs(picture->biHeight);
    const LONG in_length = input->GetActualDataLength();
    if (PassesAsItIs(in_type.subtype)) {
      // Cut to the output buffer, so an oversized sample loses its tail instead of being written
      // past the end. The lower bound of zero on the next line keeps a negative length from
      // turning into a huge size_t.
      const LONG length = std::min(in_length, output->GetSize());
      std::memcpy(out, in, static_cast<std::size_t>(std::max<LONG>(length, 0)));
      output->SetActualDataLength(length);
      return S_OK;
    }
    const LONG in_stride = Stride(width, kRgb555Bits);
    const LONG out_stride = Stride(width, kRgb32Bits);
    // Converts the lines that are complete in the input and fit in the output. At width 5 the
    // strides are 12 and 20, so an input of 100 bytes yields 100 / 12 = 8 lines and the last 4
    // bytes are ignored.
    const LONG whole_lines = std::min(lines, std::min(in_length / in_stride, output->GetSize() / out_stride));
    for (LONG y = 0; y < whole_lines; ++y) {
      const BYTE* from = in + static_cast<std::ptrdiff_t>(y) * in_stride;
      BYTE* to = out + static_cast<std::ptrdiff_t>(y) * out_stride;
      for (LONG x = 0; x < width; ++x) {
        // RGB555 pixels are little-endian words with blue in the low five bits, then green, then
        // red. The word 0x7C00 is pure red and is written as the bytes 0, 0, 255, 0, since RGB32
        // stores blue first and leaves the fourth byte unused.
        const unsigned pixel = static_cast<unsigned>(from[2 * x]) | (static_cast<unsigned>(from[2 * x + 1]) << 8);
        to[4 * x] = Expand(pixel & kFiveBits);
        to[4 * x + 1] = Expand((pixel >> 5) & kFiveBits);
        to[4 * x + 2] = Expand((pixel >> 10) & kFiveBits);
        to[4 * x + 3] = 0;
      }
    }
    output->SetActualDataLength(whole_lines * out_stride);
    return S_OK;
  }

 private:
  // Decides the output type for GetMediaType and CheckTransform alike, so what is offered is also
  // what is accepted. Subtypes that pass through keep the input type whole; RGB555 gets a newly
  // built RGB32 type.
  static HRESULT OutputTypeFor(const CMediaType& input, CMediaType* output) {
    const BITMAPINFOHEADER* picture = zun::media::BitmapHeader(input);
    if (picture == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    if (PassesAsItIs(input.subtype)) {
      *output = input;
      return S_OK;
    }
    VIDEOINFOHEADER header{};
    header.rcSource = RECT{0, 0, picture->biWidth, std::abs(picture->biHeight)};
    header.rcTarget = header.rcSource;
    header.AvgTimePerFrame = zun::media::AverageTimePerFrame(input);
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = picture->biWidth;
    // The sign is kept because Transform writes lines in the order it reads them; only the
    // rectangles and sizes use the absolute height.
    header.bmiHeader.biHeight = picture->biHeight;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = kRgb32Bits;
    header.bmiHeader.biCompression = BI_RGB;
    header.bmiHeader.biSizeImage =
        static_cast<DWORD>(Stride(picture->biWidth, kRgb32Bits) * std::abs(picture->biHeight));
    *output = CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_RGB32);
    output->SetFormatType(FORMAT_VideoInfo);
    output->SetFormat(&header, sizeof header);
    output->SetSampleSize(header.bmiHeader.biSizeImage);
    return S_OK;
  }
};

const zun::com::ClassRegistration preview_class{CLSID_OutsidePreviewTransform, kFilterName, &CPreviewTransform::Create};
// The merit keeps the filter graph from choosing this filter by itself when it connects pins; it
// has to be added on purpose. GUID_NULL leaves the subtype open here, and CheckInputType does the
// real selection.
const zun::media::FilterRegistrationScope preview_registration{zun::media::FilterRegistration{
    CLSID_OutsidePreviewTransform,
    kFilterName,
    MERIT_DO_NOT_USE,
    {{L"XForm In", false, false, false, false, CLSID_NULL, L"", {{MEDIATYPE_Video, GUID_NULL}}},
     {L"XForm Out", false, true, false, false, CLSID_NULL, L"", {{MEDIATYPE_Video, GUID_NULL}}}}}};

}  // namespace
}  // namespace zun::outside
