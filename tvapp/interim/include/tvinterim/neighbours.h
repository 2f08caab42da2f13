// Plain working stand-ins for the TV window's neighbours until their skinned versions
// exist: the control panel (its state as text: program name, source, lock, play mode and
// volume; the source cycle, live and time-shift, the still picture handed to the album,
// mute), the program panel over the current group's rows, a hidden teletext frame, the
// full-screen preview stepping through the programs, the Check Password dialog, a scan
// dialog that ends with Cancel and the on-screen display that ends itself.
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

// The graph manager behind the logic's graph port; null without one.
zun::tvcore::CGraphManager* ManagerOf(zun::tvcore::TvWindowLogic& logic);

class TextWindow;

class ControlPanel final : public zun::tvcore::ControlPanelPort {
 public:
  ControlPanel();
  ~ControlPanel() override;
  void Attach(zun::tvcore::TvWindowLogic& logic) { logic_ = &logic; }

  HWND Handle() override;
  int PlayMode() override { return play_mode_; }
  bool DialogOpen() override { return false; }
  bool Muted() override { return muted_; }
  void SetMuted(bool muted) override { muted_ = muted; }
  int AudioState() override { return audio_state_; }
  void SetAudioState(int state) override;
  bool ProgramPanelShown() override { return program_panel_shown_; }
  void SetProgramPanelShown(bool shown) override { program_panel_shown_ = shown; }
  bool RecordingPending() override { return false; }
  void ClearRecordingPending() override {}
  bool Docked() override { return false; }
  bool HasEpgDialog() override { return false; }
  void ResetEpgData() override {}
  void ReloadEpg() override {}
  void StartSignalTimer() override {}
  void SetLockIndicator(int state) override;
  void UpdateSourceLabel() override;
  void ShowNameText(const std::string& text) override;
  void Run(zun::tvcore::PanelCommand command) override;
  void DrawVolume(int level) override;
  void Enable(bool enabled) override;
  void Show(bool shown) override;
  void MoveTo(int x, int y, int width, int height) override;
  POINT Position() override;

  // The lines the panel shows.
  std::vector<std::string> Lines() const;
  // The last still picture taken (its path), empty before.
  const std::string& LastStill() const { return last_still_; }

 private:
  void Redraw();
  void TakeStill();
  zun::tvcore::TvWindowLogic* logic_ = nullptr;
  std::unique_ptr<TextWindow> window_;
  int play_mode_ = zun::tvcore::kPanelLive;
  bool muted_ = false;
  int audio_state_ = zun::tvcore::kAudioBoth;
  bool program_panel_shown_ = false;
  int lock_ = -1;
  int volume_ = -1;
  std::string name_;
  std::string last_still_;
};

class ProgramPanel final : public zun::tvcore::ProgramPanelPort {
 public:
  ProgramPanel();
  ~ProgramPanel() override;
  void Attach(zun::tvcore::TvWindowLogic& logic) { logic_ = &logic; }

  void Redraw() override;
  void AddListItem(const FreqProgram& program) override;
  int PreviousNumber() const override { return previous_; }
  int CurrentNumber() const override { return current_; }
  void SetNumbers(int previous, int current) override;
  int PositionOfProgram(int number) override;
  void ProgramUp() override { Step(-1); }
  void ProgramDown() override { Step(1); }
  void ActivateSelected() override;
  void SelectByPosition(int number) override;
  int ItemCount() override { return static_cast<int>(rows_.size()); }
  int PositionOf(int row) override;
  void ScrollTo(int) override {}
  void UpdateSelection() override;
  void Enable(bool) override {}
  // Shows or hides its window of rows.
  void Show(bool shown);
  // Runs when a program is chosen (a committed number, a step, an activation), before
  // the window selects it.
  std::function<void(int number)> on_chosen;

 private:
  struct Row {
    int number;
    std::string text;
  };
  void Step(int direction);
  void Select(int number, bool through_gate);
  void Paint();
  zun::tvcore::TvWindowLogic* logic_ = nullptr;
  std::unique_ptr<TextWindow> window_;
  std::vector<Row> rows_;
  int previous_ = 0;
  int current_ = 0;
};

// The teletext frame while there is none: never shown.
class TeletextFrame final : public zun::tvcore::TeletextFramePort {
 public:
  bool Visible() override { return false; }
  void Close() override {}
  void SetCharsetCode(DWORD code) override { charset_ = code; }
  void Forward(UINT, WPARAM, LPARAM) override {}

 private:
  DWORD charset_ = 0;
};

// The Check Password dialog (template 195): an edit for the password, OK and Cancel.
class PasswordDialog final : public zun::tvcore::PasswordDialogPort {
 public:
  void SetOwner(HWND owner) { owner_ = owner; }
  int RunModal() override;
  bool Open() override { return dialog_ != nullptr; }
  std::string Text() override { return text_; }
  void SetText(const std::string& text) override;
  void PressOk() override;
  void PressCancel() override;

 private:
  class Dialog;
  HWND owner_ = nullptr;
  Dialog* dialog_ = nullptr;
  std::string text_;
};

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

// The full-screen preview: its frame shows the programs' names one after the other, each
// tuned and selected through the window's own walk, and ends on Stop.
class Preview final : public zun::tvcore::PreviewPort {
 public:
  Preview();
  ~Preview() override;
  void Attach(zun::tvcore::TvWindowLogic& logic) { logic_ = &logic; }
  void Create(int screen_width, int screen_height) override;
  void Destroy() override;
  void Stop() override;
  void HandleNavKey(int code) override;

 private:
  zun::tvcore::TvWindowLogic* logic_ = nullptr;
  std::unique_ptr<TextWindow> window_;
  std::vector<std::string> cells_;
};

}  // namespace zun::tvinterim
