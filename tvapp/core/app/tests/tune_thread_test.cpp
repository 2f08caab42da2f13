// The tuning worker's rules against a tuner that answers from a script: the poll budget,
// the bandwidth codes and the retry, what stops the polling, and the calls around it.
#include "tvcore/tune_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "tune_fakes.h"
#include "tvcore/message_pump.h"
#include "ui/message_loop.h"
#include "win/clock.h"

namespace {

using tvcore_test::Channel;
using tvcore_test::Graph;
using tvcore_test::Owner;
using tvcore_test::Pump;
using tvcore_test::RecordingTuner;
using zun::tvcore::TvTuning;

class ScriptedTuning : public ::testing::Test {
 protected:
  zun::win::VirtualClock clock_;
  zun::win::ScopedClock scoped_clock_{clock_};
  RecordingTuner tuner_;
  Graph graph_;
  Pump pump_;
};

TEST_F(ScriptedTuning, PollBudgetFollowsTheLockTime) {
  struct Case {
    int lock_time_ms;
    int polls;
  };
  const Case cases[] = {{5000, 200}, {0, 0}, {1, 1}, {25, 1}, {26, 2}, {100, 4}, {-50, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lock_time_ms);
    EXPECT_EQ(zun::tvcore::PollBudget(c.lock_time_ms), c.polls);
    Owner owner(8, 0, c.lock_time_ms);
    TvTuning tuning(owner, &graph_, tuner_, pump_);
    tuner_.Clear();
    EXPECT_EQ(tuning.TuneChannel(Channel(474000)), 0);
    EXPECT_EQ(tuner_.Polls(), c.polls);
  }
}

TEST_F(ScriptedTuning, BandwidthCodesAndTheRetry) {
  struct Case {
    int bandwidth_mhz;
    int retry;
    std::vector<long> codes;
  };
  const Case cases[] = {
      {6, 1, {2}}, {7, 1, {1, 0}}, {8, 1, {0, 1}}, {7, 0, {1}},
      {8, 0, {0}}, {5, 1, {0}},    {9, 1, {0}},    {7, 2, {1}},  // only 1 allows the retry
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bandwidth_mhz << " MHz, retry " << c.retry);
    Owner owner(c.bandwidth_mhz, c.retry, 100);
    TvTuning tuning(owner, &graph_, tuner_, pump_);
    tuner_.Clear();
    EXPECT_EQ(tuning.TuneChannel(Channel(474000)), 0);
    EXPECT_EQ(tuner_.Values("SetChannelParams"), c.codes);
    EXPECT_EQ(tuner_.Polls(), 4 * static_cast<int>(c.codes.size()));
  }
}

TEST_F(ScriptedTuning, LockEndsThePollingAndSkipsTheRetry) {
  Owner owner(7, 1, 5000);
  TvTuning tuning(owner, &graph_, tuner_, pump_);
  tuner_.lock_at_poll = 3;
  EXPECT_EQ(tuning.TuneChannel(Channel(474000, -167)), 1);
  EXPECT_EQ(tuner_.Polls(), 3);
  EXPECT_EQ(tuner_.Values("SetChannelParams"), std::vector<long>{1});
  EXPECT_EQ(tuner_.Values("SetTuningValue"), std::vector<long>{473833}) << "frequency plus offset";
  EXPECT_EQ(graph_.stops, 1);
  EXPECT_EQ(graph_.runs, 1);
  const std::vector<tvcore_test::Call> calls = tuner_.Calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().name, "ResetTuner");
}

