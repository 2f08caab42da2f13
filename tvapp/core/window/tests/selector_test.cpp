// Program selection on fakes: a program change tunes only a changed channel, three failed
// tunes, the digit cases, the lock gate with the tray program restricted around the
// password, the commands that arrive while a change pumps messages, and the panel's rows
// after StartCurrentProgram.
#include "title/title.h"
#include "ui/program_messages.h"
#include "window_fakes.h"

namespace zun::tvcore::testing {
namespace {

using SelectorTest = WindowHarness;

TEST_F(SelectorTest, ASecondProgramOfTheTunedChannelIsNotTunedAgain) {
  StartedWithGraph();
  EXPECT_EQ(window_.selector.SelectProgram(2), 1);
  EXPECT_TRUE(Entries("tune").empty()) << "same channel";
  EXPECT_EQ(Graph().selected, 2);
  EXPECT_EQ(Graph().demux_names, (std::vector<std::string>{"Alpha", "Radio", "Locked"}));
  EXPECT_TRUE(window_.state.audio_only) << "Radio has sound only";
  EXPECT_EQ(panel_.name_text, "Alpha") << "the name of the program current before the change";
  EXPECT_EQ(panel_.lock_indicator, 1);

  EXPECT_EQ(window_.selector.SelectProgram(4), 1);
  EndTunes();
  EXPECT_EQ(Entries("tune"), (Log{"tune 522166", "tune ended 522166"}));
  EXPECT_TRUE(window_.state.no_video) << "Scrambled shows the no-video picture";
  EXPECT_FALSE(window_.state.audio_only);
  EXPECT_EQ(Graph().demux_names, (std::vector<std::string>{"Scrambled", "Extra 5", "Extra 6"}));
}

// From the moment a change goes on, the picture area shows nothing of the program shown
// before: the picture is taken away before the tune and before the selection; a change that
// cannot go on leaves the picture alone; the preview's end takes away the last cell's
// picture before the video shows again. A change that tunes (the other channel) gives the
// window back to its messages, and so to its painting, with the picture taken away and the
// new program's number and name in place while its tune runs, and goes on when the tune
// has ended.
TEST_F(SelectorTest, AChangeTakesTheOldPictureAwayAndShowsTheNewProgramBeforeItTunes) {
  StartedWithGraph();
  const auto order_of = [this](const std::string& what) {
    for (std::size_t i = 0; i < log_.size(); ++i) {
      if (log_[i].rfind(what, 0) == 0) return static_cast<int>(i);
    }
    return -1;
  };
  struct Change {
    int number;
    std::string name;
    bool tunes;
  };
  for (const Change& change : {Change{2, "Radio", false}, Change{4, "Scrambled", true}, Change{1, "Alpha", true}}) {
    SCOPED_TRACE(change.name);
    log_.clear();
    window_.picture.ShowOsd(kOsdDestroy);
    ASSERT_EQ(window_.selector.SelectProgram(change.number), 1);
    // What the window paints as soon as the selection returns.
    const int cleared = order_of("graph ClearVideo");
    ASSERT_GE(cleared, 0);
    EXPECT_TRUE(osd_.exists && osd_.text == std::to_string(change.number)) << "the new number shows";
    ASSERT_NE(tables_.CurrentProgram(), nullptr);
    EXPECT_EQ(tables_.CurrentProgram()->name, change.name) << "the name the control panel paints";
    EXPECT_EQ(window_.state.program_change, change.tunes) << "a change that tunes is still on";
    EXPECT_EQ(tuning_.started.has_value(), change.tunes);
    if (change.tunes) {
      EXPECT_LT(cleared, order_of("tune ")) << "the picture goes before the tune";
      EXPECT_EQ(order_of("graph SelectDemuxProgram"), -1) << "nothing goes on the graph while it tunes";
      EndTunes();
      EXPECT_FALSE(window_.state.program_change);
    }
    EXPECT_LT(cleared, order_of("graph SelectDemuxProgram"));
    EXPECT_EQ(Graph().selected, tables_.CurrentProgram()->id);
    EXPECT_EQ(panel_.lock_indicator, 1);
  }
  log_.clear();
  EXPECT_EQ(window_.selector.SelectProgram(99), 0);
  EXPECT_TRUE(Entries("graph ClearVideo").empty()) << "no such program: the picture shown stays";

  window_.router.Handle(WM_ZUN_PREVIEW, 0, 0);
  ASSERT_TRUE(window_.state.preview);
  log_.clear();
  window_.selector.TogglePreview();
  window_.selector.DestroyPreview();
  const int cleared = order_of("graph ClearVideo");
  ASSERT_GE(cleared, 0);
  EXPECT_LT(cleared, order_of("graph ShowVideo 1"));
}

// What happens in the window while a change tunes decides how it ends: the tune's end puts
// the program on the graph only where it still belongs; a selection that waits for the
// change ends a tune without lock without the message of a lost program and runs; a tune
// that another thread's tune keeps from starting ends the change without a word; a tune
// that ends while the window closes is finished and nothing more.
TEST_F(SelectorTest, WhatHappensDuringAChangesTuneDecidesItsEnd) {
  StartedWithGraph();
  // The tables lose the program while it tunes.
  ASSERT_EQ(window_.selector.SelectProgram(5), 1);
  tables_.SetCurrentProgram(FindProgram(tables_.ProgramList(), 1));
  EndTunes();
  EXPECT_TRUE(Entries("graph SelectDemuxProgram").empty()) << "no longer the current program";
  EXPECT_FALSE(window_.state.program_change);

  // A newer selection waits while the tune finds no lock: no further try, no message.
  log_.clear();
  tuning_.lock[522166] = 0;
  program_panel_.SetNumbers(2, 2);
  window_.state.tuned = false;
  ASSERT_EQ(window_.selector.SelectProgram(6), 1);
  tuning_.during = [this] { window_.router.Handle(WM_ZUN_PROGRAM_STEP, 1, 0); };  // up, to Alpha
  EndTunes();
  EXPECT_EQ(Entries("tune 522166"), (Log{"tune 522166"}));
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Entries("panel ProgramUp").size(), 1u) << "the held step ran";
  EXPECT_EQ(Graph().selected, 1) << "Alpha plays, its channel tuned again";
  EXPECT_FALSE(window_.state.program_change);

