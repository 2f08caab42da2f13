// A recording outlives the TV program's end. The TV program, as `./zun run` starts it on a
// virtual X server, records from the control panel's Record button and is then ended each
// way a user, a companion program or the system ends it: the panel's power button, Alt+X, a
// close of the panel, WM_ZUN_CLOSE_TV (what the uninstaller and the scripted remote send),
// SIGTERM (a session's end, `kill`) and SIGINT (Ctrl+C); the panel's own Stop button first
// is the reference. Whichever way it ends, the recording has its automatic name,
// PlaybackFile names it, no temporary recording file stays behind, ffmpeg decodes the file
// to its end without an error (its last picture is whole), and the settings are saved: the
// TV window's place and size, which the picture changed since the start. Screenshots of the
// recording panel are kept in test-output/panel, and so is a recording ffmpeg finds damaged.
#include <gtest/gtest.h>
#include <signal.h>

#include <QImage>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "panel_run_fixture.h"
#include "tvcore/layout/panel_layout.h"
#include "ui/program_messages.h"
#include "ui/window.h"
#include "win/profile.h"
#include "x_cursor.h"
#include "zun/testing/run_command.h"

namespace {

namespace fs = std::filesystem;
namespace layout = zun::panel::layout;
using namespace std::chrono_literals;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The ways the TV program is ended while it records.
// (The TV window's own power button is switched off while the panel records, as all its
// frame buttons are outside live viewing.)
enum class EndPath { kStopThenAltX, kPanelPower, kAltX, kPanelClosed, kCloseTvMessage, kSigterm, kSigint };

struct EndCase {
  EndPath path;
  const char* name;
};

class PanelEndScreens : public PanelRunScreens, public ::testing::WithParamInterface<EndCase> {
 protected:
  void PressAltX() {
    const XPlace tv = XWindowPlace(kTvTitle).value_or(XPlace{});
    user_->Click({tv.left + tv.width / 2, tv.top + tv.height / 3});
    user_->Key("Alt+x");
  }

