#include "tvinterim/neighbours.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "chanvault/records.h"
#include "text_window.h"
#include "title/title.h"
#include "tvcore/window/core_ports.h"
#include "ui/dialog.h"
#include "ui/program_messages.h"
#include "win/paths.h"
#include "win/process.h"
#include "win/profile.h"

namespace zun::tvinterim {
namespace {

using zun::tvcore::PanelCommand;
using zun::tvcore::TvWindowLogic;

constexpr int kPanelWidth = 720;
constexpr int kPanelHeight = 176;
constexpr int kProgramPanelWidth = 220;
constexpr int kProgramPanelHeight = 400;
constexpr int kOsdWidth = 140;
constexpr int kOsdHeight = 64;
constexpr int kOsdMargin = 24;
constexpr COLORREF kOsdColour = RGB(64, 255, 64);
constexpr COLORREF kIndicatorColour = RGB(255, 32, 32);
constexpr const char* kStillTemporary = "c:\\ZunCapture.tmp";
constexpr const char* kAlbumProgram = "ZunAlbum.exe";
constexpr ULONG_PTR kPictureDvbt = 2;  // the album's hand-off of a still of the DVB-T source
constexpr int kTitleBytes = 260;

std::string SourceName(int source) {
  switch (source) {
    case zun::tvcore::kSourceComposite:
      return "Composite";
    case zun::tvcore::kSourceSVideo:
      return "S-Video";
    default:
      return "DVB-T";
  }
}

std::string ModeName(int mode) {
  switch (mode) {
    case zun::tvcore::kPanelTimeShift:
      return "Time-shift";
    case zun::tvcore::kPanelRecord:
      return "Record";
    case zun::tvcore::kPanelPlayback:
      return "Playback";
    default:
      return "Live";
  }
}

// Runs `work` once the message being handled is over (a window may not end itself inside
// its own handler).
void Later(std::function<void()> work) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work), Qt::QueuedConnection);
}

}  // namespace

zun::tvcore::CGraphManager* ManagerOf(TvWindowLogic& logic) {
  auto* port = dynamic_cast<zun::tvcore::GraphManagerPort*>(logic.graph.get());
  return port != nullptr ? &port->Manager() : nullptr;
}

// ---- control panel ------------------------------------------------------------------

ControlPanel::ControlPanel() = default;
ControlPanel::~ControlPanel() = default;

HWND ControlPanel::Handle() {
  return window_ != nullptr ? window_->Handle() : nullptr;
}

std::vector<std::string> ControlPanel::Lines() const {
  std::vector<std::string> lines;
  // The program on now, or the text the window gave.
  std::string name = name_;
  if (logic_ != nullptr && logic_->tables.CurrentProgram() != nullptr) {
    const FreqProgram& program = *logic_->tables.CurrentProgram();
    name.assign(program.name, static_cast<std::size_t>(FreqNameLength(program.name)));
  }
  lines.push_back("Program: " + name);
  const int source = logic_ != nullptr ? logic_->state.video_source : zun::tvcore::kSourceDvbt;
  lines.push_back("Source: " + SourceName(source));
  lines.push_back(std::string("Lock: ") + (lock_ < 0 ? "-" : lock_ == 0 ? "no signal" : "locked"));
  lines.push_back("Mode: " + ModeName(play_mode_));
  std::string sound = volume_ < 0 ? std::string("-") : std::to_string(volume_);
  if (muted_) sound += " (muted)";
  lines.push_back("Volume: " + sound);
  return lines;
}

void ControlPanel::Redraw() {
  if (window_ != nullptr) window_->SetLines(Lines());
}

void ControlPanel::SetAudioState(int state) {
  audio_state_ = state;
  Redraw();
}

void ControlPanel::SetLockIndicator(int state) {
  lock_ = state;
  Redraw();
}

void ControlPanel::UpdateSourceLabel() {
  Redraw();
}

void ControlPanel::ShowNameText(const std::string& text) {
  name_ = text;
  Redraw();
}

void ControlPanel::DrawVolume(int level) {
  volume_ = level;
  Redraw();
}

void ControlPanel::Enable(bool enabled) {
  if (Handle() != nullptr) EnableWindow(Handle(), enabled ? TRUE : FALSE);
}

void ControlPanel::Show(bool shown) {
  if (shown && window_ == nullptr && logic_ != nullptr) {
    const zun::tvcore::WindowState& s = logic_->state;
    window_ = std::make_unique<TextWindow>();
    window_->Make("Control Panel", s.left - zun::tvcore::kWindowBorder,
                  s.top + s.height + zun::tvcore::kWindowBorder + 1, kPanelWidth, kPanelHeight,
                  logic_->ports.frame.Handle());
    // Keys pressed in the panel act as the TV window's.
    window_->on_key = [this](UINT key) {
      if (logic_ != nullptr) logic_->router.OnKeyDown(key, 0);
    };
    Redraw();
  }
  if (window_ != nullptr) ShowWindow(window_->Handle(), shown ? SW_SHOWNOACTIVATE : SW_HIDE);
}

