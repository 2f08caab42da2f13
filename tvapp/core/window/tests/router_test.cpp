// The command router on fakes: the gate for every kind of message, the keys (Alt by bit 29
// of the key data, the arrows on release), the scheduled recording's packed parameters,
// the menu's states, the timers and the close requests.
#include "tvcore/window/command_router.h"

#include <cstring>
#include <string>

#include "ui/program_messages.h"
#include "ui/user.h"
#include "window_fakes.h"

namespace zun::tvcore::testing {
namespace {

// These are system message numbers below WM_USER, not commands of the tray program, yet the tests
// send both through the same Handle call, so the router has to decide on them too.
constexpr UINT kWmClose = 0x0010;
constexpr UINT kWmPowerBroadcast = 0x0218;

using RouterTest = WindowHarness;

// Which window state lets a command through to the table (the password messages pass in
// password mode; the lock gate's test shows them).
TEST_F(RouterTest, TheGateLetsCommandsThroughOnlyWhenTheWindowAcceptsThem) {
  StartedWithGraph();
  // The first four flags after the name are the state set before the message; to_table is the
  // outcome expected from it.
  struct Case {
    const char* state;
    bool initialised;
    bool closing;
    bool password;
    bool dialog;
    bool to_table;
  };
  // Each row after "running" flips exactly one flag of that row, so a failure points at the single
  // condition the gate got wrong.
  const Case cases[] = {
      {"running", true, false, false, false, true},
      {"before start-up ends", false, false, false, false, false},
      {"closing", true, true, false, false, false},
      {"panel dialog open", true, false, false, true, false},
      {"password dialog open", true, false, true, false, false},
  };
  for (const Case& c : cases) {
    // All four conditions are written for every row, since the rows share one window and a flag
    // left from the row before would refuse the next one for the wrong reason.
    window_.state.initialised = c.initialised;
    window_.state.closing = c.closing;
    window_.state.password_mode = c.password;
    panel_.dialog_open = c.dialog;
    log_.clear();
    const Routed routed = window_.router.Handle(WM_ZUN_SNAPSHOT, 0, 0);
    // The comparison gives a bool that is matched with to_table: for "running" the log must hold
    // exactly one panel Run, with command 2. The log was cleared for this row, so an earlier row's
    // entry cannot count.
    EXPECT_EQ(Entries("panel Run") == (Log{"panel Run 2"}), c.to_table) << c.state;
    EXPECT_TRUE(routed.to_default) << c.state << ": on to default handling either way";
  }
}

TEST_F(RouterTest, CloseRequestsAreRefusedOrDelayedButNeverReachDefaultDestruction) {
  StartedWithGraph();
  window_.state.initialised = false;
  // Default handling of a close destroys the window, so a refused close must also report
  // to_default false; merely doing nothing would still let the window go.
  Routed routed = window_.router.Handle(kWmClose, 0, 0);
  EXPECT_FALSE(routed.to_default) << "a close the gate refuses is dropped";
  EXPECT_FALSE(frame_.destroyed);
  window_.state.initialised = true;
  // The answer travels in result, not in to_default: the system reads the returned value as a
  // refusal of its power request.
  EXPECT_EQ(window_.router.Handle(kWmPowerBroadcast, 0, 0).result, kBroadcastQueryDeny);
  routed = window_.router.Handle(kWmClose, 0, 0);
  // An accepted close is carried out through the frame by the router itself, so to_default stays
  // false here as well.
  EXPECT_FALSE(routed.to_default);
  EXPECT_TRUE(frame_.destroyed);
}

struct KeyCase {
  UINT key;
  bool alt;
  std::string expect;  // the log entry the key leads to, empty for none
};

TEST_F(RouterTest, KeysSendTheirCommandsAndLettersNeedAlt) {
  StartedWithGraph();
  // The rows run in order on one window and build on each other: the second F11 returns from the
  // full screen that the first one set, and the left arrow takes back the 2048 that the right
  // arrow added (22527 to 20479).
  const KeyCase cases[] = {
      {VK_F1 + 10, false, "graph SetVideoPosition 0,0,1024,768"},  // F11: full screen
      {VK_F1 + 10, false, "graph SetVideoPosition 6,6,352,288"},   // and back
      {'M', false, ""},
      {'M', true, "panel Run 0"},
      {'V', true, "panel Run 1"},
      {'S', true, "panel Run 11"},
      {VK_RIGHT, false, "mixer SetVolume 22527 22527"},
      {VK_LEFT, false, "mixer SetVolume 20479 20479"},
      {VK_F1, true, "panel Run 9"},  // F-keys act with or without Alt
      {'X', false, ""},
  };
  for (const KeyCase& c : cases) {
    log_.clear();
    window_.router.OnKeyDown(c.key, c.alt ? kKeyContextAlt : 0);
    // A row without an expected entry passes only if the key logged nothing at all. For the others
    // one matching entry is enough, because a key such as F11 may log further work besides.
    bool found = c.expect.empty() ? log_.empty() : false;
    for (const std::string& entry : log_) found = found || entry == c.expect;
    EXPECT_TRUE(found) << c.key << (c.alt ? " with Alt" : "") << ": " << ::testing::PrintToString(log_);
  }
  EXPECT_FALSE(frame_.destroyed);
  // Alt+X comes after the table because it ends the window. The check before it shows that the
  // plain X in the table did not.
  window_.router.OnKeyDown('X', kKeyContextAlt);
  EXPECT_TRUE(frame_.destroyed) << "Alt+X";
}

TEST_F(RouterTest, ArrowsStepTheProgramOnRelease) {
  StartedWithGraph();
  program_panel_.SetNumbers(1, 1);
  window_.router.OnKeyDown(VK_DOWN, 0);
  EXPECT_TRUE(Entries("panel Program").empty()) << "nothing on the press";
  window_.router.OnKeyUp(VK_DOWN);
  window_.router.OnKeyUp(VK_UP);
  EXPECT_EQ(Entries("panel Program"), (Log{"panel ProgramDown", "panel ProgramUp"}));
  // OnKeyUp is called directly here and not through Handle, so the closing flag has to stop the
  // step inside the key path; the count stays at the two steps made before.
  window_.state.closing = true;
  window_.router.OnKeyUp(VK_UP);
  EXPECT_EQ(Entries("panel Program").size(), 2u) << "ignored while closing";
}

TEST_F(RouterTest, AScheduledRecordingStopsSwitchesSelectsAndRecords) {
  StartedWithGraph();
  // The minutes sit from bit 21 up and the source in the low bits: (90 << 21) | 2 is 90 minutes of
  // S-Video. The 32-bit shift leaves 11 bits for the minutes, so 2047 is the most that fits.
  window_.router.Handle(WM_ZUN_SCHED_RECORD, (90u << 21) | 2u, 5);
  // The router leaves the duration in the settings file, and the test reads it from there. The
  // default of 0 makes a value that was never written fail the check.
  EXPECT_EQ(GetPrivateProfileInt("HW_INFO", "CaptureTimeMin", 0, settings_.File().c_str()), 90u);
  EXPECT_EQ(GetPrivateProfileInt("HW_INFO", "IsCaptureTimeDuration", 0, settings_.File().c_str()), 1u);
  EXPECT_EQ(window_.state.video_source, VideoSource::kSVideo);
  // Only the entries whose order matters are kept. The input must be chosen and the preview built
  // and running before command 7 starts the recording, and command 4 must have stopped everything
  // before that.
  Log order;
  for (const std::string& entry : log_) {
    if (entry.rfind("panel Run", 0) == 0 || entry.rfind("graph SetAnalogInput", 0) == 0 ||
        entry.rfind("graph BuildAnalogPreview", 0) == 0 || entry == "graph Run") {
      order.push_back(entry);
    }
  }
  EXPECT_EQ(order,
            (Log{"panel Run 4", "graph SetAnalogInput 2", "graph BuildAnalogPreview", "graph Run", "panel Run 7"}))
      << "stop all, S-Video, run, record";

  // A scheduled recording of the locked program records it without asking its password.
  log_.clear();
  // Source 0 is DVB-T, and lParam then carries the program's position: 30 minutes of the program
  // in row 3.
  window_.router.Handle(WM_ZUN_SCHED_RECORD, (30u << 21) | 0u, 3);
  EXPECT_EQ(window_.state.video_source, VideoSource::kDvbt);
  // The switch back to DVB-T tunes the current program's channel; the scheduled program
  // is selected and recorded once that change has ended.
  EXPECT_TRUE(Entries("panel SelectByPosition").empty());
  // The recording must not have started yet, or it would record while the channel is still tuning.
  EXPECT_NE(Entries("panel Run").back(), "panel Run 7");
  // Ending the tune closes the program change, which lets the held selection and then the
  // recording run.
  EndTunes();
  EXPECT_EQ(Entries("panel SelectByPosition"), (Log{"panel SelectByPosition 3"}));
  const FreqProgram* recorded = tables_.CurrentProgram();
  // The length is bounded by the array, so a name that fills it without a terminating zero is
  // still read correctly.
  EXPECT_EQ(std::string(recorded->name, strnlen(recorded->name, sizeof recorded->name)), "Locked");
  EXPECT_TRUE(Entries("password").empty()) << "no lock gate";
  EXPECT_FALSE(window_.state.password_mode);
  EXPECT_EQ(Entries("panel Run").back(), "panel Run 7");
}

TEST_F(RouterTest, MenuStatesFollowTheSizeTheModeAndTheSource) {
  StartedWithGraph();
  // The limit is tested from both sides: height - 40 already belongs to the bar and opens no menu,
  // while height - 41 is the last line that does.
  EXPECT_FALSE(window_.router.OnRightButtonUp({100, window_.state.height - 40})) << "bottom 40 pixels";
  ASSERT_TRUE(window_.router.OnRightButtonUp({100, window_.state.height - 41}));
  // Each pair is enabled first, then checked: the small size is the current one, so it alone of
  // the sizes carries the mark.
  EXPECT_EQ(frame_.menu[kMenuSizeSmall], std::make_pair(true, true));
  EXPECT_EQ(frame_.menu[kMenuSizeMedium], std::make_pair(true, false));
  EXPECT_EQ(frame_.menu[kMenuFullScreen], std::make_pair(true, false));
  EXPECT_EQ(frame_.menu[kMenuProgramUp], std::make_pair(true, false));
  panel_.play_mode = PlayMode::kRecord;
  // The states are worked out again at each right click, so the mode and source changed between
  // the clicks show up without any other call.
  window_.router.OnRightButtonUp({10, 10});
  EXPECT_EQ(frame_.menu[kMenuFullScreen], std::make_pair(false, false)) << "greyed while recording";
  EXPECT_EQ(frame_.menu[kMenuPreview], std::make_pair(false, false)) << "not live";
  panel_.play_mode = PlayMode::kLive;
  window_.state.video_source = VideoSource::kComposite;
  window_.router.OnRightButtonUp({10, 10});
  EXPECT_EQ(frame_.menu[kMenuProgramDown], std::make_pair(false, false)) << "analog source";
  window_.state.video_source = VideoSource::kDvbt;
  // The source is back on DVB-T by now, and only the size differs from the first menu: the mark
  // moves from small to large and both stay enabled.
  window_.geometry.SetFixedSize(kMenuSizeLarge);
  window_.router.OnRightButtonUp({10, 10});
  EXPECT_EQ(frame_.menu[kMenuSizeLarge], std::make_pair(true, true));
  EXPECT_EQ(frame_.menu[kMenuSizeSmall], std::make_pair(true, false));
}

// The right-click menu's "16 Program Preview" starts the preview as F2 does, and a second
// choice asks the preview to end.
TEST_F(RouterTest, TheMenusPreviewItemStartsAndEndsThePreview) {
  StartedWithGraph();
  window_.router.OnMenuCommand(kMenuPreview);
  EXPECT_TRUE(window_.state.preview);
  EXPECT_EQ(Entries("preview Create"), (Log{"preview Create 1024x768"}));
  EXPECT_FALSE(frame_.shown) << "the mosaic takes the screen";
  // The second choice only asks the preview to stop. The window is given back later, by
  // TogglePreview and DestroyPreview, as the selector's tests do it.
  window_.router.OnMenuCommand(kMenuPreview);
  EXPECT_EQ(Entries("preview Stop").size(), 1u);
}

TEST_F(RouterTest, TimersDoTheirWork) {
  StartedWithGraph();
  // One tick does two jobs: it writes a mark to the settings file and switches the screen saver
  // off.
  window_.router.OnTimer(kTimerLiveness);
  char mark[32] = {};
  GetPrivateProfileString("HW_INFO", "WriteDisk", "", mark, sizeof(mark), settings_.File().c_str());
  EXPECT_STREQ(mark, "1time/50s");
  EXPECT_EQ(Entries("system screen-saver"), (Log{"system screen-saver off"}));

  // Cursor hiding: the third unchanged tick hides it; a horizontal move shows it again.
  frame_.cursor = {10, 10};
  // The first tick only takes note of the new position (10, 10), so after three ticks it has been
  // found unchanged twice. The fourth is the third unchanged one and hides the cursor.
  for (int tick = 0; tick < 3; ++tick) window_.router.OnTimer(kTimerCursor);
  EXPECT_TRUE(frame_.cursor_shown);
  window_.router.OnTimer(kTimerCursor);
  EXPECT_FALSE(frame_.cursor_shown);
  frame_.cursor = {11, 10};
  window_.router.OnTimer(kTimerCursor);
  EXPECT_TRUE(frame_.cursor_shown);

  // WM_USER + 3 takes the graph's events, whatever the gate says.
  window_.state.initialised = false;
  log_.clear();
  // Start-up counts as unfinished at this point, which would stop a table command; the graph's
  // events are still drained, exactly once.
  window_.router.Handle(kGraphEvent, 0, 0);
  EXPECT_EQ(Entries("graph DrainEvents").size(), 1u);
}

TEST_F(RouterTest, F6TwiceShowsAndRemovesTheProgramNumber) {
  StartedWithGraph();
  // F6 toggles, so a number left on screen from the start would make the first press remove it
  // instead of showing it.
  window_.picture.ShowOsd(kOsdDestroy);
  window_.router.OnKeyDown(VK_F1 + 5, 0);
  EXPECT_TRUE(osd_.exists);
  EXPECT_EQ(osd_.kind, kOsdProgramNumber);
  EXPECT_EQ(osd_.text, "1");
  window_.router.OnKeyDown(VK_F1 + 5, 0);
  EXPECT_FALSE(osd_.exists);
}

TEST_F(RouterTest, DigitsGoToTheTeletextWhileItIsVisible) {
  StartedWithGraph();
  teletext_.visible = true;
  window_.router.Handle(WM_ZUN_DIGIT, 4, 0);
  // The teletext gets the original message number along with the digit, so it can handle the
  // message as if it had been sent there.
  EXPECT_EQ(Entries("teletext Forward"), (Log{"teletext Forward " + std::to_string(WM_ZUN_DIGIT) + " 4"}));
  // A forwarded digit must not open a number entry as well, or it would also change the program.
  // The key beep is still given.
  EXPECT_FALSE(window_.state.digit_entry);
  EXPECT_EQ(system_.beeps, 1);
}

TEST_F(RouterTest, DoubleClicksOnTheVideoToggleFullScreen) {
  StartedWithGraph();
  window_.router.OnDoubleClick({100, window_.state.height - 30});
  EXPECT_FALSE(window_.state.full_screen) << "the bottom bar is not the video";
  window_.router.OnDoubleClick({100, 100});
  EXPECT_TRUE(window_.state.full_screen);
  // This point lies outside the small picture of 352 by 288 but inside the 1024 by 768 screen, so
  // it counts only in full screen.
  window_.router.OnDoubleClick({1000, 700});
  EXPECT_FALSE(window_.state.full_screen) << "anywhere in full screen";

  // An analog picture: two releases at one point within 500 ms.
  window_.state.video_source = VideoSource::kComposite;
  window_.router.OnLeftButtonUp({100, 100});
  // The clock is the test's own, so the gaps are exact. A release that fails to make a pair
  // becomes the first of the next: the third comes 300 ms after the second, and only its point is
  // wrong; the fourth matches the third in point and time.
  clock_.Advance(std::chrono::milliseconds(600));
  window_.router.OnLeftButtonUp({100, 100});
  EXPECT_FALSE(window_.state.full_screen) << "too slow";
  clock_.Advance(std::chrono::milliseconds(300));
  window_.router.OnLeftButtonUp({101, 100});
  EXPECT_FALSE(window_.state.full_screen) << "another point";
  clock_.Advance(std::chrono::milliseconds(300));
  window_.router.OnLeftButtonUp({101, 100});
  EXPECT_TRUE(window_.state.full_screen);
}

TEST_F(RouterTest, AScheduledWatchSwitchesToAnAnalogInputOnce) {
  StartedWithGraph();
  // wParam: the source as the scheduler numbers it, 1 composite and 0 DVB-T.
  window_.router.Handle(WM_ZUN_SCHED_WATCH, 1, 0);
  EXPECT_EQ(window_.state.video_source, VideoSource::kComposite);
  EXPECT_EQ(Entries("panel Run"), (Log{"panel Run 4", "panel Run 13"})) << "stop all, close the guide";
  log_.clear();
  // The same source again must not rebuild the graph, which would interrupt a picture that is
  // already showing.
  window_.router.Handle(WM_ZUN_SCHED_WATCH, 1, 0);
  EXPECT_TRUE(Entries("graph").empty()) << "already active";
  // For source 0, lParam names the program to watch, here row 4, which is on another channel and
  // so is reached only after the tunes have ended.
  window_.router.Handle(WM_ZUN_SCHED_WATCH, 0, 4);
  EXPECT_EQ(window_.state.video_source, VideoSource::kDvbt);
  EndTunes();
  EXPECT_EQ(tables_.CurrentProgram()->programNumber, 4);
  // The graph is given the program's id within its channel, not its row in the list: row 4 is
  // selected as 1.
  EXPECT_EQ(Graph().selected, 1) << "Scrambled, the first program of its channel";
}

TEST_F(RouterTest, TheVolumeButtonsRepeatWhileHeldAndStepOnceMoreOnRelease) {
  StartedWithGraph();
  const int w = window_.state.width;
  const int h = window_.state.height;
  // The four buttons share one block whose corner is at (w - 75, h - 32); the second numbers are
  // offsets into it. The points follow the window's size, so they hold if the start size changes.
  const POINT volume_up{w - 75 + 45, h - 32 + 15};
  const POINT volume_down{w - 75 + 4, h - 32 + 15};
  const POINT program_up{w - 75 + 25, h - 32 + 2};
  EXPECT_EQ(window_.geometry.ButtonAt(volume_up), FrameButton::kVolumeUp);
  EXPECT_EQ(window_.geometry.ButtonAt(volume_down), FrameButton::kVolumeDown);
  EXPECT_EQ(window_.geometry.ButtonAt(program_up), FrameButton::kProgramUp);
  window_.router.OnLeftButtonDown(volume_up);
  EXPECT_TRUE(timers_.Running(kTimerVolumeUp));
  // Calling the timer by hand stands for the button being held for one repeat.
  window_.router.OnTimer(kTimerVolumeUp);
  window_.router.OnLeftButtonUp(volume_up);
  // The release must stop the timer, or the volume would go on rising with the button up.
  EXPECT_FALSE(timers_.Running(kTimerVolumeUp));
  EXPECT_EQ(osd_.volume, 12) << "one step from the timer, one on release";
  window_.router.OnLeftButtonDown(program_up);
  window_.router.OnLeftButtonUp(program_up);
  // Press and release together give one program step, not one each.
  EXPECT_EQ(Entries("panel ProgramUp").size(), 1u);
}

// Each frame button's tool tip, at a point inside the button; nothing off the buttons, and
// nothing while the buttons are switched off, until the next size change rebuilds them.
TEST_F(RouterTest, EachFrameButtonHasItsToolTipWhileTheButtonsAreOn) {
  StartedWithGraph();
  window_.router.Handle(WM_ZUN_TOGGLE_PANEL, 0, 0);  // the control panel's button shows
  const int w = window_.state.width;
  const int h = window_.state.height;
  struct TipCase {
    POINT at;
    const char* tip;
  };
  // The last row lies midway along the bottom bar, between the buttons, and must give no tip.
  const TipCase cases[] = {
      {{w - 14, h - 17}, "Power Off (Alt + X)"},
      {{20, h - 15}, "Control Panel (Alt + C)"},
      {{w - 75 + 25, h - 32 + 2}, "Program Up (Up Arrow)"},
      {{w - 75 + 45, h - 32 + 15}, "Volume Up"},
      {{w - 75 + 4, h - 32 + 15}, "Volume Down"},
      {{w - 75 + 25, h - 32 + 28}, "Program Down (Down Arrow)"},
      {{w / 2, h - 15}, ""},
  };
  // An id of 0 means no button or no tip, and becomes an empty string without a text being looked
  // up.
  auto tip_at = [this](POINT at) {
    const UINT id = FrameButtonTip(window_.geometry.ButtonAt(at));
    return id != 0 ? TvText(id) : std::string();
  };
  for (const TipCase& c : cases) EXPECT_EQ(tip_at(c.at), c.tip) << c.at.x << "," << c.at.y;
  window_.geometry.ClearFrameButtons();
  for (const TipCase& c : cases) EXPECT_EQ(tip_at(c.at), "") << "switched off: " << c.tip;
  // The size passed is the one the window already has: the call itself rebuilds the buttons, even
  // if nothing changed.
  window_.geometry.OnSize(w, h);
  EXPECT_EQ(tip_at(cases[0].at), cases[0].tip) << "the size change rebuilt them";
}

TEST_F(RouterTest, ThePanelCommandsShowTheControlPanel) {
  StartedWithGraph();
  window_.router.Handle(WM_ZUN_TOGGLE_PANEL, 0, 0);
  EXPECT_TRUE(window_.state.panel_hidden);
  EXPECT_FALSE(panel_.visible);
  EXPECT_EQ(window_.geometry.ButtonAt({20, window_.state.height - 15}), FrameButton::kControlPanel)
      << "its frame button exists while it is hidden";
  // The setup command brings the hidden panel back before it runs command 11, the same one as
  // Alt+S.
  window_.router.Handle(WM_ZUN_SETUP, 0, 0);
  EXPECT_FALSE(window_.state.panel_hidden);
  EXPECT_TRUE(panel_.visible);
  EXPECT_EQ(Entries("panel Run"), (Log{"panel Run 11"}));
  // The button exists only while the panel is hidden, so the same point finds nothing once the
  // panel is back.
  EXPECT_EQ(window_.geometry.ButtonAt({20, window_.state.height - 15}), FrameButton::kNone);
  EXPECT_EQ(window_.router.Handle(WM_ZUN_PROGRAM_PANEL, 0, 0).to_default, true);
  window_.state.video_source = VideoSource::kComposite;
  const Routed refused = window_.router.Handle(WM_ZUN_PROGRAM_PANEL, 0, 0);
  EXPECT_FALSE(refused.to_default) << "analog: returns 0";
}

// A box that presses the power button while it is open.
class ClickingBox final : public zun::win::MessageBoxPresenter {
 public:
  explicit ClickingBox(std::function<void()> click) : click_(std::move(click)) {}
  // The callback runs inside Present, so the clicks reach the router while ShowMessage has not
  // returned, as they would from a real box's message loop.
  int Present(const zun::win::MessageBoxRequest&) override {
    click_();
    return IDOK;
  }

