/*
 * Joins the control panel to the TV window's logic in both directions. The panel's logic calls out
 * through Ports, which forwards to the TV window's state and controls, its graph manager, the
 * desktop or the owner's callbacks. The TV window calls in through the port methods and Run, while
 * clicks, keys and moves arrive through the hooks that Window() installs. Attach has to come
 * first, because Window() makes nothing without the logic. After that Window() makes the panel on
 * first use, whereas Logic() only looks and stays null until then.
 */
#include "panel/tv_control_panel.h"

#include "chanvault/records.h"
#include "panel/desktop_peers.h"
#include "panel/panel_resources.h"
#include "title/title.h"
#include "tunelink/tunelink.h"
#include "tvcore/layout/panel_layout.h"
#include "tvcore/window/core_ports.h"
#include "ui/user.h"

namespace zun::panel {
namespace {

namespace layout = zun::panel::layout;
using zun::tvcore::PanelCommand;
using zun::tvcore::TvWindowLogic;

constexpr int kPanelIds[] = {132, 134, 135, 197};
// Bit 29 of a key message's data, which Windows sets while Alt is held down.
constexpr LPARAM kAltBit = 0x20000000;
constexpr LPARAM kAltFlags = 100;
// The media framework's positions: 100 ns units.
constexpr LONGLONG kUnitsPerSecond = 10000000;

// Gives null when the logic holds no graph or one that has no manager behind it, so each caller
// needs an answer for that case. The pointer is looked up anew for each use and should not be
// kept, since the logic may hold another graph later.
zun::tvcore::CGraphManager* ManagerOf(TvWindowLogic& logic) {
  auto* port = dynamic_cast<zun::tvcore::GraphManagerPort*>(logic.graph.get());
  return port != nullptr ? &port->Manager() : nullptr;
}

// Copies as many characters as FreqNameLength counts instead of relying on a terminator in the
// record's name field.
std::string NameOf(const char* name) {
  return std::string(name, static_cast<std::size_t>(FreqNameLength(name)));
}

}  // namespace

namespace {

// The program panel as the panel's logic reaches it: the TV program's callbacks.
class ProgramPanelLink final : public ProgramPanelPort {
 public:
  explicit ProgramPanelLink(const TvControlPanel::Neighbours& neighbours) : n_(neighbours) {}
  void Show(bool shown) override {
    if (n_.show_program_panel) n_.show_program_panel(shown);
  }
  void Enable(bool enabled) override {
    if (n_.enable_program_panel) n_.enable_program_panel(enabled);
  }

 private:
  // A reference, not a copy: callbacks that the program assigns after Attach are still found, and
  // one that is unset is tested at the moment of the call.
  const TvControlPanel::Neighbours& n_;
};

}  // namespace

// The panel's ports answered by the TV window's logic, its graph manager and the desktop.
class TvControlPanel::Ports final : public TvWindowPort, public PanelGraphPort, public PeersPort {
 public:
  // Keeps references to the owner and the logic, so both must outlive this object. The link is
  // built from the constructor's parameter because it is declared, and so initialised, before
  // owner_.
  Ports(TvControlPanel& owner, TvWindowLogic& logic) : program_panel(owner.neighbours), owner_(owner), w_(logic) {}
  ProgramPanelLink program_panel;

