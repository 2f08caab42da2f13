// Digits and program steps that the tray program posts while a program change tunes: the
// real tuning worker polls a scripted tuner on its thread, the window's thread pumps the
// posted messages into the command router meanwhile, and the latest selection runs when
// the change has ended. Runs under ThreadSanitizer.
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

#include "../../app/tests/tune_fakes.h"
#include "tvcore/window/core_ports.h"
#include "ui/program_messages.h"
#include "window_fakes.h"

namespace zun::tvcore::testing {
namespace {

struct Posted {
  UINT message;
  WPARAM wparam;
};

// The window thread's queue: the tray program's thread posts, the pump takes.
class PostedQueue {
 public:
  void Post(UINT message, WPARAM wparam) {
    std::lock_guard lock(mutex_);
    queue_.push_back({message, wparam});
  }
  std::deque<Posted> TakeAll() {
    std::lock_guard lock(mutex_);
    return std::exchange(queue_, {});
  }

 private:
  std::mutex mutex_;
  std::deque<Posted> queue_;
};

class PumpingTuneTest : public WindowHarness {
 protected:
  tvcore_test::RecordingTuner tuner_;
  tvcore_test::Graph tune_graph_;
  tvcore_test::Pump pump_;
  TvTuning tuning_real_{tables_, &tune_graph_, tuner_, pump_};
  TuningPort tuning_port_{tuning_real_};
  TvWindowLogic window_real_{
      WindowPorts{system_, programs_, peers_, timers_, tunelink_, graph_factory_, mixer_, tuning_port_, frame_, panel_,
                  program_panel_, teletext_, password_, osd_, preview_, scan_},
      settings_, tables_};
};

TEST_F(PumpingTuneTest, DigitsDuringAPumpingTuneAreTakenAndTheirCommitWaitsForTheChange) {
  program_panel_.window = &window_real_;
  ASSERT_EQ(window_real_.modes.BuildGraph(), 1);
  window_real_.state.initialised = true;
  tuner_.lock_at_poll = 30;

  PostedQueue queue;
  std::atomic<bool> posted{false};
  std::thread remote([&] {
    queue.Post(WM_ZUN_PROGRAM_STEP, 0);
    queue.Post(WM_ZUN_DIGIT, 1);
    queue.Post(WM_ZUN_DIGIT, 2);  // beyond the six rows: row 1 is taken at once
    posted.store(true);
  });
  // The tune's first poll waits until the tray program has posted, its second until the
  // window's thread has taken the three messages, so they all arrive during the tune.
  std::atomic<int> handled{0};
  tuner_.after_poll = [&](int poll) {
    while (poll == 1 && !posted.load()) std::this_thread::yield();
    while (poll == 2 && handled.load() < 3) std::this_thread::yield();
  };
  std::vector<std::string> shown_during;
  pump_.hook = [&] {
    for (const Posted& message : queue.TakeAll()) {
      window_real_.router.Handle(message.message, message.wparam, 0);
      if (osd_.exists) shown_during.push_back(osd_.text);
      EXPECT_TRUE(window_real_.state.program_change);
      handled.fetch_add(1);
    }
    return true;
  };

  EXPECT_EQ(window_real_.selector.SelectProgram(5), 1);
  remote.join();
  EXPECT_EQ(shown_during, (std::vector<std::string>{"5", "1", "1"}))
      << "the step waited; the digits showed; the commit waited";
  EXPECT_EQ(tuner_.Values("SetTuningValue"), (std::vector<long>{522166, 474000}))
      << "the held commit of row 1 tuned after the change";
  EXPECT_EQ(tables_.CurrentProgram()->programNumber, 1);
  EXPECT_TRUE(Entries("panel ProgramDown").empty()) << "the held step was replaced by the later commit";
  EXPECT_FALSE(window_real_.state.program_change);
  EXPECT_EQ(Graph().selected, 1);
}

}  // namespace
}  // namespace zun::tvcore::testing
