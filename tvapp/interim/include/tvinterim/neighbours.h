// Plain working stand-ins for the TV window's neighbours until their own windows exist:
// a first-run scan dialog that ends with Cancel and the on-screen display that ends itself.
//
// Each answers the port of the TV window's logic it stands in for, and reaches the window
// only through the logic's own calls; the window program makes them and attaches the
// logic once it exists.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tvcore/graph_manager.h"
#include "tvcore/window/ports.h"
#include "tvcore/window/tv_window_logic.h"
#include "ui/window.h"
#include "win/msgbox.h"

namespace zun::tvinterim {

// The first-run scan: ends with Cancel, leaving the tables as they are.
class ScanDialog final : public zun::tvcore::ScanDialogPort {
 public:
  int RunModal() override { return IDCANCEL; }
};

class OsdWindow;

// The on-screen display: a small window over the video showing a text, the program number
// or the volume, gone after a few seconds by itself.
class Osd final : public zun::tvcore::OsdPort {
 public:
  Osd();
  ~Osd() override;
  void Attach(zun::tvcore::TvWindowLogic& logic) { logic_ = &logic; }

  bool Exists() override { return window_ != nullptr; }
  int Kind() override { return kind_; }
  void Create(int kind, const std::string& text) override;
  void Destroy() override;
  void Restart() override;
  void SetText(const std::string& text) override;
  void SetVolume(int level) override;
  void SetMuteState(int state) override;
  int MuteState() override { return mute_state_; }
  bool IndicatorExists() override { return indicator_ != nullptr; }
  void CreateIndicator(int left, int top, int right, int bottom) override;
  void DestroyIndicator() override;

  // What it shows now (empty when it is gone).
  std::string Shown() const;
  // Its window ended itself.
  void Ended();

 private:
  void Redraw();
  zun::tvcore::TvWindowLogic* logic_ = nullptr;
  std::unique_ptr<OsdWindow> window_;
  std::unique_ptr<OsdWindow> indicator_;
  int kind_ = -1;
  std::string text_;
  int volume_ = 0;
  int mute_state_ = zun::tvcore::kAudioBoth;
};

}  // namespace zun::tvinterim