 private:
  std::function<void()> click_;
};

// The power button acts on its release: a release that comes while a box is open is
// ignored, though the button was pressed before the box opened; so is a whole click made
// while the box is open. Once the box is gone a click closes the window.
TEST_F(RouterTest, ThePowerButtonsReleaseIsIgnoredWhileABoxIsOpen) {
  StartedWithGraph();
  const POINT power{window_.state.width - 14, window_.state.height - 17};
  EXPECT_EQ(window_.geometry.ButtonAt(power), FrameButton::kPower);
  // This press comes before the box opens, so the router has to look at the moment of the release
  // and not at that of the press.
  window_.router.OnLeftButtonDown(power);
  EXPECT_FALSE(frame_.destroyed) << "the press alone closes nothing";
  ClickingBox release_in_box([&] { window_.router.OnLeftButtonUp(power); });
  {
    // The block limits how long the presenter is in place; it is gone before the next box is
    // prepared.
    zun::win::ScopedMessageBoxPresenter shown(release_in_box);
    window_.ShowMessage(nullptr, 6021, MB_OK);
  }
  EXPECT_FALSE(frame_.destroyed) << "released while a box was open";
  ClickingBox click_in_box([&] {
    window_.router.OnLeftButtonDown(power);
    window_.router.OnLeftButtonUp(power);
  });
  {
    zun::win::ScopedMessageBoxPresenter shown(click_in_box);
    window_.ShowMessage(nullptr, 6021, MB_OK);
  }
  EXPECT_FALSE(frame_.destroyed) << "clicked while a box was open";
  // The ignored clicks must leave nothing behind that blocks the button: an ordinary press and
  // release now closes the window.
  window_.router.OnLeftButtonDown(power);
  window_.router.OnLeftButtonUp(power);
  EXPECT_TRUE(frame_.destroyed);
}

}  // namespace
}  // namespace zun::tvcore::testing
