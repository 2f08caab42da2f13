/*
 * Builds the album's main window and routes messages, menu commands and picture hand-offs to the
 * child windows it owns. CreateFrame makes the window, WM_CREATE builds the bars and the grid in
 * OnCreate, and Start then shows the frame, opens the start folder and makes the viewer.
 * ChangeFolder reloads the item list, from which the status bar, the toolbar states and the
 * preview are refreshed. The ready_ flag guards the long operations: a hand-off that arrives while
 * it is false waits in pending_ and is replayed later through posted messages. OnClose saves the
 * layout before the windows go.
 */
#include "album/main_frame.h"

#include <QCoreApplication>
#include <QIcon>
#include <QKeySequence>
#include <QPixmap>
#include <QShortcut>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <filesystem>

#include "album/bars.h"
#include "album/docking_bars.h"
#include "album/icons.h"
#include "album/options_pages.h"
#include "album/properties.h"
#include "album/strings.h"
#include "album/viewer_window.h"
#include "progress_dialog.h"
#include "title/title.h"
#include "ui/program_messages.h"
#include "ui/user.h"
#include "win/module.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/process.h"

namespace zun::album {
namespace {

// Outer limits, desktop frame included; ApplyMinimumTrackSize takes the frame off before it hands
// them to Qt.
constexpr int kMinTrackWidth = 400;
constexpr int kMinTrackHeight = 300;
// The compact size replaces the 800 by 600 of CreateFrame when Start moves the window, so OnCreate
// still runs at the full size.
constexpr int kCompactWidth = 540;
constexpr int kCompactHeight = 400;
constexpr int kFrameWidth = 800;
constexpr int kFrameHeight = 600;

std::string BrowserTitle() {
  char title[MAX_PATH] = {};
  GetAlbumBrowserTitle(title, sizeof title);
  return title;
}

// The program's folder with a final separator.
std::string ProgramFolder() {
  // A null module means the running executable. "C:\Album\ZunAlbum.exe" gives "C:\Album\"; a path
  // with no separator gives an empty string, which OpenStartFolder tests for.
  char path[MAX_PATH] = {};
  GetModuleFileName(nullptr, path, sizeof path);
  std::string folder = path;
  const std::size_t slash = folder.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

// The manual beside the program; Help > Manual and F1 are there only with it.
std::string ManualPath() {
  return ProgramFolder() + "ZunAlbum Manual.pdf";
}

// The error_code overload makes a failed lookup read as "not there" instead of throwing out of a
// menu update.
bool ManualExists() {
  std::error_code ec;
  return std::filesystem::exists(zun::win::HostPath(ManualPath()), ec);
}

void Warn(UINT id) {
  MessageBox(nullptr, LoadAlbumString(id).c_str(), kWarningCaption, MB_OK | MB_ICONWARNING);
}

// The text after a tab is only a label and binds no key; F1, for instance, is wired up separately
// in OnCreate. Each popup belongs to the menu it is appended to, so destroying the bar destroys
// them too.
HMENU BuildMenuBar() {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenu(file, MF_STRING, kCmdSaveAs, "Save &As...\tCtrl+S");
  AppendMenu(file, MF_SEPARATOR, 0, nullptr);
  AppendMenu(file, MF_STRING, kCmdExit, "E&xit");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  HMENU edit = CreatePopupMenu();
  AppendMenu(edit, MF_STRING, kCmdCopy, "&Copy\tCtrl+C");
  AppendMenu(edit, MF_STRING, kCmdCut, "Cu&t\tCtrl+X");
  AppendMenu(edit, MF_STRING, kCmdPaste, "&Paste\tCtrl+V");
  AppendMenu(edit, MF_STRING, kCmdDelete, "&Delete\tCtrl+D");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), "&Edit");
  HMENU view = CreatePopupMenu();
  AppendMenu(view, MF_STRING | MF_CHECKED, kCmdShowFolderList, "Show &Folder List Window");
  AppendMenu(view, MF_STRING, kCmdShowBrowser, "Show &Browser Window");
  AppendMenu(view, MF_SEPARATOR, 0, nullptr);
  AppendMenu(view, MF_STRING, kCmdBack, "&Back");
  AppendMenu(view, MF_STRING, kCmdNext, "&Next");
  AppendMenu(view, MF_STRING, kCmdUp, "&Up to the parent directory");
  AppendMenu(view, MF_SEPARATOR, 0, nullptr);
  AppendMenu(view, MF_STRING, kCmdShowViewer, "Show Picture With &View Window");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), "&View");
  HMENU tools = CreatePopupMenu();
  AppendMenu(tools, MF_STRING, kCmdOptions, "&Options...");
  HMENU wallpaper = CreatePopupMenu();
  AppendMenu(wallpaper, MF_STRING, kCmdWallpaperCenter, "&Center");
  AppendMenu(wallpaper, MF_STRING, kCmdWallpaperTile, "&Tile");
  AppendMenu(wallpaper, MF_STRING, kCmdWallpaperStretch, "&Stretch");
  AppendMenu(wallpaper, MF_STRING, kCmdWallpaperRestore, "&Restore");
  AppendMenu(tools, MF_POPUP, reinterpret_cast<UINT_PTR>(wallpaper), "Set &Wall Paper");
  AppendMenu(tools, MF_STRING, kCmdProperties, "&Properties");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(tools), "&Tools");
  HMENU help = CreatePopupMenu();
  AppendMenu(help, MF_STRING, kCmdManual, "&Manual\tF1");
  AppendMenu(help, MF_STRING, kCmdAbout, "&About ZunAlbum...");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), "&Help");
  return bar;
}

}  // namespace