void ControlPanel::MoveTo(int x, int y, int width, int height) {
  if (Handle() != nullptr) MoveWindow(Handle(), x, y, width, height, TRUE);
}

POINT ControlPanel::Position() {
  RECT rect{};
  if (Handle() != nullptr) GetWindowRect(Handle(), &rect);
  return {rect.left, rect.top};
}

void ControlPanel::TakeStill() {
  if (logic_ == nullptr) return;
  zun::tvcore::CGraphManager* manager = ManagerOf(*logic_);
  if (manager == nullptr) return;
  const zun::tvcore::VideoRect video = logic_->picture.VideoRectangle();
  const int size[2] = {video.width, video.height};
  const bool from_decoder = logic_->state.video_source == zun::tvcore::kSourceDvbt;
  if (manager->SaveSnapshot(kStillTemporary, 1, nullptr, from_decoder ? 1 : 0, size) == 0) return;
  char drive[MAX_PATH] = {};
  GetPrivateProfileString("CAPTUREIMAGE", "SaveDrive", "C:\\", drive, sizeof(drive), zun::tvcore::kSettingsFile);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char name[32] = {};
  std::snprintf(name, sizeof(name), "%02d%02d%02d%02d.bmp", local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  const std::string path = std::string(drive) + name;
  std::error_code error;
  std::filesystem::rename(zun::win::HostPath(kStillTemporary), zun::win::HostPath(path), error);
  if (error) return;
  last_still_ = path;
  WritePrivateProfileString("CAPTUREIMAGE", "BMPFile", path.c_str(), zun::tvcore::kSettingsFile);
  char title[kTitleBytes] = {};
  GetAlbumBrowserTitle(title, sizeof(title));
  if (HWND album = FindWindow(nullptr, title)) {
    COPYDATASTRUCT data{kPictureDvbt, static_cast<DWORD>(path.size() + 1), const_cast<char*>(path.c_str())};
    SendMessage(album, WM_COPYDATA, reinterpret_cast<WPARAM>(Handle()), reinterpret_cast<LPARAM>(&data));
    return;
  }
  // The album opens the picture's folder with the picture in its viewer.
  const std::string album = logic_->state.install_folder + "\\" + kAlbumProgram;
  ShellExecute(nullptr, "open", album.c_str(), ("\"" + path + "\"").c_str(), nullptr, SW_SHOWNORMAL);
}

void ControlPanel::Run(PanelCommand command) {
  if (logic_ == nullptr) return;
  TvWindowLogic& logic = *logic_;
  zun::tvcore::CGraphManager* manager = ManagerOf(logic);
  switch (command) {
    case PanelCommand::kToggleMute:
      logic.ports.mixer.SetChannelMode(muted_ ? zun::tvcore::kAudioMuted : audio_state_);
      break;
    case PanelCommand::kSwitchSource: {
      const int next = (logic.state.video_source + 1) % 3;
      play_mode_ = zun::tvcore::kPanelLive;
      logic.modes.SetSource(next);
      break;
    }
    case PanelCommand::kSnapshot:
      TakeStill();
      break;
    case PanelCommand::kStartTimeShift:
      // The live picture holds while the time-shift filter stores what arrives.
      if (play_mode_ == zun::tvcore::kPanelLive && manager != nullptr && manager->StartTimeShift() != 0) {
        play_mode_ = zun::tvcore::kPanelTimeShift;
      }
      break;
    case PanelCommand::kStopAll:
      if (play_mode_ == zun::tvcore::kPanelTimeShift && manager != nullptr) manager->StopTimeShift();
      play_mode_ = zun::tvcore::kPanelLive;
      break;
    case PanelCommand::kToggleProgramPanel:
      if (auto* programs = dynamic_cast<ProgramPanel*>(&logic.ports.program_panel))
        programs->Show(program_panel_shown_);
      break;
    default:
      // Recording, playback, skips, the manual, the setup sheet, teletext and the guide
      // belong to the skinned panel.
      break;
  }
  Redraw();
}

// ---- program panel ------------------------------------------------------------------

ProgramPanel::ProgramPanel() = default;
ProgramPanel::~ProgramPanel() = default;

void ProgramPanel::Redraw() {
  rows_.clear();
  Paint();
}

void ProgramPanel::AddListItem(const FreqProgram& program) {
  char text[FREQ_NAME_BYTES + 16] = {};
  std::snprintf(text, sizeof(text), "%d:  %.*s", program.programNumber, static_cast<int>(FreqNameLength(program.name)),
                program.name);
  rows_.push_back({program.programNumber, text});
  Paint();
}

void ProgramPanel::SetNumbers(int previous, int current) {
  if (current != current_ && current != 0 && on_chosen) on_chosen(current);
  previous_ = previous;
  current_ = current;
  Paint();
}

int ProgramPanel::PositionOfProgram(int number) {
  if (number == 0) number = current_;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].number == number) return static_cast<int>(i) + 1;
  }
  return 0;
}

