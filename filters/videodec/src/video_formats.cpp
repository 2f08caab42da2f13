/*
 * Turns the media type proposed upstream into a picture size, aspect ratio and MPEG syntax, and
 * builds from them the uncompressed types proposed downstream. CheckInputType fills the
 * InputFormat, and OfferedOutputType reads it together with the same input type, so a successful
 * check has to come first. For the type chosen downstream, CheckOutputType decides whether it is
 * acceptable and OutputFormatOf derives the pixel layout and row stride from it. Nothing is
 * remembered between calls: results travel through the arguments.
 */
#include "videodec/video_formats.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "av/direct_draw.h"
#include "media/results.h"

namespace zun::videodec {

namespace {

// ISO/IEC 13818-2, 6.2.2.1: sequence_header_code and the bytes read from it.
constexpr uint8_t kSequenceHeaderCode[4] = {0x00, 0x00, 0x01, 0xB3};
constexpr size_t kSequenceHeaderBytes = 12;
// The 18-bit bit rate ends in the top two bits of byte 10; the marker bit, fixed at 1 by the
// standard, comes right after them.
constexpr uint8_t kMarkerBitOfByte10 = 0x20;
constexpr int kAspectCodes = 5;
// Indexed directly by the four-bit aspect code. Entry 0 only fills its slot, since
// ParseSequenceHeader rejects code 0 after the lookup.
constexpr int32_t kAspectTable[kAspectCodes][2] = {{1, 1}, {1, 1}, {4, 3}, {16, 9}, {19, 9}};
constexpr int kHighestFrameRateCode = 8;
constexpr int32_t kDeinterlaceFilm = 2;
constexpr int kYuy2Bits = 16, kRgb24Bits = 24;

bool IsMpeg1Subtype(const GUID& subtype) {
  return subtype == MEDIASUBTYPE_MPEG1Packet || subtype == MEDIASUBTYPE_MPEG1Payload;
}

// Reads a sequence header carried by a format block; false when it is not valid.
bool ParseSequenceHeader(const BYTE* bytes, ULONG length, InputFormat& format) {
  if (bytes == nullptr || length < kSequenceHeaderBytes) return false;
  if (std::memcmp(bytes, kSequenceHeaderCode, sizeof kSequenceHeaderCode) != 0) return false;
  if ((bytes[10] & kMarkerBitOfByte10) == 0) return false;
  // Two 12-bit values share byte 5. Bytes 2D 02 40 give a width of 0x2D0 = 720 and a height of
  // 0x240 = 576.
  format.width = (bytes[4] << 4) | (bytes[5] >> 4);
  format.height = ((bytes[5] & 0x0F) << 8) | bytes[6];
  const int aspect = bytes[7] >> 4;
  int frame_rate_code = bytes[7] & 0x0F;
  // MPEG-1 codes a pixel shape in these bits, not a display ratio, so the table serves MPEG-2
  // only. Codes 5 to 15 keep the ratio the caller took from the format block.
  if (format.mpeg1Syntax == 0 && aspect < kAspectCodes) {
    format.aspectX = kAspectTable[aspect][0];
    format.aspectY = kAspectTable[aspect][1];
  }
  // Codes 9 to 15 fold to 1 to 7, so of the sixteen codes only 0 fails the test below. By then the
  // size is already written: a false result leaves the format partly updated.
  if (frame_rate_code > kHighestFrameRateCode) frame_rate_code &= 0x07;
  return aspect != 0 && frame_rate_code != 0;
}

// The size of the picture header's block within a type, or 0 when the block is short.
const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE& type) {
  // MPEG1VIDEOINFO begins with a VIDEOINFOHEADER, so one cast serves both format types.
  if ((type.formattype == FORMAT_VideoInfo || type.formattype == FORMAT_MPEGVideo) &&
      type.cbFormat >= sizeof(VIDEOINFOHEADER) && type.pbFormat != nullptr) {
    return reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  }
  return nullptr;
}

// The counterpart for blocks that begin with a VIDEOINFOHEADER2. The pointer leads into the type's
// own block and is valid only as long as that block is.
const VIDEOINFOHEADER2* VideoInfo2Of(const AM_MEDIA_TYPE& type) {
  if ((type.formattype == FORMAT_VideoInfo2 || type.formattype == FORMAT_MPEG2Video) &&
      type.cbFormat >= sizeof(VIDEOINFOHEADER2) && type.pbFormat != nullptr) {
    return reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat);
  }
  return nullptr;
}

}  // namespace

