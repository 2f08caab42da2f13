// The MPEG video encoder filter: one captured frame in, one coded picture out.
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "com/factory.h"
#include "component_settings.h"
#include "encoders/encoder_filters.h"
#include "encoders/mpeg_video_encoder.h"
#include "encoders/picture_input.h"
#include "media/registry.h"
#include "media/transform.h"

namespace zun::encoders {
namespace {

// Codes each uncompressed YUY2, RGB555 or RGB24 frame into one MPEG-2 picture. ConfigFor turns the
// settings and the input type into an encoder configuration, which GetMediaType, DecideBufferSize
// and StartStreaming each ask for anew. The output type carries a sequence header made from the
// settings of that moment, so settings belong before the output is connected if type and stream
// are to agree. Between StartStreaming and StopStreaming, Transform converts a frame into
// picture_, codes it into coded_ and copies that to the output sample. EndOfStream adds one last
// sample holding the sequence end code.
constexpr wchar_t kFilterName[] = L"MPEG Video Encoder";
constexpr REFERENCE_TIME kUnitsPerSecond = 10'000'000;
constexpr LONG kOutputBuffers = 3;
constexpr LONG kFixedQuantiserCode = 4;
constexpr LONG kMaxGroupLength = 300;
constexpr LONG kMaxReferenceDistance = 3;
// Counted in steps of eight, as ConfigFor multiplies by kSearchUnit: the largest setting, 8,
// becomes a range of 64.
constexpr LONG kMaxSearchRange = 8;
constexpr DWORD kPictureAspectX = 4, kPictureAspectY = 3;
// A coded picture never takes more than this many bytes per 4:2:0 sample: every
// coefficient escaped takes 24 bits against 8 for the sample.
constexpr LONG kWorstCaseBytesPerSample = 3;
constexpr LONG kHeaderAllowance = 4096;

// Each row is id, minimum, maximum and initial value. The syntax row has equal bounds, so MPEG-2
// is the one value it takes. ConfigFor looks its ids up with at(), which throws for a missing one,
// so a row it reads must not be removed. The table is built on the first call, and the language
// makes that initialisation thread-safe.
const std::vector<SettingRange>& VideoSettingRanges() {
  static const std::vector<SettingRange> ranges = {
      {kVideoFrameRateCode, kFrameRateCodeFirst, kFrameRateCodeLast, kFrameRateCode25},
      {kVideoSyntax, kVideoSyntaxMpeg2, kVideoSyntaxMpeg2, kVideoSyntaxMpeg2},
      {kVideoStandardGroup, kStandardGroup625, kStandardGroupOther, kStandardGroup625},
      {kVideoRateControl, 0, 1, 1},
      {kVideoBitRateKbps, kMinBitRateKbps, kMaxBitRateKbps, 4000},
      {kVideoSequenceHeaderEveryGroup, 0, 1, 1},
      {kVideoGroupLength, 1, kMaxGroupLength, 15},
      {kVideoReferenceDistance, 1, kMaxReferenceDistance, kMaxReferenceDistance},
      {kVideoSearchRangeX, 1, kMaxSearchRange, 4},
      {kVideoSearchRangeY, 1, kMaxSearchRange, 4},
  };
  return ranges;
}

// The one list of pixel formats the filter can convert; an empty result is what makes
// CheckInputType refuse a subtype. A format added here also belongs in the registration at the
// end.
std::optional<FrameFormat> FrameFormatOf(const GUID& subtype) {
  if (subtype == MEDIASUBTYPE_YUY2) return FrameFormat::kYuy2;
  if (subtype == MEDIASUBTYPE_RGB555) return FrameFormat::kRgb555;
  if (subtype == MEDIASUBTYPE_RGB24) return FrameFormat::kRgb24;
  return std::nullopt;
}

// Checks the block's length before reading it as either header. 0 stands for an unknown period,
// which FrameRateCodeOfPeriod answers with 25 frames a second.
REFERENCE_TIME FramePeriodOf(const AM_MEDIA_TYPE& type) {
  if (type.formattype == FORMAT_VideoInfo && type.cbFormat >= sizeof(VIDEOINFOHEADER))
    return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame;
  if (type.formattype == FORMAT_VideoInfo2 && type.cbFormat >= sizeof(VIDEOINFOHEADER2))
    return reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->AvgTimePerFrame;
  return 0;
}

// The frame_rate_code nearest to a frame period, among the two television rates.
int FrameRateCodeOfPeriod(REFERENCE_TIME period) {
  // The midpoint is 366833 in 100 ns units: a period of 333667 lies below it and gives 29.97,
  // while 400000 gives 25.
  constexpr REFERENCE_TIME kBetween25And2997 = (400000 + 333667) / 2;
  return period > 0 && period < kBetween25And2997 ? kFrameRateCode2997 : kFrameRateCode25;
}

class CVideoEncoderFilter final : public CTransformFilter, public IVideoEncoderSettings {
 public:
  explicit CVideoEncoderFilter(IUnknown* outer)
      : CTransformFilter(kFilterName, outer, CLSID_OutsideVideoEncoder), settings_(VideoSettingRanges()) {
    HRESULT result = S_OK;
    // The pins are made here to give them their own names. Clients find them by "Video In" and
    // "Video Out", so these must stay equal to the names in the registration.
    input_ = std::make_unique<CTransformInputPin>(L"Video encoder input", this, &result, L"Video In");
    output_ = std::make_unique<CTransformOutputPin>(L"Video encoder output", this, &result, L"Video Out");
  }

