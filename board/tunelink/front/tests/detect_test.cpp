// The front part on the simulated card: the demodulator that answers on the I2C bus names
// the type, and the back end of that type, loaded by name, drives the card.
#include <gtest/gtest.h>

#include "board_io_test/test_card.h"
#include "card_detection.h"
#include "sim/chip/eeprom.h"
#include "sim/demod2/demod2.h"
#include "sim/transmitter/transmitter.h"
#include "tunelink/board_io_transport.h"
#include "tunelink/tunelink.h"

namespace {

using zun::sim::I2cEvent;

TEST(CardDetection, TheDemodulatorThatAnswersNamesTheType) {
  struct Case {
    const char* name;
    std::vector<BYTE> attached;
    int type;
  };
  const Case cases[] = {
      {"no demodulator", {}, TUNELINK_NO_CARD},
      {"type 2 at 0x1E", {0x1E}, TUNELINK_CARD_TYPE2},
      {"type 1 at 0xE0", {0xE0}, TUNELINK_CARD_TYPE1},
      {"the EEPROM alone", {0xA0}, TUNELINK_NO_CARD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zun::board_io_test::TestCard card;
    ASSERT_TRUE(card.started());
    std::vector<std::unique_ptr<zun::sim::Eeprom>> devices;
    for (BYTE address : c.attached) {
      devices.push_back(std::make_unique<zun::sim::Eeprom>());
      card.bus().Attach(address, *devices.back());
    }
    EXPECT_EQ(zun::tunelink::DetectCardType(), c.type);
    // The probe leaves the bus in software mode: a transport transaction goes through.
    ASSERT_EQ(zun::tunelink::BoardIoOpen(), 1);
    card.bus().ClearEvents();
    const BYTE address = 0xA0;
    EXPECT_EQ(zun::tunelink::BoardI2cWrite(&address, 1), S_OK);
    EXPECT_EQ(card.bus().Events().front(), I2cEvent{I2cEvent::kStart});
    zun::tunelink::BoardIoClose();
  }
}

TEST(FrontOnTheCard, TheType2BackEndIsLoadedAndTunesTheDemodulator) {
  zun::board_io_test::TestCard card;
  ASSERT_TRUE(card.started());
  zun::sim::Transmitter transmitter;
  zun::sim::Multiplex multiplex;
  multiplex.frequency_khz = 594000;
  multiplex.bandwidth_mhz = 8;
  transmitter.Add(multiplex);
  zun::sim::Demod2 demodulator(transmitter);
  card.bus().Attach(zun::sim::Demod2::kAddress, demodulator);

  EXPECT_EQ(DVBT_InitialTunelink(), 1);
  EXPECT_EQ(DVBT_GetCardType(), TUNELINK_CARD_TYPE2);
  ASSERT_EQ(DVBT_INIT_IO(), 1);
  EXPECT_EQ(DVBT_SetChannelParams(0, 0, TUNELINK_BANDWIDTH_8MHZ, TUNELINK_INVERSION_AUTOMATIC), 1);
  EXPECT_EQ(DVBT_SetTuningValue(594000), 1);
  ASSERT_TRUE(demodulator.TunedKhz().has_value());
  EXPECT_NEAR(*demodulator.TunedKhz(), 594000, 84);  // the tuner's 166.67 kHz steps
  SHORT unused = 0;
  LONG bandwidth = 0, locked = 9;
  EXPECT_EQ(DVBT_GetChannelParams(&unused, &unused, &bandwidth, &locked), 1);
  EXPECT_EQ(bandwidth, 8);
  EXPECT_EQ(locked, 1);
  EXPECT_EQ(DVBT_AcquisitionTask(), 1);
  EXPECT_EQ(DVBT_GetLastLockFrequency(), 594000u);
  EXPECT_EQ(DVBT_FREE_IO(), 1);
  EXPECT_EQ(card.chip().Pins() & 0x0B, 0x02u);  // the front end parked in reset
  EXPECT_EQ(DVBT_FreeLibrary(0), 1);
  EXPECT_EQ(DVBT_FreeLibrary(1), 1);
  EXPECT_EQ(DVBT_AcquisitionTask(), 0);  // nothing left to forward to
}

TEST(FrontOnTheCard, AType1DemodulatorLoadsTheType1BackEnd) {
  zun::board_io_test::TestCard card;
  ASSERT_TRUE(card.started());
  zun::sim::Eeprom answers_at_e0;
  card.bus().Attach(zun::tunelink::kType1DemodulatorAddress, answers_at_e0);
  EXPECT_EQ(DVBT_InitialTunelink(), 1);
  EXPECT_EQ(DVBT_GetCardType(), TUNELINK_CARD_TYPE1);
  EXPECT_EQ(DVBT_FreeLibrary(0), 1);
}

}  // namespace
