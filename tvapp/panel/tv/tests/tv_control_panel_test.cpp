// The control panel wired to the TV window's logic (the logic's other ports on recording
// fakes): the TV window's commands reach the panel's play modes and the graph switches
// they ask for, a finished recording gets its automatic name, mute and the channels go to
// the mixer and the volume display, the source cycles, and the TV window reads the panel's
// state through its port; the real program panel follows the panel's moves when docked.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "guide/program_panel.h"
#include "panel/panel_rules.h"
#include "panel/tv_control_panel.h"
#include "tv_panel_world.h"
#include "tvcore/layout/panel_layout.h"
#include "ui/testing/qt_app.h"
#include "win/paths.h"
#include "win/profile.h"
#include "window_fakes.h"

namespace zun::panel {
namespace {

namespace fs = std::filesystem;
using namespace zun::tvcore::testing;
using zun::tvcore::PanelCommand;

class TvControlPanelTest : public zun::ui::testing::QtApp {
 protected:
  TvControlPanelTest() {
    panel_.neighbours.show_program_panel = [this](bool shown) {
      log_.push_back(std::string("program panel ") + (shown ? "shown" : "hidden"));
    };
  }

  void SetUp() override {
    ASSERT_TRUE(world_.Start());
    log_.clear();
  }

  bool Logged(const std::string& entry) const { return std::find(log_.begin(), log_.end(), entry) != log_.end(); }

  std::string Setting(const char* section, const char* key) const {
    char value[MAX_PATH] = {};
    GetPrivateProfileString(section, key, "", value, sizeof(value), settings_.File().c_str());
    return value;
  }

