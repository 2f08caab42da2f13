// The control panel's logic without a window (CControlPanel forwards to it): the play
// modes with recording, time-shift, playback and skips; still pictures and the album
// hand-off; the timers and display texts; the audio controls. It keeps the panel's state
// and reaches the TV window, the graph manager, its own window and the other programs
// through ports (panel_ports.h). Settings are read from ZunDVBT.ini at the moment of use.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "panel/file_names.h"
#include "panel/panel_ports.h"
#include "panel/panel_rules.h"

namespace zun::panel {

// The panel's timers.
inline constexpr UINT kTimerRecord = 0;
inline constexpr UINT kTimerPlayback = 1;
inline constexpr UINT kTimerTimeShift = 2;
inline constexpr UINT kTimerClock = 3;
inline constexpr UINT kTimerSignal = 4;
inline constexpr UINT kTimerFreeSpace = 5;
inline constexpr UINT kTimerSequence = 10;
inline constexpr UINT kTimerRecordLamp = 11;
inline constexpr UINT kTimerAlbum = 50;
inline constexpr UINT kTimerScheduler = 100;
inline constexpr UINT kTimerSnapshotFailure = 144;

// The tooltip tools whose texts change at run time.
inline constexpr int kToolSource = 6;
inline constexpr int kToolSignal = 7;
inline constexpr int kToolName = 8;
inline constexpr int kToolPlay = 12;
inline constexpr int kToolTimeShift = 13;
inline constexpr int kToolTimeShift2 = 28;

// The file split limit: 4 GiB less 40 MiB.
inline constexpr std::uint64_t kSplitBytes = 0xFD800000ULL;
inline constexpr const char* kStillTemporaryPath = "c:\\ZunCapture.tmp";
inline constexpr const char* kAlbumProgram = "ZunAlbum.exe";

struct PanelPorts {
  TvWindowPort& tv;
  PanelGraphPort& graph;
  PanelTimerPort& timers;
  PanelViewPort& view;
  ProgramPanelPort& program_panel;
  PeersPort& peers;
};

// The text of the panel's string `id`.
std::string PanelText(UINT id);

class PanelLogic {
 public:
  // `settings_file` is ZunDVBT.ini as the profile functions take it.
  PanelLogic(const PanelPorts& ports, std::string settings_file);

  // ---- state (Part of the window's painting and the TV window's reads) ----
  PlayMode mode = PlayMode::kLive;
  bool muted = false;
  bool left_on = false;
  bool right_on = false;
  int audio_state = 3;
  int knob_y = 134;
  bool program_panel_shown = false;
  bool program_panel_docked = true;
  bool setup_open = false;
  bool record_lamp = false;
  // A recording has just ended and its file waits for the TV window to move it to its
  // name: set while the stop switches to live viewing, cleared by the TV window.
  bool recording_pending = false;
  int lock_state = -1;
  bool seek_drag = false;
  int seek_drag_x = 0;

  std::string clock_text = "00:00:00";
  std::string elapsed_text = "00:00:00";
  std::string delay_text = "00:00:00";
  std::string mode_text;
  std::string name_text;  // the playback file's display name
  std::string status_text;
  std::string free_space_text;
  std::string source_label;
  std::string signal_text;
  int signal_percent = 0;

  // ---- play modes ----
  void StartRecord();
  void StartTimeShift();
  void StartPlayback();
  void StopAll();
  void SkipForward();
  void SkipBackward();
  void OpenPlaybackFile();
  void SplitRecordFile();
  // The temporary recording file of the drive the next recording uses, left by a program
  // that did not end: kept under the automatic name of its own start (the time its file
  // was made, FileMadeTime) and named in PlaybackFile (an empty one is removed), so the
  // next recording does not start over it.
  void KeepLeftRecording();
  // A seek drag released at x (the hovered part being the bar or not).
  void ReleaseSeek(int x, bool over_bar);

  // ---- stills ----
  void OnSnapshot();
  // One picture; false when none was stored and handed over.
  bool TakeSnapshot();
  // Moves the temporary picture to its final name; the name, or empty when none was made.
  std::string StoreSnapshotFile(const std::string& temporary);
  void EndSequenceCapture();
  bool CaptureRunning() const { return capture_running_; }
  // Runs the one-page capture sheet for a still; true on OK (set by the window).
  std::function<bool()> run_capture_sheet;
  // The signal value of the card (DVBT_GetSN's first value).
  std::function<std::uint32_t()> signal_value;