// Returns an empty string for a drop that carries no file and ignores those after the first. The
// handle is released here in either case, so the caller must not use it again.
std::string TakeFirstDroppedPath(HDROP drop) {
  std::string path;
  if (DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0) > 0) {
    // The query returns the length without the terminator, hence the extra character; the second
    // call returns what it copied, and resizing to that drops the null. For "C:\a.bmp" the string
    // goes to 9 and back to 8.
    path.resize(DragQueryFile(drop, 0, nullptr, 0) + 1);
    path.resize(DragQueryFile(drop, 0, path.data(), static_cast<UINT>(path.size())));
  }
  DragFinish(drop);
  return path;
}

void ShowAboutBox(HWND owner) {
  MessageBox(owner, "ZunAlbum Version 1.1.0.6", "About ZunAlbum", MB_OK | MB_ICONINFORMATION);
}

// Does nothing when the window has no widget.
void ShowAlbumIcon(HWND window, UINT icon) {
  // The window layer has no class or sheet icon: the picture goes to the window's widget
  // (the frame round the client area of a window with a menu bar).
  if (QWidget* widget = zun::ui::WidgetOf(window)) {
    widget->window()->setWindowIcon(QIcon(QPixmap::fromImage(zun::ui::ImageOf(AlbumIcon(icon)))));
  }
}

// ---------------------------------------------------------------------------------------
// The frame.

CMainFrame::CMainFrame(std::string command_line, bool compact)
    : command_line_(std::move(command_line)), compact_(compact) {
  // cache_ is opened before items_ receives its address, so the item list starts with an open
  // cache. A missing DefaultPath leaves last_folder_ empty.
  CheckProfile();
  const std::filesystem::path data = GetAlbumDataFolder();
  cache_.Open(data / "Image.idx", data / "Image.dat");
  last_folder_ = ReadProfileString("DefaultPath").value_or("");
  options_ = AlbumOptions::Read();
  items_ = std::make_unique<CFolderItemList>(&cache_, selected_paths_);
}

// The viewer was built with a reference to this frame, so it goes first, while the frame's window
// and members still exist.
CMainFrame::~CMainFrame() {
  viewer_.reset();
  Destroy();
}

bool CMainFrame::CreateFrame() {
  zun::ui::WindowParams params;
  params.title = BrowserTitle();
  params.style = WS_OVERLAPPEDWINDOW;
  params.x = 40;
  params.y = 40;
  params.width = kFrameWidth;
  params.height = kFrameHeight;
  params.background = RGB(212, 208, 200);
  return zun::ui::Window::Create(params);
}

