/*
 * Checks the transmitter's arithmetic and lookups without sending a stream: a multiplex's useful
 * bit rate, its share of uncorrected packets, and whether a frequency is received.
 */
#include <gtest/gtest.h>

#include "sim/transmitter/transmitter.h"

namespace {

using zun::sim::Multiplex;

TEST(Transmitter, UsefulBitRatesOfTheTransmissionParameters) {
  struct Case {
    int bandwidth_mhz, constellation, code_rate, guard;
    double mbit;
  };
  // The parameters are code numbers, not values: guard 0 is 1/32 and 3 is 1/4. The 7 MHz rate is
  // the second row's scaled by bandwidth, 24.128 * 7 / 8 = 21.112.
  const Case cases[] = {
      {8, 2, 4, 0, 31.668},  // 64-QAM 7/8 1/32
      {8, 2, 1, 0, 24.128},  // 64-QAM 2/3 1/32, the shipped multiplexes
      {8, 1, 0, 3, 9.953},   // 16-QAM 1/2 1/4
      {7, 2, 1, 0, 21.112},
  };
  for (const Case& c : cases) {
    Multiplex multiplex;
    multiplex.bandwidth_mhz = c.bandwidth_mhz;
    multiplex.params.constellation = c.constellation;
    multiplex.params.code_rate = c.code_rate;
    multiplex.params.guard = c.guard;
    EXPECT_NEAR(zun::sim::UsefulBitRate(multiplex) / 1e6, c.mbit, 0.01) << c.mbit;
  }
}

TEST(Transmitter, UncorrectedBlocksHitTheirShareOfPackets) {
  Multiplex multiplex;
  multiplex.uncorrected = 3;
  multiplex.post_period = 100;
  int hit = 0;
  // 1000 packets are ten whole periods of 100, so 3 hits in each give exactly 30.
  for (std::uint64_t i = 0; i < 1000; ++i) hit += zun::sim::UncorrectedPacket(multiplex, i) ? 1 : 0;
  EXPECT_EQ(hit, 30);
  multiplex.uncorrected = 0;
  EXPECT_FALSE(zun::sim::UncorrectedPacket(multiplex, 33));
}

TEST(Transmitter, AMultiplexOffAirIsNotReceived) {
  zun::sim::Transmitter transmitter;
  Multiplex multiplex;
  multiplex.frequency_khz = 474000;
  transmitter.Add(multiplex);
  EXPECT_NE(transmitter.At(474000), nullptr);
  ASSERT_NE(transmitter.Find(474000), nullptr);
  // At answers by the flag set here through Find's pointer, with no second Add.
  transmitter.Find(474000)->on_air = false;
  EXPECT_EQ(transmitter.At(474000), nullptr);
  EXPECT_EQ(transmitter.Find(474100), nullptr);
}

}  // namespace
