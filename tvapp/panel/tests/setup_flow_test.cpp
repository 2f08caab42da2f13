// The setup flow: page sets, the state that refuses it, OK and Cancel with the table
// backup and the pages' commits, and a running dump stopped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "panel/panel_rules.h"
#include "panel/setup_flow.h"
#include "win/msgbox.h"

namespace zun::panel {
namespace {

// Each action, and the running of the sheet, leaves one short word in log, so a test can compare
// the whole order of a run at once. Queries answer from the public fields and leave no word, so
// the expected lists hold actions only.
class FakeSetupHost : public SetupHostPort {
 public:
  std::vector<std::string> log;
  bool full_screen = false, preview = false, closing = false;
  // The type is spelled in full because the member function VideoSource() below hides the plain
  // name inside this class.
  zun::tvcore::VideoSource source = zun::tvcore::VideoSource::kDvbt;
  int dump_enable = 110;
  DWORD changed = 0;
  bool restart_ok = false, restart_cancel = false, dump_running = false;
  INT_PTR answer = IDOK;
  SetupSheetPlan last{};

  bool FullScreen() override { return full_screen; }
  bool Preview() override { return preview; }
  bool Closing() override { return closing; }
  zun::tvcore::VideoSource VideoSource() override { return source; }
  int DumpEnable() override { return dump_enable; }
  void EnableWindows(bool enabled) override { log.push_back(enabled ? "enable" : "disable"); }
  DWORD ChangedPages() override { return changed; }
  // Only logs: the mask in changed survives the clearing that the flow does before the sheet, and
  // so reads as if the pages had set it while the sheet was open.
  void ClearChangedPages() override { log.push_back("clear"); }
  void BackupTables() override { log.push_back("backup"); }
  void CommitTables() override { log.push_back("commit"); }
  void RebuildProgramList() override { log.push_back("rebuild"); }
  void RestoreTables() override { log.push_back("restore"); }
  bool RestartAfterOk() override { return restart_ok; }
  bool RestartAfterCancel() override { return restart_cancel; }
  void StartCurrentProgram() override { log.push_back("start"); }
  void UpdateSourceLabel() override { log.push_back("label"); }
  bool DumpRunning() override { return dump_running; }
  void StopDump() override { log.push_back("dumpstop"); }
  // Returns at once with the prepared answer, so the modal part of the flow takes no time and
  // needs no window.
  INT_PTR RunSheet(const SetupSheetPlan& plan) override {
    last = plan;
    log.push_back("sheet");
    return answer;
  }
  void SaveCapture() override { log.push_back("capture"); }
  void SaveRecording() override { log.push_back("recording"); }
  void ApplySkin() override { log.push_back("skin"); }
  void SaveAnalogVideo() override { log.push_back("analog"); }
  void DestroyPages() override { log.push_back("destroy"); }
};

using Log = std::vector<std::string>;

TEST(SetupFlowTest, PageSets) {
  using P = SetupPage;
  const SetupSheetPlan dvbt = SetupSheetFor(VideoSource::kDvbt, 110);
  EXPECT_EQ(dvbt.caption, 6003u);
  EXPECT_EQ(dvbt.pages, (std::vector<P>{P::kSkin, P::kCapture, P::kRecording, P::kDvbt, P::kGroup, P::kLock}));
  EXPECT_EQ(dvbt.active, P::kDvbt);
  // The values 110 and 0 both give six pages; 1 adds a seventh, placed last so that the other
  // pages keep their order.
  EXPECT_EQ(SetupSheetFor(VideoSource::kDvbt, 0).pages.size(), 6u);
  EXPECT_EQ(SetupSheetFor(VideoSource::kDvbt, 1).pages.size(), 7u);
  EXPECT_EQ(SetupSheetFor(VideoSource::kDvbt, 1).pages.back(), P::kDump);
  for (const VideoSource source : {VideoSource::kComposite, VideoSource::kSVideo}) {
    // Passing 1 here shows that the dump page belongs to DVB-T alone: the analog set stays at four
    // pages.
    const SetupSheetPlan analog = SetupSheetFor(source, 1);
    EXPECT_EQ(analog.caption, 61204u);
    EXPECT_EQ(analog.pages, (std::vector<P>{P::kSkin, P::kCapture, P::kAnalogVideo, P::kRecording}));
    EXPECT_EQ(analog.active, P::kAnalogVideo);
  }
}

TEST(SetupFlowTest, RefusedStates) {
  // Each round sets exactly one reason to refuse: 0 playback, 1 full screen, 2 preview, 3 setup
  // already open, 4 recording. The empty log proves that the refusal comes before the windows are
  // disabled, so nothing has to be enabled again.
  for (int refusal = 0; refusal < 5; ++refusal) {
    FakeSetupHost host;
    bool open = refusal == 3;
    PlayMode mode = refusal == 4 ? PlayMode::kRecord : PlayMode::kLive;
    host.full_screen = refusal == 1;
    host.preview = refusal == 2;
    if (refusal == 0) mode = PlayMode::kPlayback;
    RunSetup(host, mode, open);
    EXPECT_TRUE(host.log.empty()) << refusal;
  }
}

TEST(SetupFlowTest, DvbtOkCommitsAndCancelRestores) {
  struct Case {
    INT_PTR answer;
    DWORD changed;
    bool restart_ok, restart_cancel, dump;
    Log expected;
  };
  // With OK the mask picks the page saves: 0x25 goes with three of them, 0x02 with none, while
  // commit and rebuild follow either way. With Cancel the mask is ignored and the tables are
  // restored. The second and third cases set only the restart flag of the other or the same
  // answer, so "start" and "label" must follow the matching one. A running dump is stopped after
  // either answer.
  const Case cases[] = {
      {IDOK,
       0x25,
       true,
       false,
       false,
       {"disable", "clear", "backup", "sheet", "capture", "recording", "skin", "commit", "rebuild", "start", "label",
        "destroy", "enable"}},
      {IDOK,
       0x02,
       false,
       true,
       true,
       {"disable", "clear", "backup", "sheet", "commit", "rebuild", "dumpstop", "destroy", "enable"}},
      {IDCANCEL,
       0x25,
       false,
       true,
       true,
       {"disable", "clear", "backup", "sheet", "restore", "start", "label", "dumpstop", "destroy", "enable"}},
  };
  for (const Case& c : cases) {
    FakeSetupHost host;
    host.answer = c.answer;
    host.changed = c.changed;
    host.restart_ok = c.restart_ok;
    host.restart_cancel = c.restart_cancel;
    host.dump_running = c.dump;
    bool open = false;
    RunSetup(host, PlayMode::kLive, open);
    EXPECT_EQ(host.log, c.expected);
    // The flag has to be down again, since a raised one refuses the next setup.
    EXPECT_FALSE(open);
  }
}

TEST(SetupFlowTest, AnalogSavesTheVideoPageOnCancelToo) {
  for (INT_PTR answer : {IDOK, IDCANCEL}) {
    FakeSetupHost host;
    host.source = zun::tvcore::VideoSource::kComposite;
    host.answer = answer;
    // The same mask is used for both answers, so the missing capture, recording and skin saves in
    // the second list come from Cancel alone. No backup, commit or restore appears in either list.
    host.changed = 0x27;
    bool open = false;
    RunSetup(host, PlayMode::kLive, open);
    const Log ok{"disable", "clear", "sheet", "capture", "recording", "skin", "analog", "destroy", "enable"};
    const Log cancel{"disable", "clear", "sheet", "analog", "destroy", "enable"};
    EXPECT_EQ(host.log, answer == IDOK ? ok : cancel);
  }
}

TEST(SetupFlowTest, ClosingTvWindowKeepsTheWindowsDisabled) {
  FakeSetupHost host;
  host.closing = true;
  bool open = false;
  RunSetup(host, PlayMode::kLive, open);
  // The log ends without "enable", and the flag stays up, so a further request is refused as in
  // round 3 of RefusedStates.
  EXPECT_EQ(host.log.back(), "destroy");
  EXPECT_TRUE(open);
}

}  // namespace
}  // namespace zun::panel
