/*
 * Shows the open folder as a scrolling grid and turns mouse, keyboard and drop input into
 * selection, navigation and file commands. The frame owns the items and the painter lays them out
 * and draws them; a grid position minus scroll_y_ is a window position. Painting also renews the
 * grid's height, the column count and the scroll bar, and later scrolling relies on those values.
 * Copy and cut only note paths in clipboard_, and paste carries them out. Paste, delete and
 * save-as finish by refreshing the folder list.
 */
#include <algorithm>
#include <cstdlib>

#include "album/bars.h"
#include "album/main_frame.h"
#include "album/save_as_dialog.h"
#include "album/strings.h"
#include "album/viewer_window.h"
#include "progress_dialog.h"
#include "ui/controls.h"
#include "ui/drag_source.h"
#include "ui/user.h"
#include "win/msgbox.h"
#include "win/paths.h"

namespace zun::album {
namespace {

constexpr int kScrollBarId = 0x3001;
constexpr int kScrollBarWidth = 16;
// The grid is laid out at least this wide: a view 120 pixels wide leaves 104 beside the scroll
// bar, and 110 is used.
constexpr int kMinTotalWidth = 110;
constexpr COLORREF kViewBackground = RGB(212, 208, 200);
// How far the mouse moves with the button held before a press becomes a drag (the
// system's drag distance).
constexpr int kDragDistance = 4;

bool KeyHeld(int key) {
  // The high bit tells that the key is down; the low bit is only its toggle state.
  return (GetKeyState(key) & 0x8000) != 0;
}

// Answers the questions Paste raises while it runs, by message box. Closing the overwrite question
// counts as a refusal, since only OK returns true.
class BoxPrompts final : public PastePrompts {
 public:
  bool AskOverwrite(const std::string& target) override {
    return MessageBox(nullptr, FormatAlbumString(kIdsOverwrite, target.c_str()).c_str(), kWarningCaption,
                      MB_OKCANCEL | MB_ICONQUESTION) == IDOK;
  }
  void AccessDenied(const std::string& target) override {
    MessageBox(nullptr, FormatAlbumString(kIdsAccessDenied, target.c_str()).c_str(), kWarningCaption,
               MB_OK | MB_ICONWARNING);
  }
};

}  // namespace

// The painter keeps a callback that holds a reference to the frame, so the frame must outlive this
// view.
CBrowserView::CBrowserView(CMainFrame& frame)
    : frame_(frame), painter_(frame.Items(), [&frame] { frame.PostRefresh(); }) {}

CBrowserView::~CBrowserView() {
  // The picture is released and the window destroyed while this object is still whole, so messages
  // sent during destruction find its members alive.
  painter_.FreePicture();
  Destroy();
}

bool CBrowserView::Create(HWND parent) {
  zun::ui::WindowParams params = ChildWindowParams(parent, 0xE900, 400, 300);
  params.background = kViewBackground;
  if (!zun::ui::Window::Create(params)) return false;
  zun::ui::ControlTemplate bar{zun::ui::ControlKind::ScrollBar, kScrollBarId, "", 0, 0, 0, 0, SBS_VERT};
  // Placed for the starting size of 400 by 300; WM_SIZE moves it afterwards. Until this assignment
  // scroll_bar_ is empty, which is why the size handler and UpdateScrollBar test it.
  scroll_bar_ = zun::ui::CreateControl(bar, Handle(), RECT{380, 0, 400, 300});
  DragAcceptFiles(Handle(), TRUE);
  return true;
}

// Only the first dropped path counts. GoToPath has to come before ShowViewer, which works on the
// folder's current item and does nothing if that is not a picture.
void CBrowserView::OnDropFiles(HDROP drop) {
  const DroppedPath dropped = ClassifyDrop(TakeFirstDroppedPath(drop));
  if (dropped.kind == DropKind::Nothing) return;
  frame_.FolderList().GoToPath(dropped.path);
  // A picture comes up in the viewer once its folder is open with it current.
  if (dropped.kind == DropKind::Picture) ShowViewer();
}

void CBrowserView::UpdateScrollBar() {
  if (!scroll_bar_) return;
  RECT client;
  GetClientRect(Handle(), &client);
  // The range is the part of the grid that does not fit: 1000 pixels in a view of 300 give 700.
  // When everything fits it is 0 and the bar is hidden.
  const int range = std::max(grid_height_ - client.bottom, 0);
  // The range goes first because the control limits a position to the range it has at that moment.
  SendMessage(scroll_bar_->Handle(), SBM_SETRANGE, 0, range);
  SendMessage(scroll_bar_->Handle(), SBM_SETPOS, static_cast<WPARAM>(scroll_y_), TRUE);
  ShowWindow(scroll_bar_->Handle(), range > 0 ? SW_SHOW : SW_HIDE);
}

// Limits the target to the grid, so callers may pass any value: with a height of 1000 and a view
// of 300, 900 becomes 700 and -50 becomes 0. The limit uses the height last stored by Paint or
// ScrollToBottom.
void CBrowserView::ScrollTo(int y) {
  RECT client;
  GetClientRect(Handle(), &client);
  const int limit = std::max(grid_height_ - client.bottom, 0);
  const int clamped = std::clamp(y, 0, limit);
  if (clamped == scroll_y_) return;
  scroll_y_ = clamped;
  UpdateScrollBar();
  InvalidateRect(Handle(), nullptr, TRUE);
}

void CBrowserView::ScrollToBottom() {
  RECT client;
  GetClientRect(Handle(), &client);
  const FolderContents* contents = frame_.Items().Contents();
  // Lays the grid out now instead of waiting for a paint, because the stored height may predate a
  // change in the number of items. The width is worked out as in Paint, so both arrive at the same
  // rows.
  grid_height_ = painter_.Layout().Layout(contents != nullptr ? contents->ItemCount() : 0,
                                          std::max<int>(client.right - kScrollBarWidth, kMinTotalWidth));
  // The full height lies beyond the limit, and ScrollTo brings it back to the last position.
  ScrollTo(grid_height_);
}

void CBrowserView::Paint() {
  PAINTSTRUCT paint;
  HDC hdc = BeginPaint(Handle(), &paint);
  RECT client;
  GetClientRect(Handle(), &client);
  HBRUSH background = CreateSolidBrush(kViewBackground);
  FillRect(hdc, &client, background);
  DeleteObject(background);
  SetStretchBltMode(hdc, COLORONCOLOR);
  RECT grid = client;
  grid.right = std::max<int>(client.right - kScrollBarWidth, kMinTotalWidth);
  if (frame_.Items().Contents() != nullptr) {
    grid_height_ = painter_.PaintGrid(hdc, grid, scroll_y_);
    // The column count is known after the layout. The frame keeps it for the calls to Select,
    // which need it to move by rows.
    frame_.SetColumns(painter_.Layout().Columns());
  } else {
    // Without an open folder the picture's place and the height are cleared, so nothing from the
    // former grid lingers.
    painter_.SetPictureRect(RECT{});
    grid_height_ = 0;
  }
  EndPaint(Handle(), &paint);
  // Comes after the grid is drawn, since its range depends on the height just found.
  UpdateScrollBar();
}

// Converts the cell to window coordinates and adds 18 pixels below and one at the right. With
// scroll_y_ at 50, a cell ending at 200 is repainted down to 168. An index without a cell is
// ignored.
void CBrowserView::InvalidateItem(int index) {
  if (auto cell = painter_.Layout().CellRect(index)) {
    RECT area{cell->left, cell->top - scroll_y_, cell->right + 1, cell->bottom + 18 - scroll_y_};
    InvalidateRect(Handle(), &area, TRUE);
  }
}

// Items count from 1, so a lower hit means the point is on no item. Then the selection stays as it
// is, and only the picture flag and toolbar are brought up to date.
void CBrowserView::SelectAt(POINT point, SelectMode mode) {
  CFolderItemList& items = frame_.Items();
  FolderContents* contents = items.Contents();
  const int index = painter_.Layout().HitTest(POINT{point.x, point.y + scroll_y_});
  if (index >= 1) {
    // Hitting the same item again cancels the reload request that callers such as OnLeftButtonDown
    // made just before.
    painter_.SetReload(index != last_hit_);
    last_hit_ = index;
    // The old current item is marked before Select changes current_index; afterwards its place
    // would no longer be known here.
    if (contents != nullptr) InvalidateItem(contents->current_index);
    items.Select(index, mode, frame_.Columns());
    InvalidateItem(index);
    frame_.SetPictureFlag(!frame_.SelectedPaths().empty());
    // Toggle and block selection can change cells other than these two, so the whole view is
    // repainted.
    if (mode != SelectMode::Single) InvalidateRect(Handle(), nullptr, TRUE);
  } else {
    const FolderItem* current = contents != nullptr ? contents->Current() : nullptr;
    frame_.SetPictureFlag(current != nullptr && last_hit_ >= 1 && !current->IsFolder());
    if (current == nullptr) {
      frame_.UpdateToolbar();
      return;
    }
  }
  frame_.UpdateToolbar();
  // modifier_ is set by Shift, Ctrl and A in OnKeyDown. The first click on an item after that
  // repaints everything once and clears it.
  if (modifier_ && index >= 1) {
    modifier_ = false;
    InvalidateRect(Handle(), nullptr, TRUE);
  }
}

bool CBrowserView::OnSelectedPicture(POINT point) {
  FolderContents* contents = frame_.Items().Contents();
  if (contents == nullptr) return false;
  const FolderItem* item = contents->Item(painter_.Layout().HitTest(POINT{point.x, point.y + scroll_y_}));
  return item != nullptr && !item->IsFolder() && item->selected;
}

void CBrowserView::OnLeftButtonDown(POINT point, WPARAM keys) {
  SetFocus(Handle());
  // Control wins over Shift when both are held. Either the tracked flag or the message's own key
  // state is enough.
  const SelectMode mode = ctrl_ || (keys & MK_CONTROL) != 0  ? SelectMode::Toggle
                          : shift_ || (keys & MK_SHIFT) != 0 ? SelectMode::Block
                                                             : SelectMode::Single;
  drag_ = PendingDrag{};
  drag_.from = point;
  // A plain press on one of several selected pictures may be the start of dragging them all. The
  // selection is left alone, and narrowing it to this picture waits for the release.
  if (mode == SelectMode::Single && frame_.SelectedPaths().size() > 1 && OnSelectedPicture(point)) {
    drag_.armed = true;
    drag_.select_on_release = true;
    return;
  }
  painter_.SetReload(true);
  SelectAt(point, mode);
  frame_.UpdatePictureInfo();
  // Asked after the selection has changed: a press that just selected a picture can start a drag,
  // while a Ctrl press that deselected it cannot.
  drag_.armed = OnSelectedPicture(point);
}

void CBrowserView::OnMouseMove(POINT point, WPARAM keys) {
  if (!drag_.armed || (keys & MK_LBUTTON) == 0) return;
  // Both distances must stay within 4 pixels to remain a click. From 100, 100 a move to 104, 96
  // does nothing yet, and one to 105, 100 starts the drag.
  if (std::abs(point.x - drag_.from.x) <= kDragDistance && std::abs(point.y - drag_.from.y) <= kDragDistance) return;
  // Cleared before the drag begins, so a later move cannot start it again and a button release no
  // longer narrows the selection.
  drag_ = PendingDrag{};
  DragSelectedFiles();
}

void CBrowserView::OnLeftButtonUp() {
  const PendingDrag ended = drag_;
  drag_ = PendingDrag{};
  if (!ended.select_on_release) return;
  painter_.SetReload(true);
  // Selects at the point of the press, not at that of the release, which may lie a few pixels
  // away.
  SelectAt(ended.from, SelectMode::Single);
  frame_.UpdatePictureInfo();
}

void CBrowserView::DragSelectedFiles() {
  std::vector<std::string> files;
  for (const std::string& path : frame_.SelectedPaths()) files.push_back(zun::win::HostPath(path).string());
  if (files.empty()) return;
  // When dragger_ is set it receives the files in place of the system's drag and drop.
  if (dragger_) {
    dragger_(Handle(), files);
    return;
  }
  // The pictures are offered for copying: the album keeps its files.
  DWORD effect = DROPEFFECT_NONE;
  zun::ui::DoDragDrop(Handle(), zun::ui::DragData(std::move(files)), DROPEFFECT_COPY, &effect);
}

// Does nothing unless the current item is a picture and a viewer exists. These tests come before
// the frame is hidden, so a refused call leaves it on screen.
void CBrowserView::ShowViewer() {
  CViewWindow* viewer = frame_.Viewer();
  const FolderContents* contents = frame_.Items().Contents();
  const FolderItem* current = contents != nullptr ? contents->Current() : nullptr;
  if (viewer == nullptr || current == nullptr || current->IsFolder()) return;
  painter_.SetReload(true);
  frame_.HideBarsForViewer();
  ShowWindow(frame_.Handle(), SW_HIDE);
  viewer->ShowViewer();
}

// Acts on the current item rather than on a point, so Enter can share it; for the mouse, the first
// press of the double click has already chosen the item. The name ".." leads to the parent folder.
void CBrowserView::OnDoubleClick() {
  const FolderContents* contents = frame_.Items().Contents();
  const FolderItem* current = contents != nullptr ? contents->Current() : nullptr;
  if (current == nullptr) return;
  if (!current->IsFolder()) {
    ShowViewer();
  } else if (current->name == "..") {
    frame_.FolderList().GoUp();
  } else {
    frame_.FolderList().OpenSubfolder(current->name);
  }
}

void CBrowserView::OnCopyOrCut(bool cut) {
  // While the frame is hidden, as when the viewer has taken over, the command is ignored. Paste
  // and delete do the same.
  if (!IsWindowVisible(frame_.Handle())) return;
  if (!frame_.SelectedPaths().empty()) {
    clipboard_.paths = frame_.SelectedPaths();
    clipboard_.cut = cut;
    frame_.SetPasteFlag(true);
    ctrl_ = shift_ = false;
  } else {
    frame_.SetPasteFlag(false);
  }
  frame_.UpdateToolbar();
}

void CBrowserView::OnPaste() {
  if (!IsWindowVisible(frame_.Handle()) || clipboard_.Empty()) return;
  std::string folder = frame_.LastFolder();
  // Ends the folder with a separator so that file names can be appended. "C:\" has three
  // characters and already ends in one, so it stays; "C:\Pics" gets a backslash, and a path
  // starting with "/" gets a "/".
  if (folder.size() >= 4 || (!folder.empty() && folder.back() != '\\')) folder += folder[0] == '/' ? "/" : "\\";
  BoxPrompts prompts;
  // Read before Paste is handed the clipboard, so the flag below does not depend on what Paste
  // leaves in it.
  const bool was_cut = clipboard_.cut;
  if (Paste(clipboard_, folder, prompts) == PasteResult::Cancelled) return;
  // Copied files can be pasted again, while cut ones have been moved, so paste is switched off
  // after them.
  frame_.SetPasteFlag(!was_cut);
  frame_.FolderList().Refresh();
  ctrl_ = false;
  frame_.UpdateToolbar();
}

void CBrowserView::OnDelete() {
  if (!IsWindowVisible(frame_.Handle()) || frame_.SelectedPaths().empty()) return;
  if (frame_.Options().remove_confirm != 0 && MessageBox(nullptr, LoadAlbumString(kIdsConfirmDelete).c_str(),
                                                         kWarningCaption, MB_OKCANCEL | MB_ICONQUESTION) != IDOK) {
    return;
  }
  // A list of its own, so the progress count and the deletion work on the same fixed set of paths.
  const std::vector<std::string> paths = frame_.SelectedPaths();
  auto progress =
      CProgressDlg::Open(frame_.Handle(), LoadAlbumString(paths.size() == 1 ? kIdsDeletingFile : kIdsDeletingFiles),
                         static_cast<int>(paths.size()));
  PaintPacer pacer;
  // The callback advances the progress window, if one opened. Deleting runs inside this call
  // without going back to the message loop, so waiting paints are shown from here whenever the
  // pacer says one is due.
  DeleteFiles(paths, frame_.Options().true_delete != 0, [&] {
    if (progress) progress->Step();
    if (pacer.Due()) ShowPaintsNow();
  });
  // Closes the progress window before the folder is read again.
  progress.reset();
  frame_.FolderList().Refresh();
  // The key-up may have gone to the message box instead of this view, which would leave a modifier
  // stuck.
  ctrl_ = shift_ = false;
}

void CBrowserView::OnSaveAs() {
  FolderContents* contents = frame_.Items().Contents();
  const FolderItem* current = contents != nullptr ? contents->Current() : nullptr;
  if (current == nullptr || current->IsFolder()) return;
  // Pictures of any other depth are refused with a message that names theirs, before the dialog
  // opens.
  if (current->bit_count != 24) {
    MessageBox(nullptr, FormatAlbumString(kIdsBitCountRefused, current->bit_count).c_str(), kWarningCaption,
               MB_OK | MB_ICONWARNING);
    return;
  }
  RunSaveAsDialog(frame_.Handle(), *contents, current->width, current->height, nullptr, painter_);
  frame_.FolderList().Refresh();
}

void CBrowserView::OnWallpaper(int style, bool restore) {
  const int done = painter_.SetWallpaper(style, restore);
  // A result of 0 is reported only when setting a wallpaper; a restore that does nothing stays
  // silent.
  if (!restore && done == 0) {
    MessageBox(nullptr, LoadAlbumString(kIdsCantSetWallpaper).c_str(), kWarningCaption, MB_OK | MB_ICONWARNING);
  }
  frame_.UpdateToolbar();
}

void CBrowserView::OnRightButton(POINT point) {
  painter_.SetReload(true);
  // With several items selected the selection is kept, so the menu applies to all of them.
  // Otherwise the item under the pointer is selected first.
  if (frame_.SelectedPaths().size() <= 1) SelectAt(point, SelectMode::Single);
  frame_.UpdatePictureInfo();
  const FolderContents* contents = frame_.Items().Contents();
  const FolderItem* current = contents != nullptr ? contents->Current() : nullptr;
  const int index = painter_.Layout().HitTest(POINT{point.x, point.y + scroll_y_});
  HMENU menu = CreatePopupMenu();
  // On no item, the menu offers Paste and the choice of windows.
  if (index < 1) {
    AppendMenu(menu, MF_STRING | (clipboard_.Empty() ? MF_GRAYED : 0), kCmdPaste, "Paste");
    HMENU view = CreatePopupMenu();
    AppendMenu(view, MF_STRING | (frame_.FolderBarVisible() ? MF_CHECKED : 0), kCmdShowFolderList,
               "Show Folder List Window");
    AppendMenu(view, MF_STRING, kCmdShowBrowser, "Show Browser Window");
    AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(view), "View");
  } else if (current != nullptr && current->IsFolder()) {
    // A folder has no menu, and the empty one made above must not leak.
    DestroyMenu(menu);
    return;
  } else if (frame_.SelectedPaths().size() < 2) {
    AppendMenu(menu, MF_STRING, kCmdShowViewer, "Show With View Window");
    AppendMenu(menu, MF_STRING, kCmdCopy, "Copy");
    AppendMenu(menu, MF_STRING, kCmdCut, "Cut");
    AppendMenu(menu, MF_STRING, kCmdSaveAs, "Save As...");
    HMENU wallpaper = CreatePopupMenu();
    AppendMenu(wallpaper, MF_STRING, kCmdWallpaperCenter, "Center");
    AppendMenu(wallpaper, MF_STRING, kCmdWallpaperTile, "Tile");
    AppendMenu(wallpaper, MF_STRING, kCmdWallpaperStretch, "Stretch");
    AppendMenu(wallpaper, MF_STRING | (painter_.Restorable() ? 0 : MF_GRAYED), kCmdWallpaperRestore, "Restore");
    AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(wallpaper), "Set Wall Paper");
    AppendMenu(menu, MF_STRING, kCmdDelete, "Delete");
    AppendMenu(menu, MF_STRING, kCmdProperties, "Properties");
  } else {
    AppendMenu(menu, MF_STRING, kCmdCopy, "Copy");
    AppendMenu(menu, MF_STRING, kCmdCut, "Cut");
    AppendMenu(menu, MF_STRING, kCmdDelete, "Delete");
  }
  POINT screen = point;
  ClientToScreen(Handle(), &screen);
  // The menu needs screen coordinates. The frame is the owner, so the chosen command reaches it as
  // WM_COMMAND, like one from the toolbar.
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, screen.x, screen.y, 0, frame_.Handle(), nullptr);
  // Destroys the attached submenus as well.
  DestroyMenu(menu);
}