  // Another thread tunes (a scan): the change ends at once, without a word, and the next
  // selection tunes.
  log_.clear();
  tuning_.lock.clear();
  tuning_.elsewhere = true;
  window_.state.tuned = false;
  EXPECT_EQ(window_.selector.SelectProgram(5), 0);
  EXPECT_EQ(Entries("tune"), (Log{"tune 522166 refused"}));
  EXPECT_FALSE(window_.state.program_change);
  EXPECT_FALSE(window_.state.tuned);
  EXPECT_EQ(panel_.lock_indicator, 0);
  EXPECT_TRUE(Boxes().empty());

  // The window closes while the change tunes: its shutdown takes the tune's end, which
  // puts nothing on the graph.
  log_.clear();
  tuning_.elsewhere = false;
  ASSERT_EQ(window_.selector.SelectProgram(5), 1);
  window_.state.closing = true;
  EndTunes();
  EXPECT_EQ(Entries("tune ended"), (Log{"tune ended 522166"}));
  EXPECT_TRUE(Entries("graph SelectDemuxProgram").empty());
}

TEST_F(SelectorTest, ThreeFailedTunesLoseTheProgram) {
  StartedWithGraph();
  tuning_.lock[522166] = 0;
  EXPECT_EQ(window_.selector.SelectProgram(5), 1) << "its tune runs";
  EndTunes();
  EXPECT_EQ(Entries("tune 522166"), (Log{"tune 522166", "tune 522166", "tune 522166"}));
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].substr(0, 29), "You lost the current program.");
  EXPECT_EQ(boxes_.Shown()[0].type & MB_TOPMOST, MB_TOPMOST);
  EXPECT_EQ(boxes_.Shown()[0].owner, nullptr);
  EXPECT_EQ(panel_.lock_indicator, 0);
  EXPECT_EQ(window_.state.last_channel_id, 2) << "the failed channel's";
  EXPECT_TRUE(window_.state.tuned) << "the tuned flag keeps its earlier value";
  EXPECT_FALSE(window_.state.program_change);
}

