// Fuzz target: the packet-header parsers of the video decoder's input, with the payload
// they find checked against the packet's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "videodec/packet_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> packet(data, size);
  for (auto parse : {&zun::videodec::ParseMpeg1PacketHeader, &zun::videodec::ParsePesPacketHeader}) {
    const auto payload = parse(packet);
    if (payload && (payload->offset > size || payload->length > size - payload->offset)) std::abort();
    if (payload) {
      volatile uint8_t sum = 0;
      for (size_t i = 0; i < payload->length; ++i) sum = static_cast<uint8_t>(sum + data[payload->offset + i]);
    }
  }
  return 0;
}
