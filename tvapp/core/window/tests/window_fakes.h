// Recording fakes behind every port of the TV window's logic, a channel table to select
// from, and a harness that puts them together on a virtual clock. Every fake writes what
// it is asked into one shared log, so tests read the order of the calls across ports.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tvcore/channel_tables.h"
#include "tvcore/settings.h"
#include "tvcore/window/tv_window_logic.h"
#include "win/clock.h"
#include "win/msgbox.h"
#include "win/profile.h"

namespace zun::tvcore::testing {

using Log = std::vector<std::string>;

class FakeSystem final : public SystemPort {
 public:
  explicit FakeSystem(Log& log) : log_(log) {}
  bool SwitchOn(SystemSwitch which) override { return on[static_cast<int>(which)]; }
  void SetSwitch(SystemSwitch which, bool value) override;
  void Beep(DWORD frequency_hz, DWORD duration_ms) override;
  int DisplayBitsPerPixel() override { return bits_per_pixel; }
  int ScreenWidth() override { return screen_width; }
  int ScreenHeight() override { return screen_height; }
  HRESULT InitializeCom() override { return com_result; }
  bool on[3] = {true, false, true};
  HRESULT com_result = S_OK;
  int bits_per_pixel = 32;
  int screen_width = 1024;
  int screen_height = 768;
  int beeps = 0;

 private:
  Log& log_;
};

class FakePrograms final : public ProgramPort {
 public:
  explicit FakePrograms(Log& log) : log_(log) {}
  bool Start(const std::string& path, const std::vector<std::string>& arguments) override;
  bool RunAndWait(const std::string& path, const std::vector<std::string>& arguments, DWORD timeout_ms) override;
  std::function<void(const std::string&)> on_start;
  bool can_run = true;

 private:
  Log& log_;
};

class FakePeers final : public PeerPort {
 public:
  explicit FakePeers(Log& log) : log_(log) {}
  bool Exists(const std::string& title) override { return running.count(title) != 0; }
  void Post(const std::string& title, UINT message, WPARAM wparam, LPARAM lparam) override;
  void Send(const std::string& title, UINT message, WPARAM wparam, LPARAM lparam) override;
  std::set<std::string> running;

 private:
  Log& log_;
};

class FakeTimers final : public TimerPort {
 public:
  explicit FakeTimers(Log& log) : log_(log) {}
  void SetTimer(UINT id, UINT period_ms) override;
  void KillTimer(UINT id) override;
  bool Running(UINT id) const { return active.count(id) != 0; }
  std::map<UINT, UINT> active;

 private:
  Log& log_;
};

class FakeTunelink final : public TunelinkLifePort {
 public:
  explicit FakeTunelink(Log& log) : log_(log) {}
  void InitialTunelink() override { log_.push_back("tunelink InitialTunelink"); }
  int InitIo() override;
  void FreeIo() override { log_.push_back("tunelink FreeIo"); }
  void FreeLibrary(int which) override { log_.push_back("tunelink FreeLibrary " + std::to_string(which)); }
  int init_io = 1;

 private:
  Log& log_;
};

// A graph manager that keeps its shape, the program list handed to it and the selection.
class FakeGraph final : public TvGraph {
 public:
  explicit FakeGraph(Log& log, std::set<std::string>& refuse) : log_(log), refuse_(refuse) {}
  ~FakeGraph() override { log_.push_back("graph released"); }
  GraphMode Mode() const override { return mode; }
  void SetMessageOwner(HWND) override {}
  int BuildDVBTGraph() override { return Build("BuildDVBTGraph", GraphMode::kDvbtLive); }
  int BuildAnalogPreview() override { return Build("BuildAnalogPreview", GraphMode::kAnalogPreview); }
  int BuildPlaybackGraph(const char* path, int* kind, int* duration) override;
  int BuildAnalogRecord(const AnalogRecordingParams& params) override;
  int BuildAnalogTimeShift(const char* path, int extra) override;
  int Run() override { return Call("Run"); }
  int Stop() override { return Call("Stop"); }
  HWND SetVideoOwner(HWND window) override;
  void SetVideoPosition(int x, int y, int width, int height) override;
  void ShowVideo(int on) override { Call("ShowVideo " + std::to_string(on)); }
  void ClearVideo() override { Call("ClearVideo"); }
  int SetOverlayAspect(int on) override { return Call("SetOverlayAspect " + std::to_string(on)); }
  void SetOverlayAspectPrimary(int on) override { Call("SetOverlayAspectPrimary " + std::to_string(on)); }
  int SetAspectCallback(AspectRatioCallback callback) override;
  int GetAspectRatio(int* x, int* y) override;
  int StopTimeShift() override { return Call("StopTimeShift"); }
  int StartTimeShift() override { return Call("StartTimeShift"); }
  int SetTimeShiftFile(const char* path) override { return Call(std::string("SetTimeShiftFile ") + path); }
  int SetRecordFile(const char* path) override { return Call(std::string("SetRecordFile ") + path); }
  int EnableMuxOutput() override { return Call("EnableMuxOutput"); }
  int SetMuxMode(int mode_value) override { return Call("SetMuxMode " + std::to_string(mode_value)); }
  void SetDemuxProgramList(const DemuxProgramList* list) override;
  int SelectDemuxProgram(int index) override;
  int ResetTtxPages() override { return Call("ResetTtxPages"); }
  int SetAnalogInput(VideoSource source) override {
    return Call("SetAnalogInput " + std::to_string(static_cast<int>(source)));
  }
  int SetVideoStandard(int index) override { return Call("SetVideoStandard " + std::to_string(index)); }
  int SaveSnapshot(const char* path, int save, BYTE** picture, int from_decoder, const int* size) override;
  GraphEvents DrainEvents() override {
    Call("DrainEvents");
    return std::exchange(events, GraphEvents{});
  }