  // ---- TvWindowPort ----
  bool FullScreen() override { return w_.state.full_screen; }
  bool Preview() override { return w_.state.preview; }
  bool Closing() override { return w_.state.closing; }
  bool Minimized() override { return w_.state.minimized; }
  zun::tvcore::VideoSource VideoSource() override { return w_.state.video_source; }
  bool AudioOnly() override { return w_.state.audio_only; }
  zun::tvcore::PlayMode SetPlayMode(zun::tvcore::PlayMode mode, const std::string& file) override {
    return w_.modes.SetPlayMode(mode, file, 0);
  }
  void SetRecordingPath(const std::string& path) override { w_.state.recording_path = path; }
  void SelectCurrentProgram() override {
    // Without a current program nothing is selected and the selector is not called.
    if (const FreqProgram* program = w_.tables.CurrentProgram()) w_.selector.SelectProgram(program->programNumber);
  }
  void ShowRecordIndicator(int on) override { w_.picture.ShowRecordIndicator(on != 0); }
  void ToggleStillFrame() override { w_.picture.ToggleStillFrame(); }
  void SelectSourceLine(int mute) override { w_.modes.SelectSourceLine(mute); }
  void EndAudioOnlyMode() override { w_.picture.EndAudioOnlyMode(); }
  void ClearFrameButtons() override {
    if (owner_.neighbours.clear_frame_buttons) owner_.neighbours.clear_frame_buttons();
  }
  void UpdateWindowShape() override {
    if (owner_.neighbours.update_window_shape) owner_.neighbours.update_window_shape();
  }
  void RepaintFrame() override { w_.ports.frame.Repaint(); }
  // Whole seconds, with the rest cut off: a stop position of 59,900,000 units gives 5. Without a
  // graph manager the duration is 0.
  int PlaybackDuration() override {
    zun::tvcore::CGraphManager* manager = ManagerOf(w_);
    if (manager == nullptr) return 0;
    LONGLONG current = 0;
    LONGLONG stop = 0;
    manager->GetPositions(&current, &stop);
    return static_cast<int>(stop / kUnitsPerSecond);
  }
  bool PlaybackFileUnusable() override { return w_.state.playback_file_unusable; }
  void SetPlaybackStarted() override { w_.state.line_restore = true; }
  void SetBannerText(const std::string& text) override { w_.state.banner_text = text; }
  PictureSize VideoSize() override {
    const zun::tvcore::VideoRect video = w_.picture.VideoRectangle();
    return {video.width, video.height};
  }
  std::string CurrentProgramName() override {
    const FreqProgram* program = w_.tables.CurrentProgram();
    return program != nullptr ? NameOf(program->name) : std::string();
  }
  bool ChannelTableExists() override { return w_.tables.ActiveTableExists(); }
  std::string FrequencyText() override { return w_.picture.FormatFrequencyText(); }
  std::string LocationName() override {
    const FreqPage* page = w_.tables.CurrentPage();
    return page != nullptr ? NameOf(page->name) : std::string();
  }
  // The trailing backslash lets a file name be appended directly.
  std::string AppDirectory() override { return w_.state.install_folder + "\\"; }
  // This acts on the TV window's frame; the panel's own window is enabled by
  // TvControlPanel::Enable.
  void Enable(bool enabled) override { EnableWindow(w_.ports.frame.Handle(), enabled ? TRUE : FALSE); }

  // ---- PanelGraphPort: the graph manager the logic holds now ----
  int Stop() override { return Manager() ? Manager()->Stop() : 0; }
  int Run() override { return Manager() ? Manager()->Run() : 0; }
  int Pause() override { return Manager() ? Manager()->Pause() : 0; }
  int SeekTo(int seconds) override { return Manager() ? Manager()->SeekTo(seconds) : -1; }
  // Without a manager the answer is -1 and not 0, because 0 is a valid position at the start of a
  // file.
  int GetPositionSeconds() override { return Manager() ? Manager()->GetPositionSeconds() : -1; }
  bool AtEnd() override {
    LONGLONG current = 0;
    LONGLONG stop = 0;
    // The return value of GetPositions serves as the end flag, and the two positions are only
    // there to satisfy the call. Without a manager the end is never reported.
    return Manager() && Manager()->GetPositions(&current, &stop) != 0;
  }
  int SetRecordFile(const std::string& path) override { return Manager() ? Manager()->SetRecordFile(path.c_str()) : 0; }
  int StopTimeShiftWriting() override { return Manager() ? Manager()->StopTimeShiftWriting() : 0; }
  int StartTimeShiftPlayback() override { return Manager() ? Manager()->StartTimeShiftPlayback() : 0; }
  bool IsTimeShiftActive() override { return Manager() && Manager()->IsTimeShiftActive() != 0; }
  HRESULT EncoderStart() override { return Manager() ? Manager()->EncoderStart() : E_FAIL; }
  HRESULT EncoderSet(std::int64_t position) override {
    // The value is made unsigned before it is split, so the shift brings in no sign bits.
    // 0x100000002, for example, is passed as low half 2 and high half 1.
    const auto value = static_cast<std::uint64_t>(position);
    return Manager() ? Manager()->EncoderSet(static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)) : E_FAIL;
  }
  HRESULT EncoderCall13(std::int64_t* play_position) override {
    return Read(&zun::tvcore::CGraphManager::EncoderCall13, play_position);
  }
  HRESULT EncoderCall16(std::int64_t* length) override {
    return Read(&zun::tvcore::CGraphManager::EncoderCall16, length);
  }
  HRESULT EncoderCall17(std::int64_t* write_position) override {
    return Read(&zun::tvcore::CGraphManager::EncoderCall17, write_position);
  }
  int SaveSnapshot(const std::string& path, int from_decoder, PictureSize size) override {
    if (!Manager()) return 0;
    // The size goes over as an array of width, then height. Any result other than zero becomes 1,
    // so the caller sees only success or failure.
    const int dimensions[2] = {size.width, size.height};
    return Manager()->SaveSnapshot(path.c_str(), 1, nullptr, from_decoder, dimensions) != 0 ? 1 : 0;
  }
  int DumpStop() override { return Manager() ? Manager()->DumpStop() : 0; }