TEST_F(ScriptedTuning, NoPollWithoutGoOrAfterAFailedTuneButTheRetryRuns) {
  for (const bool failed_tune : {false, true}) {
    SCOPED_TRACE(failed_tune ? "tuning value refused" : "channel parameters say no");
    Owner owner(8, 1, 5000);
    TvTuning tuning(owner, &graph_, tuner_, pump_);
    tuner_.Clear();
    tuner_.go_output = failed_tune ? 1 : 9;
    tuner_.tuning_result = failed_tune ? 0 : 1;
    EXPECT_EQ(tuning.TuneChannel(Channel(474000)), 0);
    EXPECT_EQ(tuner_.Polls(), 0);
    EXPECT_EQ(tuner_.Values("SetChannelParams"), (std::vector<long>{0, 1}));
    EXPECT_EQ(tuner_.Values("GetChannelParams").size(), failed_tune ? 0u : 2u);
  }
}

TEST_F(ScriptedTuning, WhatIsRefusedBeforeTheCardOrTheGraphIsTouched) {
  Owner owner(8, 0, 5000);
  TvTuning tuning(owner, &graph_, tuner_, pump_);
  EXPECT_EQ(tuning.TuneChannel(Channel(0)), 0) << "zero frequency";
  TvTuning without_graph(owner, nullptr, tuner_, pump_);
  EXPECT_EQ(without_graph.TuneChannel(Channel(474000)), 0);
  without_graph.StopTuningThread();
  EXPECT_TRUE(tuner_.Calls().empty());
  EXPECT_EQ(graph_.stops + graph_.runs + graph_.cancels, 0);

  owner.DropPage();
  EXPECT_EQ(tuning.TuneChannel(Channel(474000)), 0);
  EXPECT_EQ(tuner_.Values("ResetTuner").size(), 1u) << "without a page the worker programs nothing";
  EXPECT_EQ(tuner_.Calls().size(), 1u);
  EXPECT_EQ(graph_.runs, 1);
}

TEST_F(ScriptedTuning, QuitWhileWaitingStopsTheWorkerAndIsPostedAgain) {
  Owner owner(8, 1, 5000);
  TvTuning tuning(owner, &graph_, tuner_, pump_);
  tuner_.after_poll = [&](int poll) {
    if (poll == 5) tvcore_test::WaitForStopRequest(tuning.TuneObject());
  };
  pump_.hook = [&] { return tuner_.Polls() < 5; };  // WM_QUIT arrives during the fifth poll
  EXPECT_EQ(tuning.TuneChannel(Channel(474000)), 0);
  EXPECT_EQ(tuner_.Polls(), 5);
  EXPECT_EQ(tuner_.Values("SetChannelParams"), (std::vector<long>{0, 1})) << "the retry still settles once";
  EXPECT_FALSE(tuning.TuneObject().Running());
  EXPECT_EQ(graph_.runs, 1);
}

// A nested tune is told apart from a tune without lock, so its caller can hold it.
TEST_F(ScriptedTuning, ANestedTuneFromAPumpedMessageIsRefusedWithItsOwnResult) {
  Owner owner(8, 0, 5000);
  TvTuning tuning(owner, &graph_, tuner_, pump_);
  tuner_.lock_at_poll = 50;
  constexpr int kNotAsked = 99;
  std::atomic<int> nested_result{kNotAsked};
  std::atomic<int> nested_measure{kNotAsked};
  tuner_.after_poll = [&](int poll) {
    while (poll == 1 && nested_result.load() == kNotAsked) std::this_thread::yield();
  };
  int tuning_seen = 0;
  pump_.hook = [&] {
    if (nested_result.load() != kNotAsked) return true;
    tuning_seen = tuning.IsTuning();
    FreqChannel measured = Channel(522000);
    nested_measure.store(tuning.TuneAndMeasure(measured));
    nested_result.store(tuning.TuneChannel(Channel(522000)));
    return true;
  };
  EXPECT_EQ(tuning.TuneChannel(Channel(474000)), 1);
  EXPECT_EQ(nested_result, zun::tvcore::kTuneNested);
  EXPECT_EQ(nested_measure, zun::tvcore::kTuneNested);
  EXPECT_NE(zun::tvcore::kTuneNested, 0) << "not the answer of a tune without lock";
  EXPECT_EQ(tuning_seen, 1);
  EXPECT_EQ(tuning.IsTuning(), 0);
  EXPECT_EQ(tuner_.Values("SetTuningValue"), std::vector<long>{474000});
  EXPECT_EQ(graph_.stops, 1);
}