// The order matters: a bar's parent must have its handle before the bar is created, and view_
// comes last because Layout takes its presence as the sign that the rebar, status bar and dock
// exist. Layout requests from the dock before that have no effect.
void CMainFrame::OnCreate() {
  menu_ = BuildMenuBar();
  SetMenu(Handle(), menu_);
  rebar_ = std::make_unique<CChevronReBar>();
  rebar_->Create(Handle(), kReBarId);
  toolbar_ = std::make_unique<ButtonBar>();
  std::vector<ToolButton> buttons = {
      {kCmdBack, LoadAlbumString(61225)},
      {kCmdNext, LoadAlbumString(61226)},
      {kCmdUp, LoadAlbumString(61227)},
      {0, ""},
      {kCmdSaveAs, LoadAlbumString(61228)},
      {kCmdCopy, LoadAlbumString(61229)},
      {kCmdCut, LoadAlbumString(61230)},
      {kCmdPaste, LoadAlbumString(61231)},
      {kCmdDelete, LoadAlbumString(61232)},
      {0, ""},
      {kCmdOptions, LoadAlbumString(kIdsOptions)},
      {kCmdProperties, LoadAlbumString(kIdsProperties)},
      {kCmdWallpaper, LoadAlbumString(61235), true},
      {kCmdAbout, LoadAlbumString(61236)},
  };
  toolbar_->Create(rebar_->Handle(), kToolbarBarId, std::move(buttons));
  rebar_->SetBand(toolbar_.get());
  // view_ is still null here, so the callback looks it up when it is called rather than capturing
  // it now.
  rebar_->SetRestorable([this] { return view_ && view_->Painter().Restorable(); });
  status_ = std::make_unique<StatusBar>();
  status_->Create(Handle(), kStatusBarBarId, {0, 0, 30, 30, 30, 30, 150, 30});
  // The two docking bars, docked at the left in the first-run layout.
  dock_ = std::make_unique<BarDock>(Handle(), [this] { Layout(); });
  folder_bar_ = std::make_unique<CFolderListBar>(LoadAlbumString(kIdsFolderList));
  folder_bar_->CreateBar(*dock_, Handle());
  folder_list_ = std::make_unique<CFolderListDlg>(*this);
  folder_list_->Create(folder_bar_->Handle());
  folder_bar_->SetContent(folder_list_.get());
  folder_list_->SetEventsEnabled(true);
  preview_bar_ = std::make_unique<CPreviewBar>(*this, LoadAlbumString(kIdsPictureBrowser));
  preview_bar_->CreateBar(*dock_, Handle());
  preview_bar_->CreatePreview();
  dock_->Add(*folder_bar_, DockSide::Left);
  dock_->Add(*preview_bar_, DockSide::Left);
  view_ = std::make_unique<CBrowserView>(*this);
  view_->Create(Handle());
  // The sizes of the last run, and its layout once the album has closed normally.
  const bool has_run = ReadProfileInt("IsRun").value_or(0) != 0;
  // Until OnClose has stored IsRun as 1, the second argument picks the default layout; the first
  // names the current one in both cases.
  dock_->LoadState(kCurrentLayout, has_run ? kCurrentLayout : kDefaultLayout);
  ApplyMinimumTrackSize();
  ShowAlbumIcon(Handle());
  // F1, the accelerator of Help > Manual, anywhere in the frame.
  if (QWidget* widget = zun::ui::WidgetOf(Handle())) {
    // The widget owns the shortcut and deletes it. A high word of 1 is how Windows marks an
    // accelerator command; OnCommand checks for the manual again, so the key does nothing without
    // the file.
    auto* manual = new QShortcut(QKeySequence(Qt::Key_F1), widget);
    QObject::connect(manual, &QShortcut::activated, widget,
                     [hwnd = Handle()] { SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(kCmdManual, 1), 0); });
  }
  UpdateToolbar();
}