  // ---- PeersPort ----
  bool WindowExists(const std::string& title) override { return w_.ports.peers.Exists(title); }
  void SendPicture(const std::string& title, const std::string& path) override { desktop_.SendPicture(title, path); }
  bool StartProgram(const std::string& path, const std::string& argument) override {
    return desktop_.StartProgram(path, argument);
  }
  int OpenDocument(const std::string& target) override { return desktop_.OpenDocument(target); }

 private:
  zun::tvcore::CGraphManager* Manager() { return ManagerOf(w_); }
  // One of the analog time-shift ring's 64-bit reads, through a value of the graph's own type.
  HRESULT Read(HRESULT (zun::tvcore::CGraphManager::*call)(LONGLONG*), std::int64_t* out) {
    // Without a manager the caller's variable is left as it was. Otherwise it is written even when
    // the call reports an error, so the result must be checked before the value is used.
    if (!Manager()) return E_FAIL;
    LONGLONG value = 0;
    const HRESULT result = (Manager()->*call)(&value);
    *out = value;
    return result;
  }
  TvControlPanel& owner_;
  TvWindowLogic& w_;
  // The handle is asked for when it is needed and not when this object is built: Attach makes the
  // ports before the panel's window exists.
  DesktopPeers desktop_{[this] { return owner_.Handle(); }};
};

// Defined here and not in the header because the unique_ptr to Ports needs the complete class,
// which only this file has.
TvControlPanel::TvControlPanel() = default;

TvControlPanel::~TvControlPanel() {
  // The window goes first, while the ports and callbacks that its hooks use still exist.
  window_.reset();
}

void TvControlPanel::Attach(TvWindowLogic& logic) {
  logic_ = &logic;
  // The panel's window is built on this object, so Attach must run before the first call of
  // Window(). A later one would replace the ports under a window that was given the old ones.
  ports_ = std::make_unique<Ports>(*this, logic);
}

