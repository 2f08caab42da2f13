/*
 * Looks up the TV window's message texts and shows them, and keeps commands that arrive during a
 * program change waiting until it ends. BeginChange and EndChange bracket a change and may nest;
 * state.program_change stays true until the outermost EndChange. That call then runs the
 * AfterChange steps, the held command and a held close.
 */
#include "tvcore/window/tv_window_logic.h"

#include <utility>

#include "tvcore/message_caption.h"
#include "win/module.h"
#include "win/msgbox.h"
#include "win/strings.h"

namespace zun::tvcore {
namespace {

// Text 6039 contains a %s that neither TvText nor ShowMessage fills in; a caller has to format it.
constexpr zun::win::StringResource kEnglish[] = {
    {3, "Fail to find program data.\nPlease scan programs again."},
    {4,
     "You lost the current program. We strongly recommend that you should : \n    1. make sure your ANT system is "
     "OK\n    2. rescan programs again."},
    {1060, "Program Up (Up Arrow)"},
    {1070, "Program Down (Down Arrow)"},
    {4014, "Error"},
    {6021, "No Program!"},
    {6032, "Control Panel (Alt + C)"},
    {6039, "Your harddisk %s has not enough free disk space for capture file!"},
    {6064, "Power Off (Alt + X)"},
    {6074, "COM initialization fail!"},
    {6075, "Error to Initialize DVB-T IO!"},
    {6076, "Error!It is not MEPGII format!"},
    {6077, "Password is not right !"},
    {6079, "ZunTV DVB-T or Verivane had been activated!"},
    {61220, "Volume Up"},
    {61221, "Volume Down"},
    {61266,
     "Your display color is lower than 16 bit.\nPlease set 16 bit or higher. If not, the program cannot work "
     "properly!"},
    {61267, "NoSignal"},
    {61289, "Driver is loading now, please restart ZunTV DVB-T later!"},
    {61292, "Cannot execute devcon.exe"},
};
const zun::win::StringTableRegistrar kStrings(zun::win::ThisModule(), {{LANG_ENGLISH_US, kEnglish}});

constexpr int kTextBytes = 1024;

}  // namespace

// The buffer starts zeroed, so an id that loads nothing yields an empty string.
std::string TvText(UINT id) {
  char text[kTextBytes] = {};
  LoadString(zun::win::ThisModule(), id, text, sizeof(text));
  return text;
}

// The parts receive *this while it is still being built, so their constructors must not use parts
// initialised after them.
TvWindowLogic::TvWindowLogic(const WindowPorts& window_ports, const TvSettings& tv_settings,
                             ChannelTables& channel_tables)
    : ports(window_ports),
      settings(tv_settings),
      tables(channel_tables),
      picture(*this),
      geometry(*this),
      selector(*this),
      modes(*this),
      router(*this) {}

int TvWindowLogic::ShowMessage(HWND owner, UINT id, UINT style, UINT caption_id) {
  const std::string caption = caption_id != 0 ? TvText(caption_id) : std::string(kMessageCaption);
  return MessageBox(owner, TvText(id).c_str(), caption.c_str(), style);
}

// Returns false when no change runs: the command is dropped and the caller must act itself. A
// later command replaces the held one, so holding A and then B runs only B.
bool TvWindowLogic::HoldDuringChange(std::function<void()> command) {
  if (!state.program_change) return false;
  held_ = std::move(command);
  return true;
}

// Unlike HoldDuringChange, keeps what is already held: A and then B runs both, in that order.
bool TvWindowLogic::HoldAfterHeld(std::function<void()> command) {
  if (!state.program_change) return false;
  if (!held_) {
    held_ = std::move(command);
    return true;
  }
  held_ = [first = std::move(held_), then = std::move(command)] {
    first();
    then();
  };
  return true;
}

void TvWindowLogic::BeginChange() {
  ++change_depth_;
  state.program_change = true;
}

void TvWindowLogic::AfterChange(std::function<void()> step) {
  if (!state.program_change) {
    step();
    return;
  }
  after_.push_back(std::move(step));
}

void TvWindowLogic::EndChange() {
  if (change_depth_ > 0) --change_depth_;
  if (change_depth_ > 0) return;
  state.program_change = false;
  // What waited for the change runs now: the steps in order, the latest selection, then a
  // close. One that begins another change leaves the rest to that change's end.
  while (!state.program_change && !after_.empty()) {
    std::function<void()> step = std::move(after_.front());
    // Removed before it runs, because a step may re-enter EndChange, which would otherwise run it
    // again.
    after_.pop_front();
    step();
  }
  if (state.program_change) return;
  if (std::function<void()> command = std::exchange(held_, nullptr)) command();
  // If the command began another change, close_held_ stays set for that change's end.
  if (!state.program_change && std::exchange(close_held_, false)) ports.frame.Destroy();
}

}  // namespace zun::tvcore