void CMainFrame::ApplyMinimumTrackSize() {
  // The window layer passes no WM_GETMINMAXINFO: the smallest tracking size goes straight
  // to the frame's widget, less the frame the desktop adds around the client area.
  QWidget* widget = zun::ui::WidgetOf(Handle()) != nullptr ? zun::ui::WidgetOf(Handle())->window() : nullptr;
  if (widget == nullptr) return;
  // Qt's minimum size excludes the desktop's frame. If that frame adds 16 by 39 pixels, the
  // widget's minimum becomes 384 by 261; a frame larger than the limit gives 0 instead of a
  // negative size.
  const QSize extra = widget->frameGeometry().size() - widget->size();
  widget->setMinimumSize(std::max(kMinTrackWidth - extra.width(), 0), std::max(kMinTrackHeight - extra.height(), 0));
}

// Gives the rebar the top strip and the status bar the bottom one, lets the dock place its bars in
// between, and gives the view the rectangle the dock returns.
void CMainFrame::Layout() {
  if (!view_) return;
  RECT client;
  GetClientRect(Handle(), &client);
  const int width = client.right;
  const int height = client.bottom;
  MoveWindow(rebar_->Handle(), 0, 0, width, ButtonBar::kHeight, TRUE);
  MoveWindow(status_->Handle(), 0, height - StatusBar::kHeight, width, StatusBar::kHeight, TRUE);
  // In a very low window the bottom edge would rise above the top one. With bars 30 and 20 high
  // and a client height of 40, 20 is lifted to 30, so the area is empty but not inverted.
  const RECT area{0, ButtonBar::kHeight, width, std::max<LONG>(height - StatusBar::kHeight, ButtonBar::kHeight)};
  const RECT view = dock_->Layout(area);
  MoveWindow(view_->Handle(), view.left, view.top, view.right - view.left, view.bottom - view.top, TRUE);
}

// Reads as hidden while there is no dock yet.
bool CMainFrame::FolderBarVisible() const {
  return dock_ && dock_->Visible(*folder_bar_);
}

bool CMainFrame::PreviewBarVisible() const {
  return dock_ && dock_->Visible(*preview_bar_);
}

void CMainFrame::ShowFolderBar(bool show) {
  dock_->Show(*folder_bar_, show);
}

void CMainFrame::ShowPreviewBar(bool show) {
  dock_->Show(*preview_bar_, show);
}

// Remembers which bars were showing, once per viewer session. Without the early return a second
// call would record both as hidden, and RestoreBarsAfterViewer would bring neither back.
void CMainFrame::HideBarsForViewer() {
  if (bars_hidden_for_viewer_) return;
  bars_hidden_for_viewer_ = true;
  folder_bar_before_viewer_ = FolderBarVisible();
  preview_bar_before_viewer_ = PreviewBarVisible();
  if (folder_bar_before_viewer_) ShowFolderBar(false);
  if (preview_bar_before_viewer_) ShowPreviewBar(false);
}

// Shows again just the bars that were visible before, so one the user had closed stays closed.
// Without a preceding hide it does nothing, which lets OnClose call it unconditionally.
void CMainFrame::RestoreBarsAfterViewer() {
  if (!bars_hidden_for_viewer_) return;
  bars_hidden_for_viewer_ = false;
  if (folder_bar_before_viewer_) ShowFolderBar(true);
  if (preview_bar_before_viewer_) ShowPreviewBar(true);
}

// Needs the child windows from OnCreate. A false result means the viewer could not be made, and
// main then ends without entering the event loop.
bool CMainFrame::Start() {
  if (compact_) MoveWindow(Handle(), 0, 0, kCompactWidth, kCompactHeight, TRUE);
  // The frame shows at once; the start folder fills it as its pictures load.
  ShowWindow(Handle(), SW_SHOW);
  UpdateWindow(Handle());
  // Opening the start folder below blocks until its pictures are loaded, so the empty frame has to
  // reach the screen first.
  ShowPaintsNow(Handle());
  // Sent, not posted: the folder must be loaded before EnsureViewWindow looks for a current
  // picture to show.
  if (!compact_) SendMessage(Handle(), WM_ALBUM_OPEN_START, kOpenStartMagic, 0);
  return EnsureViewWindow();
}

