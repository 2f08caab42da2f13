/*
 * Checks the front part at three levels: a BackEnd object that loads a library and forwards tuning
 * calls to it, the exported DVBT_ functions when there is no card, and the choice of a card type
 * from a registry setting or a probe. The forwarding tests load a back end that writes each call
 * to a text log and answers with fixed numbers, so arguments are checked in the log and results in
 * the returned values. The card type tests write the setting themselves, and the first of them
 * needs a registry where it is still absent.
 */
#include <gtest/gtest.h>

#include <string>

#include "back_end.h"
#include "board_io_test/test_card.h"
#include "card_detection.h"
#include "sim/chip/eeprom.h"
#include "tunelink/tunelink.h"
#include "win/module.h"
#include "win/registry.h"
#include "zun/testing/test_paths.h"

// The program or module built beside these tests.
static const std::string kRecordingBackEnd = zun::testing::ProgramPath("libtunelink_recording_back_end.so").string();

namespace {

using RecordedCallsFunction = const char* (*)();

// The log sits in the library's own static data and has no way to be cleared, so the full
// comparison of the log assumes a freshly loaded library.
class RecordingBackEnd : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(back_end_.Load(kRecordingBackEnd.c_str())); }

  // The calls the back end saw, read through its own export.
  std::string Calls() {
    // Loading the same path again must give the module that back_end_ already holds; a second
    // instance would have its own, empty log.
    HMODULE module = LoadLibrary(kRecordingBackEnd.c_str());
    auto recorded = reinterpret_cast<RecordedCallsFunction>(GetProcAddress(module, "RecordedCalls"));
    // The text is copied into a string before FreeLibrary, because the returned pointer refers to
    // memory owned by the library. A missing export gives an empty string, which fails the
    // comparison instead of crashing.
    std::string calls = recorded != nullptr ? recorded() : "";
    FreeLibrary(module);
    return calls;
  }

  zun::tunelink::BackEnd back_end_;
};

