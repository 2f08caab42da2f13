// The outside video decoder: "Video Input" takes MPEG-1 or MPEG-2 video (the elementary
// stream, in samples of any size), "Video Output" gives YUY2 pictures, decoded by the
// suite's video decoder core.
//
// The output size is agreed at connection (the input type's picture size when it gives
// one, else 720 x 576), before any picture is seen; each decoded picture is scaled to it
// (nearest sample), so a stream of another size still fills the window it is shown in.
// Pictures are stamped from the first time-stamped input after a start, a flush or a
// discontinuity, one frame period apart.
#include <algorithm>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "com/factory.h"
#include "media/format.h"
#include "media/media_type.h"
#include "media/outside_components.h"
#include "media/registry.h"
#include "media/transform.h"
#include "videodec/mpeg_video_decoder.h"

namespace zun::outside {
namespace {

using zun::videodec::DecodeResult;
using zun::videodec::DecoderState;
using zun::videodec::OutputFrame;
using zun::videodec::PictureView;

constexpr wchar_t kFilterName[] = L"Outside Video Decoder";
constexpr wchar_t kInputName[] = L"Video Input";
constexpr wchar_t kOutputName[] = L"Video Output";
constexpr LONG kDefaultWidth = 720;
constexpr LONG kDefaultHeight = 576;
// In units of 100 nanoseconds: 40 ms, or 25 pictures a second.
constexpr REFERENCE_TIME kDefaultFramePeriod = 400'000;
constexpr LONG kOutputBuffers = 3;
constexpr WORD kYuy2Bits = 16;
constexpr int kBytesPerPixel = 2;
constexpr int kFilmConversion = 2;

// Looks at the major type and subtype alone, so a type whose format gives no picture size is
// accepted too; GetMediaType then falls back to the default size.
bool IsMpegVideo(const CMediaType& type) {
  return type.majortype == MEDIATYPE_Video &&
         (type.subtype == MEDIASUBTYPE_MPEG2_VIDEO || type.subtype == MEDIASUBTYPE_MPEG1Payload ||
          type.subtype == MEDIASUBTYPE_MPEG1Video);
}

// Joins the transform filter to the decoder core. Receive and EndOfStream feed the core and run
// it; the core calls back through the DecoderHost methods, which lend it frame_ to draw in and
// then scale, stamp and deliver the picture. state_ carries the picture's size and stride between
// the two sides, and delivery_result_ carries a failed delivery back to Receive.
class CVideoDecoder final : public CTransformFilter, private zun::videodec::DecoderHost {
 public:
  explicit CVideoDecoder(IUnknown* outer)
      : CTransformFilter(kFilterName, outer, CLSID_OutsideVideoDecoder), decoder_(*this, state_) {
    HRESULT result = S_OK;
    input_ = std::make_unique<CTransformInputPin>(L"Video decoder input", this, &result, kInputName);
    output_ = std::make_unique<CTransformOutputPin>(L"Video decoder output", this, &result, kOutputName);
    // GetOutputFrame and Scale count two bytes per pixel, so they depend on this format.
    state_.outputFormat = zun::videodec::OutputFormat::Yuy2;
  }

  static CUnknown* Create(IUnknown* outer, HRESULT* result) {
    auto* filter = new (std::nothrow) CVideoDecoder(outer);
    if (filter == nullptr) *result = E_OUTOFMEMORY;
    return filter;
  }

  HRESULT CheckInputType(const CMediaType* input) override {
    return IsMpegVideo(*input) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

  // An odd width is refused because two neighbouring YUY2 pixels share one chroma pair. A negative
  // height is accepted, and its absolute value is used wherever the size is needed.
  HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) override {
    if (!IsMpegVideo(*input) || output->majortype != MEDIATYPE_Video || output->subtype != MEDIASUBTYPE_YUY2) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const BITMAPINFOHEADER* picture = zun::media::BitmapHeader(*output);
    if (picture == nullptr || picture->biWidth <= 0 || picture->biWidth % 2 != 0 || picture->biHeight == 0 ||
        picture->biBitCount != kYuy2Bits) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    return S_OK;
  }

