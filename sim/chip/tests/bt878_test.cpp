/*
 * Exercises the simulated Bt878 through the kernel's register and interrupt calls, as a driver
 * would, and compares what the host sees with what the chip object reports. The fixture maps the
 * chip into a device window, so Read and Write reach it as register accesses, while direct calls
 * on chip_ play the hardware's side: raising status, changing the video input, moving pins. Time
 * comes from a virtual clock, which the I2C test advances to let a transfer finish.
 */
#include <gtest/gtest.h>

#include <vector>

#include "kernel/dpc.h"
#include "kernel/interrupt.h"
#include "kernel/registers.h"
#include "sim/chip/bt878.h"
#include "sim/chip/eeprom.h"
#include "sim/chip/remote_receiver.h"
#include "win/clock.h"

namespace {

using namespace std::chrono_literals;
using zun::sim::Bt878;
namespace reg = zun::sim::bt878;

// Member order matters: scoped_clock_ is given clock_ and window_ is given chip_, so each must be
// declared after the object it uses and is destroyed before it.
class ChipOnTheBus : public ::testing::Test {
 public:
  // The accessors are public because the interrupt and DPC routines call them through a plain
  // ChipOnTheBus pointer, which protected access would not allow even inside a test.
  ULONG Read(ULONG offset) { return READ_REGISTER_ULONG(reinterpret_cast<PULONG>(window_.base() + offset)); }
  UCHAR ReadByte(ULONG offset) { return READ_REGISTER_UCHAR(window_.base() + offset); }
  void Write(ULONG offset, ULONG value) {
    WRITE_REGISTER_ULONG(reinterpret_cast<PULONG>(window_.base() + offset), value);
  }
  void WriteByte(ULONG offset, UCHAR value) { WRITE_REGISTER_UCHAR(window_.base() + offset, value); }

