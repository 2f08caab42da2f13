/*
 * Runs Board against a simulated Bt878 chip and remote receiver, without Portwise or a driver.
 * ChipCalls turns the GPIO calls into register accesses on the chip, notes the start and stop
 * calls by name and keeps audio registers in a map. The fixture wires receiver, chip, calls and
 * board together. Tests press keys on the receiver or set ChipCalls' results, call Board, and then
 * check its answers against the pins, the registers or the noted calls.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sim/chip/bt878.h"
#include "sim/chip/remote_receiver.h"
#include "win/clock.h"
#include "zundtv/board.h"

namespace {

using zun::sim::Bt878;
using zun::zundtv::Board;
namespace bt878 = zun::sim::bt878;

// The board-I/O commands ZunDTV sends, served straight on the simulated chip: GPIO bits
// on its pins, software-mode I2C on its bus.
class ChipCalls final : public zun::zundtv::BoardCalls {
 public:
  explicit ChipCalls(Bt878& chip) : chip_(chip) {}

  int InitIo() override { return Note("INIT_IO", init_io); }
  int InitTsIo() override { return Note("INIT_TSIO", init_tsio); }
  void FreeIo() override { Note("FREE_IO", 0); }
  void FreeTsIo() override { Note("FREE_TSIO", 0); }
  int I2cIsInitOk() override { return Note("I2CISINITOK", 1); }
  LONG I2cInitSwMode(ULONG frequency) override { return Note("I2CINITSWMODE " + std::to_string(frequency), 0); }
  LONG GpioIsInitOk() override { return Note("GPIOISINITOK", 0); }
  HRESULT SetGpioMode(ULONG mode) override { return Note("SETGPIOMODE " + std::to_string(mode), 0); }

  LONG SetOutputEnableBit(LONG bit, ULONG value) override {
    if (bit < 0 || bit > 23) return 1;
    ULONG enable = chip_.Peek(bt878::kGpioOutEn);
    enable = value ? enable | (1u << bit) : enable & ~(1u << bit);
    chip_.WriteRegister(bt878::kGpioOutEn, 4, enable);
    return 0;
  }
  // The chip's input register bits; an output stays an output.
  LONG SetInputEnableBit(LONG bit, ULONG value) override {
    if (bit < 0 || bit > 23) return 1;
    ULONG inputs = chip_.Peek(bt878::kGpioRegInp);
    inputs = value ? inputs | (1u << bit) : inputs & ~(1u << bit);
    chip_.WriteRegister(bt878::kGpioRegInp, 4, inputs);
    return 0;
  }
  LONG SetDataBits(LONG first, LONG last, ULONG value, LONG) override {
    // The last condition refuses a value wider than the pin range: for one pin 2 >> 1 is 1, so 2
    // fails before latch_ or the chip changes.
    if (first < 0 || last > 23 || last < first || (value >> (last - first + 1)) != 0) return 1;
    // Pins 4-7 give ((1 << 4) - 1) << 4 = 0xF0. latch_ remembers what was driven, so writing pins
    // 16-19 next leaves 4-7 as they were.
    const ULONG mask = ((1u << (last - first + 1)) - 1) << first;
    latch_ = (latch_ & ~mask) | (value << first);
    chip_.WriteRegister(bt878::kGpioData, 4, latch_);
    return 0;
  }
  LONG GetDataBits(LONG first, LONG last, ULONG* value, LONG) override {
    if (first < 0 || last > 23 || last < first) return 1;
    *value = (chip_.ReadRegister(bt878::kGpioData, 4) >> first) & ((1u << (last - first + 1)) - 1);
    return 0;
  }

  // I2C is tested on the driver and the simulated chip (card_test.cpp), where the bus's
  // acknowledges reach ZunDTV through Portwise as they do on the card.
  LONG I2cStart() override { return NoI2c(); }
  LONG I2cStop() override { return NoI2c(); }
  LONG I2cWrite(BYTE) override { return NoI2c(); }
  LONG I2cRead(BYTE*) override { return NoI2c(); }
  LONG I2cSendAck() override { return NoI2c(); }
  LONG I2cSendNack() override { return NoI2c(); }
  ULONG ReadDecoder(USHORT offset) override { return chip_.ReadRegister(offset, 4); }
  // A register that was never written reads 0, as the map adds it on access.
  ULONG ReadAudio(USHORT offset) override { return audio[offset]; }
  HRESULT WriteAudio(USHORT offset, ULONG value) override {
    audio[offset] = value;
    return 0;
  }

  // Results of InitIo and InitTsIo; a test sets one to 0 to make HwInit fail there.
  int init_io = 1;
  int init_tsio = 1;
  std::vector<std::string> calls;
  std::map<USHORT, ULONG> audio;

 private:
  // Fails the running test, so a GPIO or register path that strays onto the bus shows up; 1 is the
  // status Board takes as no acknowledge.
  static LONG NoI2c() {
    ADD_FAILURE() << "an I2C call on the GPIO-only stand-in";
    return 1;
  }
  int Note(const std::string& call, int result) {
    calls.push_back(call);
    return result;
  }
  Bt878& chip_;
  ULONG latch_ = 0;
};

class ZunDtvBoard : public ::testing::Test {
 protected:
  ZunDtvBoard() { chip_.AttachGpio(receiver_); }
  // The chip is told after the press, so that it takes up the receiver's new pin levels.
  void Press(std::uint8_t code) {
    receiver_.Press(code);
    chip_.ExternalPinsChanged();
  }

  // Members are built in this order and destroyed in reverse: the clock is in place before the
  // chip and the board, and chip_ and calls_ outlive the board_ that works through them.
  zun::win::VirtualClock clock_;
  zun::win::ScopedClock scoped_clock_{clock_};
  Bt878 chip_;
  zun::sim::RemoteReceiver receiver_;
  ChipCalls calls_{chip_};
  Board board_{calls_};
};

TEST_F(ZunDtvBoard, TrayLoopReadsScriptedKeysInOrder) {
  ASSERT_EQ(board_.HwInit(), 1);
  for (std::uint8_t code : {0x12, 0x36, 0xF2}) Press(code);
  std::vector<int> keys;
  for (int tick = 0; tick < 12; ++tick) {
    const BYTE data = board_.GetRemoteData();
    board_.GetRemoteFlag();
    // Bit 1 of the code is pin 5. All three codes have it set, and raising the flag must make the
    // receiver drop the code, or the next poll would take it twice.
    if (data & 0x02) {
      board_.SetRemoteFlag(1);
      keys.push_back(data);
    } else {
      board_.SetRemoteFlag(0);
    }
    Sleep(100);
  }
  EXPECT_EQ(keys, (std::vector<int>{0x12, 0x36, 0xF2}));
  EXPECT_EQ(receiver_.Taken(), 3);
}

TEST_F(ZunDtvBoard, KeyCodeFromItsPins) {
  Press(0x35);  // pins 4, 6, 16, 17 high
  EXPECT_EQ(chip_.Pins() & 0xF00F0u, (1u << 4) | (1u << 6) | (1u << 16) | (1u << 17));
  EXPECT_EQ(board_.GetRemoteData(), 0x35);
  // 0x35 has bit 1 clear, which leaves pin 5 low: not ready although other code pins are high.
  EXPECT_EQ(board_.IsRemoteDataReady(), 0u);
}

TEST_F(ZunDtvBoard, RemoteFlagAboveOneFailsAndLeavesThePin) {
  EXPECT_EQ(board_.GetRemoteFlag(), 0);
  ASSERT_EQ(board_.SetRemoteFlag(1), 1);
  EXPECT_EQ(board_.GetRemoteFlag(), 1);
  EXPECT_EQ(board_.SetRemoteFlag(2), 0);
  EXPECT_EQ(board_.GetRemoteFlag(), 1);
}

TEST_F(ZunDtvBoard, SetRemoteDataDrivesTheCodePins) {
  EXPECT_EQ(board_.SetRemoteData(0xA5), 1);
  EXPECT_EQ(chip_.Pins() & 0xF00F0u, (0x5u << 4) | (0xAu << 16));
}

TEST_F(ZunDtvBoard, HwInitNeedsBothFiltersAndTheI2cEngine) {
  calls_.init_tsio = 0;
  EXPECT_EQ(board_.HwInit(), 0);
  // The failed InitTsIo ends HwInit before the I2C engine is asked or configured.
  EXPECT_EQ(calls_.calls, (std::vector<std::string>{"INIT_IO", "INIT_TSIO"}));
  calls_.calls.clear();
  calls_.init_tsio = 1;
  EXPECT_EQ(board_.HwInit(), 1);
  EXPECT_EQ(calls_.calls, (std::vector<std::string>{"INIT_IO", "INIT_TSIO", "I2CISINITOK", "I2CINITSWMODE 100000",
                                                    "GPIOISINITOK", "SETGPIOMODE 0"}));
  board_.Free();
}

TEST_F(ZunDtvBoard, ChipRegisters) {
  ULONG status = 7;
  EXPECT_EQ(board_.GetDecoderStatusByte(1, &status), 0);
  EXPECT_EQ(status, 7u);
  EXPECT_EQ(board_.GetDecoderStatusByte(0x100, &status), 1);
  EXPECT_EQ(status, chip_.Peek(bt878::kDstatus));
  EXPECT_EQ(board_.Set878Audio(0x10C, 0x1234), 1);
  ULONG value = 0;
  EXPECT_EQ(board_.Get878Audio(0x10C, &value), 1);
  EXPECT_EQ(value, 0x1234u);
}

}  // namespace