  GraphMode mode = GraphMode::kNone;
  std::vector<std::string> demux_names;
  int selected = 0;
  int aspect_x = 4;
  int aspect_y = 3;
  int playback_kind = kPlaybackVideoAndAudio;
  int playback_seconds = 0;
  bool callback_set = false;
  // What the next DrainEvents finds.
  GraphEvents events;

 private:
  int Call(const std::string& what);
  int Build(const std::string& what, GraphMode shape);
  Log& log_;
  std::set<std::string>& refuse_;
};

class FakeGraphFactory final : public GraphFactory {
 public:
  explicit FakeGraphFactory(Log& log) : log_(log) {}
  std::unique_ptr<TvGraph> Create(const std::string& sound_card_name) override;
  FakeGraph* last = nullptr;
  // The aspect the graphs made report.
  int aspect_x = 4;
  int aspect_y = 3;
  // Calls that answer 0 ("BuildDVBTGraph", ...).
  std::set<std::string> refuse;

 private:
  Log& log_;
};

class FakeMixer final : public TvMixer {
 public:
  explicit FakeMixer(Log& log) : log_(log) {}
  int Open(HWND) override;
  void SetChannelMode(int state) override;
  int SetVolume(LONG l, LONG r) override;
  LONG GetVolume(int first) override { return first != 0 ? left : right; }
  void ProbeSourceMutes() override { log_.push_back("mixer ProbeSourceMutes"); }
  void RestoreSourceMutes() override { log_.push_back("mixer RestoreSourceMutes"); }
  LONG SelectSourceLine(int mute) override;
  int SetSourceLineState(int mute) override;
  std::string GetCaptureDeviceName() override { return "Fake Card"; }
  LONG left = 20479;
  LONG right = 20479;
  LONG line_mute = 0;

 private:
  Log& log_;
};

// The tuning: each tune answers from `lock` by frequency (locked when absent). A tune that
// waits (TuneChannel) runs `during` as the messages pumped while the worker waits; a tune
// a program change starts (StartTune) runs until the harness ends it (EndTunes), which
// runs `during` first as the messages the window takes meanwhile.
class FakeTuning final : public TuneService {
 public:
  explicit FakeTuning(Log& log) : log_(log) {}
  int TuneChannel(const FreqChannel& channel) override;
  int StartTune(const FreqChannel& channel, HWND window) override;
  int FinishTune() override;
  void StopTuningThread() override { log_.push_back("tuning StopTuningThread"); }
  int IsTuning() override { return tuning_ ? 1 : 0; }
  bool InTune() override { return tuning_; }
  std::map<int, int> lock;
  std::function<void()> during;
  // The frequency of the tune StartTune started and FinishTune has not ended.
  std::optional<int> started;
  // The window its end is told to.
  HWND told = nullptr;
  // Another thread tunes: StartTune is refused.
  bool elsewhere = false;

 private:
  int LockOf(int frequency_khz) const;
  Log& log_;
  bool tuning_ = false;
};

class FakeFrame final : public FramePort {
 public:
  explicit FakeFrame(Log& log) : log_(log) {}
  HWND Handle() override {
    made = true;
    return handle;
  }
  void MoveWindow(int x, int y, int width, int height) override;
  void SetRegion(int width, int height, const RECT* cut) override;
  void SetTopmost(bool topmost) override;
  void SetFramed(bool framed) override;
  void Show(bool shown) override { this->shown = shown; }
  void Minimize() override { log_.push_back("frame Minimize"); }
  void Repaint() override { ++repaints; }
  void ShowCursor(bool shown) override;
  POINT CursorPosition() override { return cursor; }
  void NotifyVideoWindow(HWND, LPARAM position) override { notices.push_back(position); }
  void SetMenuItem(UINT command, bool enabled, bool checked) override { menu[command] = {enabled, checked}; }
  void Destroy() override;
  // What Handle gives: a window of the layer where a test needs its messages.
  HWND handle = reinterpret_cast<HWND>(0x7700);
  RECT window{};
  std::optional<RECT> cut;
  bool topmost = false;
  bool framed = true;
  bool shown = false;
  bool cursor_shown = true;
  bool destroyed = false;
  // The window was asked for (and so made).
  bool made = false;
  int repaints = 0;
  POINT cursor{};
  std::vector<LPARAM> notices;
  std::map<UINT, std::pair<bool, bool>> menu;
  std::function<void()> on_destroy;
  // The window layer's notices of a move and of a change of the frame's style, as they come
  // while the window is placed (none when unset).
  std::function<void(const RECT& window)> on_moved;
  std::function<void(bool framed)> on_framed;

