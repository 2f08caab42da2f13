// What the control panel's logic reaches outside itself: the TV window, the graph manager,
// the panel window's timers and drawing, the program panel, the album and the other
// programs. The panel window wires them to the window layer and the real objects; tests put
// recording fakes behind them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tvcore/layout/play_mode.h"
#include "win/types.h"

namespace zun::panel {

struct PictureSize {
  int width;
  int height;
};

// The TV window (CVideoWnd) as the panel uses it.
class TvWindowPort {
 public:
  virtual ~TvWindowPort() = default;
  virtual bool FullScreen() = 0;
  virtual bool Preview() = 0;
  virtual bool Closing() = 0;
  virtual bool Minimized() = 0;
  virtual tvcore::VideoSource VideoSource() = 0;
  // An audio-only program is shown (no picture).
  virtual bool AudioOnly() = 0;
  // The graph switched to `mode`; the mode reached (live when the switch failed).
  virtual tvcore::PlayMode SetPlayMode(tvcore::PlayMode mode, const std::string& file) = 0;
  // The temporary file a recording goes into (the TV window renames it at the stop).
  virtual void SetRecordingPath(const std::string& path) = 0;
  // The current program selected again (DVB-T, when there is one).
  virtual void SelectCurrentProgram() = 0;
  virtual void ShowRecordIndicator(int on) = 0;
  virtual void ToggleStillFrame() = 0;
  virtual void SelectSourceLine(int mute) = 0;
  virtual void EndAudioOnlyMode() = 0;
  // Empties the hit regions of the frame buttons; UpdateWindowShape rebuilds them.
  virtual void ClearFrameButtons() = 0;
  virtual void UpdateWindowShape() = 0;
  virtual void RepaintFrame() = 0;
  // The playback file's length in seconds, from the last playback build.
  virtual int PlaybackDuration() = 0;
  // The last switch to playback failed on its file, which cannot be read as a recording
  // (the TV window said nothing; the panel names the file).
  virtual bool PlaybackFileUnusable() = 0;
  virtual void SetPlaybackStarted() = 0;
  virtual void SetBannerText(const std::string& text) = 0;
  // The size of the picture a still takes: the video window's (the stored one while the
  // window is minimised).
  virtual PictureSize VideoSize() = 0;
  // The current program's name; empty when there is none.
  virtual std::string CurrentProgramName() = 0;
  // Whether there is a channel table to watch from: false when its file was missing or
  // damaged at the start and no scan has filled it since.
  virtual bool ChannelTableExists() = 0;
  // The frequency text of the current channel ("" for none).
  virtual std::string FrequencyText() = 0;
  // The name of the current location page ("" when there is none).
  virtual std::string LocationName() = 0;
  // The program folder, ending in a backslash.
  virtual std::string AppDirectory() = 0;
  virtual void Enable(bool enabled) = 0;
};

// The graph manager calls the panel makes.
class PanelGraphPort {
 public:
  virtual ~PanelGraphPort() = default;
  virtual int Stop() = 0;
  virtual int Run() = 0;
  virtual int Pause() = 0;
  virtual int SeekTo(int seconds) = 0;
  virtual int GetPositionSeconds() = 0;
  // The playback reached the end of its file.
  virtual bool AtEnd() = 0;
  virtual int SetRecordFile(const std::string& path) = 0;
  virtual int StopTimeShiftWriting() = 0;
  virtual int StartTimeShiftPlayback() = 0;
  virtual bool IsTimeShiftActive() = 0;
  virtual HRESULT EncoderStart() = 0;
  virtual HRESULT EncoderSet(std::int64_t position) = 0;
  // The analog time-shift ring's play position, length and write position.
  virtual HRESULT EncoderCall13(std::int64_t* play_position) = 0;
  virtual HRESULT EncoderCall16(std::int64_t* length) = 0;
  virtual HRESULT EncoderCall17(std::int64_t* write_position) = 0;
  // Writes a 24-bit BMP of the picture at `size` to `path`; 1 on success.
  virtual int SaveSnapshot(const std::string& path, int from_decoder, PictureSize size) = 0;
  virtual int DumpStop() = 0;
};

// The panel window's own timers by id.
class PanelTimerPort {
 public:
  virtual ~PanelTimerPort() = default;
  virtual void SetTimer(UINT id, UINT period_ms) = 0;
  virtual void KillTimer(UINT id) = 0;
};

// What the panel shows and asks: repaints of its areas, tooltip texts, boxes and dialogs.
enum class PanelArea {
  kTime,
  kSource,
  kName,
  kMode,
  kSignal,
  kAudioIcon,
  kBar,
  kUpperBar,
  kRecordLamp,
  kLockLamp,
  kTransport,  // parts 9 to 14
  kMute,
  kVolume,
  kWhole,
};

class PanelViewPort {
 public:
  virtual ~PanelViewPort() = default;
  virtual void Invalidate(PanelArea area) = 0;
  virtual void InvalidatePart(int part) = 0;
  virtual void SetTooltip(int tool, const std::string& text) = 0;
  // A warning box with the caption "ZunDTV DVB-T"; `owned` by the panel, else without
  // owner.
  virtual void Warn(const std::string& text, bool owned) = 0;
  // The file-open dialog with this filter; empty when cancelled.
  virtual std::string OpenFileDialog(const std::string& filter) = 0;
  // The save dialog of a still picture; empty when cancelled.
  virtual std::string SaveStillDialog(const std::string& initial_file, const std::string& title) = 0;
  // Disables or enables the panel window itself.
  virtual void EnablePanel(bool enabled) = 0;
};

// The program panel (Part of the program panel's own window).
class ProgramPanelPort {
 public:
  virtual ~ProgramPanelPort() = default;
  virtual void Show(bool shown) = 0;
  virtual void Enable(bool enabled) = 0;
};

// Other programs: windows found by title, the album told of a picture, programs started.
class PeersPort {
 public:
  virtual ~PeersPort() = default;
  virtual bool WindowExists(const std::string& title) = 0;
  // WM_COPYDATA with CDS_PICTURE_DVBT and the path to the window of that title.
  virtual void SendPicture(const std::string& title, const std::string& path) = 0;
  // Starts a program shown without activation; false when it could not be started.
  virtual bool StartProgram(const std::string& path, const std::string& argument) = 0;
  // Opens a document or an address with the desktop's opener: 0 when opened, 31 when no
  // program handles its kind, another value for other failures.
  virtual int OpenDocument(const std::string& target) = 0;
};

}  // namespace zun::panel