void CBrowserView::OnKeyDown(UINT key) {
  CFolderItemList& items = frame_.Items();
  FolderContents* contents = items.Contents();
  RECT client;
  GetClientRect(Handle(), &client);
  switch (key) {
    case VK_TAB:
      frame_.FolderList().Refresh();
      break;
    case VK_RETURN:
      OnDoubleClick();
      break;
    case VK_SHIFT:
      shift_ = modifier_ = true;
      break;
    case VK_CONTROL:
      ctrl_ = modifier_ = true;
      break;
    case VK_PRIOR:
      ScrollTo(scroll_y_ - client.bottom);
      break;
    case VK_NEXT:
      ScrollTo(scroll_y_ + client.bottom);
      break;
    case VK_END:
      if (contents != nullptr) {
        // Items count from 1, so the item count is also the index of the last one.
        items.Select(contents->ItemCount(), SelectMode::Single, frame_.Columns());
        ScrollTo(grid_height_);
        InvalidateRect(Handle(), nullptr, TRUE);
        frame_.UpdateToolbar();
      }
      break;
    case VK_HOME:
      if (contents != nullptr) {
        items.Select(1, SelectMode::Single, frame_.Columns());
        ScrollTo(0);
        InvalidateRect(Handle(), nullptr, TRUE);
        frame_.UpdateToolbar();
      }
      break;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: {
      if (contents == nullptr) break;
      // The cell being left is marked before Select moves the current index, and the new one after
      // it.
      InvalidateItem(contents->current_index);
      if (frame_.SelectedPaths().size() > 1) InvalidateRect(Handle(), nullptr, TRUE);
      const SelectMode mode = key == VK_LEFT    ? SelectMode::Left
                              : key == VK_RIGHT ? SelectMode::Right
                              : key == VK_UP    ? SelectMode::Up
                                                : SelectMode::Down;
      items.Select(contents->current_index, mode, frame_.Columns());
      InvalidateItem(contents->current_index);
      if (auto cell = painter_.Layout().CellRect(contents->current_index)) {
        // Scrolls one row when the new cell is partly above the view: a top of 90 with scroll_y_
        // at 100 gives -10. Down does the same at the lower edge, counting 17 pixels below the
        // cell as part of it.
        if (key == VK_UP && cell->top - scroll_y_ < 0) ScrollTo(scroll_y_ - kRowPitch);
        if (key == VK_DOWN && cell->bottom + 17 - scroll_y_ > client.bottom) ScrollTo(scroll_y_ + kRowPitch);
      }
      if (shift_ || ctrl_) InvalidateRect(Handle(), nullptr, TRUE);
      break;
    }
    case VK_DELETE:
      OnDelete();
      break;
    case 'A':
      modifier_ = true;
      // ctrl_ misses a Ctrl press that went to another window, so the keyboard state is asked too.
      if (ctrl_ || KeyHeld(VK_CONTROL)) {
        if (contents != nullptr) items.Select(contents->ItemCount(), SelectMode::All, frame_.Columns());
        InvalidateRect(Handle(), nullptr, TRUE);
        frame_.SetPictureFlag(!frame_.SelectedPaths().empty());
        frame_.UpdateToolbar();
      }
      break;
    case 'C':
    case 'X':
    case 'V':
    case 'D':
    case 'S':
      if (ctrl_ || KeyHeld(VK_CONTROL)) {
        const UINT command = key == 'C'   ? kCmdCopy
                             : key == 'X' ? kCmdCut
                             : key == 'V' ? kCmdPaste
                             : key == 'D' ? kCmdDelete
                                          : kCmdSaveAs;
        // Goes through the frame's command handling, the same way as a choice from a menu or the
        // toolbar.
        SendMessage(frame_.Handle(), WM_COMMAND, command, 0);
      }
      break;
    case VK_F1 + 4:  // F5
      frame_.FolderList().Refresh();
      break;
    default:
      break;
  }
}

