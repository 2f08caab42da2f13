// Runs the demultiplexer filter in a graph on a transport stream: a source pushes it from
// memory (or the file reader pulls it from a file), counting sinks take its video and
// audio. Used by tsdemux, eitdump, ttxdump and the demultiplexer's benchmark.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "demux/demux.h"
#include "media/interfaces.h"

namespace zun::tsdemux {

inline constexpr long kTsPacketBytes = 188;
// Input samples as a capture delivers them: whole packets.
inline constexpr long kSampleBytes = 348 * kTsPacketBytes;

struct ScanResult {
  bool complete = false;
  std::vector<DemuxProgram> programs;  // `next` cleared
};

// Runs the stream through the filter until its end and returns the program list the scan built.
ScanResult ScanPrograms(const std::vector<std::uint8_t>& stream);

struct PlayResult {
  bool ok = false;
  std::uint64_t video_bytes = 0;
  std::uint64_t audio_bytes = 0;
  double seconds = 0;  // from Run to the end of stream on both outputs
};

using SampleHandler = std::function<void(std::span<const std::uint8_t>)>;

// Hands the filter `programs` (as the TV program does after a scan), selects `index` and
// runs the whole file through the file reader (pull mode); each output sample goes to its handler (which may be empty).
PlayResult PlayProgram(const std::filesystem::path& file, const std::vector<DemuxProgram>& programs, int index,
                       const SampleHandler& on_video, const SampleHandler& on_audio);

// Runs `stream` through the filter once more with program `index` of `programs` selected
// (from a ScanPrograms of the same stream, so nothing before the scan's end is lost), the
// filter's output pin `output` connected to pin `input` of `downstream` (added to the graph
// as `name`). `at_end` runs after the source has delivered the whole stream, while the graph
// still runs (it waits for what it needs downstream); false when the graph could not be
// built or run.
bool PlayBehindDemux(const std::vector<std::uint8_t>& stream, const std::vector<DemuxProgram>& programs, int index,
                     const wchar_t* output, IBaseFilter* downstream, const wchar_t* name, const wchar_t* input,
                     const std::function<void()>& at_end);

}  // namespace zun::tsdemux
