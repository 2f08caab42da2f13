#include "tv_program.h"

namespace zun::tvwindow {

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
  lock_time_ms_ = settings_.LockTime();
  tune_graph_.Attach(logic_);
  window_.Attach(logic_, lifecycle_);
  panel_.Attach(logic_);
  program_panel_.Attach(logic_);
  osd_.Attach(logic_);
  preview_.Attach(logic_);
  teletext_.Attach(logic_);
  program_panel_.on_chosen = [this](int) { figures_.OnCommitted(); };
  program_panel_.control_panel = [this] {
    return panel_.PanelWindow() != nullptr ? panel_.PanelWindow()->Handle() : nullptr;
  };
}

TvProgram::~TvProgram() = default;

bool TvProgram::Start() {
  window_.LoadSkin(zun::tvcore::SkinLoader(settings_));
  if (!lifecycle_.Start()) return false;
  password_.SetOwner(window_.Handle());
  return true;
}

}  // namespace zun::tvwindow
