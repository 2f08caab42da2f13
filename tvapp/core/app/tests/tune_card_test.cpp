// Tuning on the simulated card of each type through the Tunelink front part, the
// board-I/O transport and the capture driver, on the virtual clock. The recording port in
// between only watches the calls (and, where a test says so, takes the signal off air or
// holds the worker until the tuning thread has asked it to stop).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "board_io_test/front_part.h"
#include "board_io_test/test_card.h"
#include "sim/demod2/demod2.h"
#include "sim/sp7/sp7.h"
#include "sim/transmitter/transmitter.h"
#include "sim/tuners/pll_tuner.h"
#include "tune_fakes.h"
#include "tunelink/tunelink.h"
#include "tunelink/type1/microcode.h"
#include "tvcore/tune_thread.h"
#include "win/msgbox.h"
#include "zun/testing/test_paths.h"

namespace {

using tvcore_test::Channel;
using tvcore_test::Graph;
using tvcore_test::Owner;
using tvcore_test::Pump;
using tvcore_test::RecordingTuner;
using zun::tvcore::TvTuning;

// The first two frequencies carry a multiplex; the third lies 8 MHz above the first, one channel
// further, and finds none.
constexpr int kShippedKhz = 474000;
constexpr int kOtherShippedKhz = 522000;
constexpr int kBesideKhz = 482000;

// Sets up one simulated card of the type given as the test parameter. A tune goes from TvTuning to
// tuner_, which records the call and passes it to tunelink_ and so to the card; the simulated
// demodulator takes its signal from transmitter_. Tests check opened_ first, because a fatal
// assertion cannot be used in a constructor.
class CardTuning : public ::testing::TestWithParam<int> {
 protected:
  CardTuning() {
    for (const zun::sim::Multiplex& multiplex : zun::sim::ShippedMultiplexes()) transmitter_.Add(multiplex);
    if (GetParam() == TUNELINK_CARD_TYPE1) {
      card_.bus().Attach(zun::sim::Sp7::kAddress, sp7_);
      card_.bus().Attach(kType1TunerAddress, repeated_);
      card_.chip().AttachGpio(sp7_);
      // The demodulator has locked by the time the settling delay ends.
      sp7_.SetPollsToLock(1);
      // The simulated chip is told to expect the same words that go into the file, so the file and
      // this list have to change together.
      const std::vector<std::uint16_t> microcode = {0x0102, 0x0304, 0x0506, 0x0708};
      sp7_.ExpectMicrocode(microcode);
      // Changes the current folder of the whole process, so that the microcode file is written to
      // the scratch folder.
      std::filesystem::current_path(zun::testing::ScratchDir());
      const auto bytes = zun::tunelink::type1::EncodeMicrocodeFile({{0x0000, microcode}});
      // The stream is a temporary: it is closed at the end of this statement, so the file is
      // complete before the card is opened below.
      std::ofstream(zun::tunelink::type1::kMicrocodeFileName, std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    } else {
      card_.bus().Attach(zun::sim::Demod2::kAddress, demod_);
      card_.chip().AttachGpio(demod_);
    }
    // Stops at the first step that fails, so the board I/O is set up only on a card that reports
    // the expected type.
    opened_ = DVBT_InitialTunelink() == 1 && DVBT_GetCardType() == GetParam() && DVBT_INIT_IO() == 1;
  }
  // Runs before the members are destroyed, so the card and its devices still exist while the front
  // part is released.
  ~CardTuning() override { zun::board_io_test::ReleaseFrontPart(); }

  // Takes the multiplex off air once the tuner has settled on it, so that the demodulator
  // loses it while the worker polls (a card of type 1 measures the signal at each poll).
  void LoseSignalAfterSettling(int frequency_khz) {
    // The hook stays set for later tunes until a test replaces or clears it.
    tuner_.after_channel_params = [this, frequency_khz] { transmitter_.Find(frequency_khz)->on_air = false; };
  }

  static constexpr std::uint8_t kType1TunerAddress = 0xC0;

  // The order of the members matters: each is declared after those it refers to, as sp7_ after
  // transmitter_ and pll_, and tuner_ after tunelink_, so none outlives what it uses.
  zun::board_io_test::TestCard card_;
  zun::win::ScriptedMessageBoxes boxes_;
  zun::win::ScopedMessageBoxPresenter scoped_boxes_{boxes_};
  zun::sim::Transmitter transmitter_;
  zun::sim::PllTuner pll_{{36000, 6, 1000, true}};
  zun::sim::Sp7 sp7_{transmitter_, &pll_};
  zun::sim::RepeatedDevice repeated_{sp7_, pll_};
  zun::sim::Demod2 demod_{transmitter_};
  bool opened_ = false;

  zun::tvcore::TunelinkPort tunelink_;
  RecordingTuner tuner_{&tunelink_};
  Graph graph_;
  Pump pump_;
};

TEST_P(CardTuning, LockIsFoundOnAShippedMultiplexAndNotBesideIt) {
  ASSERT_TRUE(opened_);
  // A page of 8 MHz without the retry at the other bandwidth, and a lock time of 5000 ms.
  Owner owner(8, 0, 5000);
  TvTuning tuning(owner, &graph_, tuner_, pump_);
  EXPECT_EQ(tuning.TuneChannel(Channel(kShippedKhz)), 1);
  EXPECT_EQ(tuning.TuneChannel(Channel(kBesideKhz)), 0);
  EXPECT_EQ(tuning.TuneChannel(Channel(kOtherShippedKhz)), 1);
  // One stop and one run for each of the three tunes: the graph is started again after the tune
  // that found nothing, too.
  EXPECT_EQ(graph_.stops, 3);
  EXPECT_EQ(graph_.runs, 3);
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_P(CardTuning, ASevenMegahertzPageFindsTheEightMegahertzMultiplexOnlyByTheRetry) {
  ASSERT_TRUE(opened_);
  struct Case {
    int retry;
    int locked;
    std::vector<long> codes;
  };
  // The recorded codes are 1 for 7 MHz and 0 for 8 MHz. With the retry the 7 MHz attempt fails and
  // the 8 MHz one locks, giving {1, 0}; without it the tune ends after {1}.
  for (const Case& c : {Case{1, 1, {1, 0}}, Case{0, 0, {1}}}) {
    SCOPED_TRACE(c.retry);
    Owner owner(7, c.retry, 5000);
    TvTuning tuning(owner, &graph_, tuner_, pump_);
    tuner_.Clear();
    EXPECT_EQ(tuning.TuneChannel(Channel(kShippedKhz)), c.locked);
    EXPECT_EQ(tuner_.Values("SetChannelParams"), c.codes);
  }
}

TEST_P(CardTuning, StopDuringSettlingEndsWithoutAPollButTheRetrySettlesOnce) {
  ASSERT_TRUE(opened_);
  Owner owner(8, 1, 5000);
  TvTuning tuning(owner, &graph_, tuner_, pump_);
  bool first = true;
  // Holds the worker just after the frequency is set until the stop has arrived, so the outcome
  // does not depend on thread timing. Only the first attempt waits, as the pump hook below sends a
  // single stop.
  tuner_.after_tuning_value = [&] {
    if (std::exchange(first, false)) tvcore_test::WaitForStopRequest(tuning.TuneObject());
  };
  bool stopped = false;
  pump_.hook = [&] {
    if (!std::exchange(stopped, true)) tuning.StopTuningThread();
    return true;
  };
  EXPECT_EQ(tuning.TuneChannel(Channel(kShippedKhz)), 0);
  EXPECT_EQ(tuner_.Polls(), 0);
  EXPECT_EQ(tuner_.Values("SetChannelParams"), (std::vector<long>{0, 1}));
  EXPECT_EQ(tuner_.Values("GetChannelParams").size(), 2u) << "both bandwidths settle";
  EXPECT_EQ(graph_.cancels, 1);
  EXPECT_FALSE(tuning.IsTuning());
}

TEST_P(CardTuning, MeasurementIsWrittenBackAndItsOffsetUsedOnTheNextTune) {
  ASSERT_TRUE(opened_);
  Owner owner(8, 0, 5000);
  TvTuning tuning(owner, &graph_, tuner_, pump_);
  // Asks for 474150 kHz, 150 beside the multiplex, to get a measurable offset. A lock at 474000,
  // for example, would be stored as -150, and the next tune would then program 474000.
  FreqChannel channel = Channel(kShippedKhz + 150);
  ASSERT_EQ(tuning.TuneAndMeasure(channel), 1);
  // Asked from the front part directly, so this call does not show up among those tuner_ has
  // recorded.
  const long lock_khz = static_cast<long>(DVBT_GetLastLockFrequency());
  EXPECT_EQ(channel.offsetKHz, lock_khz - channel.frequencyKHz);
  EXPECT_EQ(channel.signalQuality[0], 70);
  LONG ofdm[6] = {};
  ASSERT_EQ(DVBT_GetOfdmParams(&ofdm[0], &ofdm[1], &ofdm[2], &ofdm[3], &ofdm[4], &ofdm[5]), 1);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(channel.ofdmCodes[i], ofdm[i]) << i;

  tuner_.Clear();
  ASSERT_EQ(tuning.TuneChannel(channel), 1);
  EXPECT_EQ(tuner_.Values("SetTuningValue"), std::vector<long>{channel.frequencyKHz + channel.offsetKHz});
}

INSTANTIATE_TEST_SUITE_P(BothCardTypes, CardTuning, ::testing::Values(TUNELINK_CARD_TYPE1, TUNELINK_CARD_TYPE2));

// A card of type 1 reads the signal at every poll, so a signal lost after the settling
// shows the whole poll budget on the card.
using Type1CardTuning = CardTuning;

TEST_P(Type1CardTuning, ALostSignalIsPolledForTheWholeBudget) {
  ASSERT_TRUE(opened_);
  struct Case {
    int lock_time_ms;
    int polls;
  };
  // The budget amounts to one poll per 25 ms of lock time: 5000 gives 200 and 100 gives 4. A lock
  // time of 0 allows no poll at all.
  for (const Case& c : {Case{5000, 200}, Case{0, 0}, Case{100, 4}}) {
    SCOPED_TRACE(c.lock_time_ms);
    // The case before has taken the multiplex off air, so it is put back before the tuner has to
    // settle on it again.
    transmitter_.Find(kShippedKhz)->on_air = true;
    LoseSignalAfterSettling(kShippedKhz);
    Owner owner(8, 0, c.lock_time_ms);
    TvTuning tuning(owner, &graph_, tuner_, pump_);
    tuner_.Clear();
    EXPECT_EQ(tuning.TuneChannel(Channel(kShippedKhz)), 0);
    EXPECT_EQ(tuner_.Polls(), c.polls);
  }
}

TEST_P(Type1CardTuning, StopDuringPollingEndsAfterThePollInProgress) {
  ASSERT_TRUE(opened_);
  LoseSignalAfterSettling(kShippedKhz);
  Owner owner(8, 0, 5000);
  TvTuning tuning(owner, &graph_, tuner_, pump_);
  // A poll is recorded before this hook runs, so the pump hook can see the count of 3 while the
  // worker is held here, and a fourth poll cannot start before the stop is requested.
  tuner_.after_poll = [&](int poll) {
    if (poll == 3) tvcore_test::WaitForStopRequest(tuning.TuneObject());
  };
  bool stopped = false;
  pump_.hook = [&] {
    if (tuner_.Polls() == 3 && !std::exchange(stopped, true)) tuning.StopTuningThread();
    return true;
  };
  EXPECT_EQ(tuning.TuneChannel(Channel(kShippedKhz)), 0);
  EXPECT_EQ(tuner_.Polls(), 3);
  EXPECT_EQ(graph_.cancels, 1);
}

// A scan thread's tune while the TV window's tune polls: the first is asked to stop and
// ends, and only then does the second reset and program the tuner.
TEST_P(Type1CardTuning, ASecondTuneStopsTheFirstBeforeItProgramsTheTuner) {
  ASSERT_TRUE(opened_);
  LoseSignalAfterSettling(kShippedKhz);
  Owner owner(8, 0, 5000);
  TvTuning tuning(owner, &graph_, tuner_, pump_);
  std::thread scan;
  std::atomic<bool> scan_started{false};
  FreqChannel scanned = Channel(kOtherShippedKhz);
  int scan_result = -1;
  tuner_.after_poll = [&](int poll) {
    // Poll numbers restart with each SetTuningValue, so the second tune passes here with its own
    // poll 1; the flag keeps a second scan thread from being started.
    if (poll != 3 || scan_started.exchange(true)) return;
    // Cleared before the scan thread exists, so that its tune runs without the hook that loses the
    // signal.
    tuner_.after_channel_params = nullptr;
    scan = std::thread([&] { scan_result = tuning.TuneAndMeasure(scanned); });
    tvcore_test::WaitForStopRequest(tuning.TuneObject());
  };
  EXPECT_EQ(tuning.TuneChannel(Channel(kShippedKhz)), 0);
  // Shows that the third poll was reached and the scan started; the join then makes scan_result
  // ready to be read.
  ASSERT_TRUE(scan.joinable());
  scan.join();
  EXPECT_EQ(scan_result, 1);
  // Three polls of the stopped tune and one of the second, whose demodulator locks at the first
  // poll.
  EXPECT_EQ(tuner_.Polls(), 3 + 1);

  // The first tune's calls end with its third poll; then the second tune runs whole.
  std::vector<std::string> names;
  for (const tvcore_test::Call& call : tuner_.Calls()) names.push_back(call.name);
  // The second ResetTuner comes only after the first tune's last poll, which proves that the two
  // never interleave. The last four calls collect the measurements of TuneAndMeasure.
  const std::vector<std::string> expected = {"ResetTuner",
                                             "SetChannelParams",
                                             "SetTuningValue",
                                             "GetChannelParams",
                                             "AcquisitionTask",
                                             "AcquisitionTask",
                                             "AcquisitionTask",
                                             "ResetTuner",
                                             "SetChannelParams",
                                             "SetTuningValue",
                                             "GetChannelParams",
                                             "AcquisitionTask",
                                             "GetLastLockFrequency",
                                             "GetSN",
                                             "GetBer",
                                             "GetOfdmParams"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(tuner_.Values("SetTuningValue"), (std::vector<long>{kShippedKhz, kOtherShippedKhz}));
}

INSTANTIATE_TEST_SUITE_P(CardType1, Type1CardTuning, ::testing::Values(TUNELINK_CARD_TYPE1));

}  // namespace