int ProgramPanel::PositionOf(int row) {
  if (row < 1 || row > static_cast<int>(rows_.size())) return -1;
  return rows_[static_cast<std::size_t>(row - 1)].number;
}

void ProgramPanel::Select(int number, bool through_gate) {
  if (logic_ == nullptr) return;
  if (through_gate &&
      logic_->selector.CheckProgramLock(zun::tvcore::FindProgram(logic_->tables.ProgramList(), number), true) == 0) {
    return;
  }
  SetNumbers(current_, number);
  logic_->selector.SelectProgram(number);
}

void ProgramPanel::Step(int direction) {
  if (rows_.empty()) return;
  const int count = static_cast<int>(rows_.size());
  const int position = PositionOfProgram(current_);
  const int next = position == 0 ? 1 : (position - 1 + direction + count) % count + 1;
  Select(rows_[static_cast<std::size_t>(next - 1)].number, true);
}

void ProgramPanel::ActivateSelected() {
  if (current_ != 0) Select(current_, true);
}

void ProgramPanel::SelectByPosition(int number) {
  if (number >= 1 && number <= static_cast<int>(rows_.size())) {
    Select(rows_[static_cast<std::size_t>(number - 1)].number, false);
  }
}

void ProgramPanel::UpdateSelection() {
  Paint();
}

void ProgramPanel::Paint() {
  if (window_ == nullptr) return;
  std::vector<std::string> lines;
  for (const Row& row : rows_) lines.push_back((row.number == current_ ? "> " : "  ") + row.text);
  window_->SetLines(std::move(lines));
}

void ProgramPanel::Show(bool shown) {
  if (shown && window_ == nullptr && logic_ != nullptr) {
    const zun::tvcore::WindowState& s = logic_->state;
    window_ = std::make_unique<TextWindow>();
    window_->Make("Program List", s.left + s.width + zun::tvcore::kWindowBorder + 1, s.top - zun::tvcore::kWindowBorder,
                  kProgramPanelWidth, kProgramPanelHeight, logic_->ports.frame.Handle());
    Paint();
  }
  if (window_ != nullptr) ShowWindow(window_->Handle(), shown ? SW_SHOWNOACTIVATE : SW_HIDE);
}

// ---- Check Password dialog ------------------------------------------------------------

class PasswordDialog::Dialog final : public zun::ui::Dialog {
 public:
  static constexpr int kEditId = 1000;
  explicit Dialog(PasswordDialog& port)
      : zun::ui::Dialog(zun::ui::DialogTemplate{
            195,
            "Check Password",
            160,
            60,
            "MS Sans Serif",
            8,
            {
                {zun::ui::ControlKind::Static, IDC_STATIC, "Password:", 8, 10, 50, 10},
                {zun::ui::ControlKind::Edit, kEditId, "", 60, 8, 90, 12, ES_PASSWORD | WS_TABSTOP},
                {zun::ui::ControlKind::DefPushButton, IDOK, "OK", 24, 36, 50, 14, WS_TABSTOP},
                {zun::ui::ControlKind::PushButton, IDCANCEL, "Cancel", 86, 36, 50, 14, WS_TABSTOP},
            },
            nullptr}),
        port_(port) {}

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
      char text[16] = {};
      GetDlgItemText(Handle(), kEditId, text, sizeof(text));
      port_.text_ = text;
    }
    return zun::ui::Dialog::DialogProc(message, wParam, lParam);
  }

 private:
  PasswordDialog& port_;
};

int PasswordDialog::RunModal() {
  text_.clear();
  Dialog dialog(*this);
  dialog_ = &dialog;
  const INT_PTR result = dialog.DoModal(owner_);
  dialog_ = nullptr;
  return result == IDOK ? IDOK : IDCANCEL;
}

void PasswordDialog::SetText(const std::string& text) {
  text_ = text;
  if (dialog_ != nullptr && dialog_->Handle() != nullptr)
    SetDlgItemText(dialog_->Handle(), Dialog::kEditId, text.c_str());
}

