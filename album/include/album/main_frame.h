// The album's main frame (the browser) with its toolbar in a rebar, status bar, the
// folder-list and preview docking bars and the thumbnail grid view, on the window layer. Its title is the Title
// library's browser title, by which the TV program and the uninstaller find it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "album/file_ops.h"
#include "album/folder_items.h"
#include "album/folder_tree.h"
#include "album/frame_logic.h"
#include "album/icons.h"
#include "album/pic_painter.h"
#include "album/profile.h"
#include "album/thumbnail_cache.h"
#include "ui/controls.h"
#include "ui/drop_files.h"
#include "ui/menu.h"
#include "ui/window.h"

namespace zun::album {

class BarDock;
class ButtonBar;
class CChevronReBar;
class CFolderListBar;
class CPreviewBar;
class StatusBar;
class CMainFrame;
class CViewWindow;

// Command ids of the menus and toolbars.
enum Command : UINT {
  kCmdShowFolderList = 32771,
  kCmdShowBrowser = 32772,
  kCmdFavorites = 32777,
  kCmdDelete = 32778,
  kCmdWallpaper = 32781,
  kCmdOptions = 32786,
  kCmdProperties = 32787,
  kCmdFind = 32788,
  kCmdBack = 32791,
  kCmdNext = 32792,
  kCmdWallpaperCenter = 32794,
  kCmdWallpaperTile = 32795,
  kCmdWallpaperStretch = 32796,
  kCmdShowViewer = 32874,
  kCmdUp = 32876,
  kCmdWallpaperRestore = 32912,
  kCmdManual = 32913,
  kCmdSaveAs = 57604,
  kCmdCopy = 57634,
  kCmdCut = 57635,
  kCmdPaste = 57637,
  kCmdAbout = 57664,
  kCmdExit = 57665,
};

// The thumbnail grid.
class CBrowserView : public zun::ui::Window {
 public:
  explicit CBrowserView(CMainFrame& frame);
  ~CBrowserView() override;
  bool Create(HWND parent);

  CPicPainter& Painter() { return painter_; }
  void ShowViewer();
  void SelectAt(POINT point, SelectMode mode);
  void ForgetLastHit() { last_hit_ = -1; }
  void ClearModifiers() { ctrl_ = shift_ = modifier_ = false; }
  void ScrollToBottom();
  void ScrollTo(int y);
  int ScrollY() const { return scroll_y_; }
  AlbumClipboard& Clipboard() { return clipboard_; }

  void OnCopyOrCut(bool cut);
  void OnPaste();
  void OnDelete();
  void OnSaveAs();
  void OnWallpaper(int style, bool restore);
  void OnDoubleClick();
  // Files dropped on the grid: a folder opens, a picture opens in the viewer.
  void OnDropFiles(HDROP drop);
  // What carries files dragged out of the grid to other programs: the view's window and
  // the files' host paths. Tests put a recorder here.
  using FileDragger = std::function<void(HWND source, const std::vector<std::string>& files)>;
  void SetFileDragger(FileDragger dragger) { dragger_ = std::move(dragger); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void Paint();
  void OnKeyDown(UINT key);
  void OnRightButton(POINT point);
  void UpdateScrollBar();
  void InvalidateItem(int index);
  // Whether `point` (client coordinates) lies on a selected picture's cell.
  bool OnSelectedPicture(POINT point);
  void OnLeftButtonDown(POINT point, WPARAM keys);
  void OnMouseMove(POINT point, WPARAM keys);
  void OnLeftButtonUp();
  // Hands the selected pictures to a drag out of the grid.
  void DragSelectedFiles();

  // A press on a selected picture: moving the mouse far enough with the button held drags
  // the selection out of the grid. A plain press on one picture of a larger selection keeps
  // the selection until the button comes up without a drag, and only then selects that one.
  struct PendingDrag {
    bool armed = false;
    bool select_on_release = false;
    POINT from{};
  };
  PendingDrag drag_;
  FileDragger dragger_;

  CMainFrame& frame_;
  CPicPainter painter_;
  AlbumClipboard clipboard_;
  std::unique_ptr<zun::ui::Window> scroll_bar_;
  int last_hit_ = -1;
  int scroll_y_ = 0;
  int grid_height_ = 0;
  bool ctrl_ = false;
  bool shift_ = false;
  bool modifier_ = false;
};

// The folder list: the tree of the namespace, inside the folder-list bar.
class CFolderListDlg : public zun::ui::Window {
 public:
  explicit CFolderListDlg(CMainFrame& frame) : frame_(frame) {}
  bool Create(HWND parent);
  bool GoToPath(const std::string& path);
  void GoUp();
  void OpenSubfolder(const std::string& name);
  void Refresh();
  const std::string& CurrentPath() const { return current_path_; }
  void SetCurrentPath(std::string path) { current_path_ = std::move(path); }
  FolderTree& Tree() { return tree_; }
  int SelectedNode() const { return selected_; }
  void SetEventsEnabled(bool enabled) { events_ = enabled; }
  // A right click on the tree at `screen`: selects `item` (null: beside every item) and
  // pops its menu.
  void OnRightClick(HTREEITEM item, POINT screen);
  HWND TreeControl() const;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  HTREEITEM ItemOf(int node);
  void InsertChildren(int node);
  void SelectNode(int node);
  void OnSelected(int node);

