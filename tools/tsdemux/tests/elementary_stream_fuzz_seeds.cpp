// The seeds of tsdemux_stream_fuzz, cut from the real capture at build time:
// `tsdemux_stream_seeds SEED_FOLDER STREAMS_FOLDER`. Each seed is the target's settings
// byte (bit 0 video, bit 1 counting only) and packets without their sync byte, moved to the
// PID the target takes:
//   - the video from the unit that opens with the capture's first sequence header, written
//     and only counted;
//   - the start of a unit before that one, then the sequence header's unit after a loss;
//   - the sequence header's unit with a packet sent twice, the second time marked as a
//     discontinuity in its adaptation field;
//   - the sound from its first unit, whole, with a packet lost and with one sent twice.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "zun/testing/fuzz_seeds.h"

namespace {

namespace fs = std::filesystem;
using zun::testing::Bytes;
using zun::testing::kTsPacketSize;
using zun::testing::PacketsOfPid;
using zun::testing::ReadCapture;
using zun::testing::WriteSeed;

constexpr std::uint8_t kAudio = 0x00, kVideo = 0x01, kCountingOnly = 0x02;
// The PID the target takes, and the capture's (see testdata/streams/README.md).
constexpr std::uint16_t kTargetPid = 0x100;
constexpr std::uint16_t kSdVideo = 0x1000, kSdAudio = 0x1001;
// The capture's video units: the 15th opens with its first sequence header.
constexpr std::size_t kSequenceUnit = 14;

// The settings byte, then each packet of `packets` on the target's PID without its sync byte.
Bytes Seed(std::uint8_t settings, const std::vector<Bytes>& packets) {
  Bytes seed{settings};
  for (const Bytes& part : packets) {
    for (std::size_t at = 0; at + kTsPacketSize <= part.size(); at += kTsPacketSize) {
      Bytes packet(part.begin() + static_cast<std::ptrdiff_t>(at),
                   part.begin() + static_cast<std::ptrdiff_t>(at + kTsPacketSize));
      packet[1] = static_cast<std::uint8_t>((packet[1] & 0xE0) | (kTargetPid >> 8));
      packet[2] = kTargetPid & 0xFF;
      seed.insert(seed.end(), packet.begin() + 1, packet.end());
    }
  }
  return seed;
}

// `packets` with its packet number `again` sent a second time with the same continuity
// counter, its payload now after an adaptation field that marks a discontinuity (so that it
// is taken again rather than dropped as sent twice).
Bytes AgainAsDiscontinuity(const Bytes& packets, std::size_t again) {
  const auto packet = packets.begin() + static_cast<std::ptrdiff_t>(again * kTsPacketSize);
  Bytes out(packets.begin(), packet + static_cast<std::ptrdiff_t>(kTsPacketSize));
  Bytes marked(packet, packet + 4);
  marked[3] |= 0x30;                          // adaptation field and payload
  marked.insert(marked.end(), {0x01, 0x80});  // its length, discontinuity_indicator
  marked.insert(marked.end(), packet + 4, packet + static_cast<std::ptrdiff_t>(kTsPacketSize - 2));
  out.insert(out.end(), marked.begin(), marked.end());
  out.insert(out.end(), packet + static_cast<std::ptrdiff_t>(kTsPacketSize), packets.end());
  return out;
}

// `packets` with its packet number `twice` sent twice.
Bytes WithPacketTwice(const Bytes& packets, std::size_t twice) {
  Bytes out(packets.begin(), packets.begin() + static_cast<std::ptrdiff_t>((twice + 1) * kTsPacketSize));
  out.insert(out.end(), out.end() - static_cast<std::ptrdiff_t>(kTsPacketSize), out.end());
  out.insert(out.end(), packets.begin() + static_cast<std::ptrdiff_t>((twice + 1) * kTsPacketSize), packets.end());
  return out;
}

// `packets` without its packet number `lost`.
Bytes WithoutPacket(const Bytes& packets, std::size_t lost) {
  Bytes out(packets.begin(), packets.begin() + static_cast<std::ptrdiff_t>(lost * kTsPacketSize));
  out.insert(out.end(), packets.begin() + static_cast<std::ptrdiff_t>((lost + 1) * kTsPacketSize), packets.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) zun::testing::SeedFailure("usage: tsdemux_stream_seeds SEED_FOLDER STREAMS_FOLDER");
  const fs::path folder = argv[1];
  const Bytes sd = ReadCapture(argv[2], "sd-mpeg2-mp2.ts");
  const Bytes sequence = PacketsOfPid(sd, kSdVideo, 20, kSequenceUnit);
  const Bytes sequence_header{0x00, 0x00, 0x01, 0xB3};
  if (std::search(sequence.begin(), sequence.begin() + kTsPacketSize, sequence_header.begin(), sequence_header.end()) ==
      sequence.begin() + kTsPacketSize) {
    zun::testing::SeedFailure("the capture's video unit " + std::to_string(kSequenceUnit) +
                              " does not open with a sequence header");
  }
  const Bytes audio = PacketsOfPid(sd, kSdAudio, 12);
  WriteSeed(folder, "video-from-sequence", Seed(kVideo, {sequence}));
  WriteSeed(folder, "video-from-sequence-counted", Seed(kVideo | kCountingOnly, {sequence}));
  WriteSeed(
      folder, "video-before-sequence",
      Seed(kVideo, {PacketsOfPid(sd, kSdVideo, 4, kSequenceUnit - 1), PacketsOfPid(sd, kSdVideo, 12, kSequenceUnit)}));
  WriteSeed(folder, "video-discontinuity", Seed(kVideo, {AgainAsDiscontinuity(sequence, 3)}));
  WriteSeed(folder, "audio-start", Seed(kAudio, {audio}));
  WriteSeed(folder, "audio-packet-lost", Seed(kAudio, {WithoutPacket(audio, 3)}));
  WriteSeed(folder, "audio-packet-twice", Seed(kAudio, {WithPacketTwice(audio, 3)}));
  return 0;
}
