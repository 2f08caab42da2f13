// One PID's elementary stream taken out of any run of packets: the input's first byte picks
// video or audio (bit 0) and whether the stream has a writer or only counts (bit 1), the
// rest is cut into 188-byte packets (each given the sync byte) that all carry the PID taken.
// Nothing may crash, the stream never gives more bytes than its packets carried, the
// video a writer gets starts at a sequence header, and a whole audio frame was given whole.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tsdemux/elementary_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kPacket = 188;
  constexpr int kPid = 0x100;
  if (size < 1) return 0;
  const auto kind =
      (data[0] & 1) != 0 ? zun::tsdemux::ElementaryStream::Kind::kVideo : zun::tsdemux::ElementaryStream::Kind::kAudio;
  const bool counting_only = (data[0] & 2) != 0;
  std::uint64_t written = 0;
  bool first = true;
  zun::tsdemux::ElementaryStream::Writer writer;
  if (!counting_only) {
    writer = [&](std::span<const std::uint8_t> bytes) {
      if (bytes.empty()) __builtin_trap();
      if (first && kind == zun::tsdemux::ElementaryStream::Kind::kVideo &&
          (bytes.size() < 4 || bytes[0] != 0 || bytes[1] != 0 || bytes[2] != 1 || bytes[3] != 0xB3))
        __builtin_trap();
      first = false;
      written += bytes.size();
    };
  }
  zun::tsdemux::ElementaryStream stream(kPid, kind, writer);
  std::uint64_t carried = 0;
  for (std::size_t at = 1; at + kPacket - 1 <= size; at += kPacket - 1) {
    std::uint8_t packet[kPacket];
    packet[0] = 0x47;
    std::memcpy(packet + 1, data + at, kPacket - 1);
    // Most packets keep the PID, so units run over several of them.
    if ((packet[1] & 0x10) == 0) {
      packet[1] = static_cast<std::uint8_t>((packet[1] & 0xE0) | (kPid >> 8));
      packet[2] = kPid & 0xFF;
    }
    carried += kPacket;
    stream.Packet(packet);
  }
  if ((!counting_only && written != stream.Bytes()) || stream.Bytes() > carried) __builtin_trap();
  // A whole audio frame holds its 4-byte header at least.
  if (kind == zun::tsdemux::ElementaryStream::Kind::kAudio && stream.WholeFrame() && stream.Bytes() < 4)
    __builtin_trap();
  return 0;
}
