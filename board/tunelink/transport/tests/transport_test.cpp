// The board-I/O transport against the capture driver on the simulated chip: the I2C
// transactions as the bus sees them, the open with its reset pulse on virtual time, the
// close, and requests that fail part way.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "board_io_test/test_card.h"
#include "com/unknown.h"
#include "ks/board_io.h"
#include "sim/chip/eeprom.h"
#include "sim/demod2/demod2.h"
#include "tunelink/board_io_transport.h"
#include "win/clock.h"

namespace {

using zun::board_io_test::HexImage;
using zun::board_io_test::TestCard;
using zun::sim::I2cEvent;
using namespace std::chrono_literals;

// Watches the front-end reset line (GPIO pin 3) and notes when it changes.
class ResetLine final : public zun::sim::GpioDevice {
 public:
  struct Edge {
    // Time on the simulated clock, so differences between edges are exact.
    std::chrono::milliseconds at;
    bool high;
    bool operator==(const Edge&) const = default;
  };
  // A zero mask means this device drives no pin; it only listens.
  std::uint32_t DrivenMask() const override { return 0; }
  std::uint32_t DrivenLevels() const override { return 0; }
  // Pin 3 is bit 0x08. The first notification is stored whatever its level, and later ones only
  // when pin 3 differs from the last stored edge, so changes on other pins add nothing.
  void PinsChanged(std::uint32_t levels) override {
    const bool high = (levels & 0x08) != 0;
    if (edges_.empty() || edges_.back().high != high) {
      edges_.push_back(
          {std::chrono::duration_cast<std::chrono::milliseconds>(zun::win::CurrentClock().Elapsed()), high});
    }
  }
  const std::vector<Edge>& edges() const { return edges_; }

 private:
  std::vector<Edge> edges_;
};

// The command is the first dword after the 24-byte property header: 16 bytes of set identifier, 4
// of property id and 4 of flags. The request must therefore carry at least 28 bytes.
ULONG CommandOf(const zun::board_io_test::SentRequest& sent) {
  ULONG command = 0;
  std::memcpy(&command, sent.data.data() + 24, sizeof command);
  return command;
}

std::vector<ULONG> Commands(const std::vector<zun::board_io_test::SentRequest>& sent) {
  std::vector<ULONG> commands;
  for (const auto& request : sent) commands.push_back(CommandOf(request));
  return commands;
}

// Puts a simulated card under the transport, with a listener on the reset line and an EEPROM on
// the bus. The transport keeps its bound card in a static object that outlives each test, so every
// test has to end with it closed.
class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(card_.started());
    card_.chip().AttachGpio(reset_line_);
    card_.bus().Attach(zun::sim::Eeprom::kAddress, eeprom_);
  }
  // Without this close, the next BoardIoOpen would find the card marked open, return 1 at once and
  // keep a handle from a card that is gone. After a test that closed the card itself it does
  // nothing.
  void TearDown() override { zun::tunelink::BoardIoClose(); }

  // Drops the requests and bus events of the open sequence, so a test sees only what its own calls
  // cause.
  void Open() {
    ASSERT_EQ(zun::tunelink::BoardIoOpen(), 1);
    card_.tap().ClearSent();
    card_.bus().ClearEvents();
  }

  TestCard card_;
  ResetLine reset_line_;
  zun::sim::Eeprom eeprom_;
};

TEST_F(TransportTest, OpenChecksTheCardAndPulsesTheResetLine100MsApart) {
  const auto start = std::chrono::duration_cast<std::chrono::milliseconds>(card_.clock().Elapsed());
  ASSERT_EQ(zun::tunelink::BoardIoOpen(), 1);
  // The GPIO ready command appears twice because it goes out once as a set and once as a get
  // request. The three data writes are the reset line going high, low and high.
  EXPECT_EQ(Commands(card_.tap().Sent()),
            (std::vector<ULONG>{boardio::kI2cIsReady, boardio::kI2cSoftwareMode, boardio::kGpioReady,
                                boardio::kGpioReady, boardio::kSetGpioMode, boardio::kSetOutputEnableMask,
                                boardio::kWriteData, boardio::kWriteData, boardio::kWriteData}));
  // The mask 0x0B picks pins 0, 1 and 3; 0x08 means that only pin 3, the released reset, is high.
  EXPECT_EQ(card_.chip().Pins() & 0x0B, 0x08u);
  ASSERT_EQ(reset_line_.edges().size(), 3u);
  const auto& edges = reset_line_.edges();
  EXPECT_TRUE(edges[0].high);
  EXPECT_FALSE(edges[1].high);
  EXPECT_TRUE(edges[2].high);
  EXPECT_GE(edges[0].at, start);
  // Equality is possible because the sleeps run on virtual time; a real clock would need a
  // tolerance.
  EXPECT_EQ(edges[1].at - edges[0].at, 100ms);
  EXPECT_EQ(edges[2].at - edges[1].at, 100ms);
}

