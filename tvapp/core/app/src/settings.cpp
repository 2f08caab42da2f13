/*
 * Gives typed access to the application's settings in one profile file. Each getter reads the file
 * anew, so nothing is cached, and a missing key gives a default. Several getters also replace or
 * limit values outside their range, while setters store what they are given with few checks. All
 * writes pass through WriteString, which remembers the first failure, so a caller can make many
 * writes and look at the outcome once.
 */
#include "tvcore/settings.h"

#include <algorithm>
#include <string>
#include <vector>

#include "win/profile.h"

namespace zun::tvcore {
namespace {

constexpr int kPathChars = 260;
constexpr int kDriveRootChars = 3;
// Buffer sizes count the terminating zero, so 2 leaves room for one character and 4 for three.
constexpr int kFirstRunCharsAtStartUp = 2;
constexpr int kFirstRunCharsAfterStartUp = 4;
constexpr int kRemoteCallChars = 2;
constexpr int kMaxVideoSource = static_cast<int>(VideoSource::kSVideo);
constexpr int kMaxVideoSystem = 9;
constexpr int kMaxAudioState = 3;

constexpr const char* kAppPath = "APP_PATH";
constexpr const char* kHwInfo = "HW_INFO";
constexpr const char* kShowWelcome = "SHOW_WELCOM";
constexpr const char* kAudioControl = "AudioControl";
constexpr const char* kDumpData = "DUMPDATA";
constexpr const char* kMainFrame = "MAINFRM_INFO";
constexpr const char* kSateInfo = "SATE_INFO";
constexpr const char* kLockTime = "LockTime";
constexpr const char* kRecType = "REC_TYPE";
constexpr const char* kAnalogRecording = "ANALOG_RECORDING";

// The profile function reads an unsigned number; "values above N" compare it so, which
// also sends a negative text to the fallback.
bool Above(int value, int limit) {
  // For example, -1 becomes 4294967295 as an unsigned number and is above any limit used here, so
  // one comparison covers both ends of the range.
  return static_cast<unsigned>(value) > static_cast<unsigned>(limit);
}

}  // namespace

TvSettings::TvSettings(std::string file) : file_(std::move(file)) {}

std::optional<zun::win::UnreadableProfile> TvSettings::SetAsideIfUnreadable() const {
  return zun::win::SetAsideUnreadableProfile(file_.c_str());
}

DWORD TvSettings::CheckWrite() const {
  return zun::win::ProfileWriteError(file_.c_str());
}

int TvSettings::ReadInt(const char* section, const char* key, int default_value) const {
  return static_cast<int>(GetPrivateProfileInt(section, key, default_value, file_.c_str()));
}

std::string TvSettings::ReadString(const char* section, const char* key, const char* default_value, int size) const {
  // The size includes the terminating zero, so at most size - 1 characters come back and longer
  // values are cut off.
  std::vector<char> buffer(static_cast<size_t>(size), '\0');
  const DWORD copied =
      GetPrivateProfileString(section, key, default_value, buffer.data(), static_cast<DWORD>(size), file_.c_str());
  return std::string(buffer.data(), copied);
}

void TvSettings::WriteInt(const char* section, const char* key, int value) const {
  WriteString(section, key, std::to_string(value));
}

void TvSettings::WriteString(const char* section, const char* key, const std::string& value) const {
  // Only the first failure is kept, since later ones often follow from it. GetLastError has to be
  // read before another call can change it.
  if (WritePrivateProfileString(section, key, value.c_str(), file_.c_str()) == FALSE &&
      write_failure_ == ERROR_SUCCESS) {
    write_failure_ = GetLastError();
    // A failure that names no error is a failure all the same.
    if (write_failure_ == ERROR_SUCCESS) write_failure_ = ERROR_WRITE_FAULT;
  }
}

std::string TvSettings::AppPath() const {
  return ReadString(kAppPath, "PATH", "C:\\ZunTVDVBT", kPathChars);
}

int TvSettings::Initializing() const {
  return ReadInt(kHwInfo, "Initializing", 0);
}
int TvSettings::Hibernate() const {
  return ReadInt(kHwInfo, "Hibernate", 0);
}

VideoSource TvSettings::VideoSource() const {
  const int source = ReadInt(kHwInfo, "VIDEO_SOURCE", static_cast<int>(kDefaultVideoSource));
  // An out-of-range number gives kDvbt, while kDefaultVideoSource serves only a missing key. The
  // type needs its `tvcore::` prefix because the method of the same name hides it inside the
  // class.
  return Above(source, kMaxVideoSource) ? tvcore::VideoSource::kDvbt : static_cast<tvcore::VideoSource>(source);
}
void TvSettings::SetVideoSource(tvcore::VideoSource source) const {
  WriteInt(kHwInfo, "VIDEO_SOURCE", static_cast<int>(source));
}

int TvSettings::VideoSystem() const {
  const int index = ReadInt(kHwInfo, "VIDEO_SYSTEM", kDefaultVideoSystem);
  // Valid indexes are 0 to 9; 10 or a negative value gives the default system.
  return Above(index, kMaxVideoSystem) ? kDefaultVideoSystem : index;
}
void TvSettings::SetVideoSystem(int index) const {
  WriteInt(kHwInfo, "VIDEO_SYSTEM", index);
}

int TvSettings::ParentIsDesktop() const {
  return ReadInt(kHwInfo, "ParentIsDesktop", 0);
}
int TvSettings::IsSaveFileNameAuto() const {
  return ReadInt(kHwInfo, "IsSaveFileNameAuto", 1);
}
std::string TvSettings::SaveDrive() const {
  // Room for three characters and the terminating zero, just enough for a root such as C:\.
  return ReadString(kHwInfo, "SaveDrive", "C:\\", kDriveRootChars + 1);
}
std::string TvSettings::FileName() const {
  // Only the drive root of the stored path is read: C:\capture.mpg comes back as C:\.
  return ReadString(kHwInfo, "FileName", "C:\\capture.mpg", kDriveRootChars + 1);
}
std::string TvSettings::RecordDriveRoot() const {
  // Either way the result is at most three characters long, because both getters cut their value
  // to the drive root.
  return IsSaveFileNameAuto() != 0 ? SaveDrive() : FileName();
}

std::string TvSettings::SoundCard() const {
  return ReadString(kHwInfo, "SoundCard", "", kPathChars);
}
void TvSettings::SetSoundCardName(const std::string& name) const {
  WriteString(kHwInfo, "SoundCardName", name);
}

int TvSettings::IsAllChannelScan() const {
  return ReadInt(kHwInfo, "IsAllChannelScan", 0);
}
void TvSettings::SetIsAllChannelScan(int value) const {
  WriteInt(kHwInfo, "IsAllChannelScan", value);
}

int TvSettings::Scheduler() const {
  return ReadInt(kHwInfo, "Scheduler", 0);
}
void TvSettings::ClearScheduler() const {
  WriteString(kHwInfo, "Scheduler", "0");
}

void TvSettings::SetPlaybackFile(const std::string& path) const {
  WriteString(kHwInfo, "PlaybackFile", path);
}

// Writes three keys that belong together: the duration switch, the minutes and the seconds.
// Seconds are set to 0 so that an older value does not lengthen the recording.
void TvSettings::SetScheduledRecordLength(int minutes) const {
  WriteString(kHwInfo, "IsCaptureTimeDuration", "1");
  // A negative length becomes 0, and one that is too long becomes kMaxCaptureMinutes.
  WriteInt(kHwInfo, "CaptureTimeMin", std::clamp(minutes, 0, kMaxCaptureMinutes));
  WriteString(kHwInfo, "CaptureTimeSec", "0");
}

void TvSettings::WriteLivenessMark() const {
  WriteString(kHwInfo, "WriteDisk", "1time/50s");
}

char TvSettings::FirstRun(FirstRunRead when) const {
  const int size = when == FirstRunRead::kStartUp ? kFirstRunCharsAtStartUp : kFirstRunCharsAfterStartUp;
  const std::string value = ReadString(kShowWelcome, "FIRSTRUN", "0", size);
  // A key that is present but empty gives a zero character, which differs from the '0' returned
  // for a missing key.
  return value.empty() ? '\0' : value.front();
}

char TvSettings::RemoteCall() const {
  // The buffer holds one character and the terminating zero, so a longer value is reduced to its
  // first character.
  const std::string value = ReadString(kShowWelcome, "RemoteCall", "0", kRemoteCallChars);
  return value.empty() ? '\0' : value.front();
}
void TvSettings::ClearRemoteCall() const {
  WriteString(kShowWelcome, "RemoteCall", "0");
}

int TvSettings::AudioState() const {
  const int state = ReadInt(kAudioControl, "nState", kDefaultAudioState);
  // States 0 to 3 are accepted; anything else falls back to the default.
  return Above(state, kMaxAudioState) ? kDefaultAudioState : state;
}
void TvSettings::SetAudioState(int state) const {
  WriteInt(kAudioControl, "nState", state);
}

int TvSettings::Volume() const {
  // Out-of-range volumes go to the nearest limit, not to the default: a negative value gives 0 and
  // one too large gives kMaxVolume.
  return std::clamp(ReadInt(kAudioControl, "nVolume", kDefaultVolume), 0, kMaxVolume);
}
void TvSettings::SetVolume(int level) const {
  WriteInt(kAudioControl, "nVolume", level);
}

int TvSettings::ChannelType() const {
  // Any stored number other than 0 counts as 1, so callers see just two values.
  return ReadInt(kAudioControl, "ChannelType", 0) != 0 ? 1 : 0;
}

int TvSettings::EnsureDumpDataEnable() const {
  // kDumpDataAbsent is passed as the default to tell a missing key from a stored value. A missing
  // key is then written as 0, so that it exists in the file from then on.
  const int enable = ReadInt(kDumpData, "Enable", kDumpDataAbsent);
  if (enable != kDumpDataAbsent) return enable;
  WriteString(kDumpData, "Enable", "0");
  return 0;
}

// The keys ending in "right" and "bottom" hold width and height, not edges, and
// SetMainFramePosition writes them the same way.
WindowPlacement TvSettings::MainFramePosition(int screen_width, int screen_height) const {
  WindowPlacement placement;
  placement.left = ReadInt(kMainFrame, "MainFrmPos_left", placement.left);
  placement.top = ReadInt(kMainFrame, "MainFrmPos_top", placement.top);
  placement.width = ReadInt(kMainFrame, "MainFrmPos_right", placement.width);
  placement.height = ReadInt(kMainFrame, "MainFrmPos_bottom", placement.height);
  // The size is settled before the position, because centring depends on it. With a width of 800
  // on a 1280-pixel screen, a left edge of -5 becomes (1280 - 800) / 2 = 240.
  if (placement.width < kDefaultWidth || placement.width >= screen_width) placement.width = kDefaultWidth;
  if (placement.height < kDefaultHeight || placement.height >= screen_height) placement.height = kDefaultHeight;
  if (placement.left < 0 || placement.left >= screen_width) placement.left = (screen_width - placement.width) / 2;
  if (placement.top < 0 || placement.top >= screen_height) placement.top = (screen_height - placement.height) / 2;
  return placement;
}

void TvSettings::SetMainFramePosition(const WindowPlacement& placement) const {
  WriteInt(kMainFrame, "MainFrmPos_top", placement.top);
  WriteInt(kMainFrame, "MainFrmPos_left", placement.left);
  WriteInt(kMainFrame, "MainFrmPos_right", placement.width);
  WriteInt(kMainFrame, "MainFrmPos_bottom", placement.height);
}

void TvSettings::SetFullScreen(int full_screen) const {
  WriteInt(kMainFrame, "FullScreen", full_screen);
}

std::string TvSettings::ShellFile() const {
  return ReadString(kMainFrame, "SHELL_FILE", "blue.skn", kPathChars);
}
void TvSettings::SetShellFile(const std::string& file) const {
  WriteString(kMainFrame, "SHELL_FILE", file);
}

int TvSettings::Program() const {
  return ReadInt(kSateInfo, "Program", 1);
}
void TvSettings::SetProgram(int number) const {
  // Zero is stored as 1, the same number Program returns when the key is missing.
  WriteInt(kSateInfo, "Program", number == 0 ? 1 : number);
}
int TvSettings::Page() const {
  return ReadInt(kSateInfo, "nPage", 1);
}
void TvSettings::SetPage(int page_id) const {
  WriteInt(kSateInfo, "nPage", page_id);
}

int TvSettings::LockTime() const {
  // A stored time outside the limits, which themselves come from the file, is replaced by the
  // built-in default. With a minimum of 0, a stored 0 is still refused, because the lower bound is
  // never below 1.
  const int lock_time = ReadInt(kLockTime, "LockTime", kDefaultLockTimeMs);
  const LockTimeLimits range = LockTimeRange();
  // Whatever the range says, a lock time must give the tune a poll of the card.
  const bool in_range = lock_time >= std::max(range.min_ms, 1) && lock_time <= range.max_ms;
  return in_range ? lock_time : kDefaultLockTimeMs;
}
LockTimeLimits TvSettings::LockTimeRange() const {
  // The struct starts with its built-in limits, and each key replaces its own value only if it is
  // present.
  LockTimeLimits limits;
  limits.max_ms = ReadInt(kLockTime, "LockMaxLenTime", limits.max_ms);
  limits.min_ms = ReadInt(kLockTime, "LockMinLenTime", limits.min_ms);
  limits.default_ms = ReadInt(kLockTime, "DefaultLockTime", limits.default_ms);
  return limits;
}
void TvSettings::SetLockTime(int milliseconds) const {
  WriteInt(kLockTime, "LockTime", milliseconds);
}

int TvSettings::RecType() const {
  return ReadInt(kRecType, "RecType", 0);
}

int TvSettings::AnalogQuality() const {
  // This and the two getters below return the stored number without a range check, so callers have
  // to handle unexpected values.
  return ReadInt(kAnalogRecording, "Quality", 1);
}
int TvSettings::AnalogVideoSystem() const {
  return ReadInt(kAnalogRecording, "Video_System", 0);
}
int TvSettings::AnalogRecordingSize() const {
  return ReadInt(kAnalogRecording, "Recording_Size", 1);
}

}  // namespace zun::tvcore
