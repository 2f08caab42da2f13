// The TV program's start-up and shutdown around its window's logic: the guards (the card
// re-initialised by the tray program, a second instance, the first run's hand-off), the
// system switches kept off, the window's construction and creation steps, the tables and
// the graph, the splash's signal, the start program, and the ordered shutdown with the
// settings written at exit.
//
// The named objects are the platform's: the mutexes ZunDVBTAp_forhardware and ZunDVBTAp,
// the event Global\ZunDVB and the instance flag shared by all running instances.
#pragma once

#include <array>
#include <memory>

#include "tvcore/window/tv_window_logic.h"
#include "win/sync.h"

namespace zun::tvcore {

class TvLifecycle {
 public:
  explicit TvLifecycle(TvWindowLogic& window);
  // The application object's end: the system switches back as they were, both mutexes
  // closed, and the instance flag cleared when this instance set it.
  ~TvLifecycle();
  TvLifecycle(const TvLifecycle&) = delete;
  TvLifecycle& operator=(const TvLifecycle&) = delete;

  // The start-up; false when the program ends at once (its box already shown).
  bool Start();
  // WM_DESTROY and the window object's end, in order; the settings written at exit.
  void Shutdown();

  // Whether the splash signalled within its bound.
  bool SplashSignalled() const { return splash_signalled_; }

 private:
  bool Guards();
  // False when COM could not be initialised (its box shown): no window is made.
  bool Construct();
  void OnCreate();
  int InitPrograms();
  void ResetCard();
  void DeleteRecordingTemporary();
  void EndEarly();

  TvWindowLogic& w_;
  HANDLE hardware_mutex_ = nullptr;
  HANDLE running_mutex_ = nullptr;
  HANDLE splash_event_ = nullptr;
  std::unique_ptr<zun::win::SharedInstanceValue> instance_flag_;
  bool instance_flag_set_ = false;
  std::array<bool, 3> switches_were_on_{};
  bool splash_signalled_ = false;
  bool shut_down_ = false;
  // Why the settings file could not be written at the start (named then), or ERROR_SUCCESS.
  DWORD settings_write_error_ = ERROR_SUCCESS;
};

}  // namespace zun::tvcore
