// The formats of the capture device's four streams: the published format ranges, how a
// format block is parsed into a FormatRecord (every size checked against the block and
// the matching range), whether a stream accepts a format, and the data intersection that
// picks a format from a caller's range.
#pragma once

#include "com/guid.h"
#include "kernel/ks_video.h"
#include "kinoport/format_record.h"

namespace kinoport {

inline constexpr GUID kMajorVideo = zun::com::MakeGuid("{73646976-0000-0010-8000-00AA00389B71}");
inline constexpr GUID kMajorVbi = zun::com::MakeGuid("{F72A76E1-EB0A-11D0-ACE4-0000C0CC16BA}");
inline constexpr GUID kMajorAnalogVideo = zun::com::MakeGuid("{0482DDE1-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID kSubtypeRgb24 = zun::com::MakeGuid("{E436EB7D-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID kSubtypeRgb555 = zun::com::MakeGuid("{E436EB7C-524F-11CE-9F53-0020AF0BA770}");
inline constexpr GUID kSubtypeYuy2 = zun::com::MakeGuid("{32595559-0000-0010-8000-00AA00389B71}");
inline constexpr GUID kSubtypeYvu9 = zun::com::MakeGuid("{39555659-0000-0010-8000-00AA00389B71}");
inline constexpr GUID kSubtypeI420 = zun::com::MakeGuid("{30323449-0000-0010-8000-00AA00389B71}");
inline constexpr GUID kSubtypeRaw8 = zun::com::MakeGuid("{CA20D9A0-3E3E-11D1-9BF9-00C04FBBDEBF}");
inline constexpr GUID kSubtypeAnalogNtscM = zun::com::MakeGuid("{0482DDE2-7817-11CF-8A03-00AA006ECB65}");
inline constexpr GUID kSpecifierVideoInfo = zun::com::MakeGuid("{05589F80-C356-11CE-BF01-00AA0055595A}");
inline constexpr GUID kSpecifierVideoInfo2 = zun::com::MakeGuid("{F72A76A0-EB0A-11D0-ACE4-0000C0CC16BA}");
inline constexpr GUID kSpecifierVbi = zun::com::MakeGuid("{F72A76E0-EB0A-11D0-ACE4-0000C0CC16BA}");
inline constexpr GUID kSpecifierAnalogVideo = zun::com::MakeGuid("{0482DDE0-7817-11CF-8A03-00AA006ECB65}");

enum StreamNumber : int { kCaptureStream = 0, kPreviewStream = 1, kVbiStream = 2, kAnalogVideoInStream = 3 };

// The VBI sampling rates of the two line standards (Hz).
inline constexpr ULONG kVbiSamplingNtsc = 28636363;
inline constexpr ULONG kVbiSamplingPal = 35468950;
// The alternating-field ranges' interlace flags.
inline constexpr ULONG kInterlaceAlternatingNtsc = 0x83;
inline constexpr ULONG kInterlaceAlternatingPal = 0x87;

// A stream's format ranges, in the order published; `bob_mode` 1 widens the preview list.
struct RangeList {
  const KSDATARANGE* const* ranges;
  ULONG count;
};
RangeList StreamRanges(int stream, UCHAR bob_mode);

// Parses `format` (whose FormatSize bytes are readable) against `range`, the range whose
// media type it matched. False when the block is too short for its headers, or the
// picture's size, granularity, bit count or target do not fit the range.
bool ParseFormat(const KSDATAFORMAT& format, const KSDATARANGE& range, FormatRecord* record);

// The first range of the stream whose media type equals the format's, with the format
// parsed and accepted (VideoInfo2 bit fields refused; VBI lines checked against the
// decoder's standard family). Null when none accepts it.
const KSDATARANGE* AcceptFormat(int stream, UCHAR bob_mode, ULONG decoder_standard, const KSDATAFORMAT& format,
                                FormatRecord* record);

// The data intersection: `caller` is the caller's range (FormatSize bytes readable);
// `buffer` takes the chosen format. A buffer of exactly 4 bytes asks for the size only.
// `bytes` receives what was written (or the size asked for).
NTSTATUS IntersectFormat(int stream, UCHAR bob_mode, ULONG decoder_standard, const KSDATARANGE& caller, PVOID buffer,
                         ULONG buffer_size, ULONG* bytes);

}  // namespace kinoport
