// The systems layer on arbitrary bytes: each 188-byte packet's header and payload, which
// must stay inside the packet and write back to the same header; each 5-byte time stamp,
// which must encode back to itself; and the CRC, which must close the input as a section.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "systems/crc32.h"
#include "systems/time_stamp.h"
#include "systems/ts_packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zun::systems;
  for (std::size_t at = 0; at + kTsPacketSize <= size; at += kTsPacketSize) {
    const std::uint8_t* packet = data + at;
    const TsHeader header = ParseTsHeader(packet);
    const std::span<const std::uint8_t> payload = TsPayload(packet, header);
    if (!payload.empty() &&
        (payload.data() < packet + kTsHeaderSize || payload.data() + payload.size() != packet + kTsPacketSize))
      std::abort();
    std::array<std::uint8_t, kTsHeaderSize> written{};
    WriteTsHeader(header, written.data());
    if (!(ParseTsHeader(written.data()) == header)) std::abort();
    for (std::size_t i = 1; i < kTsHeaderSize; ++i) {
      if (written[i] != packet[i]) std::abort();
    }
  }
  for (std::size_t at = 0; at + kTimeStampBytes <= size; at += kTimeStampBytes) {
    const std::uint64_t value = ReadTimeStamp(data + at);
    if (value > kTimeStampMask) std::abort();
    const TimeStampField field = EncodeTimeStamp(static_cast<std::uint8_t>(data[at] >> 4), value);
    if (ReadTimeStamp(field.data()) != value || !TimeStampMarkersSet(field.data())) std::abort();
    if (TimeStampMarkersSet(data + at) &&
        field != TimeStampField{data[at], data[at + 1], data[at + 2], data[at + 3], data[at + 4]})
      std::abort();
  }
  std::vector<std::uint8_t> section(data, data + size);
  const std::uint32_t crc = Crc32Mpeg2(section);
  for (int shift = 24; shift >= 0; shift -= 8) section.push_back(static_cast<std::uint8_t>(crc >> shift));
  if (!SectionCrcValid(section)) std::abort();
  return 0;
}
