/*
 * Runs the panel's modes: live view, recording, time-shift and playback, with stills on the side.
 * A start method checks the present mode, asks SetPlayMode for the new one and takes it over only
 * when that very mode comes back; StopAll is the usual way back to live. From then on timers drive
 * the work through OnTimer, whose tick methods refresh the texts, watch the limits and may call
 * StopAll themselves. Settings are read from the file again where they are needed. Texts are kept
 * in members, and the areas that show them are only marked for repainting.
 */
#include "panel/panel_logic.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "title/title.h"
#include "tvcore/layout/panel_layout.h"
#include "win/clock.h"
#include "win/profile.h"

namespace zun::panel {
namespace {

using namespace layout;

constexpr UINT kSecondMs = 1000;
constexpr UINT kSignalMs = 3000;
constexpr UINT kFreeSpaceMs = 60000;
constexpr UINT kAlbumMs = 500;
// FailureTick counts one-second ticks from 1 up to this value before it gives up on a sequence
// whose pictures keep failing.
constexpr int kFailureWatchTicks = 10;
constexpr int kSkipSeconds = 5;
// A skip forward takes kSkipDelay off the delay and needs more than kDelayToLive to do so, which
// keeps the delay from falling below 0: 10 becomes 0, while 9 ends the time-shift instead.
constexpr std::int64_t kDelayToLive = 9;
constexpr std::int64_t kSkipDelay = 10;
// The analog time-shift component's positions, in its own units.
constexpr std::int64_t kAnalogSkip = 5400000;
// Wider than the skip by 1080000 units, so a skip that is allowed still leaves the play position
// that far behind the write position.
constexpr std::int64_t kAnalogSkipMargin = 6480000;
constexpr const char* kPlaybackFilter =
    "MPEG Files (*.mpg, *.mpeg) | *.mpg; *.mpeg | \t\t\t\t\tMP3 Files (*.mp3) | *.mp3; ||";
constexpr UINT kSchedulerWatchMs = 50;
constexpr int kNoAssociation = 31;
// The name area without a program: the program was lost, or there is no table at all.
constexpr UINT kStringLostProgram = 61232;
constexpr UINT kStringNoTable = 61274;
// The maker's web site unless [WEB_SITE] URL names another.
constexpr const char* kDefaultWebSite = "https://www.zuntv.example/";
constexpr const char* kOpenFileFilter = "MPEG Files (*.mpg, *.mpeg) | *.mpg; *.mpeg |MP3 Files (*.mp3) | *.mp3; ||";

std::string Text(UINT id) {
  return PanelText(id);
}

std::string AlbumTitle() {
  char title[256] = {};
  GetAlbumBrowserTitle(title, sizeof(title));
  return title;
}

std::string SchedulerTitle() {
  char title[256] = {};
  GetSchedulerTitle(title, sizeof(title));
  return title;
}

SYSTEMTIME LocalNow() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return now;
}

}  // namespace

PanelLogic::PanelLogic(const PanelPorts& ports, std::string settings_file)
    : ports_(ports), settings_(std::move(settings_file)) {
  mode_text = Text(6034);
  LoadAudioState();
}

// ---- settings --------------------------------------------------------------------------

int PanelLogic::ReadInt(const char* section, const char* key, int default_value) const {
  return static_cast<int>(GetPrivateProfileInt(section, key, default_value, settings_.c_str()));
}

// The size counts the closing zero, so a longer value is cut to size - 1 characters: SaveDrive,
// read with 8, keeps at most seven. The last resize drops the unused zeros, which would otherwise
// stay part of the string.
std::string PanelLogic::ReadString(const char* section, const char* key, const char* default_value, int size) const {
  std::string buffer(static_cast<std::size_t>(size), '\0');
  const DWORD length =
      GetPrivateProfileString(section, key, default_value, buffer.data(), static_cast<DWORD>(size), settings_.c_str());
  buffer.resize(length);
  return buffer;
}

void PanelLogic::WriteString(const char* section, const char* key, const std::string& value) const {
  WritePrivateProfileString(section, key, value.c_str(), settings_.c_str());
}

void PanelLogic::LoadAudioState() {
  // One read: the mute flag follows the state, so a first run (no key) plays both
  // channels unmuted.
  audio_state = ReadInt("AudioControl", "nState", 3);
  // State 0 is left only, 1 right only, 2 muted and 3 both. A stored value outside this range
  // counts as both.
  if (audio_state < 0 || audio_state > 3) audio_state = 3;
  muted = audio_state == 2;
  left_on = audio_state == 0 || audio_state == 3;
  right_on = audio_state == 1 || audio_state == 3;
  knob_y = KnobOfVolume(std::clamp(ReadInt("AudioControl", "nVolume", 10), 0, 32));
}

// ---- shared ----------------------------------------------------------------------------

EnableContext PanelLogic::Context() const {
  return {ports_.tv.VideoSource() == VideoSource::kDvbt, ports_.tv.AudioOnly(), picture_total_ > 0 && capture_running_,
          playing_from_buffer_};
}

// The texts are chosen from mode, so a caller has to set mode before calling this.
void PanelLogic::SetModeTooltips() {
  ports_.view.SetTooltip(kToolPlay, Text(mode == PlayMode::kTimeShift ? 6057 : 6087));
  const std::string pause = Text(mode == PlayMode::kLive ? 6096 : 6058);
  ports_.view.SetTooltip(kToolTimeShift, pause);
  ports_.view.SetTooltip(kToolTimeShift2, pause);
}

void PanelLogic::HideProgramPanel() {
  program_panel_shown = false;
  ports_.program_panel.Show(false);
  ports_.view.InvalidatePart(kPartProgramPanel);
}

void PanelLogic::WarnNoSpace(const std::string& root, UINT id) {
  if (id == 6039) {
    ports_.view.Warn(FormatChecked(Text(6039), {root}), true);
  } else {
    // Text 6039 has a place for the root inside it. This one has none, so the root goes in front,
    // and it is used for any id other than 6039.
    std::string text = root;
    text.append(Text(61286));
    ports_.view.Warn(text, true);
  }
}