TEST_F(TransportTest, ARequestCarriesItsHeaderAndTheBlockBothWays) {
  Open();
  const BYTE address = 0xA0;
  ASSERT_EQ(zun::tunelink::BoardI2cWrite(&address, 1), S_OK);
  // The first request after Open is the start condition, not the address byte.
  const auto& start = card_.tap().Sent().front();
  EXPECT_EQ(start.property, start.data);
  // Bytes appear in memory order, low byte first, so 04000000 is property id 4 and 02000000 the
  // flags of a set request. The bar separates the 24-byte header from the block, which opens with
  // the command.
  EXPECT_EQ(HexImage(start.data),
            "101A4AC4 370AD211 83280060 97BA83AB 04000000 02000000 |0B000011 00000000 00000000 00000000 00000000 "
            "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 "
            "00000000 00000000 00000000 00000000 00000000 00000000 00000000 00000000");
  zun::tunelink::BoardGpioWriteData(0x08);
  // The 76 bytes are the header's 24 plus 52 of the block, which ends the comparison just after
  // the first data dword. There the count is 1, the offset is 0 and the value 0x08 comes last.
  EXPECT_EQ(HexImage(std::vector<std::uint8_t>(card_.tap().Sent().back().data.begin(),
                                               card_.tap().Sent().back().data.begin() + 76)),
            "101A4AC4 370AD211 83280060 97BA83AB 02000000 02000000 |0A000000 00000000 00000000 00000000 00000000 "
            "00000000 01000000 00000000 00000000 00000000 00000000 00000000 08000000");
}

TEST_F(TransportTest, WriteTransactionsOnTheBus) {
  Open();
  const BYTE one[] = {0xA0};
  ASSERT_EQ(zun::tunelink::BoardI2cWrite(one, 1), S_OK);
  EXPECT_EQ(card_.bus().Events(),
            (std::vector<I2cEvent>{{I2cEvent::kStart}, {I2cEvent::kWrite, 0xA0, true}, {I2cEvent::kStop}}));
  card_.bus().ClearEvents();
  // After the device address, 0x08 is the memory address and the rest is data: 0x11 lands at 0x08
  // and 0x22 at 0x09, as the chip moves on by itself.
  const BYTE page[] = {0xA0, 0x08, 0x11, 0x22};
  ASSERT_EQ(zun::tunelink::BoardI2cWrite(page, 4), S_OK);
  EXPECT_EQ(card_.bus().Events(), (std::vector<I2cEvent>{{I2cEvent::kStart},
                                                         {I2cEvent::kWrite, 0xA0, true},
                                                         {I2cEvent::kWrite, 0x08, true},
                                                         {I2cEvent::kWrite, 0x11, true},
                                                         {I2cEvent::kWrite, 0x22, true},
                                                         {I2cEvent::kStop}}));
  EXPECT_EQ(eeprom_.At(0x08), 0x11);
  EXPECT_EQ(eeprom_.At(0x09), 0x22);
}

TEST_F(TransportTest, WriteReadAcknowledgesAllButTheLastByte) {
  eeprom_.Set(0x30, 0xC1);
  eeprom_.Set(0x31, 0xC2);
  eeprom_.Set(0x32, 0xC3);
  Open();
  // The last byte is kept back by the transport: 0xA0 and 0x30 go out after the first start, and
  // 0xA1, the address with the read bit, after the repeated start.
  const BYTE request[] = {0xA0, 0x30, 0xA1};
  BYTE read[3] = {};
  ASSERT_EQ(zun::tunelink::BoardI2cWriteRead(3, request, 3, read), S_OK);
  EXPECT_EQ(std::vector<BYTE>(read, read + 3), (std::vector<BYTE>{0xC1, 0xC2, 0xC3}));
  // The flag of each event is its acknowledge. The false on 0xC3 is the negative acknowledge that
  // tells the chip to stop sending.
  EXPECT_EQ(card_.bus().Events(), (std::vector<I2cEvent>{{I2cEvent::kStart},
                                                         {I2cEvent::kWrite, 0xA0, true},
                                                         {I2cEvent::kWrite, 0x30, true},
                                                         {I2cEvent::kStart},
                                                         {I2cEvent::kWrite, 0xA1, true},
                                                         {I2cEvent::kRead, 0xC1, true},
                                                         {I2cEvent::kRead, 0xC2, true},
                                                         {I2cEvent::kRead, 0xC3, false},
                                                         {I2cEvent::kStop}}));
}