 private:
  Log& log_;
};

class FakePanel final : public ControlPanelPort {
 public:
  explicit FakePanel(Log& log) : log_(log) {}
  HWND Handle() override { return reinterpret_cast<HWND>(0x7701); }
  tvcore::PlayMode PlayMode() override { return play_mode; }
  bool DialogOpen() override { return dialog_open; }
  bool Muted() override { return muted; }
  void SetMuted(bool value) override { muted = value; }
  int AudioState() override { return audio_state; }
  void SetAudioState(int state) override { audio_state = state; }
  bool ProgramPanelShown() override { return program_panel_shown; }
  void SetProgramPanelShown(bool shown) override { program_panel_shown = shown; }
  bool RecordingPending() override { return recording_pending; }
  void ClearRecordingPending() override { recording_pending = false; }
  bool Docked() override { return docked; }
  bool HasEpgDialog() override { return false; }
  void ResetEpgData() override {}
  void ReloadEpg() override {}
  void StartSignalTimer() override { log_.push_back("panel StartSignalTimer"); }
  void SetLockIndicator(int state) override { lock_indicator = state; }
  void UpdateSourceLabel() override {}
  void ShowNameText(const std::string& text) override { name_text = text; }
  void Run(PanelCommand command) override;
  void KeepLeftRecording() override { log_.push_back("panel KeepLeftRecording"); }
  void DrawVolume(int level) override { drawn_volume = level; }
  void Enable(bool enabled) override;
  void Show(bool shown) override { visible = shown; }
  void MoveTo(int x, int y, int width, int height) override;
  POINT Position() override { return position; }
  // The docked panel's 720 x 176 at its spot and, with `program_panel_docked_shown`, the
  // short program panel beside it (its right edge 296 right of the TV window's).
  RECT DockedPanels(const RECT& tv_window) override;
  void PlaceInZOrder(ZPlace place) override;
  bool program_panel_docked_shown = false;
  tvcore::PlayMode play_mode = tvcore::PlayMode::kLive;
  bool dialog_open = false;
  bool muted = false;
  int audio_state = kAudioBoth;
  bool program_panel_shown = false;
  bool recording_pending = false;
  bool docked = false;
  int lock_indicator = -1;
  std::string name_text;
  int drawn_volume = -1;
  bool visible = true;
  POINT position{};

 private:
  Log& log_;
};

// The program panel over the window's program list: row n is the n-th program.
class FakeProgramPanel final : public ProgramPanelPort {
 public:
  explicit FakeProgramPanel(Log& log) : log_(log) {}
  void Redraw() override { rows.clear(); }
  void AddListItem(const FreqProgram& program) override { rows.push_back(program.programNumber); }
  int PreviousNumber() const override { return previous; }
  int CurrentNumber() const override { return current; }
  void SetNumbers(int p, int c) override {
    previous = p;
    current = c;
  }
  int PositionOfProgram(int number) override;
  void ProgramUp() override { Step(-1); }
  void ProgramDown() override { Step(1); }
  void ActivateSelected() override;
  void SelectByPosition(int number) override;
  int ItemCount() override { return static_cast<int>(rows.size()); }
  int PositionOf(int row) override;
  void ScrollTo(int row) override { log_.push_back("panel ScrollTo " + std::to_string(row)); }
  void UpdateSelection() override {}
  void Enable(bool enabled) override;
  void PlaceInZOrder(ZPlace place, bool hide) override;
  TvWindowLogic* window = nullptr;
  std::vector<int> rows;
  int previous = 0;
  int current = 0;

 private:
  void Step(int direction);
  Log& log_;
};

class FakeTeletext final : public TeletextFramePort {
 public:
  explicit FakeTeletext(Log& log) : log_(log) {}
  bool Visible() override { return visible; }
  void Close() override { log_.push_back("teletext Close"); }
  void SetCharsetCode(DWORD code) override { charset = code; }
  void Forward(UINT message, WPARAM wparam, LPARAM) override;
  bool visible = false;
  DWORD charset = 0x656E67;

