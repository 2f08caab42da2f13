// The play modes on the virtual clock: recording with its names, time limit, disk checks
// and splits; time-shift with play from the buffer and forward; playback with its timer,
// seeks and skips; failed switches.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <tuple>

#include "panel/file_names.h"
#include "panel_fakes.h"
#include "tvcore/layout/panel_layout.h"
#include "win/clock.h"
#include "win/paths.h"

namespace zun::panel::testing {
namespace {

constexpr std::uint64_t kMb = 1048576;

std::string ReadWhole(const std::string& windows_path) {
  std::ifstream in(zun::win::HostPath(windows_path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using PlayModesTest = PanelTest;

TEST_F(PlayModesTest, RecordStartsWithTheAutomaticNameAndStopsAtTheTimeLimit) {
  Set("HW_INFO", "IsCaptureTimeDuration", "1");
  Set("HW_INFO", "CaptureTimeSec", "10");
  panel_->StartRecord();
  ASSERT_EQ(panel_->mode, PlayMode::kRecord);
  EXPECT_TRUE(world_.Logged("SetPlayMode 3 C:\\ZunRecord.tmp"));
  EXPECT_EQ(world_.recording_path, "C:\\ZunRecord.tmp");  // the TV window renames it at the stop
  EXPECT_EQ(panel_->Recording().Base(), "C:\\05090703");
  EXPECT_EQ(panel_->mode_text, "Record");
  EXPECT_TRUE(world_.Running(kTimerRecord));
  EXPECT_FALSE(world_.Running(kTimerClock));
  EXPECT_EQ(world_.tooltips[kToolTimeShift], "Pause (Space)");
  Tick(9);
  EXPECT_EQ(panel_->mode, PlayMode::kRecord);
  EXPECT_EQ(panel_->elapsed_text, "00:00:09");
  Tick(1);
  EXPECT_EQ(panel_->mode, PlayMode::kLive);
  EXPECT_TRUE(world_.Logged("SetPlayMode 1 C:\\05090703.mpg"));
  EXPECT_EQ(Get("HW_INFO", "PlaybackFile"), "C:\\05090703.mpg");
  EXPECT_FALSE(world_.Running(kTimerRecord));
  EXPECT_TRUE(world_.Running(kTimerClock));
  EXPECT_TRUE(world_.Logged("SelectCurrentProgram"));
  EXPECT_TRUE(world_.Logged("UpdateWindowShape"));
}

// The TV window moves a recording's file only at the switch that ends a recording: the
// flag is up during that switch alone.
TEST_F(PlayModesTest, OnlyTheStopOfARecordingMarksItsFilePending) {
  world_.pending = &panel_->recording_pending;
  panel_->StartRecord();
  panel_->StopAll();
  EXPECT_EQ(world_.pending_at_switch, (std::vector<bool>{false, true}));
  EXPECT_FALSE(panel_->recording_pending);
  world_.pending_at_switch.clear();
  panel_->StartTimeShift();
  panel_->StopAll();
  EXPECT_EQ(world_.pending_at_switch, (std::vector<bool>{false, false}));
}

TEST_F(PlayModesTest, RecordNamesFollowSettingsAndSource) {
  Set("REC_TYPE", "RecType", "2");
  Set("HW_INFO", "SaveDrive", "C:\\");
  panel_->StartRecord();
  panel_->StopAll();
  EXPECT_EQ(Get("HW_INFO", "PlaybackFile"), "C:\\05090703.mpg");  // DVB-T keeps .mpg
  world_.video_source = VideoSource::kComposite;
  panel_->StartRecord();
  panel_->StopAll();
  EXPECT_EQ(Get("HW_INFO", "PlaybackFile"), "C:\\05090703.mp3");
  Set("HW_INFO", "IsSaveFileNameAuto", "0");
  Set("HW_INFO", "FileName", "C:\\films\\evening.mpg");
  world_.video_source = VideoSource::kDvbt;
  panel_->StartRecord();
  panel_->StopAll();
  EXPECT_EQ(Get("HW_INFO", "PlaybackFile"), "C:\\films\\evening.mpg");
}

// A recording left in the temporary file by a program that did not end is kept at the next
// start under the automatic name of its own start, the time its file was made (not the
// virtual clock's time of this start), never started over; an empty one goes.
TEST_F(PlayModesTest, ARecordingLeftInTheTemporaryFileIsKeptUnderItsOwnStart) {
  const std::string program_stream("\x00\x00\x01\xBA recording", 14);
  struct Case {
    const char* name;
    std::vector<std::array<const char*, 3>> settings;  // section, key, value
    const char* taken;                                 // a recording already on the drive, or nullptr
    std::optional<std::string> left;                   // the temporary file's content, nullopt: none
    const char* kept;                                  // the name it is kept under, nullptr: none
  };
  // The names after the drive, where {} stands for the day and time the file was made.
  const Case cases[] = {
      {"nothing left", {}, nullptr, std::nullopt, nullptr},
      {"an empty file", {}, nullptr, std::string(), nullptr},
      {"a recording", {}, nullptr, program_stream, "{}.mpg"},
      {"its name taken", {}, "{}.mpg", program_stream, "{}(1).mpg"},
      {"an analog sound recording", {{"REC_TYPE", "RecType", "2"}}, nullptr, std::string("sound"), "{}.mp3"},
      {"a program stream whatever the type", {{"REC_TYPE", "RecType", "2"}}, nullptr, program_stream, "{}.mpg"},
      {"a named recording's drive",
       {{"HW_INFO", "IsSaveFileNameAuto", "0"}, {"HW_INFO", "FileName", "C:\\films\\evening.mpg"}},
       nullptr,
       program_stream,
       "{}.mpg"},
  };
  SYSTEMTIME now{};
  GetLocalTime(&now);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& entry : std::filesystem::directory_iterator(zun::win::DriveRoot('C'))) {
      std::filesystem::remove_all(entry.path());
    }
    Set("HW_INFO", "PlaybackFile", "C:\\before.mpg");
    Set("HW_INFO", "IsSaveFileNameAuto", "1");
    Set("REC_TYPE", "RecType", "0");
    for (const auto& [section, key, value] : c.settings) Set(section, key, value);
    if (c.left) std::ofstream(zun::win::HostPath("C:\\ZunRecord.tmp"), std::ios::binary) << *c.left;
    const std::optional<SYSTEMTIME> made = FileMadeTime("C:\\ZunRecord.tmp");
    ASSERT_EQ(made.has_value(), c.left.has_value());
    const auto named = [&](const char* pattern) {
      std::string name = pattern;
      return "C:\\" + name.replace(name.find("{}"), 2, TimeBase("", *made));
    };
    if (made) {
      ASSERT_NE(TimeBase("", *made), TimeBase("", now)) << "the file's time tells from the clock's";
    }
    if (c.taken != nullptr) std::ofstream(zun::win::HostPath(named(c.taken)), std::ios::binary) << "earlier";
    panel_->KeepLeftRecording();
    EXPECT_FALSE(FileExists("C:\\ZunRecord.tmp"));
    EXPECT_EQ(Get("HW_INFO", "PlaybackFile"), c.kept != nullptr ? named(c.kept) : "C:\\before.mpg");
    if (c.kept != nullptr) {
      EXPECT_EQ(ReadWhole(named(c.kept)), *c.left);
    }
    if (c.taken != nullptr) {
      EXPECT_EQ(ReadWhole(named(c.taken)), "earlier");
    }
  }
}

// A file's made time is when it was made, in local time: later writes (its modification
// time set an hour back, then a day on) do not move it; a missing file has none.
TEST_F(PlayModesTest, AFilesMadeTimeIsWhenItWasMade) {
  const auto seconds = [](const SYSTEMTIME& t) {
    return std::make_tuple(t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  };
  const std::filesystem::path path = zun::win::HostPath("C:\\made.mpg");
  const auto before = std::chrono::system_clock::now();
  std::ofstream(path, std::ios::binary) << "recording";
  const auto after = std::chrono::system_clock::now();
  struct statx status {};
  ASSERT_EQ(::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME, &status), 0);
  if ((status.stx_mask & STATX_BTIME) == 0) GTEST_SKIP() << "the file system keeps no birth time";
  for (const auto shift : {-std::chrono::hours(1), std::chrono::hours(24)}) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() + shift);
    const std::optional<SYSTEMTIME> made = FileMadeTime("C:\\made.mpg");
    ASSERT_TRUE(made.has_value());
    EXPECT_LE(seconds(zun::win::ToSystemTime(before, true)), seconds(*made));
    EXPECT_GE(seconds(zun::win::ToSystemTime(after, true)), seconds(*made));
  }
  EXPECT_FALSE(FileMadeTime("C:\\missing.mpg").has_value());
}

TEST_F(PlayModesTest, SecondRecordingInTheSameSecondTakesACounter) {
  MakeFile("C:\\05090703.mpg", 10);
  panel_->StartRecord();
  EXPECT_EQ(panel_->Recording().Base(), "C:\\05090703(1)");
  panel_->StopAll();
  EXPECT_EQ(Get("HW_INFO", "PlaybackFile"), "C:\\05090703(1).mpg");
}

TEST_F(PlayModesTest, FailedSwitchesLeaveLiveViewing) {
  world_.refuse_mode = true;
  panel_->StartRecord();
  EXPECT_EQ(panel_->mode, PlayMode::kLive);
  EXPECT_TRUE(world_.Running(kTimerRecordLamp));  // only the lamp timer
  EXPECT_FALSE(world_.Running(kTimerRecord));
  panel_->StartTimeShift();
  EXPECT_EQ(panel_->mode, PlayMode::kLive);
  MakeFile("C:\\film.mpg", 1000);
  Set("HW_INFO", "PlaybackFile", "C:\\film.mpg");
  panel_->StartPlayback();
  EXPECT_EQ(panel_->mode, PlayMode::kLive);
  EXPECT_TRUE(world_.Logged("SelectCurrentProgram"));
}

TEST_F(PlayModesTest, RecordSplitsAboveTheLimitIntoNumberedParts) {
  panel_->StartRecord();
  MakeFile("C:\\ZunRecord.tmp", kSplitBytes);
  Tick(1);
  EXPECT_FALSE(world_.Logged("SetRecordFile C:\\ZunRecord.tmp"));  // not above the limit
  MakeFile("C:\\ZunRecord.tmp", kSplitBytes + 1);
  Tick(1);
  EXPECT_TRUE(world_.Logged("SetRecordFile C:\\ZunRecord.tmp"));
  EXPECT_TRUE(FileExists("C:\\05090703.mpg"));
  EXPECT_FALSE(FileExists("C:\\ZunRecord.tmp"));
  MakeFile("C:\\ZunRecord.tmp", kSplitBytes + 1);
  Tick(1);
  EXPECT_TRUE(FileExists("C:\\05090703_1.mpg"));
  panel_->StopAll();
  EXPECT_EQ(Get("HW_INFO", "PlaybackFile"), "C:\\05090703_2.mpg");
}

// A file made under the part's name after the panel chose it (another program, a copy) is
// never replaced: the part takes a counter, and the parts after it follow.
TEST_F(PlayModesTest, ASplitPartNeverReplacesAFileMadeUnderItsName) {
  panel_->StartRecord();
  MakeFile("C:\\ZunRecord.tmp", kSplitBytes + 1);
  world_.on_stop = [] { MakeFile("C:\\05090703.mpg", 7); };
  Tick(1);
  EXPECT_EQ(FileSize("C:\\05090703.mpg"), 7u) << "the other file was replaced";
  EXPECT_EQ(FileSize("C:\\05090703(1).mpg"), kSplitBytes + 1);
  EXPECT_FALSE(FileExists("C:\\ZunRecord.tmp"));
  world_.on_stop = nullptr;
  panel_->StopAll();
  EXPECT_EQ(Get("HW_INFO", "PlaybackFile"), "C:\\05090703(1)_1.mpg");
}

TEST_F(PlayModesTest, TimeShiftPlaysFromTheBufferAndForwardReturnsToLive) {
  world_.invalidated.clear();
  panel_->StartTimeShift();
  ASSERT_EQ(panel_->mode, PlayMode::kTimeShift);
  // The mode and the delay (instead of the stopped clock) show at once.
  EXPECT_TRUE(world_.invalidated.count(PanelArea::kMode) && world_.invalidated.count(PanelArea::kTime));
  EXPECT_TRUE(world_.Logged("SetPlayMode 2 C:\\TimeShift.mpg"));
  EXPECT_EQ(world_.tooltips[kToolPlay], "Play (Alt + P)");
  Tick(12);
  EXPECT_EQ(panel_->DelaySeconds(), 12);
  EXPECT_EQ(panel_->delay_text, "00:00:12");
  EXPECT_FALSE(PartEnabled(layout::kPartForward, panel_->mode, panel_->Context()));
  panel_->StartPlayback();
  EXPECT_TRUE(world_.Logged("StopTimeShiftWriting"));
  EXPECT_TRUE(PartEnabled(layout::kPartForward, panel_->mode, panel_->Context()));
  Tick(3);
  EXPECT_EQ(panel_->DelaySeconds(), 12);  // the delay stays while playing
  panel_->SkipForward();
  EXPECT_TRUE(world_.Logged("StartTimeShiftPlayback"));
  EXPECT_EQ(panel_->DelaySeconds(), 2);
  EXPECT_EQ(panel_->mode, PlayMode::kTimeShift);
  panel_->SkipForward();  // 9 s or less: back to live
  EXPECT_EQ(panel_->mode, PlayMode::kLive);
  EXPECT_FALSE(world_.Running(kTimerTimeShift));
}

TEST_F(PlayModesTest, TimeShiftEndsWhenTheFilterIsBackAtLive) {
  panel_->StartTimeShift();
  panel_->StartPlayback();
  world_.time_shift_active = false;
  Tick(1);
  EXPECT_EQ(panel_->mode, PlayMode::kLive);
}

TEST_F(PlayModesTest, AnalogForwardFollowsTheRingPositions) {
  struct Case {
    std::int64_t written, played, length;
    bool jumps;
  };
  const Case cases[] = {
      {20000000, 10000000, 0, true},        // written beyond played + margin
      {16000000, 10000000, 0, false},       // written within the margin: live
      {1000, 10000000, 0, false},           // the writing wrapped, no ring length
      {1000, 10000000, 30000000, true},     // played + margin inside the ring
      {1000, 25000000, 30000000, false},    // wraps past what was written
      {2000000, 25000000, 30000000, true},  // wraps, written beyond
  };
  world_.video_source = VideoSource::kComposite;
  for (const Case& c : cases) {
    world_.log.clear();
    panel_->StopAll();
    panel_->StartTimeShift();
    ASSERT_EQ(panel_->mode, PlayMode::kTimeShift);
    Tick(15);  // a delay of 15 s built while paused
    panel_->StartPlayback();
    EXPECT_TRUE(world_.Logged("EncoderStart"));
    world_.written = c.written;
    world_.played = c.played;
    world_.length = c.length;
    panel_->SkipForward();
    EXPECT_EQ(panel_->mode == PlayMode::kTimeShift, c.jumps) << c.written << " " << c.played << " " << c.length;
    if (c.jumps) {
      EXPECT_TRUE(world_.Logged("EncoderSet " + std::to_string(c.played + 5400000)));
    }
  }
}

TEST_F(PlayModesTest, TimeShiftNeedsMoreThan140MegabytesFree) {
  if (!SetFreeSpaceOfC(140 * kMb)) GTEST_SKIP() << "the platform has no free-space override";
  panel_->StartTimeShift();
  EXPECT_EQ(panel_->mode, PlayMode::kLive);
  ASSERT_EQ(world_.warnings.size(), 1u);
  EXPECT_EQ(world_.warnings[0], "C:\\  Your harddisk has not enough free disk space for capture file!");
  if (!SetFreeSpaceOfC(140 * kMb + 1)) GTEST_SKIP() << "the platform has no free-space override";
  panel_->StartTimeShift();
  EXPECT_EQ(panel_->mode, PlayMode::kTimeShift);
  unsetenv("ZUN_DRIVE_C_FREE");
}

TEST_F(PlayModesTest, RecordingStopsWhenTheDiskFills) {
  panel_->StartRecord();
  ASSERT_EQ(panel_->mode, PlayMode::kRecord);
  if (!SetFreeSpaceOfC(140 * kMb))
    GTEST_SKIP() << "the platform has no free-space override";  // 100 MB beyond the reserve
  Tick(1);
  unsetenv("ZUN_DRIVE_C_FREE");
  EXPECT_EQ(panel_->mode, PlayMode::kLive);
  ASSERT_EQ(world_.warnings.size(), 1u);
  EXPECT_EQ(world_.warnings[0], "Your harddisk C: has not enough free disk space for capture file!");
  EXPECT_EQ(Get("HW_INFO", "PlaybackFile"), "C:\\05090703.mpg");
}

TEST_F(PlayModesTest, PlaybackTicksSeeksSkipsAndEnds) {
  MakeFile("C:\\films\\evening.mpg", 5000);
  Set("HW_INFO", "PlaybackFile", "C:\\films\\evening.mpg");
  world_.invalidated.clear();
  panel_->StartPlayback();
  ASSERT_EQ(panel_->mode, PlayMode::kPlayback);
  EXPECT_EQ(panel_->name_text, "evening.mpg");
  // The mode, the file's name and the elapsed time show at once, not at a later repaint.
  EXPECT_TRUE(world_.invalidated.count(PanelArea::kMode) && world_.invalidated.count(PanelArea::kName) &&
              world_.invalidated.count(PanelArea::kTime));
  EXPECT_TRUE(world_.Logged("Banner evening"));
  EXPECT_EQ(panel_->Duration(), 20);
  for (int second = 1; second <= 3; ++second) {
    world_.position = second;
    Tick(1);
  }
  EXPECT_EQ(panel_->elapsed_text, "00:00:03");
  EXPECT_EQ(panel_->SeekBar(), 2 * (3 * 112 / 20 + 1));
  // A seek drag released at x = 284: half of 20 s.
  panel_->seek_drag = true;
  panel_->ReleaseSeek(284, true);
  EXPECT_TRUE(world_.Logged("SeekTo 10"));
  EXPECT_EQ(panel_->PlaybackSeconds(), 10);
  panel_->SkipBackward();
  EXPECT_TRUE(world_.Logged("SeekTo 5"));
  EXPECT_EQ(panel_->PlaybackSeconds(), 4);
  world_.position = 2;
  panel_->SkipBackward();  // never below 0
  EXPECT_TRUE(world_.Logged("SeekTo 0"));
  EXPECT_EQ(panel_->PlaybackSeconds(), 0);
  world_.position = 12;
  panel_->SkipForward();
  EXPECT_TRUE(world_.Logged("SeekTo 17"));
  // Pause and resume through the time-shift part.
  panel_->StartTimeShift();
  EXPECT_TRUE(panel_->Paused());
  world_.at_end = true;
  Tick(1);
  EXPECT_EQ(panel_->mode, PlayMode::kPlayback);  // paused: no end
  panel_->StartTimeShift();
  Tick(1);
  EXPECT_EQ(panel_->mode, PlayMode::kLive);
  EXPECT_TRUE(world_.Logged("EndAudioOnlyMode"));
  EXPECT_FALSE(world_.Running(kTimerPlayback));
}

TEST_F(PlayModesTest, ForwardAtTheEndStopsPlayback) {
  MakeFile("C:\\a.mpg", 5000);
  Set("HW_INFO", "PlaybackFile", "C:\\a.mpg");
  panel_->StartPlayback();
  world_.position = 20;
  panel_->SkipForward();
  EXPECT_EQ(panel_->mode, PlayMode::kLive);
}

TEST_F(PlayModesTest, PlaybackFileChoice) {
  // No setting: the open dialog; cancelled: nothing.
  panel_->StartPlayback();
  EXPECT_TRUE(world_.Logged("OpenFileDialog"));
  EXPECT_EQ(panel_->mode, PlayMode::kLive);
  EXPECT_TRUE(world_.warnings.empty());
  // A chosen empty file: the invalid-file message.
  MakeFile("C:\\empty.mpg", 0);
  world_.open_answer = "C:\\empty.mpg";
  panel_->StartPlayback();
  ASSERT_EQ(world_.warnings.size(), 1u);
  EXPECT_EQ(world_.warnings[0], "\" C:\\empty.mpg \"  is invalid media file.");
  // A stale setting: the dialog's choice plays.
  MakeFile("C:\\good.mpg", 100);
  Set("HW_INFO", "PlaybackFile", "C:\\gone.mpg");
  world_.open_answer = "C:\\good.mpg";
  panel_->StartPlayback();
  EXPECT_EQ(panel_->mode, PlayMode::kPlayback);
  EXPECT_EQ(Get("HW_INFO", "PlaybackFile"), "C:\\good.mpg");
}

TEST_F(PlayModesTest, PausedPlaybackStoppedLeavesNoPauseForTheNextRecording) {
  MakeFile("C:\\a.mpg", 5000);
  Set("HW_INFO", "PlaybackFile", "C:\\a.mpg");
  panel_->StartPlayback();
  panel_->StartTimeShift();
  ASSERT_TRUE(panel_->Paused());
  panel_->StopAll();
  panel_->StartRecord();
  Tick(3);
  EXPECT_EQ(panel_->elapsed_text, "00:00:03");
}

TEST_F(PlayModesTest, NothingStartsInFullScreenOrOutsideLive) {
  world_.full_screen = true;
  panel_->StartRecord();
  panel_->StartTimeShift();
  EXPECT_EQ(panel_->mode, PlayMode::kLive);
  EXPECT_FALSE(world_.Logged("SetPlayMode 3 C:\\ZunRecord.tmp"));
  world_.full_screen = false;
  panel_->StartRecord();
  world_.log.clear();
  panel_->StartTimeShift();
  panel_->StartPlayback();
  EXPECT_EQ(panel_->mode, PlayMode::kRecord);
  EXPECT_FALSE(world_.Logged("SetPlayMode 2 C:\\TimeShift.mpg"));
}

TEST_F(PlayModesTest, AudioStateIsReadOnceWithBothChannelsOnAFirstRun) {
  EXPECT_FALSE(panel_->muted);
  EXPECT_EQ(panel_->audio_state, 3);
  EXPECT_TRUE(panel_->left_on && panel_->right_on);
  EXPECT_EQ(panel_->knob_y, 134);
  // Left pressed while only the left is on: both off, muted; again: state 0.
  Set("AudioControl", "nState", "0");
  panel_->LoadAudioState();
  panel_->left_on = false;
  EXPECT_TRUE(panel_->ApplyAudioChannels().mute);
  EXPECT_TRUE(panel_->muted);
  panel_->left_on = true;
  const auto change = panel_->ApplyAudioChannels();
  EXPECT_FALSE(change.mute);
  EXPECT_EQ(change.state, 0);
  // Unmuting a stored state 2 plays both channels.
  Set("AudioControl", "nState", "2");
  panel_->LoadAudioState();
  EXPECT_TRUE(panel_->muted);
  panel_->muted = false;
  EXPECT_EQ(panel_->ToggleMute(), 3);
}

TEST_F(PlayModesTest, WebSiteManualAndScheduler) {
  panel_->OpenWebSite();
  Set("WEB_SITE", "URL", "https://example.org/tv");
  panel_->OpenWebSite();
  world_.full_screen = true;
  panel_->OpenWebSite();
  world_.full_screen = false;
  EXPECT_EQ(world_.opened, (std::vector<std::string>{"https://www.zuntv.example/", "https://example.org/tv"}));

  panel_->OpenManual();
  ASSERT_EQ(world_.warnings.size(), 1u);
  EXPECT_EQ(world_.warnings[0], "Can not find the DVB-T Help, please check it or reinstall your application!");
  MakeFile("C:\\ZunTVDVBT\\manual.pdf", 10);
  world_.open_result = 31;
  panel_->OpenManual();
  ASSERT_EQ(world_.warnings.size(), 2u);
  EXPECT_EQ(world_.warnings[1], "Please install Adobe Acrobat 5.0 first !");
  EXPECT_EQ(world_.opened.back(), "c:\\ZunTVDVBT\\manual.pdf");

  panel_->StartScheduler();
  EXPECT_EQ(world_.started, (std::vector<std::string>{"C:\\ZunTVDVBT\\Scheduler.exe "}));
  EXPECT_TRUE(panel_->StartedScheduler());
  EXPECT_EQ(world_.timers[kTimerScheduler], 50u);
  Tick(1);
  EXPECT_TRUE(world_.Running(kTimerScheduler));
  world_.scheduler_exists = true;
  Tick(1);
  EXPECT_FALSE(world_.Running(kTimerScheduler));
  panel_->StartScheduler();  // running already: only the watch
  EXPECT_EQ(world_.started.size(), 1u);
}

// Play with a stored file that is gone or empty offers the open dialog: a choice that does
// not open ends quietly, an empty one is named in the invalid-file message, a good one plays.
TEST_F(PlayModesTest, AStaleStoredFileGivesWayToTheDialogsChoice) {
  MakeFile("C:\\stored_empty.mpg", 0);
  MakeFile("C:\\empty.mpg", 0);
  MakeFile("C:\\good.mpg", 100);
  struct Case {
    const char* stored;
    const char* chosen;
    const char* warning;  // nullptr: none
    PlayMode mode;
  };
  const Case cases[] = {
      {"C:\\gone.mpg", "", nullptr, PlayMode::kLive},
      {"C:\\gone.mpg", "C:\\missing.mpg", nullptr, PlayMode::kLive},
      {"C:\\gone.mpg", "C:\\empty.mpg", "\" C:\\empty.mpg \"  is invalid media file.", PlayMode::kLive},
      {"C:\\stored_empty.mpg", "C:\\empty.mpg", "\" C:\\empty.mpg \"  is invalid media file.", PlayMode::kLive},
      {"C:\\gone.mpg", "C:\\good.mpg", nullptr, PlayMode::kPlayback},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " then " + c.chosen);
    world_.warnings.clear();
    Set("HW_INFO", "PlaybackFile", c.stored);
    world_.open_answer = c.chosen;
    panel_->StartPlayback();
    if (c.warning != nullptr) {
      ASSERT_EQ(world_.warnings.size(), 1u);
      EXPECT_EQ(world_.warnings[0], c.warning);
    } else {
      EXPECT_TRUE(world_.warnings.empty());
    }
    EXPECT_EQ(panel_->mode, c.mode);
    EXPECT_EQ(Get("HW_INFO", "PlaybackFile"), c.mode == PlayMode::kPlayback ? c.chosen : c.stored);
    panel_->StopAll();
  }
}