TEST_F(SelectorTest, TeletextLanguageFollowsAProgramThatHasTeletext) {
  StartedWithGraph();
  password_.during = [this] {
    password_.SetText("1234");
    password_.PressOk();
  };
  EXPECT_EQ(teletext_.charset, 0x656E67u);
  ASSERT_EQ(window_.selector.SelectProgram(3), 1);
  EXPECT_EQ(teletext_.charset, 0x646575u);
  ASSERT_EQ(window_.selector.SelectProgram(1), 1);
  EXPECT_EQ(teletext_.charset, 0x646575u) << "a program without teletext leaves it";
}

// The digit cases: what the OSD shows and which row is selected when.
struct DigitCase {
  int rows;
  std::vector<int> digits;
  std::vector<std::string> shown;
  int selected_at_once;  // row selected before the time-out (0: none)
  int selected_after;    // row selected by the time-out (0: none)
};

class DigitEntry : public WindowHarness, public ::testing::WithParamInterface<DigitCase> {
 protected:
  DigitEntry() : WindowHarness(GetParam().rows) {}
};

TEST_P(DigitEntry, ShowsTheNumberAndSelectsItsRow) {
  const DigitCase& c = GetParam();
  StartedWithGraph();
  window_.picture.ShowOsd(kOsdDestroy);
  std::vector<std::string> shown;
  for (int digit : c.digits) {
    window_.router.Handle(WM_ZUN_DIGIT, static_cast<WPARAM>(digit), 0);
    if (osd_.exists && osd_.kind == kOsdText) shown.push_back(osd_.text);
  }
  EXPECT_EQ(shown, c.shown);
  const auto selected = [this]() -> int {
    if (Entries("graph SelectDemuxProgram").empty()) return 0;
    return tables_.CurrentProgram()->programNumber;
  };
  EXPECT_EQ(selected(), c.selected_at_once);
  if (c.selected_after != 0) {
    EXPECT_TRUE(timers_.Running(kTimerDigits));
    window_.router.OnTimer(kTimerDigits);
    EndTunes();
    EXPECT_EQ(selected(), c.selected_after);
    EXPECT_EQ(program_panel_.current, c.selected_after);
  }
  EXPECT_FALSE(timers_.Running(kTimerDigits));
  EXPECT_EQ(system_.beeps, static_cast<int>(c.digits.size())) << "each remote digit beeps";
}

INSTANTIATE_TEST_SUITE_P(Cases, DigitEntry,
                         ::testing::Values(DigitCase{15, {1, 2}, {"1", "12"}, 0, 12},
                                           DigitCase{8, {1, 2}, {"1", "1"}, 1, 0}, DigitCase{15, {0, 5}, {"5"}, 0, 5}));

