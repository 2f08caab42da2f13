/*
 * Drives the driver's register objects, from plain registers to bit fields and split fields,
 * against the simulated chip and checks the outcome from the chip's side. Each test builds its
 * objects on the window's base address, acts through them, then compares with Peek, which bypasses
 * the bus and therefore any shadow the driver keeps. The tests that care about traffic take a mark
 * in the access log first, so only later accesses are judged. The chip is new for each test, but
 * within one test the registers keep whatever earlier steps left in them.
 */
#include <string>

#include "chip_fixture.h"
#include "chip_register.h"
#include "kernel/irql.h"
#include "register_map.h"

namespace zun::driver {
namespace {

using testing::ChipTest;

// The mask is written out by hand instead of being computed from the field's position and width,
// so a wrong entry in the register map cannot agree with itself. MUXSEL, for example, must come
// out as two bits from bit 5, which is 0x60.
struct FieldCase {
  const char* name;
  reg::Field field;
  ULONG bits;  // the bits of the register the field covers
};

// The register fields of the chip, with the bits each one must cover.
const FieldCase kFields[] = {
    {"MUXSEL", reg::MUXSEL, 0x60},
    {"XTSEL", reg::XTSEL, 0x18},
    {"FORMAT", reg::FORMAT, 0x07},
    {"DEC_FIELD", reg::DEC_FIELD, 0x80},
    {"FLDALIGN", reg::FLDALIGN, 0x40},
    {"DEC_RAT", reg::DEC_RAT, 0x3F},
    {"VDELAY_MSB", reg::E_VDELAY_MSB, 0xC0},
    {"VACTIVE_MSB", reg::E_VACTIVE_MSB, 0x30},
    {"HDELAY_MSB", reg::E_HDELAY_MSB, 0x0C},
    {"HACTIVE_MSB", reg::E_HACTIVE_MSB, 0x03},
    {"LNOTCH", reg::LNOTCH, 0x80},
    {"COMP", reg::COMP, 0x40},
    {"LDEC", reg::LDEC, 0x20},
    {"CBSENSE", reg::CBSENSE, 0x10},
    {"CON_MSB", reg::CON_MSB, 0x04},
    {"SAT_U_MSB", reg::SAT_U_MSB, 0x02},
    {"SAT_V_MSB", reg::SAT_V_MSB, 0x01},
    {"CAGC", reg::CAGC, 0x40},
    {"CKILL", reg::CKILL, 0x20},
    {"HFILT", reg::HFILT, 0x18},
    {"RANGE", reg::RANGE, 0x80},
    {"CORE", reg::CORE, 0x60},
    {"YCOMB", reg::YCOMB, 0x80},
    {"COMB", reg::COMB, 0x40},
    {"INT", reg::INT, 0x20},
    {"VSCALE_HI", reg::VSCALE_HI, 0x1F},
    {"SYNC_T", reg::SYNC_T, 0x20},
    {"AGC_EN", reg::AGC_EN, 0x10},
    {"CLK_SLEEP", reg::CLK_SLEEP, 0x08},
    {"Y_SLEEP", reg::Y_SLEEP, 0x04},
    {"C_SLEEP", reg::C_SLEEP, 0x02},
    {"CRUSH", reg::CRUSH, 0x01},
    {"HSFMT", reg::HSFMT, 0x80},
    {"VFILT", reg::VFILT, 0x03},
    {"TGCKI", reg::TGCKI, 0x18},
    {"COLOR_ODD", reg::COLOR_ODD, 0xF0},
    {"COLOR_EVEN", reg::COLOR_EVEN, 0x0F},
    {"COLOR_BARS", reg::COLOR_BARS, 0x40},
    {"GAMMA", reg::GAMMA, 0x10},
    {"WSWAP_ODD", reg::WSWAP_ODD, 0x08},
    {"WSWAP_EVEN", reg::WSWAP_EVEN, 0x04},
    {"BSWAP_ODD", reg::BSWAP_ODD, 0x02},
    {"BSWAP_EVEN", reg::BSWAP_EVEN, 0x01},
    {"CAPTURE_VBI_ODD", reg::CAPTURE_VBI_ODD, 0x08},
    {"CAPTURE_VBI_EVEN", reg::CAPTURE_VBI_EVEN, 0x04},
    {"CAPTURE_ODD", reg::CAPTURE_ODD, 0x02},
    {"CAPTURE_EVEN", reg::CAPTURE_EVEN, 0x01},
    {"VBI_PKT_LO", reg::VBI_PKT_LO, 0xFF},
    {"VBI_HDELAY", reg::VBI_HDELAY, 0xFC},
    {"EXT_FRAME", reg::EXT_FRAME, 0x02},
    {"VBI_PKT_HI", reg::VBI_PKT_HI, 0x01},
    {"PLL_X", reg::PLL_X, 0x80},
    {"PLL_C", reg::PLL_C, 0x40},
    {"PLL_I", reg::PLL_I, 0x1F},
    {"SCERR", reg::SCERR, 0x80000},
    {"RISCI", reg::RISCI, 0x800},
    {"GPINTC", reg::GPINTC, 0x8000},
    {"GPINTI", reg::GPINTI, 0x4000},
    {"GPWEC", reg::GPWEC, 0x2000},
    {"GPIOMODE", reg::GPIOMODE, 0x1800},
    {"GPCLKMODE", reg::GPCLKMODE, 0x0400},
    {"PKTP", reg::PKTP, 0x0C},
    {"RISC_ENABLE", reg::RISC_ENABLE, 0x02},
    {"FIFO_ENABLE", reg::FIFO_ENABLE, 0x01},
};

// Each field, written all ones and then zero through a bit field on the real register
// width, changes exactly its bits and keeps the rest of the register.
TEST_F(ChipTest, FieldTableCoversTheChipsBits) {
  for (const FieldCase& c : kFields) {
    SCOPED_TRACE(c.name);
    const ULONG offset = c.field.offset;
    ByteRegister byte_register(base(), offset);
    WordRegister word_register(base(), offset);
    DwordRegister dword_register(base(), offset);
    // The access width follows the offset: GPIO_DMA_CTL is a word, offsets below 0xD4 and from
    // 0xF0 to 0xFF are bytes, and the rest are dwords. The GPIO_DMA_CTL test has to come first,
    // because the range checks alone would never choose a word. A field added to the table needs
    // an offset that lands in the right branch.
    ChipRegister& parent = offset == reg::GPIO_DMA_CTL ? static_cast<ChipRegister&>(word_register)
                           : offset < 0xD4 || (offset >= 0xF0 && offset < 0x100)
                               ? static_cast<ChipRegister&>(byte_register)
                               : static_cast<ChipRegister&>(dword_register);
    BitField field(parent, c.field.position, c.field.width);
    // Taken anew for each case, because the previous case on the same register left its own field
    // at zero. If the register holds 0x12, VACTIVE_MSB (0x30) takes it to 0x32 and then to 0x02,
    // and the next field in it starts from 0x02.
    const ULONG before = Peek(offset);
    // Write returns the field's value, not shifted into its place in the register.
    EXPECT_EQ(field.Write(FieldMask(c.field.width)), FieldMask(c.field.width));
    EXPECT_EQ(Peek(offset), before | c.bits);
    EXPECT_EQ(field.Read(), FieldMask(c.field.width));
    field.Write(0);
    EXPECT_EQ(Peek(offset), before & ~c.bits);
    EXPECT_EQ(field.Read(), 0u);
  }
}

TEST_F(ChipTest, WriteOnlyRegisterReadsItsShadowWithoutTheBus) {
  DwordRegister data(base(), reg::GPIO_DATA, AccessMode::kWriteOnly);
  EXPECT_EQ(data.Read(), 0u);
  data.Write(0x123456);
  // The mark comes after the write, and Since counts reads as well as writes, so an empty log
  // proves that the value came from the shadow alone.
  const auto mark = Mark();
  EXPECT_EQ(data.Read(), 0x123456u);
  EXPECT_TRUE(chip_.Log().Since(mark).empty());
}

TEST_F(ChipTest, ReadOnlyFieldRefusesWrites) {
  DwordRegister int_stat(base(), reg::INT_STAT);
  BitField rack(int_stat, reg::RACK.position, 1, AccessMode::kReadOnly);
  const auto mark = Mark();
  // A refused write is told by its return value, and it must leave both the shadow and the chip as
  // they were.
  EXPECT_EQ(rack.Write(1), kRefused);
  EXPECT_EQ(rack.shadow(), 0u);
  EXPECT_EQ(WritesSince(mark), 0u);
}

// Status bits clear when a one is written to them. An ordinary read-modify-write would read both
// pending bits, write both back as ones and so lose the RISC interrupt while acknowledging the I2C
// one.
TEST_F(ChipTest, ClearOnWriteFieldWritesOnlyItsOwnBit) {
  chip_.RaiseStatus(zun::sim::bt878::kI2cDone | zun::sim::bt878::kRiscInterrupt);
  DwordRegister int_stat(base(), reg::INT_STAT);
  BitField done(int_stat, reg::I2CDONE.position, 1, AccessMode::kClearOnWrite);
  const auto mark = Mark();
  done.Write(1);
  const auto writes = chip_.Log().WritesSince(mark);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].value, 0x100u);  // the RISC bit is not written back and survives
  EXPECT_EQ(Peek(reg::INT_STAT), zun::sim::bt878::kRiscInterrupt);
}