// Makes the viewer on first use and shows it if the current item is a picture; a folder or an
// empty list leaves it hidden. Later calls reuse the same viewer.
bool CMainFrame::EnsureViewWindow() {
  if (!viewer_) {
    viewer_ = std::make_unique<CViewWindow>(*this);
    if (!viewer_->CreateViewer()) {
      // Dropping the half-made object lets a later call try again.
      viewer_.reset();
      return false;
    }
  }
  const FolderContents* contents = items_->Contents();
  const FolderItem* current = contents != nullptr ? contents->Current() : nullptr;
  if (current != nullptr && !current->IsFolder()) view_->ShowViewer();
  return true;
}

// Empties the grid and its layout first, so that nothing drawn or hit-tested meanwhile refers to
// the old items, then loads the new folder while painting as it goes.
void CMainFrame::ChangeFolder(const std::string& path) {
  view_->Painter().Layout().Reset();
  view_->ForgetLastHit();
  items_->Clear();
  UpdatePictureInfo();
  InvalidateRect(view_->Handle(), nullptr, TRUE);
  up_flag_ = true;
  std::string folder = path;
  // "C:\Pics" becomes "C:\Pics\", a path that already ends in either slash is kept, and an empty
  // path becomes a lone backslash.
  if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) folder += '\\';
  folder_list_->SetCurrentPath(folder);
  history_.Visit(folder);
  // Kept without the separator; OnClose may store it as DefaultPath.
  last_folder_ = TrimFolder(folder);
  std::unique_ptr<CProgressDlg> progress;
  // The grid fills and the bar counts on the screen while the pictures load.
  PaintPacer pacer;
  items_->LoadFolder(
      folder,
      [&](int total) {
        // The dialog exists only if the loader reports a total and show_progress_ is on, which
        // HandOff turns off; hence the null test at each step.
        if (show_progress_) progress = CProgressDlg::Open(Handle(), LoadAlbumString(kIdsProcessing), total);
      },
      [&] {
        if (progress) progress->Step();
        // The pacer limits how often the grid is repainted, so a folder with many pictures isn't
        // slowed by a paint per item.
        if (pacer.Due()) {
          InvalidateRect(view_->Handle(), nullptr, FALSE);
          ShowPaintsNow();
        }
      });
  progress.reset();
  // The paints during the load showed the grid as it was then.
  InvalidateRect(view_->Handle(), nullptr, TRUE);
  view_->ScrollTo(0);
  // The new folder starts with no picture chosen, so the UpdateToolbar call below greys the
  // picture commands.
  picture_flag_ = false;
  UpdatePictureInfo();
  UpdateToolbar();
}

// Refills panes 2 to 5 from the item list and sizes them to their text. It runs on an empty list
// too, as in ChangeFolder just after Clear.
void CMainFrame::UpdatePictureInfo() {
  if (!status_) return;
  const StatusTexts texts = PictureInfo(items_->Contents());
  auto width_of = [this](const std::string& text) { return status_->PaneWidth(text); };
  status_->SetPane(2, texts.total, width_of(texts.total));
  status_->SetPane(3, texts.file, width_of(texts.file));
  // This pane also carries the kind icon, so a name 100 pixels wide gets 118; with no name the
  // pane shrinks to 0.
  status_->SetPane(4, texts.name, texts.name.empty() ? 0 : width_of(texts.name) + 18);
  status_->SetPaneIcon(4, AlbumIcon(KindIconId(texts.kind)));
  status_->SetPane(5, texts.picture, width_of(texts.picture));
  // The preview follows the current picture.
  if (preview_bar_ && preview_bar_->PictureWindow() != nullptr)
    InvalidateRect(preview_bar_->PictureWindow(), nullptr, FALSE);
}

