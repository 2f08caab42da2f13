// Fuzzes the data-unit walk and packet decoding of teletext PES payloads.
#include <cstddef>
#include <cstdint>
#include <span>

#include "teletext/decoder.h"
#include "teletext/slicer_filter.h"
#include "teletext/view.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zun::teletext::Decoder decoder;
  std::lock_guard lock(decoder.Lock());
  zun::teletext::WalkDataUnits(
      std::span<const uint8_t>(data, size),
      [](std::span<const uint8_t, zun::teletext::kPacketSize> packet) { decoder.DecodePacket(packet); });
  // Views read whatever the store now holds.
  zun::teletext::View view;
  view.decimal_only = false;
  for (int page : {0x100, 0x000, 0x7FF}) view.ShowPage(decoder.Store(), page);
  for (int key : {0x02, 0x82, 0x44, 0x42, 0x24}) view.KeyCommand(decoder.Store(), key);
  view.HitTest(decoder.Store(), static_cast<int>(size % 400), static_cast<int>(size % 500), 10, 20);
  decoder.TakeCompletions();
  return 0;
}