LRESULT CBrowserView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_SIZE:
      if (scroll_bar_) {
        // The bar keeps to the right edge at full height: a client width of 400 puts it at 384. In
        // a view narrower than the bar it stays at 0.
        MoveWindow(scroll_bar_->Handle(), std::max(LOWORD(lParam) - kScrollBarWidth, 0), 0, kScrollBarWidth,
                   HIWORD(lParam), TRUE);
      }
      InvalidateRect(Handle(), nullptr, TRUE);
      return 0;
    case WM_LBUTTONDOWN:
      OnLeftButtonDown(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, wParam);
      return 0;
    case WM_MOUSEMOVE:
      OnMouseMove(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, wParam);
      return 0;
    case WM_LBUTTONUP:
      OnLeftButtonUp();
      return 0;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_LBUTTONDBLCLK:
      OnDoubleClick();
      return 0;
    case WM_RBUTTONDOWN:
      OnRightButton(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      return 0;
    case WM_KEYDOWN:
      OnKeyDown(static_cast<UINT>(wParam));
      return 0;
    case WM_KEYUP:
      if (wParam == VK_SHIFT) shift_ = false;
      if (wParam == VK_CONTROL) ctrl_ = false;
      return 0;
    case WM_MOUSEWHEEL:
      // One notch of 120 moves one row, and turning away from the user scrolls up. Multiplying
      // before dividing keeps finer steps: a delta of 60 moves half a row.
      ScrollTo(scroll_y_ - GET_WHEEL_DELTA_WPARAM(wParam) * kRowPitch / WHEEL_DELTA);
      return 0;
    case WM_VSCROLL: {
      RECT client;
      GetClientRect(Handle(), &client);
      switch (LOWORD(wParam)) {
        case SB_LINEUP:
          ScrollTo(scroll_y_ - kRowPitch);
          break;
        case SB_LINEDOWN:
          ScrollTo(scroll_y_ + kRowPitch);
          break;
        case SB_PAGEUP:
          ScrollTo(scroll_y_ - client.bottom);
          break;
        case SB_PAGEDOWN:
          ScrollTo(scroll_y_ + client.bottom);
          break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
          // The bar's range is set in pixels, so the thumb's position is the scroll offset itself.
          ScrollTo(static_cast<SHORT>(HIWORD(wParam)));
          break;
        default:
          break;
      }
      return 0;
    }
    default:
      return zun::ui::Window::WindowProc(message, wParam, lParam);
  }
}

}  // namespace zun::album
