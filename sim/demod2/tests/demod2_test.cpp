/*
 * Tests the demodulator over a simulated I2C bus, with a transmitter sending one multiplex. The
 * fixture's Write, Read and Tune form the bus frames a host would send, and the tests compare the
 * bytes read back with the demodulator's own view of its tune and lock.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sim/chip/i2c_bus.h"
#include "sim/demod2/demod2.h"
#include "sim/transmitter/transmitter.h"

namespace {

using zun::sim::Demod2;
using zun::sim::I2cBus;
using zun::sim::Multiplex;
using zun::sim::Transmitter;

class Demod2Bus : public testing::Test {
 protected:
  // One multiplex at 474 MHz, 8 MHz wide, is on air before each test. The demodulator keeps a
  // reference to transmitter_, which must therefore be declared first.
  Demod2Bus() : demod_(transmitter_) {
    Multiplex multiplex;
    multiplex.frequency_khz = 474000;
    multiplex.bandwidth_mhz = 8;
    multiplex.quality_tenths = {730, 0};
    transmitter_.Add(multiplex);
    bus_.Attach(Demod2::kAddress, demod_);
  }
  void Write(std::uint8_t reg, const std::vector<std::uint8_t>& values) {
    bus_.Start();
    bus_.WriteByte(0x1E);
    bus_.WriteByte(reg);
    for (std::uint8_t v : values) bus_.WriteByte(v);
    bus_.Stop();
  }
  // A read has no register address: it starts at register 0.
  std::vector<std::uint8_t> Read(int count) {
    std::vector<std::uint8_t> bytes;
    bus_.Start();
    bus_.WriteByte(0x1F);
    for (int i = 0; i < count; ++i) {
      bytes.push_back(bus_.ReadByte());
      // Each byte but the last is acknowledged; refusing the last ends the read.
      bus_.MasterAcknowledge(i + 1 < count);
    }
    bus_.Stop();
    return bytes;
  }
  // Divider and rate word for `khz` at `mhz` as the card's back end computes them.
  void Tune(std::uint16_t divider, std::uint16_t rate) {
    // Rate and divider go first because writing 1 to 0x5D tunes with whatever the registers hold
    // at that moment.
    Write(0x54, {static_cast<std::uint8_t>(rate >> 8), static_cast<std::uint8_t>(rate)});
    Write(0x59, {static_cast<std::uint8_t>(divider >> 8), static_cast<std::uint8_t>(divider)});
    Write(0x5D, {1});
  }

  Transmitter transmitter_;
  Demod2 demod_;
  I2cBus bus_;
};

TEST_F(Demod2Bus, ReadsAlwaysStartAtRegisterZero) {
  Write(0x00, {0x11, 0x22, 0x33});
  Write(0x02, {0x44});
  EXPECT_EQ(Read(3), (std::vector<std::uint8_t>{0x11, 0x22, 0x44}));
  EXPECT_EQ(Read(1), (std::vector<std::uint8_t>{0x11}));
}

TEST_F(Demod2Bus, LocksOnAMultiplexOfTheProgrammedBandwidth) {
  Tune(3061, 0x7249);  // 474010 kHz, 8 MHz
  // The divider lands 10 kHz above the multiplex, and the chip is still expected to lock.
  EXPECT_EQ(demod_.TunedKhz(), 474010);
  EXPECT_EQ(demod_.BandwidthMhz(), 8);
  ASSERT_TRUE(demod_.Locked());
  const auto regs = Read(10);
  EXPECT_EQ(regs[0], 0xFB);
  EXPECT_EQ(regs[1], 0x06);
  EXPECT_EQ(regs[9], 73);

  Write(0x50, {0x80});
  EXPECT_FALSE(demod_.Locked());
  Tune(3061, 0x55B7);  // 6 MHz: no multiplex of that bandwidth
  EXPECT_FALSE(demod_.Locked());
  Tune(3109, 0x7249);  // 482 MHz: nothing there
  EXPECT_FALSE(demod_.Locked());
  EXPECT_NE(Read(2), (std::vector<std::uint8_t>{0xFB, 0x06}));
}

TEST_F(Demod2Bus, MeasurementsAreReadOnlyViewsBesideTheWrittenRegisters) {
  transmitter_.Clear();
  Multiplex multiplex;
  multiplex.frequency_khz = 474000;
  // The bandwidth is left at its default, so the lock below relies on that matching 8 MHz.
  multiplex.post_period = 0x1234;
  multiplex.uncorrected = 0x0A0B0C;
  transmitter_.Add(multiplex);
  Write(0x7D, {0x0F});
  // 0xB5 lies just past the error period at 0xB2-0xB4, so it must show the stored byte even while
  // locked.
  Write(0xB5, {0x7A});
  Tune(3061, 0x7249);
  ASSERT_TRUE(demod_.Locked());
  // Reads start at register 0, so reaching 0xB5 takes 0xB6 bytes.
  const auto regs = Read(0xB6);
  EXPECT_EQ(regs[0x7C] << 8 | regs[0x7D], 0x1234) << "the whole packet-period word";
  EXPECT_EQ(regs[0x0D] << 16 | regs[0x0E] << 8 | regs[0x0F], 0x0A0B0C);
  EXPECT_EQ(regs[0xB5], 0x7A);
  EXPECT_EQ(demod_.Register(0x7D), 0x0F) << "the value the host wrote is kept";
}

TEST_F(Demod2Bus, HeldInResetItAnswersNothingAndForgetsItsTune) {
  Tune(3061, 0x7249);
  ASSERT_TRUE(demod_.Locked());
  // All levels low includes the reset pin.
  demod_.PinsChanged(0);
  EXPECT_TRUE(demod_.InReset());
  EXPECT_FALSE(demod_.Locked());
  bus_.Start();
  EXPECT_FALSE(bus_.WriteByte(0x1F));
  bus_.Stop();
  // Releasing reset does not bring the tune back, so both state registers read 0.
  demod_.PinsChanged(Demod2::kResetPin);
  EXPECT_EQ(Read(2), (std::vector<std::uint8_t>{0x00, 0x00}));
}

}  // namespace