  // Offers a single type, at position 0. The input has to be connected first, since the size and
  // the frame period are taken from its type.
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (!input_->IsConnected()) return VFW_E_NOT_CONNECTED;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    const CMediaType& input = input_->CurrentMediaType();
    LONG width = kDefaultWidth;
    LONG height = kDefaultHeight;
    if (const BITMAPINFOHEADER* given = zun::media::BitmapHeader(input);
        given != nullptr && given->biWidth > 0 && given->biHeight != 0) {
      // Rounds an odd width up to whole pixel pairs: 719 becomes 720, while 720 stays 720.
      width = (given->biWidth + 1) & ~LONG{1};
      height = std::abs(given->biHeight);
    }
    const REFERENCE_TIME period = zun::media::AverageTimePerFrame(input);
    VIDEOINFOHEADER header{};
    header.rcSource = RECT{0, 0, width, height};
    header.rcTarget = header.rcSource;
    header.AvgTimePerFrame = period > 0 ? period : kDefaultFramePeriod;
    header.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    header.bmiHeader.biWidth = width;
    header.bmiHeader.biHeight = height;
    header.bmiHeader.biPlanes = 1;
    header.bmiHeader.biBitCount = kYuy2Bits;
    header.bmiHeader.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
    // For 720 x 576 this is 720 * 2 * 576 = 829,440 bytes.
    header.bmiHeader.biSizeImage = static_cast<DWORD>(width * kBytesPerPixel * height);
    *type = CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
    type->SetFormatType(FORMAT_VideoInfo);
    type->SetFormat(&header, sizeof header);
    type->SetSampleSize(header.bmiHeader.biSizeImage);
    return S_OK;
  }

  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    const BITMAPINFOHEADER* picture = zun::media::BitmapHeader(output_->CurrentMediaType());
    if (picture == nullptr) return E_UNEXPECTED;
    request->cBuffers = kOutputBuffers;
    request->cbBuffer = picture->biWidth * kBytesPerPixel * std::abs(picture->biHeight);
    request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT result = allocator->SetProperties(request, &actual);
    if (FAILED(result)) return result;
    // An allocator may settle on other values than those asked for; buffers too small for one
    // picture fail the connection here instead of at each delivery.
    return actual.cbBuffer >= request->cbBuffer ? S_OK : E_FAIL;
  }

  // Takes the size from the type actually agreed, which can differ from the one GetMediaType
  // offers, since CheckTransform accepts other sizes. Scale and PictureReady rely on these two
  // values while streaming.
  HRESULT StartStreaming() override {
    const BITMAPINFOHEADER* picture = zun::media::BitmapHeader(output_->CurrentMediaType());
    if (picture == nullptr) return E_UNEXPECTED;
    out_width_ = picture->biWidth;
    out_height_ = std::abs(picture->biHeight);
    Restart();
    return S_OK;
  }

  HRESULT Receive(IMediaSample* sample) override {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    if (sample->IsDiscontinuity() == S_OK) Restart();
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    if (!base_known_ && sample->GetTime(&start, &stop) == S_OK) {
      base_time_ = start;
      base_known_ = true;
      // Pictures delivered before the first stamp do not count: the next one delivered gets the
      // base time itself.
      pictures_ = 0;
    }
    const std::size_t length = static_cast<std::size_t>(std::max<LONG>(sample->GetActualDataLength(), 0));
    // A picture's end shows when the next one starts, so decoding waits for two picture starts in
    // the input and leaves the last, perhaps partial, picture for a later sample. One large sample
    // can complete several pictures, hence the loop; a failed delivery ends it.
    decoder_.Input().Append(std::span<const std::uint8_t>(data, length));
    while (decoder_.Input().pictureStarts() >= 2 && delivery_result_ == S_OK) decoder_.Decode();
    const HRESULT result = delivery_result_;
    // Cleared so that one failure is reported once and does not stop the decoding loop of the next
    // sample.
    delivery_result_ = S_OK;
    return SUCCEEDED(result) ? S_OK : result;
  }

  // No further picture start will come, so the two-start rule of Receive is dropped and the core
  // runs until its input is exhausted. This and the drain come before the base call, so that the
  // last pictures go out ahead of the end-of-stream notice.
  HRESULT EndOfStream() override {
    while (decoder_.Decode() != DecodeResult::DataExhausted) {
    }
    decoder_.Drain();
    delivery_result_ = S_OK;
    return CTransformFilter::EndOfStream();
  }

  HRESULT EndFlush() override {
    Restart();
    return CTransformFilter::EndFlush();
  }

 private:
  // The next bytes start afresh: no picture in hand, times from the next stamped input.
  void Restart() {
    decoder_.ResetBitstream();
    // Stays set until the core calls ClearFlushed, so the core can learn of the restart through
    // Flushed whenever it next asks.
    flushed_ = true;
    base_known_ = false;
    // Marks the next delivered picture, not the input, as the start of a new run.
    discontinuity_ = true;
  }

  // DecoderHost
  OutputFrame GetOutputFrame() override {
    // Worked out anew for each frame because the stream's size can change. A 720 x 576 picture
    // gives a stride of 1,440 bytes and a buffer of 829,440. The pointer handed out holds until
    // the next call, which may reallocate frame_.
    state_.outputStride = state_.horizontalSize * kBytesPerPixel;
    frame_.assign(static_cast<std::size_t>(state_.outputStride) * static_cast<std::size_t>(state_.verticalSize), 0);
    return {frame_.data(), frame_.size()};
  }
  // A period of zero or less would give pictures equal or backward times, so the default replaces
  // it.
  void SetFramePeriod(int64_t period) override { frame_period_ = period > 0 ? period : kDefaultFramePeriod; }
  void SetCodedSize(int, int) override {}
  bool Flushed() const override { return flushed_; }
  void ClearFlushed() override { flushed_ = false; }
  int DeinterlaceMode() const override { return kFilmConversion; }

