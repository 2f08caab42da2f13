/*
 * Models a byte memory on the I2C bus: a write transaction sets the address pointer and then
 * stores bytes, and reads continue from that pointer.
 */
#include "sim/chip/eeprom.h"

namespace zun::sim {

bool Eeprom::Select(bool read) {
  awaiting_word_address_ = !read;
  return true;
}

bool Eeprom::Write(std::uint8_t byte) {
  if (awaiting_word_address_) {
    pointer_ = byte;
    awaiting_word_address_ = false;
    return true;
  }
  bytes_[pointer_] = byte;
  // Writes wrap within their page: if pages were 8 bytes, 0x17 would be followed by 0x10.
  const auto page_start = static_cast<std::uint8_t>(pointer_ & ~(kPageSize - 1));
  pointer_ = static_cast<std::uint8_t>(page_start | ((pointer_ + 1) & (kPageSize - 1)));
  return true;
}

std::uint8_t Eeprom::Read() {
  return bytes_[pointer_++];
}

}  // namespace zun::sim