// ---- recording ---------------------------------------------------------------------------

void PanelLogic::StartRecord() {
  if (ports_.tv.FullScreen() || mode != PlayMode::kLive) return;
  const std::string save_drive = ReadString("HW_INFO", "SaveDrive", "C:\\", 8);
  std::string name;
  if (ReadInt("HW_INFO", "IsSaveFileNameAuto", 1) != 0) {
    const char* extension = ReadInt("REC_TYPE", "RecType", 0) == 2 ? ".mp3" : ".mpg";
    name = TimeBase(save_drive, LocalNow()) + extension;
  } else {
    name = ReadString("HW_INFO", "FileName", "C:\\capture.mpg", 260);
  }
  // The temporary file lies in the root of the drive the final name is on, "C:\ZunRecord.tmp" for
  // a name on C:, so the later move stays on one drive.
  temporary_path_ = TemporaryRecordingPath(name);
  ports_.tv.SetRecordingPath(temporary_path_);
  // DVB-T ignores the recording type: "C:\05090307.mp3" becomes "C:\05090307.mpg". The temporary
  // path uses only the first three characters and is not affected.
  if (ports_.tv.VideoSource() == VideoSource::kDvbt && name.size() > 3) name.replace(name.size() - 3, 3, "mpg");

  const std::string save_root = save_drive.substr(0, 3);
  const std::uint64_t save_free = FreeBeyondReserve(save_root);
  // Negative settings are raised to 0 before the cast, because -1 as an unsigned 64-bit number
  // would be enormous.
  const std::uint64_t max_seconds =
      MaxCaptureSeconds(save_free, static_cast<std::uint64_t>(std::max(ReadInt("HW_INFO", "AudioBitRate", 224), 0)),
                        static_cast<std::uint64_t>(std::max(ReadInt("HW_INFO", "VideoBitRate", 4000), 0)));
  WriteString("HW_INFO", "MaxCaptureTimeSec", std::to_string(static_cast<std::uint32_t>(max_seconds)));
  // The subtraction is signed on purpose: 4 seconds of room are stored as -6, where an unsigned
  // result would wrap to a huge number.
  WriteString("HW_INFO", "checkHDSpace", std::to_string(static_cast<std::int64_t>(max_seconds) - 10));
  // The defaults give 0 * 60 + 10 = 10 seconds. RecordTick applies the limit only while
  // IsCaptureTimeDuration is 1.
  time_limit_ = static_cast<std::uint64_t>(std::max(ReadInt("HW_INFO", "CaptureTimeMin", 0), 0)) * 60 +
                static_cast<std::uint64_t>(std::max(ReadInt("HW_INFO", "CaptureTimeSec", 10), 0));

  // This can be another drive than save_root: with a file name set by the user, the space that
  // matters is on the drive of that name.
  const std::string root = name.substr(0, 3);
  const std::uint64_t minimum =
      static_cast<std::uint64_t>(std::max(ReadInt("HW_INFO", "MinFreeMemory", 100), 0)) * kMegabyte;
  if (FreeBeyondReserve(root) <= minimum) {
    WarnNoSpace(root, 6039);
    return;
  }
  ports_.tv.ClearFrameButtons();
  if (ports_.tv.SetPlayMode(PlayMode::kRecord, temporary_path_) != PlayMode::kRecord) {
    ports_.timers.SetTimer(kTimerRecordLamp, kSecondMs);
    return;
  }
  // From here on the switch has been granted, so a running picture sequence is ended and the panel
  // takes on the new mode.
  EndSequenceCapture();
  HideProgramPanel();
  mode = PlayMode::kRecord;
  SetModeTooltips();
  mode_text = Text(6037);
  ports_.view.Invalidate(PanelArea::kMode);
  ports_.view.Invalidate(PanelArea::kName);
  ports_.view.Invalidate(PanelArea::kTransport);
  ports_.tv.ShowRecordIndicator(1);
  elapsed_seconds_ = 0;
  split_part_ = 0;

  // The base is made unique once, so that all parts of a split recording share it. PartName still
  // tests each full name again, since files may appear while the recording runs.
  recording_ = RecordingName(name);
  recording_.MakeUnique(FileExists);
  // Drive letter and colon only, such as "C:"; code that needs the root adds the backslash.
  record_drive_ = name.substr(0, 2);

  // Has to follow the assignment of record_drive_, because the text names that drive and its free
  // space.
  UpdateFreeSpaceText();
  start_tick_ = GetTickCount();
  ports_.timers.SetTimer(kTimerRecord, kSecondMs);
  // The clock and the elapsed time share one area, so the clock's timer rests until StopAll sets
  // it again.
  ports_.timers.KillTimer(kTimerClock);
  elapsed_text = ElapsedText(0);
  ports_.view.Invalidate(PanelArea::kTime);
  ports_.timers.SetTimer(kTimerFreeSpace, kFreeSpaceMs);
  ports_.timers.SetTimer(kTimerRecordLamp, kSecondMs);
}