  zun::win::VirtualClock clock_;
  zun::win::ScopedClock scoped_clock_{clock_};
  zun::win::ScriptedMessageBoxes boxes_;
  zun::win::ScopedMessageBoxPresenter presenter_{boxes_};
  testing::PanelOnTvWindow world_;
  Log& log_ = world_.log;
  TvControlPanel& panel_ = world_.panel;
  FakeOsd& osd_ = world_.osd;
  zun::tvcore::TvSettings& settings_ = world_.settings;
  zun::tvcore::TvWindowLogic& window_ = world_.window;
};

TEST_F(TvControlPanelTest, RecordingFromTheCommandEndsInTheAutomaticName) {
  WritePrivateProfileString("HW_INFO", "SaveDrive", "C:\\", settings_.File().c_str());
  panel_.Run(PanelCommand::kStartRecord);
  ASSERT_EQ(panel_.PlayMode(), PlayMode::kRecord);
  EXPECT_EQ(window_.state.recording_path, "C:\\ZunRecord.tmp");
  EXPECT_TRUE(Logged("graph SetRecordFile C:\\ZunRecord.tmp"));
  // A running recording waits for nothing: only its stop leaves a file to move.
  EXPECT_FALSE(panel_.RecordingPending());
  const std::string final_name = panel_.Logic()->Recording().Base() + ".mpg";
  std::ofstream(zun::win::HostPath("C:\\ZunRecord.tmp"), std::ios::binary) << std::string(1000, 'r');

  panel_.Run(PanelCommand::kStopAll);
  EXPECT_EQ(panel_.PlayMode(), PlayMode::kLive);
  EXPECT_FALSE(fs::exists(zun::win::HostPath("C:\\ZunRecord.tmp")));
  ASSERT_TRUE(fs::exists(zun::win::HostPath(final_name))) << final_name;
  EXPECT_EQ(fs::file_size(zun::win::HostPath(final_name)), 1000u);
  EXPECT_EQ(Setting("HW_INFO", "PlaybackFile"), final_name);
  EXPECT_FALSE(panel_.RecordingPending());
}

TEST_F(TvControlPanelTest, MuteAndChannelsReachTheMixerAndTheVolumeDisplay) {
  ASSERT_FALSE(panel_.Muted());
  panel_.SetMuted(true);  // the TV window flips the flag, the panel applies it
  panel_.Run(PanelCommand::kToggleMute);
  EXPECT_TRUE(Logged("mixer SetChannelMode 2"));
  EXPECT_EQ(osd_.mute_state, zun::tvcore::kAudioMuted);
  log_.clear();
  panel_.SetMuted(false);
  panel_.Run(PanelCommand::kToggleMute);
  EXPECT_TRUE(Logged("mixer SetChannelMode 3"));
  EXPECT_EQ(osd_.mute_state, zun::tvcore::kAudioBoth);

  // The TV window's channel cycle tells the panel, which shows the state.
  window_.picture.SetAudioChannel(zun::tvcore::kAudioLeft);
  EXPECT_EQ(panel_.AudioState(), zun::tvcore::kAudioLeft);
  EXPECT_TRUE(panel_.Logic()->left_on);
  EXPECT_FALSE(panel_.Logic()->right_on);
}

TEST_F(TvControlPanelTest, SourceCyclesOnlyInLiveViewing) {
  for (const zun::tvcore::VideoSource expected :
       {zun::tvcore::VideoSource::kComposite, zun::tvcore::VideoSource::kSVideo, zun::tvcore::VideoSource::kDvbt}) {
    panel_.Run(PanelCommand::kSwitchSource);
    world_.EndTunes();
    EXPECT_EQ(window_.state.video_source, expected);
    // The analog inputs hide the lock lamp; DVB-T tunes and lights it.
    EXPECT_EQ(panel_.Logic()->lock_state, expected == zun::tvcore::VideoSource::kDvbt ? 1 : -1);
  }
  panel_.Run(PanelCommand::kStartRecord);
  ASSERT_EQ(panel_.PlayMode(), PlayMode::kRecord);
  panel_.Run(PanelCommand::kSwitchSource);
  EXPECT_EQ(window_.state.video_source, zun::tvcore::VideoSource::kDvbt);
  panel_.Run(PanelCommand::kStopAll);
}

TEST_F(TvControlPanelTest, ProgramPanelTogglesOnlyForDvbtLive) {
  panel_.SetProgramPanelShown(true);
  panel_.Run(PanelCommand::kToggleProgramPanel);
  EXPECT_TRUE(Logged("program panel shown"));
  log_.clear();
  panel_.Run(PanelCommand::kSwitchSource);
  EXPECT_FALSE(panel_.ProgramPanelShown());  // hidden by the switch to an analog input
  EXPECT_TRUE(Logged("program panel hidden"));
}

TEST_F(TvControlPanelTest, TheWindowIsMadeHiddenWithItsTitle) {
  HWND handle = panel_.Handle();
  ASSERT_NE(handle, nullptr);
  char title[64] = {};
  GetWindowText(handle, title, sizeof(title));
  EXPECT_STREQ(title, "Control Panel (Alt + C)");
  EXPECT_FALSE(IsWindowVisible(handle));
  EXPECT_EQ(panel_.Handle(), handle);
}

// Lets the windows' moves and the messages they cause arrive.
void Settle() {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The control panel and the program panel reckon their dock point on the same screen, the
// one the windows show on (here the offscreen platform's), where it is moved in to show the
// program panel whole.
TEST_F(TvControlPanelTest, TheProgramPanelFollowsWhenDockedOrNearAndStaysOtherwise) {
  WritePrivateProfileString("HW_INFO", "ProgListSize", "0", zun::tvcore::kSettingsFile);
  world_.system.screen_width = GetSystemMetrics(SM_CXSCREEN);
  world_.system.screen_height = GetSystemMetrics(SM_CYSCREEN);
  testing::ProgramPanelSide side(panel_);
  zun::guide::PanelModel model(side, 8);
  zun::guide::CProgramPanel list(model, side, side);
  ASSERT_TRUE(list.Create());
  testing::WireProgramPanel(panel_, list, side);
  const HWND control = panel_.Handle();
  auto move_panel = [&](int x, int y) {
    MoveWindow(control, x, y, zun::panel::layout::kWidth, zun::panel::layout::kHeight, TRUE);
    Settle();
  };
  auto move_list = [&](int x, int y) {
    SetWindowPos(list.Handle(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Settle();
  };
  using Place = std::pair<LONG, LONG>;
  auto place = [&] {
    RECT rect{};
    GetWindowRect(list.Handle(), &rect);
    return Place(rect.left, rect.top);
  };
  // The short program panel's dock point for the control panel at (x, y).
  auto dock = [&](int x, int y) {
    const zun::panel::ProgramPanelPlace spot =
        zun::panel::SnapProgramPanel(x + zun::panel::layout::kWidth, y + zun::panel::layout::kHeight, false);
    return Place(spot.x, spot.y);
  };
  move_panel(40, 100);

  // Moved to within 10 pixels of its dock point, the program panel asks to be snapped.
  move_list(dock(40, 100).first + 5, dock(40, 100).second - 4);
  EXPECT_EQ(place(), dock(40, 100));
  EXPECT_TRUE(side.docked);
  // Docked, it follows the panel.
  move_panel(30, 300);
  EXPECT_EQ(place(), dock(30, 300));
  EXPECT_TRUE(side.docked);
  // Moved away it is undocked and stays where it was put.
  move_list(10, 10);
  EXPECT_FALSE(side.docked);
  move_panel(40, 100);
  EXPECT_EQ(place(), Place(10, 10));
  // The panel moved so that its dock point comes within 10 pixels of the program panel.
  const Place near = dock(35, 347);
  move_list(near.first - 5, near.second + 4);
  move_panel(35, 347);
  EXPECT_EQ(place(), near);
  EXPECT_TRUE(side.docked);
  // Just beyond 10 pixels nothing snaps.
  move_list(10, 10);
  move_panel(35, 100);
  const Place far = dock(35, 347);
  move_list(far.first, far.second - 16);
  EXPECT_FALSE(side.docked);
  move_panel(35, 347);
  EXPECT_EQ(place(), Place(far.first, far.second - 16));
  EXPECT_FALSE(side.docked);
}

}  // namespace
}  // namespace zun::panel