CControlPanel* TvControlPanel::Window() {
  // Returns the existing window, or null as long as no logic is attached. Everything below
  // therefore runs once, on the first use.
  if (window_ != nullptr || logic_ == nullptr) return window_.get();
  const int screen_width = logic_->ports.system.ScreenWidth();
  const int screen_height = logic_->ports.system.ScreenHeight();
  window_ = std::make_unique<CControlPanel>(CControlPanel::Neighbours{
      *ports_, *ports_, ports_->program_panel, *ports_, logic_->settings.File(), screen_width, screen_height});
  CControlPanel& panel = *window_;
  PanelLogic& p = panel.Logic();
  // Without a callback the sheet counts as confirmed, so a still is taken without asking.
  p.run_capture_sheet = [this] { return neighbours.capture_sheet ? neighbours.capture_sheet() : true; };
  p.signal_value = [] {
    SHORT signal = 0;
    SHORT second = 0;
    DVBT_GetSN(&signal, &second);
    // Goes through the unsigned 16-bit type so that a negative reading is not sign-extended: -1
    // becomes 65535 and not 4294967295. The second value is read only because the call needs a
    // place for it.
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(signal));
  };
  panel.on_command = [this](int part) { OnCommand(part); };
  panel.on_menu = [this](UINT command) {
    // About is the one command told apart here; whatever else the menu sends opens the manual.
    if (command == kMenuAbout) {
      if (neighbours.about) neighbours.about();
    } else {
      Logic()->OpenManual();
    }
  };
  panel.on_key = [this](UINT message, WPARAM key, LPARAM data) {
    if (logic_ == nullptr) return;
    // Only a key-up message takes this branch; other messages are passed on as key presses. A
    // WM_SYSKEYDOWN with data 100 reaches the router as 0x20000000, while one with data 0 is
    // passed unchanged.
    if (message == WM_KEYUP) {
      logic_->router.OnKeyUp(static_cast<UINT>(key));
    } else {
      // The system keys come with the Alt flags (100 or 0): the TV window reads Alt from
      // the key data's bit.
      logic_->router.OnKeyDown(static_cast<UINT>(key), message == WM_SYSKEYDOWN && data == kAltFlags ? kAltBit : data);
    }
  };
  // Closing the panel closes the TV window, not just the panel.
  panel.on_close = [this] {
    if (logic_ != nullptr) logic_->ports.frame.Destroy();
  };
  panel.tv_window_rect = [this] {
    // Stays all zero when there is no logic to ask for the frame.
    RECT rect{};
    if (logic_ != nullptr) GetWindowRect(logic_->ports.frame.Handle(), &rect);
    return rect;
  };
  panel.set_docked = [this](bool docked) {
    // The TV window's own moves of the panel keep it docked: a notice of the TV window's
    // move can come late and name a place it has left, and the panel follows the next one.
    if (placing_) return;
    // The old value is kept because only the step from undocked to docked moves the TV window.
    // Without this test each further notice of a docked panel would ask for the move again.
    const bool was_docked = docked_;
    docked_ = docked;
    // Docked by the user's drag: the TV window moves where the docked panels fit.
    if (docked && !was_docked && logic_ != nullptr) logic_->geometry.KeepDockedPanelsOnScreen();
  };
  panel.on_moved = [this] { SnapProgramPanel(false); };
  panel.on_dock_request = [this] { SnapProgramPanel(true); };
  // Runs last, when window_ is set and the hooks are in place. The callback may therefore call
  // LoadSkin, whose own Window() call then finds this window instead of making a second one.
  if (neighbours.made) neighbours.made();
  return window_.get();
}

// Never makes the window, so queries built on it have no side effect and fall back to a default.
// Methods that must have a window call Window() first.
PanelLogic* TvControlPanel::Logic() {
  return window_ != nullptr ? &window_->Logic() : nullptr;
}

void TvControlPanel::LoadSkin(const zun::tvcore::SkinLoader& loader) {
  CControlPanel* panel = Window();
  if (panel == nullptr) return;
  std::optional<zun::tvcore::SkinBitmaps> bitmaps = loader.Load(kPanelIds);
  // A skin that cannot be loaded leaves the panel with the bitmaps it already has.
  if (!bitmaps) return;
  // The lambda borrows the local bitmaps by reference, so it may be called only until
  // SetSkinBitmaps returns and must not be stored.
  panel->SetSkinBitmaps([&](int id) { return bitmaps->Take(id); });
}

// ---- ControlPanelPort --------------------------------------------------------------------

HWND TvControlPanel::Handle() {
  CControlPanel* panel = Window();
  // Since Window() makes the panel on demand, the handle is missing only before Attach or if the
  // panel itself has none.
  return panel != nullptr ? panel->Handle() : nullptr;
}

zun::tvcore::PlayMode TvControlPanel::PlayMode() {
  return Logic() != nullptr ? Logic()->mode : PlayMode::kLive;
}

bool TvControlPanel::DialogOpen() {
  return Logic() != nullptr && Logic()->setup_open;
}

bool TvControlPanel::Muted() {
  return Logic() != nullptr && Logic()->muted;
}

