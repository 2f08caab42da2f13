// Runs the demultiplexer filter in a graph on a transport-stream file: a source pushes the
// file's packets (read a sample at a time, realigned after stray bytes), counting sinks
// take its video and audio. Used by tsdemux, eitdump and ttxdump.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "demux/demux.h"
#include "media/interfaces.h"
#include "tools/ts_file.h"

namespace zun::tsdemux {

// Input samples as a capture delivers them: whole packets.
inline constexpr long kSampleBytes = 348 * static_cast<long>(zun::tools::kTsPacketSize);

struct ScanResult {
  bool complete = false;
  bool read_failed = false;            // the reader says why
  std::vector<DemuxProgram> programs;  // `next` cleared
};

// Runs the file through the filter until the program list is complete, or to its end,
// and returns the list the scan built.
ScanResult ScanPrograms(zun::tools::TsFileReader& reader);

// The start of a tool on a file: `reader` opens `path` and the file is scanned. Nothing
// when the file cannot be read, holds no transport packet or no program list; the reason
// is then printed on standard error as "TOOL: ...".
std::optional<ScanResult> OpenAndScan(const char* tool, const std::string& path, zun::tools::TsFileReader& reader);

struct PlayResult {
  bool ok = false;
  bool read_failed = false;  // the reader says why
  std::uint64_t video_bytes = 0;
  std::uint64_t audio_bytes = 0;
  double seconds = 0;  // from Run to the end of stream on both outputs
};

using SampleHandler = std::function<void(std::span<const std::uint8_t>)>;

// Hands the filter `programs` (as the TV program does after a scan), selects the record
// whose `index` is `index` and runs the whole file through it; each output sample goes to
// its handler (which may be empty).
PlayResult PlayProgram(zun::tools::TsFileReader& reader, const std::vector<DemuxProgram>& programs, int index,
                       const SampleHandler& on_video, const SampleHandler& on_audio);

// Runs the file through the filter once more with program `index` of `programs` selected
// (from a ScanPrograms of the same file, so nothing before the scan's end is lost), the
// filter's output pin `output` connected to pin `input` of `downstream` (added to the graph
// as `name`). `at_end` runs after the source has delivered the whole stream, while the graph
// still runs (it waits for what it needs downstream); false when the graph could not be
// built or run, or reading the file failed.
bool PlayBehindDemux(zun::tools::TsFileReader& reader, const std::vector<DemuxProgram>& programs, int index,
                     const wchar_t* output, IBaseFilter* downstream, const wchar_t* name, const wchar_t* input,
                     const std::function<void()>& at_end);

}  // namespace zun::tsdemux