TEST_F(TransportTest, CardType2ReadKeepsTheLastRegister) {
  zun::sim::Transmitter transmitter;
  zun::sim::Demod2 demodulator(transmitter);
  demodulator.SetRegister(0, 0xFB);
  demodulator.SetRegister(1, 0x06);
  card_.bus().Attach(zun::sim::Demod2::kAddress, demodulator);
  Open();
  // One read by last register number: the value it must return and the bus reads it takes to get
  // there.
  struct Case {
    int last_register;
    BYTE value;
    std::vector<I2cEvent> reads;
  };
  // No register number is ever written, so reading register 1 means reading register 0 first: 0xFB
  // is acknowledged and dropped, then 0x06 is kept and refused.
  const Case cases[] = {
      {0, 0xFB, {{I2cEvent::kRead, 0xFB, false}}},
      {1, 0x06, {{I2cEvent::kRead, 0xFB, true}, {I2cEvent::kRead, 0x06, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_register);
    card_.bus().ClearEvents();
    BYTE value = 0;
    ASSERT_EQ(zun::tunelink::BoardI2cRead(0x1E, c.last_register, &value), S_OK);
    EXPECT_EQ(value, c.value);
    // The address 0x1E is passed without the read bit; the transport adds 1, so the bus sees 0x1F.
    std::vector<I2cEvent> expected{{I2cEvent::kStart}, {I2cEvent::kWrite, 0x1F, true}};
    expected.insert(expected.end(), c.reads.begin(), c.reads.end());
    expected.push_back({I2cEvent::kStop});
    EXPECT_EQ(card_.bus().Events(), expected);
  }
}

TEST_F(TransportTest, ARequestFailingMidTransactionEndsItWithAStopAndReportsIt) {
  Open();
  const BYTE page[] = {0xA0, 0x08, 0x11, 0x22};
  // Request 1 is the start and request 2 the address byte, which makes the memory address the
  // third.
  card_.tap().FailRequest(3);  // the write of 0x08 never reaches the driver
  EXPECT_TRUE(FAILED(zun::tunelink::BoardI2cWrite(page, 4)));
  // The tap lists the failed request as well, followed directly by the stop; 0x11 and 0x22 are not
  // attempted.
  EXPECT_EQ(Commands(card_.tap().Sent()), (std::vector<ULONG>{boardio::kI2cSwStart, boardio::kI2cSwWrite,
                                                              boardio::kI2cSwWrite, boardio::kI2cSwStop}));
  EXPECT_EQ(card_.bus().Events(),
            (std::vector<I2cEvent>{{I2cEvent::kStart}, {I2cEvent::kWrite, 0xA0, true}, {I2cEvent::kStop}}));
  // The cell still holds the simulated chip's initial 0xFF, so no data got through.
  EXPECT_EQ(eeprom_.At(0x08), 0xFF);

  // A read broken off in its second byte: no acknowledge for it, a stop, the failure.
  card_.tap().ClearSent();
  card_.bus().ClearEvents();
  const BYTE request[] = {0xA0, 0x30, 0xA1};
  BYTE read[2] = {};
  card_.tap().FailRequest(8);  // start, 0xA0, 0x30, start, 0xA1, get, ack: then the second get
  EXPECT_TRUE(FAILED(zun::tunelink::BoardI2cWriteRead(3, request, 2, read)));
  // The request that failed is a read, and the stop must come straight after it without an
  // acknowledge in between.
  EXPECT_EQ(CommandOf(card_.tap().Sent().back()), boardio::kI2cSwStop);
  EXPECT_EQ(card_.bus().Events().back(), I2cEvent{I2cEvent::kStop});
  // The bus is free again: the next transaction goes through.
  EXPECT_EQ(zun::tunelink::BoardI2cWrite(page, 4), S_OK);
  EXPECT_EQ(eeprom_.At(0x08), 0x11);
}

TEST_F(TransportTest, CloseParksTheFrontEndInReset) {
  Open();
  zun::tunelink::BoardIoClose();
  // Closing sends just two requests, the output mask and then the parked levels, with no stop and
  // no wait.
  EXPECT_EQ(Commands(card_.tap().Sent()), (std::vector<ULONG>{boardio::kSetOutputEnableMask, boardio::kWriteData}));
  // Parked means pin 1 high and pins 0 and 3 low, so the front end stays in reset.
  EXPECT_EQ(card_.chip().Pins() & 0x0B, 0x02u);
  card_.tap().ClearSent();
  zun::tunelink::BoardIoClose();  // closed already: nothing more
  EXPECT_TRUE(card_.tap().Sent().empty());
}

TEST_F(TransportTest, AnOpenThatFailsPartWayUndoesWhatItDid) {
  // The baseline for the leak check: a failed open has to bring the number of live COM objects
  // back to this.
  const LONG objects = zun::com::LiveObjectCount();
  struct Case {
    // Counted from 1, starting with the first request of the open.
    int failing_request;
    std::vector<ULONG> sent;  // the commands that went out, the failing one included
  };
  // Requests 1 and 2 fail before the pins are touched, so nothing follows them. Request 6, the
  // output mask, and request 8, the write that pulls reset low, come after that point, so the two
  // parking requests follow and the mask is sent again even where it has just failed.
  const Case cases[] = {
      {1, {boardio::kI2cIsReady}},
      {2, {boardio::kI2cIsReady, boardio::kI2cSoftwareMode}},
      // Once the pins were touched the front end is parked in reset again.
      {6,
       {boardio::kI2cIsReady, boardio::kI2cSoftwareMode, boardio::kGpioReady, boardio::kGpioReady,
        boardio::kSetGpioMode, boardio::kSetOutputEnableMask, boardio::kSetOutputEnableMask, boardio::kWriteData}},
      {8,
       {boardio::kI2cIsReady, boardio::kI2cSoftwareMode, boardio::kGpioReady, boardio::kGpioReady,
        boardio::kSetGpioMode, boardio::kSetOutputEnableMask, boardio::kWriteData, boardio::kWriteData,
        boardio::kSetOutputEnableMask, boardio::kWriteData}},
  };
  // Each round starts from a closed card, because a failed open releases everything; otherwise the
  // next BoardIoOpen would return 1 without sending a request.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing_request);
    card_.tap().ClearSent();
    card_.tap().FailRequest(c.failing_request);
    EXPECT_EQ(zun::tunelink::BoardIoOpen(), 0);
    EXPECT_EQ(Commands(card_.tap().Sent()), c.sent);
    EXPECT_EQ(zun::com::LiveObjectCount(), objects);  // the filter is released
    zun::tunelink::BoardIoClose();                    // nothing open: sends nothing
    EXPECT_EQ(Commands(card_.tap().Sent()), c.sent);
  }
  // The last case left the pins parked, with reset held low.
  EXPECT_EQ(card_.chip().Pins() & 0x0B, 0x02u);
  // A failed open must not block a later one; TearDown closes this card.
  EXPECT_EQ(zun::tunelink::BoardIoOpen(), 1);
}

TEST(TransportWithoutCard, OpenFailsAndNothingIsSent) {
  // The name differs only by its ending, so a search by prefix would wrongly accept this card; the
  // friendly name has to match exactly.
  TestCard other(L"Quillorex Capture 2");
  ASSERT_TRUE(other.started());
  const LONG objects = zun::com::LiveObjectCount();
  EXPECT_EQ(zun::tunelink::BoardIoOpen(), 0);
  EXPECT_TRUE(other.tap().Sent().empty());
  // The rejected device must leave no object behind either.
  EXPECT_EQ(zun::com::LiveObjectCount(), objects);
  const BYTE address = 0xA0;
  // With no card bound the handle is null, so the very first request fails and that failure is
  // returned.
  EXPECT_TRUE(FAILED(zun::tunelink::BoardI2cWrite(&address, 1)));
}

}  // namespace