void TvControlPanel::SetMuted(bool muted) {
  if (Window() == nullptr) return;
  // Sets the flag and repaints the three areas that depend on it; the mixer and the volume display
  // are not touched. ToggleMute does the full change.
  Logic()->muted = muted;
  window_->Invalidate(PanelArea::kMute);
  window_->Invalidate(PanelArea::kVolume);
  window_->Invalidate(PanelArea::kAudioIcon);
}

int TvControlPanel::AudioState() {
  return Logic() != nullptr ? Logic()->audio_state : zun::tvcore::kAudioBoth;
}

void TvControlPanel::SetAudioState(int state) {
  if (Window() == nullptr) return;
  PanelLogic& p = *Logic();
  p.audio_state = state;
  // The two channel switches are derived from the state: both are on for kAudioBoth, one for a
  // single channel, and neither for other values. Keeping this in one place stops the switches
  // from disagreeing with audio_state.
  p.left_on = state == zun::tvcore::kAudioLeft || state == zun::tvcore::kAudioBoth;
  p.right_on = state == zun::tvcore::kAudioRight || state == zun::tvcore::kAudioBoth;
  window_->Invalidate(PanelArea::kAudioIcon);
}

bool TvControlPanel::ProgramPanelShown() {
  return Logic() != nullptr && Logic()->program_panel_shown;
}

void TvControlPanel::SetProgramPanelShown(bool shown) {
  // Records the flag only. Showing or hiding the program panel is left to Run with
  // kToggleProgramPanel, which reads this flag.
  if (Window() != nullptr) Logic()->program_panel_shown = shown;
}

// The recording's file is moved to its name by the TV window when the panel's stop
// switches back to live viewing from a recording.
bool TvControlPanel::RecordingPending() {
  return Logic() != nullptr && Logic()->recording_pending;
}

void TvControlPanel::ClearRecordingPending() {
  // Uses Logic() and not Window(): without a window nothing can be pending, and there is no need
  // to make one for that.
  if (Logic() != nullptr) Logic()->recording_pending = false;
}

bool TvControlPanel::Docked() {
  return docked_;
}

bool TvControlPanel::HasEpgDialog() {
  return neighbours.has_epg && neighbours.has_epg();
}

void TvControlPanel::ResetEpgData() {
  if (neighbours.reset_epg) neighbours.reset_epg();
}

void TvControlPanel::ReloadEpg() {
  if (neighbours.reload_epg) neighbours.reload_epg();
}

void TvControlPanel::StartSignalTimer() {
  if (Window() != nullptr) Logic()->StartSignalTimer();
}

void TvControlPanel::SetLockIndicator(int state) {
  if (Window() != nullptr) Logic()->SetLockIndicator(state);
}

void TvControlPanel::UpdateSourceLabel() {
  if (Window() != nullptr) Logic()->UpdateSourceLabel();
}

void TvControlPanel::ShowNameText(const std::string& text) {
  if (Window() != nullptr) window_->ShowNameText(text);
}

void TvControlPanel::DrawVolume(int level) {
  if (Window() != nullptr) window_->DrawVolume(level);
}

void TvControlPanel::Enable(bool enabled) {
  if (Handle() != nullptr) EnableWindow(Handle(), enabled ? TRUE : FALSE);
}

void TvControlPanel::Show(bool shown) {
  if (Handle() == nullptr) return;
  // Shown without activation, so the keyboard focus stays where it was.
  ShowWindow(Handle(), shown ? SW_SHOWNOACTIVATE : SW_HIDE);
  // Has to follow ShowWindow, because DockedPanels reports an empty rectangle while the panel is
  // hidden.
  if (shown && logic_ != nullptr) logic_->geometry.KeepDockedPanelsOnScreen();
}

void TvControlPanel::MoveTo(int x, int y, int width, int height) {
  if (Handle() == nullptr) return;
  // While this is set the set_docked hook returns at once, so a notice raised inside MoveWindow
  // cannot change docked_.
  placing_ = true;
  MoveWindow(Handle(), x, y, width, height, TRUE);
  placing_ = false;
}