  CMainFrame& frame_;
  FolderTree tree_;
  std::unique_ptr<zun::ui::Window> tree_control_;
  std::vector<HTREEITEM> items_;  // by node
  std::string current_path_;
  int selected_ = -1;
  bool events_ = false;
  bool selecting_ = false;
};

class CMainFrame : public zun::ui::Window {
 public:
  // `command_line` is the whole command line in the Windows form; `compact` the "/V" start.
  CMainFrame(std::string command_line, bool compact);
  ~CMainFrame() override;

  // Creates the frame and its bars and views (hidden); false when it cannot be made.
  bool CreateFrame();
  // Shows the frame (the compact window at the screen's top-left corner), opens the start
  // folder unless compact, and creates the viewer.
  bool Start();

  bool EnsureViewWindow();
  CViewWindow* Viewer() { return viewer_.get(); }
  CBrowserView& View() { return *view_; }
  CFolderListDlg& FolderList() { return *folder_list_; }
  CFolderListBar& FolderBar() { return *folder_bar_; }
  CPreviewBar& PreviewBar() { return *preview_bar_; }
  BarDock& Dock() { return *dock_; }
  CChevronReBar& ReBar() { return *rebar_; }
  CFolderItemList& Items() { return *items_; }
  AlbumOptions& Options() { return options_; }
  StatusBar& Status() { return *status_; }
  ButtonBar& Toolbar() { return *toolbar_; }
  const FolderHistory& History() const { return history_; }
  std::vector<std::string>& SelectedPaths() { return selected_paths_; }
  ThumbnailCache& Cache() { return cache_; }

  // The folder change: clears the grid and loads `path` into it.
  void ChangeFolder(const std::string& path);
  void UpdatePictureInfo();
  void UpdateToolbar();
  void SetPictureFlag(bool set) { picture_flag_ = set; }
  bool PictureFlag() const { return picture_flag_; }
  void SetPasteFlag(bool set) { paste_flag_ = set; }
  bool PasteFlag() const { return paste_flag_; }
  bool QuitFlag() const { return quit_; }
  bool Ready() const { return ready_; }
  int Columns() const { return columns_; }
  void SetColumns(int columns) { columns_ = columns; }
  const std::string& LastFolder() const { return last_folder_; }
  bool FolderBarVisible() const;
  void ShowFolderBar(bool show);
  bool PreviewBarVisible() const;
  void ShowPreviewBar(bool show);
  // Bars hidden while the viewer shows, and shown again after.
  void HideBarsForViewer();
  void RestoreBarsAfterViewer();
  // Asks for a reload of the folder after the current message (never inside a paint).
  void PostRefresh();
  bool OpenCommandLineFolder();
  // The still-picture hand-off, as WM_COPYDATA delivers it.
  void HandOff(ULONG_PTR data, const std::string& path);
  // The Properties sheet with the Picture Properties page, when a picture is current.
  void ShowProperties();

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnCreate();
  void Layout();
  void ApplyMinimumTrackSize();
  void OnCommand(UINT command, WORD code);
  void OpenStartFolder();
  void RunPendingHandOffs();
  void OnClose();

  std::string command_line_;
  bool compact_;
  AlbumOptions options_;
  ThumbnailCache cache_;
  std::vector<std::string> selected_paths_;
  std::unique_ptr<CFolderItemList> items_;
  FolderHistory history_;
  std::unique_ptr<CChevronReBar> rebar_;
  std::unique_ptr<ButtonBar> toolbar_;
  std::unique_ptr<StatusBar> status_;
  std::unique_ptr<BarDock> dock_;
  std::unique_ptr<CFolderListBar> folder_bar_;
  std::unique_ptr<CPreviewBar> preview_bar_;
  std::unique_ptr<CFolderListDlg> folder_list_;
  std::unique_ptr<CBrowserView> view_;
  std::unique_ptr<CViewWindow> viewer_;
  HMENU menu_ = nullptr;
  std::string last_folder_;
  bool ready_ = true;
  bool show_progress_ = true;
  bool quit_ = false;
  bool picture_flag_ = false;
  bool paste_flag_ = false;
  bool up_flag_ = true;
  bool folder_bar_before_viewer_ = false;
  bool preview_bar_before_viewer_ = false;
  bool bars_hidden_for_viewer_ = false;
  bool refresh_posted_ = false;
  int columns_ = 1;
  struct PendingHandOff {
    ULONG_PTR data;
    std::string path;
  };
  std::vector<PendingHandOff> pending_;
};

// The first path of a drop (empty when none); frees the drop.
std::string TakeFirstDroppedPath(HDROP drop);

// The About box of the browser and the viewer.
void ShowAboutBox(HWND owner);
// Gives a top-level window of the album one of its icons (the program's, 128, unless
// another is named), as its window class or its sheet's header does.
void ShowAlbumIcon(HWND window, UINT icon = kIconAlbum);

// The frame's messages to itself.
inline constexpr UINT WM_ALBUM_REFRESH = 0x8000 + 1;
inline constexpr UINT WM_ALBUM_HANDOFF_PENDING = 0x8000 + 2;

}  // namespace zun::album