// A tune started without waiting: its start returns while the worker polls, its end calls
// back on the worker's thread, and until the starting thread finishes it a second start
// there is refused; the finish runs the graph again and gives the lock. Another thread's
// tune asks a started tune to stop and waits for its finish.
TEST_F(ScriptedTuning, ATuneStartedWithoutWaitingEndsWhenItsStarterFinishesIt) {
  Owner owner(8, 0, 5000);
  TvTuning tuning(owner, &graph_, tuner_, pump_);
  tuner_.lock_at_poll = 3;
  std::atomic<bool> go_on{false};
  tuner_.after_poll = [&](int poll) {
    while (poll == 1 && !go_on.load()) std::this_thread::yield();
  };
  std::atomic<int> ends{0};
  std::atomic<bool> ended_here{false};
  const auto ended = [&, starter = std::this_thread::get_id()] {
    ended_here.store(std::this_thread::get_id() == starter);
    ends.fetch_add(1);
  };
  ASSERT_EQ(tuning.StartTune(Channel(474000), ended), 1);
  EXPECT_EQ(tuning.IsTuning(), 1) << "the worker polls after the start has returned";
  EXPECT_EQ(graph_.stops, 1);
  EXPECT_EQ(graph_.runs, 0);
  EXPECT_EQ(pump_.pumped + pump_.pumped_all, 0) << "the starting thread took no message for it";
  EXPECT_EQ(tuning.StartTune(Channel(522000), [] {}), zun::tvcore::kTuneNested);
  EXPECT_EQ(tuning.TuneChannel(Channel(522000)), zun::tvcore::kTuneNested);
  go_on.store(true);
  while (ends.load() == 0) std::this_thread::yield();
  EXPECT_FALSE(ended_here.load()) << "called back on the worker's thread";
  EXPECT_EQ(tuning.FinishTune(), 1);
  EXPECT_EQ(tuning.FinishTune(), 0) << "nothing left to finish";
  EXPECT_EQ(graph_.runs, 1);

  // A scan's tune while a started tune polls.
  tuner_.Clear();
  go_on.store(false);
  ASSERT_EQ(tuning.StartTune(Channel(474000), ended), 1);
  std::atomic<int> scan_result{-2};
  std::thread scan([&] { scan_result.store(tuning.TuneChannel(Channel(522000))); });
  tvcore_test::WaitForStopRequest(tuning.TuneObject());
  go_on.store(true);
  while (ends.load() == 1) std::this_thread::yield();
  EXPECT_EQ(scan_result.load(), -2) << "the scan waits for the finish";
  EXPECT_EQ(tuning.FinishTune(), 0) << "stopped at the scan's request";
  scan.join();
  EXPECT_EQ(scan_result.load(), 1);
  EXPECT_EQ(tuner_.Values("SetTuningValue"), (std::vector<long>{474000, 522000}));
  EXPECT_EQ(graph_.runs, 3);
}

TEST_F(ScriptedTuning, MeasurementIsWrittenIntoTheCallersRecord) {
  Owner owner(8, 0, 5000);
  TvTuning tuning(owner, &graph_, tuner_, pump_);
  tuner_.lock_at_poll = 1;
  tuner_.last_lock_khz = 474166;
  FreqChannel channel = Channel(474000);
  EXPECT_EQ(tuning.TuneAndMeasure(channel), 1);
  EXPECT_EQ(channel.offsetKHz, 166);
  EXPECT_EQ(channel.signalQuality[0], 70);
  EXPECT_EQ(channel.signalQuality[1], 25);
  EXPECT_EQ(channel.berValues[2], 3);
  EXPECT_EQ(channel.ofdmCodes[0], 1);
  EXPECT_EQ(channel.ofdmCodes[5], 6);

  tuner_.Clear();
  tuner_.lock_at_poll = 0;
  FreqChannel lost = Channel(474000, 12);
  EXPECT_EQ(tuning.TuneAndMeasure(lost), 0);
  EXPECT_EQ(lost.offsetKHz, 12) << "no lock, no measurement";
  EXPECT_TRUE(tuner_.Values("GetLastLockFrequency").empty());
}