// Recovers a recording that is still under its temporary name because no stop or split moved it.
// It looks where StartRecord would put the file under the present settings, deletes it if it is
// empty and otherwise moves it to a name of its own.
void PanelLogic::KeepLeftRecording() {
  const std::string save_drive = ReadString("HW_INFO", "SaveDrive", "C:\\", 8);
  const bool automatic = ReadInt("HW_INFO", "IsSaveFileNameAuto", 1) != 0;
  const std::string temporary =
      TemporaryRecordingPath(automatic ? save_drive : ReadString("HW_INFO", "FileName", "C:\\capture.mpg", 260));
  if (!FileExists(temporary)) return;
  if (FileSize(temporary) == 0) {
    DeleteFileNamed(temporary);
    return;
  }
  // A DVB-T recording (a program stream) keeps ".mpg"; otherwise the analog recording's
  // extension by the recording type.
  const char* extension = !StartsWithPackHeader(temporary) && ReadInt("REC_TYPE", "RecType", 0) == 2 ? ".mp3" : ".mpg";
  // The recording is named by its own start, as its stop would have named it: the time its
  // file was made (each recording and each split part makes its file anew).
  const SYSTEMTIME started = FileMadeTime(temporary).value_or(LocalNow());
  // A file made on the 5th at 09:03:07 becomes "05090307.mpg", in the save folder or, when the
  // user names the files, in the root of that name's drive. The user's own file name is not used
  // here.
  RecordingName kept(TimeBase(automatic ? save_drive : temporary.substr(0, 3), started) + extension);
  kept.MakeUnique(FileExists);
  const std::string name = kept.PartName(0, FileExists);
  // The playback setting changes only after the move has worked; otherwise it would point to a
  // file that is not there.
  if (MoveFileTo(temporary, name)) WriteString("HW_INFO", "PlaybackFile", name);
}

void PanelLogic::RecordTick() {
  if (!paused_) {
    // Taken from the tick count instead of counting timer calls, so a late or dropped tick loses
    // no time: 61500 ms after the start gives 61.
    elapsed_seconds_ = (GetTickCount() - start_tick_) / kSecondMs;
    elapsed_text = ElapsedText(static_cast<std::int64_t>(elapsed_seconds_));
    ports_.view.Invalidate(PanelArea::kTime);
    ports_.view.Invalidate(PanelArea::kBar);
  }
  // The switch for the limit is read on each tick and can be changed during a recording, while
  // time_limit_ itself was fixed at the start.
  if (ReadInt("HW_INFO", "IsCaptureTimeDuration", 0) == 1 && elapsed_seconds_ >= time_limit_) {
    StopAll();
    return;
  }
  const std::uint64_t minimum =
      static_cast<std::uint64_t>(std::max(ReadInt("HW_INFO", "MinFreeMemory", 100), 0)) * kMegabyte;
  std::string drive = record_drive_;
  if (FreeBeyondReserve(drive + "\\") <= minimum) {
    // Stopping comes before the warning, so nothing more is written to the short drive while the
    // message is up.
    StopAll();
    ports_.view.Warn(FormatChecked(Text(6039), {drive}), true);
    return;
  }
  SplitRecordFile();
}

// Moves the temporary file away under a part name once it has grown past kSplitBytes and goes on
// recording into the same path. start_tick_ is left alone, so the elapsed time and its limit cover
// all parts together.
void PanelLogic::SplitRecordFile() {
  if (!FileExists(temporary_path_) || FileSize(temporary_path_) <= kSplitBytes) return;
  // Part 0 carries no number, so the files are "x.mpg", "x_1.mpg", "x_2.mpg". The raised counter
  // is the number StopAll uses for the last piece.
  const int part = split_part_++;
  const std::string part_name = recording_.PartName(part, FileExists);
  // The graph has to let go of the file before it is moved, and gets the path again afterwards to
  // make a new file there.
  ports_.graph.Stop();
  if (FileSize(temporary_path_) != 0 && !MoveFileTo(temporary_path_, part_name) && FileExists(part_name)) {
    // The name was taken after it was chosen: that file is never replaced, the part takes
    // the next free name as any collision does.
    MoveFileTo(temporary_path_, recording_.PartName(part, FileExists));
  }
  ports_.graph.SetRecordFile(temporary_path_);
  ports_.graph.Run();
}

// ---- time-shift --------------------------------------------------------------------------

void PanelLogic::StartTimeShift() {
  // In playback this is the pause button: it flips between pause and run and leaves the mode
  // alone.
  if (mode == PlayMode::kPlayback) {
    if (paused_) {
      ports_.graph.Run();
    } else {
      ports_.graph.Pause();
    }
    paused_ = !paused_;
    return;
  }
  if (mode != PlayMode::kLive) return;
  HideProgramPanel();
  seek_drag = false;
  if (ports_.tv.FullScreen()) return;
  if (capture_running_ && picture_total_ > 0) {
    EndSequenceCapture();
    capture_running_ = false;
  }
  const std::string save_drive = ReadString("HW_INFO", "SaveDrive", "C:\\", 8);
  const std::string path = save_drive + "TimeShift.mpg";
  // The old buffer goes before the space is measured, so the room it took counts as free. It is
  // gone even if the time-shift then fails to start.
  DeleteFileNamed(path);
  const std::string root = save_drive.substr(0, 3);
  if (FreeBeyondReserve(root) > kTimeShiftMinimum) {
    ports_.tv.ClearFrameButtons();
    if (ports_.tv.SetPlayMode(PlayMode::kTimeShift, path) == PlayMode::kTimeShift) {
      mode = PlayMode::kTimeShift;
      mode_text = Text(6038);
      ports_.view.Invalidate(PanelArea::kTransport);
      SetModeTooltips();
      delay_seconds_ = 0;
      playing_from_buffer_ = false;
      playback_seconds_ = 0;
      ports_.timers.KillTimer(kTimerClock);
      delay_text = ElapsedText(0);
      // The time area shows the delay from now on, not the stopped clock until the first tick.
      ports_.view.Invalidate(PanelArea::kTime);
      ports_.timers.SetTimer(kTimerTimeShift, kSecondMs);
    }
    ports_.view.Invalidate(PanelArea::kMode);
  } else {
    WarnNoSpace(root, 61286);
  }
}

void PanelLogic::TimeShiftTick() {
  // Once the graph reports that the DVB-T buffer is no longer playing, there is nothing left to
  // show and the panel returns to live.
  if (playing_from_buffer_ && ports_.tv.VideoSource() == VideoSource::kDvbt && !ports_.graph.IsTimeShiftActive()) {
    StopAll();
    return;
  }
  // The delay grows only while the picture is held. When the buffer plays, it runs at the speed of
  // the broadcast and the distance stays the same until SkipForward shortens it.
  if (!playing_from_buffer_) ++delay_seconds_;
  ports_.view.Invalidate(PanelArea::kTime);
  delay_text = ElapsedText(delay_seconds_);
}

