// The TV program's settings in ZunDVBT.ini, typed.
//
// Every key is read with the profile functions at the moment of use, with its default when
// it is absent, and normalised as the program reads it; every write is decimal text (or
// the fixed text the key takes). The object holds the file name and the error of the first
// of its writes that failed; the values live in the file alone, so two objects on one file
// always agree and a value written by another program is seen at the next read.
#pragma once

#include <optional>
#include <string>

#include "tvcore/layout/play_mode.h"
#include "win/profile.h"
#include "win/suite_settings.h"

namespace zun::tvcore {

// The settings file of the suite, named without a path (it lives in the Windows folder).
inline constexpr const char* kSettingsFile = zun::win::kSuiteSettingsFile;

// [SHOW_WELCOM] FIRSTRUN is read into 2 characters at start-up and 4 at its end.
enum class FirstRunRead { kStartUp, kEndOfStartUp };

// [LockTime] LockMaxLenTime, LockMinLenTime and DefaultLockTime: the range the setup sheet
// lets the lock time take, and the value of its Default button, in milliseconds.
struct LockTimeLimits {
  int max_ms = 8000;
  int min_ms = 400;
  int default_ms = 3000;
};

// The TV window's client rectangle as saved: left and top in screen coordinates, width
// and height of the client area.
struct WindowPlacement {
  int left = 50;
  int top = 50;
  int width = 364;
  int height = 330;
};

class TvSettings {
 public:
  static constexpr tvcore::VideoSource kDefaultVideoSource = tvcore::VideoSource::kComposite;
  static constexpr int kDefaultVideoSystem = 6;
  static constexpr int kDefaultAudioState = 3;
  static constexpr int kDefaultVolume = 10;
  static constexpr int kMaxVolume = 32;
  static constexpr int kDefaultLockTimeMs = 5000;
  static constexpr int kDumpDataAbsent = 110;
  static constexpr int kMaxCaptureMinutes = 2047;
  static constexpr int kDefaultWidth = 364;
  static constexpr int kDefaultHeight = 330;

  // `file` as the profile functions take it; tests name a file of their own.
  explicit TvSettings(std::string file = kSettingsFile);

  const std::string& File() const { return file_; }

  // A settings file that cannot be read as settings (binary bytes) is moved aside as
  // "ZunDVBT.ini.unreadable", so that the program starts from the defaults as on its first
  // run and writes a file of its own; says what became of it. Nothing when the file reads.
  std::optional<zun::win::UnreadableProfile> SetAsideIfUnreadable() const;
  // The Win32 error of the first write through this object that failed (a full disk), or
  // ERROR_SUCCESS: such a write leaves the file's old value, and the program says so once.
  DWORD WriteFailure() const { return write_failure_; }
  // Whether the file can be written now, by a write of what it holds: ERROR_SUCCESS, or the
  // Win32 error every write meets (a file or folder that may not be written, a damaged file
  // left where it is).
  DWORD CheckWrite() const;

  // [APP_PATH] PATH, at most 259 characters; "C:\ZunTVDVBT" at every use when absent (the
  // window's start, the skin and the tray program's restart all find the one folder).
  std::string AppPath() const;

  // [HW_INFO]
  int Initializing() const;                 // non-zero: the tray program is re-initialising the card
  int Hibernate() const;                    // non-zero: reset the card with devcon at start
  tvcore::VideoSource VideoSource() const;  // VIDEO_SOURCE 0 to 2; values above 2 read as 0 (DVB-T)
  void SetVideoSource(tvcore::VideoSource source) const;
  int VideoSystem() const;  // 0..9; values above 9 read as 6
  void SetVideoSystem(int index) const;
  int ParentIsDesktop() const;
  int IsSaveFileNameAuto() const;
  std::string SaveDrive() const;  // its first three characters
  std::string FileName() const;   // its first three characters
  // The drive root that holds ZunRecord.mpg: SaveDrive with automatic names, else FileName.
  std::string RecordDriveRoot() const;
  std::string SoundCard() const;  // empty: the mixer chooses
  void SetSoundCardName(const std::string& name) const;
  int IsAllChannelScan() const;  // 0 quick-scan table, other all-channel table
  void SetIsAllChannelScan(int value) const;
  int Scheduler() const;
  void ClearScheduler() const;  // writes "0"
  void SetPlaybackFile(const std::string& path) const;
  // The recording length of a scheduled recording: IsCaptureTimeDuration "1",
  // CaptureTimeMin (0..2047) and CaptureTimeSec "0".
  void SetScheduledRecordLength(int minutes) const;
  void WriteLivenessMark() const;  // WriteDisk "1time/50s"

  // [SHOW_WELCOM]: only the first character of each counts.
  char FirstRun(FirstRunRead when) const;  // '1': the first run is done
  char RemoteCall() const;
  void ClearRemoteCall() const;  // writes "0"

  // [AudioControl]
  int AudioState() const;  // nState: 0 left, 1 right, 2 muted, 3 both; above 3 reads as 3
  void SetAudioState(int state) const;
  int Volume() const;  // nVolume 0..32, clamped
  void SetVolume(int level) const;
  int ChannelType() const;  // 0 speakers, 1 wave output (other values read as 1)

  // [DUMPDATA] Enable: writes "0" when the key is absent (or holds 110, which stands for
  // absent) and returns the value in force.
  int EnsureDumpDataEnable() const;

  // [MAINFRM_INFO]
  // The saved client rectangle on a screen of the given size: a width below the smallest
  // client width (364) or not below the screen width becomes 364, a height below 330 or
  // not below the screen height 330; then a left edge below 0 or not below the screen
  // width is centred with the width, the top likewise.
  WindowPlacement MainFramePosition(int screen_width, int screen_height) const;
  void SetMainFramePosition(const WindowPlacement& placement) const;
  void SetFullScreen(int full_screen) const;
  std::string ShellFile() const;  // default "blue.skn"
  void SetShellFile(const std::string& file) const;

  // [SATE_INFO]
  int Program() const;                // default 1
  void SetProgram(int number) const;  // 0 is written as 1
  int Page() const;                   // nPage, default 1
  void SetPage(int page_id) const;

  // [LockTime] LockTime in milliseconds, default 5000; a value outside the setup sheet's
  // range (LockTimeRange) reads as 5000, so that a tune polls the card and ends.
  int LockTime() const;
  LockTimeLimits LockTimeRange() const;
  void SetLockTime(int milliseconds) const;

  // [REC_TYPE] RecType: 0 video and audio, 1 video only, 2 audio only as MP3.
  int RecType() const;

  // [ANALOG_RECORDING]: read as stored; the recording set-up decides about other values.
  int AnalogQuality() const;        // default 1
  int AnalogVideoSystem() const;    // default 0
  int AnalogRecordingSize() const;  // default 1

 private:
  int ReadInt(const char* section, const char* key, int default_value) const;
  std::string ReadString(const char* section, const char* key, const char* default_value, int size) const;
  void WriteInt(const char* section, const char* key, int value) const;
  void WriteString(const char* section, const char* key, const std::string& value) const;

  std::string file_;
  // Set by the first failed write of the const writers.
  mutable DWORD write_failure_ = ERROR_SUCCESS;
};

}  // namespace zun::tvcore