TEST_F(RecordingBackEnd, EveryTuningCallReachesTheBackEndWithItsArgumentsAndResult) {
  EXPECT_EQ(back_end_.InitIo(), 1);
  EXPECT_EQ(back_end_.ResetTuner(), 1);
  EXPECT_EQ(back_end_.SetChannelParams(0, 0, TUNELINK_BANDWIDTH_6MHZ, TUNELINK_INVERSION_AUTOMATIC), 1);
  EXPECT_EQ(back_end_.SetTuningValue(593000), 1);
  // The recording back end refuses 900000 and above, so this 0 shows that its result is passed on
  // and not replaced by a constant 1.
  EXPECT_EQ(back_end_.SetTuningValue(950000), 0);

  SHORT sampling = 0, if_offset = 0;
  // The lock argument goes both ways: 9 must reach the back end, which logs it, and 1 must come
  // back in its place.
  LONG bandwidth = 0, lock = 9;
  EXPECT_EQ(back_end_.GetChannelParams(&sampling, &if_offset, &bandwidth, &lock), 1);
  EXPECT_EQ(sampling, -12);
  EXPECT_EQ(if_offset, 34);
  EXPECT_EQ(bandwidth, TUNELINK_BANDWIDTH_7MHZ);
  EXPECT_EQ(lock, 1);

  EXPECT_EQ(back_end_.AcquisitionTask(), 1);
  EXPECT_EQ(back_end_.SetOfdmParams(1, 0, 2, 0, 1, 3), 1);
  LONG codes[6] = {};
  EXPECT_EQ(back_end_.GetOfdmParams(&codes[0], &codes[1], &codes[2], &codes[3], &codes[4], &codes[5]), 1);
  // Six different values, so two swapped pointers would show.
  EXPECT_EQ(std::vector<LONG>(codes, codes + 6), (std::vector<LONG>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(back_end_.GetLastLockFrequency(), 593166u);

  SHORT signal = 0;
  // The null second pointer must arrive as null; the log then shows GetSN(0).
  EXPECT_EQ(back_end_.GetSN(&signal, nullptr), 1);
  EXPECT_EQ(signal, 87);
  ULONG ber[3] = {};
  EXPECT_EQ(back_end_.GetBer(&ber[0], &ber[1], &ber[2]), 1);
  EXPECT_EQ(ber[2], 300u);
  EXPECT_EQ(back_end_.FreeIo(), 1);

  // One comparison of the whole text also catches a missing, repeated or reordered call.
  EXPECT_EQ(Calls(),
            "INIT_IO()\n"
            "ResetTuner()\n"
            "SetChannelParams(0,0,2,9)\n"
            "SetTuningValue(593000)\n"
            "SetTuningValue(950000)\n"
            "GetChannelParams(9)\n"
            "AcquisitionTask()\n"
            "SetOfdmParams(1,0,2,0,1,3)\n"
            "GetOfdmParams()\n"
            "GetLastLockFrequency()\n"
            "GetSN(0)\n"
            "GetBer()\n"
            "FREE_IO()\n");
}

TEST_F(RecordingBackEnd, AfterUnloadNothingIsForwarded) {
  back_end_.Unload();
  SHORT signal = 5;
  EXPECT_EQ(back_end_.InitIo(), 0);
  EXPECT_EQ(back_end_.GetSN(&signal, nullptr), 0);
  // The output keeps its earlier value when there is no back end to fill it.
  EXPECT_EQ(signal, 5);
  EXPECT_EQ(back_end_.GetLastLockFrequency(), 0u);
}

TEST(BackEndLoading, ALibraryWithoutTheTwelveExportsIsNotKept) {
  zun::tunelink::BackEnd back_end;
  EXPECT_FALSE(back_end.Load("libzun_win.so"));
  EXPECT_FALSE(back_end.loaded());
  EXPECT_FALSE(back_end.Load("libTunelinkNoSuchType.so"));
}

// DVBT_FreeLibrary is the exception to the zeros: it answers 1 for either argument. The outputs
// checked here, d and a, keep the values they had before the call.
TEST(FrontWithoutCard, ReportsTypeZeroAndAnswersEveryCallWithZero) {
  EXPECT_EQ(DVBT_InitialTunelink(), 0);
  EXPECT_EQ(DVBT_GetCardType(), TUNELINK_NO_CARD);
  EXPECT_EQ(DVBT_INIT_IO(), 0);
  EXPECT_EQ(DVBT_ResetTuner(), 0);
  EXPECT_EQ(DVBT_SetChannelParams(0, 0, TUNELINK_BANDWIDTH_8MHZ, TUNELINK_INVERSION_AUTOMATIC), 0);
  EXPECT_EQ(DVBT_SetTuningValue(593000), 0);
  SHORT a = 1, b = 2;
  LONG c = 3, d = 9;
  EXPECT_EQ(DVBT_GetChannelParams(&a, &b, &c, &d), 0);
  EXPECT_EQ(d, 9);
  EXPECT_EQ(DVBT_AcquisitionTask(), 0);
  EXPECT_EQ(DVBT_GetLastLockFrequency(), 0u);
  EXPECT_EQ(DVBT_GetSN(&a, nullptr), 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(DVBT_FREE_IO(), 0);
  EXPECT_EQ(DVBT_FreeLibrary(0), 1);
  EXPECT_EQ(DVBT_FreeLibrary(1), 1);
}

// An ASSERT in a helper returns from the helper only, so the calling test would still run on after
// a failure here.
void SetForcedType(DWORD type) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, zun::tunelink::kSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           &key, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, zun::tunelink::kCardTypeValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&type),
                          sizeof type),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST(ForcedCardType, TheSettingNamesTheTypeWithoutAProbe) {
  EXPECT_EQ(zun::tunelink::ForcedCardType(), 0);
  SetForcedType(2);
  EXPECT_EQ(zun::tunelink::ForcedCardType(), 2);
  EXPECT_EQ(zun::tunelink::DetectCardType(), 2);
  SetForcedType(1);
  EXPECT_EQ(zun::tunelink::DetectCardType(), 1);
  SetForcedType(3);  // not a card type: probe
  EXPECT_EQ(zun::tunelink::ForcedCardType(), 0);
  // With 3 rejected the choice falls to the probe, which finds no card and gives 0.
  EXPECT_EQ(zun::tunelink::DetectCardType(), 0);
}

TEST(CardDetection, TheSettingWinsOverTheProbe) {
  zun::board_io_test::TestCard card;
  zun::sim::Eeprom demodulator;
  // A chip that answers at 0x1E gives a probe something to talk to, so silence on the tap cannot
  // be put down to an empty bus.
  card.bus().Attach(0x1E, demodulator);
  SetForcedType(1);
  EXPECT_EQ(zun::tunelink::DetectCardType(), TUNELINK_CARD_TYPE1);
  EXPECT_TRUE(card.tap().Sent().empty());
}

}  // namespace
