// The TV window's logic without a window: the object the window program's CVideoWnd
// forwards its messages, keys, timers and mouse input to. It owns the window's state and
// the graph manager, reaches everything else through ports, and is made of one part per
// job: picture and volume, geometry, program selection, play modes, the command router,
// and the start-up and shutdown sequences.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "tvcore/channel_tables.h"
#include "tvcore/settings.h"
#include "tvcore/window/command_router.h"
#include "tvcore/window/geometry.h"
#include "tvcore/window/picture.h"
#include "tvcore/window/play_modes.h"
#include "tvcore/window/ports.h"
#include "tvcore/window/program_selector.h"
#include "tvcore/window/window_state.h"

namespace zun::tvcore {

struct WindowPorts {
  SystemPort& system;
  ProgramPort& programs;
  PeerPort& peers;
  TimerPort& timers;
  TunelinkLifePort& tunelink;
  GraphFactory& graphs;
  TvMixer& mixer;
  TuneService& tuning;
  FramePort& frame;
  ControlPanelPort& panel;
  ProgramPanelPort& program_panel;
  TeletextFramePort& teletext;
  PasswordDialogPort& password;
  OsdPort& osd;
  PreviewPort& preview;
  ScanDialogPort& scan;
};

class TvWindowLogic {
 public:
  TvWindowLogic(const WindowPorts& ports, const TvSettings& settings, ChannelTables& tables);
  TvWindowLogic(const TvWindowLogic&) = delete;
  TvWindowLogic& operator=(const TvWindowLogic&) = delete;

  WindowPorts ports;
  const TvSettings& settings;
  ChannelTables& tables;
  WindowState state;
  // The graph manager; null before it is built and after a failed start-up build.
  std::unique_ptr<TvGraph> graph;

  PictureControl picture;
  WindowGeometry geometry;
  ProgramSelector selector;
  PlayModes modes;
  CommandRouter router;

  // A message box of the TV window with string `id` and the caption "ZunDTV DVB-T"
  // (`caption_id` another string as caption); the button. The platform counts it while it
  // is open (zun::win::OpenMessageBoxCount), and the frame's power button waits for none.
  int ShowMessage(HWND owner, UINT id, UINT style, UINT caption_id = 0);

  // A selection command that arrives while a program change runs waits for its end; the
  // latest replaces an earlier one. False: no change runs, run it now.
  bool HoldDuringChange(std::function<void()> command);
  // A command that must follow the held selection (the setup sheet, which opens on the
  // page of the source the selection shows): run after it at the change's end, in the
  // order asked; a later selection replaces both. False: no change runs, run it now.
  bool HoldAfterHeld(std::function<void()> command);
  // A step of a sequence that must follow the program change under way (a scheduled
  // recording's selection and start): run now when no change runs, else at the change's
  // end, in order and before the held selection; no later command replaces it.
  void AfterChange(std::function<void()> step);
  // Marks the start and the end of a program change; the end runs the steps that waited,
  // the held command and a close asked for meanwhile, each unless the one before began
  // another change, whose end then goes on with them. Only the outer change of nested
  // calls counts.
  void BeginChange();
  void EndChange();
  bool CloseHeld() const { return close_held_; }
  // A step, a command or a close waits for the change's end.
  bool CommandsHeld() const { return !after_.empty() || held_ != nullptr || close_held_; }
  void HoldClose() { close_held_ = true; }

 private:
  std::deque<std::function<void()>> after_;
  std::function<void()> held_;
  bool close_held_ = false;
  int change_depth_ = 0;
};

// The text of the TV program's string `id` in the current language.
std::string TvText(UINT id);

}  // namespace zun::tvcore
