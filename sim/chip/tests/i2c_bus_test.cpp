/*
 * Tests the I2C bus model with an EEPROM attached, both by moving the two lines and through the
 * bus's byte calls. LineMaster turns conditions and bytes into line levels, and Trace joins the
 * bus's events into one string, so a test can compare a whole exchange, order and acknowledges
 * included.
 */
#include <gtest/gtest.h>

#include <string>

#include "sim/chip/eeprom.h"
#include "sim/chip/i2c_bus.h"

namespace {

using zun::sim::Eeprom;
using zun::sim::I2cBus;

// A bit-banging master working the lines as a driver does.
class LineMaster {
 public:
  explicit LineMaster(I2cBus& bus) : bus_(bus) {}

  void Start() {
    // A start is SDA falling while SCL is high. Raising both lines first lets the same steps make
    // a repeated start.
    Drive(true, true);
    Drive(true, false);
    Drive(false, false);
  }
  void Stop() {
    // SDA goes low while SCL is low, so that its later rise with SCL high is the stop.
    Drive(false, false);
    Drive(true, false);
    Drive(true, true);
  }
  bool Write(std::uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
      // SCL falls before SDA moves; a change of SDA with SCL high would be taken as a start or
      // stop.
      Drive(false, sda_);
      Drive(false, ((byte >> bit) & 1) != 0);
      Drive(true, sda_);
    }
    Drive(false, sda_);
    Drive(false, true);  // release SDA for the acknowledge
    Drive(true, true);
    const bool ack = !bus_.Sda();
    Drive(false, true);
    return ack;
  }
  std::uint8_t Read(bool ack) {
    std::uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit) {
      // SDA is released so that the device can drive it; the bit is sampled once SCL is high.
      Drive(false, true);
      Drive(true, true);
      byte = static_cast<std::uint8_t>(byte << 1 | (bus_.Sda() ? 1 : 0));
    }
    Drive(false, true);
    // Low asks for another byte; high tells the device that this was the last.
    Drive(false, !ack);
    Drive(true, !ack);
    Drive(false, !ack);
    Drive(false, true);
    return byte;
  }

 private:
  void Drive(bool scl, bool sda) {
    sda_ = sda;
    bus_.DriveMaster(scl, sda);
  }

  I2cBus& bus_;
  bool sda_ = true;
};

std::string Trace(const I2cBus& bus) {
  std::string text;
  for (const auto& event : bus.Events()) text += ToString(event) + " ";
  return text;
}

TEST(I2cBusLines, EepromWrittenAndReadByBitBanging) {
  I2cBus bus;
  Eeprom eeprom;
  bus.Attach(Eeprom::kAddress, eeprom);
  LineMaster master(bus);

  master.Start();
  EXPECT_TRUE(master.Write(0xA0));
  EXPECT_TRUE(master.Write(0x10));
  EXPECT_TRUE(master.Write(0x5A));
  EXPECT_TRUE(master.Write(0xC3));
  master.Stop();
  EXPECT_EQ(eeprom.At(0x10), 0x5A);
  EXPECT_EQ(eeprom.At(0x11), 0xC3);

  bus.ClearEvents();
  master.Start();
  EXPECT_TRUE(master.Write(0xA0));
  EXPECT_TRUE(master.Write(0x10));
  master.Start();  // repeated start
  EXPECT_TRUE(master.Write(0xA1));
  EXPECT_EQ(master.Read(true), 0x5A);
  EXPECT_EQ(master.Read(false), 0xC3);
  master.Stop();
  // The sign after each byte is its acknowledge; the minus after C3 is the master ending the read.
  EXPECT_EQ(Trace(bus), "S WA0+ W10+ S WA1+ R5A+ RC3- P ");
  EXPECT_TRUE(bus.Sda());
  EXPECT_TRUE(bus.Scl());
}

TEST(I2cBusLines, AbsentAddressNeverAcknowledges) {
  I2cBus bus;
  Eeprom eeprom;
  bus.Attach(Eeprom::kAddress, eeprom);
  LineMaster master(bus);
  master.Start();
  EXPECT_FALSE(master.Write(0xB0));
  EXPECT_FALSE(master.Write(0x00));  // the bus stays quiet until the next condition
  master.Stop();
  // The 0x00 sent after the refused address leaves no event.
  EXPECT_EQ(Trace(bus), "S WB0- P ");
}

TEST(I2cBusBytes, EepromWritesWrapInsideAPage) {
  I2cBus bus;
  Eeprom eeprom;
  bus.Attach(0xA0, eeprom);
  bus.Start();
  ASSERT_TRUE(bus.WriteByte(0xA0));
  ASSERT_TRUE(bus.WriteByte(0x06));
  for (std::uint8_t value : {1, 2, 3}) ASSERT_TRUE(bus.WriteByte(value));
  bus.Stop();
  EXPECT_EQ(eeprom.At(0x06), 1);
  EXPECT_EQ(eeprom.At(0x07), 2);
  EXPECT_EQ(eeprom.At(0x00), 3);  // wrapped to the start of the 8-byte page
  EXPECT_EQ(eeprom.At(0x08), 0xFF);

  bus.Start();
  EXPECT_FALSE(bus.WriteByte(0xC0));
  EXPECT_EQ(bus.ReadByte(), 0xFF);  // nobody drives the line
  bus.Stop();
}

}  // namespace
