#include "av/beep.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The tone is as long as asked, has the asked pitch (two zero crossings a period) and
// starts and ends at silence.
TEST(Beep, ToneHasItsLengthPitchAndQuietEnds) {
  const struct {
    DWORD frequency;
    DWORD duration_ms;
  } kTones[] = {{5000, 200}, {440, 1000}, {37, 100}, {32767, 10}};
  for (const auto& tone : kTones) {
    const auto samples = zun::av::ToneSamples(tone.frequency, tone.duration_ms, 48000);
    ASSERT_EQ(samples.size(), tone.duration_ms * 48u) << tone.frequency;
    int crossings = 0;
    int peak = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
      if ((samples[i - 1] < 0) != (samples[i] < 0)) ++crossings;
      peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    }
    if (tone.frequency < 24000) {  // below the sample rate's limit
      const double expected = 2.0 * tone.frequency * tone.duration_ms / 1000.0;
      EXPECT_NEAR(crossings, expected, expected * 0.02 + 2) << tone.frequency;
    }
    EXPECT_GT(peak, 8000) << tone.frequency;
    EXPECT_LE(peak, 16384) << tone.frequency;
    EXPECT_EQ(samples.front(), 0) << tone.frequency;
    EXPECT_LT(std::abs(static_cast<int>(samples.back())), 200) << tone.frequency;
  }
  EXPECT_EQ(zun::av::ToneSamples(440, 3'600'000, 48000).size(), 480000u);  // cut to 10 s
}

// A tone sounds on a device that plays; a missing device or a frequency out of range leaves
// the call silent and failing.
TEST(Beep, PlaysOnADeviceAndFailsQuietlyWithoutOne) {
  EXPECT_TRUE(zun::av::PlayTone("null", 5000, 50));
  EXPECT_FALSE(zun::av::PlayTone("hw:97,0", 5000, 50));
  EXPECT_FALSE(zun::av::PlayTone("null", 20, 50));
  EXPECT_FALSE(zun::av::PlayTone("null", 40000, 50));
}

}  // namespace
