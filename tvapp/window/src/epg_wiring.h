// The EPG dialog of the TV program: CEPGDlg over the graph manager the TV window holds and
// the window's tables, made on the control panel's first EPG press, told of the tunes
// (its EIT data reset after another channel's tune, reloaded once the new program list is
// in) and destroyed before the graph goes.
#pragma once

#include <memory>
#include <optional>

#include "guide/epg_dialog.h"
#include "tvcore/channel_tables.h"
#include "tvcore/graph_manager.h"
#include "tvcore/window/tv_window_logic.h"

namespace zun::tvwindow {

// The EIT calls of whichever graph manager the window holds at the time.
class CurrentGraphEit {
 public:
  void Attach(zun::tvcore::TvWindowLogic& logic) { logic_ = &logic; }
  IZunEit* GetEitInterface();
  zun::tvcore::EitServiceNode* WriteEITFlags();

 private:
  zun::tvcore::TvWindowLogic* logic_ = nullptr;
};

class EpgWiring {
 public:
  EpgWiring();
  ~EpgWiring();
  EpgWiring(const EpgWiring&) = delete;
  EpgWiring& operator=(const EpgWiring&) = delete;
  void Attach(zun::tvcore::TvWindowLogic& logic);

  // Makes the dialog over `owner` on first use, then shows it.
  void Show(HWND owner);
  bool Exists() const { return dialog_ != nullptr; }
  void ResetEitData();
  void Reload();
  // The window gone with its EIT data, before the graph manager goes.
  void Destroy();
  zun::guide::CEPGDlg* Dialog() const { return dialog_.get(); }

 private:
  CurrentGraphEit graph_;
  std::optional<zun::guide::GraphEpgSource<CurrentGraphEit, zun::tvcore::ChannelTables>> source_;
  std::unique_ptr<zun::guide::CEPGDlg> dialog_;
};

}  // namespace zun::tvwindow
