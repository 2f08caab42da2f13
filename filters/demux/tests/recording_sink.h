// Test support: an OutputSink that records what the demultiplexer core delivers, with an
// injected stream clock, and small stream builders on the transport-stream writer.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "demux_core.h"
#include "zun/testing/ts_writer.h"

namespace zun::demux::testing {

using zun::testing::Bytes;

struct Delivered {
  PinKind pin;
  Bytes data;
  bool has_time;
  std::int64_t start;
  bool discontinuity;
};

class RecordingSink : public OutputSink {
 public:
  bool PinConnected(PinKind pin) override { return connected[static_cast<std::size_t>(pin)]; }
  bool Deliver(PinKind pin, const OutputSample& sample) override {
    if (keep)
      samples.push_back(
          {pin, Bytes(sample.data.begin(), sample.data.end()), sample.has_time, sample.start, sample.discontinuity});
    bytes[static_cast<std::size_t>(pin)] += sample.data.size();
    return true;
  }
  std::optional<std::int64_t> StreamTime() override { return now; }

  std::vector<Delivered> Of(PinKind pin) const {
    std::vector<Delivered> out;
    for (const Delivered& d : samples) {
      if (d.pin == pin) out.push_back(d);
    }
    return out;
  }
  Bytes Concat(PinKind pin) const {
    Bytes out;
    for (const Delivered& d : samples) {
      if (d.pin == pin) out.insert(out.end(), d.data.begin(), d.data.end());
    }
    return out;
  }

  std::array<bool, kPinKinds> connected{true, true, true, true};
  std::optional<std::int64_t> now;
  bool keep = true;
  std::vector<Delivered> samples;
  std::array<std::size_t, kPinKinds> bytes{};
};

// Feeds `stream` to `core` in samples of `chunk` bytes; with a sink, its clock advances by
// `step` (100 ns units) after each sample.
inline void Feed(DemuxCore& core, const Bytes& stream, std::size_t chunk, RecordingSink* sink = nullptr,
                 std::int64_t step = 0) {
  for (std::size_t offset = 0; offset < stream.size(); offset += chunk) {
    if (sink != nullptr) sink->now = sink->now.value_or(0) + step;
    const std::size_t length = std::min(chunk, stream.size() - offset);
    core.ProcessSample(std::span(stream).subspan(offset, length), false);
  }
}

// Whether `needle` occurs in `haystack` as one contiguous run.
inline bool ContainsRun(const Bytes& haystack, const Bytes& needle) {
  if (needle.empty()) return true;
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

}  // namespace zun::demux::testing