  // ---- timers and displays ----
  void OnTimer(UINT id);
  void StartSignalTimer();
  void UpdateSourceLabel();
  void UpdateFreeSpaceText();
  void SetLockIndicator(int state);
  // The text the name area shows in the current mode.
  std::string NameAreaText() const;

  // ---- audio ----
  // Reads [AudioControl] once: the state, the mute flag and the knob.
  void LoadAudioState();
  // The audio state after a press on the left or right channel part was released.
  struct AudioChange {
    bool mute;  // SetMuteState(2) and SetChannelMode(2)
    int state;  // otherwise the state to set
  };
  AudioChange ApplyAudioChannels();
  // After the caller flipped `muted`: the state the mixer and the volume display get.
  int ToggleMute();
  // The next video source of the cycle DVB-T, composite, S-Video; none when the switch is
  // not allowed now.
  std::optional<VideoSource> NextSource() const;

  // ---- commands ----
  // The maker's web site ([WEB_SITE] URL) in the desktop's browser, unless in full screen.
  void OpenWebSite();
  // The manual (install folder + "\manual.pdf"), or the warning why it cannot be shown.
  void OpenManual();
  // Starts the scheduler unless its window exists, and watches for its window (timer 100).
  void StartScheduler();
  // The TV program started the scheduler (the TV window tells it when it closes).
  bool StartedScheduler() const { return started_scheduler_; }

  // ---- shared state for the enabling ----
  EnableContext Context() const;
  std::uint64_t ElapsedSeconds() const { return elapsed_seconds_; }
  std::int64_t DelaySeconds() const { return delay_seconds_; }
  std::int64_t PlaybackSeconds() const { return playback_seconds_; }
  bool PlayingFromBuffer() const { return playing_from_buffer_; }
  bool Paused() const { return paused_; }
  int Duration() const { return duration_; }
  int SeekBar() const { return seek_bar_; }
  const RecordingName& Recording() const { return recording_; }
  int PictureCounter() const { return picture_counter_; }
  int PictureTotal() const { return picture_total_; }
  const std::string& LastPicturePath() const { return last_picture_; }
  int FailureTicks() const { return failure_ticks_; }

 private:
  int ReadInt(const char* section, const char* key, int default_value) const;
  std::string ReadString(const char* section, const char* key, const char* default_value, int size) const;
  void WriteString(const char* section, const char* key, const std::string& value) const;
  void SetModeTooltips();
  void HideProgramPanel();
  void WarnNoSpace(const std::string& root, UINT id);
  void RecordTick();
  void PlaybackTick();
  void TimeShiftTick();
  void SequenceTick();
  void AlbumTick();
  void FailureTick();
  void SignalTick();
  void ClockTick();
  void InvalidFile(const std::string& path);
  // Play from live viewing; `last_good` is the PlaybackFile from before the user's choice.
  void StartPlaybackAfter(const std::string& last_good);
  // Plays `path`, which PlaybackFile names from then on. A file that cannot be read as a
  // recording gets the invalid-file message, and PlaybackFile goes back to `last_good` (is
  // emptied when that is the file), so the next Play offers the dialog again.
  bool PlayFile(const std::string& path, const std::string& last_good);
  bool UsableFile(const std::string& path) const;
  void HandOver(const std::string& path);

  PanelPorts ports_;
  std::string settings_;

  RecordingName recording_{""};
  std::string temporary_path_;
  int split_part_ = 0;
  DWORD start_tick_ = 0;
  std::uint64_t elapsed_seconds_ = 0;
  std::uint64_t time_limit_ = 0;
  std::string record_drive_;

  std::int64_t delay_seconds_ = 0;
  bool playing_from_buffer_ = false;

  int duration_ = 0;
  std::int64_t playback_seconds_ = 0;
  bool paused_ = false;
  int last_position_ = 0;
  int seek_bar_ = 0;

  bool capture_running_ = false;
  int picture_counter_ = 1;
  int picture_total_ = 0;
  int picture_interval_ = 1;
  bool snapshot_failed_ = false;
  int failure_ticks_ = 1;
  std::string last_picture_;
  bool started_scheduler_ = false;
};

}  // namespace zun::panel