RECT TvControlPanel::DockedPanels(const RECT& tv_window) {
  // An empty rectangle means that nothing is docked: the panel has no window, has been dragged
  // away or is hidden.
  if (Handle() == nullptr || !docked_ || !IsWindowVisible(Handle())) return RECT{};
  const PanelLogic& p = *Logic();
  // The program panel counts only when it is shown, its docked flag is set and the program's
  // callback, if there is one, agrees. For a TV window with right 908 and bottom 565 it widens the
  // result from 282..1002 to 282..1204 and raises the top from 533 to 462, or to 302 when tall.
  const bool list = p.program_panel_shown && p.program_panel_docked &&
                    (!neighbours.program_panel_docked || neighbours.program_panel_docked());
  const bool tall = neighbours.program_panel_tall && neighbours.program_panel_tall();
  const DockedRect rect = DockedPanelsRect(tv_window.right, tv_window.bottom, list, tall);
  return RECT{rect.left, rect.top, rect.right, rect.bottom};
}

POINT TvControlPanel::Position() {
  // Without a window the position is (0, 0).
  RECT rect{};
  if (Handle() != nullptr) GetWindowRect(Handle(), &rect);
  return {rect.left, rect.top};
}

void TvControlPanel::PlaceInZOrder(zun::tvcore::ZPlace place) {
  zun::tvcore::PlaceWindowInZOrder(Handle(), place);
}

void TvControlPanel::KeepLeftRecording() {
  if (Window() != nullptr) Logic()->KeepLeftRecording();
}

// Commands that come from the TV window. They share their handlers with the panel's own buttons in
// OnCommand, so a change in one of these handlers affects both ways in.
void TvControlPanel::Run(PanelCommand command) {
  if (Window() == nullptr) return;
  PanelLogic& p = *Logic();
  switch (command) {
    case PanelCommand::kToggleMute:
      ToggleMute();
      break;
    case PanelCommand::kSwitchSource:
      SwitchSource();
      break;
    case PanelCommand::kSnapshot:
      p.OnSnapshot();
      break;
    case PanelCommand::kStartPlayback:
      p.StartPlayback();
      break;
    case PanelCommand::kStopAll:
      p.StopAll();
      break;
    case PanelCommand::kSkipForward:
      p.SkipForward();
      break;
    case PanelCommand::kSkipBackward:
      p.SkipBackward();
      break;
    case PanelCommand::kStartRecord:
      p.StartRecord();
      break;
    case PanelCommand::kStartTimeShift:
      p.StartTimeShift();
      break;
    case PanelCommand::kOpenManual:
      p.OpenManual();
      break;
    case PanelCommand::kToggleProgramPanel:
      // The shown flag is not flipped here, unlike for the panel's button. The sender has to set
      // it with SetProgramPanelShown beforehand, or the program panel is merely shown or hidden as
      // it was.
      ToggleProgramPanel();
      break;
    case PanelCommand::kSetup:
      if (neighbours.setup) neighbours.setup();
      break;
    case PanelCommand::kToggleTeletext:
      ToggleTeletext();
      break;
    case PanelCommand::kCloseEpg:
      // Does more than the command's name says: besides closing the EPG it hides the program
      // panel, resets the lock indicator and sets the video standard again.
      AnalogAdjustment();
      break;
  }
}

// ---- the panel's own commands ------------------------------------------------------------

void TvControlPanel::OnCommand(int part) {
  if (logic_ == nullptr || Window() == nullptr) return;
  PanelLogic& p = *Logic();
  switch (part) {
    case layout::kPartWebSite:
      p.OpenWebSite();
      break;
    case layout::kPartSetup:
      if (neighbours.setup) neighbours.setup();
      break;
    case layout::kPartPower:
      Power();
      break;
    case layout::kPartMinimize:
      Minimize();
      break;
    case layout::kPartProgramPanel:
      // The release flips the shown flag only where the button acts.
      if (logic_->state.video_source == zun::tvcore::VideoSource::kDvbt && p.mode == PlayMode::kLive) {
        // Flipped before the call, because ToggleProgramPanel only carries out what the flag says.
        p.program_panel_shown = !p.program_panel_shown;
        ToggleProgramPanel();
      }
      break;
    case layout::kPartMute:
      ToggleMute();
      break;
    case layout::kPartVolume:
      // The knob runs downwards: position 86 gives volume 32 and position 155 gives 0.
      logic_->picture.SetVolume(VolumeOfKnob(p.knob_y));
      break;
    case layout::kPartLeftChannel:
    case layout::kPartRightChannel:
      ApplyAudioChannels();
      break;
    case layout::kPartSource:
      SwitchSource();
      break;
    case layout::kPartScheduler:
      p.StartScheduler();
      // Set once the scheduler has been started and never taken back here, so a later failed start
      // does not clear it.
      if (p.StartedScheduler()) logic_->state.scheduler_started = true;
      break;
    case layout::kPartEpg:
      if (neighbours.show_epg) neighbours.show_epg();
      break;
    case layout::kPartTeletext:
      ToggleTeletext();
      break;
    default:
      break;
  }
}

