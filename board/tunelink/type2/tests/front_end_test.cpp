// The whole road on a simulated card of type 2: the front part detects the demodulator
// at 0x1E, loads this back end, and the tunes reach the demodulator through the
// board-I/O transport and the capture driver on the simulated chip.
#include <gtest/gtest.h>

#include <string>

#include "board_io_test/front_part.h"
#include "board_io_test/test_card.h"
#include "sim/demod2/demod2.h"
#include "sim/transmitter/transmitter.h"
#include "tunelink/tunelink.h"
#include "win/clock.h"

namespace {

class FrontPartOnType2Card : public ::testing::Test {
 protected:
  FrontPartOnType2Card() {
    zun::sim::Multiplex multiplex;
    multiplex.frequency_khz = 474000;
    multiplex.bandwidth_mhz = 8;
    transmitter_.Add(multiplex);
    card_.bus().Attach(zun::sim::Demod2::kAddress, demod_);
    card_.chip().AttachGpio(demod_);
  }
  ~FrontPartOnType2Card() override { zun::board_io_test::ReleaseFrontPart(); }

  zun::board_io_test::TestCard card_;
  zun::sim::Transmitter transmitter_;
  zun::sim::Demod2 demod_{transmitter_};
};

TEST_F(FrontPartOnType2Card, TuneLocksOnAMultiplexAndNotBesideIt) {
  ASSERT_TRUE(card_.started());
  ASSERT_EQ(DVBT_InitialTunelink(), 1);
  ASSERT_EQ(DVBT_GetCardType(), TUNELINK_CARD_TYPE2);
  ASSERT_EQ(DVBT_INIT_IO(), 1);
  ASSERT_EQ(DVBT_ResetTuner(), 1);
  ASSERT_EQ(DVBT_SetChannelParams(0, 0, TUNELINK_BANDWIDTH_8MHZ, TUNELINK_INVERSION_AUTOMATIC), 1);
  ASSERT_EQ(DVBT_SetTuningValue(474000), 1);
  EXPECT_EQ(demod_.TunedKhz(), 474010);
  EXPECT_TRUE(zun::board_io_test::PollsToLock(40));
  LONG bandwidth = 0;
  LONG locked = 9;
  EXPECT_EQ(DVBT_GetChannelParams(nullptr, nullptr, &bandwidth, &locked), 1);
  EXPECT_EQ(bandwidth, 8);
  EXPECT_EQ(locked, 1);

  ASSERT_EQ(DVBT_SetTuningValue(482000), 1);
  EXPECT_FALSE(zun::board_io_test::PollsToLock(40));
}

// Each session ends with the front end parked in reset; the next one still finds the card.
TEST_F(FrontPartOnType2Card, ThreeSessionsInARowEachFindTheCard) {
  ASSERT_TRUE(card_.started());
  for (int session = 1; session <= 3; ++session) {
    SCOPED_TRACE("session " + std::to_string(session));
    ASSERT_EQ(DVBT_InitialTunelink(), 1);
    ASSERT_EQ(DVBT_GetCardType(), TUNELINK_CARD_TYPE2);
    ASSERT_EQ(DVBT_INIT_IO(), 1);
    ASSERT_EQ(DVBT_SetChannelParams(0, 0, TUNELINK_BANDWIDTH_8MHZ, TUNELINK_INVERSION_AUTOMATIC), 1);
    ASSERT_EQ(DVBT_SetTuningValue(474000), 1);
    EXPECT_TRUE(zun::board_io_test::PollsToLock(40));
    zun::board_io_test::ReleaseFrontPart();
    EXPECT_TRUE(demod_.InReset());
  }
}

}  // namespace