// A clock on which the waits of one thread last far longer in real time than asked (a
// 10 ms step takes 30 s) while every other thread's waits pass at once: a wait of that
// thread that ends within seconds was ended by what it waited for, not by its time.
class SlowStepsClock final : public zun::win::Clock {
 public:
  static constexpr int kSlowdown = 3000;
  explicit SlowStepsClock(std::thread::id slow_thread) : slow_thread_(slow_thread) {}

  std::chrono::system_clock::time_point Now() override { return std::chrono::system_clock::now(); }
  std::chrono::nanoseconds Elapsed() override { return std::chrono::steady_clock::now().time_since_epoch(); }
  void SleepFor(std::chrono::nanoseconds duration) override {
    if (std::this_thread::get_id() == slow_thread_) std::this_thread::sleep_for(duration * kSlowdown);
  }
  bool WaitFor(std::optional<std::chrono::nanoseconds> timeout, const zun::win::BlockingProbe& probe) override {
    if (!timeout) {
      while (!probe(std::nullopt)) {
      }
      return true;
    }
    if (std::this_thread::get_id() != slow_thread_) return probe(std::chrono::nanoseconds::zero());
    return probe(*timeout * kSlowdown);
  }

 private:
  std::thread::id slow_thread_;
};

// The tuning thread waits for its worker in 10 ms steps and stops a worker the same way;
// each step ends as soon as the worker ends, so neither a tune nor a stop waits out the
// rest of a step.
TEST(TuneWaits, EndWhenTheWorkerEnds) {
  SlowStepsClock clock(std::this_thread::get_id());
  zun::win::ScopedClock scoped_clock(clock);
  RecordingTuner tuner;
  Graph graph;
  Pump pump;
  Owner owner(8, 0, 5000);
  TvTuning tuning(owner, &graph, tuner, pump);
  constexpr auto kWellWithinAStep = std::chrono::seconds(10);

  tuner.lock_at_poll = 3;
  auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(tuning.TuneChannel(Channel(474000)), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - begin, kWellWithinAStep) << "the tune waited out a step";

  // A scan's tune on a thread of its own, stopped from this thread while it polls.
  tuner.Clear();
  tuner.lock_at_poll = 0;
  tuner.after_poll = [&](int poll) {
    if (poll == 1) tvcore_test::WaitForStopRequest(tuning.TuneObject());
  };
  std::thread scan([&] { EXPECT_EQ(tuning.TuneChannel(Channel(522000)), 0); });
  while (tuner.Polls() == 0) std::this_thread::yield();
  begin = std::chrono::steady_clock::now();
  tuning.StopTuningThread();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, kWellWithinAStep) << "the stop waited out a step";
  scan.join();
  EXPECT_FALSE(tuning.TuneObject().Running());
  EXPECT_EQ(tuner.Polls(), 1) << "the worker ended on the stop request";
}

// The window layer's queue: a quit message taken while a tune waits stays for the loop
// that owns the thread.
TEST(ThreadMessagePump, QuitIsPostedAgain) {
  zun::tvcore::ThreadMessagePump pump;
  EXPECT_TRUE(pump.PumpOne()) << "an empty queue";
  PostQuitMessage(3);
  EXPECT_FALSE(pump.PumpOne());
  MSG msg{};
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
}

}  // namespace
