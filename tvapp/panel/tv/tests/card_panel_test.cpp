// The control panel on the simulated card with the real graphs: the device host plays the
// shipped broadcast at its own pace, a stand-in for the TV window switches one graph
// manager between its shapes as the panel asks, and the panel's window is pressed at its
// parts' places (mouse messages at the part's point). Record for 10 s, stop: ffprobe reads
// one MPEG-2 video and one MPEG audio stream of 10 s from the file with the automatic name;
// play it: the seek bar grows each second, a seek drag released at x = 284 seeks to the
// middle, Forward near the end and the end of the file return to live viewing. With the
// card's composite input, time-shift runs on the analog time-shift graph: Play goes on
// from the pause point and Forward jumps inside the ring by its write and play positions.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "com/factory.h"
#include "devicehost/testing/host_process.h"
#include "es_source.h"
#include "host_control.h"
#include "panel/control_panel.h"
#include "panel_fakes.h"
#include "tvcore/graph_manager.h"
#include "tvcore/layout/panel_layout.h"
#include "ui/qt_pump.h"
#include "win/clock.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/profile.h"
#include "zun/testing/test_paths.h"

namespace zun::panel {
namespace {

namespace fs = std::filesystem;
namespace layout = zun::panel::layout;
using zun::tvcore::CGraphManager;

constexpr ULONG kFirstMultiplexKhz = 474000;
constexpr const char* kSettings = "ZunDVBT.ini";

// The TV window as the panel drives it: one graph manager on the card, switched between
// live, recording and playback as the TV window switches it.
class CardTv final : public testing::FakeWorld {
 public:
  CGraphManager manager{""};
  int duration_seconds = 0;
  int selected_programs = 0;

  PlayMode SetPlayMode(PlayMode mode, const std::string& file) override {
    log.push_back("SetPlayMode " + std::to_string(static_cast<int>(mode)) + " " + file);
    manager.Stop();
    switch (mode) {
      case PlayMode::kLive:
        if (!file.empty() && !recording_path.empty() && fs::exists(zun::win::HostPath(recording_path))) {
          fs::rename(zun::win::HostPath(recording_path), zun::win::HostPath(file));
        }
        Live();
        return PlayMode::kLive;
      case PlayMode::kTimeShift:
        if (Analog()) {
          ToggleStillFrame();
          if (manager.BuildAnalogTimeShift(file.c_str(), 0) != 1 || manager.SetAnalogInput(video_source) != 1 ||
              manager.Run() != 1) {
            Live();
            return PlayMode::kLive;
          }
          return PlayMode::kTimeShift;
        }
        if (manager.BuildDVBTGraph() != 1) {
          Live();
          return PlayMode::kLive;
        }
        if (!Start()) return PlayMode::kLive;
        manager.SetTimeShiftFile(file.c_str());
        manager.StartTimeShift();
        return PlayMode::kTimeShift;
      case PlayMode::kRecord:
        if (manager.BuildDVBTGraph() != 1) {
          Live();
          return PlayMode::kLive;
        }
        manager.Stop();
        manager.SetRecordFile(file.c_str());
        manager.EnableMuxOutput();
        manager.SetMuxMode(0);
        return Start() ? PlayMode::kRecord : PlayMode::kLive;
      case PlayMode::kPlayback: {
        int kind = 0;
        if (manager.BuildPlaybackGraph(file.c_str(), &kind, &duration_seconds) != 1) {
          Live();
          return PlayMode::kLive;
        }
        manager.Run();
        return PlayMode::kPlayback;
      }
    }
    Live();
    return PlayMode::kLive;
  }
  int PlaybackDuration() override { return duration_seconds; }
  void SelectCurrentProgram() override { log.push_back("SelectCurrentProgram"); }

