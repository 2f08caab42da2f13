// The TV program ZunTVDVBT put together: its settings and channel tables, the sound card's
// mixer, the tuning, the TV window and its neighbours, the window's logic with every port
// wired, and the start-up and shutdown around them.
#pragma once

#include <memory>
#include <string>

#include "channelsettings/tv_ports.h"
#include "epg_wiring.h"
#include "guide_wiring.h"
#include "osd_wiring.h"
#include "pages/volume_osd.h"
#include "panel/tv_control_panel.h"
#include "program_panel_wiring.h"
#include "program_ports.h"
#include "setup_wiring.h"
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
  // The windows that hold on to the graph manager go while it still exists (the TV
  // window's WM_DESTROY, before its shutdown).
  void BeforeShutdown();

 private:
  // The control panel's neighbours: the windows the program owns beside it.
  void WireControlPanel();
  // The TV window and both panels load the skin [MAINFRM_INFO] SHELL_FILE names.
  void LoadSkins();
  // The box that says the chosen skin could not be loaded and blue.skn is used; nothing
  // when `replaced` is empty.
  void SayWhenSkinReplaced(const std::string& replaced);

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
  zun::panel::TvControlPanel panel_;
  TeletextWiring teletext_;
  EpgWiring epg_;
  SetupWiring setup_{panel_, program_panel_, tuning_, *cards_, lock_time_ms_};
  zun::channels::CheckPassword password_{[this] { return window_.Handle(); }};
  WindowOsdOwner osd_owner_;
  zun::pages::VolumeOsd osd_{osd_owner_, settings_};
  PreviewWiring preview_;
  zun::channels::FirstRunScan scan_{setup_.Channels()};
  zun::tvcore::TvWindowLogic logic_;
  zun::tvcore::TvLifecycle lifecycle_;
  WatchFigures figures_{logic_};
};

}  // namespace zun::tvwindow
