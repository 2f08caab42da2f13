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

#include "chanvault/chanvault.h"
#include "clustora/clustora.h"
#include "guide/program_panel.h"
#include "panel/panel_layout.h"
#include "panel/tv_control_panel.h"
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
  TvControlPanelTest()
      : tables_(settings_, "C:\\ZunTV\\", lock_time_, &program_panel_),
        window_(
            zun::tvcore::WindowPorts{system_, programs_, peers_, timers_, tunelink_, graph_factory_, mixer_, tuning_,
                                     frame_, panel_, program_panel_, teletext_, password_, osd_, preview_, scan_},
            settings_, tables_) {
    program_panel_.window = &window_;
    FreqTable* table = SampleTable(6);
    tables_.SetQuickScanTable(zun::tvcore::CopyChannelTable(table));
    DeleTable(table);
    tables_.SetAllChannelTable(zun::tvcore::CopyChannelTable(nullptr));
    GroupIndex* groups = SampleGroups(6);
    tables_.SetGroups(zun::tvcore::CopyGroupList(groups));
    zun::tvcore::FreeGroupList(groups);
    tables_.SelectStartPage();
    tables_.RebuildProgramList();
    panel_.Attach(window_);
    panel_.neighbours.show_program_panel = [this](bool shown) {
      log_.push_back(std::string("program panel ") + (shown ? "shown" : "hidden"));
    };
  }

  void SetUp() override {
    ASSERT_EQ(window_.modes.BuildGraph(), 1);
    window_.state.initialised = true;
    ASSERT_EQ(window_.selector.SelectProgram(1), 1);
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
  Log log_;
  FakeSystem system_{log_};
  FakePrograms programs_{log_};
  FakePeers peers_{log_};
  FakeTimers timers_{log_};
  FakeTunelink tunelink_{log_};
  FakeGraphFactory graph_factory_{log_};
  FakeMixer mixer_{log_};
  FakeTuning tuning_{log_};
  FakeFrame frame_{log_};
  TvControlPanel panel_;
  FakeProgramPanel program_panel_{log_};
  FakeTeletext teletext_{log_};
  FakePassword password_{log_};
  FakeOsd osd_{log_};
  FakePreview preview_{log_};
  FakeScan scan_{log_};
  zun::tvcore::TvSettings settings_;
  int lock_time_ = 5000;
  zun::tvcore::ChannelTables tables_;
  zun::tvcore::TvWindowLogic window_;
};