// A file that is no recording (the graph cannot read it) is named in the invalid-file
// message and never kept for the next Play: PlaybackFile keeps the last file that was there
// before, so that Play offers the dialog again, or plays that file.
TEST_F(PlayModesTest, AFileThatCannotBeReadIsNamedAndNotKept) {
  MakeFile("C:\\noise.mpg", 200000);
  MakeFile("C:\\good.mpg", 100);
  const std::string named = "\" C:\\noise.mpg \"  is invalid media file.";
  struct Case {
    const char* what;
    const char* stored;  // PlaybackFile before
    bool open_file;      // the panel's Open file part rather than Play
    const char* kept;    // PlaybackFile after
  };
  const Case cases[] = {
      {"chosen at Play without a stored file", "", false, ""},
      {"chosen at Play for a stored file that is gone", "C:\\gone.mpg", false, "C:\\gone.mpg"},
      {"stored from before", "C:\\noise.mpg", false, ""},
      {"chosen with Open file", "C:\\good.mpg", true, "C:\\good.mpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    world_.warnings.clear();
    world_.log.clear();
    Set("HW_INFO", "PlaybackFile", c.stored);
    world_.open_answer = "C:\\noise.mpg";
    world_.unusable_file = true;
    if (c.open_file) {
      panel_->OpenPlaybackFile();
    } else {
      panel_->StartPlayback();
    }
    EXPECT_EQ(world_.warnings, (std::vector<std::string>{named}));
    EXPECT_EQ(panel_->mode, PlayMode::kLive);
    EXPECT_TRUE(world_.Logged("SelectCurrentProgram")) << "live viewing again";
    EXPECT_EQ(Get("HW_INFO", "PlaybackFile"), c.kept);

    // The next Play: the dialog again, or the last good file.
    world_.unusable_file = false;
    world_.log.clear();
    world_.open_answer = "C:\\good.mpg";
    panel_->StartPlayback();
    EXPECT_EQ(world_.Logged("OpenFileDialog"), std::string(c.kept) != "C:\\good.mpg");
    EXPECT_EQ(panel_->mode, PlayMode::kPlayback);
    EXPECT_EQ(Get("HW_INFO", "PlaybackFile"), "C:\\good.mpg");
    panel_->StopAll();
  }
}

// Each tick of the signal timer reads the card once; the icon and the tooltip show that
// one reading.
TEST_F(PlayModesTest, TheSignalIsReadOncePerTick) {
  const std::uint32_t readings[] = {200, 334, 20};
  int reads = 0;
  panel_->signal_value = [&] { return readings[reads++ % 3]; };
  panel_->OnTimer(kTimerSignal);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(panel_->signal_percent, 60);
  EXPECT_EQ(panel_->signal_text, "Signal Strength is 200 (60%)");
  panel_->OnTimer(kTimerSignal);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(panel_->signal_percent, 100);
  EXPECT_EQ(panel_->signal_text, "Signal Strength is 334 (100%)");
}

TEST_F(PlayModesTest, SourceCycleOnlyLive) {
  EXPECT_EQ(panel_->NextSource(), VideoSource::kComposite);
  world_.video_source = VideoSource::kComposite;
  EXPECT_EQ(panel_->NextSource(), VideoSource::kSVideo);
  world_.video_source = VideoSource::kSVideo;
  EXPECT_EQ(panel_->NextSource(), VideoSource::kDvbt);
  panel_->StartRecord();
  EXPECT_EQ(panel_->NextSource(), std::nullopt);
}

TEST_F(PlayModesTest, SignalTextAndSourceLabel) {
  panel_->signal_value = [] { return 200u; };
  panel_->OnTimer(kTimerSignal);
  EXPECT_EQ(panel_->signal_text, "Signal Strength is 200 (60%)");
  world_.frequency_text = "522.000";
  panel_->OnTimer(kTimerSignal);
  EXPECT_EQ(world_.tooltips[kToolSignal], "Signal Strength is 200 (60%)    522.000 MHz");
  panel_->UpdateSourceLabel();
  EXPECT_EQ(panel_->source_label, "ZunTV DVB-T");
  world_.location = "Twenty characters!!!";
  panel_->UpdateSourceLabel();
  EXPECT_EQ(ShortSourceLabel(panel_->source_label), "Twenty charact...");
  world_.video_source = VideoSource::kSVideo;
  panel_->UpdateSourceLabel();
  EXPECT_EQ(panel_->source_label, "S-Video");
  EXPECT_EQ(world_.tooltips[kToolSource], "Video Source");
  world_.video_source = VideoSource::kDvbt;
  world_.program_name.clear();
  EXPECT_EQ(panel_->NameAreaText().substr(0, 26), "You lost the current progr");
  // Without a table there was no program to lose.
  world_.table_exists = false;
  EXPECT_EQ(panel_->NameAreaText(), "No frequency table found!");
}

}  // namespace
}  // namespace zun::panel::testing