  static CUnknown* Create(IUnknown* outer, HRESULT* result) {
    auto* filter = new (std::nothrow) CVideoEncoderFilter(outer);
    if (filter == nullptr) *result = E_OUTOFMEMORY;
    return filter;
  }

  // Both bases bring IUnknown in; the macro gives them one set of methods, which forward to the
  // owner when the filter is aggregated.
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IVideoEncoderSettings) return GetInterface(static_cast<IVideoEncoderSettings*>(this), object);
    return CTransformFilter::NonDelegatingQueryInterface(riid, object);
  }

  // IVideoEncoderSettings
  HRESULT GetParameter(LONG id, LONG* value) override {
    // Tested apart because Get answers false for a null pointer and for an unknown id alike, and
    // the caller should be able to tell them apart.
    if (value == nullptr) return E_POINTER;
    return settings_.Get(id, value) ? S_OK : E_INVALIDARG;
  }
  // A running encoder keeps the configuration it was made with, so a new value waits for the next
  // ConfigFor.
  HRESULT SetParameter(LONG id, LONG value) override { return settings_.Set(id, value) ? S_OK : E_INVALIDARG; }

  // Tests the picture size alone: the configuration keeps its defaults for everything else, and
  // CheckConfig answers with an empty result when it has no objection.
  HRESULT CheckInputType(const CMediaType* input) override {
    if (input->majortype != MEDIATYPE_Video || !FrameFormatOf(input->subtype)) return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER* bitmap = zun::media::BitmapHeader(*input);
    if (bitmap == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    VideoEncoderConfig config;
    config.width = bitmap->biWidth;
    // A negative height marks rows stored top first; the size is the same, so -576 counts as 576
    // lines.
    config.height = bitmap->biHeight < 0 ? -bitmap->biHeight : bitmap->biHeight;
    return MpegVideoEncoder::CheckConfig(config).empty() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }

  HRESULT CheckTransform(const CMediaType* input, const CMediaType* output) override {
    if (FAILED(CheckInputType(input))) return VFW_E_TYPE_NOT_ACCEPTED;
    return output->majortype == MEDIATYPE_Video && output->subtype == MEDIASUBTYPE_MPEG2_VIDEO
               ? S_OK
               : VFW_E_TYPE_NOT_ACCEPTED;
  }

  // Describes the stream before any frame is coded. A temporary encoder is made just to get the
  // sequence header bytes, which travel in the format block for decoders that need them at
  // connection.
  HRESULT GetMediaType(int position, CMediaType* type) override {
    if (!InputPin()->IsConnected()) return E_UNEXPECTED;
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    const VideoEncoderConfig config = ConfigFor(InputPin()->CurrentMediaType());
    const std::vector<uint8_t> sequence = MpegVideoEncoder(config).SequenceHeaderBytes();
    *type = CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
    type->SetFormatType(FORMAT_MPEG2Video);
    type->SetVariableSize();
    type->SetTemporalCompression(FALSE);
    // The header bytes sit at the tail of MPEG2VIDEOINFO, so the block's length depends on how
    // many there are.
    const ULONG length = static_cast<ULONG>(SizeOfMpeg2VideoInfo(sequence.size()));
    BYTE* block = type->ReallocFormatBuffer(length);
    if (block == nullptr) return E_OUTOFMEMORY;
    auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block);
    info->hdr.rcSource = RECT{0, 0, config.width, config.height};
    info->hdr.rcTarget = info->hdr.rcSource;
    info->hdr.dwBitRate = static_cast<DWORD>(config.bit_rate_kbps) * 1000;
    const FrameRate rate = FrameRateOf(config.frame_rate_code);
    // Adding half the divisor rounds to the nearest unit. At 25/1 the result is 400000; at
    // 30000/1001 it is 333667, where plain division would give 333666.
    info->hdr.AvgTimePerFrame = (kUnitsPerSecond * rate.denominator + rate.numerator / 2) / rate.numerator;
    info->hdr.dwInterlaceFlags = config.interlaced ? AMINTERLACE_IsInterlaced | AMINTERLACE_Field1First : 0;
    info->hdr.dwPictAspectRatioX = kPictureAspectX;
    info->hdr.dwPictAspectRatioY = kPictureAspectY;
    info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info->hdr.bmiHeader.biWidth = config.width;
    info->hdr.bmiHeader.biHeight = config.height;
    info->cbSequenceHeader = static_cast<DWORD>(sequence.size());
    info->dwProfile = AM_MPEG2Profile_Main;
    info->dwLevel = AM_MPEG2Level_Main;
    std::memcpy(block + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), sequence.data(), sequence.size());
    return S_OK;
  }

  // The buffer must hold the largest picture the encoder can make, because Transform fails on one
  // that does not fit instead of cutting it.
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    const VideoEncoderConfig config = ConfigFor(InputPin()->CurrentMediaType());
    Picture420 picture;
    // Allocated just to read its plane sizes, so any padding Allocate adds is counted too.
    picture.Allocate(config.width, config.height);
    const LONG samples = static_cast<LONG>(picture.y.size() + 2 * picture.cb.size());
    // At a constant bit rate a picture may carry stuffing up to its share of the bit rate
    // beside its own bits.
    const FrameRate rate = FrameRateOf(config.frame_rate_code);
    // At 4000 kbit/s and 25 frames a second the share is 4000000 / 25 / 8 = 20000 bytes. The
    // product is taken in 64 bits since 4000 * 1000 * 1001 is past the 32-bit range.
    const LONG share =
        static_cast<LONG>(std::int64_t{config.bit_rate_kbps} * 1000 * rate.denominator / rate.numerator / 8);
    request->cBuffers = std::max(request->cBuffers, kOutputBuffers);
    request->cbBuffer = std::max(request->cbBuffer, samples * kWorstCaseBytesPerSample + kHeaderAllowance + share);
    request->cbAlign = std::max<LONG>(request->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT result = allocator->SetProperties(request, &actual);
    if (FAILED(result)) return result;
    // An allocator can succeed and still grant less than was asked, so the size is compared.
    return actual.cbBuffer >= request->cbBuffer ? S_OK : E_FAIL;
  }

  HRESULT StartStreaming() override {
    const CMediaType& input = InputPin()->CurrentMediaType();
    const BITMAPINFOHEADER* bitmap = zun::media::BitmapHeader(input);
    const std::optional<FrameFormat> format = FrameFormatOf(input.subtype);
    if (bitmap == nullptr || !format) return VFW_E_TYPE_NOT_ACCEPTED;
    const VideoEncoderConfig config = ConfigFor(input);
    // Checked again with the full configuration; CheckInputType looked at the size with default
    // settings.
    if (!MpegVideoEncoder::CheckConfig(config).empty()) return VFW_E_TYPE_NOT_ACCEPTED;
    try {
      encoder_ = std::make_unique<MpegVideoEncoder>(config);
      // The encoder makes the picture, so its planes suit the configuration that Encode works
      // with.
      picture_ = encoder_->NewPicture();
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    format_ = *format;
    // RGB rows run bottom first when the height is positive. YUY2 is stored top first whatever the
    // sign, so its height is not consulted.
    bottom_up_ = *format != FrameFormat::kYuy2 && bitmap->biHeight > 0;
    return S_OK;
  }

  HRESULT StopStreaming() override {
    encoder_.reset();
    return S_OK;
  }

  // Puts one coded picture in the output for each whole input frame. S_FALSE tells the transform
  // base class to deliver nothing for this input, without stopping the stream.
  HRESULT Transform(IMediaSample* input, IMediaSample* output) override {
    if (encoder_ == nullptr) return E_UNEXPECTED;
    BYTE* frame = nullptr;
    BYTE* target = nullptr;
    if (FAILED(input->GetPointer(&frame)) || FAILED(output->GetPointer(&target))) return E_POINTER;
    const LONG length = input->GetActualDataLength();
    // A frame shorter than the agreed format is dropped rather than coded from stale rows.
    if (length < 0 || !ConvertFrame(format_, frame, static_cast<size_t>(length), bottom_up_, picture_)) return S_FALSE;
    try {
      // Clearing keeps the vector's storage, so later pictures seldom need a new allocation.
      coded_.clear();
      const CodedPictureInfo info = encoder_->Encode(picture_, coded_);
      // Must come before the copy, which would otherwise run past the end of the sample's buffer.
      if (coded_.size() > static_cast<size_t>(output->GetSize())) return E_FAIL;
      std::memcpy(target, coded_.data(), coded_.size());
      output->SetActualDataLength(static_cast<LONG>(coded_.size()));
      // A reader can start decoding where a group starts, so those pictures are the sync points.
      output->SetSyncPoint(info.starts_group ? TRUE : FALSE);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    return S_OK;
  }

  // The stream ends with sequence_end_code, so a reader puts out its last picture at once.
  HRESULT EndOfStream() override {
    if (encoder_ != nullptr && OutputPin()->IsConnected()) {
      IMediaSample* sample = nullptr;
      // If no buffer can be had the end code is left out, and the end of stream still goes on
      // below.
      if (SUCCEEDED(OutputPin()->GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) {
        std::vector<uint8_t> end;
        MpegVideoEncoder::EndSequence(end);
        BYTE* target = nullptr;
        if (SUCCEEDED(sample->GetPointer(&target)) && static_cast<LONG>(end.size()) <= sample->GetSize()) {
          std::memcpy(target, end.data(), end.size());
          sample->SetActualDataLength(static_cast<LONG>(end.size()));
          // The sample holds no picture, so it carries no time and is not a place to start from.
          sample->SetTime(nullptr, nullptr);
          sample->SetSyncPoint(FALSE);
          OutputPin()->Deliver(sample);
        }
        sample->Release();
      }
    }
    return CTransformFilter::EndOfStream();
  }

 private:
  // Works from one snapshot, so a SetParameter on another thread cannot mix old and new values
  // within a configuration. If the type has no bitmap header, width and height keep their
  // defaults.
  VideoEncoderConfig ConfigFor(const CMediaType& input) const {
    const std::map<LONG, LONG> values = settings_.Snapshot();
    VideoEncoderConfig config;
    if (const BITMAPINFOHEADER* bitmap = zun::media::BitmapHeader(input)) {
      config.width = bitmap->biWidth;
      config.height = bitmap->biHeight < 0 ? -bitmap->biHeight : bitmap->biHeight;
    }
    // The frame rate setting counts for every group but "other", where the input's period decides
    // and the setting is passed over.
    config.frame_rate_code = values.at(kVideoStandardGroup) == kStandardGroupOther
                                 ? FrameRateCodeOfPeriod(FramePeriodOf(input))
                                 : static_cast<int>(values.at(kVideoFrameRateCode));
    config.bit_rate_kbps = static_cast<int>(values.at(kVideoBitRateKbps));
    config.constant_bit_rate = values.at(kVideoRateControl) == 1;
    config.fixed_quantiser_code = kFixedQuantiserCode;
    config.gop_length = static_cast<int>(values.at(kVideoGroupLength));
    config.sequence_header_every_gop = values.at(kVideoSequenceHeaderEveryGroup) == 1;
    constexpr int kSearchUnit = 8;
    // The initial setting of 4 gives a range of 32.
    config.search_range_x = static_cast<int>(values.at(kVideoSearchRangeX)) * kSearchUnit;
    config.search_range_y = static_cast<int>(values.at(kVideoSearchRangeY)) * kSearchUnit;
    // Frames of both fields (more lines than one field of 625-line television has).
    constexpr int kFieldLines = 288;
    // A height of 288 is coded as progressive, 576 as interlaced.
    config.interlaced = config.height > kFieldLines;
    return config;
  }

  ComponentSettings settings_;
  std::unique_ptr<MpegVideoEncoder> encoder_;
  // Reused for every frame; ConvertFrame fills it and Encode reads it straight after.
  Picture420 picture_;
  std::vector<uint8_t> coded_;
  // This and bottom_up_ are fixed in StartStreaming from the connected type, so Transform need not
  // parse it for each frame.
  FrameFormat format_ = FrameFormat::kYuy2;
  bool bottom_up_ = false;
};

const zun::com::ClassRegistration video_encoder_class{CLSID_OutsideVideoEncoder, kFilterName,
                                                      &CVideoEncoderFilter::Create};
// The input types repeat the three subtypes FrameFormatOf knows. The low merit keeps the filter
// out of automatic graph building.
const zun::media::FilterRegistrationScope video_encoder_registration{zun::media::FilterRegistration{
    CLSID_OutsideVideoEncoder,
    kFilterName,
    MERIT_DO_NOT_USE,
    {{L"Video In",
      false,
      false,
      false,
      false,
      CLSID_NULL,
      L"",
      {{MEDIATYPE_Video, MEDIASUBTYPE_YUY2},
       {MEDIATYPE_Video, MEDIASUBTYPE_RGB555},
       {MEDIATYPE_Video, MEDIASUBTYPE_RGB24}}},
     {L"Video Out", false, true, false, false, CLSID_NULL, L"", {{MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO}}}}}};

}  // namespace

HRESULT CreateVideoEncoder(IBaseFilter** filter) {
  return zun::com::CreateObject(&CVideoEncoderFilter::Create, nullptr, IID_IBaseFilter,
                                reinterpret_cast<void**>(filter));
}

}  // namespace zun::encoders
