// Card detection on the simulated card: the demodulator that answers on the I2C bus
// names the type.
#include <gtest/gtest.h>

#include "board_io_test/test_card.h"
#include "card_detection.h"
#include "sim/chip/eeprom.h"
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
    board_io_test::TestCard card;
    ASSERT_TRUE(card.started());
    std::vector<std::unique_ptr<zun::sim::Eeprom>> devices;
    for (BYTE address : c.attached) {
      devices.push_back(std::make_unique<zun::sim::Eeprom>());
      card.bus().Attach(address, *devices.back());
    }
    EXPECT_EQ(tunelink::DetectCardType(), c.type);
    // The probe leaves the bus in software mode: a transport transaction goes through.
    ASSERT_EQ(tunelink::BoardIoOpen(), 1);
    card.bus().ClearEvents();
    const BYTE address = 0xA0;
    EXPECT_EQ(tunelink::BoardI2cWrite(&address, 1), S_OK);
    EXPECT_EQ(card.bus().Events().front(), I2cEvent{I2cEvent::kStart});
    tunelink::BoardIoClose();
  }
}

}  // namespace
