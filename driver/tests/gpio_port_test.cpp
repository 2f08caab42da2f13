/*
 * Exercises GpioPort on a simulated chip: the bounds of its requests, bit and mask updates,
 * locking of the control register, and a remote receiver wired to the pins. The fixture builds the
 * port from the chip's register base and a RegisterLock that the locking test also inspects. Tests
 * call the port, then compare its answers with the chip's registers, pins or access log. Requests
 * return 0 when done and 1 when refused.
 */
#include <vector>

#include "chip_fixture.h"
#include "gpio_port.h"
#include "kernel/irql.h"
#include "register_map.h"
#include "sim/chip/remote_receiver.h"

namespace zun::driver {
namespace {

class GpioTest : public testing::ChipTest {
 protected:
  void SetUp() override {
    port_ = MakePooled<GpioPort>(base(), lock_);
    ASSERT_NE(port_, nullptr);
  }
  void TearDown() override {
    // The port is freed before the base fixture's teardown runs, while the chip and the lock still
    // exist.
    port_.reset();
    ChipTest::TearDown();
  }

  // Declared before port_, which is built with it, so the lock is destroyed after the port.
  RegisterLock lock_;
  PoolPtr<GpioPort> port_;
};

// A request must fit 64 dwords, count plus offset: 60 at offset 5 ends at 65 and is refused. Bit
// ranges must lie within pins 0 to 23, in rising order, with a value that fits: bits 4 to 7 hold
// at most 0xF, so 0x1F is refused rather than cut.
TEST_F(GpioTest, OutOfBoundsRequestsWriteNothing) {
  std::vector<ULONG> data(64, 0xABCDEF);
  ULONG bits = 0;
  struct Case {
    const char* name;
    std::function<int()> run;
  };
  const Case cases[] = {
      {"data past the window", [&] { return port_->WriteData(data.data(), 1, 64); }},
      {"data count over 64", [&] { return port_->WriteData(data.data(), 60, 5); }},
      {"negative count", [&] { return port_->WriteData(data.data(), -1, 0); }},
      {"negative offset", [&] { return port_->WriteData(data.data(), 1, -1); }},
      {"read past the window", [&] { return port_->ReadData(data.data(), 65, 0); }},
      {"value wider than the bits", [&] { return port_->WriteDataBits(4, 7, 0x1F, 0); }},
      {"one bit, value 2", [&] { return port_->WriteDataBits(2, 2, 2, 0); }},
      {"bit 24", [&] { return port_->WriteDataBits(24, 24, 0, 0); }},
      {"first above last", [&] { return port_->WriteDataBits(8, 4, 0, 0); }},
      {"negative first bit", [&] { return port_->WriteDataBits(-1, 4, 0, 0); }},
      {"dword offset 64", [&] { return port_->WriteDataBits(0, 0, 1, 64); }},
      {"negative dword offset", [&] { return port_->WriteDataBits(0, 0, 1, -1); }},
      {"read bits at offset 64", [&] { return port_->ReadDataBits(0, 3, &bits, 64); }},
      {"output enable pin 24", [&] { return port_->SetOutputEnableBit(24, 1); }},
      {"output enable pin -1", [&] { return port_->SetOutputEnableBit(-1, 1); }},
      {"input enable pin 24", [&] { return port_->SetInputEnableBit(24, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mark = Mark();
    EXPECT_EQ(c.run(), 1);
    // Since covers reads as well as writes, so even a read made before the refusal fails the case.
    EXPECT_TRUE(chip_.Log().Since(mark).empty());  // refused before any access
  }
  // These getters return the bit itself, so a bad pin is reported as -1, which neither 0 nor 1 can
  // be mistaken for.
  EXPECT_EQ(port_->GetOutputEnableBit(24), -1);
  EXPECT_EQ(port_->GetInputEnableBit(-3), -1);
}

TEST_F(GpioTest, DataWindowIsSixtyFourDwords) {
  std::vector<ULONG> data(64);
  for (ULONG i = 0; i < 64; ++i) data[i] = i;
  const auto mark = Mark();
  ASSERT_EQ(port_->WriteData(data.data(), 64, 0), 0);
  const auto writes = chip_.Log().WritesSince(mark);
  ASSERT_EQ(writes.size(), 64u);
  // Dword n lies at 0x200 + 4 * n, so the last one, 63, is at 0x2FC.
  EXPECT_EQ(writes.front().offset, 0x200u);
  EXPECT_EQ(writes.back().offset, 0x2FCu);
  EXPECT_EQ(writes.back().value, 63u);

  // Only 24 pins exist, so the top byte of the mask is dropped.
  port_->SetOutputEnableMask(0xFFFFFFFF);
  EXPECT_EQ(Peek(reg::GPIO_OUT_EN), 0xFFFFFFu);
  ASSERT_EQ(port_->WriteData(data.data() + 5, 1, 63), 0);  // the last dword alone
  ULONG back = 0;
  ASSERT_EQ(port_->ReadData(&back, 1, 63), 0);
  EXPECT_EQ(back, 5u);
}

// Filling bits 4 to 7 of 0x00F00F gives 0x00F0FF, and reading bits 4 to 19 shifts that down to
// 0x0F0F. The enable mask is edited the same way: without pin 3 it is 0xFFFFF7, then pins 20 to 23
// go and pin 3 returns, leaving 0x0FFFFF.
TEST_F(GpioTest, BitWritesChangeOnlyTheirBits) {
  port_->SetOutputEnableMask(0xFFFFFF);
  const ULONG start = 0x00F00F;
  ASSERT_EQ(port_->WriteData(&start, 1, 0), 0);
  ASSERT_EQ(port_->WriteDataBits(4, 7, 0xF, 0), 0);
  EXPECT_EQ(chip_.Pins(), 0x00F0FFu);
  ULONG bits = 0;
  ASSERT_EQ(port_->ReadDataBits(4, 19, &bits, 0), 0);
  EXPECT_EQ(bits, 0x0F0Fu);

  ASSERT_EQ(port_->SetOutputEnableBit(3, 0), 0);
  EXPECT_EQ(port_->GetOutputEnableBit(3), 0);
  EXPECT_EQ(port_->GetOutputEnableMask(), 0xFFFFF7u);
  port_->DisableOutputs(0xF00000);
  port_->EnableOutputs(0x000008);
  EXPECT_EQ(port_->GetOutputEnableMask(), 0x0FFFFFu);
}

// A masked write replaces the bits under the mask and keeps the others of the last data. In the
// third write, value bits outside the mask are ignored: 0x15 without 0x30 is 0x05, and adding 0x30
// gives 0x35.
TEST_F(GpioTest, MaskedWritesKeepTheLastData) {
  port_->WriteMasked(0x0F, 0x05);
  EXPECT_EQ(port_->ReadLastData(), 0x05u);
  port_->WriteMasked(0x30, 0x10);
  EXPECT_EQ(port_->ReadLastData(), 0x15u);
  port_->WriteMasked(0x30, 0xFF);
  EXPECT_EQ(port_->ReadLastData(), 0x35u);
}

TEST_F(GpioTest, ControlFieldsShareTheRegisterLock) {
  EXPECT_EQ(port_->GetGpioMode(), 0u);
  int checked = 0;
  // Runs on every access to the control register. A setter reads the register, changes its field
  // and writes it back, so without the lock around both steps another caller's change could be
  // lost.
  chip_.AddAccessHook({reg::GPIO_DMA_CTL, zun::sim::Bt878::AccessKind::kAny, false, [&] {
                         EXPECT_TRUE(lock_.HeldByCaller());
                         EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
                         ++checked;
                       }});
  port_->SetClockMode(1);
  port_->SetGpioMode(2);
  port_->SetWriteEnableControl(1);
  port_->SetInterruptInvert(1);
  port_->SetInterruptControl(1);
  EXPECT_EQ(checked, 10);  // a read and a write each, all under the lock
  // The hook goes before the test's own Peek, which doesn't hold the lock.
  chip_.ClearAccessHooks();
  // Five bits are set, one from each setter (mode 2 is a single bit too), so no setter erased
  // another's field.
  EXPECT_EQ(Peek(reg::GPIO_DMA_CTL), 0xF400u);
  EXPECT_EQ(port_->GetGpioMode(), 2u);
  EXPECT_EQ(port_->GetClockMode(), 1u);
}

TEST_F(GpioTest, RemoteKeyAppearsOnThePins) {
  zun::sim::RemoteReceiver remote;
  chip_.AttachGpio(remote);
  remote.Press(0x35);
  remote.Press(0x96);
  // The presses happen outside the chip, so it is told to look at its pins again.
  chip_.ExternalPinsChanged();

  // The key's low nibble is on pins 4 to 7 and its high nibble on pins 16 to 19. In the 16 bits
  // read they are bits 0 to 3 and 12 to 15, so the upper one is shifted down by 8 and joined: 3
  // and 5 make 0x35.
  const auto key = [&] {
    ULONG value = 0;
    EXPECT_EQ(port_->ReadDataBits(4, 19, &value, 0), 0);
    return ((value >> 8) & 0xF0) | (value & 0x0F);
  };
  // The second press waits: the first key stays on the pins until it is taken.
  EXPECT_EQ(key(), 0x35u);

  // The host takes the key by raising pin 2, and lowers it for the next one.
  ASSERT_EQ(port_->SetOutputEnableBit(2, 1), 0);
  // Pin 2 was made an output first, so this level reaches the receiver. The key lines read zero
  // while it is high.
  ASSERT_EQ(port_->WriteDataBits(2, 2, 1, 0), 0);
  EXPECT_EQ(key(), 0x00u);
  ASSERT_EQ(port_->WriteDataBits(2, 2, 0, 0), 0);
  EXPECT_EQ(key(), 0x96u);
  EXPECT_EQ(remote.Taken(), 1);
}

}  // namespace
}  // namespace zun::driver
