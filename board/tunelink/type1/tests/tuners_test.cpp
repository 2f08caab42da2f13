/*
 * Checks that the bytes built for each tuner select the frequency the driver says they do. A type
 * number is looked up with FindTunerType, BandOf picks the band, BuildTunerFrames makes the
 * frames, and a simulated tuner on an I2C bus decodes them by its own arithmetic. The decoded
 * frequency has to equal the driver's read-back and lie close to the one asked for. A table of
 * known frames pins the control and band bytes as well, and the last tests cover the type table
 * and the tuner that needs no frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sim/chip/i2c_bus.h"
#include "sim/tuners/pll_tuner.h"
#include "tunelink/type1/tuners.h"

namespace {

using namespace zun::tunelink::type1;

// Each tuner's synthesizer as its data sheet gives it, for the simulated tuner that
// decodes the frames independently of the driver.
zun::sim::PllTuner::Synthesizer SynthesizerOf(int type) {
  // The first number is the IF in kHz, and the third divided by the second is the step: 1000 / 8 =
  // 125 kHz for type 4, 779939 / 4680 = 166.65 kHz for type 10. Type 14 never gets here, because
  // DecodedBySimulatedTuner handles it first, so the default serves type 15.
  switch (type) {
    case 3:
      return {36167, 6, 1000, true};
    case 4:
      return {36125, 8, 1000, true};
    case 5:
      return {36125, 6, 1000, true};
    case 6:
      return {36000, 6, 1000, true};
    case 7:
    case 8:
      return {36125, 6, 1000, true};
    case 9:
      return {36000, 6, 1000, true};
    case 10:
      return {36125, 4680, 779939, true};
    case 11:
    case 13:
      return {36167, 6, 1000, true};
    case 12:
      return {36125, 20, 1000, false};
    default:
      return {36166, 6, 1000, true};
  }
}

// Sends the frames to simulated tuners and returns the frequency they select.
int DecodedBySimulatedTuner(int type, const TunerFrames& frames) {
  zun::sim::I2cBus bus;
  auto send = [&](const std::array<std::uint8_t, 5>& frame) {
    bus.Start();
    for (std::uint8_t byte : frame) bus.WriteByte(byte);
    bus.Stop();
  };
  // Type 14 converts twice and needs two frames, one for each of its synthesizers at 0xC0 and
  // 0xC6; both have to be sent before the frequency is read.
  if (type == 14) {
    zun::sim::DoubleConversionTuner tuner;
    bus.Attach(0xC0, tuner.First());
    bus.Attach(0xC6, tuner.Second());
    for (const auto& frame : frames.frames) send(frame);
    return tuner.FrequencyKhz().value_or(-1);
  }
  zun::sim::PllTuner tuner(SynthesizerOf(type));
  bus.Attach(0xC0, tuner);
  send(frames.frames.at(0));
  // -1 stands for frames that select no frequency, which cannot match a real read-back.
  return tuner.FrequencyKhz().value_or(-1);
}

// Every PLL tuner at its band edges: the frame selects a frequency within half a step of
// the wanted one, and the driver's read-back agrees with what the tuner decodes.
TEST(TunerFrames, EveryTypeAtItsBandEdges) {
  // Types 1 and 2 are left out; type 2 builds no frame, so there would be nothing to decode.
  for (int type = 3; type <= 15; ++type) {
    const TunerType* tuner = FindTunerType(type);
    ASSERT_NE(tuner, nullptr);
    for (std::uint32_t f : {tuner->lowest_khz, tuner->lowest_khz + 1, tuner->highest_khz - 1, tuner->highest_khz}) {
      SCOPED_TRACE(std::string(tuner->name) + " " + std::to_string(f));
      TunerFrames frames;
      ASSERT_EQ(BuildTunerFrames(*tuner, f, BandOf(*tuner, f), &frames), 1);
      ASSERT_EQ(frames.frames.size(), type == 14 ? 2u : 1u);
      EXPECT_EQ(DecodedBySimulatedTuner(type, frames), static_cast<int>(frames.frequency_khz));
      // For type 14 the step is the difference between the steps of its two synthesizers, 4000 -
      // 3833.33 = 166.67 kHz.
      const double step = type == 14   ? 4000.0 - 23000.0 / 6
                          : type == 10 ? 779939.0 / 4680
                          : type == 12 ? 50.0
                          : type == 4  ? 125.0
                                       : 1000.0 / 6;
      // The nearest step is at most half a step away; the extra 1 kHz allows for the read-back
      // being in whole kHz. For a 166.67 kHz step the limit is 84.33.
      EXPECT_LE(std::abs(static_cast<double>(frames.frequency_khz) - f), step / 2 + 1);
    }
    TunerFrames frames;
    EXPECT_EQ(BuildTunerFrames(*tuner, tuner->highest_khz + 1, 0, &frames), -1);
    // The frequency is unsigned, so subtracting 1 from a lower edge of 0 would wrap to a huge
    // number instead of testing the edge.
    if (tuner->lowest_khz > 0) {
      EXPECT_EQ(BuildTunerFrames(*tuner, tuner->lowest_khz - 1, 0, &frames), -1);
    }
  }
}

// A frame is the address, the divider high byte first, the control byte and the band byte. For
// type 6 at 474000 the divider is (474000 + 36000) x 6 / 1000 = 3060 = 0x0BF4. Halves go up: type
// 12 at 467000 gives 503125 / 50 = 10062.5, sent as 10063 = 0x274F.
struct FrameCase {
  int type;
  std::uint32_t khz;
  std::array<std::uint8_t, 5> frame;
};
class KnownFrames : public testing::TestWithParam<FrameCase> {};

TEST_P(KnownFrames, Bytes) {
  const FrameCase& c = GetParam();
  const TunerType* tuner = FindTunerType(c.type);
  TunerFrames frames;
  ASSERT_EQ(BuildTunerFrames(*tuner, c.khz, BandOf(*tuner, c.khz), &frames), 1);
  EXPECT_EQ(frames.frames.at(0), c.frame);
}

// Band switch nibble and band code on both sides of their limits.
INSTANTIATE_TEST_SUITE_P(Table, KnownFrames,
                         testing::Values(FrameCase{6, 474000, {0xC0, 0x0B, 0xF4, 0x88, 0x43}},
                                         FrameCase{6, 469999, {0xC0, 0x0B, 0xDC, 0x88, 0x85}},  // S = 5, B = 2
                                         FrameCase{6, 750000, {0xC0, 0x12, 0x6C, 0x88, 0xC3}},  // B = 3
                                         FrameCase{3, 140999, {0xC0, 0x04, 0x27, 0x88, 0x8E}},  // S = 0xE, B = 2
                                         FrameCase{3, 141000, {0xC0, 0x04, 0x27, 0x88, 0x05}},  // S = 5, B = 0
                                         FrameCase{9, 145999, {0xC0, 0x04, 0x44, 0x93, 0x45}},  // g < 182000: S 5, B 1
                                         FrameCase{9, 146000, {0xC0, 0x04, 0x44, 0x93, 0x06}},  // g = 182000: S 6, B 0
                                         FrameCase{15, 473999, {0xC0, 0x0B, 0xF5, 0x85, 0x44}},
                                         FrameCase{15, 474000, {0xC0, 0x0B, 0xF5, 0x85, 0x49}},
                                         FrameCase{12, 143999, {0xC0, 0x0E, 0x12, 0xC8, 0x01}},
                                         FrameCase{12, 467000, {0xC0, 0x27, 0x4F, 0xC8, 0x08}},
                                         FrameCase{10, 549999, {0xC0, 0x0D, 0xBD, 0x88, 0x8B}}));

TEST(TunerTypes, PropertiesAndRange) {
  // Types run from 1 to 15, and a lookup outside them returns null, so callers have to check
  // before using the result.
  EXPECT_EQ(FindTunerType(0), nullptr);
  EXPECT_EQ(FindTunerType(16), nullptr);
  EXPECT_STREQ(FindTunerType(4)->name, "TEMIC8");
  EXPECT_EQ(FindTunerType(4)->step_khz, 125u);
  const TunerProperties direct = PropertiesOf(*FindTunerType(1));
  EXPECT_EQ(direct.inversion, 0) << "type 1 never inverts, even with a 36125 kHz IF";
  const TunerProperties startup = PropertiesOf(*FindTunerType(6));
  EXPECT_EQ(startup.if_khz, 36000u);
  EXPECT_EQ(startup.inversion, 1);
  EXPECT_EQ(startup.agc_type, 1);
  EXPECT_EQ(PropertiesOf(*FindTunerType(2)).inversion, 0);
  EXPECT_EQ(PropertiesOf(*FindTunerType(3)).agc_type, 2);
  EXPECT_EQ(PropertiesOf(*FindTunerType(10)).agc_flags, 128);
}

TEST(TunerTypes, DirectIfHasNoFrameAndReadsBackTheFrequency) {
  TunerFrames frames;
  ASSERT_EQ(BuildTunerFrames(*FindTunerType(2), 123456, 0, &frames), 1);
  // An empty list together with result 1 means success with nothing to send. With no synthesizer
  // step to round to, the frequency comes back exactly as asked.
  EXPECT_TRUE(frames.frames.empty());
  EXPECT_EQ(frames.frequency_khz, 123456u);
}

}  // namespace
