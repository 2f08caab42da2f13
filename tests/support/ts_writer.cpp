// Damage helpers of the tests' transport-stream writer.
#include "zun/testing/ts_writer.h"

#include <random>

#include "systems/ts_packet.h"

namespace zun::testing {

// Packets are counted from 0 and those after `index` move down by one. The index must name a
// packet the stream holds whole.
void DropPacket(Bytes& stream, std::size_t index) {
  const auto begin = stream.begin() + static_cast<std::ptrdiff_t>(index * kTsPacketSize);
  stream.erase(begin, begin + static_cast<std::ptrdiff_t>(kTsPacketSize));
}

void DuplicatePacket(Bytes& stream, std::size_t index) {
  // Copied out first, because a vector may not insert a range of its own elements into itself.
  const Bytes copy(stream.begin() + static_cast<std::ptrdiff_t>(index * kTsPacketSize),
                   stream.begin() + static_cast<std::ptrdiff_t>((index + 1) * kTsPacketSize));
  stream.insert(stream.begin() + static_cast<std::ptrdiff_t>((index + 1) * kTsPacketSize), copy.begin(), copy.end());
}

void CorruptPacket(Bytes& stream, std::size_t index, std::uint32_t seed, std::size_t count) {
  std::mt19937 random(seed);
  // Position 0 is left out so that the sync byte survives. Positions can repeat and a value can
  // equal the old one, so `count` is the most bytes that change.
  std::uniform_int_distribution<std::size_t> position(1, kTsPacketSize - 1);
  std::uniform_int_distribution<int> value(0, 255);
  for (std::size_t i = 0; i < count; ++i) {
    stream[index * kTsPacketSize + position(random)] = static_cast<std::uint8_t>(value(random));
  }
}

Bytes RandomDamage(std::span<const std::uint8_t> stream, std::uint32_t seed, double loss, double duplicate,
                   double corrupt) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  Bytes out;
  for (std::size_t offset = 0; offset + kTsPacketSize <= stream.size(); offset += kTsPacketSize) {
    if (chance(random) < loss) continue;
    const auto packet = stream.subspan(offset, kTsPacketSize);
    // Each copy draws its own chance of corruption below, so the two of a pair may differ.
    const std::size_t copies = chance(random) < duplicate ? 2 : 1;
    for (std::size_t i = 0; i < copies; ++i) {
      out.insert(out.end(), packet.begin(), packet.end());
      if (chance(random) < corrupt)
        CorruptPacket(out, out.size() / kTsPacketSize - 1, static_cast<std::uint32_t>(random()));
    }
  }
  return out;
}

// Changes packet headers only: a PID listed inside a PAT or PMT keeps its old value. Packets
// without a sync byte and a cut last packet are left alone.
void RemapPid(Bytes& stream, std::uint16_t from, std::uint16_t to) {
  for (std::size_t offset = 0; offset + kTsPacketSize <= stream.size(); offset += kTsPacketSize) {
    std::uint8_t* packet = stream.data() + offset;
    if (packet[0] != kTsSyncByte) continue;
    systems::TsHeader header = systems::ParseTsHeader(packet);
    if (header.pid != from) continue;
    header.pid = to;
    systems::WriteTsHeader(header, packet);
  }
}

}  // namespace zun::testing