// ---- playback ----------------------------------------------------------------------------

bool PanelLogic::UsableFile(const std::string& path) const {
  return !path.empty() && FileExists(path) && FileSize(path) > 0;
}

void PanelLogic::InvalidFile(const std::string& path) {
  // Both panels are disabled while the message is up, so no command can start from them before it
  // is answered.
  ports_.view.EnablePanel(false);
  ports_.program_panel.Enable(false);
  ports_.view.Warn(FormatChecked(Text(61209), {path}), true);
  ports_.view.EnablePanel(true);
  ports_.program_panel.Enable(true);
}

void PanelLogic::StartPlayback() {
  // In time-shift this starts playing from the buffer instead of opening a file.
  if (mode == PlayMode::kTimeShift) {
    if (ports_.tv.VideoSource() == VideoSource::kDvbt) {
      ports_.graph.StopTimeShiftWriting();
    } else if (!playing_from_buffer_) {
      ports_.tv.ToggleStillFrame();
      ports_.graph.EncoderStart();
      ports_.tv.SelectSourceLine(1);
    }
    playing_from_buffer_ = true;
    ports_.view.InvalidatePart(kPartForward);
    return;
  }
  ports_.tv.ClearFrameButtons();
  if (mode != PlayMode::kLive) return;
  // The stored file is passed as its own fallback. If it proves unusable, PlayFile finds the two
  // equal and clears the setting instead of storing the bad name again.
  StartPlaybackAfter(ReadString("HW_INFO", "PlaybackFile", "", 260));
}

// The argument last_good is what PlayFile puts back into the setting when the chosen file cannot
// be played. It comes from the caller because OpenPlaybackFile has already overwritten the setting
// by now.
void PanelLogic::StartPlaybackAfter(const std::string& last_good) {
  std::string file = ReadString("HW_INFO", "PlaybackFile", "", 260);
  if (file.empty()) {
    // No dialog is opened in full screen; the empty name then ends the call quietly.
    file = ports_.tv.FullScreen() ? std::string() : ports_.view.OpenFileDialog(kPlaybackFilter);
    if (file.empty()) return;
    if (!UsableFile(file)) {
      InvalidFile(file);
      return;
    }
  } else if (!UsableFile(file)) {
    // The stored file is gone or empty: the user's choice replaces it. A choice that does
    // not open (a cancelled dialog too) ends quietly; one that opens but is empty is
    // named in the invalid-file message by PlayFile.
    file = ports_.tv.FullScreen() ? std::string() : ports_.view.OpenFileDialog(kPlaybackFilter);
    if (!FileReadable(file)) return;
  }
  PlayFile(file, last_good);
}

bool PanelLogic::PlayFile(const std::string& file, const std::string& last_good) {
  if (FileSize(file) == 0) {
    InvalidFile(file);
    return false;
  }
  WriteString("HW_INFO", "PlaybackFile", file);
  if (ports_.tv.SetPlayMode(PlayMode::kPlayback, file) != PlayMode::kPlayback) {
    mode = PlayMode::kLive;
    if (ports_.tv.VideoSource() == VideoSource::kDvbt) ports_.tv.SelectCurrentProgram();
    // Only a fault of the file itself takes the setting back. After any other refusal the name
    // stays stored and can be tried again.
    if (ports_.tv.PlaybackFileUnusable()) {
      WriteString("HW_INFO", "PlaybackFile", last_good == file ? std::string() : last_good);
      InvalidFile(file);
    }
    return false;
  }
  ports_.tv.SetPlaybackStarted();
  HideProgramPanel();
  mode = PlayMode::kPlayback;
  SetModeTooltips();
  ports_.tv.RepaintFrame();
  if (capture_running_ && picture_total_ > 0) {
    EndSequenceCapture();
    capture_running_ = false;
  }
  duration_ = ports_.tv.PlaybackDuration();
  mode_text = Text(6036);
  ports_.view.Invalidate(PanelArea::kTransport);
  name_text = FileNameOf(file);
  // The mode, the name and the elapsed time change here: they show at once rather than
  // at the next repaint of their areas (the mode area would say "Preview" meanwhile).
  ports_.view.Invalidate(PanelArea::kMode);
  ports_.view.Invalidate(PanelArea::kName);
  ports_.view.Invalidate(PanelArea::kTime);
  // PlaybackTick works from these values, so they are cleared before its timer starts; a position
  // left from the last file would upset the count.
  playback_seconds_ = 0;
  paused_ = false;
  last_position_ = 0;
  seek_bar_ = 0;
  ports_.timers.KillTimer(kTimerClock);
  elapsed_text = ElapsedText(0);
  ports_.timers.SetTimer(kTimerPlayback, kSecondMs);
  ports_.tv.SetBannerText(WithoutExtension(name_text));
  return true;
}

void PanelLogic::OpenPlaybackFile() {
  if (ports_.tv.FullScreen()) return;
  const std::string file = ports_.view.OpenFileDialog(kOpenFileFilter);
  if (!UsableFile(file)) {
    if (!file.empty()) InvalidFile(file);
    return;
  }
  // Has to be read before the next line overwrites it, since it is the name to return to if the
  // new file does not play.
  const std::string last_good = ReadString("HW_INFO", "PlaybackFile", "", 260);
  WriteString("HW_INFO", "PlaybackFile", file);
  // Playback counts as live here so that the new file replaces the one playing directly, without a
  // StopAll in between.
  if (mode == PlayMode::kPlayback) mode = PlayMode::kLive;
  if (mode != PlayMode::kLive) {
    StartPlayback();
    return;
  }
  ports_.tv.ClearFrameButtons();
  StartPlaybackAfter(last_good);
}

