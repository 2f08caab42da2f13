// ZunDTV's exports on the simulated card: Portwise, the capture driver and the chip's
// GPIO pins and bit-banged I2C bus, as the tray program uses them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "board_io_test/test_card.h"
#include "media/guids.h"
#include "media/registry.h"
#include "sim/chip/eeprom.h"
#include "sim/chip/remote_receiver.h"
#include "win/clock.h"
#include "zundtv/zundtv.h"

namespace {

class ZunDtvOnCard : public ::testing::Test {
 protected:
  // HWInit needs two filters, so the transport stream capture is registered beside the card. The
  // tap belongs to card_, hence the shared_ptr with a deleter that does nothing.
  ZunDtvOnCard()
      : transport_stream_(zun::board_io_test::KsDevice(
            KSCATEGORY_CAPTURE, L"Quillorex Transport Stream Capture",
            std::shared_ptr<zun::ks::PropertyChannel>(&card_.tap(), [](zun::ks::PropertyChannel*) {}))) {
    card_.chip().AttachGpio(receiver_);
  }
  // The board behind the exports is static and outlives the fixture, so its I/O is ended here,
  // before card_ goes.
  ~ZunDtvOnCard() override { ZUNDVB_Free(); }
  // S is a start, P a stop, and W a written byte in hex, followed by + for an acknowledge or - for
  // none.
  std::string BusTrace() {
    std::string trace;
    for (const auto& event : card_.bus().Events()) trace += ToString(event) + " ";
    return trace;
  }

  // Has to stand before transport_stream_, whose initialiser uses the card's tap.
  zun::board_io_test::TestCard card_;
  zun::media::DeviceRegistrationScope transport_stream_;
  zun::sim::RemoteReceiver receiver_;
};

TEST_F(ZunDtvOnCard, TrayProgramReadsScriptedKeys) {
  ASSERT_TRUE(card_.started());
  ASSERT_EQ(ZUNDVB_HWInit(), 1);
  // All three codes wait in the receiver; the flag going up and down in the loop brings them out
  // one by one.
  for (std::uint8_t code : {0x12, 0x36, 0xF2}) receiver_.Press(code);
  card_.chip().ExternalPinsChanged();
  std::vector<int> keys;
  for (int tick = 0; tick < 12; ++tick) {
    const BYTE data = ZUNDVB_GetRemoteData();
    ZUNDVB_GetRemoteFlag();
    if (data & 0x02) {
      EXPECT_EQ(ZUNDVB_SetRemoteFlag(1), 1);
      keys.push_back(data);
    } else {
      EXPECT_EQ(ZUNDVB_SetRemoteFlag(0), 1);
    }
    Sleep(100);
  }
  EXPECT_EQ(keys, (std::vector<int>{0x12, 0x36, 0xF2}));
  EXPECT_EQ(ZUNDVB_SetRemoteFlag(2), 0);
}

TEST_F(ZunDtvOnCard, EepromReadAndIdWrites) {
  ASSERT_EQ(ZUNDVB_HWInit(), 1);
  card_.eeprom().Set(0x10, 0x5A);
  EXPECT_EQ(ZUNDVB_IsEEPROMExist(), 1);
  EXPECT_EQ(ZUNDVB_ReadEEPROM(0x10), 0x5A);
  EXPECT_EQ(ZUNDVB_WriteSubSystemID(0x1461), 1);
  EXPECT_EQ(ZUNDVB_WriteHardwareID(0x0761), 1);
  EXPECT_EQ(card_.eeprom().At(0xFC), 0x14);
  EXPECT_EQ(card_.eeprom().At(0xFD), 0x61);
  EXPECT_EQ(ZUNDVB_ReadEEPROM(0x41), 0x07);
  EXPECT_EQ(ZUNDVB_ReadEEPROM(0x42), 0x61);
}

// The EEPROM probe and reads see the bus's acknowledges through Portwise and the driver.
TEST_F(ZunDtvOnCard, EepromProbeWithTheEepromAttachedAndDetached) {
  ASSERT_EQ(ZUNDVB_HWInit(), 1);
  card_.eeprom().Set(0x10, 0x5A);
  EXPECT_EQ(ZUNDVB_IsEEPROMExist(), 1);
  EXPECT_EQ(ZUNDVB_I2CRead3(0xA0, 0x10), 0x5A);

  card_.bus().Detach(zun::sim::Eeprom::kAddress);
  card_.bus().ClearEvents();
  EXPECT_EQ(ZUNDVB_IsEEPROMExist(), 0);
  // Three probes, none acknowledged; the driver ends each unanswered write with a stop.
  EXPECT_EQ(BusTrace(), "S WA0- P S WA0- P S WA0- P ");
  card_.bus().ClearEvents();
  // The probe inside ReadEEPROM already fails, so the ten addressing attempts never begin and the
  // trace is the three probes alone.
  EXPECT_EQ(ZUNDVB_ReadEEPROM(0x10), 255);
  EXPECT_EQ(BusTrace(), "S WA0- P S WA0- P S WA0- P ");

  card_.bus().Attach(zun::sim::Eeprom::kAddress, card_.eeprom());
  // Attaching is enough: the stored 0x5A is still there, and the board needs no new HWInit.
  EXPECT_EQ(ZUNDVB_IsEEPROMExist(), 1);
  EXPECT_EQ(ZUNDVB_ReadEEPROM(0x10), 0x5A);
}

TEST_F(ZunDtvOnCard, WriteTransactionsOnTheBus) {
  ASSERT_EQ(ZUNDVB_HWInit(), 1);
  // Drops whatever HWInit put on the bus, so the trace holds this one transaction.
  card_.bus().ClearEvents();
  EXPECT_EQ(ZUNDVB_I2CWriteDWord2(0xA0, 0x41, 0xBEEF, 0x0007), 1);
  EXPECT_EQ(BusTrace(), "S WA0+ W41+ WBE+ WEF+ W00+ W07+ P ");
  EXPECT_EQ(card_.eeprom().At(0x41), 0xBE);
  EXPECT_EQ(card_.eeprom().At(0x42), 0xEF);
}

}  // namespace
