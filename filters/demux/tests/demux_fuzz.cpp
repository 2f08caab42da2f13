// Fuzz targets of the demultiplexer core, one per path: the scan (and then the transport
// path), the PES path on a selected program, and the program-stream path. Each target is
// this file compiled with one of DEMUX_FUZZ_SCAN, DEMUX_FUZZ_PES, DEMUX_FUZZ_PROGRAM_STREAM.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "recording_sink.h"

namespace {

using zun::demux::DemuxCore;
using zun::demux::kTsPacketSize;

// The input as transport packets: every 188th byte becomes a sync byte.
[[maybe_unused]] std::vector<std::uint8_t> AsPackets(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bytes(data, data + size);
  for (std::size_t i = 0; i < bytes.size(); i += kTsPacketSize) bytes[i] = zun::demux::kTsSyncByte;
  return bytes;
}

void FeedChunks(DemuxCore& core, const std::vector<std::uint8_t>& bytes, std::size_t chunk) {
  for (std::size_t offset = 0; offset < bytes.size(); offset += chunk) {
    const std::size_t length = std::min(chunk, bytes.size() - offset);
    core.ProcessSample(std::span(bytes).subspan(offset, length), (offset / chunk) % 7 == 3);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  zun::demux::testing::RecordingSink sink;
  sink.keep = false;
  sink.now = data[0] & 1 ? std::optional<std::int64_t>(static_cast<std::int64_t>(data[1]) * 100000) : std::nullopt;
  DemuxCore core(sink);
  const std::size_t chunk = kTsPacketSize * (1 + data[2] % 8) + (data[3] % 2 ? 0 : data[3] % 188);
#if defined(DEMUX_FUZZ_SCAN)
  const auto bytes = AsPackets(data + 4, size - 4);
  for (int round = 0; round < 3; ++round) FeedChunks(core, bytes, chunk);
  core.Reset();
  FeedChunks(core, bytes, chunk);
#elif defined(DEMUX_FUZZ_PES)
  DemuxProgram program{};
  program.index = 1;
  program.videoPid = 0x100;
  program.audioPid = 0x101;
  program.teletextPid = 0x102;
  core.SetProgramList(DemuxProgramList{1, &program, &program});
  core.SetAudioPayload((data[1] & 2) == 0);
  auto bytes = AsPackets(data + 4, size - 4);
  // Steer most packets onto the selected PIDs and the guide PID.
  for (std::size_t i = 0; i + 2 < bytes.size(); i += kTsPacketSize) {
    const int pids[] = {0x100, 0x101, 0x102, 0x12};
    const int pid = pids[bytes[i + 2] % 4];
    bytes[i + 1] = static_cast<std::uint8_t>((bytes[i + 1] & 0xE0) | (pid >> 8));
    bytes[i + 2] = static_cast<std::uint8_t>(pid);
  }
  core.StartEitCollection();
  FeedChunks(core, bytes, chunk);
  core.SelectProgram(1);
  FeedChunks(core, bytes, chunk);
  core.EndOfStream();
#elif defined(DEMUX_FUZZ_PROGRAM_STREAM)
  core.SetInputMode(data[1] & 1 ? zun::demux::kInputMpeg1System : zun::demux::kInputMpeg2Program);
  core.SetAudioPayload((data[1] & 2) == 0);
  const std::vector<std::uint8_t> bytes(data + 4, data + size);
  FeedChunks(core, bytes, 1 + chunk % 5000);
#endif
  return 0;
}