// Copies the flags, the history state and the bar visibility to the toolbar and menu. Nothing here
// watches them, so code that changes one has to call this afterwards.
void CMainFrame::UpdateToolbar() {
  if (!toolbar_) return;
  const bool picture = picture_flag_;
  toolbar_->Enable(kCmdBack, history_.CanGoBack());
  toolbar_->Enable(kCmdNext, history_.CanGoNext());
  toolbar_->Enable(kCmdUp, up_flag_);
  for (UINT command : {kCmdSaveAs, kCmdCopy, kCmdCut, kCmdDelete, kCmdProperties, kCmdWallpaper}) {
    toolbar_->Enable(command, picture);
  }
  toolbar_->Enable(kCmdPaste, paste_flag_);
  if (menu_ != nullptr) {
    auto enable = [this](UINT command, bool on) {
      EnableMenuItem(menu_, command, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED));
    };
    enable(kCmdBack, history_.CanGoBack());
    enable(kCmdNext, history_.CanGoNext());
    enable(kCmdUp, up_flag_);
    for (UINT command : {kCmdSaveAs, kCmdCopy, kCmdCut, kCmdDelete, kCmdProperties, kCmdWallpaperCenter,
                         kCmdWallpaperTile, kCmdWallpaperStretch, kCmdShowViewer}) {
      enable(command, picture);
    }
    enable(kCmdPaste, paste_flag_);
    // Looked up at each update, so a manual added or removed while the album runs is noticed at
    // the next one.
    enable(kCmdManual, ManualExists());
    // Depends on the painter alone, not on a chosen picture: a wallpaper can be restored with
    // nothing selected.
    enable(kCmdWallpaperRestore, view_ && view_->Painter().Restorable());
    CheckMenuItem(menu_, kCmdShowFolderList, MF_BYCOMMAND | (FolderBarVisible() ? MF_CHECKED : MF_UNCHECKED));
    CheckMenuItem(menu_, kCmdShowBrowser, MF_BYCOMMAND | (PreviewBarVisible() ? MF_CHECKED : MF_UNCHECKED));
  }
}

// Merges requests: five calls before the message is handled cause one refresh.
void CMainFrame::PostRefresh() {
  if (refresh_posted_) return;
  refresh_posted_ = true;
  PostMessage(Handle(), WM_ALBUM_REFRESH, 0, 0);
}

// False sends the caller on to the start folder. A missing path does so silently; one that exists
// but can't be opened warns first.
bool CMainFrame::OpenCommandLineFolder() {
  const std::string argument = CommandLineArgument(command_line_);
  if (argument.empty()) return false;
  std::error_code ec;
  if (!std::filesystem::exists(zun::win::HostPath(argument), ec)) return false;
  if (folder_list_->GoToPath(argument)) return true;
  Warn(kIdsDirectoryNotFound);
  return false;
}

// Picks "My Pictures" beside the program if it is a directory, then the stored DefaultPath, then
// the user's picture folder, which is stored for the next run. ready_ stays false throughout, so
// hand-offs arriving during the load are queued.
void CMainFrame::OpenStartFolder() {
  ready_ = false;
  std::string start;
  const std::string program = ProgramFolder();
  std::error_code ec;
  if (!program.empty() && std::filesystem::is_directory(zun::win::HostPath(program + "My Pictures"), ec)) {
    start = program + "My Pictures";
  } else {
    start = ReadProfileString("DefaultPath").value_or("");
    if (start.empty()) {
      start = MyPicturesFolder();
      WriteProfileString("DefaultPath", start);
    }
  }
  // The command line is tried first; start is opened only when that fails.
  if (!OpenCommandLineFolder() && !folder_list_->GoToPath(start)) Warn(kIdsDirectoryNotFound);
  ready_ = true;
  RunPendingHandOffs();
}

// Brings the grid to the folder named by the settings file that data selects, and down to the
// newly delivered picture. The viewer is hidden first so the grid can be seen, and the progress
// dialog is suppressed for the duration.
void CMainFrame::HandOff(ULONG_PTR data, const std::string& path) {
  ready_ = false;
  if (viewer_ && IsWindowVisible(viewer_->Handle())) viewer_->HideViewer();
  const std::string settings = HandOffSettingsFile(data);
  show_progress_ = false;
  const std::string capture = CaptureFolder(settings);
  // ChangeFolder sets the current path with a final separator, so it is trimmed before the
  // comparison; letter case is ignored. A mismatch costs a full folder change, a match just a
  // refresh.
  const std::string current = TrimFolder(folder_list_->CurrentPath());
  if (!zun::win::EqualsIgnoreCase(capture, current)) {
    if (!folder_list_->GoToPath(capture)) Warn(kIdsDirectoryNotFound);
    UpdatePictureInfo();
  } else {
    folder_list_->Refresh();
    std::error_code ec;
    // If the picture isn't on disk at this point, the folder is read once more; otherwise the item
    // list is made to contain it.
    if (!std::filesystem::exists(zun::win::HostPath(path), ec)) {
      folder_list_->Refresh();
      view_->ScrollToBottom();
    } else {
      items_->EnsureItem(path);
      UpdateWindow(view_->Handle());
      InvalidateRect(view_->Handle(), nullptr, TRUE);
      view_->ScrollToBottom();
    }
    UpdatePictureInfo();
  }
  show_progress_ = true;
  ready_ = true;
  RunPendingHandOffs();
}