// Rows are padded to four bytes: 350 pixels of 24 bits take 1050 bytes, stored as 1052. A negative
// height counts by its magnitude, and a product beyond 32 bits is capped instead of wrapping.
uint32_t ImageSize(int32_t width, int32_t height, int bit_count) {
  const uint64_t row = ((static_cast<uint64_t>(std::abs(width)) * static_cast<uint64_t>(bit_count) + 31) / 32) * 4;
  return static_cast<uint32_t>(std::min<uint64_t>(row * static_cast<uint64_t>(std::abs(height)), UINT32_MAX));
}

// Periods are in units of 100 ns, so the factor is 8 bits times 10,000,000 units a second. A frame
// of 829,440 bytes every 400,000 units gives 165,888,000 bits a second. A period of zero or less
// gives 0, which also keeps it out of the division.
DWORD BitRate(uint32_t image_bytes, REFERENCE_TIME framePeriod) {
  if (framePeriod <= 0) return 0;
  constexpr uint64_t kBitsPerByteTimesUnits = 80'000'000;
  const uint64_t rate =
      static_cast<uint64_t>(image_bytes) * kBitsPerByteTimesUnits / static_cast<uint64_t>(framePeriod);
  return static_cast<DWORD>(std::min<uint64_t>(rate, UINT32_MAX));
}

HRESULT CheckInputType(const CMediaType& input, InputFormat& format) {
  if (input.majortype != MEDIATYPE_MPEG2_PES && input.majortype != MEDIATYPE_Video) return E_INVALIDARG;
  const bool mpeg1 = IsMpeg1Subtype(input.subtype);
  if (!mpeg1 && input.subtype != MEDIASUBTYPE_MPEG2_VIDEO) return E_INVALIDARG;
  // An MPEG-2 connection starts from MPEG-2 syntax even after an MPEG-1 one.
  if (!mpeg1) format.mpeg1Syntax = 0;
  // Measured up to the sequence header, not by sizeof: that field is a variable-length tail, and a
  // block that carries no header bytes is still usable.
  const bool mpeg1_block = mpeg1 && input.formattype == FORMAT_MPEGVideo &&
                           input.cbFormat >= offsetof(MPEG1VIDEOINFO, bSequenceHeader) && input.pbFormat != nullptr;
  const bool mpeg2_block = !mpeg1 && input.formattype == FORMAT_MPEG2Video &&
                           input.cbFormat >= offsetof(MPEG2VIDEOINFO, dwSequenceHeader) && input.pbFormat != nullptr;
  // Without a usable block the connection is still accepted, with default dimensions standing in
  // for the unknown picture size.
  if (!mpeg1_block && !mpeg2_block) {
    format.width = kDefaultInputWidth;
    format.height = kDefaultInputHeight;
    return S_OK;
  }
  ULONG header_bytes = 0;
  const BYTE* header = zun::media::SequenceHeader(input, &header_bytes);
  const BITMAPINFOHEADER* picture = zun::media::BitmapHeader(input);
  if (mpeg1_block) {
    // Set before ParseSequenceHeader runs, because the parser reads it to decide what the aspect
    // bits mean.
    format.mpeg1Syntax = 1;
    format.deinterlaceMode = kDeinterlaceFilm;
  } else {
    const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(input.pbFormat);
    // A starting value: a sequence header with aspect code 1 to 4 replaces it below.
    format.aspectX = static_cast<int32_t>(info->hdr.dwPictAspectRatioX);
    format.aspectY = static_cast<int32_t>(info->hdr.dwPictAspectRatioY);
  }
  if (header == nullptr || header_bytes == 0) {
    if (picture == nullptr) return E_INVALIDARG;
    format.width = picture->biWidth;
    format.height = picture->biHeight;
    return S_OK;
  }
  return ParseSequenceHeader(header, header_bytes, format) ? S_OK : E_INVALIDARG;
}