  void End(EndPath path) {
    switch (path) {
      case EndPath::kStopThenAltX:
      case EndPath::kAltX:
        PressAltX();
        break;
      case EndPath::kPanelPower:
        ClickPart(zun::panel::layout::kPartPower);
        break;
      case EndPath::kPanelClosed:
        PostMessage(FindWindow(nullptr, kControlPanelTitle), WM_CLOSE, 0, 0);
        break;
      case EndPath::kCloseTvMessage:
        PostMessage(FindWindow(nullptr, kTvTitle), WM_ZUN_CLOSE_TV, 0, 0);
        break;
      case EndPath::kSigterm:
      case EndPath::kSigint: {
        DWORD tv = 0;
        GetWindowThreadProcessId(FindWindow(nullptr, kTvTitle), &tv);
        ASSERT_GT(tv, 0u) << "the TV window's process";
        ::kill(static_cast<pid_t>(tv), path == EndPath::kSigterm ? SIGTERM : SIGINT);
        break;
      }
    }
  }
};

// The TV window's place and size as the settings keep them: the client area inside its
// 3-pixel border.
std::string SavedPlace() {
  std::string place;
  for (const char* key : {"MainFrmPos_left", "MainFrmPos_top", "MainFrmPos_right", "MainFrmPos_bottom"}) {
    place += std::to_string(GetPrivateProfileInt("MAINFRM_INFO", key, -1, "ZunDVBT.ini")) + " ";
  }
  return place;
}

std::string ClientPlace(const XPlace& tv) {
  constexpr int kBorder = 3;
  return std::to_string(tv.left + kBorder) + " " + std::to_string(tv.top + kBorder) + " " +
         std::to_string(tv.width - 2 * kBorder) + " " + std::to_string(tv.height - 2 * kBorder) + " ";
}

TEST_P(PanelEndScreens, ARecordingIsNamedAndWholeWhicheverWayTheProgramEnds) {
  if (!zun::testing::HaveProgram("ffprobe") || !zun::testing::HaveProgram("ffmpeg")) {
    GTEST_SKIP() << "ffprobe and ffmpeg are the oracles";
  }
  const EndCase end = GetParam();
  ASSERT_TRUE(Started()) << "the TV program starts";
  const fs::path drive = run_ / "c";
  const fs::path temporary = drive / "ZunRecord.tmp";
  ASSERT_TRUE(DragPanelUp()) << "the panel is dragged up from its dock spot";
  ASSERT_TRUE(WaitForLooks("panel_end_live.png", true, [&](const QImage& shot) {
    return Enabled(shot, layout::kPartRecord) && Disabled(shot, layout::kPartStop);
  })) << "live viewing";

  ClickPart(layout::kPartRecord);
  ASSERT_TRUE(WaitForLooks(std::string("panel_end_recording_") + end.name + ".png", false, [&](const QImage& shot) {
    return Enabled(shot, layout::kPartStop);
  })) << "recording";
  ASSERT_TRUE(user_->WaitFor(
      [&] {
        std::error_code error;
        return fs::file_size(temporary, error) > 300000 && !error;
      },
      30000))
      << "the recording grows";

  if (end.path == EndPath::kStopThenAltX) {
    ClickPart(layout::kPartStop);
    EXPECT_TRUE(WaitForLooks("panel_end_stopped.png", true, [&](const QImage& shot) {
      return Enabled(shot, layout::kPartRecord) && Disabled(shot, layout::kPartStop);
    })) << "live again";
    EXPECT_TRUE(user_->WaitFor([&] { return FilesOf(drive, ".mpg").size() == 1; })) << "the recording is named";
    // Live viewing goes on for a while: the temporary file is not made again.
    user_->Pause(2000);
    EXPECT_FALSE(fs::exists(temporary)) << "no temporary recording file while live";
  }
  const std::optional<XPlace> tv = XWindowPlace(kTvTitle);
  ASSERT_TRUE(tv.has_value());
  ASSERT_NE(SavedPlace(), ClientPlace(*tv)) << "the picture changed the window since the start";
  End(end.path);
  ASSERT_TRUE(Ended(run_pid_, 30s)) << "the TV program ends";
  run_pid_ = -1;
  EXPECT_EQ(SavedPlace(), ClientPlace(*tv)) << "the settings are saved";

  EXPECT_FALSE(fs::exists(temporary)) << "nothing left in the temporary recording file";
  const std::vector<fs::path> recordings = FilesOf(drive, ".mpg");
  ASSERT_EQ(recordings.size(), 1u) << "the recording under its automatic name";
  const std::string name = recordings[0].filename().string();
  EXPECT_EQ(name.size(), std::string("05090703.mpg").size()) << name;
  const std::string ini = ReadText(run_ / "windows" / "ZunDVBT.ini");
  EXPECT_NE(ini.find("PlaybackFile=C:\\" + name), std::string::npos) << ini;

  const std::string quoted = "'" + recordings[0].string() + "'";
  const std::string streams =
      zun::testing::RunCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + quoted);
  EXPECT_NE(streams.find("mpeg2video"), std::string::npos) << streams;
  EXPECT_NE(streams.find("mp2"), std::string::npos) << streams;
  const std::string duration =
      zun::testing::RunCommand("ffprobe -v error -show_entries format=duration -of csv=p=0 " + quoted);
  // Every picture decodes, the last one too.
  const std::string errors = zun::testing::RunCommand("ffmpeg -nostdin -v error -i " + quoted + " -f null - 2>&1");
  // What the run's programs logged (a multiplexer that cut the stream's end says so); a
  // damaged recording is kept beside the screenshots.
  EXPECT_EQ(errors, "") << name << "; the run's debug log:\n" << ReadText(run_ / "runtime" / "debug.log");
  if (!errors.empty()) {
    std::error_code ignored;
    fs::copy_file(recordings[0], fs::path(out_) / (std::string("panel_end_damaged_") + end.name + ".mpg"),
                  fs::copy_options::overwrite_existing, ignored);
  }
  std::printf("%s: %s, %ju bytes, %s s, ffmpeg errors: %s\n", end.name, name.c_str(),
              static_cast<std::uintmax_t>(fs::file_size(recordings[0])),
              duration.substr(0, duration.find('\n')).c_str(), errors.empty() ? "none" : errors.c_str());
}

INSTANTIATE_TEST_SUITE_P(EndPaths, PanelEndScreens,
                         ::testing::Values(EndCase{EndPath::kStopThenAltX, "stop_then_alt_x"},
                                           EndCase{EndPath::kPanelPower, "panel_power"},
                                           EndCase{EndPath::kAltX, "alt_x"},
                                           EndCase{EndPath::kPanelClosed, "panel_closed"},
                                           EndCase{EndPath::kCloseTvMessage, "close_tv_message"},
                                           EndCase{EndPath::kSigterm, "sigterm"}, EndCase{EndPath::kSigint, "sigint"}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return std::string(info.param.name); });

}  // namespace
