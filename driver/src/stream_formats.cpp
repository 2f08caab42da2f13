/*
 * Publishes fixed tables of video, VBI and analog ranges and checks formats against them. Each
 * video row is turned into a static range block, and StreamRanges hands out lists of pointers to
 * such blocks. AcceptFormat walks a list, compares media types and has ParseFormat find the row
 * behind a video range by its address, so the limits published and the limits enforced come from
 * the same numbers. IntersectFormat goes the other way: it compares a caller's range with the
 * published ones and, for video and VBI, builds a format from the caller's own headers. The tables
 * stay constant after initialisation, and results leave through the callers' pointers.
 */
#include "stream_formats.h"

#include <cstdlib>
#include <cstring>

#include "decoder_scaler.h"

namespace zun::driver {
namespace {

constexpr ULONG kStandardsNtsc = 0x203;   // NTSC M, NTSC M J, PAL M
// Shares no bit with kStandardsNtsc, so a single decoder standard matches at most one of the two
// VBI ranges in IntersectFormat.
constexpr ULONG kStandardsPal = 0xFF5F0;  // PAL B..N and SECAM B..L1
constexpr ULONG kNtscFamily = 0x7;        // the decoder standards whose VBI lines are 10-21
constexpr ULONG kPalFamily = 0x100FF0;    // the decoder standards whose VBI lines are 7-24
constexpr ULONG kStreamDescriptionVideo = 1;
constexpr ULONG kStreamDescriptionVbi = 0x10;
constexpr LONG kCropStep = 2;
constexpr LONG kShrinkTaps = 2;
constexpr ULONG kBitmapHeaderSize = sizeof(KS_BITMAPINFOHEADER);

// One row of the video range table.
struct VideoRow {
  // Rows are filled by position, and neighbouring fields of the same type would take swapped
  // values without a compiler error, so a new row has to keep this order exactly.
  GUID subtype;
  // True selects the VideoInfo2 specifier; ParseVideo then reads the format's height as a whole
  // frame and records half of it.
  bool alternating;
  ULONG standards;
  KS_SIZE input;
  KS_SIZE min_crop;
  // The smallest and largest picture ParseVideo accepts, both ends included; the height is
  // compared without its sign.
  KS_SIZE min_output;
  KS_SIZE max_output;
  // Width and height must be multiples of these steps. With the 16 of the PAL YVU9 row a width of
  // 352 passes (22 x 16), while 360 leaves 8 pixels over and is refused.
  LONG granularity_x;
  LONG granularity_y;
  LONG default_width;
  LONG default_height;
  USHORT bit_count;
  ULONG compression;
  // Becomes biSizeImage: default width x height x bit_count / 8, so 320 x 240 x 9 / 8 = 86400 for
  // NTSC YVU9. It is kept apart from sample_size, which is 153600 in that same row.
  ULONG image_size;
  // In units of 100 ns: 333667 is about 29.97 frames a second and 400000 is 25. The alternating
  // rows hold 166666 and 200000, the time of one field.
  LONGLONG frame_period;
  LONG bps_min;
  LONG bps_max;
  ULONG bit_rate;
  ULONG sample_size;
};

// Expands a row into a zeroed range block of either video type. The block size comes from `Range`
// but the specifier from the row, so an alternating row must be paired with KS_DATARANGE_VIDEO2
// and the other rows with KS_DATARANGE_VIDEO.
template <typename Range>
Range MakeVideoRange(const VideoRow& row) {
  Range range{};
  range.DataRange.FormatSize = sizeof(Range);
  range.DataRange.SampleSize = row.sample_size;
  range.DataRange.MajorFormat = kMajorVideo;
  range.DataRange.SubFormat = row.subtype;
  range.DataRange.Specifier = row.alternating ? kSpecifierVideoInfo2 : kSpecifierVideoInfo;
  range.bFixedSizeSamples = TRUE;
  range.bTemporalCompression = TRUE;
  range.StreamDescriptionFlags = kStreamDescriptionVideo;
  range.MemoryAllocationFlags = 0;
  KS_VIDEO_STREAM_CONFIG_CAPS& caps = range.ConfigCaps;
  caps.guid = range.DataRange.Specifier;
  caps.VideoStandard = row.standards;
  caps.InputSize = row.input;
  caps.MinCroppingSize = row.min_crop;
  caps.MaxCroppingSize = row.input;
  caps.CropGranularityX = caps.CropGranularityY = kCropStep;
  caps.CropAlignX = caps.CropAlignY = kCropStep;
  caps.MinOutputSize = row.min_output;
  caps.MaxOutputSize = row.max_output;
  caps.OutputGranularityX = row.granularity_x;
  caps.OutputGranularityY = row.granularity_y;
  caps.ShrinkTapsX = caps.ShrinkTapsY = kShrinkTaps;
  caps.MinFrameInterval = caps.MaxFrameInterval = row.frame_period;
  caps.MinBitsPerSecond = row.bps_min;
  caps.MaxBitsPerSecond = row.bps_max;
  auto& header = range.VideoInfoHeader;
  header.dwBitRate = row.bit_rate;
  header.AvgTimePerFrame = row.frame_period;
  header.bmiHeader.biSize = kBitmapHeaderSize;
  header.bmiHeader.biWidth = row.default_width;
  header.bmiHeader.biHeight = row.default_height;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = row.bit_count;
  header.bmiHeader.biCompression = row.compression;
  header.bmiHeader.biSizeImage = row.image_size;
  // Has to be decided at compile time: the header of KS_DATARANGE_VIDEO lacks these members, so a
  // plain `if` would not compile. A row whose mask is not exactly kStandardsNtsc gets the PAL
  // flags.
  if constexpr (std::is_same_v<Range, KS_DATARANGE_VIDEO2>) {
    header.dwInterlaceFlags = row.standards == kStandardsNtsc ? kInterlaceAlternatingNtsc : kInterlaceAlternatingPal;
    header.dwPictAspectRatioX = 4;
    header.dwPictAspectRatioY = 3;
  }
  return range;
}

constexpr KS_SIZE kNtscInput{720, 480}, kPalInput{768, 576};
constexpr KS_SIZE kNtscMin{80, 60}, kPalMinCrop{80, 72}, kPalMinOutput{88, 72};
// Stands ahead of the rows because objects of one file are initialised in the order written; a
// value computed at start-up further down would still be zero when a row copied it.
const ULONG kYuy2 = FourCc("YUY2"), kYvu9 = FourCc("YVU9"), kI420 = FourCc("I420");

// The table of video ranges: subtype, standards, sizes, granularity, default image,
// frame period, bits per second and bit rate.
const VideoRow kRgb24NRow{
    kSubtypeRgb24, false, kStandardsNtsc,  kNtscInput, kNtscMin, kNtscMin, kNtscInput, 2,       2,     320,
    240,           24,    kCompressionRgb, 230400,     333667,   432000,   31104000,   6912000, 230400};
const VideoRow kRgb24PRow{
    kSubtypeRgb24, false, kStandardsPal,   kPalInput, kPalMinCrop, kPalMinOutput, kPalInput, 2,       2,     352,
    240,           24,    kCompressionRgb, 253440,    400000,      475200,        33177600,  6336000, 253440};
const VideoRow kRgb555NRow{
    kSubtypeRgb555,  false,  kStandardsNtsc, kNtscInput, kNtscMin, kNtscMin, kNtscInput, 1, 1, 320, 240, 16,
    kCompressionRgb, 153600, 333667,         288000,     20736000, 4608000,  153600};
const VideoRow kRgb555PRow{
    kSubtypeRgb555,  false,  kStandardsPal, kPalInput, kPalMinCrop, kPalMinOutput, kPalInput, 1, 1, 352, 240, 16,
    kCompressionRgb, 168960, 400000,        316800,    22118400,    4224000,       168960};
const VideoRow kYuy2NRow{
    kSubtypeYuy2, false, kStandardsNtsc, kNtscInput, kNtscMin, kNtscMin, kNtscInput, 4,       2,     320,
    240,          16,    kYuy2,          153600,     333667,   288000,   20736000,   4608000, 153600};
const VideoRow kYuy2PRow{
    kSubtypeYuy2, false, kStandardsPal, kPalInput, kPalMinCrop, kPalMinOutput, kPalInput, 4,       2,     352,
    240,          16,    kYuy2,         168960,    400000,      316800,        22118400,  4224000, 168960};
const VideoRow kYuy2AltNRow{
    kSubtypeYuy2, true, kStandardsNtsc, kNtscInput, kNtscMin, kNtscMin, kNtscInput, 4,       2,     320,
    240,          16,   kYuy2,          153600,     166666,   288000,   20736000,   4608000, 153600};
const VideoRow kYuy2AltPRow{
    kSubtypeYuy2, true, kStandardsPal, kPalInput, kPalMinCrop, kPalMinOutput, kPalInput, 4,       2,     352,
    240,          16,   kYuy2,         168960,    200000,      316800,        22118400,  4224000, 168960};
const VideoRow kYvu9NRow{
    kSubtypeYvu9, false, kStandardsNtsc, kNtscInput, kNtscMin, kNtscMin, kNtscInput, 8,       4,     320,
    240,          9,     kYvu9,          86400,      333667,   162000,   11664000,   2592000, 153600};
const VideoRow kYvu9PRow{kSubtypeYvu9, false,  kStandardsPal, kPalInput, kPalMinCrop, kPalMinOutput, kPalInput,
                         16,           4,      352,           240,       9,           kYvu9,         95040,
                         400000,       178200, 12441600,      2376000,   168960};
const VideoRow kI420NRow{
    kSubtypeI420, false, kStandardsNtsc, kNtscInput, kNtscMin, kNtscMin, kNtscInput, 8,       2,     320,
    240,          12,    kI420,          115200,     333667,   216000,   15552000,   3456000, 153600};
const VideoRow kI420PRow{
    kSubtypeI420, false, kStandardsPal, kPalInput, kPalMinCrop, kPalMinOutput, kPalInput, 8,       2,     352,
    240,          12,    kI420,         126720,    400000,      237600,        16588800,  3168000, 168960};

// The addresses of these static blocks serve as their identity. The stream lists and kRangeRows
// point at the same objects, so a copy of a range would not be found by RowOf.
const KS_DATARANGE_VIDEO kRgb24N = MakeVideoRange<KS_DATARANGE_VIDEO>(kRgb24NRow);
const KS_DATARANGE_VIDEO kRgb24P = MakeVideoRange<KS_DATARANGE_VIDEO>(kRgb24PRow);
const KS_DATARANGE_VIDEO kRgb555N = MakeVideoRange<KS_DATARANGE_VIDEO>(kRgb555NRow);
const KS_DATARANGE_VIDEO kRgb555P = MakeVideoRange<KS_DATARANGE_VIDEO>(kRgb555PRow);
const KS_DATARANGE_VIDEO kYuy2N = MakeVideoRange<KS_DATARANGE_VIDEO>(kYuy2NRow);
const KS_DATARANGE_VIDEO kYuy2P = MakeVideoRange<KS_DATARANGE_VIDEO>(kYuy2PRow);
const KS_DATARANGE_VIDEO2 kYuy2AltN = MakeVideoRange<KS_DATARANGE_VIDEO2>(kYuy2AltNRow);
const KS_DATARANGE_VIDEO2 kYuy2AltP = MakeVideoRange<KS_DATARANGE_VIDEO2>(kYuy2AltPRow);
const KS_DATARANGE_VIDEO kYvu9N = MakeVideoRange<KS_DATARANGE_VIDEO>(kYvu9NRow);
const KS_DATARANGE_VIDEO kYvu9P = MakeVideoRange<KS_DATARANGE_VIDEO>(kYvu9PRow);
const KS_DATARANGE_VIDEO kI420N = MakeVideoRange<KS_DATARANGE_VIDEO>(kI420NRow);
const KS_DATARANGE_VIDEO kI420P = MakeVideoRange<KS_DATARANGE_VIDEO>(kI420PRow);

// The row each video range was made from, for the size checks of a parsed format.
struct RangeRow {
  const KSDATARANGE* range;
  const VideoRow* row;
};
// A range listed for capture or preview needs an entry here; without one RowOf returns null and
// ParseFormat refuses whatever is checked against that range.
const RangeRow kRangeRows[] = {
    {&kRgb24N.DataRange, &kRgb24NRow},     {&kRgb24P.DataRange, &kRgb24PRow},     {&kRgb555N.DataRange, &kRgb555NRow},
    {&kRgb555P.DataRange, &kRgb555PRow},   {&kYuy2N.DataRange, &kYuy2NRow},       {&kYuy2P.DataRange, &kYuy2PRow},
    {&kYuy2AltN.DataRange, &kYuy2AltNRow}, {&kYuy2AltP.DataRange, &kYuy2AltPRow}, {&kYvu9N.DataRange, &kYvu9NRow},
    {&kYvu9P.DataRange, &kYvu9PRow},       {&kI420N.DataRange, &kI420NRow},       {&kI420P.DataRange, &kI420PRow},
};

// Compares addresses, not contents. VBI and analog ranges have no row, so null is the normal
// answer for them.
const VideoRow* RowOf(const KSDATARANGE& range) {
  for (const RangeRow& entry : kRangeRows) {
    if (entry.range == &range) return entry.row;
  }
  return nullptr;
}

// The line counts follow from the start and end lines set below, both ends included: 21 - 10 + 1 =
// 12 and 24 - 7 + 1 = 18. At one byte per sample a buffer takes 1600 x 12 = 19200 or 2000 x 18 =
// 36000 bytes. ParseVbi repeats the line counts and VbiLinesFitStandard the start, end and sample
// numbers as literals, so a change here has to be made there as well.
KS_DATARANGE_VIDEO_VBI MakeVbiRange(bool ntsc) {
  KS_DATARANGE_VIDEO_VBI range{};
  const ULONG samples = ntsc ? 1600 : 2000;
  const ULONG lines = ntsc ? 12 : 18;
  range.DataRange.FormatSize = sizeof(range);
  range.DataRange.SampleSize = samples * lines;
  range.DataRange.MajorFormat = kMajorVbi;
  range.DataRange.SubFormat = kSubtypeRaw8;
  range.DataRange.Specifier = kSpecifierVbi;
  range.bFixedSizeSamples = TRUE;
  range.StreamDescriptionFlags = kStreamDescriptionVbi;
  KS_VIDEO_STREAM_CONFIG_CAPS& caps = range.ConfigCaps;
  caps.guid = kSpecifierVbi;
  caps.VideoStandard = ntsc ? kStandardsNtsc : kStandardsPal;
  const KS_SIZE size{static_cast<LONG>(samples), static_cast<LONG>(lines)};
  caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = size;
  caps.MinOutputSize = caps.MaxOutputSize = size;
  caps.CropGranularityX = caps.CropGranularityY = 1;
  caps.OutputGranularityX = 1;
  caps.OutputGranularityY = 2;
  caps.MinFrameInterval = caps.MaxFrameInterval = ntsc ? 333667 : 400000;
  // Samples x lines x 8 bits x 60 a second for NTSC (19200 x 8 x 60), and x 50 for PAL (36000 x 8
  // x 50).
  caps.MinBitsPerSecond = caps.MaxBitsPerSecond = ntsc ? 9216000 : 14400000;
  KS_VBIINFOHEADER& vbi = range.VBIInfoHeader;
  vbi.StartLine = ntsc ? 10 : 7;
  vbi.EndLine = ntsc ? 21 : 24;
  vbi.SamplingFrequency = ntsc ? kVbiSamplingNtsc : kVbiSamplingPal;
  vbi.MinLineStartTime = 454;
  vbi.MaxLineStartTime = 900;
  vbi.ActualLineStartTime = 820;
  vbi.ActualLineEndTime = 5942;
  vbi.VideoStandard = ntsc ? standard::kNtscM : standard::kPalB;
  vbi.SamplesPerLine = samples;
  vbi.StrideInBytes = samples;
  vbi.BufferSize = samples * lines;
  return range;
}

const KS_DATARANGE_VIDEO_VBI kVbiN = MakeVbiRange(true);
const KS_DATARANGE_VIDEO_VBI kVbiP = MakeVbiRange(false);

// AcceptFormat compares an analog format by media type alone, so it has to carry this NTSC M
// subtype whatever standard the decoder is set to.
KS_DATARANGE_ANALOGVIDEO MakeAnalogRange() {
  KS_DATARANGE_ANALOGVIDEO range{};
  range.DataRange.FormatSize = sizeof(range);
  range.DataRange.SampleSize = 16;
  range.DataRange.MajorFormat = kMajorAnalogVideo;
  range.DataRange.SubFormat = kSubtypeAnalogNtscM;
  range.DataRange.Specifier = kSpecifierAnalogVideo;
  range.AnalogVideoInfo.rcSource = range.AnalogVideoInfo.rcTarget = KS_RECT{0, 0, 720, 480};
  range.AnalogVideoInfo.dwActiveWidth = 720;
  range.AnalogVideoInfo.dwActiveHeight = 480;
  return range;
}
const KS_DATARANGE_ANALOGVIDEO kAnalogVideo = MakeAnalogRange();

// Order matters, since AcceptFormat returns the first range that fits. A 352 x 240 YUY2 format
// fits both YUY2 rows and gets the NTSC one; 720 x 576 exceeds the 480 lines of NTSC and goes on
// to PAL.
const KSDATARANGE* const kCaptureRanges[] = {&kRgb555N.DataRange, &kRgb24N.DataRange, &kYuy2N.DataRange,
                                             &kRgb555P.DataRange, &kRgb24P.DataRange, &kYuy2P.DataRange};
const KSDATARANGE* const kPreviewRanges[] = {&kYuy2N.DataRange, &kRgb555N.DataRange, &kRgb24N.DataRange,
                                             &kYuy2P.DataRange, &kRgb555P.DataRange, &kRgb24P.DataRange};
// Holds the six ranges of kPreviewRanges in the same relative order, with alternating YUY2, YVU9
// and I420 added for both standards.
const KSDATARANGE* const kPreviewBobRanges[] = {&kYuy2N.DataRange,  &kYuy2AltN.DataRange, &kRgb555N.DataRange,
                                                &kRgb24N.DataRange, &kYvu9N.DataRange,    &kI420N.DataRange,
                                                &kYuy2P.DataRange,  &kYuy2AltP.DataRange, &kRgb555P.DataRange,
                                                &kRgb24P.DataRange, &kYvu9P.DataRange,    &kI420P.DataRange};
const KSDATARANGE* const kVbiRanges[] = {&kVbiN.DataRange, &kVbiP.DataRange};
const KSDATARANGE* const kAnalogRanges[] = {&kAnalogVideo.DataRange};

// The NTSC and PAL ranges of one subtype compare equal here, so a caller needs a further check to
// tell them apart.
bool SameMediaType(const KSDATAFORMAT& a, const KSDATAFORMAT& b) {
  return a.MajorFormat == b.MajorFormat && a.SubFormat == b.SubFormat && a.Specifier == b.Specifier;
}

// The bitmap header of a video format and the header size before it, when the block
// holds both and the bitmap header's own size.
const KS_BITMAPINFOHEADER* BitmapHeader(const KSDATAFORMAT& format, ULONG info_size) {
  const ULONG fixed = sizeof(KSDATAFORMAT) + info_size;
  // This test must come first: it makes biSize readable and keeps the subtraction in the next test
  // from wrapping below zero. biSize may be larger than the plain header as long as it ends inside
  // the block.
  if (format.FormatSize < fixed + kBitmapHeaderSize) return nullptr;
  const auto* header = reinterpret_cast<const KS_BITMAPINFOHEADER*>(reinterpret_cast<const UCHAR*>(&format) + fixed);
  if (header->biSize < kBitmapHeaderSize || header->biSize > format.FormatSize - fixed) return nullptr;
  return header;
}

// Fills a local record and stores it after the last check, so a refused format leaves `record` as
// it was.
bool ParseVideo(const KSDATAFORMAT& format, const VideoRow& row, FormatRecord* record) {
  const bool alternating = row.alternating;
  const ULONG info_size =
      alternating ? offsetof(KS_VIDEOINFOHEADER2, bmiHeader) : offsetof(KS_VIDEOINFOHEADER, bmiHeader);
  const KS_BITMAPINFOHEADER* bitmap = BitmapHeader(format, info_size);
  if (bitmap == nullptr) return false;
  const auto* base = reinterpret_cast<const UCHAR*>(&format) + sizeof(KSDATAFORMAT);
  KS_RECT target;
  LONGLONG period;
  // The offsets of KS_VIDEOINFOHEADER serve both kinds, because KS_VIDEOINFOHEADER2 begins with
  // the same fields up to AvgTimePerFrame and adds its own after them.
  std::memcpy(&target, base + offsetof(KS_VIDEOINFOHEADER, rcTarget), sizeof(target));
  std::memcpy(&period, base + offsetof(KS_VIDEOINFOHEADER, AvgTimePerFrame), sizeof(period));

  // The picture must lie inside the range and on its output grid, in the range's own
  // pixel format, so that every line and the whole image fit what the driver computes.
  const LONG width = bitmap->biWidth;
  // The most negative LONG has no positive counterpart, so std::abs would overflow on it.
  if (bitmap->biHeight == LONG{-2147483647 - 1}) return false;
  const LONG frame_height = std::abs(bitmap->biHeight);
  // The minimum is positive and the comparison signed, so zero and negative widths are refused too
  // and the later casts of the width to ULONG keep its value.
  if (width < row.min_output.cx || width > row.max_output.cx || frame_height < row.min_output.cy ||
      frame_height > row.max_output.cy || width % row.granularity_x != 0 || frame_height % row.granularity_y != 0) {
    return false;
  }
  if (bitmap->biBitCount != row.bit_count || bitmap->biCompression != row.compression) return false;
  // A target that is not empty must start in the top left corner: it may cut a line short but not
  // shift it. Its bottom is measured against the whole frame, also for an alternating format.
  const Rect rect{target.left, target.top, target.right, target.bottom};
  if (!rect.IsEmpty() && (rect.left != 0 || rect.top != 0 || rect.right > width || rect.bottom > frame_height)) {
    return false;
  }

  FormatRecord parsed;
  parsed.width = width;
  // An alternating buffer holds one field. The division keeps the sign that marks a top-down
  // picture (-480 becomes -240) and leaves no remainder, as the alternating rows have a vertical
  // step of 2.
  parsed.height = alternating ? bitmap->biHeight / 2 : bitmap->biHeight;
  parsed.bit_count = bitmap->biBitCount;
  parsed.compression = bitmap->biCompression;
  parsed.target = rect;
  parsed.frame_period = period;
  parsed.kind = alternating ? FormatKind::kVideoInfo2 : FormatKind::kVideoInfo;
  // Counts the video headers alone, without the KSDATAFORMAT in front of them.
  parsed.format_size = bitmap->biSize + info_size;
  if (alternating) {
    std::memcpy(&parsed.interlace_flags, base + offsetof(KS_VIDEOINFOHEADER2, dwInterlaceFlags), sizeof(ULONG));
  }
  // Bytes per line, rounded up to a multiple of four: 322 pixels of RGB24 take 966 bytes and get a
  // stride of 968.
  parsed.stride = (parsed.bit_count * static_cast<ULONG>(width) / 8 + 3) & ~3u;
  // An empty target stands for the full width, so `pixel_width` does not become zero through a
  // format that names no target.
  parsed.pixel_width = rect.IsEmpty() ? width : rect.Width();
  // The bytes the chip writes for one buffer: every line of a packed picture at its
  // stride, or the three planes of a planar one.
  const ULONG lines = static_cast<ULONG>(std::abs(parsed.height));
  // Planar sizes have no line padding: I420 at 320 x 240 gives 320 x 240 x 12 / 8 = 115200. An
  // alternating YUY2 frame of 720 x 480 gives 1440 x 240 = 345600, because `lines` already counts
  // one field.
  parsed.image_size = row.compression == kYvu9 || row.compression == kI420
                          ? static_cast<ULONG>(width) * lines * parsed.bit_count / 8
                          : parsed.stride * lines;
  *record = parsed;
  return true;
}

// Takes no range: the line count follows the standard named in the format itself, and the image
// size is computed from the stride instead of being read from the header's BufferSize.
bool ParseVbi(const KSDATAFORMAT& format, FormatRecord* record) {
  if (format.FormatSize < sizeof(KSDATAFORMAT) + sizeof(KS_VBIINFOHEADER)) return false;
  KS_VBIINFOHEADER vbi;
  std::memcpy(&vbi, reinterpret_cast<const UCHAR*>(&format) + sizeof(KSDATAFORMAT), sizeof(vbi));
  // A line of VBI samples is written in one instruction of at most 4095 bytes.
  constexpr ULONG kLongestLine = 4092;
  // 4092 is the largest multiple of four below that limit, so the rounded stride stays within it
  // as well; a length of 4093 would round up to 4096.
  if (vbi.StrideInBytes == 0 || vbi.StrideInBytes > kLongestLine) return false;
  FormatRecord parsed;
  const ULONG lines = (vbi.VideoStandard & kNtscFamily) != 0 ? 12 : 18;
  parsed.width = static_cast<LONG>(vbi.StrideInBytes);
  parsed.height = static_cast<LONG>(lines);
  parsed.bit_count = 8;
  parsed.compression = kCompressionVbi;
  parsed.image_size = vbi.StrideInBytes * lines;
  parsed.target = Rect{0, 0, parsed.width, parsed.height};
  parsed.kind = FormatKind::kVbi;
  parsed.format_size = sizeof(KS_VBIINFOHEADER);
  // Reads the header as a run of ULONGs beginning at StartLine, so entry 0 is StartLine, 1 is
  // EndLine and 8 is SamplesPerLine. VbiLinesFitStandard depends on these positions.
  const ULONG* numbers = &vbi.StartLine;
  for (std::size_t i = 0; i < parsed.vbi_information.size(); ++i) parsed.vbi_information[i] = numbers[i];
  parsed.stride = (vbi.StrideInBytes + 3) & ~3u;
  parsed.pixel_width = parsed.width;
  *record = parsed;
  return true;
}

bool VbiLinesFitStandard(const FormatRecord& record, ULONG decoder_standard) {
  const ULONG start = record.vbi_information[0];
  const ULONG end = record.vbi_information[1];
  const ULONG samples = record.vbi_information[8];
  if ((decoder_standard & kNtscFamily) != 0) return start == 10 && end == 21 && samples == 1600;
  if ((decoder_standard & kPalFamily) != 0) return start == 7 && end == 24 && samples == 2000;
  return true;  // SECAM: any VBI format
}

// Rounds a line up to whole 32-bit words: 322 pixels of 24 bits are 7728 bits, hence 242 words or
// 968 bytes, equal to the stride ParseVideo computes. The height is widened before std::abs
// because it comes from the caller's range and may be the most negative LONG.
void StoreImageSize(UCHAR* result, ULONG sample_size_offset, const KS_BITMAPINFOHEADER& bitmap, ULONG bitmap_offset) {
  const ULONG height = static_cast<ULONG>(std::abs(static_cast<long long>(bitmap.biHeight)));
  const ULONG image = ((static_cast<ULONG>(bitmap.biWidth) * bitmap.biBitCount + 31) / 32) * 4 * height;
  std::memcpy(result + sample_size_offset, &image, sizeof(image));
  std::memcpy(result + bitmap_offset + offsetof(KS_BITMAPINFOHEADER, biSizeImage), &image, sizeof(image));
}

}  // namespace

RangeList StreamRanges(int stream, UCHAR bob_mode) {
  // The counts are written by hand and must equal the array lengths, since the loops over a list
  // have no other bound.
  switch (stream) {
    case kCaptureStream:
      return {kCaptureRanges, 6};
    case kPreviewStream:
      return bob_mode == 1 ? RangeList{kPreviewBobRanges, 12} : RangeList{kPreviewRanges, 6};
    case kVbiStream:
      return {kVbiRanges, 2};
    case kAnalogVideoInStream:
      return {kAnalogRanges, 1};
    default:
      return {nullptr, 0};
  }
}

bool ParseFormat(const KSDATAFORMAT& format, const KSDATARANGE& range, FormatRecord* record) {
  if (format.FormatSize < sizeof(KSDATAFORMAT)) return false;
  // VBI has to be handled before the row lookup, which knows video ranges alone and would refuse
  // it.
  if (range.Specifier == kSpecifierVbi) return ParseVbi(format, record);
  const VideoRow* row = RowOf(range);
  if (row == nullptr) return false;
  return ParseVideo(format, *row, record);
}

const KSDATARANGE* AcceptFormat(int stream, UCHAR bob_mode, ULONG decoder_standard, const KSDATAFORMAT& format,
                                FormatRecord* record) {
  if (format.FormatSize < sizeof(KSDATAFORMAT)) return nullptr;
  const RangeList list = StreamRanges(stream, bob_mode);
  for (ULONG i = 0; i < list.count; ++i) {
    const KSDATARANGE& range = *list.ranges[i];
    if (!SameMediaType(format, range)) continue;
    // There are no analog sizes to parse, so the record is reset to its defaults instead of
    // keeping what an earlier format left in it.
    if (range.Specifier == kSpecifierAnalogVideo) {
      *record = FormatRecord{};
      return &range;
    }
    FormatRecord parsed;
    // A failed parse moves on, because a later range of the same media type may have other limits,
    // as PAL does after NTSC.
    if (!ParseFormat(format, range, &parsed)) continue;
    if (parsed.kind == FormatKind::kVideoInfo2 && parsed.compression == kCompressionBitFields) return nullptr;
    // Ends the search at once: ParseVbi does not look at the range, so the other VBI range would
    // give the same record and the same refusal.
    if (parsed.kind == FormatKind::kVbi && !VbiLinesFitStandard(parsed, decoder_standard)) return nullptr;
    *record = parsed;
    return &range;
  }
  return nullptr;
}

NTSTATUS IntersectFormat(int stream, UCHAR bob_mode, ULONG decoder_standard, const KSDATARANGE& caller, PVOID buffer,
                         ULONG buffer_size, ULONG* bytes) {
  *bytes = 0;
  if (stream < 0 || stream > kAnalogVideoInStream) return STATUS_NOT_IMPLEMENTED;
  const bool size_only = buffer_size == sizeof(ULONG);
  const auto* caller_bytes = reinterpret_cast<const UCHAR*>(&caller);
  // The result is built here and copied out only when it fits the caller's buffer.
  alignas(8) UCHAR result[sizeof(KS_DATAFORMAT_VIDEOINFOHEADER2) + 1024];
  ULONG result_size = 0;
  const RangeList list = StreamRanges(stream, bob_mode);
  for (ULONG i = 0; i < list.count; ++i) {
    const KSDATARANGE& range = *list.ranges[i];
    // Equal block sizes also guarantee that the fixed offsets read from the caller further down
    // lie inside its block.
    if (caller.FormatSize != range.FormatSize || !SameMediaType(caller, range)) continue;
    const auto* range_bytes = reinterpret_cast<const UCHAR*>(&range);
    bool ends = false;
    ULONG size = 0;
    if (range.Specifier == kSpecifierVideoInfo || range.Specifier == kSpecifierVideoInfo2) {
      const bool two = range.Specifier == kSpecifierVideoInfo2;
      // Fixed-size flag, stream description, memory allocation and the capabilities.
      const ULONG fixed_offset = offsetof(KS_DATARANGE_VIDEO, bFixedSizeSamples);
      const ULONG description_offset = offsetof(KS_DATARANGE_VIDEO, StreamDescriptionFlags);
      // bTemporalCompression lies between the two compared areas and is ignored. The capabilities
      // contain the standards and sizes, which is what separates NTSC from PAL within one media
      // type, so a caller has to hand them back unchanged.
      if (std::memcmp(caller_bytes + fixed_offset, range_bytes + fixed_offset, sizeof(BOOL)) != 0 ||
          std::memcmp(caller_bytes + description_offset, range_bytes + description_offset,
                      2 * sizeof(ULONG) + sizeof(KS_VIDEO_STREAM_CONFIG_CAPS)) != 0) {
        continue;
      }
      // KS_DATARANGE_VIDEO2 has the same layout up to its own VideoInfoHeader, so this offset
      // holds for both kinds.
      const ULONG info_offset = offsetof(KS_DATARANGE_VIDEO, VideoInfoHeader);
      const ULONG header_size =
          two ? offsetof(KS_VIDEOINFOHEADER2, bmiHeader) : offsetof(KS_VIDEOINFOHEADER, bmiHeader);
      KS_BITMAPINFOHEADER bitmap;
      std::memcpy(&bitmap, caller_bytes + info_offset + header_size, sizeof(bitmap));
      // The caller's headers must lie inside its range block.
      if (bitmap.biSize < sizeof(bitmap) || bitmap.biSize > caller.FormatSize - info_offset - header_size ||
          bitmap.biSize > sizeof(result) - sizeof(KSDATAFORMAT) - header_size) {
        continue;
      }
      size = sizeof(KSDATAFORMAT) + header_size + bitmap.biSize;
      if (!size_only) {
        std::memcpy(result, caller_bytes, sizeof(KSDATAFORMAT));
        // 112 and 136 are the 64 bytes of KSDATAFORMAT plus the 48 or 72 bytes ahead of bmiHeader;
        // a biSize of 40 gives 152 or 176. The value equals `size` and replaces the range's
        // FormatSize, which the copy above brought along.
        const ULONG format_size = bitmap.biSize + (two ? 136 : 112);
        std::memcpy(result, &format_size, sizeof(format_size));
        std::memcpy(result + sizeof(KSDATAFORMAT), caller_bytes + info_offset, header_size + bitmap.biSize);
        // Must follow the copies, which would otherwise put the caller's sample and image sizes
        // back over the computed ones.
        StoreImageSize(result, offsetof(KSDATAFORMAT, SampleSize), bitmap, sizeof(KSDATAFORMAT) + header_size);
      }
      ends = !two;
    } else if (range.Specifier == kSpecifierVbi) {
      KS_VIDEO_STREAM_CONFIG_CAPS caps;
      std::memcpy(&caps, range_bytes + offsetof(KS_DATARANGE_VIDEO_VBI, ConfigCaps), sizeof(caps));
      // The standards are read from the published range, not the caller's, so the decoder's
      // setting decides whether a VBI format is offered.
      if ((caps.VideoStandard & decoder_standard) == 0) continue;
      size = sizeof(KS_DATAFORMAT_VBIINFOHEADER);
      if (!size_only) {
        // Cleared first so that bytes covered by neither copy go out as zero and not as old stack
        // contents.
        std::memset(result, 0, size);
        std::memcpy(result, caller_bytes, sizeof(KSDATAFORMAT));
        std::memcpy(result, &size, sizeof(size));
        std::memcpy(result + sizeof(KSDATAFORMAT), caller_bytes + offsetof(KS_DATARANGE_VIDEO_VBI, VBIInfoHeader),
                    sizeof(KS_VBIINFOHEADER));
      }
    } else if (range.Specifier == kSpecifierAnalogVideo) {
      // The answer is the complete published range block, so nothing in the caller's analog fields
      // affects it.
      size = sizeof(KS_DATARANGE_ANALOGVIDEO);
      if (!size_only) std::memcpy(result, range_bytes, size);
      ends = true;
    } else {
      return STATUS_NO_MATCH;
    }
    // The first match answers a size request, before the size is ever compared with the buffer.
    if (size_only) {
      std::memcpy(buffer, &size, sizeof(size));
      *bytes = sizeof(ULONG);
      return STATUS_SUCCESS;
    }
    result_size = size;
    if (ends) break;
  }
  // With no match a size request still succeeds and reports zero, so a caller has to look at the
  // value and not just at the status.
  if (size_only) {
    const ULONG none = 0;
    std::memcpy(buffer, &none, sizeof(none));
    *bytes = sizeof(ULONG);
    return STATUS_SUCCESS;
  }
  // `bytes` is still 0 at this point and the buffer untouched.
  if (result_size > buffer_size) return STATUS_BUFFER_TOO_SMALL;
  // No match leaves `result_size` at 0, and the call then succeeds with zero bytes written.
  if (result_size > 0) std::memcpy(buffer, result, result_size);
  *bytes = result_size;
  return STATUS_SUCCESS;
}

}  // namespace zun::driver
