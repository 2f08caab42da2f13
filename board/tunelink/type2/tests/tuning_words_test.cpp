/*
 * Checks the tuning-word functions by themselves, without a bus or a card. The board's own flags
 * give the values a real tune uses; further flags and edge inputs reach the other branches.
 */
#include <gtest/gtest.h>

#include "tunelink/type2/tuning_words.h"

namespace {

using namespace zun::tunelink::type2;

TEST(Type2Words, BoardConfiguration) {
  EXPECT_EQ(AdcClockKhz(kModeFlags, kConfigFlags, kTunerIfKhz), 61440u);
  EXPECT_EQ(ClockSetting(kModeFlags, kConfigFlags, kTunerIfKhz), 0u);
  EXPECT_EQ(Register8A(kModeFlags), 0x2D);
  EXPECT_EQ(Register89(kModeFlags, 0), 0x30);
  EXPECT_EQ(Register89(kModeFlags | 0x200, 0), 0x00);
  EXPECT_EQ(Register89(kModeFlags, 1), 0x40);
  // Traced: 0x08 selects 0x6F, 0x80 makes it 0x7F, then 0x10, 0x40 and 0x100 clear bits 3, 2 and
  // 0, leaving 0x72.
  EXPECT_EQ(Register8A(0x08 | 0x80 | 0x10 | 0x40 | 0x100), 0x72);
  const InputFrequency input = InputFrequencyWord(61440, kConfigFlags, kTunerIfKhz);
  EXPECT_EQ(input.word, 0xF106);  // -3834
  EXPECT_FALSE(input.bit2);
  // Config bit 1 flips the parity once, so bit2 turns true.
  EXPECT_TRUE(InputFrequencyWord(61440, kConfigFlags | 2, kTunerIfKhz).bit2);
}

TEST(Type2Words, BandwidthWords) {
  EXPECT_EQ(BandwidthWord(8, 61440), 0x7249);
  EXPECT_EQ(BandwidthWord(7, 61440), 0x6400);
  // The quotient is about 21942.86, so this case fails if the rounding is dropped.
  EXPECT_EQ(BandwidthWord(6, 61440), 0x55B7);
}

TEST(Type2Words, TunerBytesAtTheirLimits) {
  struct Case {
    std::uint32_t khz;
    std::uint8_t control, band;
    bool control_in, band_in;
  };
  // Control limits belong to the lower range, so 150000 and 150001 differ. Band limits belong to
  // the upper one, so 864000 is still in the control table but already outside the band table.
  const Case cases[] = {
      {150000, 0xB4, 1, true, true},  {150001, 0xBC, 1, true, true},   {173000, 0xBC, 1, true, true},
      {173001, 0xB4, 1, true, true},  {173251, 0xB4, 2, true, true},   {250001, 0xBC, 2, true, true},
      {400001, 0xF4, 2, true, true},  {420001, 0xFC, 2, true, true},   {470000, 0xFC, 2, true, true},
      {470001, 0xBC, 2, true, true},  {470251, 0xBC, 8, true, true},   {474000, 0xBC, 8, true, true},
      {600001, 0xF4, 8, true, true},  {730001, 0xFC, 8, true, true},   {863999, 0xFC, 8, true, true},
      {864000, 0xFC, 8, true, false}, {864001, 0xBC, 8, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.khz);
    EXPECT_EQ(ControlByte(c.khz).value, c.control);
    EXPECT_EQ(ControlByte(c.khz).in_table, c.control_in);
    EXPECT_EQ(BandByte(c.khz).value, c.band);
    EXPECT_EQ(BandByte(c.khz).in_table, c.band_in);
  }
}

TEST(Type2Words, DividerInSteps) {
  EXPECT_EQ(TunerDivider(474000, kConfigFlags, kTunerIfKhz), 3061);
  EXPECT_EQ(TunerDivider(858000, kConfigFlags, kTunerIfKhz), 5365);
  // (f + IF) x 1000 passes 32 bits for these: the divider keeps its steps.
  EXPECT_EQ(TunerDivider(4300000, kConfigFlags, kTunerIfKhz), 26016);
  // Config bit 1 puts the oscillator below the frequency, so the IF is subtracted and the divider
  // falls from 3061 to 2627.
  EXPECT_EQ(TunerDivider(474000, kConfigFlags | 2, kTunerIfKhz), 2627);
}

TEST(Type2Words, ErrorRates) {
  EXPECT_EQ(ErrorRate(1200, 4096, true), 73u);
  // The product 4194303750 fits 32 bits only as unsigned, hence the u suffix.
  EXPECT_EQ(ErrorRate(0xFFFFFF, 0x10, true), 0xFFFFFFu * 250 / 16);
  EXPECT_EQ(ErrorRate(5, 0, true), 0xFFFFFFFFu);
  EXPECT_EQ(ErrorRate(5, 10, false), 0xFFFFFFFFu);
  EXPECT_EQ(PacketErrorRate(100, 0x100F), 1u);
  EXPECT_EQ(PacketErrorRate(0xFFFFFF, 1), 1006632900u);
  // A period of 0 gives the no-rate value instead of a division by zero.
  EXPECT_EQ(PacketErrorRate(3, 0), 0xFFFFFFFFu);
}

}  // namespace
