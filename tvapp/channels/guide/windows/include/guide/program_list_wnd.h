// CProgramListWnd: the owner-drawn list in the program panel, a child window over the
// panel's model. One 16-pixel row per program coloured by its kind, the focus row on dark
// blue, the current program's row yellow; a press moves the focus, a double click tunes
// the focus row's program through the panel's lock check.
#pragma once

#include <string>

#include "guide/panel_model.h"
#include "ui/menu.h"
#include "ui/window.h"
#include "win/msgbox.h"

namespace zun::guide {

// What the list asks of the TV window besides the panel's host.
class ProgramListHost {
 public:
  virtual ~ProgramListHost() = default;
  virtual bool IsTuning() = 0;
  // Stops a tuning thread (and a wait for the demultiplexer's program list).
  virtual void StopTuningThread() = 0;

  // Rename: the record at a row's index in the TV window's program list and the record
  // with its program number in the full program list (null when absent).
  virtual FreqProgram* ProgramAtRow(int /*index*/) { return nullptr; }
  virtual FreqProgram* FullProgram(int /*number*/) { return nullptr; }
  // The TV window and the control panel are disabled around the prompt and enabled after.
  virtual void EnableOwners(bool /*enable*/) {}
  // The warning of an empty name (the TV window counts it as an open message box).
  virtual void WarnEmptyName(HWND owner, const std::string& text) {
    MessageBox(owner, text.c_str(), "ZunDTV DVB-T", MB_OK | MB_ICONWARNING);
  }
  // After a rename: the control panel repaints its program-name area.
  virtual void ProgramRenamed() {}
};

inline constexpr int kListMenu = 198;
inline constexpr UINT kCmdRename = 3014;

inline constexpr int kListWidth = 188;
inline constexpr COLORREF kCurrentText = RGB(255, 255, 0);
inline constexpr COLORREF kFocusBackground = RGB(0, 0, 100);
inline constexpr COLORREF kLockedText = RGB(255, 0, 255);
inline constexpr COLORREF kScrambledText = RGB(255, 0, 0);
inline constexpr COLORREF kRadioText = RGB(0, 255, 0);
inline constexpr COLORREF kPlainText = RGB(255, 255, 255);

class CProgramListWnd : public zun::ui::Window {
 public:
  CProgramListWnd(PanelModel& model, ProgramListHost& host) : model_(model), host_(host) {}
  ~CProgramListWnd() override;

  // A visible child of the panel at (x, y), as high as the model's visible rows.
  bool Create(HWND panel, int x, int y);
  // Paints every visible row, and the one after the last (partly cut off).
  void DrawList(HDC dc);
  void Repaint();

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnDoubleClick(int x, int y);
  // Command 3014 on the focus row.
  void Rename();

  PanelModel& model_;
  ProgramListHost& host_;
  bool button_held_ = false;
  // Menu 198: its first submenu holds Rename.
  HMENU menu_ = nullptr;
};

}  // namespace zun::guide
