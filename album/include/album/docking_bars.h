// The main frame's docking bars: a sizing bar with a gripper and a close button that docks
// at any side of the frame or floats in a small frame of its own, is sized by dragging its
// edges, and keeps its sizes and place in the profile; the folder-list bar holding the
// folder tree, and the preview bar showing the browser's current picture.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "album/docking.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace zun::album {

class BarDock;
class CMainFrame;
class CFolderListDlg;

class CSizingControlBarG : public zun::ui::Window {
 public:
  CSizingControlBarG(int id, std::string title);
  ~CSizingControlBarG() override;

  // Makes the bar as a child of the frame that `dock` places it in.
  bool CreateBar(BarDock& dock, HWND frame);
  int Id() const { return id_; }
  const std::string& BarTitle() const { return title_; }
  BarSizes& Sizes() { return sizes_; }
  const BarSizes& Sizes() const { return sizes_; }
  void LoadState(const std::string& name) { sizes_.Load(name, id_); }
  void SaveState(const std::string& name) const { sizes_.Save(name, id_); }
  // The side it is docked at (or was last, while floating).
  DockSide DockedSide() const { return side_; }
  bool Floating() const { return mini_frame_ != nullptr; }
  // The small frame that carries the bar while it floats (null when docked).
  HWND FloatingFrame() const;
  const BarFrame& Parts() const { return parts_; }
  bool ClosePushed() const { return close_pushed_; }
  bool CloseHovered() const { return close_hovered_; }

  // The mouse on the bar's frame, in its own coordinates (the messages reach it this way).
  void OnButtonDown(POINT point);
  void OnDoubleClick(POINT point);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  // The bar's content (its first child) has been fitted to the client area.
  virtual void OnResized() {}
  // The bar has been shown or hidden.
  virtual void OnShown(bool /*shown*/) {}
  // The window that fills the client area.
  virtual HWND Content() const { return nullptr; }
  BarDock* Dock() const { return dock_; }

 private:
  friend class BarDock;
  class MiniFrame;
  void SetParts(SIZE size, DockSide side, unsigned edges);
  void Paint();
  void OnMouseMove(POINT point, bool left_down);
  void OnButtonUp(POINT point);
  void EndTracking(bool apply);
  void FitContent();

  int id_;
  std::string title_;
  BarSizes sizes_;
  DockSide side_ = DockSide::Left;
  unsigned edges_ = 0;
  BarFrame parts_;
  BarDock* dock_ = nullptr;
  std::unique_ptr<MiniFrame> mini_frame_;
  POINT float_position_{};
  // A drag in progress: of a sizing edge, or of the bar itself.
  BarHit tracking_ = BarHit::Client;
  bool sizing_ = false;
  bool moving_ = false;
  POINT drag_start_{};  // on the screen
  bool close_pushed_ = false;
  bool close_hovered_ = false;
};

// The docking bars of a frame: where each sits, their placement around the view, showing,
// hiding, floating and docking, sizing by a drag, and the saved layout.
class BarDock {
 public:
  // `relayout` lays the frame out again (it calls Layout with the area between its bars).
  BarDock(HWND frame, std::function<void()> relayout) : frame_(frame), relayout_(std::move(relayout)) {}

  // Adds a bar docked at `side`, in the row's order.
  void Add(CSizingControlBarG& bar, DockSide side);
  // Places the visible docked bars in `area` of the frame's client; returns the view's part.
  RECT Layout(const RECT& area);
  void Show(CSizingControlBarG& bar, bool show);
  bool Visible(const CSizingControlBarG& bar) const;
  // Floats the bar with its floating frame at `screen`; docks it at `side`.
  void Float(CSizingControlBarG& bar, POINT screen);
  void Dock(CSizingControlBarG& bar, DockSide side);
  void ToggleFloating(CSizingControlBarG& bar);
  // Where a bar dropped at `screen` goes: a side of the frame near it, else floating.
  DockSide DropTarget(POINT screen) const;

  // Sizing: the drag of `edge` of `bar` by (dx, dy) pixels from the sizes at its start.
  void BeginSizing(CSizingControlBarG& bar);
  void TrackSizing(CSizingControlBarG& bar, BarHit edge, int dx, int dy);

  // The bars' sizes and the docking layout under `name`.
  void SaveSizes(const std::string& name) const;
  void SaveLayout(const std::string& name) const;
  // The bars' sizes from `sizes_name` and the layout from `layout_name`; false (nothing
  // changed of the layout) when it names a bar that does not exist.
  bool LoadState(const std::string& sizes_name, const std::string& layout_name);

  HWND Frame() const { return frame_; }
  void Relayout() const {
    if (relayout_) relayout_();
  }

 private:
  struct Entry {
    CSizingControlBarG* bar;
    bool visible = true;
  };
  Entry* Find(const CSizingControlBarG& bar);
  const Entry* Find(const CSizingControlBarG& bar) const;
  // The visible docked bars of `side`, in order.
  std::vector<CSizingControlBarG*> Row(DockSide side) const;

  HWND frame_;
  std::function<void()> relayout_;
  std::vector<Entry> bars_;
  RECT area_{};
  // The sizes and laid-out lengths at the start of a sizing drag.
  std::vector<std::pair<CSizingControlBarG*, BarSizes>> start_sizes_;
  std::vector<std::pair<CSizingControlBarG*, int>> start_lengths_;
};

// The folder-list bar (id 1000, "Folder List") holding the folder tree.
class CFolderListBar : public CSizingControlBarG {
 public:
  explicit CFolderListBar(std::string title) : CSizingControlBarG(kFolderListBarId, std::move(title)) {}
  void SetContent(CFolderListDlg* dialog) { dialog_ = dialog; }

 protected:
  HWND Content() const override;
  void OnResized() override;
  void OnShown(bool shown) override;

 private:
  CFolderListDlg* dialog_ = nullptr;
};

// The preview bar (id 1001, "Picture Browser"): the browser's current picture, drawn by the
// painter at the size of "LargePictureShowSize", panned by a drag, with its context menu.
class CPreviewBar : public CSizingControlBarG {
 public:
  CPreviewBar(CMainFrame& frame, std::string title);
  ~CPreviewBar() override;
  // Makes the picture's window inside the bar.
  bool CreatePreview();
  HWND PictureWindow() const;
  // A command of the context menu; false for another.
  bool OnMenuCommand(UINT command);
  // The context menu as it would show now (the caller destroys it).
  HMENU BuildMenu() const;

 protected:
  HWND Content() const override;
  void OnResized() override;

 private:
  class PictureView;
  CMainFrame& frame_;
  std::unique_ptr<PictureView> view_;
};

}  // namespace zun::album
