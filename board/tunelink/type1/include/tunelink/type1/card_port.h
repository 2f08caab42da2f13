// The card as the type-1 back end reaches it: open and close (reset line included) and
// I2C transactions. The back end's exports plug in the board-I/O transport; tests plug
// in the simulated card's bus directly.
#pragma once

#include <cstdint>

namespace zun::tunelink::type1 {

class CardPort {
 public:
  virtual ~CardPort() = default;
  virtual bool Open() = 0;
  virtual void Close() = 0;
  // Start, the bytes (the first is the address with the write bit), stop.
  virtual void I2cWrite(const std::uint8_t* bytes, int count) = 0;
  // Start, write bytes 1..n-1, repeated start, the last write byte (address with the
  // read bit), the reads, stop.
  virtual void I2cWriteRead(int write_count, const std::uint8_t* write, int read_count, std::uint8_t* read) = 0;
};

}  // namespace zun::tunelink::type1
