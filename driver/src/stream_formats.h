// The formats of the capture device's four streams: the published format ranges, how a
// format block is parsed into a FormatRecord (every size checked against the block and
// the matching range), whether a stream accepts a format, and the data intersection that
// picks a format from a caller's range.
#pragma once

#include "format_record.h"
#include "kernel/ks_video.h"
#include "kinoport/media_formats.h"

namespace zun::driver {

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

}  // namespace zun::driver
