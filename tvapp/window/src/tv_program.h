// The TV program ZunTVDVBT put together: its settings and channel tables, the sound card's
// mixer, the tuning, the TV window and its neighbours, the window's logic with every port
// wired, and the start-up and shutdown around them.
#pragma once

#include <memory>

#include "control_panel_wiring.h"
#include "guide_wiring.h"
#include "program_panel_wiring.h"
#include "program_ports.h"
#include "tvcore/audio_mixer.h"
#include "tvcore/channel_tables.h"
#include "tvcore/message_pump.h"
#include "tvcore/settings.h"
#include "tvcore/skin/skin_loader.h"
#include "tvcore/sound_card.h"
#include "tvcore/tune_thread.h"
#include "tvcore/tuner_port.h"
#include "tvcore/window/core_ports.h"
#include "tvcore/window/lifecycle.h"
#include "tvinterim/neighbours.h"
#include "video_window.h"
#include "watch_figures.h"

namespace zun::tvwindow {

class TvProgram {
 public:
  TvProgram();
  ~TvProgram();
  TvProgram(const TvProgram&) = delete;
  TvProgram& operator=(const TvProgram&) = delete;

  // The start-up; false when the program ends at once (its box has been shown).
  bool Start();
  CVideoWnd& Window() { return window_; }
  zun::tvcore::TvWindowLogic& Logic() { return logic_; }
  // What was watched, measured so far.
  WatchReport Report() const { return figures_.Report(); }

 private:
  zun::tvcore::TvSettings settings_;
  int lock_time_ms_ = 0;
  std::unique_ptr<zun::tvcore::SoundCardSystem> cards_;
  zun::tvcore::CAudioMixer mixer_;
  zun::tvcore::MixerPort mixer_port_{mixer_};
  ProgramPanelWiring program_panel_{settings_};
  zun::tvcore::ChannelTables tables_;
  zun::tvcore::TunelinkPort tuner_;
  zun::tvcore::ThreadMessagePump pump_;
  WindowTuneGraph tune_graph_;
  zun::tvcore::TvTuning tuning_;
  zun::tvcore::TuningPort tuning_port_{tuning_};
  DesktopSystem system_;
  ProcessStarter programs_;
  TitledPeers peers_;
  CVideoWnd window_;
  WindowTimers timers_{window_};
  TunelinkLife tunelink_;
  zun::tvcore::GraphManagerFactory graphs_;
  ControlPanelWiring panel_{program_panel_, teletext_, tuning_, lock_time_ms_};
  TeletextWiring teletext_;
  PasswordWiring password_;
  zun::tvinterim::Osd osd_;
  PreviewWiring preview_;
  zun::tvinterim::ScanDialog scan_;
  zun::tvcore::TvWindowLogic logic_;
  zun::tvcore::TvLifecycle lifecycle_;
  WatchFigures figures_{logic_};
};

}  // namespace zun::tvwindow
