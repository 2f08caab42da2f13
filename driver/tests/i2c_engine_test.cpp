/*
 * Runs an I2cEngine against a simulated chip whose two-wire bus carries one EEPROM, both by single
 * software-clocked steps and by whole hardware transfers. The mode comes from InitSoftware,
 * InitHardware or a bare SwStart, and an operation of the other mode is refused. Calls return 0 on
 * success and 1 on failure, with the reason left in LastError. Results are judged from three
 * sides: the EEPROM's contents, the engine's state and the text of the bus events. Events pile up
 * until Trace takes them, so a test drops those of its setup before comparing.
 */
#include <string>

#include "chip_fixture.h"
#include "i2c_engine.h"
#include "register_map.h"
#include "sim/chip/eeprom.h"

namespace zun::driver {
namespace {

using namespace std::chrono_literals;

class I2cTest : public testing::ChipTest {
 protected:
  void SetUp() override {
    chip_.Bus().Attach(zun::sim::Eeprom::kAddress, eeprom_);
    engine_ = MakePooled<I2cEngine>(base());
    ASSERT_NE(engine_, nullptr);
  }
  // The engine is a member and would otherwise live until after ChipTest::TearDown has run, so it
  // is released first.
  void TearDown() override {
    engine_.reset();
    ChipTest::TearDown();
  }
  // Reading also clears the log, so a call returns only what happened since the last one. In the
  // text S is a start, P a stop, W or R a byte written or read, and + or - whether it was
  // acknowledged. Each event is followed by a space, which is why the expected strings end in one.
  std::string Trace() {
    std::string text;
    for (const auto& event : chip_.Bus().Events()) text += ToString(event) + " ";
    chip_.Bus().ClearEvents();
    return text;
  }