  // Reads the picture from frame_ and state_, not from the argument. The early returns leave
  // delivery_result_ alone, so Receive carries on with the next picture.
  void PictureReady(const PictureView&) override {
    if (!output_->IsConnected() || state_.horizontalSize <= 0 || state_.verticalSize <= 0) return;
    IMediaSample* sample = nullptr;
    if (FAILED(output_->GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || sample == nullptr) return;
    BYTE* out = nullptr;
    const std::size_t out_stride = static_cast<std::size_t>(out_width_) * kBytesPerPixel;
    // Scale fills the whole output size without checking, so a smaller buffer has to be turned
    // away first. The sample is owned here from GetDeliveryBuffer on, and this path must release
    // it too.
    if (FAILED(sample->GetPointer(&out)) ||
        static_cast<std::size_t>(sample->GetSize()) < out_stride * static_cast<std::size_t>(out_height_)) {
      sample->Release();
      return;
    }
    Scale(out, out_stride);
    sample->SetActualDataLength(static_cast<LONG>(out_stride * static_cast<std::size_t>(out_height_)));
    if (base_known_) {
      // With a base of 10,000,000 and a period of 400,000, the fourth picture (pictures_ is 3)
      // runs from 11,200,000 to 11,600,000. Multiplying from the base keeps each stop equal to the
      // next start.
      REFERENCE_TIME start = base_time_ + pictures_ * frame_period_;
      REFERENCE_TIME stop = start + frame_period_;
      sample->SetTime(&start, &stop);
    } else {
      sample->SetTime(nullptr, nullptr);
    }
    ++pictures_;
    sample->SetSyncPoint(TRUE);
    sample->SetDiscontinuity(discontinuity_ ? TRUE : FALSE);
    discontinuity_ = false;
    const HRESULT result = output_->Deliver(sample);
    sample->Release();
    if (FAILED(result)) delivery_result_ = result;
  }

  // The decoded picture, scaled into the output size by nearest pixel pairs (a YUY2
  // pair shares its chroma) and lines.
  void Scale(BYTE* out, std::size_t out_stride) const {
    const std::size_t in_stride = static_cast<std::size_t>(state_.outputStride);
    const std::size_t in_pairs = static_cast<std::size_t>(state_.horizontalSize) / 2;
    const std::size_t out_pairs = static_cast<std::size_t>(out_width_) / 2;
    const std::size_t in_lines = static_cast<std::size_t>(state_.verticalSize);
    const std::size_t out_lines = static_cast<std::size_t>(out_height_);
    for (std::size_t y = 0; y < out_lines; ++y) {
      const std::uint8_t* in_line = frame_.data() + (y * in_lines / out_lines) * in_stride;
      BYTE* out_line = out + y * out_stride;
      // With equal widths the pairs map one to one, and out_stride is exactly the used part of the
      // input line.
      if (in_pairs == out_pairs) {
        std::memcpy(out_line, in_line, out_stride);
        continue;
      }
      for (std::size_t pair = 0; pair < out_pairs; ++pair) {
        // Four bytes are two pixels with their shared chroma, so colours stay whole. From 352 to
        // 720 pixels there are 176 and 360 pairs, and output pair 100 takes input pair 100 * 176 /
        // 360 = 48.
        std::memcpy(out_line + pair * 4, in_line + (pair * in_pairs / out_pairs) * 4, 4);
      }
    }
  }

  // Has to stay declared before decoder_, whose constructor is given it: members are built in
  // declaration order.
  DecoderState state_;
  zun::videodec::CMpegVideoDecoder decoder_;
  std::vector<std::uint8_t> frame_;
  LONG out_width_ = kDefaultWidth;
  LONG out_height_ = kDefaultHeight;
  bool flushed_ = true;
  // While this is false base_time_ means nothing, and pictures go out without times.
  bool base_known_ = false;
  bool discontinuity_ = true;
  REFERENCE_TIME base_time_ = 0;
  REFERENCE_TIME frame_period_ = kDefaultFramePeriod;
  LONGLONG pictures_ = 0;
  HRESULT delivery_result_ = S_OK;
};

const zun::com::ClassRegistration video_decoder_class{CLSID_OutsideVideoDecoder, kFilterName, &CVideoDecoder::Create};
// The merit keeps automatic graph building from choosing this filter, so a program has to add it
// by its class id. The input entry lists MPEG-2 alone; what a connection accepts is decided by
// CheckInputType, which takes MPEG-1 as well.
const zun::media::FilterRegistrationScope video_decoder_registration{zun::media::FilterRegistration{
    CLSID_OutsideVideoDecoder,
    kFilterName,
    MERIT_DO_NOT_USE,
    {{kInputName, false, false, false, false, CLSID_NULL, L"", {{MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO}}},
     {kOutputName, false, true, false, false, CLSID_NULL, L"", {{MEDIATYPE_Video, MEDIASUBTYPE_YUY2}}}}}};

}  // namespace
}  // namespace zun::outside