void PanelLogic::PlaybackTick() {
  const int position = ports_.graph.GetPositionSeconds();
  ports_.view.Invalidate(PanelArea::kTime);
  // The elapsed time goes up by one for each tick that finds a new position, so it stands still
  // while the graph does. The skips and ReleaseSeek set the counter with this in mind.
  if (position != last_position_) {
    ++playback_seconds_;
    elapsed_text = ElapsedText(playback_seconds_);
    last_position_ = position;
  }
  // During a drag the bar belongs to the user, and without a duration there is no length to scale
  // it to.
  if (duration_ != 0 && !seek_drag) {
    seek_bar_ = SeekBarWidth(position, duration_);
    ports_.view.Invalidate(PanelArea::kBar);
  }
  // While paused, reaching the end does not stop playback.
  if (!paused_ && ports_.graph.AtEnd()) StopAll();
}

void PanelLogic::ReleaseSeek(int x, bool over_bar) {
  if (!seek_drag) return;
  // A release outside the bar counts at the last point the drag reached, not where the mouse is.
  const int units = SeekUnitsAt(over_bar ? x : seek_drag_x);
  const int seconds = SeekSeconds(duration_, units);
  ports_.graph.Stop();
  ports_.graph.SeekTo(seconds);
  ports_.graph.Run();
  playback_seconds_ = seconds;
  seek_bar_ = SeekBarWidth(seconds, duration_);
  seek_drag = false;
}

// ---- skips -------------------------------------------------------------------------------

void PanelLogic::SkipForward() {
  if (mode == PlayMode::kPlayback) {
    const int position = ports_.graph.GetPositionSeconds();
    if (position < duration_) {
      if (position == -1) return;
      ports_.graph.Stop();
      ports_.graph.SeekTo(position + kSkipSeconds);
      // One less than the skip, because the next PlaybackTick sees a new position and adds the
      // missing second: from 10 the graph goes to 15, the counter to 14 and then to 15.
      playback_seconds_ += kSkipSeconds - 1;
      ports_.graph.Run();
    } else {
      StopAll();
    }
    return;
  }
  if (mode != PlayMode::kTimeShift || !playing_from_buffer_) return;
  // With less delay than a whole skip the jump would pass the live picture, so the panel goes back
  // to live.
  if (delay_seconds_ <= kDelayToLive) {
    StopAll();
    return;
  }
  if (ports_.tv.VideoSource() == VideoSource::kDvbt) {
    ports_.graph.StartTimeShiftPlayback();
    if (!ports_.graph.IsTimeShiftActive()) {
      StopAll();
      return;
    }
  } else {
    // The ring's write position (where the picture being recorded goes), its play position
    // (where the picture shown comes from) and its length, in the component's own units.
    std::int64_t written = 0;
    std::int64_t played = 0;
    std::int64_t length = 0;
    ports_.graph.EncoderCall17(&written);
    ports_.graph.EncoderCall13(&played);
    ports_.graph.EncoderCall16(&length);
    // The write position is ahead in the same round of the ring, so the plain difference is what
    // has been recorded but not yet shown.
    if (written >= played) {
      if (written <= played + kAnalogSkipMargin) {
        StopAll();
        return;
      }
      ports_.graph.EncoderSet(played + kAnalogSkip);
    } else {
      // The remainder below divides by the length, so 0 has to leave first.
      if (length == 0) {
        StopAll();
        return;
      }
      // The write position has wrapped to the start. If the margin ends before the end of the
      // ring, the skip stays in recorded material; otherwise its wrapped end must lie before the
      // write position. With a length of 20000000 and play at 14000000 it ends at 480000: a write
      // position of 500000 allows the skip, 400000 does not.
      const bool inside = played + kAnalogSkipMargin < length || written > (played + kAnalogSkipMargin) % length;
      if (!inside) {
        StopAll();
        return;
      }
      ports_.graph.EncoderSet(played + kAnalogSkip);
    }
  }
  delay_seconds_ -= kSkipDelay;
}

void PanelLogic::SkipBackward() {
  if (mode == PlayMode::kPlayback) {
    const int position = ports_.graph.GetPositionSeconds();
    if (position != -1) {
      ports_.graph.Stop();
      ports_.graph.SeekTo(std::max(position - kSkipSeconds, 0));
      // One more than the skip, as the next PlaybackTick adds a second: from 20 the graph goes to
      // 15, the counter to 14 and then to 15. Near the start both stop at 0.
      playback_seconds_ = std::max<std::int64_t>(playback_seconds_ - (kSkipSeconds + 1), 0);
      ports_.graph.Run();
      // The graph is running again, so an earlier pause is over.
      paused_ = false;
    }
  }
  ports_.view.Invalidate(PanelArea::kBar);
}

// ---- stop --------------------------------------------------------------------------------

