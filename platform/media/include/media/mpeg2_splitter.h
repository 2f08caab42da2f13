// "MPEG-2 Splitter": the system part that splits an MPEG program stream (MPEG-2, or an
// MPEG-1 system stream) read through a "File Source (Async.)" into its first video and
// first audio elementary stream.
//
// The input pin "Input" pulls the file through the source's IAsyncReader. On connection
// the splitter reads the file's start and end: the streams it finds become the output
// pins "Video" (MPEG-2 or MPEG-1 video, the sequence header in the format block) and
// "Audio" (MPEG audio), and the presentation times of the first and last packet give the
// duration. While the filter runs, one worker reads the file in order and delivers each
// packet's payload, stamped with its presentation time from the segment start. The
// output pins answer IMediaSeeking in media time: a seek flushes both streams, starts a
// new segment at the target and goes on from the pack the target falls in by the file's
// average rate. A file that is no program stream refuses the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "media/interfaces.h"

inline constexpr CLSID CLSID_MPEG2Splitter = zun::com::MakeGuid("{3AE86B20-7BE8-11D1-ABE6-00A0C905F375}");

namespace zun::media {

inline constexpr wchar_t kMpeg2SplitterName[] = L"MPEG-2 Splitter";

// One unit of a program stream: a pack header, a system header, a packet of a stream,
// or the end code.
struct ProgramStreamUnit {
  std::size_t size = 0;            // bytes of the whole unit
  std::uint8_t stream_id = 0;      // the start code's last byte (0xBA pack, 0xE0 video, ...)
  std::size_t payload_offset = 0;  // packets of a stream: where the payload begins
  std::size_t payload_size = 0;
  std::optional<std::int64_t> pts;  // 90 kHz
};

enum class UnitParse { kUnit, kNeedMore, kNotAUnit };

// Reads the unit at the start of `bytes` (which must begin with a start code prefix).
UnitParse ParseProgramStreamUnit(const BYTE* bytes, std::size_t length, ProgramStreamUnit* unit);

// Where the next start code prefix (00 00 01) begins at or after `from`; `length` when none.
std::size_t FindStartCode(const BYTE* bytes, std::size_t length, std::size_t from);

// A new splitter (also made by CoCreateInstance(CLSID_MPEG2Splitter)).
HRESULT CreateMpeg2Splitter(IBaseFilter** filter);

}  // namespace zun::media
