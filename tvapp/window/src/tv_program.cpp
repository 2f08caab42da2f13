/*
 * Builds the TV program's parts, ties them together with callbacks and runs the start-up. The
 * ports and windows exist before the window logic, so the constructor attaches the logic to them
 * afterwards and then fills in the control panel's neighbour callbacks. Through these a panel
 * button reaches the program panel, guide, teletext, setup sheet or frame geometry without the
 * panel knowing their classes. Skins are loaded for the TV window first, because that load settles
 * which skin file the panels read.
 */
#include "tv_program.h"

#include "about_dialog.h"
#include "tvcore/message_caption.h"
#include "ui/user.h"
#include "win/msgbox.h"

namespace zun::tvwindow {

// Members are built in the order the header declares them, not in the order of this list. logic_
// comes after the ports it is given, so a new port member has to be declared before it.
TvProgram::TvProgram()
    : cards_(zun::tvcore::MakeAlsaSoundCards()),
      mixer_(*cards_, settings_, settings_.SoundCard()),
      tables_(settings_, settings_.AppPath() + "\\", lock_time_ms_, &program_panel_),
      tuning_(tables_, &tune_graph_, tuner_, pump_),
      logic_(
          zun::tvcore::WindowPorts{system_, programs_, peers_, timers_, tunelink_, graphs_, mixer_port_, tuning_port_,
                                   window_, panel_, program_panel_, teletext_, password_, osd_, preview_, scan_},
          settings_, tables_),
      lifecycle_(logic_) {
  // setup_ works on this same variable by reference, so its pages see the value stored here
  // although it was still 0 when they were wired.
  lock_time_ms_ = settings_.LockTime();
  tune_graph_.Attach(logic_);
  window_.Attach(logic_, lifecycle_);
  panel_.Attach(logic_);
  program_panel_.Attach(logic_);
  osd_owner_.Attach(logic_);
  preview_.Attach(logic_);
  teletext_.Attach(logic_);
  teletext_.SetAbout(RunAbout);
  epg_.Attach(logic_);
  setup_.Attach(logic_);
  setup_.load_skin = [this] { LoadSkins(); };
  // A program chosen in the program panel starts the measurement of a program change.
  program_panel_.on_chosen = [this](int) { figures_.OnCommitted(); };
  program_panel_.control_panel = [this] { return panel_.Window() != nullptr ? panel_.Window()->Handle() : nullptr; };
  program_panel_.program_renamed = [this] {
    // The name is copied by its computed length, so the copy doesn't depend on a terminating null
    // in the record.
    if (const FreqProgram* current = tables_.CurrentProgram()) {
      panel_.ShowNameText(std::string(current->name, static_cast<std::size_t>(FreqNameLength(current->name))));
    }
  };
  // Both owner windows are switched together, so neither takes input while the other is disabled.
  program_panel_.enable_owners = [this](bool enabled) {
    EnableWindow(window_.Handle(), enabled ? TRUE : FALSE);
    panel_.Enable(enabled);
  };
  WireControlPanel();
}

TvProgram::~TvProgram() = default;

void TvProgram::WireControlPanel() {
  zun::panel::TvControlPanel::Neighbours& n = panel_.neighbours;
  n.show_program_panel = [this](bool shown) { program_panel_.Show(shown); };
  n.enable_program_panel = [this](bool enabled) { program_panel_.Enable(enabled); };
  // After the control panel moved, a docked program panel follows it and one near its dock
  // point snaps there.
  n.place_program_panel = [this](int x, int y, int, int) { program_panel_.Place(x, y); };
  n.program_panel_tall = [this] { return program_panel_.Tall(); };
  n.program_panel_docked = [this] { return program_panel_.IsDocked(); };
  // The result is false, with no rectangle to use, as long as the program panel has no window.
  n.program_panel_rect = [this](RECT* rect) {
    return program_panel_.Handle() != nullptr && GetWindowRect(program_panel_.Handle(), rect) != 0;
  };
  n.show_epg = [this] { epg_.Show(panel_.Handle()); };
  n.has_epg = [this] { return epg_.Exists(); };
  n.reset_epg = [this] { epg_.ResetEitData(); };
  n.reload_epg = [this] { epg_.Reload(); };
  n.show_teletext = [this] { teletext_.Toggle(); };
  n.about = [this] { RunAbout(panel_.Handle()); };
  n.setup = [this] { setup_.Run(); };
  n.capture_sheet = [this] { return setup_.RunCaptureSheet(); };
  n.clear_frame_buttons = [this] { logic_.geometry.ClearFrameButtons(); };
  // Running the size handling again with the unchanged client size applies the shape anew.
  n.update_window_shape = [this] { logic_.geometry.OnSize(logic_.state.width, logic_.state.height); };
  // The panel, made on the start-up's first use, takes the skin at once.
  n.made = [this] { panel_.LoadSkin(zun::tvcore::SkinLoader(settings_)); };
}

void TvProgram::LoadSkins() {
  const zun::tvcore::SkinLoader loader(settings_);
  std::string replaced;
  window_.LoadSkin(loader, &replaced);
  panel_.LoadSkin(loader);
  program_panel_.LoadSkin();
  SayWhenSkinReplaced(replaced);
}

void TvProgram::SayWhenSkinReplaced(const std::string& replaced) {
  // The TV window loads first and rewrites SHELL_FILE: the panels then load blue.skn
  // itself, and the next start too, so this is said once.
  if (replaced.empty()) return;
  MessageBox(nullptr, zun::tvcore::SkinReplacedNotice(replaced).c_str(), zun::tvcore::kMessageCaption,
             MB_OK | MB_ICONWARNING);
}

void TvProgram::BeforeShutdown() {
  epg_.Destroy();
}

// The skin is loaded before the lifecycle starts, which works because LoadSkin doesn't make the
// window. The notice about a replaced skin waits until the start has succeeded; when it fails, the
// result is false and neither skin box appears.
bool TvProgram::Start() {
  std::string replaced;
  const bool skinned = window_.LoadSkin(zun::tvcore::SkinLoader(settings_), &replaced);
  if (!lifecycle_.Start()) return false;
  SayWhenSkinReplaced(replaced);
  // Said once, for the three windows: each draws without pictures but stays usable.
  if (!skinned) {
    const std::string text = "No skin can be loaded from " + settings_.AppPath() + "\\" + zun::tvcore::kSkinFolder +
                             ".\nThe TV window and its panels are drawn without their pictures.";
    MessageBox(nullptr, text.c_str(), zun::tvcore::kMessageCaption, MB_OK | MB_ICONWARNING);
  }
  return true;
}

}  // namespace zun::tvwindow