void PasswordDialog::PressOk() {
  if (dialog_ != nullptr) dialog_->End(IDOK);
}

void PasswordDialog::PressCancel() {
  if (dialog_ != nullptr) dialog_->End(IDCANCEL);
}

// ---- on-screen display ----------------------------------------------------------------

Osd::Osd() = default;
Osd::~Osd() = default;

std::string Osd::Shown() const {
  if (window_ == nullptr) return "";
  return kind_ == zun::tvcore::kOsdVolume ? "Volume " + std::to_string(volume_) : text_;
}

void Osd::Create(int kind, const std::string& text) {
  Destroy();
  if (logic_ == nullptr) return;
  kind_ = kind;
  text_ = text;
  const zun::tvcore::WindowState& s = logic_->state;
  const zun::tvcore::VideoRect video = logic_->picture.VideoRectangle();
  auto window = std::make_unique<OsdWindow>();
  const int x = s.left + video.x + video.width - kOsdWidth - kOsdMargin;
  const int y = s.top + video.y + kOsdMargin;
  // The display ends itself: its window goes once the timer's message is handled.
  if (!window->Make(logic_->ports.frame.Handle(), x, y, kOsdWidth, kOsdHeight, kOsdColour,
                    [this] { Later([this] { Ended(); }); })) {
    return;
  }
  window_ = std::move(window);
  Redraw();
}

void Osd::Ended() {
  // Only the display whose time ran out: a newer one has its own timer.
  if (window_ != nullptr) Destroy();
}

void Osd::Destroy() {
  // The pointer is cleared first, so a display ending itself meanwhile dies once.
  std::unique_ptr<OsdWindow> gone = std::move(window_);
  kind_ = -1;
  if (gone != nullptr) gone->Destroy();
}

void Osd::Restart() {
  if (window_ != nullptr) window_->Restart();
}

void Osd::Redraw() {
  if (window_ != nullptr) window_->SetText(Shown());
}

void Osd::SetText(const std::string& text) {
  text_ = text;
  Redraw();
}

void Osd::SetVolume(int level) {
  volume_ = level;
  WritePrivateProfileString("AudioControl", "nVolume", std::to_string(level).c_str(), zun::tvcore::kSettingsFile);
  Redraw();
}

void Osd::SetMuteState(int state) {
  mute_state_ = state;
  WritePrivateProfileString("AudioControl", "nState", std::to_string(state).c_str(), zun::tvcore::kSettingsFile);
}

void Osd::CreateIndicator(int left, int top, int right, int bottom) {
  if (logic_ == nullptr) return;
  const zun::tvcore::WindowState& s = logic_->state;
  auto indicator = std::make_unique<OsdWindow>();
  if (indicator->Make(logic_->ports.frame.Handle(), s.left + left, s.top + top, right - left, bottom - top,
                      kIndicatorColour, nullptr)) {
    indicator->SetText("REC");
    indicator->StopTimer();
    indicator_ = std::move(indicator);
  }
}

void Osd::DestroyIndicator() {
  std::unique_ptr<OsdWindow> gone = std::move(indicator_);
  if (gone != nullptr) gone->Destroy();
}

// ---- preview --------------------------------------------------------------------------

Preview::Preview() = default;
Preview::~Preview() = default;

void Preview::Create(int screen_width, int screen_height) {
  window_ = std::make_unique<TextWindow>();
  window_->Make(zun::tvcore::kPreviewTitle, 0, 0, screen_width, screen_height, nullptr, WS_EX_TOPMOST);
  window_->on_key = [this](UINT key) {
    if (key == VK_ESCAPE || key == VK_RETURN) Stop();
  };
  cells_.clear();
  // Each program of the list once: tuned and selected in turn, its name in a cell.
  if (logic_ != nullptr) {
    const int count = logic_->ports.program_panel.ItemCount();
    for (int cell = 0; cell < count; ++cell) {
      bool audio_only = false;
      std::string name;
      const int position = logic_->selector.NextPreviewProgram(&audio_only, &name);
      if (position != 0) cells_.push_back(std::to_string(position) + ": " + name + (audio_only ? " (radio)" : ""));
    }
  }
  window_->SetLines(cells_);
}

void Preview::Destroy() {
  std::unique_ptr<TextWindow> gone = std::move(window_);
  if (gone != nullptr) gone->Destroy();
}

void Preview::Stop() {
  if (logic_ == nullptr) return;
  Later([this] {
    if (logic_ == nullptr || !logic_->state.preview) return;
    logic_->selector.TogglePreview();
    logic_->selector.DestroyPreview();
  });
}

void Preview::HandleNavKey(int code) {
  constexpr int kEnter = 0;
  if (code == kEnter) Stop();
}

}  // namespace zun::tvinterim
