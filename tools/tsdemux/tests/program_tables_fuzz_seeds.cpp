// The seeds of tsdemux_program_tables_fuzz, cut from the captures at build time:
// `tsdemux_tables_seeds SEED_FOLDER STREAMS_FOLDER`. Each seed is the target's
// settings byte (low bit: the CRC of sections within a packet is set) and whole packets:
//   - a terrestrial multiplex's PAT, PMTs and SDT as they come;
//   - a programme whose only PMT comes before the PAT;
//   - a programme's tables and the first packets of its video and audio;
//   - the PAT, NIT and SDT (actual and other) of a multiplex with a guide;
//   - a made multiplex of a program tsdemux writes and one of streams it cannot write,
//     named in the SDT in a DVB character table.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "systems/section_assembler.h"
#include "systems/tables.h"
#include "zun/testing/fuzz_seeds.h"

namespace {

namespace fs = std::filesystem;
using zun::testing::Bytes;
using zun::testing::kTsPacketSize;
using zun::testing::PacketsOfPid;
using zun::testing::ReadCapture;
using zun::testing::WriteSeed;

constexpr std::uint8_t kPlain = 0x00, kClosed = 0x01;
constexpr std::uint16_t kPat = 0x00, kNit = 0x10, kSdt = 0x11;
// The capture's PIDs (see testdata/streams/README.md).
constexpr std::uint16_t kSdPmt = 0x810, kSdVideo = 0x1000, kSdAudio = 0x1001;

Bytes Seed(std::uint8_t settings, const std::vector<Bytes>& parts) {
  Bytes seed{settings};
  for (const Bytes& part : parts) seed.insert(seed.end(), part.begin(), part.end());
  return seed;
}

// The packets of the PAT, of the PMTs the first PAT names and of the SDT, in the capture's
// order, at most `count`.
Bytes TablePackets(std::span<const std::uint8_t> capture, std::size_t count) {
  std::set<std::uint16_t> pids = {kPat, kSdt};
  zun::systems::SectionAssembler pat;
  bool named = false;
  for (std::size_t at = 0; at + kTsPacketSize <= capture.size() && !named; at += kTsPacketSize) {
    const std::uint8_t* packet = capture.data() + at;
    if (zun::systems::ParseTsHeader(packet).pid != kPat) continue;
    pat.Push(packet, [&](std::span<const std::uint8_t> section) {
      const auto table = zun::systems::Pat::Parse(section);
      if (!table) return;
      for (const auto& program : table->programs) pids.insert(program.pid);
      named = true;
    });
  }
  if (!named) zun::testing::SeedFailure("no PAT in the capture");
  Bytes out;
  for (std::size_t at = 0; at + kTsPacketSize <= capture.size() && out.size() < count * kTsPacketSize;
       at += kTsPacketSize) {
    if (pids.count(zun::systems::ParseTsHeader(capture.data() + at).pid) != 0)
      out.insert(out.end(), capture.begin() + static_cast<std::ptrdiff_t>(at),
                 capture.begin() + static_cast<std::ptrdiff_t>(at + kTsPacketSize));
  }
  return out;
}

Bytes MadeMultiplex() {
  using namespace zun::testing;
  TsWriter writer;
  Pmt mpeg{.program_number = 1, .pcr_pid = 0x100};
  mpeg.streams = {{kStreamTypeMpeg2Video, 0x100, {}},
                  {kStreamTypeMpeg1Audio, 0x101, {}},
                  {kStreamTypePrivatePes, 0x102, {TeletextDescriptor({{"deu", 1, 1, 0x00}})}}};
  Pmt other{.program_number = 2, .pcr_pid = 0x200};
  other.streams = {{0x24, 0x200, {}}, {0x1B, 0x201, {}}, {0x0F, 0x202, {}}, {0x81, 0x203, {}}, {0x11, 0x204, {}}};
  Sdt sdt{.transport_stream_id = 1, .original_network_id = 1, .services = {}};
  // ISO/IEC 8859-5 (first byte 0x01) and the two-byte table choice (0x10 0x00 0x02).
  sdt.services.push_back({.service_id = 1, .descriptors = {ServiceDescriptor(1, "", "\x01\xbc\xd8\xe0")}});
  sdt.services.push_back({.service_id = 2,
                          .descriptors = {ServiceDescriptor(1, "",
                                                            std::string("\x10\x00\x02"
                                                                        "Caf\xe9",
                                                                        7))}});
  writer.WriteSection(0x41, PmtSection(other));
  writer.WriteSection(kPidPat, PatSection(1, {{0, kNit}, {1, 0x40}, {2, 0x41}}));
  writer.WriteSection(0x40, PmtSection(mpeg));
  writer.WriteSection(kPidSdt, SdtSection(sdt));
  return writer.Take();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) zun::testing::SeedFailure("usage: tsdemux_tables_seeds SEED_FOLDER STREAMS_FOLDER");
  const fs::path folder = argv[1];
  const fs::path streams = argv[2];
  const Bytes teletext_sdt = ReadCapture(streams, "teletext-sdt.ts");
  const Bytes sd = ReadCapture(streams, "sd-mpeg2-mp2.ts");
  const Bytes eit_b = ReadCapture(streams, "eit-b.ts");
  WriteSeed(folder, "multiplex-tables", Seed(kPlain, {TablePackets(teletext_sdt, 24)}));
  WriteSeed(folder, "pmt-before-pat",
            Seed(kClosed, {PacketsOfPid(sd, kSdPmt, 1), PacketsOfPid(sd, kSdt, 1), PacketsOfPid(sd, kPat, 1)}));
  WriteSeed(folder, "programme-start",
            Seed(kPlain, {PacketsOfPid(sd, kPat, 1), PacketsOfPid(sd, kSdPmt, 1), PacketsOfPid(sd, kSdVideo, 2),
                          PacketsOfPid(sd, kSdAudio, 1)}));
  WriteSeed(folder, "guide-multiplex",
            Seed(kClosed, {PacketsOfPid(eit_b, kPat, 1), PacketsOfPid(eit_b, kNit, 2), PacketsOfPid(eit_b, kSdt, 4)}));
  WriteSeed(folder, "made-unwritable-streams", Seed(kClosed, {MadeMultiplex()}));
  return 0;
}
