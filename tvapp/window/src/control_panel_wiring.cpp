/*
 * Joins the control panel to the TV window's logic, the graph, the program panel, the teletext and
 * the setup sheet. Attach hands the logic to the ports and must come first: before it, the ports
 * answer with neutral values and no panel is made. The panel window itself is made on first need
 * by Made, which hangs its callbacks on this object; its buttons then arrive in OnPart, its keys
 * in OnKey, and commands run through Run. Mode, mute and audio state live in the panel's own
 * logic, so the queries here read them there. The setup sheet works back through this object to
 * change tables, skin and windows.
 */
#include "control_panel_wiring.h"

#include <utility>

#include "channelsettings/dvbt_page.h"
#include "channelsettings/program_pages.h"
#include "panel/panel_rules.h"
#include "tvcore/skin/skin_loader.h"
#include "tvcore/window/core_ports.h"
#include "tvcore/window/window_state.h"
#include "ui/user.h"
#include "win/process.h"
#include "win/profile.h"
#include "win/sync.h"

namespace zun::tvwindow {
namespace {

namespace layout = zun::panel::layout;
using zun::tvcore::PanelCommand;
using zun::tvcore::TvWindowLogic;

// The album's hand-off of a still of the DVB-T source (WM_COPYDATA's dwData).
constexpr ULONG_PTR kPictureDvbt = 2;
// The bitmap ids LoadSkin asks of the skin loader for this panel.
constexpr int kPanelSkinIds[] = {132, 134, 135, 197};
// The key data's Alt bit and the flags the panel gives for a key pressed with Alt.
constexpr LPARAM kAltBit = 1 << 29;
constexpr LPARAM kAltFlags = 100;
constexpr int kDumpAbsent = 110;

// The length is the one FreqNameLength gives; the copy does not itself look for a terminating
// zero.
std::string NameOf(const char* name) {
  return std::string(name, static_cast<std::size_t>(FreqNameLength(name)));
}

}  // namespace

// ---- the scans' port ---------------------------------------------------------------------

void WindowScanPort::ResetDemux() {
  if (logic_ == nullptr) return;
  if (zun::tvcore::CGraphManager* m = ManagerOf(*logic_)) {
    m->ClearWaitCancel();
    m->ResetDemux();
  }
}

// With no logic or no manager this returns 0 at once instead of waiting, so a scan must be ready
// for an immediate 0.
int WindowScanPort::WaitForProgramList() {
  zun::tvcore::CGraphManager* m = logic_ != nullptr ? ManagerOf(*logic_) : nullptr;
  return m != nullptr ? m->WaitForProgramList() : 0;
}

// Null before Attach or while there is no graph manager, so the caller has to test it.
DemuxProgramList* WindowScanPort::GetDemuxProgramList() {
  zun::tvcore::CGraphManager* m = logic_ != nullptr ? ManagerOf(*logic_) : nullptr;
  return m != nullptr ? m->GetDemuxProgramList() : nullptr;
}

// ---- the graph ---------------------------------------------------------------------------

zun::tvcore::CGraphManager* PanelGraph::Manager() const {
  // The manager is looked up afresh at each call and no pointer to it is kept here. The methods
  // below each test for null and then answer 0, false or E_FAIL without touching the graph.
  return logic_ != nullptr ? ManagerOf(*logic_) : nullptr;
}

int PanelGraph::Stop() {
  auto* m = Manager();
  return m != nullptr ? m->Stop() : 0;
}
int PanelGraph::Run() {
  auto* m = Manager();
  return m != nullptr ? m->Run() : 0;
}
int PanelGraph::Pause() {
  auto* m = Manager();
  return m != nullptr ? m->Pause() : 0;
}
int PanelGraph::SeekTo(int seconds) {
  auto* m = Manager();
  return m != nullptr ? m->SeekTo(seconds) : 0;
}
int PanelGraph::GetPositionSeconds() {
  auto* m = Manager();
  return m != nullptr ? m->GetPositionSeconds() : 0;
}
bool PanelGraph::AtEnd() {
  auto* m = Manager();
  LONGLONG current = 0;
  // Only the answer counts here; the position the manager writes is dropped. Without a manager the
  // playback is not at its end.
  return m != nullptr && m->IsPlaybackAtEnd(&current) != 0;
}
int PanelGraph::SetRecordFile(const std::string& path) {
  auto* m = Manager();
  return m != nullptr ? m->SetRecordFile(path.c_str()) : 0;
}
int PanelGraph::StopTimeShiftWriting() {
  auto* m = Manager();
  return m != nullptr ? m->StopTimeShiftWriting() : 0;
}
int PanelGraph::StartTimeShiftPlayback() {
  auto* m = Manager();
  return m != nullptr ? m->StartTimeShiftPlayback() : 0;
}
bool PanelGraph::IsTimeShiftActive() {
  auto* m = Manager();
  return m != nullptr && m->IsTimeShiftActive() != 0;
}
HRESULT PanelGraph::EncoderStart() {
  auto* m = Manager();
  return m != nullptr ? m->EncoderStart() : E_FAIL;
}
HRESULT PanelGraph::EncoderSet(std::int64_t position) {
  auto* m = Manager();
  // The 64-bit position goes on as two 32-bit halves, the low one first: 4294967301 (2 to the
  // 32nd, plus 5) becomes low 5 and high 1. Going through the unsigned type keeps the shift from
  // spreading a sign bit.
  const auto value = static_cast<std::uint64_t>(position);
  return m != nullptr ? m->EncoderSet(static_cast<DWORD>(value & 0xFFFFFFFFU), static_cast<DWORD>(value >> 32))
                      : E_FAIL;
}
HRESULT PanelGraph::EncoderCall13(std::int64_t* position) {
  auto* m = Manager();
  // The manager writes into a local LONGLONG because that type and std::int64_t may be different
  // 64-bit types, whose pointers do not convert. The caller's value is written on failure too, and
  // is 0 when there is no manager, so the result has to be tested before the value is used. The
  // two calls below work the same way.
  LONGLONG value = 0;
  const HRESULT result = m != nullptr ? m->EncoderCall13(&value) : E_FAIL;
  *position = value;
  return result;
}
HRESULT PanelGraph::EncoderCall16(std::int64_t* length) {
  auto* m = Manager();
  LONGLONG value = 0;
  const HRESULT result = m != nullptr ? m->EncoderCall16(&value) : E_FAIL;
  *length = value;
  return result;
}
HRESULT PanelGraph::EncoderCall17(std::int64_t* position) {
  auto* m = Manager();
  LONGLONG value = 0;
  const HRESULT result = m != nullptr ? m->EncoderCall17(&value) : E_FAIL;
  *position = value;
  return result;
}
int PanelGraph::SaveSnapshot(const std::string& path, int from_decoder, zun::panel::PictureSize size) {
  auto* m = Manager();
  // The size travels as an array in the order width, height.
  const int wanted[2] = {size.width, size.height};
  return m != nullptr ? m->SaveSnapshot(path.c_str(), 1, nullptr, from_decoder, wanted) : 0;
}
int PanelGraph::DumpStop() {
  auto* m = Manager();
  return m != nullptr ? m->DumpStop() : 0;
}

// ---- the other programs ------------------------------------------------------------------

bool PanelPeers::WindowExists(const std::string& title) {
  // A null class name lets a window of any class match, so the title alone identifies the other
  // program.
  return FindWindow(nullptr, title.c_str()) != nullptr;
}

void PanelPeers::SendPicture(const std::string& title, const std::string& path) {
  const HWND window = FindWindow(nullptr, title.c_str());
  if (window == nullptr) return;
  // The size counts the terminating zero, so the receiver gets a complete C string: a path of 10
  // characters is sent as 11 bytes.
  COPYDATASTRUCT data{kPictureDvbt, static_cast<DWORD>(path.size() + 1), const_cast<char*>(path.c_str())};
  // This has to be a sent message, not a posted one: SendMessage returns only once the receiver
  // has handled it, and until then data and path must stay alive.
  SendMessage(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

bool PanelPeers::StartProgram(const std::string& path, const std::string& argument) {
  // The path is quoted so that one with spaces stays a single word. The argument is added as it
  // is, so one with spaces reaches the program as several words unless the caller quotes it.
  std::string line = "\"" + path + "\"";
  if (!argument.empty()) line += " " + argument;
  STARTUPINFO startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESHOWWINDOW;
  // The new program's window is asked to show without taking the activation from the TV program.
  startup.wShowWindow = SW_SHOWNOACTIVATE;
  PROCESS_INFORMATION process{};
  // The command line is passed as a writable buffer because CreateProcess may change it in place,
  // which rules out c_str() here.
  if (CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) == 0)
    return false;
  // Closing the two handles does not end the program; it only gives up this side's hold on it, as
  // nothing here waits for its end. Left open, they would leak at each start.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

int PanelPeers::OpenDocument(const std::string& target) {
  const auto result =
      reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  // ShellExecute reports success by a value above 32, so 42 becomes 0, while an error such as 2
  // (file not found) is passed on as it is.
  return result > 32 ? 0 : static_cast<int>(result);
}

// ---- the TV window as the panel sees it --------------------------------------------------

bool PanelTvSide::FullScreen() {
  return logic_ != nullptr && logic_->state.full_screen;
}
bool PanelTvSide::Preview() {
  return logic_ != nullptr && logic_->state.preview;
}
bool PanelTvSide::Closing() {
  return logic_ != nullptr && logic_->state.closing;
}
bool PanelTvSide::Minimized() {
  return logic_ != nullptr && logic_->state.minimized;
}
int PanelTvSide::VideoSource() {
  // Before Attach the source counts as DVB-T, the one SelectCurrentProgram and the program panel
  // button require.
  return logic_ != nullptr ? logic_->state.video_source : zun::tvcore::kSourceDvbt;
}
bool PanelTvSide::AudioOnly() {
  return logic_ != nullptr && logic_->state.audio_only;
}
int PanelTvSide::SetPlayMode(int mode, const std::string& file) {
  // Before Attach nothing is switched and the answer is live mode, whatever mode was asked for.
  return logic_ != nullptr ? logic_->modes.SetPlayMode(mode, file, 0) : zun::tvcore::kPlayLive;
}
// The play modes move the recording from this temporary file to its name at the stop.
void PanelTvSide::SetRecordingPath(const std::string& path) {
  if (logic_ != nullptr) logic_->state.recording_path = path;
}
void PanelTvSide::SelectCurrentProgram() {
  // Program numbers belong to the DVB-T tables, so with another source chosen there is nothing to
  // select.
  if (logic_ == nullptr || logic_->state.video_source != zun::tvcore::kSourceDvbt) return;
  const FreqProgram* current = logic_->tables.CurrentProgram();
  if (current == nullptr) return;
  // The mark is cleared before the call, so SelectProgram finds state.tuned false even when this
  // same program was tuned already.
  logic_->state.tuned = false;
  logic_->selector.SelectProgram(current->programNumber);
}
void PanelTvSide::ShowRecordIndicator(int on) {
  if (logic_ != nullptr) logic_->picture.ShowRecordIndicator(on != 0);
}
void PanelTvSide::ToggleStillFrame() {
  if (logic_ != nullptr) logic_->picture.ToggleStillFrame();
}
void PanelTvSide::SelectSourceLine(int mute) {
  if (logic_ != nullptr) logic_->modes.SelectSourceLine(mute);
}
void PanelTvSide::EndAudioOnlyMode() {
  if (logic_ != nullptr) logic_->picture.EndAudioOnlyMode();
}
void PanelTvSide::UpdateWindowShape() {
  // Runs the size handling again with the size already stored, so the shape is worked out anew
  // without the window being resized.
  if (logic_ != nullptr) logic_->geometry.OnSize(logic_->state.width, logic_->state.height);
}
void PanelTvSide::RepaintFrame() {
  if (logic_ != nullptr) logic_->ports.frame.Repaint();
}
int PanelTvSide::PlaybackDuration() {
  return logic_ != nullptr ? logic_->state.playback_duration : 0;
}
void PanelTvSide::SetBannerText(const std::string& text) {
  if (logic_ != nullptr) logic_->state.banner_text = text;
}
zun::panel::PictureSize PanelTvSide::VideoSize() {
  // Callers get 0 by 0 before Attach and must not divide by either side untested.
  if (logic_ == nullptr) return {0, 0};
  const zun::tvcore::VideoRect video = logic_->picture.VideoRectangle();
  return {video.width, video.height};
}
std::string PanelTvSide::CurrentProgramName() {
  const FreqProgram* current = logic_ != nullptr ? logic_->tables.CurrentProgram() : nullptr;
  return current != nullptr ? NameOf(current->name) : std::string();
}
std::string PanelTvSide::FrequencyText() {
  return logic_ != nullptr ? logic_->picture.FormatFrequencyText() : std::string();
}
std::string PanelTvSide::LocationName() {
  const FreqPage* page = logic_ != nullptr ? logic_->tables.CurrentPage() : nullptr;
  return page != nullptr ? NameOf(page->name) : std::string();
}
std::string PanelTvSide::AppDirectory() {
  // The backslash is added so that a file name can be appended directly: C:\TV becomes C:\TV\.
  // Before Attach the result is empty, without a backslash.
  return logic_ != nullptr ? logic_->settings.AppPath() + "\\" : std::string();
}
void PanelTvSide::Enable(bool enabled) {
  if (logic_ != nullptr) EnableWindow(logic_->ports.frame.Handle(), enabled ? TRUE : FALSE);
}

// ---- the control panel -------------------------------------------------------------------

ControlPanelWiring::ControlPanelWiring(ProgramPanelWiring& programs, TeletextWiring& teletext,
                                       zun::tvcore::TvTuning& tuning, int& lock_time_ms)
    : programs_(programs), teletext_(teletext), lock_time_ms_(lock_time_ms), scanner_(tuning) {
  using zun::panel::SetupPage;
  using zun::panel::SetupPageSlot;
  // Only makers are registered here; a page is built when its maker is called. Each maker captures
  // this object and gives it to the page as its ChannelSettingsHost, so this object must outlive
  // the pages.
  sheets_.Register(SetupPage::kDvbt, [this] {
    return SetupPageSlot{
        std::make_unique<zun::channels::CDVBTSettingPage>(static_cast<zun::channels::ChannelSettingsHost&>(*this)), {}};
  });
  sheets_.Register(SetupPage::kLock, [this] {
    return SetupPageSlot{
        std::make_unique<zun::channels::CPasswordProperty>(static_cast<zun::channels::ChannelSettingsHost&>(*this)),
        {}};
  });
  sheets_.Register(SetupPage::kGroup, [this] {
    return SetupPageSlot{
        std::make_unique<zun::channels::CGroupProperty>(static_cast<zun::channels::ChannelSettingsHost&>(*this)), {}};
  });
}

ControlPanelWiring::~ControlPanelWiring() = default;

// The logic is kept by address, so it must outlive this object's use of it. The scanner, the graph
// port and the TV port all get the same one, and leaving one out would leave it answering as if
// nothing were attached.
void ControlPanelWiring::Attach(TvWindowLogic& logic) {
  logic_ = &logic;
  scanner_.Attach(logic);
  graph_.Attach(logic);
  tv_.Attach(logic);
}

CControlPanel* ControlPanelWiring::Made() {
  // A panel already made is returned as it is. Before Attach there is none and the result is null,
  // which is why callers test it. A non-null result therefore also means that logic_ is set.
  if (window_ != nullptr || logic_ == nullptr) return window_.get();
  zun::tvcore::SystemPort& system = logic_->ports.system;
  const CControlPanel::Neighbours neighbours{
      tv_, graph_, programs_, peers_, logic_->settings.File(), system.ScreenWidth(), system.ScreenHeight()};
  // window_ is set before the steps below: LoadSkin returns early without it, and a callback that
  // reaches Made finds this panel instead of making a second one.
  window_ = std::make_unique<CControlPanel>(neighbours);
  CControlPanel& panel = *window_;
  panel.Logic().LoadAudioState();
  // The callbacks use this object and logic_ untested. That holds because they are hung only on a
  // panel made after Attach.
  panel.on_command = [this](int part) { OnPart(part); };
  panel.on_key = [this](UINT message, WPARAM key, LPARAM data) { OnKey(message, key, data); };
  // Closing the panel asks the TV window to close. The message is posted, so the panel's own
  // handler returns before the closing starts.
  panel.on_close = [this] { PostMessage(logic_->ports.frame.Handle(), WM_CLOSE, 0, 0); };
  panel.tv_window_rect = [this] {
    RECT rect{};
    GetWindowRect(logic_->ports.frame.Handle(), &rect);
    return rect;
  };
  panel.set_docked = [this](bool docked) { docked_ = docked; };
  LoadSkin();
  return window_.get();
}

void ControlPanelWiring::LoadSkin() {
  if (window_ == nullptr || logic_ == nullptr) return;
  std::optional<zun::tvcore::SkinBitmaps> skin = zun::tvcore::SkinLoader(logic_->settings).Load(kPanelSkinIds);
  // If the skin does not load, the panel keeps the bitmaps it has.
  if (!skin) return;
  // The lambda refers to the local skin, so it is good only during this call and must not be
  // stored by the panel.
  window_->SetSkinBitmaps([&skin](int id) { return skin->Take(id); });
}

void ControlPanelWiring::Repaint() {
  // The background is not erased before the painting, which avoids a flicker. A panel not yet made
  // is not made for a repaint.
  if (window_ != nullptr) InvalidateRect(window_->Handle(), nullptr, FALSE);
}

HWND ControlPanelWiring::Handle() {
  // Asking for the handle makes the panel if need be, so Enable, Show, MoveTo and Position can
  // each be the call that creates it.
  CControlPanel* panel = Made();
  return panel != nullptr ? panel->Handle() : nullptr;
}

int ControlPanelWiring::PlayMode() {
  // The queries from here on read window_ directly and do not make a panel; without one they
  // answer with the state of a panel at rest. The setters go through Made instead, so that a value
  // set early is not lost.
  return window_ != nullptr ? window_->Logic().mode : zun::tvcore::kPanelLive;
}
bool ControlPanelWiring::DialogOpen() {
  return window_ != nullptr && window_->Logic().setup_open;
}
bool ControlPanelWiring::Muted() {
  return window_ != nullptr && window_->Logic().muted;
}
void ControlPanelWiring::SetMuted(bool muted) {
  if (CControlPanel* panel = Made()) panel->Logic().muted = muted;
  Repaint();
}
int ControlPanelWiring::AudioState() {
  return window_ != nullptr ? window_->Logic().audio_state : zun::tvcore::kAudioBoth;
}
void ControlPanelWiring::SetAudioState(int state) {
  CControlPanel* panel = Made();
  if (panel == nullptr) return;
  zun::panel::PanelLogic& p = panel->Logic();
  p.audio_state = state;
  // The two channel buttons follow from the state: kAudioBoth lights both, kAudioLeft or
  // kAudioRight one, and any other state neither. The muted flag is not touched here.
  p.left_on = state == zun::tvcore::kAudioLeft || state == zun::tvcore::kAudioBoth;
  p.right_on = state == zun::tvcore::kAudioRight || state == zun::tvcore::kAudioBoth;
  Repaint();
}
bool ControlPanelWiring::ProgramPanelShown() {
  return window_ != nullptr && window_->Logic().program_panel_shown;
}
void ControlPanelWiring::SetProgramPanelShown(bool shown) {
  if (CControlPanel* panel = Made()) panel->Logic().program_panel_shown = shown;
}
void ControlPanelWiring::StartSignalTimer() {
  if (CControlPanel* panel = Made()) panel->Logic().StartSignalTimer();
}
void ControlPanelWiring::SetLockIndicator(int state) {
  if (CControlPanel* panel = Made()) panel->Logic().SetLockIndicator(state);
}
void ControlPanelWiring::UpdateSourceLabel() {
  if (CControlPanel* panel = Made()) panel->Logic().UpdateSourceLabel();
}
void ControlPanelWiring::ShowNameText(const std::string&) {
  // The name area shows the current program's name (or the playback file's) itself.
  Repaint();
}

void ControlPanelWiring::Run(PanelCommand command) {
  CControlPanel* panel = Made();
  if (panel == nullptr) return;
  // Made gave a panel, so logic_ is set.
  TvWindowLogic& logic = *logic_;
  zun::panel::PanelLogic& p = panel->Logic();
  switch (command) {
    case PanelCommand::kToggleMute: {
      // The mixer and the on-screen display get the very state ToggleMute returns, so sound and
      // sign agree.
      const int state = p.ToggleMute();
      logic.ports.mixer.SetChannelMode(state);
      logic.ports.osd.SetMuteState(state);
      break;
    }
    case PanelCommand::kSwitchSource: {
      const int next = p.NextSource();
      // A negative answer means there is no source to go to; the current one and its label stay.
      if (next < 0) break;
      logic.modes.SetSource(next);
      p.UpdateSourceLabel();
      break;
    }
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
      // The flag is only read here, not flipped: whoever gives this command must have set it
      // first. OnPart flips it itself and does not come through here.
      programs_.Show(p.program_panel_shown);
      break;
    case PanelCommand::kSetup:
      // The setup gets this object as its host and calls back into the methods under the setup
      // sheet heading below.
      zun::panel::RunSetup(*this, p.mode, p.setup_open);
      break;
    case PanelCommand::kToggleTeletext:
      teletext_.Toggle();
      break;
    case PanelCommand::kCloseEpg:
      // No guide dialog is open: nothing to close.
      break;
  }
  // The repaint follows each command that leaves the switch, also one that changed nothing.
  Repaint();
}

void ControlPanelWiring::OnPart(int part) {
  // This runs from on_command, which is set only on a made panel, so neither logic_ nor window_ is
  // tested.
  TvWindowLogic& logic = *logic_;
  zun::panel::PanelLogic& p = window_->Logic();
  switch (part) {
    case layout::kPartWebSite:
      p.OpenWebSite();
      break;
    case layout::kPartSetup:
      Run(PanelCommand::kSetup);
      break;
    case layout::kPartHelp:
      p.OpenManual();
      break;
    case layout::kPartPower:
      // Power takes the same way as closing the panel: the TV window is asked to close by a posted
      // message, and the handler here returns first.
      PostMessage(logic.ports.frame.Handle(), WM_CLOSE, 0, 0);
      break;
    case layout::kPartMinimize:
      logic.geometry.Minimize();
      break;
    case layout::kPartProgramPanel:
      // With another source than DVB-T the button leaves the program panel and its flag as they
      // are.
      if (logic.state.video_source != zun::tvcore::kSourceDvbt) break;
      // The flag is flipped before Show reads it, so the flag and the window agree.
      p.program_panel_shown = !p.program_panel_shown;
      programs_.Show(p.program_panel_shown);
      break;
    case layout::kPartMute:
      // The panel flipped its mute flag on the press.
      Run(PanelCommand::kToggleMute);
      break;
    case layout::kPartSource:
      Run(PanelCommand::kSwitchSource);
      break;
    case layout::kPartScheduler:
      p.StartScheduler();
      // The state takes what StartedScheduler reports after the attempt, not the mere press of the
      // button.
      logic.state.scheduler_started = p.StartedScheduler();
      break;
    case layout::kPartTeletext:
      teletext_.Toggle();
      break;
    case layout::kPartVolume:
      // The knob's place is turned into a volume here; DrawVolume does the reverse with
      // KnobOfVolume.
      logic.picture.SetVolume(zun::panel::VolumeOfKnob(p.knob_y));
      break;
    case layout::kPartLeftChannel:
    case layout::kPartRightChannel: {
      const zun::panel::PanelLogic::AudioChange change = p.ApplyAudioChannels();
      // A change that mutes goes straight to the display and the mixer; any other goes through the
      // picture's SetAudioChannel with the new state.
      if (change.mute) {
        logic.ports.osd.SetMuteState(zun::tvcore::kAudioMuted);
        logic.ports.mixer.SetChannelMode(zun::tvcore::kAudioMuted);
      } else {
        logic.picture.SetAudioChannel(change.state);
      }
      break;
    }
    default:
      // The guide (EPG) has no window yet.
      break;
  }
  Repaint();
}

void ControlPanelWiring::OnKey(UINT message, WPARAM key, LPARAM data) {
  if (logic_ == nullptr) return;
  switch (message) {
    case WM_KEYDOWN:
      logic_->router.OnKeyDown(static_cast<UINT>(key), data);
      break;
    case WM_SYSKEYDOWN:
      // The router expects the key data's Alt bit, but the panel marks Alt by the value 100. So
      // 100 becomes bit 29 (536870912), and any other value becomes 0, a key without Alt.
      logic_->router.OnKeyDown(static_cast<UINT>(key), data == kAltFlags ? kAltBit : 0);
      break;
    case WM_KEYUP:
      logic_->router.OnKeyUp(static_cast<UINT>(key));
      break;
    // WM_SYSKEYUP ends here too, so the router hears of no release for a key that came with Alt.
    default:
      break;
  }
}

void ControlPanelWiring::DrawVolume(int level) {
  // Only the knob is moved; the volume is not set from here, so a volume change that is drawn does
  // not start another one.
  if (CControlPanel* panel = Made()) panel->Logic().knob_y = zun::panel::KnobOfVolume(level);
  Repaint();
}

void ControlPanelWiring::Enable(bool enabled) {
  if (const HWND panel = Handle()) EnableWindow(panel, enabled ? TRUE : FALSE);
}

void ControlPanelWiring::Show(bool shown) {
  // Shown without activation, so the keyboard stays with the window that has it.
  if (const HWND panel = Handle()) ShowWindow(panel, shown ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void ControlPanelWiring::MoveTo(int x, int y, int width, int height) {
  if (const HWND panel = Handle()) MoveWindow(panel, x, y, width, height, TRUE);
  // A docked program panel is shown again after the move, with the visibility it already has: a
  // hidden one stays hidden. The order matters, since Show should meet the control panel at its
  // new place.
  if (programs_.Handle() != nullptr && programs_.IsDocked()) programs_.Show(IsWindowVisible(programs_.Handle()) != 0);
}

POINT ControlPanelWiring::Position() {
  // The rectangle starts at zero, so without a panel the position is 0, 0.
  RECT rect{};
  if (const HWND panel = Handle()) GetWindowRect(panel, &rect);
  return {rect.left, rect.top};
}

// ---- the setup sheet ---------------------------------------------------------------------

int ControlPanelWiring::DumpEnable() {
  // The default of 110 tells a missing entry from one that is set to 0 or 1.
  return static_cast<int>(GetPrivateProfileInt("DUMPDATA", "Enable", kDumpAbsent, logic_->settings.File().c_str()));
}

void ControlPanelWiring::EnableWindows(bool enabled) {
  // The three windows are switched together; one left enabled could still be operated while the
  // others are blocked.
  Enable(enabled);
  tv_.Enable(enabled);
  programs_.Enable(enabled);
}

void ControlPanelWiring::ClearChangedPages() {
  changed_pages_ = 0;
  tables_changed_ = false;
  scan_ran_ = false;
}

void ControlPanelWiring::BackupTables() {
  // logic_ is used untested by the setup's methods: the setup starts in Run, which goes on only
  // with a made panel and so with an attached logic.
  logic_->tables.BackupTables();
}
void ControlPanelWiring::CommitTables() {
  logic_->tables.CommitTables();
}
void ControlPanelWiring::RebuildProgramList() {
  logic_->tables.RebuildProgramList();
  // The selection is updated after the rebuild, so that it is taken from the new list and not the
  // old one.
  programs_.UpdateSelection();
}
void ControlPanelWiring::RestoreTables() {
  logic_->tables.RestoreTables();
}
void ControlPanelWiring::StartCurrentProgram() {
  logic_->selector.StartCurrentProgram();
}

INT_PTR ControlPanelWiring::RunSheet(const zun::panel::SetupSheetPlan& plan) {
  // The control panel's window is the sheet's owner.
  return sheets_.Run(plan, Handle());
}

void ControlPanelWiring::ApplySkin() {
  // The skin page is committed first because LoadSkin works from the settings; loading before that
  // would bring the former skin back. Both panels then load it, so they do not differ in look.
  sheets_.Commit(zun::panel::SetupPage::kSkin);
  LoadSkin();
  programs_.LoadSkin();
}

zun::tvcore::ChannelTables& ControlPanelWiring::Tables() {
  return logic_->tables;
}
const zun::tvcore::TvSettings& ControlPanelWiring::Settings() {
  return logic_->settings;
}
HWND ControlPanelWiring::Window() {
  return logic_->ports.frame.Handle();
}
void ControlPanelWiring::SetAnalogStandard(int index) {
  // Without a graph the choice is not applied here and nothing is reported.
  if (logic_->graph) logic_->graph->SetVideoStandard(index);
}
void ControlPanelWiring::SetScanRunning(bool running) {
  // The program panel's changes wait while a worker tunes.
  programs_.Enable(!running);
}
void ControlPanelWiring::EnableSheetTabs(bool enable) {
  // Without an open sheet there are no tabs to switch and the call does nothing.
  if (CCfgPropertySheet* sheet = sheets_.Sheet()) sheet->EnableTabs(enable ? TRUE : FALSE);
}

}  // namespace zun::tvwindow
