// The settings file as the TV program reads and writes it: each key's default when it is
// absent, the normalisation of values out of range, and the exact text written.
#include "tvcore/settings.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "tvcore/sound_mapper.h"
#include "win/paths.h"
#include "win/profile.h"
#include "win/registry.h"

namespace {

using zun::tvcore::FirstRunRead;
using zun::tvcore::TvSettings;

// Reads in binary mode, so that line ends reach the comparison as they stand in the file. A file
// that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One row of the table below: the text put under the key, and what the getter then makes of it.
// The getter's result is turned into a string, so that numbers, single characters and paths share
// one expected column.
struct KeyCase {
  const char* section;
  const char* key;
  const char* stored;  // null: the key is absent
  std::function<std::string(const TvSettings&)> read;
  std::string expected;
};

std::string Int(int value) {
  return std::to_string(value);
}
// Builds the string from the character itself; std::to_string would take the char as an int and
// give "48" for '0'.
std::string Char(char value) {
  return std::string(1, value);
}

// A value out of range does not always fall back to the key's default. VIDEO_SOURCE reads as 1
// when absent but as 0 for 5 or -1, and nVolume goes to the nearer limit (40 gives 32, -3 gives
// 0), while VIDEO_SYSTEM 10 and nState 7 do return to their defaults, 6 and 3. The limits of
// LockTime belong to the range: 400 and 8000 are kept, 399 and 8001 read as 5000, not as the 3000
// of DefaultLockTime. Drive keys keep only the root of a stored path.
const KeyCase kKeyCases[] = {
    {"APP_PATH", "PATH", nullptr, [](auto& s) { return s.AppPath(); }, "C:\\ZunTVDVBT"},
    {"APP_PATH", "PATH", "D:\\Tv", [](auto& s) { return s.AppPath(); }, "D:\\Tv"},
    {"HW_INFO", "Initializing", nullptr, [](auto& s) { return Int(s.Initializing()); }, "0"},
    {"HW_INFO", "Initializing", "1", [](auto& s) { return Int(s.Initializing()); }, "1"},
    {"HW_INFO", "Hibernate", nullptr, [](auto& s) { return Int(s.Hibernate()); }, "0"},
    {"HW_INFO", "VIDEO_SOURCE", nullptr, [](auto& s) { return Int(static_cast<int>(s.VideoSource())); }, "1"},
    {"HW_INFO", "VIDEO_SOURCE", "2", [](auto& s) { return Int(static_cast<int>(s.VideoSource())); }, "2"},
    {"HW_INFO", "VIDEO_SOURCE", "5", [](auto& s) { return Int(static_cast<int>(s.VideoSource())); }, "0"},
    {"HW_INFO", "VIDEO_SOURCE", "-1", [](auto& s) { return Int(static_cast<int>(s.VideoSource())); }, "0"},
    {"HW_INFO", "VIDEO_SYSTEM", nullptr, [](auto& s) { return Int(s.VideoSystem()); }, "6"},
    {"HW_INFO", "VIDEO_SYSTEM", "9", [](auto& s) { return Int(s.VideoSystem()); }, "9"},
    {"HW_INFO", "VIDEO_SYSTEM", "10", [](auto& s) { return Int(s.VideoSystem()); }, "6"},
    {"HW_INFO", "ParentIsDesktop", nullptr, [](auto& s) { return Int(s.ParentIsDesktop()); }, "0"},
    {"HW_INFO", "IsSaveFileNameAuto", nullptr, [](auto& s) { return Int(s.IsSaveFileNameAuto()); }, "1"},
    {"HW_INFO", "SaveDrive", nullptr, [](auto& s) { return s.SaveDrive(); }, "C:\\"},
    {"HW_INFO", "SaveDrive", "E:\\Records\\", [](auto& s) { return s.SaveDrive(); }, "E:\\"},
    {"HW_INFO", "FileName", nullptr, [](auto& s) { return s.FileName(); }, "C:\\"},
    {"HW_INFO", "FileName", "F:\\x\\y.mpg", [](auto& s) { return s.FileName(); }, "F:\\"},
    {"HW_INFO", "SoundCard", nullptr, [](auto& s) { return s.SoundCard(); }, ""},
    {"HW_INFO", "SoundCard", "Card A", [](auto& s) { return s.SoundCard(); }, "Card A"},
    {"HW_INFO", "IsAllChannelScan", nullptr, [](auto& s) { return Int(s.IsAllChannelScan()); }, "0"},
    {"HW_INFO", "Scheduler", nullptr, [](auto& s) { return Int(s.Scheduler()); }, "0"},
    {"SHOW_WELCOM", "FIRSTRUN", nullptr, [](auto& s) { return Char(s.FirstRun(FirstRunRead::kStartUp)); }, "0"},
    {"SHOW_WELCOM", "FIRSTRUN", "1xyz", [](auto& s) { return Char(s.FirstRun(FirstRunRead::kEndOfStartUp)); }, "1"},
    {"SHOW_WELCOM", "RemoteCall", nullptr, [](auto& s) { return Char(s.RemoteCall()); }, "0"},
    {"SHOW_WELCOM", "RemoteCall", "17", [](auto& s) { return Char(s.RemoteCall()); }, "1"},
    {"AudioControl", "nState", nullptr, [](auto& s) { return Int(s.AudioState()); }, "3"},
    {"AudioControl", "nState", "2", [](auto& s) { return Int(s.AudioState()); }, "2"},
    {"AudioControl", "nState", "7", [](auto& s) { return Int(s.AudioState()); }, "3"},
    {"AudioControl", "nVolume", nullptr, [](auto& s) { return Int(s.Volume()); }, "10"},
    {"AudioControl", "nVolume", "32", [](auto& s) { return Int(s.Volume()); }, "32"},
    {"AudioControl", "nVolume", "40", [](auto& s) { return Int(s.Volume()); }, "32"},
    {"AudioControl", "nVolume", "-3", [](auto& s) { return Int(s.Volume()); }, "0"},
    {"AudioControl", "ChannelType", nullptr, [](auto& s) { return Int(s.ChannelType()); }, "0"},
    {"AudioControl", "ChannelType", "5", [](auto& s) { return Int(s.ChannelType()); }, "1"},
    {"MAINFRM_INFO", "SHELL_FILE", nullptr, [](auto& s) { return s.ShellFile(); }, "blue.skn"},
    {"SATE_INFO", "Program", nullptr, [](auto& s) { return Int(s.Program()); }, "1"},
    {"SATE_INFO", "nPage", nullptr, [](auto& s) { return Int(s.Page()); }, "1"},
    {"LockTime", "LockTime", nullptr, [](auto& s) { return Int(s.LockTime()); }, "5000"},
    {"LockTime", "LockTime", "400", [](auto& s) { return Int(s.LockTime()); }, "400"},
    {"LockTime", "LockTime", "8000", [](auto& s) { return Int(s.LockTime()); }, "8000"},
    {"LockTime", "LockTime", "0", [](auto& s) { return Int(s.LockTime()); }, "5000"},
    {"LockTime", "LockTime", "-5", [](auto& s) { return Int(s.LockTime()); }, "5000"},
    {"LockTime", "LockTime", "399", [](auto& s) { return Int(s.LockTime()); }, "5000"},
    {"LockTime", "LockTime", "8001", [](auto& s) { return Int(s.LockTime()); }, "5000"},
    {"LockTime", "LockMaxLenTime", nullptr, [](auto& s) { return Int(s.LockTimeRange().max_ms); }, "8000"},
    {"LockTime", "LockMinLenTime", nullptr, [](auto& s) { return Int(s.LockTimeRange().min_ms); }, "400"},
    {"LockTime", "DefaultLockTime", nullptr, [](auto& s) { return Int(s.LockTimeRange().default_ms); }, "3000"},
    {"REC_TYPE", "RecType", nullptr, [](auto& s) { return Int(s.RecType()); }, "0"},
    {"ANALOG_RECORDING", "Quality", nullptr, [](auto& s) { return Int(s.AnalogQuality()); }, "1"},
    {"ANALOG_RECORDING", "Video_System", nullptr, [](auto& s) { return Int(s.AnalogVideoSystem()); }, "0"},
    {"ANALOG_RECORDING", "Recording_Size", nullptr, [](auto& s) { return Int(s.AnalogRecordingSize()); }, "1"},
};

// Each row writes its key through the profile API and reads it back through the getter, so the
// stored text is independent of the setters of TvSettings. One settings object serves all rows, so
// a getter has to see the file as it is at the time of the call.
TEST(TvSettings, EveryKeyReadsItsDefaultOrItsNormalisedValue) {
  const TvSettings settings;
  for (const KeyCase& c : kKeyCases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key + "=" + (c.stored ? c.stored : "(absent)"));
    // A null value deletes the key, which is how the rows for an absent key are set up.
    WritePrivateProfileString(c.section, c.key, c.stored, settings.File().c_str());
    EXPECT_EQ(c.read(settings), c.expected);
    // Takes the key out again, so that no row depends on the ones before it; some getters read
    // more than one key, as LockTime does with its limits.
    WritePrivateProfileString(c.section, c.key, nullptr, settings.File().c_str());
  }
}