void TvControlPanel::ToggleMute() {
  PanelLogic& p = *Logic();
  zun::tvcore::PictureControl& picture = logic_->picture;
  // The volume display is called on both sides of the change, and the mute branch of
  // ApplyAudioChannels keeps the same order. Display and mixer get the one state that the panel's
  // logic returns, so they cannot disagree.
  picture.ShowOsd(zun::tvcore::kOsdVolume);
  const int state = p.ToggleMute();
  logic_->ports.osd.SetMuteState(state);
  logic_->ports.mixer.SetChannelMode(state);
  picture.ShowOsd(zun::tvcore::kOsdVolume);
  window_->Invalidate(PanelArea::kMute);
  window_->Invalidate(PanelArea::kVolume);
  window_->Invalidate(PanelArea::kAudioIcon);
}

void TvControlPanel::ApplyAudioChannels() {
  PanelLogic& p = *Logic();
  const PanelLogic::AudioChange change = p.ApplyAudioChannels();
  zun::tvcore::PictureControl& picture = logic_->picture;
  if (change.mute) {
    picture.ShowOsd(zun::tvcore::kOsdVolume);
    logic_->ports.osd.SetMuteState(zun::tvcore::kAudioMuted);
    logic_->ports.mixer.SetChannelMode(zun::tvcore::kAudioMuted);
    picture.ShowOsd(zun::tvcore::kOsdVolume);
  } else {
    // The volume display, mixer, menu checks and the panel's state and mute flag.
    picture.SetAudioChannel(change.state);
  }
}

void TvControlPanel::SwitchSource() {
  PanelLogic& p = *Logic();
  const std::optional<zun::tvcore::VideoSource> next = p.NextSource();
  // Without a next source nothing is changed or repainted.
  if (!next) return;
  logic_->modes.SetSource(*next);
  if (*next == zun::tvcore::VideoSource::kDvbt) {
    if (neighbours.update_window_shape) neighbours.update_window_shape();
  } else {
    // AnalogAdjustment makes this call once more, so the callback must bear being run twice in a
    // row.
    if (neighbours.clear_frame_buttons) neighbours.clear_frame_buttons();
    AnalogAdjustment();
  }
  // These parts depend on the source: the program panel, EPG and teletext buttons, for example,
  // are enabled only for DVB-T.
  window_->InvalidatePart(layout::kPartProgramPanel);
  window_->Invalidate(PanelArea::kSource);
  window_->Invalidate(PanelArea::kName);
  window_->InvalidatePart(layout::kPartEpg);
  window_->InvalidatePart(layout::kPartTeletext);
}

// Takes away what belongs to DVB-T: the program panel, the lock indicator and the EPG window. Then
// it gives the analog video standard to the graph.
void TvControlPanel::AnalogAdjustment() {
  PanelLogic& p = *Logic();
  if (p.program_panel_shown) {
    // The flag is lowered before the callback runs, so a query of ProgramPanelShown from inside it
    // already gets the new state.
    p.program_panel_shown = false;
    if (neighbours.show_program_panel) neighbours.show_program_panel(false);
  }
  p.SetLockIndicator(-1);
  if (neighbours.clear_frame_buttons) neighbours.clear_frame_buttons();
  char title[64] = {};
  GetEPGTitle(title, sizeof(title));
  // The EPG window is addressed by its title and asked to close itself with WM_CLOSE.
  logic_->ports.peers.Post(title, WM_CLOSE, 0, 0);
  // Without a graph manager the standard is skipped, and the repainting below still takes place.
  if (zun::tvcore::CGraphManager* manager = ManagerOf(*logic_)) manager->SetVideoStandard(logic_->state.video_system);
  window_->InvalidatePart(layout::kPartProgramPanel);
  window_->InvalidatePart(layout::kPartSnapshot);
  window_->Invalidate(PanelArea::kSource);
  window_->Invalidate(PanelArea::kName);
  window_->InvalidatePart(layout::kPartEpg);
  window_->InvalidatePart(layout::kPartTeletext);
}

