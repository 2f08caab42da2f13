// The seeds of the demultiplexer's fuzz targets (demux_fuzz.cpp), cut from the captures at
// build time: `demux_fuzz_seeds SEED_FOLDER STREAMS_FOLDER scan|pes|program_stream`. Every seed starts with the four
// bytes the targets read as settings (clock, audio payload or input mode, chunk size), then
//   - scan: a multiplex's tables and the first packets of its streams, whole packets;
//   - pes: packets of a video, audio, teletext or guide stream, each with the PID byte the
//     target steers onto the selected program's PID of that kind;
//   - program stream: the first packs of the sample broadcast recorded as an MPEG-2 program
//     stream and as an MPEG-1 system stream by the suite's multiplexer.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "mux_driver.h"
#include "tswriter/teletext.h"
#include "zun/testing/fuzz_seeds.h"

namespace {

namespace fs = std::filesystem;
using zun::testing::Bytes;
using zun::testing::kTsPacketSize;
using zun::testing::PacketsOfPid;
using zun::testing::ReadCapture;
using zun::testing::WriteSeed;

// The capture's PIDs (see testdata/streams/README.md).
constexpr std::uint16_t kSdPmt = 0x810, kSdVideo = 0x1000, kSdAudio = 0x1001;
constexpr std::uint16_t kNit = 0x10, kTdt = 0x14;
// The targets' settings bytes: no clock and one packet a chunk; a clock and chunks of
// three packets and a piece; the second byte's bit 1 turns the audio payload off, bit 0
// chooses the MPEG-1 system stream.
constexpr std::uint8_t kPlain[] = {0x00, 0x00, 0x00, 0x01};
constexpr std::uint8_t kClocked[] = {0x01, 0x20, 0x02, 0x40};
constexpr std::uint8_t kNoAudioPayload[] = {0x00, 0x02, 0x01, 0x01};
constexpr std::uint8_t kMpeg1System[] = {0x00, 0x01, 0x00, 0x01};
// Where the pes target sends a packet: the low byte of its PID modulo 4 picks video, audio,
// teletext or the guide.
enum Steer : std::uint8_t { kToVideo = 0, kToAudio = 1, kToTeletext = 2, kToGuide = 3 };

Bytes Seed(std::span<const std::uint8_t> settings, const std::vector<Bytes>& parts) {
  Bytes seed(settings.begin(), settings.end());
  for (const Bytes& part : parts) seed.insert(seed.end(), part.begin(), part.end());
  return seed;
}

Bytes Steered(Bytes packets, Steer steer) {
  for (std::size_t at = 0; at + kTsPacketSize <= packets.size(); at += kTsPacketSize) packets[at + 2] = steer;
  return packets;
}

void WriteScanSeeds(const fs::path& folder, const fs::path& streams) {
  const Bytes teletext_sdt = ReadCapture(streams, "teletext-sdt.ts");
  const Bytes sd = ReadCapture(streams, "sd-mpeg2-mp2.ts");
  const Bytes eit_a = ReadCapture(streams, "eit-a.ts");
  const Bytes eit_b = ReadCapture(streams, "eit-b.ts");
  // PAT, the PMTs, NIT, SDT and time tables of a terrestrial multiplex, as they come.
  WriteSeed(folder, "scan-multiplex-tables",
            Seed(kPlain, {Bytes(teletext_sdt.begin(), teletext_sdt.begin() + 40 * kTsPacketSize)}));
  // One programme: its tables first, then the start of its video and audio.
  WriteSeed(folder, "scan-programme",
            Seed(kClocked, {PacketsOfPid(sd, 0, 1), PacketsOfPid(sd, kSdPmt, 1), PacketsOfPid(sd, 0x11, 2),
                            PacketsOfPid(sd, kSdVideo, 16), PacketsOfPid(sd, kSdAudio, 6)}));
  // Tables and the guide of two multiplexes.
  WriteSeed(folder, "scan-guide-present-following",
            Seed(kPlain, {PacketsOfPid(eit_a, 0, 1), PacketsOfPid(eit_a, 0x12, 20)}));
  WriteSeed(folder, "scan-guide-schedule",
            Seed(kClocked, {PacketsOfPid(eit_b, 0, 1), PacketsOfPid(eit_b, kNit, 2), PacketsOfPid(eit_b, 0x11, 4),
                            PacketsOfPid(eit_b, kTdt, 1), PacketsOfPid(eit_b, 0x12, 20)}));
}

// A teletext page in a PES packet, as the pes target's teletext PID carries it.
Bytes TeletextPackets() {
  namespace ttx = zun::tswriter::teletext;
  const std::vector<ttx::Packet> page = {ttx::Header(1, 0x00, 0, 0, "ZUN 100 Seed"), ttx::Row(1, 1, "News"),
                                         ttx::Row(1, 2, "Weather"), ttx::Fastext(1, {})};
  zun::testing::PesOptions options;
  options.pts = 90000;
  options.data_alignment = true;
  zun::testing::TsWriter writer;
  writer.WritePes(0x102, zun::testing::PesPacket(zun::testing::kStreamIdPrivate1, ttx::PesPayload(page), options));
  return writer.Take();
}

void WritePesSeeds(const fs::path& folder, const fs::path& streams) {
  const Bytes sd = ReadCapture(streams, "sd-mpeg2-mp2.ts");
  const Bytes eit_a = ReadCapture(streams, "eit-a.ts");
  const Bytes eit_b = ReadCapture(streams, "eit-b.ts");
  const Bytes video = Steered(PacketsOfPid(sd, kSdVideo, 40), kToVideo);
  const Bytes audio = Steered(PacketsOfPid(sd, kSdAudio, 12), kToAudio);
  WriteSeed(folder, "pes-video-audio", Seed(kPlain, {video, audio}));
  WriteSeed(folder, "pes-audio-without-payload", Seed(kNoAudioPayload, {audio, video}));
  WriteSeed(folder, "pes-later-pictures", Seed(kClocked, {Steered(PacketsOfPid(sd, kSdVideo, 30, 4), kToVideo)}));
  WriteSeed(folder, "pes-teletext", Seed(kPlain, {Steered(TeletextPackets(), kToTeletext), audio}));
  WriteSeed(folder, "pes-guide-present-following", Seed(kPlain, {Steered(PacketsOfPid(eit_a, 0x12, 16), kToGuide)}));
  WriteSeed(folder, "pes-guide-schedule", Seed(kClocked, {Steered(PacketsOfPid(eit_b, 0x12, 16), kToGuide)}));
}

// The first packs of the recording, `from` packs in, up to about `budget` bytes.
Bytes Packs(zun::mux::testing::CollectingHost& host, std::size_t from, std::size_t budget) {
  const Bytes all = host.Bytes();
  std::size_t start = 0;
  std::size_t index = 0;
  const std::vector<std::size_t> sizes = host.PackSizes();
  for (; index < from && index < sizes.size(); ++index) start += sizes[index];
  std::size_t end = start;
  for (; index < sizes.size() && (end == start || end - start + sizes[index] <= budget); ++index) end += sizes[index];
  if (end == start) zun::testing::SeedFailure("the multiplexer wrote too few packs");
  return Bytes(all.begin() + static_cast<std::ptrdiff_t>(start), all.begin() + static_cast<std::ptrdiff_t>(end));
}

void WriteProgramStreamSeeds(const fs::path& folder, const fs::path& streams) {
  namespace mux = zun::mux::testing;
  const mux::EsStreams sd = mux::ReadTransportStream(streams / "sd-mpeg2-mp2.ts");
  for (const bool mpeg2 : {true, false}) {
    mux::CollectingHost host;
    mux::RecordInto(sd, mpeg2, host);
    const std::string kind = mpeg2 ? "program-stream" : "system-stream";
    const auto settings = mpeg2 ? std::span<const std::uint8_t>(kPlain) : std::span<const std::uint8_t>(kMpeg1System);
    // The start (the system header and the sequence header) and packs from the middle.
    WriteSeed(folder, kind + "-start", Seed(settings, {Packs(host, 0, 12 * 1024)}));
    WriteSeed(folder, kind + "-middle", Seed(settings, {Packs(host, 20, 9 * 1024)}));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string path = argc == 4 ? argv[3] : "";
  const auto write = path == "scan"             ? WriteScanSeeds
                     : path == "pes"            ? WritePesSeeds
                     : path == "program_stream" ? WriteProgramStreamSeeds
                                                : nullptr;
  if (write == nullptr)
    zun::testing::SeedFailure("usage: demux_fuzz_seeds SEED_FOLDER STREAMS_FOLDER scan|pes|program_stream");
  write(argv[1], argv[2]);
  return 0;
}