// The lock time's range is the one the setup sheet lets it take, as [LockTime] sets it;
// whatever that says, a lock time of 0 or less never polls the card and reads as 5000.
TEST(TvSettings, TheLockTimeIsTakenWithinTheSetupSheetsRange) {
  const TvSettings settings;
  // A null limit leaves the default, 400 or 8000. So 500 falls below the raised minimum of 600,
  // and 15000 fits once the maximum is 20000. With a minimum of -10 the value -5 lies inside the
  // range and still reads as 5000; with a minimum of 0 the value 0 is refused as well, but 1 is
  // taken.
  const struct {
    const char* min;
    const char* max;
    const char* lock_time;
    int read;
  } cases[] = {
      {"600", nullptr, "500", 5000}, {nullptr, "20000", "15000", 15000},
      {"-10", nullptr, "-5", 5000},  {"0", nullptr, "0", 5000},
      {"0", nullptr, "1", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lock_time);
    // All three keys are written in each case, because a null here also removes the limit the case
    // before has set: the second case would otherwise keep the minimum of 600.
    WritePrivateProfileString("LockTime", "LockMinLenTime", c.min, settings.File().c_str());
    WritePrivateProfileString("LockTime", "LockMaxLenTime", c.max, settings.File().c_str());
    WritePrivateProfileString("LockTime", "LockTime", c.lock_time, settings.File().c_str());
    EXPECT_EQ(settings.LockTime(), c.read);
  }
  // A null key name deletes the whole section, limits included.
  WritePrivateProfileString("LockTime", nullptr, nullptr, settings.File().c_str());
}

