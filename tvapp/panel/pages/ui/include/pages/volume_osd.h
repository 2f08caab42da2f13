// The volume display over the TV picture: the volume as 32 dots with the sound's channel
// mode, a text (program name, analog input, program number) or the blinking record
// indicator, shaped to what it shows and gone after a few seconds. It keeps the volume and
// the channel mode in [AudioControl] nVolume and nState.
//
// The TV window reaches it through VolumeOsd, its OSD port: ShowOsd (kinds 0, 1, 3) makes
// CVolumeOsdWnd with Create(kind, text) and restarts it with Restart; ShowOsd(-1) and
// ShowOsd(-2) end it with Destroy and DestroyIndicator, which forget the display before its
// window goes, so the window's own "gone" call (ShowOsd -1 or -2 from its destroy handler)
// finds none and the display is destroyed once.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "pages/osd_model.h"
#include "tvcore/settings.h"
#include "tvcore/window/ports.h"
#include "ui/window.h"

class QObject;

namespace zun::pages {

// The TV window as the display sees it.
class OsdOwner {
 public:
  virtual ~OsdOwner() = default;
  // CVideoWnd::ShowOsd: -1 the display is gone, -2 the indicator is gone.
  virtual void ShowOsd(int kind) = 0;
  // Keys reaching the display (CVideoWnd::OnKeyDown, CVideoWnd::RelayKeyUp).
  virtual void RelayKeyDown(UINT virtual_key, LPARAM key_data) = 0;
  virtual void RelayKeyUp(UINT virtual_key) = 0;
  virtual tvcore::VideoSource VideoSource() = 0;
  // Where a display goes: a child of the returned window (the video window, or the TV
  // window in the audio-only banner mode) over OsdArea(), (0, 0, W, H - 36) of it; null
  // in full screen, where the display is a topmost popup over OsdArea() of the screen.
  virtual HWND OsdParent() = 0;
  virtual RECT OsdArea() = 0;
};

class CVolumeOsdWnd : public zun::ui::Window {
 public:
  // Reads nVolume (default 10) and nState (default 3).
  CVolumeOsdWnd(OsdOwner& owner, zun::tvcore::TvSettings settings);
  // Finish.
  ~CVolumeOsdWnd() override;
  // Destroys the window and writes nVolume and nState (once; the indicator writes none).
  void Finish();

  // The kind, set before the window is made: 0 text, 1 volume, 3 text and volume, 4 indicator.
  void SetKind(int kind) { kind_ = kind; }
  int Kind() const { return kind_; }
  // Makes the window over `rect`: a child of `parent` titled "OSD", or a topmost popup
  // when `parent` is null; shapes, shows it and starts timer 1.
  bool CreateOsd(HWND parent, const RECT& rect);

  void SetVolume(int volume);
  void SetMuteState(int state);
  void SetText(const std::string& text);
  int GetMuteState() const { return state_; }
  int Volume() const { return volume_; }
  const std::string& Text() const { return text_; }
  // A new showing of the same kind: the wait starts again and the window repaints.
  void RestartWait();
  bool FirstTick() const { return timer_.FirstTick(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint(HDC hdc);
  void PaintDots(HDC hdc);
  void OnTimer();

  OsdOwner& owner_;
  zun::tvcore::TvSettings settings_;
  int kind_ = kOsdKindText;
  int volume_;
  int state_;
  std::string text_;
  OsdTimerState timer_;
  bool indicator_shown_ = false;
  bool finished_ = false;
  bool destroying_ = false;
  OsdGeometry geometry_{};
};

// The TV window's OSD port over CVolumeOsdWnd: one display and one record indicator.
class VolumeOsd final : public zun::tvcore::OsdPort {
 public:
  VolumeOsd(OsdOwner& owner, zun::tvcore::TvSettings settings);
  ~VolumeOsd() override;

  bool Exists() override { return display_ != nullptr; }
  int Kind() override { return display_ != nullptr ? display_->Kind() : -1; }
  void Create(int kind, const std::string& text) override;
  void Destroy() override;
  void Restart() override;
  void SetText(const std::string& text) override;
  void SetVolume(int level) override;
  void SetMuteState(int state) override;
  int MuteState() override;
  bool IndicatorExists() override { return indicator_ != nullptr; }
  void CreateIndicator(int left, int top, int right, int bottom) override;
  void DestroyIndicator() override;

  CVolumeOsdWnd* Display() const { return display_.get(); }
  CVolumeOsdWnd* Indicator() const { return indicator_.get(); }

 private:
  // Ends a display that may be inside its own handler: its window goes now, the object
  // once the message being handled is over.
  void Retire(std::unique_ptr<CVolumeOsdWnd> gone);

  OsdOwner& owner_;
  zun::tvcore::TvSettings settings_;
  std::unique_ptr<CVolumeOsdWnd> display_;
  std::unique_ptr<CVolumeOsdWnd> indicator_;
  std::vector<std::unique_ptr<CVolumeOsdWnd>> retired_;
  std::unique_ptr<QObject> context_;
};

}  // namespace zun::pages