TEST_F(SelectorTest, TheLockGateRestrictsTheRemoteAroundThePassword) {
  StartedWithGraph();
  char remote[64] = {};
  ASSERT_GT(GetRemoteTitle(TITLE_KIND_TERRESTRIAL, remote, sizeof(remote)), 0);
  peers_.running.insert(remote);
  // The remote's digits and OK reach the dialog through the window's commands.
  password_.during = [this] {
    for (int digit : {1, 2, 3, 4, 5, 6, 7}) window_.router.Handle(WM_ZUN_DIGIT, static_cast<WPARAM>(digit), 0);
    EXPECT_EQ(password_.Text(), "123456") << "at most 6 characters";
    password_.SetText("1234");
    window_.router.Handle(WM_ZUN_PROGRAM_STEP, 1, 0);  // refused while the dialog is open
    window_.router.Handle(WM_ZUN_PASSWORD_OK, 0, 0);
  };
  const std::string restrict = "post " + std::string(remote) + " " + std::to_string(WM_ZUN_REMOTE_RESTRICT) + " 0 1";
  const std::string release = "post " + std::string(remote) + " " + std::to_string(WM_ZUN_REMOTE_RELEASE) + " 0 1";
  window_.router.Handle(WM_ZUN_DIGIT, 3, 0);
  window_.router.OnTimer(kTimerDigits);
  Log order;
  for (const std::string& entry : log_) {
    if (entry == restrict || entry == release || entry.rfind("password", 0) == 0 ||
        entry.rfind("panel Disable", 0) == 0 || entry.rfind("panel Enable", 0) == 0 ||
        entry.rfind("panel ProgramUp", 0) == 0) {
      order.push_back(entry);
    }
  }
  EXPECT_EQ(order, (Log{"panel Disable", restrict, "password RunModal", "password ended", release, "panel Enable"}));
  EXPECT_EQ(Graph().selected, 3) << "the right password selects it";
  EXPECT_FALSE(window_.state.password_mode);

  log_.clear();
  password_.during = [this] {
    password_.SetText("12345");
    password_.PressOk();
  };
  window_.router.Handle(WM_ZUN_DIGIT, 1, 0);
  window_.router.OnTimer(kTimerDigits);
  window_.router.Handle(WM_ZUN_DIGIT, 3, 0);
  window_.router.OnTimer(kTimerDigits);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0], "Password is not right !");
  EXPECT_EQ(boxes_.Shown()[0].caption, "Error");
  EXPECT_EQ(Graph().selected, 1) << "a wrong password leaves the program";
}

TEST_F(SelectorTest, AnEmptyPasswordMatchesOnlyAnEmptyEntry) {
  StartedWithGraph();
  FreqProgram* locked = FindProgram(tables_.ProgramList(), 3);
  locked->password[0] = '\0';
  password_.during = [this] { password_.PressOk(); };
  EXPECT_EQ(window_.selector.CheckProgramLock(locked, true), 1);
  password_.during = [this] {
    password_.SetText("0");
    password_.PressOk();
  };
  EXPECT_EQ(window_.selector.CheckProgramLock(locked, false), 0);
  EXPECT_TRUE(Boxes().empty()) << "no error asked for";
  password_.during = nullptr;
  EXPECT_EQ(window_.selector.CheckProgramLock(locked, true), 0) << "Cancel";
  EXPECT_TRUE(Boxes().empty());
}

// Commands that arrive while a change pumps messages wait for its end; the latest of them
// runs, and a close asked for meanwhile is carried out after it.
TEST_F(SelectorTest, SelectionsDuringAChangeAreHeldAndTheLatestRunsAfterwards) {
  StartedWithGraph();
  program_panel_.SetNumbers(1, 1);
  tuning_.during = [this] {
    window_.router.Handle(WM_ZUN_PROGRAM_STEP, 0, 0);  // down
    window_.router.Handle(WM_ZUN_DIGIT, 2, 0);
    window_.router.OnTimer(kTimerDigits);  // commit row 2: the latest selection
    window_.router.Handle(WM_ZUN_CLOSE_TV, 0, 0);
    EXPECT_TRUE(window_.state.program_change) << "the outer change still runs";
    EXPECT_FALSE(frame_.destroyed);
  };
  EXPECT_EQ(window_.selector.SelectProgram(5), 1);
  EndTunes();
  EXPECT_EQ(Entries("tune"), (Log{"tune 522166", "tune ended 522166", "tune 474000", "tune ended 474000"}))
      << "the held commit ran after the change";
  EXPECT_EQ(Graph().selected, 2);
  EXPECT_TRUE(Entries("panel ProgramDown").empty()) << "the earlier held step was replaced";
  EXPECT_TRUE(frame_.destroyed) << "the close ran when the change had ended";
  EXPECT_FALSE(window_.state.program_change);
}