// The first expectation relies on IsSaveFileNameAuto being absent, which reads as 1: the root then
// comes from SaveDrive. Set to 0, the switch makes FileName the source. The two keys name
// different drives, so the result shows which one was used.
TEST(TvSettings, RecordDriveRootFollowsTheAutomaticNameSwitch) {
  const TvSettings settings;
  WritePrivateProfileString("HW_INFO", "SaveDrive", "D:\\rec", settings.File().c_str());
  WritePrivateProfileString("HW_INFO", "FileName", "G:\\cap.mpg", settings.File().c_str());
  EXPECT_EQ(settings.RecordDriveRoot(), "D:\\");
  WritePrivateProfileString("HW_INFO", "IsSaveFileNameAuto", "0", settings.File().c_str());
  EXPECT_EQ(settings.RecordDriveRoot(), "G:\\");
}

TEST(TvSettings, DumpDataEnableIsCreatedAsZeroWhenAbsentOrHeldAs110) {
  const TvSettings settings;
  EXPECT_EQ(settings.EnsureDumpDataEnable(), 0);
  // The fallback of 99 differs from the expected value, so a 0 here can only come from a key that
  // has really been written.
  EXPECT_EQ(GetPrivateProfileInt("DUMPDATA", "Enable", 99, settings.File().c_str()), 0u);
  WritePrivateProfileString("DUMPDATA", "Enable", "110", settings.File().c_str());
  EXPECT_EQ(settings.EnsureDumpDataEnable(), 0);
  // Compared as text, since GetPrivateProfileInt would also give 0 for a value that is no number.
  char text[8] = {};
  GetPrivateProfileString("DUMPDATA", "Enable", "", text, sizeof text, settings.File().c_str());
  EXPECT_STREQ(text, "0");
  // A stored 1 has to survive: only an absent key and 110 are replaced by 0.
  WritePrivateProfileString("DUMPDATA", "Enable", "1", settings.File().c_str());
  EXPECT_EQ(settings.EnsureDumpDataEnable(), 1);
}

// The position handed to SetMainFramePosition, then the one MainFramePosition has to return for
// it.
struct PlacementCase {
  int left, top, width, height;
  int want_left, want_top, want_width, want_height;
};