  // Graph calls go to the manager.
  int Stop() override { return manager.Stop(); }
  int Run() override { return manager.Run(); }
  int Pause() override { return manager.Pause(); }
  int SeekTo(int seconds) override {
    log.push_back("SeekTo " + std::to_string(seconds));
    return manager.SeekTo(seconds);
  }
  int GetPositionSeconds() override { return manager.GetPositionSeconds(); }
  int StopTimeShiftWriting() override {
    log.push_back("StopTimeShiftWriting");
    return manager.StopTimeShiftWriting();
  }
  int StartTimeShiftPlayback() override {
    log.push_back("StartTimeShiftPlayback");
    return manager.StartTimeShiftPlayback();
  }
  bool IsTimeShiftActive() override { return manager.IsTimeShiftActive() != 0; }
  int SaveSnapshot(const std::string& path, int from_decoder, PictureSize size) override {
    const int dimensions[2] = {size.width, size.height};
    log.push_back("SaveSnapshot " + path + " " + std::to_string(from_decoder));
    return manager.SaveSnapshot(path.c_str(), 1, nullptr, from_decoder, dimensions) != 0 ? 1 : 0;
  }
  bool AtEnd() override {
    LONGLONG current = 0;
    LONGLONG stop = 0;
    return manager.GetPositions(&current, &stop) != 0;
  }
  // The analog time-shift component's control calls.
  HRESULT EncoderStart() override {
    log.push_back("EncoderStart");
    return manager.EncoderStart();
  }
  HRESULT EncoderSet(std::int64_t position) override {
    log.push_back("EncoderSet " + std::to_string(position));
    const auto value = static_cast<std::uint64_t>(position);
    return manager.EncoderSet(static_cast<DWORD>(value), static_cast<DWORD>(value >> 32));
  }
  HRESULT EncoderCall13(std::int64_t* play_position) override {
    return Read(&CGraphManager::EncoderCall13, play_position);
  }
  HRESULT EncoderCall16(std::int64_t* length) override { return Read(&CGraphManager::EncoderCall16, length); }
  HRESULT EncoderCall17(std::int64_t* write_position) override {
    return Read(&CGraphManager::EncoderCall17, write_position);
  }
  // The ring's write and play positions as the panel reads them (-1 when unread).
  std::int64_t Written() {
    std::int64_t value = -1;
    return EncoderCall17(&value) == S_OK ? value : -1;
  }
  std::int64_t Played() {
    std::int64_t value = -1;
    return EncoderCall13(&value) == S_OK ? value : -1;
  }

 private:
  bool Analog() const { return video_source != VideoSource::kDvbt; }
  HRESULT Read(HRESULT (CGraphManager::*call)(LONGLONG*), std::int64_t* value) {
    LONGLONG read = 0;
    const HRESULT result = (manager.*call)(&read);
    *value = read;
    return result;
  }
  // Live viewing: the DVB-T graph with the multiplex's first program (its time-shift and
  // recording output off, as the TV window leaves them), or the analog preview of the
  // chosen input.
  bool Live() {
    if (Analog()) {
      return manager.BuildAnalogPreview() == 1 && manager.SetAnalogInput(video_source) == 1 && manager.Run() == 1;
    }
    if (manager.BuildDVBTGraph() != 1) return false;
    manager.StopTimeShift();
    return Start();
  }
  // Runs the DVB-T graph and selects the multiplex's first program.
  bool Start() {
    if (manager.Run() != 1) return false;
    manager.ResetDemux();
    if (manager.WaitForProgramList() != 1) return false;
    const DemuxProgramList* list = manager.GetDemuxProgramList();
    if (list == nullptr || list->head == nullptr) return false;
    ++selected_programs;
    return manager.SelectDemuxProgram(list->head->index) == 1;
  }
};

// The suite's plug-ins from the build with the real renderers, which present the pictures
// and play the sound at their times as the TV program does.
class CardPanelTest : public ::testing::Test {
 protected:
  CardPanelTest() { zun::com::RegisterPlugins(zun::testing::ProgramDir().c_str()); }

  void SetUp() override {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the panel on the card is run unsanitized; its parts are tested under the sanitizers";
#endif
    // The host paces the broadcast in real time, as on a card.
    host_ = std::make_unique<zun::devicehost::testing::HostProcess>(zun::testing::ProgramPath("devicehost"),
                                                                    std::vector<std::string>{});
    ASSERT_TRUE(host_->started()) << "the device host did not start or did not say it was ready";
    ASSERT_TRUE(zun::tvcore::testing::OpenTunelink());
    ASSERT_TRUE(zun::tvcore::testing::TuneAndLock(kFirstMultiplexKhz));
    WritePrivateProfileString("HW_INFO", "SaveDrive", "C:\\", kSettings);
    WritePrivateProfileString("HW_INFO", "PlaybackFile", "", kSettings);
  }
  void TearDown() override {
    panel_.reset();
    tv_.reset();
    if (host_ == nullptr || host_->pid() <= 0) return;
    zun::tvcore::testing::CloseTunelink();
    host_.reset();
  }