// Posts one message, not one per entry. Its handler runs a single hand-off, which ends by calling
// this again, so three waiting entries drain over three messages, with other messages handled in
// between.
void CMainFrame::RunPendingHandOffs() {
  if (!pending_.empty()) PostMessage(Handle(), WM_ALBUM_HANDOFF_PENDING, 0, 0);
}

void CMainFrame::OnClose() {
  // Tells OnCreate of the next run that there is a saved layout to load.
  if (ReadProfileInt("IsRun").value_or(0) == 0) WriteProfileInt("IsRun", 1);
  // The bars are saved as the browser shows them, not as the viewer left them.
  RestoreBarsAfterViewer();
  dock_->SaveSizes(kCurrentLayout);
  dock_->SaveLayout(kCurrentLayout);
  // With this option at 1 the next start can reopen the folder shown last; otherwise DefaultPath
  // is left as it is.
  if (options_.default_directory == 1) WriteProfileString("DefaultPath", last_folder_);
  if (viewer_) viewer_->Destroy();
  Destroy();
}

// Needs a current picture; with an empty list or a folder as the current item no sheet opens.
void CMainFrame::ShowProperties() {
  const FolderContents* contents = items_->Contents();
  const FolderItem* current = contents != nullptr ? contents->Current() : nullptr;
  if (current == nullptr || current->IsFolder()) return;
  CProperty page(*contents, view_->Painter());
  // Made after its page, the sheet goes before it.
  zun::ui::PropertySheet sheet(LoadAlbumString(kIdsProperties));
  sheet.AddPage(page);
  sheet.DoModal(Handle());
}