 protected:
  zun::win::VirtualClock clock_;
  zun::win::ScopedClock scoped_clock_{clock_};
  Bt878 chip_;
  zun::kernel::ScopedDeviceWindow window_{chip_, Bt878::kWindowSize};
};

TEST_F(ChipOnTheBus, ComesUpWithPowerOnValuesAndResetRestoresThem) {
  struct Case {
    ULONG offset;
    ULONG value;
  };
  const Case cases[] = {{0x004, 0x58}, {0x030, 0xD8}, {0x034, 0xFE}, {0x038, 0xB4}, {0x044, 0xCF},
                        {0x060, 0x68}, {0x064, 0x5D}, {0x078, 0x7F}, {0x0DC, 0x00}, {0x104, 0x00}};
  for (const Case& c : cases) EXPECT_EQ(Read(c.offset), c.value) << std::hex << c.offset;

  Write(0x030, 0x1FF);  // a byte register keeps its byte
  EXPECT_EQ(Read(0x030), 0xFFu);
  Write(0x104, 0xFFFFFFFF);
  // All ones were written, so what reads back shows which mask bits exist.
  EXPECT_EQ(Read(0x104), reg::kStatusBits);
  // The data written is 0, so the reset comes from the access and not from a set bit. The same
  // table then has to hold again.
  WriteByte(reg::kSreset, 0);
  for (const Case& c : cases) EXPECT_EQ(Read(c.offset), c.value) << std::hex << c.offset;
}

TEST_F(ChipOnTheBus, PictureControlsReadAsSignedBytesAndNineBitGains) {
  using Amp = zun::sim::ProcAmpRegisters;
  EXPECT_EQ(chip_.ProcAmp(), (Amp{0, 0xD8, 0xFE, 0xB4, 0}));
  struct Case {
    ULONG bright, control, contrast, sat_u, sat_v, hue;
    Amp read;
  };
  // Brightness and hue are two's complement, so 0xB4 reads as 180 - 256 = -76. Control bit 2 is
  // the ninth bit of the contrast: 0x10 becomes 0x110. Bits 0 and 1 extend the two saturations,
  // turning 0x20 and 0x30 into 0x120 and 0x130.
  const Case cases[] = {
      {0xB4, 0x00, 0x00, 0x00, 0x00, 0x80, Amp{-76, 0, 0, 0, -128}},
      {0x7F, 0x07, 0xFF, 0xFF, 0xFF, 0x7F, Amp{127, 511, 511, 511, 127}},
      {0x80, 0x04, 0x10, 0x20, 0x30, 0x01, Amp{-128, 0x110, 0x20, 0x30, 1}},
      {0x00, 0x03, 0x10, 0x20, 0x30, 0xFF, Amp{0, 0x10, 0x120, 0x130, -1}},
      {0x00, 0xF8, 0x10, 0x20, 0x30, 0x00, Amp{0, 0x10, 0x20, 0x30, 0}},  // the other control bits
  };
  for (const Case& c : cases) {
    Write(reg::kBright, c.bright);
    Write(reg::kEControl, c.control);
    Write(reg::kContrastLo, c.contrast);
    Write(reg::kSatULo, c.sat_u);
    Write(reg::kSatVLo, c.sat_v);
    Write(reg::kHue, c.hue);
    EXPECT_EQ(chip_.ProcAmp(), c.read) << std::hex << c.bright << " " << c.control;
  }
}

TEST_F(ChipOnTheBus, StatusBitsClearByWritingOnesAndDriveTheLine) {
  // Both bits latch while masked; the mask gates only the interrupt line, which is why enabling
  // one below asserts it without a new event.
  chip_.RaiseStatus(reg::kRiscInterrupt | reg::kI2cDone);
  EXPECT_FALSE(chip_.InterruptAsserted());  // masked
  Write(reg::kIntMask, reg::kRiscInterrupt);
  EXPECT_TRUE(chip_.InterruptAsserted());
  Write(reg::kIntStat, reg::kI2cDone);  // only the bit written with one clears
  EXPECT_EQ(Read(reg::kIntStat), reg::kRiscInterrupt);
  EXPECT_TRUE(chip_.InterruptAsserted());
  Write(reg::kIntStat, reg::kRiscInterrupt);
  EXPECT_EQ(Read(reg::kIntStat), 0u);
  EXPECT_FALSE(chip_.InterruptAsserted());
}

// Settings and results of the interrupt routine, handed to it through its context pointer because
// a plain function pointer cannot carry captures.
struct Isr {
  ChipOnTheBus* test = nullptr;
  bool acknowledge = true;
  int calls = 0;
  KIRQL irql = PASSIVE_LEVEL;
};

TEST_F(ChipOnTheBus, InterruptRoutineRunsAtDeviceLevelAndAStormIsCaught) {
  static Isr isr;
  // A static keeps its contents if the test is repeated in one process, so the counters are set
  // afresh.
  isr = Isr{this};
  static ChipOnTheBus* self;
  self = this;
  PKSERVICE_ROUTINE routine = [](PVOID context) -> BOOLEAN {
    auto* state = static_cast<Isr*>(context);
    ++state->calls;
    state->irql = KeGetCurrentIrql();
    const ULONG status = self->Read(reg::kIntStat);
    // Writing back the bits just read clears them and drops the line. Without this the line stays
    // asserted and the chip calls the routine again.
    if (state->acknowledge) self->Write(reg::kIntStat, status);
    return TRUE;
  };
  chip_.ConnectInterrupt([&] { return zun::kernel::ServiceInterrupt(DEVICE_LEVEL, routine, &isr); });
  Write(reg::kIntMask, reg::kRiscInterrupt);
  chip_.RaiseStatus(reg::kRiscInterrupt);
  EXPECT_EQ(isr.calls, 1);
  EXPECT_EQ(isr.irql, DEVICE_LEVEL);
  EXPECT_FALSE(chip_.StormDetected());

  isr.acknowledge = false;  // a routine that never quiets the line
  chip_.RaiseStatus(reg::kRiscInterrupt);
  EXPECT_TRUE(chip_.StormDetected());
  // The 1 is the acknowledged call from before; the second raise adds kStormLimit calls, after
  // which the chip gives up.
  EXPECT_EQ(isr.calls, 1 + Bt878::kStormLimit);
}

TEST_F(ChipOnTheBus, HookRunsADpcInsideARegisterAccess) {
  static std::vector<ULONG> seen;
  seen.clear();
  static ChipOnTheBus* self;
  self = this;
  KDPC dpc;
  KeInitializeDpc(
      &dpc, [](PKDPC, PVOID, PVOID, PVOID) { seen.push_back(self->Read(0x034)); }, nullptr);
  // The hook fires on writes to 0x034, and the true makes it one-shot. Queueing and draining the
  // DPC inside the callback places it in the middle of the host's register access.
  chip_.AddAccessHook({0x034, Bt878::AccessKind::kWrite, true, [&] {
                         KeInsertQueueDpc(&dpc, nullptr, nullptr);
                         zun::kernel::RunQueuedDpcs();
                       }});
  Write(0x034, 0x11);  // the DPC runs before the write lands and sees the old value
  Write(0x034, 0x22);  // a one-shot hook runs once
  EXPECT_EQ(seen, (std::vector<ULONG>{0xFE}));
  EXPECT_EQ(Read(0x034), 0x22u);

  // Only accesses after the mark are returned, which keeps the hooked writes and the DPC's read
  // out of the counts.
  const auto mark = chip_.Log().Mark();
  Read(0x038);
  Write(0x038, 0x40);
  const auto log = chip_.Log().Since(mark);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_FALSE(log[0].write);
  EXPECT_EQ(log[0].value, 0xB4u);
  EXPECT_TRUE(log[1].write);
  EXPECT_EQ(log[1].offset, 0x038u);
  EXPECT_EQ(chip_.Log().WritesSince(mark).size(), 1u);
}

TEST_F(ChipOnTheBus, DecoderStatusFollowsTheVideoInput) {
  EXPECT_EQ(ReadByte(reg::kDstatus), 0x00);
  chip_.SetVideoSignal({true, true, true});
  EXPECT_EQ(ReadByte(reg::kDstatus), 0xD8);  // present, locked, 625 lines, colour
  chip_.SetOverflow(true, true);
  // The two overflow bits are the lowest two: 0xD8 | 0x03 is 0xDB.
  EXPECT_EQ(ReadByte(reg::kDstatus), 0xDB);
  WriteByte(reg::kDstatus, 0x01);  // writing 0 clears an overflow bit, 1 leaves it
  // Bit 1 was written as 0 and clears. The upper bits were written as 0 too, but they follow the
  // video input and stay.
  EXPECT_EQ(ReadByte(reg::kDstatus), 0xD9);
}

TEST_F(ChipOnTheBus, HardwareI2cTransferTakesItsBusTime) {
  zun::sim::Eeprom eeprom;
  chip_.Bus().Attach(0xA0, eeprom);
  // Write 0x5A at 0x20: start, three bytes with acknowledges, stop = 29 bits at 100 kHz.
  Write(reg::kI2c, 0xA0u << 24 | 0x20u << 16 | 0x5Au << 8 | reg::kI2cMode | reg::kI2cW3b | 3);
  // The byte is in the EEPROM at once; only the done bit waits for the bus time to pass.
  EXPECT_EQ(eeprom.At(0x20), 0x5A);
  EXPECT_EQ(Read(reg::kIntStat) & reg::kI2cDone, 0u);
  clock_.Advance(290us - 2us);  // the read above took 1 us of bus time, this one takes another
  EXPECT_NE(Read(reg::kIntStat) & reg::kI2cDone, 0u);
  EXPECT_NE(Read(reg::kIntStat) & reg::kReceivedAck, 0u);

  // The done bit is cleared before each transfer, otherwise the check after it could pass on the
  // previous one.
  Write(reg::kIntStat, reg::kI2cDone);
  Write(reg::kI2c, 0xA1u << 24 | reg::kI2cMode | 3);  // read one byte from the pointer
  clock_.Advance(1ms);
  // The received byte sits in bits 8-15 of the I2C register.
  EXPECT_EQ((Read(reg::kI2c) >> 8) & 0xFF, 0xFFu);  // the byte after 0x20, never written
  Write(reg::kIntStat, reg::kI2cDone);
  Write(reg::kI2c, 0xB0u << 24 | 0x01u << 16 | reg::kI2cMode | 3);  // nobody at 0xB0
  clock_.Advance(1ms);
  const ULONG status = Read(reg::kIntStat);
  EXPECT_NE(status & reg::kI2cDone, 0u);
  // A transfer nobody answers still completes, so the acknowledge bit alone tells the two outcomes
  // apart.
  EXPECT_EQ(status & reg::kReceivedAck, 0u);
}

TEST_F(ChipOnTheBus, GpioPinsShowOutputsAndOutsideDrivers) {
  zun::sim::RemoteReceiver remote;
  chip_.AttachGpio(remote);
  Write(reg::kGpioOutEn, 0x000004);
  Write(reg::kGpioData + 0x40, 0x00FFFF);      // every dword of the window is the data register
  EXPECT_EQ(Read(reg::kGpioData), 0x000004u);  // only the enabled output shows

  Write(reg::kGpioData, 0);
  remote.Press(0x35);
  // Press changes only the receiver, so the chip is told to look at its outside pins again.
  chip_.ExternalPinsChanged();
  const ULONG pins = Read(reg::kGpioData + 0xFC);
  EXPECT_EQ(pins, 0x00030050u);  // pins 4, 6, 16 and 17
  // This undoes PinsFor: 0x30050 >> 12 gives the high digit 0x30, and 0x30050 >> 4 the low digit
  // 5.
  EXPECT_EQ(((pins >> 12) & 0xF0) | ((pins >> 4) & 0x0F), 0x35u);

  // Queued behind 0x35, which is still shown, so the pins do not change yet.
  remote.Press(0x42);
  Write(reg::kGpioData, 0x4);  // the host raises the acknowledge: the code is taken
  EXPECT_EQ(Read(reg::kGpioData), 0x000004u);
  Write(reg::kGpioData, 0x0);  // lowered: the next key is shown
  EXPECT_EQ(Read(reg::kGpioData), zun::sim::RemoteReceiver::PinsFor(0x42));
  // Only 0x35 counts as taken; 0x42 is shown but not yet acknowledged.
  EXPECT_EQ(remote.Taken(), 1);
}

TEST_F(ChipOnTheBus, PowerStateD3LosesTheRegisters) {
  UCHAR ids[4];
  chip_.Config().ReadConfig(0, ids, 4);
  EXPECT_EQ(ids[0] | ids[1] << 8, 0x109E);
  EXPECT_EQ(ids[2] | ids[3] << 8, 0x036E);

  // Differs from the power-on value 0xD8, so reading 0xD8 after the return to D0 proves the
  // register was lost.
  Write(0x030, 0x40);
  const ULONG d3 = 3;
  chip_.Config().WriteConfig(zun::sim::PciConfig::kPowerControl, &d3, 4);
  EXPECT_EQ(chip_.Config().PowerState(), 3);
  EXPECT_EQ(Read(0x030), 0xFFFFFFFFu);  // no answer in D3
  const ULONG d0 = 0;
  chip_.Config().WriteConfig(zun::sim::PciConfig::kPowerControl, &d0, 4);
  EXPECT_EQ(Read(0x030), 0xD8u);

  const ULONG vendor = 0x1234;
  chip_.Config().WriteConfig(0, &vendor, 2);  // identifiers are read-only
  chip_.Config().ReadConfig(0, ids, 2);
  EXPECT_EQ(ids[0] | ids[1] << 8, 0x109E);
}

}  // namespace
