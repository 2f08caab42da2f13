// A card of type 1 on the simulated bus: the SP7 with the MICROTUNE36 tuner behind its
// repeater, a transmitter, and a card port that works the bus's master directly.
#pragma once

#include <string>
#include <vector>

#include "sim/chip/i2c_bus.h"
#include "sim/sp7/sp7.h"
#include "sim/transmitter/transmitter.h"
#include "sim/tuners/pll_tuner.h"
#include "tunelink/type1/card_port.h"

namespace zun::tunelink::type1::simtest {

class SimCardPort final : public CardPort {
 public:
  SimCardPort(sim::I2cBus& bus, sim::Sp7& sp7) : bus_(bus), sp7_(sp7) {}

  // The reset pulse of the open: pin 3 high, low, high again.
  bool Open() override {
    ++opens;
    sp7_.PinsChanged(sim::Sp7::kResetPin);
    sp7_.PinsChanged(0);
    sp7_.PinsChanged(sim::Sp7::kResetPin);
    return open_result;
  }
  void Close() override {
    ++closes;
    sp7_.PinsChanged(0);
  }
  void I2cWrite(const std::uint8_t* bytes, int count) override {
    writes.emplace_back(bytes, bytes + count);
    bus_.Start();
    for (int i = 0; i < count; ++i) bus_.WriteByte(bytes[i]);
    bus_.Stop();
  }
  void I2cWriteRead(int write_count, const std::uint8_t* write, int read_count, std::uint8_t* read) override {
    bus_.Start();
    for (int i = 0; i + 1 < write_count; ++i) bus_.WriteByte(write[i]);
    bus_.Start();
    bus_.WriteByte(write[write_count - 1]);
    for (int i = 0; i < read_count; ++i) {
      read[i] = bus_.ReadByte();
      bus_.MasterAcknowledge(i + 1 < read_count);
    }
    bus_.Stop();
  }

  bool open_result = true;
  int opens = 0;
  int closes = 0;
  std::vector<std::vector<std::uint8_t>> writes;  // write transactions in order

 private:
  sim::I2cBus& bus_;
  sim::Sp7& sp7_;
};

struct SimCard {
  SimCard() : sp7(transmitter, &tuner), repeated(sp7, tuner), port(bus, sp7) {
    bus.Attach(sim::Sp7::kAddress, sp7);
    bus.Attach(0xC0, repeated);
  }
  sim::Transmitter transmitter;
  sim::PllTuner tuner{{36000, 6, 1000, true}};
  sim::Sp7 sp7;
  sim::RepeatedDevice repeated;
  sim::I2cBus bus;
  SimCardPort port;
};

}  // namespace zun::tunelink::type1::simtest
