// Digits and program steps that the tray program posts while a program change tunes: the
// real tuning worker polls a scripted tuner on its thread, the window's thread goes on
// taking its messages (the change does not wait for the tune), the tune's end comes to the
// window as a message, and the latest selection runs when the change has ended. Runs under
// ThreadSanitizer.
#include <atomic>
#include <chrono>
#include <thread>

#include "../../app/tests/tune_fakes.h"
#include "tvcore/window/core_ports.h"
#include "ui/message_loop.h"
#include "ui/program_messages.h"
#include "ui/window.h"
#include "window_fakes.h"

namespace zun::tvcore::testing {
namespace {

// The TV window as the layer gives it messages: each one goes to the window's logic, as
// CVideoWnd hands them on.
class RelayWindow final : public zun::ui::Window {
 public:
  explicit RelayWindow(TvWindowLogic& logic) : logic_(logic) {}
  ~RelayWindow() override { Destroy(); }
  std::function<void(UINT message)> handled;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    if (message < WM_USER) return Window::WindowProc(message, wparam, lparam);
    logic_.router.Handle(message, wparam, lparam);
    if (handled) handled(message);
    return 0;
  }

 private:
  TvWindowLogic& logic_;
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

TEST_F(PumpingTuneTest, DigitsDuringAChangesTuneAreTakenAndTheirCommitWaitsForTheChange) {
  program_panel_.window = &window_real_;
  ASSERT_EQ(window_real_.modes.BuildGraph(), 1);
  window_real_.state.initialised = true;
  RelayWindow relay(window_real_);
  ASSERT_TRUE(relay.Create("", false));
  frame_.handle = relay.Handle();
  tuner_.lock_at_poll = 30;

  // The tray program posts once the tune runs; the tune's first poll waits until it has
  // posted, its second until the window's thread has taken the three messages, so they
  // all arrive during the tune.
  std::atomic<bool> posted{false};
  std::atomic<int> taken{0};
  std::thread remote([&] {
    while (tuner_.Values("SetTuningValue").empty()) std::this_thread::yield();
    PostMessage(relay.Handle(), WM_ZUN_PROGRAM_STEP, 0, 0);
    PostMessage(relay.Handle(), WM_ZUN_DIGIT, 1, 0);
    PostMessage(relay.Handle(), WM_ZUN_DIGIT, 2, 0);  // beyond the six rows: row 1 is taken at once
    posted.store(true);
  });
  tuner_.after_poll = [&](int poll) {
    while (poll == 1 && !posted.load()) std::this_thread::yield();
    while (poll == 2 && taken.load() < 3) std::this_thread::yield();
  };
  std::vector<std::string> shown_during;
  int tunes_ended = 0;
  relay.handled = [&](UINT message) {
    if (message == kTuneEnded) {
      ++tunes_ended;
      return;
    }
    if (osd_.exists) shown_during.push_back(osd_.text);
    EXPECT_TRUE(window_real_.state.program_change);
    taken.fetch_add(1);
  };

  EXPECT_EQ(window_real_.selector.SelectProgram(5), 1);
  EXPECT_TRUE(window_real_.state.program_change) << "the change goes on while the worker tunes";
  EXPECT_EQ(tables_.CurrentProgram()->programNumber, 5);
  EXPECT_TRUE(osd_.exists && osd_.text == "5") << "its number shows at once";
  EXPECT_TRUE(Entries("graph SelectDemuxProgram").empty()) << "it goes on the graph when the tune has ended";

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while ((window_real_.state.program_change || tuning_real_.IsTuning() != 0) &&
         std::chrono::steady_clock::now() < deadline) {
    zun::ui::PumpMessages();
    std::this_thread::yield();
  }
  remote.join();
  EXPECT_EQ(shown_during, (std::vector<std::string>{"5", "1", "1"}))
      << "the step waited; the digits showed; the commit waited";
  EXPECT_EQ(tunes_ended, 2);
  EXPECT_EQ(tuner_.Values("SetTuningValue"), (std::vector<long>{522166, 474000}))
      << "the held commit of row 1 tuned after the change";
  EXPECT_EQ(tables_.CurrentProgram()->programNumber, 1);
  EXPECT_TRUE(Entries("panel ProgramDown").empty()) << "the held step was replaced by the later commit";
  EXPECT_FALSE(window_real_.state.program_change);
  EXPECT_EQ(Graph().selected, 1);
  EXPECT_EQ(tune_graph_.stops, 2);
  EXPECT_EQ(tune_graph_.runs, 2) << "each tune runs the graph again at its end";
}

}  // namespace
}  // namespace zun::tvcore::testing
