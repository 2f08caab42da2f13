// The card through the board-I/O transport, for the back end's exports.
#pragma once

#include "tunelink/board_io_transport.h"
#include "tunelink/type1/card_port.h"

namespace zun::tunelink::type1 {

class TransportPort final : public CardPort {
 public:
  bool Open() override { return zun::tunelink::BoardIoOpen() == 1; }
  void Close() override { zun::tunelink::BoardIoClose(); }
  // A transfer that breaks off is not seen: the demodulator's answers show what happened.
  void I2cWrite(const std::uint8_t* bytes, int count) override { zun::tunelink::BoardI2cWrite(bytes, count); }
  void I2cWriteRead(int write_count, const std::uint8_t* write, int read_count, std::uint8_t* read) override {
    zun::tunelink::BoardI2cWriteRead(write_count, write, read_count, read);
  }
};

}  // namespace zun::tunelink::type1