TEST_F(ChipTest, MultiRegisterFieldSplitsLowAndHighParts) {
  ByteRegister low(base(), reg::E_HACTIVE_LO);
  ByteRegister crop(base(), reg::E_CROP);
  BitField high(crop, reg::E_HACTIVE_MSB.position, reg::E_HACTIVE_MSB.width);
  MultiRegisterField hactive(low, high, 8);
  // With eight low bits, 0x2F5 splits into 0xF5 for the low register and 2 for the two bits in the
  // crop register, whose other bits must survive.
  hactive.Write(0x2F5);
  EXPECT_EQ(Peek(reg::E_HACTIVE_LO), 0xF5u);
  EXPECT_EQ(Peek(reg::E_CROP), (0x12u & ~0x03u) | 0x02u);
  EXPECT_EQ(hactive.Read(), 0x2F5u);
}

TEST_F(ChipTest, LockedFieldHoldsTheRegisterLockThroughItsReadModifyWrite) {
  RegisterLock lock;
  WordRegister dma_ctl(base(), reg::GPIO_DMA_CTL);
  BitField gpio_mode(dma_ctl, reg::GPIOMODE.position, reg::GPIOMODE.width, AccessMode::kReadWrite, &lock);
  int checked = 0;
  for (auto kind : {zun::sim::Bt878::AccessKind::kRead, zun::sim::Bt878::AccessKind::kWrite}) {
    // The hooks run inside the bus access itself, the only moment at which the lock can be seen
    // held. Holding it from the read to the write keeps another holder of the lock from changing
    // the register in between and having its change overwritten.
    chip_.AddAccessHook({reg::GPIO_DMA_CTL, kind, true, [&] {
                           EXPECT_TRUE(lock.HeldByCaller());
                           EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
                           ++checked;
                         }});
  }
  gpio_mode.Write(2);
  // One read and one write; without this count the test would also pass if the hooks never ran.
  EXPECT_EQ(checked, 2);
  EXPECT_FALSE(lock.HeldByCaller());
  EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
  // GPIOMODE starts at bit 11, so the value 2 lands as 0x1000.
  EXPECT_EQ(Peek(reg::GPIO_DMA_CTL), 0x1000u);
}

}  // namespace
}  // namespace zun::driver