void PanelLogic::StopAll() {
  // Comes before the test for live, since StartRecord also sets this timer when its switch is
  // refused and mode stays live.
  ports_.timers.KillTimer(kTimerRecordLamp);
  if (mode == PlayMode::kLive) return;
  const PlayMode stopping = mode;
  if (stopping == PlayMode::kPlayback) {
    ports_.timers.KillTimer(kTimerPlayback);
    ports_.view.Invalidate(PanelArea::kName);
    ports_.view.Invalidate(PanelArea::kBar);
    ports_.view.InvalidatePart(kPartSnapshot);
    ports_.tv.EndAudioOnlyMode();
  }
  std::string final_name;
  if (stopping == PlayMode::kRecord) {
    // Names the piece recorded since the last split: "x.mpg" if there was none, "x_2.mpg" after
    // two. In the other modes final_name stays empty.
    final_name = recording_.PartName(split_part_, FileExists);
    WriteString("HW_INFO", "PlaybackFile", final_name);
  } else {
    recording_ = RecordingName("");
  }
  if (stopping == PlayMode::kTimeShift) {
    ports_.timers.KillTimer(kTimerTimeShift);
    // The still frame is on only until the buffer starts to play; toggling it later would switch
    // it on instead of off.
    if (!playing_from_buffer_) ports_.tv.ToggleStillFrame();
    playing_from_buffer_ = false;
    ports_.view.Invalidate(PanelArea::kBar);
  }
  paused_ = false;
  // Set only around the switch, so code that runs inside that call can tell that a finished
  // recording is being handed over.
  if (stopping == PlayMode::kRecord) recording_pending = true;
  const PlayMode switched = ports_.tv.SetPlayMode(PlayMode::kLive, final_name);
  // The switch has taken the file or failed: the flag never outlives it.
  recording_pending = false;
  // Mode, clock and the recording timers change only when the switch has worked. If it is refused,
  // the recording keeps its ticks and its mode.
  if (switched == PlayMode::kLive) {
    ports_.tv.ShowRecordIndicator(0);
    ports_.view.Invalidate(PanelArea::kTime);
    ports_.timers.SetTimer(kTimerClock, kSecondMs);
    mode = PlayMode::kLive;
    SetModeTooltips();
    if (stopping == PlayMode::kRecord) {
      ports_.timers.KillTimer(kTimerFreeSpace);
      ports_.timers.KillTimer(kTimerRecord);
      ports_.view.Invalidate(PanelArea::kName);
      ports_.view.Invalidate(PanelArea::kBar);
      elapsed_seconds_ = 0;
    }
    mode_text = Text(6034);
    ports_.view.Invalidate(PanelArea::kMode);
    ports_.view.Invalidate(PanelArea::kTransport);
    if (ports_.tv.VideoSource() == VideoSource::kDvbt) ports_.tv.SelectCurrentProgram();
  }
  if (capture_running_ && picture_total_ > 0) {
    EndSequenceCapture();
    capture_running_ = false;
  }
  ports_.view.Invalidate(PanelArea::kName);
  ports_.view.InvalidatePart(kPartTeletext);
  ports_.view.InvalidatePart(kPartEpg);
  ports_.tv.UpdateWindowShape();
}

// ---- stills ------------------------------------------------------------------------------

void PanelLogic::OnSnapshot() {
  const std::string save_drive = ReadString("CAPTUREIMAGE", "SaveDrive", "C:\\", 260);
  const std::string root = save_drive.substr(0, 3);
  if (FreeBeyondReserve(root) <= kStillMinimum) {
    std::string text = root;
    text.append(" ").append(Text(61286));
    ports_.view.Warn(text, true);
    return;
  }
  // A second press during a sequence ends it instead of taking another picture.
  if (capture_running_) {
    EndSequenceCapture();
    capture_running_ = false;
    ports_.view.Invalidate(PanelArea::kName);
    return;
  }
  if (ports_.tv.AudioOnly()) return;
  capture_running_ = true;
  status_text.clear();
  ports_.view.Invalidate(PanelArea::kName);
  // The flag keeps a second sheet from opening while the first is still up.
  if (ReadInt("CAPTUREIMAGE", "CaptureShow", 0) != 0 && !setup_open) {
    setup_open = true;
    ports_.program_panel.Enable(false);
    // Without a sheet to run, the capture goes on as if it had been accepted.
    const bool ok = run_capture_sheet ? run_capture_sheet() : true;
    ports_.program_panel.Enable(true);
    setup_open = false;
    if (!ok) {
      capture_running_ = false;
      return;
    }
  }
  // Clears the counters and texts of an earlier sequence but leaves capture_running_ set, which
  // the lines above rely on.
  EndSequenceCapture();
  const bool single = ReadInt("CAPTUREIMAGE", "IsSingleCapture", 1) != 0;
  TakeSnapshot();
  if (single) {
    capture_running_ = false;
    return;
  }
  // The picture just taken counts as the first, whatever TakeSnapshot did to the counter. With a
  // total of 3, two ticks take pictures and raise it to 2 and 3, and the third tick ends the
  // sequence.
  picture_counter_ = 1;
  // At least one picture: a total of 0 would never end the sequence.
  picture_total_ = std::max(ReadInt("CAPTUREIMAGE", "TotalPicture", 1), 1);
  picture_interval_ = std::max(ReadInt("CAPTUREIMAGE", "TimeCapture", 1), 1);
  status_text = FormatChecked(Text(6035), {1LL, static_cast<long long>(picture_total_)});
  ports_.view.Invalidate(PanelArea::kName);
  ports_.timers.SetTimer(kTimerSequence, static_cast<UINT>(picture_interval_) * kSecondMs);
}

void PanelLogic::SequenceTick() {
  // Tested before a picture is taken, so a total of 1 ends at the first tick without another. A
  // failed picture does not raise the counter and is tried again at the next tick.
  if (picture_counter_ >= picture_total_) {
    picture_counter_ = 1;
    picture_total_ = 0;
    status_text.clear();
    capture_running_ = false;
    for (int part : {kPartForward, kPartBackward, kPartSource, kPartOpenFile}) ports_.view.InvalidatePart(part);
    ports_.view.Invalidate(PanelArea::kName);
    ports_.timers.KillTimer(kTimerSequence);
    return;
  }
  TakeSnapshot();
  status_text =
      FormatChecked(Text(6035), {static_cast<long long>(picture_counter_), static_cast<long long>(picture_total_)});
  ports_.view.Invalidate(PanelArea::kName);
}

// Resets the sequence but not capture_running_; callers that end the capture clear that
// themselves. Clearing snapshot_failed_ also makes FailureTick stop its own timer at its next
// tick.
void PanelLogic::EndSequenceCapture() {
  snapshot_failed_ = false;
  ports_.timers.KillTimer(kTimerSequence);
  picture_counter_ = 1;
  picture_total_ = 0;
  status_text.clear();
  for (int part : {kPartForward, kPartBackward, kPartSource, kPartOpenFile}) ports_.view.InvalidatePart(part);
  ports_.view.Invalidate(PanelArea::kName);
}

