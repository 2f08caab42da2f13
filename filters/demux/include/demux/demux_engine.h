// The demultiplexer's engine on its own, without the filter: transport-stream samples in,
// the selected program's elementary streams, teletext and EPG sections out to a sink. For
// programs that demultiplex in memory, such as the benchmarks. Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "demux/demux.h"

namespace zun::demux {

enum class PinKind { kVideo = 0, kAudio = 1, kTeletext = 2, kEpg = 3 };
inline constexpr std::size_t kPinKinds = 4;

struct OutputSample {
  std::span<const std::uint8_t> data;
  bool has_time = false;
  std::int64_t start = 0;
  std::int64_t stop = 0;
  bool sync_point = false;
  bool discontinuity = false;
};

// Where the core's output goes: the filter's output pins.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  // Whether the pin exists and is connected (has an allocator).
  virtual bool PinConnected(PinKind pin) = 0;
  // Delivers one sample; false when no buffer could be had.
  virtual bool Deliver(PinKind pin, const OutputSample& sample) = 0;
  // The filter's stream time in 100 ns units; absent when no clock runs.
  virtual std::optional<std::int64_t> StreamTime() = 0;
};

class DemuxEngine {
 public:
  virtual ~DemuxEngine() = default;
  // One sample of the transport stream, in the order received.
  virtual void ProcessSample(std::span<const std::uint8_t> sample, bool discontinuity) = 0;
  // The programs of the multiplex once the scan has found them all, else null.
  virtual DemuxProgramList* GetProgramList() = 0;
  // Selects program `index` (1-based) of the list: 1, or 0 when there is no such program.
  virtual int SelectProgram(int index) = 0;
  // Whether the first program is selected by itself while none is (non-zero) or not (0);
  // returns `value`.
  virtual int SetAutoSelect(int value) = 0;
};

// An engine delivering to `sink`, which outlives it.
std::unique_ptr<DemuxEngine> MakeDemuxEngine(OutputSink& sink);

}  // namespace zun::demux