  // Turns the event loop for `ms` (the panel's timers run in it).
  static void Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // A press and release at a point of the panel, after the pointer came there.
  void Click(POINT at) {
    const LPARAM where = MAKELPARAM(at.x, at.y);
    SendMessage(panel_->Handle(), WM_MOUSEMOVE, 0, where);
    SendMessage(panel_->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, where);
    SendMessage(panel_->Handle(), WM_LBUTTONUP, 0, where);
  }
  void Click(int part) {
    Click(Inside(part));
  }
  static POINT Inside(int part) {
    for (int y = 0; y < layout::kHeight; ++y) {
      for (int x = 0; x < layout::kWidth; ++x) {
        bool deep = true;
        for (int d = -3; d <= 3 && deep; ++d) {
          deep = layout::InPartShape(part, x + d, y) && layout::InPartShape(part, x, y + d);
        }
        if (deep) return {x, y};
      }
    }
    return {0, 0};
  }
  void MakePanel(VideoSource video_source = VideoSource::kDvbt) {
    tv_ = std::make_unique<CardTv>();
    tv_->video_source = video_source;
    if (video_source == VideoSource::kDvbt) {
      ASSERT_TRUE(tv_->SetPlayMode(PlayMode::kLive, "") == PlayMode::kLive && tv_->selected_programs == 1)
          << "live viewing of the first program";
    } else {
      ASSERT_EQ(tv_->SetPlayMode(PlayMode::kLive, ""), PlayMode::kLive);
      ASSERT_EQ(tv_->manager.Mode(), zun::tvcore::GraphMode::kAnalogPreview) << "live viewing of the analog input";
    }
    panel_ = std::make_unique<CControlPanel>(CControlPanel::Neighbours{*tv_, *tv_, *tv_, *tv_, kSettings, 1024, 768});
    ShowWindow(panel_->Handle(), SW_SHOWNOACTIVATE);
  }
  static std::string Probe(const fs::path& file, const std::string& entries) {
    int status = 0;
    return zun::mux::testing::RunCapture(
        "ffprobe -v error -show_entries " + entries + " -of compact=p=0 " + zun::mux::testing::Quote(file), &status);
  }