bool PanelLogic::TakeSnapshot() {
  const PictureSize size = ports_.tv.VideoSize();
  const int from_decoder = (mode == PlayMode::kPlayback || ports_.tv.VideoSource() == VideoSource::kDvbt) ? 1 : 0;
  if (ports_.graph.SaveSnapshot(kStillTemporaryPath, from_decoder, size) != 1) {
    // Only the first failure in a row starts the watch; setting the timer at each one would begin
    // its period anew.
    if (!snapshot_failed_) {
      snapshot_failed_ = true;
      ports_.timers.SetTimer(kTimerSnapshotFailure, kSecondMs);
    }
    return false;
  }
  // Counts as soon as the graph has saved the picture, even if storing it then fails or the user
  // cancels the dialog.
  ++picture_counter_;
  snapshot_failed_ = false;
  const std::string stored = StoreSnapshotFile(kStillTemporaryPath);
  if (stored.empty()) return false;
  HandOver(stored);
  return true;
}

void PanelLogic::HandOver(const std::string& path) {
  const std::string album = AlbumTitle();
  // Only the latest picture is remembered: one taken while the album is still starting replaces
  // the one waiting for AlbumTick.
  last_picture_ = path;
  if (ports_.peers.WindowExists(album)) {
    ports_.peers.SendPicture(album, path);
    ports_.timers.KillTimer(kTimerAlbum);
    return;
  }
  // Keeps a long sequence from starting the album again and again. The counter is 2 after the
  // first picture and, as OnSnapshot sets it back to 1, again 2 after the second; from the third
  // on it is higher.
  if (picture_counter_ <= 2) {
    ports_.peers.StartProgram(ports_.tv.AppDirectory() + kAlbumProgram, "/V");
    ports_.timers.SetTimer(kTimerAlbum, kAlbumMs);
  }
}

std::string PanelLogic::StoreSnapshotFile(const std::string& temporary) {
  const std::string folder = ReadString("CAPTUREIMAGE", "SaveDrive", "C:\\", 260);
  const std::string base = TimeBase(folder, LocalNow());
  const bool single = ReadInt("CAPTUREIMAGE", "IsSingleCapture", 0) != 0;
  const bool automatic = ReadInt("CAPTUREIMAGE", "IsSaveFileNameAuto", 0) == 1;
  std::string name;
  // The dialog is only for a single still with naming by hand; a sequence could not wait for an
  // answer at each picture.
  if (automatic || !single) {
    const std::optional<std::string> free_name = FreeStillName(base, FileExists);
    if (!free_name) return {};
    name = *free_name;
  } else {
    name = ports_.view.SaveStillDialog(base + ".bmp", Text(61276));
    if (name.empty()) return {};
  }
  WriteString("CAPTUREIMAGE", "BMPFile", name);
  if (name == temporary) return name;
  if (MoveFileTo(temporary, name)) return name;
  // MoveFileTo does not replace a file, so one already under this name, such as one picked in the
  // dialog, is deleted and the move tried once more.
  if (FileExists(name)) {
    DeleteFileNamed(name);
    if (MoveFileTo(temporary, name)) {
      WriteString("HW_INFO", "szDestName", name);
      return name;
    }
  }
  WriteString("HW_INFO", "MpegFile", temporary);
  ports_.view.Warn(Text(61275), false);
  // An empty result tells TakeSnapshot not to hand anything to the album.
  return {};
}

void PanelLogic::AlbumTick() {
  const std::string album = AlbumTitle();
  if (!ports_.peers.WindowExists(album)) return;
  ports_.peers.SendPicture(album, last_picture_);
  ports_.timers.KillTimer(kTimerAlbum);
}

void PanelLogic::FailureTick() {
  // A picture that worked since the last tick has cleared the flag, so the watch ends and its
  // count starts over.
  if (!snapshot_failed_) {
    failure_ticks_ = 1;
    ports_.timers.KillTimer(kTimerSnapshotFailure);
    return;
  }
  if (failure_ticks_ != kFailureWatchTicks) {
    ++failure_ticks_;
    return;
  }
  failure_ticks_ = 1;
  ports_.timers.KillTimer(kTimerSnapshotFailure);
  // A single still has no total, so for it only the watch ends.
  if (picture_total_ > 0) {
    EndSequenceCapture();
    capture_running_ = false;
    ports_.view.Invalidate(PanelArea::kName);
  }
}

// ---- timers and displays -----------------------------------------------------------------

void PanelLogic::OnTimer(UINT id) {
  switch (id) {
    case kTimerRecord:
      RecordTick();
      break;
    case kTimerPlayback:
      PlaybackTick();
      break;
    case kTimerTimeShift:
      TimeShiftTick();
      break;
    case kTimerClock:
      ClockTick();
      break;
    case kTimerSignal:
      SignalTick();
      break;
    case kTimerFreeSpace:
      UpdateFreeSpaceText();
      break;
    case kTimerSequence:
      SequenceTick();
      break;
    case kTimerRecordLamp:
      record_lamp = !record_lamp;
      ports_.view.Invalidate(PanelArea::kRecordLamp);
      break;
    case kTimerAlbum:
      AlbumTick();
      break;
    case kTimerScheduler:
      // This timer only waits for the scheduler's window to appear and then stops itself.
      if (ports_.peers.WindowExists(SchedulerTitle())) ports_.timers.KillTimer(kTimerScheduler);
      break;
    case kTimerSnapshotFailure:
      FailureTick();
      break;
    default:
      break;
  }
}

