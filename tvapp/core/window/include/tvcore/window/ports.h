// What the TV window's logic reaches outside itself, as toolkit-free ports: the system
// switches and the display, programs it starts, the windows of the other programs, its
// own timers, the card's Tunelink lifetime, the graph manager and the sound-card mixer,
// and the neighbouring windows (control panel, program panel, teletext frame, Check
// Password dialog, on-screen display, preview). The window program wires each port to the
// window layer or to the real object; tests put recording fakes behind them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "chanvault/records.h"
#include "demux/demux.h"
#include "tvcore/channel_tables.h"
#include "tvcore/graph_manager.h"
#include "tvcore/layout/play_mode.h"
#include "ui/messages.h"
#include "videodec/decoder_interfaces.h"
#include "win/bitmap.h"
#include "win/types.h"

namespace zun::tvcore {

// ---- the system ----------------------------------------------------------------------

// The three system parameters the TV program switches off for its lifetime.
enum class SystemSwitch { kLowPower, kPowerOff, kScreenSaver };

class SystemPort {
 public:
  virtual ~SystemPort() = default;
  virtual bool SwitchOn(SystemSwitch which) = 0;
  virtual void SetSwitch(SystemSwitch which, bool on) = 0;
  virtual void Beep(DWORD frequency_hz, DWORD duration_ms) = 0;
  virtual int DisplayBitsPerPixel() = 0;
  virtual int ScreenWidth() = 0;
  virtual int ScreenHeight() = 0;
  // Initialises COM for the window's thread: S_OK, or the failure.
  virtual HRESULT InitializeCom() = 0;
};

// Programs the TV program starts: without a shell, and (the device tool) waited for a
// bounded time.
class ProgramPort {
 public:
  virtual ~ProgramPort() = default;
  // False when the program could not be started.
  virtual bool Start(const std::string& path, const std::vector<std::string>& arguments) = 0;
  // False when it could not be started; a program still running after `timeout_ms` is
  // left running and counts as started.
  virtual bool RunAndWait(const std::string& path, const std::vector<std::string>& arguments, DWORD timeout_ms) = 0;
};

// The windows of the other programs, found by title.
class PeerPort {
 public:
  virtual ~PeerPort() = default;
  virtual bool Exists(const std::string& title) = 0;
  virtual void Post(const std::string& title, UINT message, WPARAM wparam, LPARAM lparam) = 0;
  virtual void Send(const std::string& title, UINT message, WPARAM wparam, LPARAM lparam) = 0;
};

// The TV window's own timers by id.
class TimerPort {
 public:
  virtual ~TimerPort() = default;
  virtual void SetTimer(UINT id, UINT period_ms) = 0;
  virtual void KillTimer(UINT id) = 0;
};

// The Tunelink front part's lifetime calls.
class TunelinkLifePort {
 public:
  virtual ~TunelinkLifePort() = default;
  virtual void InitialTunelink() = 0;
  virtual int InitIo() = 0;
  virtual void FreeIo() = 0;
  virtual void FreeLibrary(int which) = 0;
};

// The TV window itself as the window layer shows it.
class FramePort {
 public:
  virtual ~FramePort() = default;
  virtual HWND Handle() = 0;
  // Places the window (its outer rectangle, on the screen).
  virtual void MoveWindow(int x, int y, int width, int height) = 0;
  // The shape: the rectangle (0, 0, width, height), less the ellipse when one is given.
  virtual void SetRegion(int width, int height, const RECT* cut_ellipse) = 0;
  virtual void SetTopmost(bool topmost) = 0;
  // Popup and sizing-frame styles on (framed) or off (full screen).
  virtual void SetFramed(bool framed) = 0;
  virtual void Show(bool shown) = 0;
  virtual void Minimize() = 0;
  virtual void Repaint() = 0;
  // Shows the cursor (show count raised until it is non-negative) or hides it (lowered
  // until negative).
  virtual void ShowCursor(bool shown) = 0;
  virtual POINT CursorPosition() = 0;
  // WM_MOVE to the video child window.
  virtual void NotifyVideoWindow(HWND video_child, LPARAM position) = 0;
  // Enables or greys a command of menu 156, and sets its check mark.
  virtual void SetMenuItem(UINT command, bool enabled, bool checked) = 0;
  // Destroys the TV window (its WM_DESTROY runs the shutdown).
  virtual void Destroy() = 0;
};

// ---- the graph and the mixer ---------------------------------------------------------

// What the TV window calls of its graph manager (CGraphManager answers it through
// GraphManagerPort).
class TvGraph {
 public:
  virtual ~TvGraph() = default;
  virtual GraphMode Mode() const = 0;
  virtual void SetMessageOwner(HWND owner) = 0;
  virtual int BuildDVBTGraph() = 0;
  virtual int BuildAnalogPreview() = 0;
  virtual int BuildPlaybackGraph(const char* path, int* kind, int* duration_seconds) = 0;
  virtual int BuildAnalogRecord(const AnalogRecordingParams& params) = 0;
  virtual int BuildAnalogTimeShift(const char* path, int extra) = 0;
  virtual int Run() = 0;
  virtual int Stop() = 0;
  virtual HWND SetVideoOwner(HWND window) = 0;
  virtual void SetVideoPosition(int x, int y, int width, int height) = 0;
  virtual void ShowVideo(int on) = 0;
  // The picture taken away until the next program's first one (a program change begins).
  virtual void ClearVideo() = 0;
  virtual int SetOverlayAspect(int on) = 0;
  virtual void SetOverlayAspectPrimary(int on) = 0;
  virtual int SetAspectCallback(AspectRatioCallback callback) = 0;
  virtual int GetAspectRatio(int* x, int* y) = 0;
  virtual int StopTimeShift() = 0;
  virtual int StartTimeShift() = 0;
  virtual int SetTimeShiftFile(const char* path) = 0;
  virtual int SetRecordFile(const char* path) = 0;
  virtual int EnableMuxOutput() = 0;
  virtual int SetMuxMode(int mode) = 0;
  virtual void SetDemuxProgramList(const DemuxProgramList* list) = 0;
  virtual int SelectDemuxProgram(int index) = 0;
  virtual int ResetTtxPages() = 0;
  virtual int SetAnalogInput(VideoSource video_source) = 0;
  virtual int SetVideoStandard(int index) = 0;
  virtual int SaveSnapshot(const char* path, int save, BYTE** picture, int from_decoder, const int* size) = 0;
  virtual GraphEvents DrainEvents() = 0;
};

// Makes the graph manager (given the sound card's capture device name).
class GraphFactory {
 public:
  virtual ~GraphFactory() = default;
  virtual std::unique_ptr<TvGraph> Create(const std::string& sound_card_name) = 0;
};

// What the TV window calls of its sound-card mixer (CAudioMixer answers it through
// MixerPort).
class TvMixer {
 public:
  virtual ~TvMixer() = default;
  virtual int Open(HWND callback_window) = 0;
  virtual void SetChannelMode(int state) = 0;
  virtual int SetVolume(LONG left, LONG right) = 0;
  virtual LONG GetVolume(int first) = 0;
  virtual void ProbeSourceMutes() = 0;
  virtual void RestoreSourceMutes() = 0;
  virtual LONG SelectSourceLine(int mute) = 0;
  virtual int SetSourceLineState(int mute) = 0;
  virtual std::string GetCaptureDeviceName() = 0;
};

// The message the tuning posts to the window named at StartTune when that tune's worker
// has ended; the window then calls FinishTune.
inline constexpr UINT kTuneEnded = WM_APP + 0x0710;

// The tuning (TvTuning answers it).
class TuneService {
 public:
  virtual ~TuneService() = default;
  // 1 locked, 0 not, kTuneNested when asked from inside a tune.
  virtual int TuneChannel(const FreqChannel& channel) = 0;
  // Starts a tune without waiting for it; its end is posted to `window` as kTuneEnded. 1
  // started, 0 failed (as a tune without lock), kTuneNested when a tune runs already.
  virtual int StartTune(const FreqChannel& channel, HWND window) = 0;
  // Ends the tune StartTune started (its graph runs again): 1 locked, 0 not.
  virtual int FinishTune() = 0;
  virtual void StopTuningThread() = 0;
  virtual int IsTuning() = 0;
  // True when called from inside a tune (from a message it pumps): a tune asked now would
  // be refused as nested.
  virtual bool InTune() = 0;
};

// ---- the neighbouring windows ----------------------------------------------------------

// The control panel's commands, run as if its button had been pressed.
enum class PanelCommand {
  kToggleMute,
  kSwitchSource,
  kSnapshot,
  kStartPlayback,
  kStopAll,
  kSkipForward,
  kSkipBackward,
  kStartRecord,
  kStartTimeShift,
  kOpenManual,
  kToggleProgramPanel,
  kSetup,
  kToggleTeletext,
  kCloseEpg,
};

// Where a neighbouring window goes in the z-order: to the top of its band, or into the
// topmost band or out of it. None of these activates it.
enum class ZPlace { kTop, kTopmost, kNotTopmost };

class ControlPanelPort {
 public:
  virtual ~ControlPanelPort() = default;
  virtual HWND Handle() = 0;
  virtual tvcore::PlayMode PlayMode() = 0;
  virtual bool DialogOpen() = 0;
  virtual bool Muted() = 0;
  virtual void SetMuted(bool muted) = 0;
  virtual int AudioState() = 0;
  virtual void SetAudioState(int state) = 0;
  virtual bool ProgramPanelShown() = 0;
  virtual void SetProgramPanelShown(bool shown) = 0;
  virtual bool RecordingPending() = 0;
  virtual void ClearRecordingPending() = 0;
  virtual bool Docked() = 0;
  virtual bool HasEpgDialog() = 0;
  virtual void ResetEpgData() = 0;
  virtual void ReloadEpg() = 0;
  virtual void StartSignalTimer() = 0;
  virtual void SetLockIndicator(int state) = 0;  // -1 hidden, 0 no lock, 1 locked
  virtual void UpdateSourceLabel() = 0;
  virtual void ShowNameText(const std::string& text) = 0;
  virtual void Run(PanelCommand command) = 0;
  // A recording left in the temporary file by a program that did not end (a crash, a power
  // cut) is kept under an automatic name before a new recording could start over that file.
  virtual void KeepLeftRecording() = 0;
  virtual void DrawVolume(int level) = 0;
  virtual void Enable(bool enabled) = 0;
  virtual void Show(bool shown) = 0;
  virtual void MoveTo(int x, int y, int width, int height) = 0;
  virtual POINT Position() = 0;
  // The screen rectangle that the shown panels docked at a TV window with the outer
  // rectangle `tv_window` cover: the control panel at its dock spot and the program panel
  // docked beside it; empty when the control panel is hidden or not docked.
  virtual RECT DockedPanels(const RECT& tv_window) = 0;
  // Keeps its visibility.
  virtual void PlaceInZOrder(ZPlace place) = 0;
};

// The program panel: its rows (ProgramPanelRows) and its selection operations.
class ProgramPanelPort : public ProgramPanelRows {
 public:
  // The row position of a program number (0 meaning the current program); 0 when absent.
  virtual int PositionOfProgram(int number) = 0;
  // The previous or next row (wrapping), through the lock gate, then the selection.
  virtual void ProgramUp() = 0;
  virtual void ProgramDown() = 0;
  virtual void ActivateSelected() = 0;
  // The row of a program number, selected without the lock gate.
  virtual void SelectByPosition(int number) = 0;
  virtual int ItemCount() = 0;
  // The program number of the row shown with `row`; -1 when absent.
  virtual int PositionOf(int row) = 0;
  virtual void ScrollTo(int row) = 0;
  virtual void UpdateSelection() = 0;
  virtual void Enable(bool enabled) = 0;
  // Keeps its visibility, or hides it with `hide`.
  virtual void PlaceInZOrder(ZPlace place, bool hide) = 0;
};

class TeletextFramePort {
 public:
  virtual ~TeletextFramePort() = default;
  virtual bool Visible() = 0;
  virtual void Close() = 0;
  virtual void SetCharsetCode(DWORD code) = 0;
  virtual void Forward(UINT message, WPARAM wparam, LPARAM lparam) = 0;
};

// The Check Password dialog (at most one open).
class PasswordDialogPort {
 public:
  virtual ~PasswordDialogPort() = default;
  // Runs the dialog modally (it pumps messages); IDOK or IDCANCEL.
  virtual int RunModal() = 0;
  virtual bool Open() = 0;
  virtual std::string Text() = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual void PressOk() = 0;
  virtual void PressCancel() = 0;
};

// The on-screen display (at most one) and the record indicator.
class OsdPort {
 public:
  virtual ~OsdPort() = default;
  virtual bool Exists() = 0;
  virtual int Kind() = 0;
  virtual void Create(int kind, const std::string& text) = 0;
  virtual void Destroy() = 0;
  // Repaints it and restarts its display time.
  virtual void Restart() = 0;
  virtual void SetText(const std::string& text) = 0;
  virtual void SetVolume(int level) = 0;     // also writes [AudioControl] nVolume
  virtual void SetMuteState(int state) = 0;  // also writes [AudioControl] nState
  virtual int MuteState() = 0;
  virtual bool IndicatorExists() = 0;
  virtual void CreateIndicator(int left, int top, int right, int bottom) = 0;
  virtual void DestroyIndicator() = 0;
};

// The first-run Scan dialog, run modally with the TV window as owner.
class ScanDialogPort {
 public:
  virtual ~ScanDialogPort() = default;
  // IDOK after the scan replaced the quick-scan table and the groups.
  virtual int RunModal() = 0;
};

// The full-screen 16-program preview frame.
class PreviewPort {
 public:
  virtual ~PreviewPort() = default;
  // Makes the frame full screen (a visible popup titled kPreviewTitle).
  virtual void Create(int screen_width, int screen_height) = 0;
  virtual void Destroy() = 0;
  // Asks the frame to end (it calls TogglePreview and DestroyPreview).
  virtual void Stop() = 0;
  virtual void HandleNavKey(int code) = 0;
};

}  // namespace zun::tvcore