TEST(TvSettings, WindowPositionIsNormalisedAgainstTheScreen) {
  const TvSettings settings;
  constexpr int kScreenWidth = 1024;
  constexpr int kScreenHeight = 768;
  // Centring uses the size that results from the first step. In the row that starts at 1024, 2000
  // by 900 becomes 364 by 330, so left is (1024 - 364) / 2 = 330 and top is (768 - 330) / 2 = 219.
  // An edge is corrected without touching the other: left -5 with width 500 gives (1024 - 500) / 2
  // = 262, and top stays 20.
  const PlacementCase cases[] = {
      {50, 50, 364, 330, 50, 50, 364, 330},
      {10, 20, 2000, 400, 10, 20, 364, 400},             // width not below the screen width
      {10, 20, 500, 768, 10, 20, 500, 330},              // height not below the screen height
      {-5, 20, 500, 400, 262, 20, 500, 400},             // a left edge below 0 is centred
      {10, 900, 500, 400, 10, 184, 500, 400},            // a top edge beyond the screen is centred
      {1024, -1, 2000, 900, 330, 219, 364, 330},         // sizes first, then the edges with them
      {10, 20, 100, -5, 10, 20, 364, 330},               // sizes below the smallest client area
      {10, 20, INT_MIN, INT_MIN + 5, 10, 20, 364, 330},  // 2^31 as a text wraps to a negative size
  };
  for (const PlacementCase& c : cases) {
    SCOPED_TRACE(c.left);
    // The setter is not told the screen size; it enters only with the read below, so the same
    // stored position can give another result on another screen.
    settings.SetMainFramePosition({c.left, c.top, c.width, c.height});
    const zun::tvcore::WindowPlacement got = settings.MainFramePosition(kScreenWidth, kScreenHeight);
    EXPECT_EQ(got.left, c.want_left);
    EXPECT_EQ(got.top, c.want_top);
    EXPECT_EQ(got.width, c.want_width);
    EXPECT_EQ(got.height, c.want_height);
  }
}

// Everything the TV program writes, in the order a session writes it, against the file
// that session leaves.
TEST(TvSettings, WrittenTextMatchesTheFixture) {
  const TvSettings settings;
  // Keep the order of these calls: a profile write appends a section or key that is new, so moving
  // a call can change the text although every value stays the same.
  settings.EnsureDumpDataEnable();
  settings.SetAudioState(3);
  settings.ClearRemoteCall();
  settings.ClearScheduler();
  settings.SetSoundCardName("Card A");
  settings.SetScheduledRecordLength(3000);
  settings.WriteLivenessMark();
  settings.SetPlaybackFile("C:\\Rec\\News.mpg");
  settings.SetShellFile("blue.skn");
  settings.SetVolume(12);
  settings.SetIsAllChannelScan(1);
  settings.SetFullScreen(0);
  settings.SetMainFramePosition({40, 30, 720, 576});
  settings.SetVideoSource(zun::tvcore::VideoSource::kDvbt);
  settings.SetVideoSystem(4);
  settings.SetProgram(0);
  settings.SetPage(2);
  settings.SetLockTime(5000);
  // Built from the Windows folder and the file name instead of settings.File(), so the test also
  // fails when the settings land in another place.
  const auto written = zun::win::WindowsDirectory() / zun::tvcore::kSettingsFile;
  // Compares whole files byte by byte; spacing, line ends and the order of keys count as much as
  // the values.
  EXPECT_EQ(ReadFile(written), ReadFile(std::filesystem::path(TVCORE_TEST_DATA) / "written.ini"));
}

// The steps build on each other: reading without a key gives an empty string, WriteSoundMapper
// fails with 0 as long as the key is missing, WriteSoundMapperPlayback creates it, and after that
// WriteSoundMapper succeeds and replaces the name.
TEST(SoundMapper, PlaybackIsReadAndWrittenWithItsOwnLength) {
  EXPECT_EQ(zun::tvcore::ReadSoundMapperPlayback(), "");
  EXPECT_EQ(zun::tvcore::WriteSoundMapper("Card B"), 0) << "the key does not exist yet";
  ASSERT_TRUE(zun::tvcore::WriteSoundMapperPlayback("Card A"));
  EXPECT_EQ(zun::tvcore::ReadSoundMapperPlayback(), "Card A");
  ASSERT_EQ(zun::tvcore::WriteSoundMapper("Card B"), 1);
  EXPECT_EQ(zun::tvcore::ReadSoundMapperPlayback(), "Card B") << "value names ignore case";

  HKEY key = nullptr;
  // Asserted, since the queries below need a valid key handle.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, zun::tvcore::kSoundMapperKey, 0, KEY_READ, &key), ERROR_SUCCESS);
  for (const char* name : {"Playback", "Record"}) {
    BYTE data[300] = {};
    DWORD type = 0;
    // RegQueryValueEx takes the buffer's capacity in this variable and leaves the stored length in
    // it, so it is set anew for each value.
    DWORD size = sizeof data;
    ASSERT_EQ(RegQueryValueEx(key, name, nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 7u) << name << ": six characters and the terminator";
  }
  RegCloseKey(key);
}

}  // namespace