  // The panel's window needs no screen here.
  bool offscreen_ = qputenv("QT_QPA_PLATFORM", "offscreen");
  zun::win::ScriptedMessageBoxes boxes_;
  zun::win::ScopedMessageBoxPresenter presenter_{boxes_};
  int argc_ = 1;
  char name_[8] = "panel";
  char* argv_[2] = {name_, nullptr};
  QApplication app_{argc_, argv_};
  zun::ui::QtMessagePump pump_;
  std::unique_ptr<zun::devicehost::testing::HostProcess> host_;
  std::unique_ptr<CardTv> tv_;
  std::unique_ptr<CControlPanel> panel_;
};

TEST_F(CardPanelTest, RecordTenSecondsThenPlayItSeekAndReturnToLive) {
  if (!zun::testing::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is the oracle";
  MakePanel();
  PanelLogic& p = panel_->Logic();

  Click(layout::kPartRecord);
  ASSERT_EQ(p.mode, PlayMode::kRecord);
  const std::string recording = p.Recording().Base() + ".mpg";
  // Ten seconds from the first bytes written (the multiplexer starts at a sequence start).
  const fs::path temporary = zun::win::HostPath("C:\\ZunRecord.tmp");
  for (int wait = 0; wait < 100 && (!fs::exists(temporary) || fs::file_size(temporary) == 0); ++wait) Pump(50);
  Pump(10000);
  Click(layout::kPartStop);
  ASSERT_EQ(p.mode, PlayMode::kLive);
  const fs::path file = zun::win::HostPath(recording);
  ASSERT_TRUE(fs::exists(file)) << recording;
  EXPECT_EQ(recording.rfind('\\'), 2u) << "on SaveDrive";
  std::istringstream streams(Probe(file, "stream=codec_name,codec_type"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(streams, line);) {
    while (!line.empty() && line.back() == '|') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{"codec_name=mp2|codec_type=audio", "codec_name=mpeg2video|codec_type=video"}));
  const double seconds = std::atof(Probe(file, "format=duration").substr(9).c_str());
  EXPECT_NEAR(seconds, 10.0, 1.0);
  std::printf("recorded %s: %ju bytes, %.2f s\n", recording.c_str(), static_cast<std::uintmax_t>(fs::file_size(file)),
              seconds);

  // Play: the file the recording named.
  Click(layout::kPartPlay);
  ASSERT_EQ(p.mode, PlayMode::kPlayback);
  EXPECT_NEAR(p.Duration(), seconds, 1.5) << "the playback graph's length";
  int bar = p.SeekBar();
  for (int second = 0; second < 3; ++second) {
    Pump(1100);
    EXPECT_GT(p.SeekBar(), bar) << "second " << second;
    bar = p.SeekBar();
  }
  // A seek drag along the bar, released at x = 284: the middle of the file.
  const LPARAM from = MAKELPARAM(200, 57);
  const LPARAM to = MAKELPARAM(284, 57);
  SendMessage(panel_->Handle(), WM_MOUSEMOVE, 0, from);
  SendMessage(panel_->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, from);
  SendMessage(panel_->Handle(), WM_MOUSEMOVE, MK_LBUTTON, to);
  SendMessage(panel_->Handle(), WM_LBUTTONUP, 0, to);
  EXPECT_NEAR(tv_->manager.GetPositionSeconds(), 5, 1);
  Pump(1500);
  EXPECT_NEAR(tv_->manager.GetPositionSeconds(), 6, 1) << "the pictures go on from there";

  // Forward near the end: past the end the playback returns to live viewing.
  const int programs_before = tv_->selected_programs;
  Click(layout::kPartForward);
  for (int wait = 0; wait < 100 && p.mode != PlayMode::kLive; ++wait) Pump(100);
  EXPECT_EQ(p.mode, PlayMode::kLive);
  EXPECT_TRUE(tv_->Logged("SelectCurrentProgram")) << "the program is selected again";
  EXPECT_GT(tv_->selected_programs, programs_before);
}

// The disk runs full during a DVB-T recording: past `kRoom` bytes of the recording every
// write fails (a file-size limit on this process, as the file system refuses a write on a
// full disk) and the drive's free space is 0 from then on (the platform's per-drive
// override). At its next second the panel stops the recording, names its file as at a
// normal stop and then warns with the drive; the file keeps what was written and ffprobe
// reads its streams.
TEST_F(CardPanelTest, ARecordingOntoAFullDiskStopsWarnsAndKeepsItsFile) {
  if (!zun::testing::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is the oracle";
  // A few seconds of the first program (about 600 kB a second).
  constexpr rlim_t kRoom = 3'000'000;
  // Boxes with the play mode the panel is in when each shows.
  struct Box {
    std::string text, caption;
    std::optional<PlayMode> mode;  // none before the panel exists
  };
  class Boxes final : public zun::win::MessageBoxPresenter {
   public:
    explicit Boxes(std::unique_ptr<CControlPanel>& panel) : panel_(panel) {}
    int Present(const zun::win::MessageBoxRequest& request) override {
      shown.push_back({request.text, request.caption, panel_ ? std::optional(panel_->Logic().mode) : std::nullopt});
      return IDOK;
    }
    std::vector<Box> shown;

   private:
    std::unique_ptr<CControlPanel>& panel_;
  };
  Boxes boxes(panel_);
  zun::win::ScopedMessageBoxPresenter presenter(boxes);
  ASSERT_EQ(setenv("ZUN_DRIVE_C_FREE", "1000000000", 1), 0) << "room enough to start";
  MakePanel();
  PanelLogic& p = panel_->Logic();

  ::signal(SIGXFSZ, SIG_IGN);
  rlimit unlimited{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &unlimited), 0);
  rlimit full = unlimited;
  full.rlim_cur = kRoom;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
  Click(layout::kPartRecord);
  ASSERT_EQ(p.mode, PlayMode::kRecord);
  const std::string recording = p.Recording().Base() + ".mpg";
  const fs::path temporary = zun::win::HostPath("C:\\ZunRecord.tmp");
  const auto filled = [&] { return fs::exists(temporary) && fs::file_size(temporary) >= kRoom - 64 * 1024; };
  for (int wait = 0; wait < 300 && !filled(); ++wait) Pump(100);
  ASSERT_TRUE(filled()) << "the recording reaches the end of the room";
  const std::uintmax_t written = fs::file_size(temporary);
  ASSERT_EQ(setenv("ZUN_DRIVE_C_FREE", "0", 1), 0) << "the disk is full";
  EXPECT_EQ(p.mode, PlayMode::kRecord) << "until the panel's next second";
  for (int wait = 0; wait < 30 && p.mode != PlayMode::kLive; ++wait) Pump(100);
  setrlimit(RLIMIT_FSIZE, &unlimited);
  unsetenv("ZUN_DRIVE_C_FREE");

  EXPECT_EQ(p.mode, PlayMode::kLive) << "the recording stopped";
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, "Your harddisk C: has not enough free disk space for capture file!");
  EXPECT_EQ(boxes.shown[0].caption, "ZunDTV DVB-T");
  EXPECT_EQ(boxes.shown[0].mode, PlayMode::kLive) << "the warning follows the stop";
  // The live graph's file writer keeps the temporary path open, empty.
  EXPECT_TRUE(!fs::exists(temporary) || fs::file_size(temporary) == 0) << fs::file_size(temporary);
  const fs::path file = zun::win::HostPath(recording);
  ASSERT_TRUE(fs::exists(file)) << recording << ": named as at a normal stop";
  EXPECT_GE(fs::file_size(file), written) << "what was written stays";
  EXPECT_LE(fs::file_size(file), kRoom);
  std::istringstream streams(Probe(file, "stream=codec_name,codec_type"));
  std::vector<std::string> lines;
  for (std::string line; std::getline(streams, line);) {
    while (!line.empty() && line.back() == '|') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines,
            (std::vector<std::string>{"codec_name=mp2|codec_type=audio", "codec_name=mpeg2video|codec_type=video"}));
  const double seconds = std::atof(Probe(file, "format=duration").substr(9).c_str());
  EXPECT_GT(seconds, 1.0);
  std::printf("full disk: %s kept %ju bytes, %.2f s; the warning: %s\n", recording.c_str(),
              static_cast<std::uintmax_t>(fs::file_size(file)), seconds, boxes.shown[0].text.c_str());
}

// Time-shift: a press on part 10 holds the picture while the buffer fills; Play goes on
// from the buffer (forward becomes possible); Forward with a delay of 10 s or more jumps
// towards live and the delay drops by 10; with 9 s or less it returns to live viewing.
TEST_F(CardPanelTest, TimeShiftPlaysFromTheBufferAndForwardReturnsToLive) {
  MakePanel();
  PanelLogic& p = panel_->Logic();
  Click(layout::kPartTimeShift);
  ASSERT_EQ(p.mode, PlayMode::kTimeShift);
  EXPECT_TRUE(fs::exists(zun::win::HostPath("C:\\TimeShift.mpg")) || tv_->Logged("SetPlayMode 2 C:\\TimeShift.mpg"));
  EXPECT_FALSE(PartEnabled(layout::kPartForward, p.mode, p.Context())) << "paused: nothing to skip";
  Pump(12500);
  EXPECT_GE(p.DelaySeconds(), 11);
  EXPECT_EQ(p.delay_text.substr(0, 6), "00:00:");

  Click(layout::kPartPlay);
  EXPECT_TRUE(p.PlayingFromBuffer());
  EXPECT_TRUE(tv_->Logged("StopTimeShiftWriting"));
  EXPECT_TRUE(PartEnabled(layout::kPartForward, p.mode, p.Context()));
  Pump(1500);
  ASSERT_EQ(p.mode, PlayMode::kTimeShift) << "the buffer plays on";
  const std::int64_t delay = p.DelaySeconds();
  ASSERT_GE(delay, 10);

  Click(layout::kPartForward);
  EXPECT_TRUE(tv_->Logged("StartTimeShiftPlayback"));
  std::printf("time-shift: delay %lld s at Forward; after it %s, delay %lld s\n", static_cast<long long>(delay),
              p.mode == PlayMode::kLive ? "live (the filter was back at live)" : "still from the buffer",
              static_cast<long long>(p.DelaySeconds()));
  if (p.mode == PlayMode::kTimeShift) {
    EXPECT_EQ(p.DelaySeconds(), delay - 10) << "jumped 10 s towards live";
    if (p.DelaySeconds() <= 9) {
      Click(layout::kPartForward);
      EXPECT_EQ(p.mode, PlayMode::kLive) << "9 s or less: back to live at once";
    }
  }
  for (int wait = 0; wait < 30 && p.mode != PlayMode::kLive; ++wait) Pump(100);
  EXPECT_EQ(p.mode, PlayMode::kLive);
  EXPECT_TRUE(tv_->Logged("SelectCurrentProgram"));
}

// Analog time-shift on the card's composite input: part 10 freezes the picture while the
// analog time-shift graph stores the input in its ring, its encoder writing the bit rate
// the graph sets (4 Mbit/s, stuffed when the colour bars need less); Play goes on from the
// ring (EncoderStart) at the point where the picture froze, so the ring's play position W
// trails its write position R by what was stored meanwhile. Forward compares them: with R
// more than 6,480,000 beyond W the play position jumps 5,400,000 on and the delay drops by
// 10; with a delay of 9 s or less the panel returns to live viewing, the analog preview,
// without selecting a DVB-T program.
TEST_F(CardPanelTest, AnalogTimeShiftPlaysFromThePausePointAndForwardJumpsInTheRing) {
  constexpr std::int64_t kMargin = 6480000;
  constexpr std::int64_t kJump = 5400000;
  // The player may run this far ahead of the input at once (the graph's head start).
  constexpr std::int64_t kHeadStart = 316800;
  // Positions move while the panel reads them.
  constexpr std::int64_t kSlack = 512 * 1024;
  ASSERT_EQ(zun::tvcore::testing::HostControl("signal 1 625"), "ok") << "a PAL picture on the analog inputs";
  MakePanel(zun::tvcore::VideoSource::kComposite);
  PanelLogic& p = panel_->Logic();
  Click(layout::kPartTimeShift);
  ASSERT_EQ(p.mode, PlayMode::kTimeShift);
  ASSERT_EQ(tv_->manager.Mode(), zun::tvcore::GraphMode::kAnalogTimeShift);
  EXPECT_EQ(std::count(tv_->log.begin(), tv_->log.end(), "ToggleStillFrame"), 1) << "the picture froze";
  EXPECT_FALSE(PartEnabled(layout::kPartForward, p.mode, p.Context())) << "paused: nothing to skip";
  // Paused: the ring stores the input while the delay grows, past the jump's margin.
  const auto stored = [&] { return tv_->Written() > kMargin + kHeadStart + 2 * kSlack && p.DelaySeconds() >= 12; };
  for (int wait = 0; wait < 600 && !stored(); ++wait) Pump(100);
  ASSERT_TRUE(stored()) << tv_->Written() << " stored in " << p.DelaySeconds() << " s";
  const std::int64_t paused_for = p.DelaySeconds();
  std::printf("analog time-shift: %lld stored in %lld s\n", static_cast<long long>(tv_->Written()),
              static_cast<long long>(paused_for));
  // The encoder keeps its bit rate (4 Mbit/s of video, 224 kbit/s of sound, the packing):
  // at least 3.5 Mbit/s reach the ring.
  EXPECT_GT(tv_->Written(), (paused_for - 1) * 3500000 / 8);

  Click(layout::kPartPlay);
  EXPECT_TRUE(tv_->Logged("EncoderStart"));
  EXPECT_EQ(std::count(tv_->log.begin(), tv_->log.end(), "ToggleStillFrame"), 2) << "the picture moves again";
  EXPECT_TRUE(p.PlayingFromBuffer());
  EXPECT_TRUE(PartEnabled(layout::kPartForward, p.mode, p.Context()));
  EXPECT_EQ(tv_->manager.AnalogRecording(), 1) << "the ring plays";
  // From the pause point: the start of the ring, not the present input.
  const std::int64_t first_played = tv_->Played();
  EXPECT_LE(first_played, kHeadStart + kSlack) << "the ring plays from where the picture froze";
  for (int wait = 0; wait < 200 && tv_->Played() <= first_played; ++wait) Pump(100);
  EXPECT_GT(tv_->Played(), first_played) << "the play position moves on";

  int jumps = 0;
  for (int press = 0; press < 5 && p.mode == PlayMode::kTimeShift; ++press) {
    const std::int64_t written = tv_->Written();
    const std::int64_t played = tv_->Played();
    const std::int64_t delay = p.DelaySeconds();
    const std::size_t logged = tv_->log.size();
    Click(layout::kPartForward);
    const bool jumped = p.mode == PlayMode::kTimeShift;
    std::printf("Forward at R %lld, W %lld, delay %lld s: %s\n", static_cast<long long>(written),
                static_cast<long long>(played), static_cast<long long>(delay), jumped ? "jumped" : "live");
    if (press == 0) {
      ASSERT_GT(delay, 9);
      ASSERT_GT(written - played, kMargin + kSlack) << "the first press finds the ring well ahead";
    }
    if (delay <= 9 || written - played < kMargin - kSlack) {
      EXPECT_FALSE(jumped) << "back to live";
    }
    if (delay > 9 && written - played > kMargin + kSlack) {
      EXPECT_TRUE(jumped) << "a jump inside the ring";
    }
    if (!jumped) break;
    ++jumps;
    EXPECT_EQ(p.DelaySeconds(), delay - 10);
    ASSERT_GT(tv_->log.size(), logged);
    ASSERT_EQ(tv_->log.back().rfind("EncoderSet ", 0), 0u) << tv_->log.back();
    const std::int64_t target = std::stoll(tv_->log.back().substr(11));
    EXPECT_GE(target, played + kJump);
    EXPECT_LE(target, played + kJump + kSlack);
    EXPECT_GE(tv_->Played(), target) << "the ring plays on from the jump";
    Pump(300);
  }
  EXPECT_GE(jumps, 1);
  for (int wait = 0; wait < 30 && p.mode != PlayMode::kLive; ++wait) Pump(100);
  ASSERT_EQ(p.mode, PlayMode::kLive);
  EXPECT_EQ(tv_->manager.Mode(), zun::tvcore::GraphMode::kAnalogPreview) << "the analog preview again";
  EXPECT_EQ(std::count(tv_->log.begin(), tv_->log.end(), "ToggleStillFrame"), 2) << "playing: nothing to unfreeze";
  EXPECT_FALSE(tv_->Logged("SelectCurrentProgram")) << "no DVB-T program to select";
}

// A still of the live picture: a 24-bit BMP at the video window's size under SaveDrive with
// the automatic name; the album is started with "/V" and, once its window exists, offered
// the picture (CDS_PICTURE_DVBT with its path).
TEST_F(CardPanelTest, StillOfTheLivePictureGoesToTheAlbum) {
  if (!zun::testing::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is the oracle";
  WritePrivateProfileString("CAPTUREIMAGE", "SaveDrive", "C:\\", kSettings);
  WritePrivateProfileString("CAPTUREIMAGE", "IsSaveFileNameAuto", "1", kSettings);
  MakePanel();
  tv_->video_size = {352, 288};
  Pump(2000);  // pictures reach the decoder
  Click(layout::kPartSnapshot);
  char stored[MAX_PATH] = {};
  GetPrivateProfileString("CAPTUREIMAGE", "BMPFile", "", stored, sizeof(stored), kSettings);
  const std::string still = stored;
  ASSERT_EQ(still.size(), std::string("C:\\05090703.bmp").size()) << still;
  EXPECT_EQ(still.rfind("C:\\", 0), 0u);
  const fs::path file = zun::win::HostPath(still);
  ASSERT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(zun::win::HostPath("c:\\ZunCapture.tmp"))) << "moved, not copied";
  std::string probed = Probe(file, "stream=codec_name,width,height,pix_fmt");
  while (!probed.empty() && (probed.back() == '\n' || probed.back() == '|')) probed.pop_back();
  EXPECT_EQ(probed, "codec_name=bmp|width=352|height=288|pix_fmt=bgr24");
  std::printf("still %s: %s\n", still.c_str(), probed.c_str());

  ASSERT_EQ(tv_->started, (std::vector<std::string>{"C:\\ZunTVDVBT\\ZunAlbum.exe /V"}));
  EXPECT_TRUE(tv_->pictures_sent.empty());
  tv_->album_exists = true;
  Pump(700);
  EXPECT_EQ(tv_->pictures_sent, (std::vector<std::string>{still}));
}

}  // namespace
}  // namespace zun::panel
