// Test sources for the multiplexer: the video and audio elementary-stream samples of a
// transport-stream capture (one sample per PES packet, timed by its PTS), and a reader of
// the program streams the multiplexer writes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zun::mux::testing {

struct EsSample {
  std::vector<std::uint8_t> bytes;
  bool has_time = false;
  std::int64_t start = 0;  // 100-ns units from the first time of the capture
  std::size_t order = 0;   // position among all samples of the capture
};

struct EsStreams {
  std::vector<EsSample> video;
  std::vector<EsSample> audio;
};

// The first program's first video and audio streams; times count from the earliest PTS,
// plus `lead` (so no time is zero).
EsStreams ReadTransportStream(const std::filesystem::path& file, std::int64_t lead = 10'000'000);
std::vector<std::uint8_t> Concatenate(const std::vector<EsSample>& samples);

struct PesPacket {
  std::uint8_t stream_id = 0;
  bool has_pts = false;
  bool has_dts = false;
  std::uint64_t pts = 0;
  std::uint64_t dts = 0;
  std::size_t pack = 0;  // index of the pack that carries it
};

// What a program stream (MPEG-2 or MPEG-1) holds, read pack by pack.
struct ProgramStream {
  bool ok = false;
  std::string error;
  bool mpeg2 = false;
  std::vector<std::uint64_t> scr;       // 27 MHz for MPEG-2, 90 kHz for MPEG-1
  std::vector<std::uint32_t> mux_rate;  // rate field of each pack
  std::size_t system_headers = 0;
  std::vector<PesPacket> packets;
  std::vector<std::uint8_t> video;
  std::vector<std::uint8_t> audio;
};
ProgramStream ParseProgramStream(const std::vector<std::uint8_t>& bytes);

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& file);
void WriteFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);
// Runs a command line through the shell; returns what it printed on both outputs and
// sets `status` to its exit status.
std::string RunCapture(const std::string& command, int* status = nullptr);
bool HaveFfmpeg();
std::string Quote(const std::filesystem::path& path);

}  // namespace zun::mux::testing