TEST_F(TvControlPanelTest, RecordingFromTheCommandEndsInTheAutomaticName) {
  WritePrivateProfileString("HW_INFO", "SaveDrive", "C:\\", settings_.File().c_str());
  panel_.Run(PanelCommand::kStartRecord);
  ASSERT_EQ(panel_.PlayMode(), kModeRecord);
  EXPECT_EQ(window_.state.recording_path, "C:\\ZunRecord.tmp");
  EXPECT_TRUE(Logged("graph SetRecordFile C:\\ZunRecord.tmp"));
  // A running recording waits for nothing: only its stop leaves a file to move.
  EXPECT_FALSE(panel_.RecordingPending());
  const std::string final_name = panel_.Logic()->Recording().Base() + ".mpg";
  std::ofstream(zun::win::HostPath("C:\\ZunRecord.tmp"), std::ios::binary) << std::string(1000, 'r');

  panel_.Run(PanelCommand::kStopAll);
  EXPECT_EQ(panel_.PlayMode(), kModeLive);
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
  for (int expected : {zun::tvcore::kSourceComposite, zun::tvcore::kSourceSVideo, zun::tvcore::kSourceDvbt}) {
    panel_.Run(PanelCommand::kSwitchSource);
    EXPECT_EQ(window_.state.video_source, expected);
    // The analog inputs hide the lock lamp; DVB-T tunes and lights it.
    EXPECT_EQ(panel_.Logic()->lock_state, expected == zun::tvcore::kSourceDvbt ? 1 : -1);
  }
  panel_.Run(PanelCommand::kStartRecord);
  ASSERT_EQ(panel_.PlayMode(), kModeRecord);
  panel_.Run(PanelCommand::kSwitchSource);
  EXPECT_EQ(window_.state.video_source, zun::tvcore::kSourceDvbt);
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

// The program panel's window beside the panel's: the TV program's side of both, as the
// program wires them (the program panel asks the control panel to snap it).
class ProgramPanelSide final : public zun::guide::PanelHost,
                               public zun::guide::ProgramListHost,
                               public zun::guide::ProgramPanelOwner {
 public:
  explicit ProgramPanelSide(TvControlPanel& panel) : panel_(panel) {}
  bool docked = false;

  bool ChangeAllowed() override { return false; }
  const FreqProgram* FindProgram(int) override { return nullptr; }
  bool CheckProgramLock(const FreqProgram&) override { return true; }
  void SelectProgram(int) override {}
  const FreqProgram* RemoveProgramFromGroup(int) override { return nullptr; }
  bool IsTuning() override { return false; }
  void StopTuningThread() override {}
  bool ControlPanelRect(RECT* rect) override { return GetWindowRect(panel_.Handle(), rect) != 0; }
  bool Docked() override { return docked; }
  void SetDocked(bool value) override { docked = value; }
  void SendDock() override { SendMessage(panel_.Handle(), kDockProgramPanel, 0, 0); }
  void RunAddProgram(HWND) override {}
  void RefillRows() override {}
  void KeyDown(WPARAM, LPARAM) override {}
  void KeyUp(WPARAM, LPARAM) override {}
  void ClosePanel() override {}

 private:
  // WM_ZUN_DOCK_PROGRAM_PANEL.
  static constexpr UINT kDockProgramPanel = WM_USER + 100;
  TvControlPanel& panel_;
};

// Lets the windows' moves and the messages they cause arrive.
void Settle() {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

TEST_F(TvControlPanelTest, TheProgramPanelFollowsWhenDockedOrNearAndStaysOtherwise) {
  WritePrivateProfileString("HW_INFO", "ProgListSize", "0", zun::tvcore::kSettingsFile);
  ProgramPanelSide side(panel_);
  zun::guide::PanelModel model(side, 8);
  zun::guide::CProgramPanel list(model, side, side);
  ASSERT_TRUE(list.Create());
  panel_.neighbours.place_program_panel = [&](int x, int y, int width, int height) {
    SetWindowPos(list.Handle(), nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  };
  panel_.neighbours.program_panel_tall = [&] { return list.Layout().SizeMode() == 1; };
  panel_.neighbours.program_panel_docked = [&] { return side.docked; };
  panel_.neighbours.program_panel_rect = [&](RECT* rect) { return GetWindowRect(list.Handle(), rect) != 0; };
  const HWND control = panel_.Handle();
  auto move_panel = [&](int x, int y) {
    MoveWindow(control, x, y, zun::panel::layout::kWidth, zun::panel::layout::kHeight, TRUE);
    Settle();
  };
  auto move_list = [&](int x, int y) {
    SetWindowPos(list.Handle(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Settle();
  };
  auto place = [&] {
    RECT rect{};
    GetWindowRect(list.Handle(), &rect);
    return std::make_pair(rect.left, rect.top);
  };
  using Place = std::pair<LONG, LONG>;
  move_panel(100, 100);  // the short program panel's dock point: (820 - 50, 296 - 247)

  // Moved to within 10 pixels of its dock point, the program panel asks to be snapped.
  move_list(775, 45);
  EXPECT_EQ(place(), Place(770, 49));
  EXPECT_TRUE(side.docked);
  // Docked, it follows the panel.
  move_panel(150, 300);
  EXPECT_EQ(place(), Place(820, 249));
  EXPECT_TRUE(side.docked);
  // Moved away it is undocked and stays where it was put.
  move_list(10, 10);
  EXPECT_FALSE(side.docked);
  move_panel(100, 100);
  EXPECT_EQ(place(), Place(10, 10));
  // The panel moved so that its dock point comes within 10 pixels of the program panel.
  move_list(700, 300);
  move_panel(35, 347);  // dock point (755 - 50, 543 - 247) = (705, 296)
  EXPECT_EQ(place(), Place(705, 296));
  EXPECT_TRUE(side.docked);
  // Just beyond 10 pixels nothing snaps.
  move_list(10, 10);
  move_panel(46, 347);
  move_list(700, 300);  // 16 pixels left of the dock point (716, 296)
  EXPECT_FALSE(side.docked);
  move_panel(45, 347);  // dock point (715, 296): 15 pixels away
  EXPECT_EQ(place(), Place(700, 300));
  EXPECT_FALSE(side.docked);
}

}  // namespace
}  // namespace zun::panel
