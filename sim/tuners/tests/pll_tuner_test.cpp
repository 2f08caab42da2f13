#include <gtest/gtest.h>

#include <vector>

#include "sim/chip/i2c_bus.h"
#include "sim/tuners/pll_tuner.h"

namespace {

using zun::sim::DoubleConversionTuner;
using zun::sim::I2cBus;
using zun::sim::PllTuner;

void Send(I2cBus& bus, const std::vector<std::uint8_t>& bytes) {
  bus.Start();
  for (std::uint8_t byte : bytes) bus.WriteByte(byte);
  bus.Stop();
}

struct FrameCase {
  const char* what;
  PllTuner::Synthesizer synthesizer;
  std::vector<std::uint8_t> frame;
  int khz;
};

class PllTunerFrames : public testing::TestWithParam<FrameCase> {};

TEST_P(PllTunerFrames, DecodeToTheChannelFrequency) {
  const FrameCase& c = GetParam();
  I2cBus bus;
  PllTuner tuner(c.synthesizer);
  bus.Attach(0xC0, tuner);
  Send(bus, c.frame);
  ASSERT_TRUE(tuner.FrequencyKhz().has_value());
  EXPECT_EQ(*tuner.FrequencyKhz(), c.khz);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PllTunerFrames,
    testing::Values(
        // 3060 steps of 1000/6 kHz = 510000 kHz oscillator, 36000 kHz IF.
        FrameCase{"sixth_step", {36000, 6, 1000, true}, {0xC0, 0x0B, 0xF4, 0x88, 0x43}, 474000},
        // Divider bits 15 and 16 ride in bits 5 and 6 of the control byte: 0x18000 steps
        // of 1/8 MHz = 12288 MHz.
        FrameCase{"wide_divider", {36125, 8, 1000, true}, {0xC0, 0x00, 0x00, 0xE5, 0x03}, 12288000 - 36125},
        // Without the wide divider the band bits in the control byte are not divider bits.
        FrameCase{"narrow_divider", {36125, 20, 1000, false}, {0xC0, 0x1C, 0x4C, 0x48, 0x08}, 362200 - 36125},
        FrameCase{"odd_reference", {36125, 4680, 779939, true}, {0xC0, 0x0C, 0xB4, 0x88, 0xCB}, 505833}),
    [](const testing::TestParamInfo<FrameCase>& info) { return std::string(info.param.what); });

TEST(PllTuner, IgnoresAFrameCutShort) {
  I2cBus bus;
  PllTuner tuner({36000, 6, 1000, true});
  bus.Attach(0xC0, tuner);
  Send(bus, {0xC0, 0x0B, 0xF4, 0x88});
  EXPECT_FALSE(tuner.FrequencyKhz().has_value());
  EXPECT_EQ(tuner.Programmings(), 0);
}

TEST(DoubleConversionTuner, ChannelIsFirstOscillatorMinusSecondMinusFinalIf) {
  I2cBus bus;
  DoubleConversionTuner tuner;
  bus.Attach(0xC0, tuner.First());
  bus.Attach(0xC6, tuner.Second());
  // A = 392 steps of 4000 kHz = 1568000; B2 = 277 steps of 23000/6 = 1061833.
  Send(bus, {0xC0, 0x01, 0x88, 0x80, 0xC0});
  EXPECT_FALSE(tuner.FrequencyKhz().has_value());
  Send(bus, {0xC6, 0x01, 0x15, 0x80, 0xC0});
  ASSERT_TRUE(tuner.FrequencyKhz().has_value());
  EXPECT_EQ(*tuner.FrequencyKhz(), 1568000 - 1061833 - 36167);
}

}  // namespace