 private:
  Log& log_;
};

// The Check Password dialog: `during` runs while it is open (the messages it pumps), and
// it ends as they pressed OK or Cancel (Cancel when nothing was pressed).
class FakePassword final : public PasswordDialogPort {
 public:
  explicit FakePassword(Log& log) : log_(log) {}
  int RunModal() override;
  bool Open() override { return open_; }
  std::string Text() override { return text; }
  void SetText(const std::string& value) override { text = value; }
  void PressOk() override { end_ = IDOK; }
  void PressCancel() override { end_ = IDCANCEL; }
  std::function<void()> during;
  std::string text;

 private:
  Log& log_;
  bool open_ = false;
  int end_ = 0;
};

class FakeOsd final : public OsdPort {
 public:
  explicit FakeOsd(Log& log) : log_(log) {}
  bool Exists() override { return exists; }
  int Kind() override { return kind; }
  void Create(int kind_value, const std::string& text_value) override;
  void Destroy() override;
  void Restart() override { ++restarts; }
  void SetText(const std::string& value) override { text = value; }
  void SetVolume(int level) override { volume = level; }
  void SetMuteState(int state) override { mute_state = state; }
  int MuteState() override { return mute_state; }
  bool IndicatorExists() override { return indicator; }
  void CreateIndicator(int, int, int, int) override { indicator = true; }
  void DestroyIndicator() override { indicator = false; }
  bool exists = false;
  int kind = -1;
  std::string text;
  int volume = -1;
  int mute_state = kAudioBoth;
  int restarts = 0;
  bool indicator = false;

 private:
  Log& log_;
};

class FakePreview final : public PreviewPort {
 public:
  explicit FakePreview(Log& log) : log_(log) {}
  void Create(int width, int height) override {
    log_.push_back("preview Create " + std::to_string(width) + "x" + std::to_string(height));
  }
  void Destroy() override { log_.push_back("preview Destroy"); }
  void Stop() override { log_.push_back("preview Stop"); }
  void HandleNavKey(int code) override { log_.push_back("preview HandleNavKey " + std::to_string(code)); }

 private:
  Log& log_;
};

class FakeScan final : public ScanDialogPort {
 public:
  explicit FakeScan(Log& log) : log_(log) {}
  int RunModal() override {
    log_.push_back("scan RunModal");
    return IDCANCEL;
  }

 private:
  Log& log_;
};

// Page 1: channel 1 (474000 kHz) carries Alpha, Radio (sound only) and Locked (always
// locked, password "1234"); channel 2 (522166 kHz) carries Scrambled and then Extra 5,
// Extra 6, ... up to `programs` programs in all. Page 2: one channel with one program.
// Group 1 (page 1) names every program of page 1.
FreqTable* SampleTable(int programs);
GroupIndex* SampleGroups(int programs);

// Everything behind the ports, the settings and the tables, and the window's logic.
class WindowHarness : public ::testing::Test {
 protected:
  explicit WindowHarness(int programs = 6);
  ~WindowHarness() override;

  // The window as it is after a start-up: graph built, start-up completed, program 1 on.
  void StartedWithGraph();
  // Ends the tunes that program changes started, one after the other, as the tuning's
  // kTuneEnded does: first the tuning's `during` (the messages taken meanwhile), then the
  // end, until no tune runs; on `window`, a window a test made of its own, or on the harness's.
  void EndTunes(TvWindowLogic& window);
  void EndTunes() { EndTunes(window_); }
  // Text of the boxes shown so far.
  std::vector<std::string> Boxes() const;
  // The entries of the shared log that begin with `prefix`.
  Log Entries(const std::string& prefix) const;
  FakeGraph& Graph() { return *graph_factory_.last; }

  zun::win::VirtualClock clock_;
  zun::win::ScopedClock scoped_clock_{clock_};
  zun::win::ScriptedMessageBoxes boxes_;
  zun::win::ScopedMessageBoxPresenter presenter_{boxes_};
  Log log_;
  FakeSystem system_{log_};
  FakePrograms programs_{log_};
  FakePeers peers_{log_};
  FakeTimers timers_{log_};
  FakeTunelink tunelink_{log_};
  FakeGraphFactory graph_factory_{log_};
  FakeMixer mixer_{log_};
  FakeTuning tuning_{log_};
  FakeFrame frame_{log_};
  FakePanel panel_{log_};
  FakeProgramPanel program_panel_{log_};
  FakeTeletext teletext_{log_};
  FakePassword password_{log_};
  FakeOsd osd_{log_};
  FakePreview preview_{log_};
  FakeScan scan_{log_};
  TvSettings settings_;
  int lock_time_ = 5000;
  ChannelTables tables_;
  TvWindowLogic window_;
};

}  // namespace zun::tvcore::testing