// Handles menu, toolbar and F1 commands alike; code is the high word of wParam and matters just
// for the wallpaper button.
void CMainFrame::OnCommand(UINT command, WORD code) {
  switch (command) {
    case kCmdOptions:
      RunOptionsSheet(Handle(), options_, last_folder_, true);
      UpdateToolbar();
      break;
    case kCmdProperties:
      ShowProperties();
      break;
    case kCmdBack:
    case kCmdNext: {
      const std::string target = history_.Neighbour(folder_list_->CurrentPath(), command == kCmdNext);
      // An empty target means there is no neighbour in that direction.
      if (!target.empty()) folder_list_->GoToPath(target);
      break;
    }
    case kCmdUp:
      folder_list_->GoUp();
      break;
    case kCmdWallpaper:
      if (code == kDropDownCode) {
        PopMenuBelow(CreateDropDownMenu(kCmdWallpaper, view_->Painter().Restorable()), toolbar_->Handle(),
                     toolbar_->ButtonRect(kCmdWallpaper), Handle());
      } else {
        // A plain click on the button passes mode 2, while its arrow opens the menu instead.
        view_->OnWallpaper(2, false);
      }
      break;
    case kCmdWallpaperCenter:
    case kCmdWallpaperTile:
    case kCmdWallpaperStretch:
      // The mode is the distance from the first id, so the three ids must stay consecutive in this
      // order: Center 0, Tile 1, Stretch 2.
      view_->OnWallpaper(static_cast<int>(command - kCmdWallpaperCenter), false);
      break;
    case kCmdWallpaperRestore:
      view_->OnWallpaper(0, true);
      break;
    case kCmdSaveAs:
      view_->OnSaveAs();
      break;
    case kCmdCopy:
    case kCmdCut:
      view_->OnCopyOrCut(command == kCmdCut);
      break;
    case kCmdPaste:
      view_->OnPaste();
      break;
    case kCmdDelete:
      view_->OnDelete();
      break;
    case kCmdShowViewer:
      view_->ShowViewer();
      break;
    case kCmdShowFolderList:
      ShowFolderBar(!FolderBarVisible());
      // Brings the menu's check mark in line with the bar.
      UpdateToolbar();
      break;
    case kCmdShowBrowser:
      ShowPreviewBar(!PreviewBarVisible());
      UpdateToolbar();
      break;
    case kCmdManual: {
      if (!ManualExists()) break;  // the command is disabled then
      const std::string manual = ManualPath();
      const auto result =
          reinterpret_cast<INT_PTR>(ShellExecute(Handle(), "open", manual.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
      if (result == SE_ERR_NOASSOC) {
        MessageBox(nullptr, LoadAlbumString(kIdsInstallReader).c_str(), kWarningCaption, MB_OK | MB_ICONWARNING);
      }
      break;
    }
    case kCmdAbout:
      ShowAboutBox(Handle());
      break;
    case kCmdExit:
      // Posted, so closing starts after this command has returned and takes the same path through
      // OnClose as the window's close button.
      PostMessage(Handle(), WM_CLOSE, 0, 0);
      break;
    default:
      break;
  }
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      OnCreate();
      return 0;
    case WM_SIZE:
      Layout();
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_COPYDATA: {
      const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      if (copy == nullptr) return 0;
      // The path is read only within the bytes the message carries.
      const char* bytes = static_cast<const char*>(copy->lpData);
      // Stops at the first null or at cbData, whichever comes first, so an unterminated path is
      // cut at the end of the data. The string is a copy because the sender's buffer is valid only
      // during this message.
      const std::size_t length = bytes != nullptr ? strnlen(bytes, copy->cbData) : 0;
      std::string path(bytes != nullptr ? bytes : "", length);
      if (!ready_) {
        // Busy (a save question, a folder load): handled once the album is ready again.
        pending_.push_back({copy->dwData, std::move(path)});
        return TRUE;
      }
      HandOff(copy->dwData, path);
      return TRUE;
    }
    case WM_ALBUM_HANDOFF_PENDING: {
      // If the album has become busy again, the entry stays queued.
      if (!ready_ || pending_.empty()) return 0;
      // Taken out of the queue before HandOff runs, since that checks pending_ at its end and
      // would otherwise post for the same entry again.
      PendingHandOff next = std::move(pending_.front());
      pending_.erase(pending_.begin());
      HandOff(next.data, next.path);
      return 0;
    }
    case WM_ALBUM_OPEN_START:
      // The magic value keeps a stray message with this number from reloading the folder.
      if (wParam == kOpenStartMagic && ready_) OpenStartFolder();
      return 0;
    case WM_ZUN_ALBUM_QUIT:
      quit_ = true;
      // The viewer is closed synchronously before the frame's own close is queued; the IsWindow
      // test covers a frame that is gone by then.
      if (viewer_) SendMessage(viewer_->Handle(), WM_CLOSE, 0, 0);
      if (IsWindow(Handle())) PostMessage(Handle(), WM_CLOSE, 0, 0);
      return 0;
    case WM_ALBUM_REFRESH:
      // Cleared before the refresh, so a request made while it runs posts a new message instead of
      // being lost.
      refresh_posted_ = false;
      folder_list_->Refresh();
      return 0;
    case WM_KILLFOCUS:
      // A key released while another window has the focus isn't reported here, so a held modifier
      // would otherwise seem stuck.
      if (view_) view_->ClearModifiers();
      return zun::ui::Window::WindowProc(message, wParam, lParam);
    case WM_CLOSE:
      OnClose();
      return 0;
    case WM_DESTROY:
      // Ends the event loop in main, so the program exits with the frame.
      QCoreApplication::quit();
      return 0;
    default:
      return zun::ui::Window::WindowProc(message, wParam, lParam);
  }
}

}  // namespace zun::album