HRESULT CheckOutputType(const CMediaType& output) {
  if (output.majortype != MEDIATYPE_Video) return VFW_E_TYPE_NOT_ACCEPTED;
  if (output.subtype != MEDIASUBTYPE_RGB24 && output.subtype != MEDIASUBTYPE_YUY2) return VFW_E_TYPE_NOT_ACCEPTED;
  if (output.formattype != FORMAT_VideoInfo && output.formattype != FORMAT_VideoInfo2) return VFW_E_TYPE_NOT_ACCEPTED;
  // OutputFormatOf needs this header too, and returns false without it.
  if (zun::media::BitmapHeader(output) == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

// Position 0 is YUY2 and position 1 is RGB24, the latter only when allowed. Running past the end
// gives VFW_S_NO_MORE_ITEMS, a success code, so callers must compare with S_OK. The output is
// assigned only on the S_OK path.
HRESULT OfferedOutputType(int position, const CMediaType& input, const InputFormat& format, bool rgbAllowed,
                          CMediaType* output) {
  if (output == nullptr) return E_POINTER;
  if (position < 0) return E_INVALIDARG;
  if (position > 1 || (position == 1 && !rgbAllowed)) return VFW_S_NO_MORE_ITEMS;
  // What the input's header gives: the frame period, the rectangles and (MPEG-2) the
  // interlace, copy-protection and control fields.
  REFERENCE_TIME period = kDefaultFramePeriod;
  RECT source{}, target{};
  const VIDEOINFOHEADER2* input2 = VideoInfo2Of(input);
  if (const VIDEOINFOHEADER* input1 = VideoInfoOf(input)) {
    period = input1->AvgTimePerFrame;
    source = input1->rcSource;
    target = input1->rcTarget;
  } else if (input2 != nullptr) {
    period = input2->AvgTimePerFrame;
    source = input2->rcSource;
    target = input2->rcTarget;
  }

  CMediaType offered(MEDIATYPE_Video);
  BITMAPINFOHEADER picture{};
  picture.biSize = sizeof(BITMAPINFOHEADER);
  picture.biWidth = format.width;
  picture.biHeight = format.height;
  picture.biPlanes = 1;
  if (position == 0) {
    picture.biBitCount = kYuy2Bits;
    picture.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
    picture.biSizeImage = ImageSize(format.width, format.height, kYuy2Bits);
    VIDEOINFOHEADER2 info{};
    // Copying the whole MPEG-2 header carries over its copy-protection and control fields; the
    // assignments below then replace what describes the compressed stream. For MPEG-1 those fields
    // stay zero and the rate is computed from the uncompressed picture.
    if (format.mpeg1Syntax == 0 && input2 != nullptr) {
      info = *input2;
      info.dwBitRate = 0;
    } else if (format.mpeg1Syntax != 0) {
      info.dwBitRate = BitRate(picture.biSizeImage, period);
    }
    // Empty rectangles stand for the whole picture, so those copied from the input do not survive
    // here, while the RGB24 type passes them on.
    info.rcSource = RECT{};
    info.rcTarget = RECT{};
    info.dwBitErrorRate = 0;
    info.dwInterlaceFlags = 0;
    info.AvgTimePerFrame = period;
    info.dwPictAspectRatioX = static_cast<DWORD>(format.aspectX);
    info.dwPictAspectRatioY = static_cast<DWORD>(format.aspectY);
    info.bmiHeader = picture;
    offered.SetSubtype(MEDIASUBTYPE_YUY2);
    offered.SetFormatType(FORMAT_VideoInfo2);
    if (!offered.SetFormat(&info, sizeof info)) return E_OUTOFMEMORY;
  } else {
    picture.biBitCount = kRgb24Bits;
    picture.biCompression = BI_RGB;
    picture.biSizeImage = ImageSize(format.width, format.height, kRgb24Bits);
    VIDEOINFOHEADER info{};
    info.rcSource = source;
    info.rcTarget = target;
    info.dwBitRate = BitRate(picture.biSizeImage, period);
    info.AvgTimePerFrame = period;
    info.bmiHeader = picture;
    offered.SetSubtype(MEDIASUBTYPE_RGB24);
    offered.SetFormatType(FORMAT_VideoInfo);
    if (!offered.SetFormat(&info, sizeof info)) return E_OUTOFMEMORY;
  }
  offered.SetSampleSize(picture.biSizeImage);
  offered.SetTemporalCompression(FALSE);
  *output = std::move(offered);
  return S_OK;
}

// Whatever is not YUY2 is treated as RGB24, so the type should have passed CheckOutputType. For
// RGB the sign of the height gives the row order: positive means the bottom row comes first.
bool OutputFormatOf(const CMediaType& output, OutputFormat* format, int32_t* stride) {
  const BITMAPINFOHEADER* picture = zun::media::BitmapHeader(output);
  if (picture == nullptr) return false;
  if (output.subtype == MEDIASUBTYPE_YUY2) {
    *format = OutputFormat::Yuy2;
  } else {
    *format = picture->biHeight > 0 ? OutputFormat::Rgb24BottomUp : OutputFormat::Rgb24TopDown;
  }
  // Rounds up to whole bytes, then to a multiple of four, matching the rows of ImageSize. The cap
  // is itself a multiple of four, so a capped stride stays aligned.
  const int64_t bytes = (int64_t{picture->biBitCount} * std::abs(int64_t{picture->biWidth}) + 7) / 8;
  *stride = static_cast<int32_t>(std::min<int64_t>((bytes + 3) & ~int64_t{3}, INT32_MAX & ~3));
  return true;
}

// Asks the display for a small flippable overlay in one of the formats a renderer's
// overlay takes; without one, RGB24 is offered beside YUY2.
bool OverlaySurfaceAvailable() {
  return zun::av::ProbeOverlaySurface();
}

}  // namespace zun::videodec