void PanelLogic::ClockTick() {
  const SYSTEMTIME now = LocalNow();
  char text[32];
  std::snprintf(text, sizeof(text), "%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
  clock_text = text;
  ports_.view.Invalidate(PanelArea::kTime);
}

void PanelLogic::StartSignalTimer() {
  ports_.timers.SetTimer(kTimerSignal, kSignalMs);
}

void PanelLogic::SignalTick() {
  // One reading per tick: the icon and the tooltip's figures come from the same value.
  const std::uint32_t value = signal_value ? signal_value() : 0;
  signal_percent = SignalPercent(value);
  // Only the low 16 bits are shown as the strength: 0x00010050 shows 80. The percentage is worked
  // out from the whole value.
  const long long strength = static_cast<long long>(value & 0xFFFF);
  const std::string frequency = ports_.tv.FrequencyText();
  signal_text = frequency.empty()
                    ? FormatChecked(Text(61287), {strength, static_cast<long long>(signal_percent)})
                    : FormatChecked(Text(6043), {strength, static_cast<long long>(signal_percent), frequency});
  ports_.view.SetTooltip(kToolSignal, signal_text);
  ports_.view.Invalidate(PanelArea::kSignal);
}

void PanelLogic::UpdateFreeSpaceText() {
  const std::string drive =
      record_drive_.empty() ? ReadString("HW_INFO", "SaveDrive", "C:\\", 8).substr(0, 2) : record_drive_;
  const std::uint64_t megabytes = FreeBeyondReserve(drive + "\\") / kMegabyte;
  free_space_text = FormatChecked(Text(6044), {drive, static_cast<long long>(megabytes)});
  ports_.view.Invalidate(PanelArea::kName);
}

void PanelLogic::UpdateSourceLabel() {
  const VideoSource source = ports_.tv.VideoSource();
  if (source == VideoSource::kComposite) {
    source_label = Text(6022);
  } else if (source == VideoSource::kSVideo) {
    source_label = Text(6023);
  } else {
    source_label = ports_.tv.LocationName();
    if (source_label.empty()) source_label = Text(6073);
  }
  ports_.view.SetTooltip(kToolSource, source == VideoSource::kDvbt ? source_label : Text(6051));
  ports_.view.Invalidate(PanelArea::kSource);
}

void PanelLogic::SetLockIndicator(int state) {
  lock_state = state;
  ports_.view.Invalidate(PanelArea::kLockLamp);
}

// Chooses what the name area shows. A sequence shows its progress in live and playback, but during
// a recording the free space stays. In time-shift the area is empty.
std::string PanelLogic::NameAreaText() const {
  const bool sequence = picture_total_ > 0;
  switch (mode) {
    case PlayMode::kLive:
      if (sequence || ports_.tv.VideoSource() != VideoSource::kDvbt) return status_text;
      {
        // No program: lost (the table has programs to come back to) or never there (no
        // table was read, and the start offered the scan).
        const std::string name = ports_.tv.CurrentProgramName();
        if (!name.empty()) return name;
        return Text(ports_.tv.ChannelTableExists() ? kStringLostProgram : kStringNoTable);
      }
    case PlayMode::kPlayback:
      return sequence ? status_text : name_text;
    case PlayMode::kRecord:
      return free_space_text;
    default:
      return {};
  }
}

// ---- commands ----------------------------------------------------------------------------

void PanelLogic::OpenWebSite() {
  if (ports_.tv.FullScreen()) return;
  ports_.peers.OpenDocument(ReadString("WEB_SITE", "URL", kDefaultWebSite, 260));
}

void PanelLogic::OpenManual() {
  std::string manual = ReadString("APP_PATH", "PATH", "c:\\ZunTVDVBT", 260);
  manual.append("\\manual.pdf");
  if (!FileExists(manual)) {
    ports_.view.Warn(Text(4010), true);
    return;
  }
  if (ports_.peers.OpenDocument(manual) == kNoAssociation) ports_.view.Warn(Text(61205), true);
}

void PanelLogic::StartScheduler() {
  if (ports_.tv.FullScreen()) return;
  std::string path = ReadString("APP_PATH", "PATH", "C:\\ZunTVDVBT", 260);
  path.append("\\Scheduler.exe");
  // The scheduler is started only if its window is not there yet, and started_scheduler_ is set
  // only in that case. The timer is set either way and ends at its first tick if the window is
  // already open.
  if (!ports_.peers.WindowExists(SchedulerTitle())) {
    ports_.peers.StartProgram(path, "");
    started_scheduler_ = true;
  }
  ports_.timers.SetTimer(kTimerScheduler, kSchedulerWatchMs);
}

// ---- audio -------------------------------------------------------------------------------

PanelLogic::AudioChange PanelLogic::ApplyAudioChannels() {
  if (!left_on && !right_on) {
    muted = true;
    // With both channels off, audio_state keeps the last audible setting, so that ToggleMute can
    // bring the same channels back.
    return {true, audio_state};
  }
  audio_state = left_on && right_on ? 3 : (left_on ? 0 : 1);
  muted = false;
  return {false, audio_state};
}

// Does not change muted but returns the state that fits it: 2 when muted, otherwise audio_state,
// with the channel flags set to match. A caller therefore has to set muted to its new value first.
int PanelLogic::ToggleMute() {
  if (muted) return 2;
  // A state of 2 comes from the settings and names no channel to return to, so both are switched
  // on.
  if (audio_state == 2) audio_state = 3;
  left_on = audio_state == 0 || audio_state == 3;
  right_on = audio_state == 1 || audio_state == 3;
  return audio_state;
}

// Goes round from DVB-T to composite to S-Video and back to DVB-T. No value means that the source
// may not change now: in full screen, in preview or outside live.
std::optional<VideoSource> PanelLogic::NextSource() const {
  if (ports_.tv.FullScreen() || mode != PlayMode::kLive || ports_.tv.Preview()) return std::nullopt;
  switch (ports_.tv.VideoSource()) {
    case VideoSource::kDvbt:
      return VideoSource::kComposite;
    case VideoSource::kComposite:
      return VideoSource::kSVideo;
    case VideoSource::kSVideo:
      break;
  }
  return VideoSource::kDvbt;
}

}  // namespace zun::panel