// A selection asked from a message that a tune (not a program change) pumps, of a program
// on another channel, would be refused as a nested tune: it changes nothing at all, so the
// program playing and what the window says about it stay together.
TEST_F(SelectorTest, ASelectionThatCannotTuneFromInsideATuneLeavesEverythingAsItWas) {
  StartedWithGraph();
  window_.picture.ShowOsd(kOsdDestroy);
  panel_.name_text = "before";
  const FreqProgram* before = tables_.CurrentProgram();
  const WindowState was = window_.state;
  const int was_lock = panel_.lock_indicator;
  log_.clear();
  int result = -1;
  tuning_.during = [&] { result = window_.selector.SelectProgram(5); };
  FreqChannel channel{};
  channel.frequencyKHz = 522166;
  tuning_.TuneChannel(channel);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(tables_.CurrentProgram(), before);
  EXPECT_EQ(window_.state.last_channel_id, was.last_channel_id);
  EXPECT_EQ(window_.state.tuned, was.tuned);
  EXPECT_EQ(window_.state.teletext_charset, was.teletext_charset);
  EXPECT_EQ(window_.state.no_video, was.no_video);
  EXPECT_EQ(window_.state.audio_only, was.audio_only);
  EXPECT_FALSE(window_.state.program_change);
  EXPECT_EQ(panel_.name_text, "before");
  EXPECT_EQ(panel_.lock_indicator, was_lock);
  EXPECT_FALSE(osd_.exists) << "no program number shown";
  EXPECT_EQ(Entries("tune"), (Log{"tune 522166"})) << "only the outer tune";
  EXPECT_TRUE(Entries("teletext").empty());
  EXPECT_TRUE(Entries("graph").empty());
}

// The remote ends the preview while a cell of the other channel tunes: the end's selection
// of the program watched before waits for the cell's tune and then plays that program,
// under its own name, instead of the cell's.
TEST_F(SelectorTest, ThePreviewEndedWhileACellTunesPlaysTheProgramItSelects) {
  StartedWithGraph();
  window_.router.Handle(WM_ZUN_PREVIEW, 0, 0);
  ASSERT_TRUE(window_.state.preview);
  window_.state.preview_next = 5;  // Extra 5, on the channel not tuned
  tuning_.during = [this] {
    // What the preview frame's end does (PreviewWiring::EndPreview) without a pick.
    window_.state.tuned = false;
    window_.selector.SelectProgram(window_.state.preview_saved_position);
    window_.selector.TogglePreview();
    window_.selector.DestroyPreview();
  };
  bool audio_only = false;
  std::string name;
  EXPECT_EQ(window_.selector.NextPreviewProgram(&audio_only, &name), 0) << "the cell is not shown";
  EndTunes();
  EXPECT_EQ(Entries("tune"), (Log{"tune 522166", "tune 474000", "tune ended 474000"}))
      << "the end's selection tuned after the cell";
  ASSERT_NE(tables_.CurrentProgram(), nullptr);
  EXPECT_EQ(tables_.CurrentProgram()->programNumber, 1);
  EXPECT_EQ(Graph().selected, 1) << "Alpha plays";
  EXPECT_EQ(Graph().demux_names, (std::vector<std::string>{"Alpha", "Radio", "Locked"}));
  EXPECT_EQ(window_.state.last_channel_id, 1);
  EXPECT_TRUE(window_.state.tuned);
  EXPECT_FALSE(window_.state.program_change);
}

TEST_F(SelectorTest, AFailedLiveRebuildLeavesNoGraphAndTheNextSelectionBuildsAgain) {
  StartedWithGraph();
  graph_factory_.refuse.insert("BuildDVBTGraph");
  EXPECT_EQ(window_.modes.SetPlayMode(PlayMode::kLive, "", 0), PlayMode::kLive);
  EXPECT_EQ(Graph().Mode(), GraphMode::kNone);
  EXPECT_TRUE(window_.state.no_video) << "the no-video picture";
  EXPECT_EQ(window_.selector.SelectProgram(2), 0) << "no graph can be built yet";
  graph_factory_.refuse.clear();
  log_.clear();
  EXPECT_EQ(window_.selector.SelectProgram(2), 1);
  EXPECT_EQ(Graph().Mode(), GraphMode::kDvbtLive);
  EXPECT_EQ(Entries("graph BuildDVBTGraph").size(), 1u);
  EXPECT_EQ(Graph().selected, 2);
}

