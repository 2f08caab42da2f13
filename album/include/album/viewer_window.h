// The viewer: the album's second top-level frame, showing the current picture large with
// Previous, Next, the slide show, zoom and pan, and the edits. Its title is the Title
// library's viewer title.
#pragma once

#include <memory>

#include "album/viewer_state.h"
#include "ui/drop_files.h"
#include "ui/window.h"

namespace zun::album {

class ButtonBar;
class CChevronReBar;
class StatusBar;
class CMainFrame;
class CViewWindow;

enum ViewerCommand : UINT {
  kCmdSlideShow = 32827,
  kCmdZoomIn = 32829,
  kCmdRotateRetrorse = 32830,
  kCmdRotateDirect = 32831,
  kCmdViewerProperties = 32832,
  kCmdBrowser = 32836,
  kCmdViewerSaveAs = 32837,
  kCmdPrevious = 32838,
  kCmdNextPicture = 32839,
  kCmdZoomOut = 32840,
  kCmdViewerAbout = 32841,
  kCmdViewerExit = 32852,
  kCmdFlipVertical = 32853,
  kCmdMirrorHorizontal = 32854,
  kCmdNegative = 32858,
  kCmdGray = 32859,
  kCmdRestore = 32860,
  kCmdColor = 32861,
  kCmdBrightness = 32862,
  kCmdAddText = 32868,
  kCmdRotateButton = 32908,
  kCmdMirrorButton = 32910,
  kCmdViewerOptions = 32911,
  kCmdZoomFirst = 32914,  // 32914..32920: 1/8 .. 800%
  kCmdZoomButton = 32921,
};

class CPicView : public zun::ui::Window {
 public:
  explicit CPicView(CViewWindow& viewer) : viewer_(viewer) {}
  bool Create(HWND parent);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  CViewWindow& viewer_;
  int pan_x_ = 0;
  int pan_y_ = 0;
  bool dragging_ = false;
  POINT last_{};
};

class CViewWindow : public zun::ui::Window {
 public:
  explicit CViewWindow(CMainFrame& frame);
  ~CViewWindow() override;
  bool CreateViewer();

  void ShowViewer();
  void HideViewer();
  ViewerModel& Model() { return model_; }
  ButtonBar& Toolbar() { return *toolbar_; }
  CChevronReBar& ReBar() { return *rebar_; }
  StatusBar& Status() { return *status_; }
  CPicView& View() { return *view_; }
  CMainFrame& Frame() { return frame_; }
  // Paints the picture into the view's device context.
  void PaintPicture(HDC hdc, const RECT& client, int pan_x, int pan_y);
  void Navigate(bool forward);
  void OnCommand(UINT command, WORD code);
  void OnMouseWheel(int delta, bool ctrl);
  bool SaveAs();
  // Files dropped on the viewer: a folder opens in the browser, a picture in the viewer.
  void OnDropFiles(HDROP drop);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Layout();
  void PlaceWindow();
  void UpdateStatusBar();
  void UpdateButtons();
  void OnZoomChanged();
  void Repaint();
  void StartSlideTimer();
  void StopSlideShow();
  bool CheckSaveChanges();
  void DropDown(UINT button);

  CMainFrame& frame_;
  ViewerModel model_;
  std::unique_ptr<CChevronReBar> rebar_;
  std::unique_ptr<ButtonBar> toolbar_;
  std::unique_ptr<StatusBar> status_;
  std::unique_ptr<CPicView> view_;
  bool close_album_ = true;
};

}  // namespace zun::album
