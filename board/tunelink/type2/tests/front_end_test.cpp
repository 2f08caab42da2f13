// The whole road on a simulated card of type 2: the front part detects the demodulator
// at 0x1E, loads this back end, and the tunes reach the demodulator through the
// board-I/O transport and the capture driver on the simulated chip.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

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

// The TV program reads the signal on its window's thread every 3 s, also while a tune
// runs on the tuning thread. Both calls speak to the demodulator on the one bus, in I2C
// transactions of many requests each; the front part lets one call at a time through, so
// neither breaks into the other's transaction.
TEST_F(FrontPartOnType2Card, SignalReadingsDuringTunesLeaveEachTuneWhole) {
  ASSERT_TRUE(card_.started());
  ASSERT_EQ(DVBT_InitialTunelink(), 1);
  ASSERT_EQ(DVBT_INIT_IO(), 1);
  ASSERT_EQ(DVBT_SetChannelParams(0, 0, TUNELINK_BANDWIDTH_8MHZ, TUNELINK_INVERSION_AUTOMATIC), 1);
  std::atomic<bool> tuning{true};
  std::atomic<int> readings{0};
  std::thread window([&] {
    while (tuning.load()) {
      SHORT signal = 0;
      DVBT_GetSN(&signal, nullptr);
      readings.fetch_add(1);
    }
  });
  while (readings.load() == 0) std::this_thread::yield();
  for (int tune = 1; tune <= 4; ++tune) {
    SCOPED_TRACE("tune " + std::to_string(tune));
    ASSERT_EQ(DVBT_ResetTuner(), 1);
    ASSERT_EQ(DVBT_SetTuningValue(tune % 2 == 1 ? 482000 : 474000), 1);
    EXPECT_EQ(demod_.TunedKhz(), tune % 2 == 1 ? 482010 : 474010);
  }
  EXPECT_TRUE(zun::board_io_test::PollsToLock(40));
  tuning.store(false);
  window.join();
  EXPECT_GT(readings.load(), 1) << "the readings went on between the tunes' calls";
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
