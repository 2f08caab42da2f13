// The whole road on a simulated card: the front part detects the card, loads this back
// end, and the back end reaches the demodulator and tuner through the board-I/O
// transport and the capture driver on the simulated chip.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "board_io_test/front_part.h"
#include "board_io_test/test_card.h"
#include "sim/sp7/sp7.h"
#include "sim/transmitter/transmitter.h"
#include "sim/tuners/pll_tuner.h"
#include "tunelink/tunelink.h"
#include "tunelink/type1/microcode.h"
#include "win/msgbox.h"
#include "zun/testing/test_paths.h"

namespace {

using namespace zun::tunelink::type1;

// The demodulator and the tuner sit on the card's simulated bus, the tuner at 0xC0 through
// repeated_, and the one signal on the air is an 8 MHz multiplex at 474000 kHz. Members are built
// in declaration order, so sp7_ has to stay after transmitter_ and tuner_, and repeated_ after
// both chips.
class FrontPartOnType1Card : public ::testing::Test {
 protected:
  FrontPartOnType1Card() {
    zun::sim::Multiplex multiplex;
    multiplex.frequency_khz = 474000;
    multiplex.bandwidth_mhz = 8;
    transmitter_.Add(multiplex);
    card_.bus().Attach(zun::sim::Sp7::kAddress, sp7_);
    card_.bus().Attach(0xC0, repeated_);
    card_.chip().AttachGpio(sp7_);
    const std::vector<std::uint16_t> microcode = {0x0102, 0x0304, 0x0506, 0x0708};
    // The chip expects the same words that go into the file's type-0 block below, so the two have
    // to change together.
    sp7_.ExpectMicrocode(microcode);
    // A relative file name resolves against the working directory, so this comes before the write.
    // The change holds for the whole process and is not undone.
    std::filesystem::current_path(zun::testing::ScratchDir());
    const auto bytes = EncodeMicrocodeFile({{0x0000, microcode}});
    // The unnamed stream closes at the end of this statement, so the file is complete before a
    // test calls DVBT_INIT_IO.
    std::ofstream(kMicrocodeFileName, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // The destructor body runs before the members are destroyed, so the front part lets go while the
  // simulated card still exists. It also runs when an ASSERT has ended the test early.
  ~FrontPartOnType1Card() override { zun::board_io_test::ReleaseFrontPart(); }

  zun::board_io_test::TestCard card_;
  zun::win::ScriptedMessageBoxes boxes_;
  zun::win::ScopedMessageBoxPresenter scoped_boxes_{boxes_};
  zun::sim::Transmitter transmitter_;
  zun::sim::PllTuner tuner_{{36000, 6, 1000, true}};
  zun::sim::Sp7 sp7_{transmitter_, &tuner_};
  zun::sim::RepeatedDevice repeated_{sp7_, tuner_};
};

TEST_F(FrontPartOnType1Card, TuneLocksOnAMultiplexAndNotBesideIt) {
  ASSERT_TRUE(card_.started());
  ASSERT_EQ(DVBT_InitialTunelink(), 1);
  ASSERT_EQ(DVBT_GetCardType(), TUNELINK_CARD_TYPE1);
  ASSERT_EQ(DVBT_INIT_IO(), 1) << (boxes_.Shown().empty() ? "" : boxes_.Shown()[0].text);
  EXPECT_TRUE(sp7_.MicrocodeRunning());
  // No tuning value has been set yet, so this frequency comes from DVBT_INIT_IO itself.
  EXPECT_EQ(tuner_.FrequencyKhz(), 593000) << "the default channel";

  ASSERT_EQ(DVBT_ResetTuner(), 1);
  ASSERT_EQ(DVBT_SetChannelParams(0, 0, TUNELINK_BANDWIDTH_8MHZ, TUNELINK_INVERSION_AUTOMATIC), 1);
  ASSERT_EQ(DVBT_SetTuningValue(474000), 1);
  EXPECT_TRUE(zun::board_io_test::PollsToLock(40));
  EXPECT_EQ(DVBT_GetLastLockFrequency(), 474000u);
  SHORT signal = 0;
  EXPECT_EQ(DVBT_GetSN(&signal, nullptr), 1);
  EXPECT_EQ(signal, 70);

  // 482000 is 8000 kHz above the multiplex, a whole channel away, so there is nothing to lock on.
  // The missing lock must not raise a message box either.
  ASSERT_EQ(DVBT_SetTuningValue(482000), 1);
  EXPECT_FALSE(zun::board_io_test::PollsToLock(40));
  EXPECT_TRUE(boxes_.Shown().empty());
}

// A tune beside the multiplex still locks (within the capture range); the demodulator
// measures how far off the signal lies, and the tuner reports where it was set.
TEST_F(FrontPartOnType1Card, ATuneBesideTheMultiplexMeasuresTheOffset) {
  ASSERT_EQ(DVBT_InitialTunelink(), 1);
  ASSERT_EQ(DVBT_INIT_IO(), 1);
  ASSERT_EQ(DVBT_SetChannelParams(0, 0, TUNELINK_BANDWIDTH_8MHZ, TUNELINK_INVERSION_AUTOMATIC), 1);
  // 167 kHz is one step of this tuner (1000 / 6 = 166.67 kHz) above the multiplex.
  ASSERT_EQ(DVBT_SetTuningValue(474167), 1);
  ASSERT_TRUE(zun::board_io_test::PollsToLock(40));
  // The presets differ from the expected results, so an output left unwritten fails the checks
  // below.
  SHORT sampling = 99, if_offset = 99;
  LONG bandwidth = 99, inversion = 9;
  ASSERT_EQ(DVBT_GetChannelParams(&sampling, &if_offset, &bandwidth, &inversion), 1);
  EXPECT_EQ(sampling, 0);
  EXPECT_NEAR(if_offset, -167, 1) << "the multiplex lies 167 kHz below the tuned frequency";
  EXPECT_EQ(bandwidth, 0);
  EXPECT_EQ(inversion, 1);
  EXPECT_EQ(DVBT_GetLastLockFrequency(), 474167u);

  // Tuning to the centre again without a reset shows that the offset is measured afresh, not kept
  // from the last lock.
  ASSERT_EQ(DVBT_SetTuningValue(474000), 1);
  ASSERT_TRUE(zun::board_io_test::PollsToLock(40));
  ASSERT_EQ(DVBT_GetChannelParams(&sampling, &if_offset, &bandwidth, &inversion), 1);
  EXPECT_NEAR(if_offset, 0, 1);
}

TEST_F(FrontPartOnType1Card, SecondInitIoIsRefusedWithoutARequest) {
  ASSERT_EQ(DVBT_InitialTunelink(), 1);
  ASSERT_EQ(DVBT_INIT_IO(), 1);
  // Emptying the record here leaves only what the second call sends.
  card_.tap().ClearSent();
  EXPECT_EQ(DVBT_INIT_IO(), 0);
  EXPECT_TRUE(card_.tap().Sent().empty());
}

// Each session ends with the front end parked in reset; the next one still finds the card.
TEST_F(FrontPartOnType1Card, ThreeSessionsInARowEachFindTheCard) {
  ASSERT_TRUE(card_.started());
  for (int session = 1; session <= 3; ++session) {
    SCOPED_TRACE("session " + std::to_string(session));
    ASSERT_EQ(DVBT_InitialTunelink(), 1);
    ASSERT_EQ(DVBT_GetCardType(), TUNELINK_CARD_TYPE1);
    ASSERT_EQ(DVBT_INIT_IO(), 1) << (boxes_.Shown().empty() ? "" : boxes_.Shown()[0].text);
    ASSERT_EQ(DVBT_SetChannelParams(0, 0, TUNELINK_BANDWIDTH_8MHZ, TUNELINK_INVERSION_AUTOMATIC), 1);
    ASSERT_EQ(DVBT_SetTuningValue(474000), 1);
    EXPECT_TRUE(zun::board_io_test::PollsToLock(40));
    // The fixture's destructor releases once more after the last session, so a repeated release
    // has to be harmless.
    zun::board_io_test::ReleaseFrontPart();
    EXPECT_TRUE(sp7_.InReset());
  }
}

}  // namespace