  zun::sim::Eeprom eeprom_;
  PoolPtr<I2cEngine> engine_;
};

TEST_F(I2cTest, SoftwareModeWritesAndReadsTheEeprom) {
  ASSERT_EQ(engine_->InitSoftware(100000), 0);
  // Calibrated on the virtual clock: 5 us a half bit at one nanosecond a turn.
  EXPECT_EQ(engine_->DelayCount(), 5000u);
  EXPECT_EQ(engine_->mode(), I2cEngine::Mode::kSoftware);

  ASSERT_EQ(engine_->SwStart(), 0);
  // 0xA0 addresses the EEPROM for writing and 0x30 sets its word address; the address then
  // advances by itself, so 0x5A lands at 0x30 and 0xA5 at 0x31.
  for (UCHAR byte : {0xA0, 0x30, 0x5A, 0xA5}) ASSERT_EQ(engine_->SwWriteByte(byte), 0) << int(byte);
  ASSERT_EQ(engine_->SwStop(), 0);
  EXPECT_EQ(eeprom_.At(0x30), 0x5A);
  EXPECT_EQ(eeprom_.At(0x31), 0xA5);

  UCHAR first = 0;
  UCHAR second = 0;
  ASSERT_EQ(engine_->SwStart(), 0);
  ASSERT_EQ(engine_->SwWriteByte(0xA0), 0);
  ASSERT_EQ(engine_->SwWriteByte(0x30), 0);
  // A second start without a stop keeps the word address 0x30 just sent, while 0xA1, with its low
  // bit set, turns the transfer around to reading.
  ASSERT_EQ(engine_->SwStart(), 0);
  ASSERT_EQ(engine_->SwWriteByte(0xA1), 0);
  ASSERT_EQ(engine_->SwReadByte(&first), 0);
  ASSERT_EQ(engine_->SwAck(), 0);
  ASSERT_EQ(engine_->SwReadByte(&second), 0);
  // Refusing the last byte tells the EEPROM to let go of the data line, so the stop can be formed.
  // The trace shows it as RA5-.
  ASSERT_EQ(engine_->SwNack(), 0);
  ASSERT_EQ(engine_->SwStop(), 0);
  EXPECT_EQ(first, 0x5A);
  EXPECT_EQ(second, 0xA5);
  EXPECT_EQ(Trace(),
            "S WA0+ W30+ W5A+ WA5+ P "
            "S WA0+ W30+ S WA1+ R5A+ RA5- P ");
  EXPECT_EQ(engine_->LastError(), i2c_error::kNone);
}

// The board library's EEPROM read: one byte clocked in and a stop, with no negative
// acknowledge in between; the bus must be idle afterwards.
TEST_F(I2cTest, SoftwareReadEndedByAStopLeavesTheBusIdle) {
  eeprom_.Set(0xFC, 0x12);
  eeprom_.Set(0xFD, 0x34);
  ASSERT_EQ(engine_->InitSoftware(100000), 0);
  UCHAR byte = 0;
  // Each byte gets its own transaction, so the second round can only succeed if the first one
  // released the bus.
  for (UCHAR expected : {0x12, 0x34}) {
    ASSERT_EQ(engine_->SwStart(), 0);
    ASSERT_EQ(engine_->SwWriteByte(0xA0), 0);
    ASSERT_EQ(engine_->SwWriteByte(expected == 0x12 ? 0xFC : 0xFD), 0);
    ASSERT_EQ(engine_->SwStart(), 0);
    ASSERT_EQ(engine_->SwWriteByte(0xA1), 0);
    ASSERT_EQ(engine_->SwReadByte(&byte), 0);
    ASSERT_EQ(engine_->SwStop(), 0);
    EXPECT_EQ(byte, expected);
  }
  EXPECT_TRUE(chip_.Bus().Sda());
  EXPECT_TRUE(chip_.Bus().Scl());
}

TEST_F(I2cTest, MissingAcknowledgeTimesOutAfter500ms) {
  ASSERT_EQ(engine_->SwStart(), 0);  // switches to software mode on its own
  Trace();
  const auto start = clock_.Elapsed();
  EXPECT_EQ(engine_->SwWriteByte(0xB0), 1);  // nobody at 0xB0
  const auto waited = clock_.Elapsed() - start;
  EXPECT_EQ(engine_->LastError(), i2c_error::kTimeout);
  EXPECT_GE(waited, 500ms);
  // The narrow upper bound proves a single wait; one retry would bring the total to about a
  // second.
  EXPECT_LT(waited, 501ms);
  EXPECT_EQ(Trace(), "WB0- P ");  // the bus is freed with a stop
}

TEST_F(I2cTest, SoftwareStartFromHardwareModeResetsTheBusFirst) {
  ASSERT_EQ(engine_->InitHardware(100000), 0);
  ASSERT_EQ(engine_->SwStart(), 0);
  EXPECT_EQ(engine_->mode(), I2cEngine::Mode::kSoftware);
  EXPECT_EQ(engine_->DelayCount(), 5000u);
  // Leaving hardware mode puts a start and a stop on the bus before the start that was asked for.
  // The 100 kHz given to InitHardware carries over, hence the delay count of 5000.
  EXPECT_EQ(Trace(), "S P S ");
}

TEST_F(I2cTest, HeldClockFailsTheStep) {
  ASSERT_EQ(engine_->InitSoftware(400000), 0);
  // One period at 400 kHz is 2.5 us, so half a bit is 1250 turns of one nanosecond.
  EXPECT_EQ(engine_->DelayCount(), 1250u);
  chip_.Bus().HoldClockLow(true);
  // Raising the clock waits for the line to read high, which a held line never does. SwStart then
  // reports its own error in place of the timeout.
  EXPECT_EQ(engine_->SwSetScl(1), 1);
  EXPECT_EQ(engine_->LastError(), i2c_error::kTimeout);
  EXPECT_EQ(engine_->SwStart(), 1);
  EXPECT_EQ(engine_->LastError(), i2c_error::kSclFailed);
}

TEST_F(I2cTest, HardwareModeWritesAndReadsTheEeprom) {
  ASSERT_EQ(engine_->InitHardware(100000), 0);
  EXPECT_TRUE(engine_->IsHardwareMode());
  const ULONG control = Peek(reg::I2C) & 0xFF;
  EXPECT_EQ(control & 0xC0, 0x80u);  // MODE 1, RATE 0
  Trace();

  ASSERT_EQ(engine_->HwWrite3(0xA0, 0x40, 0x77), 0);
  EXPECT_EQ(eeprom_.At(0x40), 0x77);
  ASSERT_EQ(engine_->HwWrite2(0xA0, 0x40), 0);  // sets the EEPROM's address
  UCHAR byte = 0;
  // The engine sets the read bit itself: it is given 0xA0 and the trace shows WA1. The byte comes
  // from word address 0x40, left by the HwWrite2 before it.
  ASSERT_EQ(engine_->HwReadByte(0xA0, &byte), 0);
  EXPECT_EQ(byte, 0x77);
  EXPECT_EQ(Trace(), "S WA0+ W40+ W77+ P S WA0+ W40+ P S WA1+ R77- P ");

  const UCHAR block[] = {0x41, 0x01, 0x02};
  // The count of 3 includes the word address 0x41 at the head of the block, so two data bytes are
  // stored.
  ASSERT_EQ(engine_->HwWriteBlock(0xA0, block, 3), 0);
  EXPECT_EQ(Trace(), "S WA0+ W41+ W01+ W02+ P ");  // start, continue, last with the stop
  EXPECT_EQ(eeprom_.At(0x41), 0x01);
  EXPECT_EQ(eeprom_.At(0x42), 0x02);
  EXPECT_EQ(engine_->HwWriteBlock(0xA0, block, 0), 1);

  ASSERT_EQ(engine_->SetFrequency(400000), 0);
  EXPECT_EQ(Peek(reg::I2C) & 0xC0, 0xC0u);  // MODE 1, RATE 1
}

TEST_F(I2cTest, HardwareTransferThatNeverCompletesTimesOut) {
  ASSERT_EQ(engine_->InitHardware(100000), 0);
  chip_.Bus().HoldClockLow(true);
  const auto start = clock_.Elapsed();
  EXPECT_EQ(engine_->HwWrite2(0xA0, 0x10), 1);
  EXPECT_EQ(engine_->LastError(), i2c_error::kTimeout);
  EXPECT_GE(clock_.Elapsed() - start, 500ms);
  EXPECT_LT(clock_.Elapsed() - start, 502ms);
  chip_.Bus().HoldClockLow(false);
  UCHAR byte;
  EXPECT_EQ(engine_->HwReadByte(0xA0, &byte), 0);  // the bus works again
}

TEST_F(I2cTest, AbsentDeviceReportsNoAcknowledge) {
  ASSERT_EQ(engine_->InitHardware(100000), 0);
  // A nonzero start value shows that the byte is overwritten even when the read fails.
  UCHAR byte = 0x11;
  EXPECT_EQ(engine_->HwReadByte(0xB0, &byte), 1);
  EXPECT_EQ(engine_->LastError(), i2c_error::kNoAcknowledge);
  EXPECT_EQ(byte, 0x00);  // what I2CDB2 held

  struct Write {
    const char* name;
    int (*run)(I2cEngine&);
  };
  const Write writes[] = {
      {"write2", [](I2cEngine& e) { return e.HwWrite2(0xB0, 1); }},
      {"write3", [](I2cEngine& e) { return e.HwWrite3(0xB0, 1, 2); }},
      {"block",
       [](I2cEngine& e) {
         const UCHAR data[] = {1, 2, 3};
         return e.HwWriteBlock(0xB0, data, 3);
       }},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.name);
    engine_->SetReadAddress(0);  // a success in between does not reset the error
    ASSERT_EQ(engine_->HwWrite2(0xA0, 0x00), 0);
    Trace();
    EXPECT_EQ(w.run(*engine_), 1);
    EXPECT_EQ(engine_->LastError(), i2c_error::kNoAcknowledge);
    EXPECT_EQ(Trace(), "S WB0- P ");  // the first failure ends a block
  }
}

TEST_F(I2cTest, OperationsInTheWrongModeAreRefused) {
  UCHAR byte;
  EXPECT_EQ(engine_->HwWrite2(0xA0, 1), 1);
  EXPECT_EQ(engine_->LastError(), i2c_error::kWrongMode);
  ASSERT_EQ(engine_->InitHardware(100000), 0);
  // SwStart is left out because it switches the mode instead of refusing.
  for (int result : {engine_->SwStop(), engine_->SwWriteByte(1), engine_->SwReadByte(&byte), engine_->SwAck(),
                     engine_->SwNack(), engine_->SwSetScl(1), engine_->SwSetSda(1)}) {
    EXPECT_EQ(result, 1);
  }
  EXPECT_EQ(engine_->LastError(), i2c_error::kWrongMode);
  // A refusal comes before any line is touched, so the bus has seen nothing at all.
  EXPECT_TRUE(chip_.Bus().Events().empty());
}

}  // namespace
}  // namespace zun::driver