// The preview walks the playable programs (neither scrambled nor locked), tunes only when
// the channel changes, moves on past a channel that does not lock, and gives the window
// back as it was.
TEST_F(SelectorTest, ThePreviewWalksThePlayableProgramsAndGivesTheWindowBack) {
  StartedWithGraph();
  window_.router.Handle(WM_ZUN_PREVIEW, 0, 0);
  ASSERT_TRUE(window_.state.preview);
  EXPECT_FALSE(frame_.shown);
  EXPECT_EQ(Entries("preview Create"), (Log{"preview Create 1024x768"}));
  EXPECT_EQ(Entries("graph ShowVideo"), (Log{"graph ShowVideo 0"}));

  struct Step {
    int position;
    bool audio_only;
    std::string name;
  };
  std::vector<Step> steps;
  tuning_.lock[522166] = 0;
  for (int i = 0; i < 5; ++i) {
    bool audio_only = true;
    std::string name;
    const int position = window_.selector.NextPreviewProgram(&audio_only, &name);
    steps.push_back({position, audio_only, name});
  }
  const std::vector<Step> wanted = {
      {1, false, "Alpha"}, {2, true, "Radio"}, {0, false, ""}, {0, false, ""}, {1, false, "Alpha"}};
  ASSERT_EQ(steps.size(), wanted.size());
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    EXPECT_EQ(steps[i].position, wanted[i].position) << i;
    EXPECT_EQ(steps[i].audio_only, wanted[i].audio_only) << i;
    EXPECT_EQ(steps[i].name, wanted[i].name) << i;
  }
  // Alpha and Radio share the tuned channel; Locked and Scrambled are passed over; Extra 5
  // and Extra 6 do not lock (a channel that did not lock is tried again); the walk wraps
  // and tunes channel 1 again.
  EXPECT_EQ(Entries("tune"), (Log{"tune 522166", "tune 522166", "tune 474000"}));

  window_.router.Handle(WM_ZUN_PREVIEW, 0, 0);
  EXPECT_EQ(Entries("preview Stop").size(), 1u) << "a second request asks the frame to end";
  window_.selector.TogglePreview();
  window_.selector.DestroyPreview();
  EXPECT_FALSE(window_.state.preview);
  EXPECT_TRUE(frame_.shown);
  EXPECT_EQ(Entries("graph ShowVideo").back(), "graph ShowVideo 1");
  EXPECT_TRUE(timers_.Running(kTimerIdle));
}

TEST_F(SelectorTest, StartCurrentProgramFallsBackToTheFirstProgram) {
  StartedWithGraph();
  tables_.SetCurrentProgram(nullptr);
  window_.selector.StartCurrentProgram();
  EndTunes();
  EXPECT_EQ(program_panel_.current, 1);
  EXPECT_EQ(Graph().selected, 1);
  EXPECT_EQ(Entries("tune 474000"), (Log{"tune 474000"})) << "the tuned flag was cleared";
}

// StartCurrentProgram (after the setup sheet or the first-run scan) redraws the program
// panel's list, which empties it, and puts the group's rows back, whether the lock gate lets
// the current program through or not: a digit entered afterwards still finds its program.
class StartCurrentProgramRows : public WindowHarness, public ::testing::WithParamInterface<bool> {};

TEST_P(StartCurrentProgramRows, LeaveThePanelListingTheRowsTheDigitsSelectBy) {
  const bool refused = GetParam();
  StartedWithGraph();
  const std::vector<int> rows = program_panel_.rows;
  ASSERT_GE(rows.size(), 3u);
  if (refused) {
    tables_.SetCurrentProgram(FindProgram(tables_.ProgramList(), 3));
    program_panel_.SetNumbers(3, 3);
    password_.during = [this] { password_.PressCancel(); };
  }
  window_.selector.StartCurrentProgram();
  EndTunes();
  EXPECT_EQ(program_panel_.rows, rows);
  password_.during = nullptr;
  window_.router.Handle(WM_ZUN_DIGIT, 2, 0);
  window_.router.OnTimer(kTimerDigits);
  EndTunes();
  EXPECT_EQ(Graph().selected, 2) << "the digit's row selects its program";
}

INSTANTIATE_TEST_SUITE_P(LockGate, StartCurrentProgramRows, ::testing::Values(false, true));

}  // namespace
}  // namespace zun::tvcore::testing