void TvControlPanel::ToggleProgramPanel() {
  PanelLogic& p = *Logic();
  // Outside live DVB-T viewing nothing happens, not even a repaint. The button makes the same test
  // before it flips the flag, so the flag cannot change without the window following.
  if (logic_->state.video_source != zun::tvcore::VideoSource::kDvbt || p.mode != PlayMode::kLive) return;
  if (neighbours.show_program_panel) neighbours.show_program_panel(p.program_panel_shown);
  // Not a request to dock: a program panel that was dragged well away stays there when it is shown
  // again.
  SnapProgramPanel(false);
  // A program panel shown docked beside the panel may reach off the screen.
  if (p.program_panel_shown) logic_->geometry.KeepDockedPanelsOnScreen();
  window_->InvalidatePart(layout::kPartProgramPanel);
}

void TvControlPanel::SnapProgramPanel(bool requested) {
  if (window_ == nullptr || !neighbours.place_program_panel) return;
  PanelLogic& p = *Logic();
  // Checked before anything else, so even a request to dock is ignored while this flag is down.
  if (!p.program_panel_docked) return;
  RECT me{};
  GetWindowRect(window_->Handle(), &me);
  const bool tall = neighbours.program_panel_tall && neighbours.program_panel_tall();
  // A docked program panel always follows; an undocked one only from close by. With the panel's
  // right edge at 1094 and bottom at 744, one of normal height at (1054, 487) is pulled to (1044,
  // 497), while one at (1055, 487) stays. If its rectangle is unknown it is left alone.
  if (!requested && neighbours.program_panel_docked && !neighbours.program_panel_docked()) {
    RECT list{};
    const bool known = neighbours.program_panel_rect && neighbours.program_panel_rect(&list);
    if (!known || !zun::panel::NearProgramPanelDock(me.right, me.bottom, list.left, list.top, tall)) return;
  }
  // The namespace is written out because the member function of the same name hides the free
  // function here.
  const ProgramPanelPlace place = zun::panel::SnapProgramPanel(me.right, me.bottom, tall);
  neighbours.place_program_panel(place.x, place.y, place.width, place.height);
  // The program panel asked to dock, also after it changed its size: the TV window moves
  // where the docked panels fit.
  if (requested) logic_->geometry.KeepDockedPanelsOnScreen();
}

void TvControlPanel::ToggleTeletext() {
  // Closing goes through the logic's port and opening through the program's callback, so the
  // port's Visible() must report the same frame that show_teletext opens.
  zun::tvcore::TeletextFramePort& teletext = logic_->ports.teletext;
  if (teletext.Visible()) {
    teletext.Close();
  } else if (neighbours.show_teletext) {
    neighbours.show_teletext();
  }
}

void TvControlPanel::Power() {
  // While the TV window closes it destroys the panel itself; during a program change the
  // window closes once the change has ended, as after its own power button.
  if (logic_->state.closing) return;
  if (logic_->state.program_change) {
    // The request is handed to the logic and the frame is left standing for now.
    logic_->HoldClose();
    return;
  }
  logic_->ports.frame.Destroy();
}

void TvControlPanel::Minimize() {
  // Hides the window directly instead of through Show(false).
  ShowWindow(window_->Handle(), SW_HIDE);
  // Set before the frame is hidden and shown again, so that code run by those two calls already
  // finds the panel marked as hidden.
  logic_->state.panel_hidden = true;
  logic_->ports.frame.Show(false);
  logic_->ports.frame.Show(true);
}

}  // namespace zun::panel
