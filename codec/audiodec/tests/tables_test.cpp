// Properties the typed-in tables must have, so that a wrong digit shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

#include "audiodec/mpeg_audio_tables.h"

namespace zun::audiodec {
namespace {

TEST(MpegAudioTables, ScaleFactorsArePowersOfTwoInThirds) {
  for (int i = 0; i < 63; ++i) EXPECT_NEAR(kScaleFactors[i], std::pow(2.0, 1.0 - i / 3.0), 1e-14) << "index " << i;
}

TEST(MpegAudioTables, SynthesisWindowIsSymmetricAndInSixteenthBitSteps) {
  // The window is the prototype low-pass with the sign of every other block of 64 taps
  // turned: D[512 - i] = -D[i], except at multiples of 64 where the signs agree.
  EXPECT_EQ(kSynthesisWindow[0], 0.0);
  for (int i = 1; i < 256; ++i) {
    const double mirrored = (i % 64 == 0) ? kSynthesisWindow[i] : -kSynthesisWindow[i];
    EXPECT_EQ(kSynthesisWindow[512 - i], mirrored) << "tap " << i;
  }
  // Every coefficient is an integer multiple of 2^-16 printed to nine decimals.
  for (int i = 0; i < 512; ++i) {
    const double units = kSynthesisWindow[i] * 65536.0;
    EXPECT_NEAR(units, std::round(units), 65536.0 * 5e-10) << "tap " << i;
  }
  // The prototype (signs restored) peaks in the middle and passes DC with a gain of 64.
  double sum = 0;
  for (int i = 0; i < 512; ++i) sum += kSynthesisWindow[i] * ((i / 64) % 2 ? -1 : 1);
  EXPECT_NEAR(sum, 64.0, 0.01);
  EXPECT_DOUBLE_EQ(*std::max_element(kSynthesisWindow.begin(), kSynthesisWindow.end()), kSynthesisWindow[256]);
}

TEST(MpegAudioTables, QuantisationClassesMatchTheirStepsAndBits) {
  for (const QuantClass& q : kQuantClasses) {
    const int bits = std::bit_width(static_cast<unsigned>(q.steps - 1));  // bits of one sample
    const double levels = std::pow(2.0, bits);
    if (q.grouped) {
      EXPECT_EQ(q.codeBits, std::bit_width(static_cast<unsigned>(q.steps * q.steps * q.steps - 1))) << q.steps;
      EXPECT_DOUBLE_EQ(q.d, 0.5) << q.steps;
    } else {
      EXPECT_EQ(q.steps, (1 << q.codeBits) - 1);
      EXPECT_NEAR(q.d, 2.0 / levels, 1e-11) << q.steps;
    }
    EXPECT_NEAR(q.c, levels / q.steps, 1e-10) << q.steps;
    // The requantised levels run symmetrically from -(steps - 1)/steps to +(steps - 1)/steps.
    const auto level = [&](int code) { return (code / (levels / 2) - 1.0 + q.d) * q.c; };
    EXPECT_NEAR(level(0), -(q.steps - 1.0) / q.steps, 1e-10) << q.steps;
    EXPECT_NEAR(level(q.steps - 1), (q.steps - 1.0) / q.steps, 1e-10) << q.steps;
  }
}

TEST(MpegAudioTables, AllocationTablesHaveAClassForEveryCodedValue) {
  struct Expected {
    AllocationTableId id;
    int sblimit;
    int bitsBySubband[4];  // field width at subbands 0, 2, 11, sblimit - 1
  };
  const Expected cases[] = {
      {AllocationTableId::k3B2a, 27, {4, 4, 3, 2}},
      {AllocationTableId::k3B2b, 30, {4, 4, 3, 2}},
      {AllocationTableId::k3B2c, 8, {4, 3, 3, 3}},
      {AllocationTableId::k3B2d, 12, {4, 3, 3, 3}},
  };
  for (const Expected& e : cases) {
    const AllocationTable& table = GetAllocationTable(e.id);
    EXPECT_EQ(table.sblimit, e.sblimit);
    const int probes[4] = {0, 2, std::min(11, e.sblimit - 1), e.sblimit - 1};
    for (int p = 0; p < 4; ++p) EXPECT_EQ(table.nbal[probes[p]], e.bitsBySubband[p]) << e.sblimit << " " << probes[p];
    for (int sb = 0; sb < table.sblimit; ++sb) {
      EXPECT_EQ(table.quantClass[sb][0], -1);
      int previous = 0;
      for (int value = 1; value < (1 << table.nbal[sb]); ++value) {
        const int quant = table.quantClass[sb][value];
        ASSERT_GE(quant, 0) << "subband " << sb << " value " << value;
        EXPECT_GT(kQuantClasses[quant].steps, previous);  // steps grow with the value
        previous = kQuantClasses[quant].steps;
      }
      EXPECT_EQ(kQuantClasses[table.quantClass[sb][1]].steps, 3);
    }
    for (int sb = table.sblimit; sb < kSubbands; ++sb) EXPECT_EQ(table.nbal[sb], 0);
  }
}

}  // namespace
}  // namespace zun::audiodec
