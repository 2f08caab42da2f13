/*
 * Runs the viewer window: menu, toolbar, status bar and the child view that shows the picture.
 * Menu, toolbar, keys and wheel meet in OnCommand, which changes the model and then repaints; the
 * slide timer calls Navigate directly. Painting runs from the child's WM_PAINT through
 * PaintPicture, which also refreshes the status bar. The painter, item list and options come from
 * the main frame. Leaving the viewer hides the window rather than destroying it, and both leaving
 * and changing pictures first go through CheckSaveChanges.
 */
#include "album/viewer_window.h"

#include <algorithm>

#include "album/bars.h"
#include "album/edit_dialogs.h"
#include "album/icons.h"
#include "album/main_frame.h"
#include "album/options_pages.h"
#include "album/save_as_dialog.h"
#include "album/strings.h"
#include "title/title.h"
#include "ui/menu.h"
#include "ui/user.h"
#include "win/msgbox.h"

namespace zun::album {
namespace {

constexpr UINT_PTR kSlideTimer = 1;
constexpr int kToolbarId = 188;
constexpr int kReBarId = 59396;
constexpr int kStatusId = 59393;
constexpr int kViewId = 0xE900;
constexpr int kDefaultX = 100;
constexpr int kDefaultY = 100;
constexpr int kDefaultWidth = 700;
constexpr int kDefaultHeight = 500;
// The fixed size applies when view_window_size is neither 0 (fit the picture) nor 1 (whole
// screen).
constexpr int kFixedWidth = 800;
constexpr int kFixedHeight = 600;

std::string ViewerTitle() {
  // The buffer starts zeroed, so it is a valid empty string even if nothing is written to it.
  char title[MAX_PATH] = {};
  GetAlbumViewerTitle(title, sizeof title);
  return title;
}

}  // namespace

bool CPicView::Create(HWND parent) {
  return zun::ui::Window::Create(ChildWindowParams(parent, kViewId, 400, 300));
}

LRESULT CPicView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC hdc = BeginPaint(Handle(), &paint);
      RECT client;
      GetClientRect(Handle(), &client);
      viewer_.PaintPicture(hdc, client, pan_x_, pan_y_);
      // The pan is the distance moved since the last paint, not a position, so it is cleared once
      // handed over; otherwise the next paint would apply it again.
      pan_x_ = pan_y_ = 0;
      EndPaint(Handle(), &paint);
      return 0;
    }
    case WM_LBUTTONDOWN:
      SetFocus(Handle());
      // Dragging starts only when the painter reports the picture as larger, since otherwise there
      // is nothing to pan.
      if (viewer_.Frame().View().Painter().Larger()) {
        dragging_ = true;
        pan_x_ = pan_y_ = 0;
        last_ = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // With the capture, moves and the button release still arrive when the pointer leaves the
        // view.
        SetCapture(Handle());
      }
      return 0;
    case WM_MOUSEMOVE:
      if (dragging_ && (wParam & MK_LBUTTON) != 0) {
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Panning redraws the picture already held, with any edits on it, instead of asking for a
        // reload.
        viewer_.Frame().View().Painter().SetReload(false);
        // Several moves can come before one paint, so the distances add up: from x 100 to 90 and
        // then to 85 gives 10 + 5 = 15.
        pan_x_ += last_.x - point.x;
        pan_y_ += last_.y - point.y;
        last_ = point;
        InvalidateRect(Handle(), nullptr, FALSE);
      }
      return 0;
    case WM_LBUTTONUP:
      if (dragging_) ReleaseCapture();
      dragging_ = false;
      return 0;
    case WM_LBUTTONDBLCLK:
      viewer_.HideViewer();
      return 0;
    case WM_MOUSEWHEEL:
      viewer_.OnMouseWheel(GET_WHEEL_DELTA_WPARAM(wParam), (GET_KEYSTATE_WPARAM(wParam) & MK_CONTROL) != 0);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_RETURN || wParam == VK_ESCAPE) viewer_.HideViewer();
      if (wParam == VK_RIGHT || wParam == VK_NEXT) viewer_.OnCommand(kCmdNextPicture, 0);
      if (wParam == VK_LEFT || wParam == VK_PRIOR) viewer_.OnCommand(kCmdPrevious, 0);
      return 0;
    default:
      return zun::ui::Window::WindowProc(message, wParam, lParam);
  }
}

CViewWindow::CViewWindow(CMainFrame& frame)
    : frame_(frame), model_(frame.View().Painter(), frame.Items(), frame.Options()) {}

// The body runs before the members are destroyed, so the model and the child bars still exist
// while the window goes away.
CViewWindow::~CViewWindow() {
  Destroy();
}

// Builds the window from the outside in, as each child needs its parent's handle: the rebar before
// the toolbar inside it. Returns false before any child exists if the window itself cannot be
// made.
bool CViewWindow::CreateViewer() {
  zun::ui::WindowParams params;
  params.title = ViewerTitle();
  params.style = WS_OVERLAPPEDWINDOW;
  params.x = kDefaultX;
  params.y = kDefaultY;
  params.width = kDefaultWidth;
  params.height = kDefaultHeight;
  params.background = RGB(0, 0, 0);
  if (!zun::ui::Window::Create(params)) return false;
  ShowAlbumIcon(Handle());
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenu(file, MF_STRING | MF_GRAYED, 32842, "&Open");
  AppendMenu(file, MF_STRING, kCmdViewerSaveAs, "Save &As...");
  AppendMenu(file, MF_STRING, kCmdBrowser, "&Browser");
  AppendMenu(file, MF_SEPARATOR, 0, nullptr);
  AppendMenu(file, MF_STRING, kCmdViewerExit, "E&xit");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  HMENU view = CreatePopupMenu();
  AppendMenu(view, MF_STRING, kCmdPrevious, "&Previous");
  AppendMenu(view, MF_STRING, kCmdNextPicture, "&Next");
  AppendMenu(view, MF_STRING, kCmdSlideShow, "&Slide Show");
  AppendMenu(view, MF_SEPARATOR, 0, nullptr);
  AppendMenu(view, MF_STRING, kCmdZoomIn, "Zoom &In");
  AppendMenu(view, MF_STRING, kCmdZoomOut, "Zoom &Out");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), "&View");
  HMENU edit = CreatePopupMenu();
  AppendMenu(edit, MF_STRING, kCmdRotateDirect, "Rotate &Direct");
  AppendMenu(edit, MF_STRING, kCmdRotateRetrorse, "Rotate &Retrorse ");
  AppendMenu(edit, MF_STRING, kCmdFlipVertical, "&Vertical");
  AppendMenu(edit, MF_STRING, kCmdMirrorHorizontal, "&Horizontal ");
  AppendMenu(edit, MF_STRING, kCmdNegative, "&Negative");
  AppendMenu(edit, MF_STRING, kCmdGray, "&Gray");
  AppendMenu(edit, MF_STRING, kCmdColor, "&Color...");
  AppendMenu(edit, MF_STRING, kCmdBrightness, "&Brightness...");
  AppendMenu(edit, MF_STRING, kCmdAddText, "Add &Text to Image...");
  AppendMenu(edit, MF_STRING, kCmdRestore, "R&estore / Reload");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(edit), "&Edit");
  HMENU tools = CreatePopupMenu();
  AppendMenu(tools, MF_STRING, kCmdViewerProperties, "&Properties");
  AppendMenu(tools, MF_STRING, kCmdViewerOptions, "&Options...");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(tools), "&Tools");
  HMENU help = CreatePopupMenu();
  AppendMenu(help, MF_STRING, kCmdViewerAbout, "&About ZunAlbum...");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), "&Help");
  // From here the menu belongs to the window and is destroyed with it.
  SetMenu(Handle(), bar);

  // Toolbar texts lie in consecutive string resources, counted from the first. Position 7 is
  // passed over below because the zoom button takes its text from the current zoom step.
  auto text = [](int position) { return LoadAlbumString(kIdsViewerButtonFirst + position); };
  rebar_ = std::make_unique<CChevronReBar>();
  rebar_->Create(Handle(), kReBarId);
  toolbar_ = std::make_unique<ButtonBar>();
  toolbar_->Create(rebar_->Handle(), kToolbarId,
                   {{kCmdBrowser, text(0)},
                    {0, ""},
                    {kCmdViewerSaveAs, text(1)},
                    {0, ""},
                    {kCmdPrevious, text(2)},
                    {kCmdNextPicture, text(3)},
                    {kCmdSlideShow, text(4)},
                    {0, ""},
                    {kCmdZoomOut, text(5)},
                    {kCmdZoomIn, text(6)},
                    {kCmdZoomButton, ZoomButtonText(kActualSizeZoomIndex), true},
                    {0, ""},
                    {kCmdRotateButton, text(8), true},
                    {kCmdMirrorButton, text(9), true},
                    {0, ""},
                    {kCmdNegative, text(10)},
                    {kCmdGray, text(11)},
                    {kCmdColor, text(12)},
                    {kCmdBrightness, text(13)},
                    {0, ""},
                    {kCmdRestore, text(14)},
                    {kCmdViewerProperties, text(15)},
                    {kCmdViewerOptions, text(16)}});
  rebar_->SetBand(toolbar_.get());
  status_ = std::make_unique<StatusBar>();
  status_->Create(Handle(), kStatusId, {30, 30, 30, 30, 150, 30});
  view_ = std::make_unique<CPicView>(*this);
  view_->Create(Handle());
  DragAcceptFiles(Handle(), TRUE);
  // Size messages that came during creation were ignored by Layout, so the children are placed now
  // that all of them exist.
  Layout();
  return true;
}

// Only the first dropped path is used. A folder also leads back to the browser, while a picture
// stays in the viewer.
void CViewWindow::OnDropFiles(HDROP drop) {
  const DroppedPath dropped = ClassifyDrop(TakeFirstDroppedPath(drop));
  if (dropped.path.empty()) return;  // nothing there
  if (dropped.kind == DropKind::Folder) {
    frame_.FolderList().GoToPath(dropped.path);
    HideViewer();
  } else if (dropped.kind == DropKind::Picture) {
    frame_.FolderList().GoToPath(dropped.path);
  }
  // Whatever was dropped, the picture is read again as Restore does.
  OnCommand(kCmdRestore, 0);
}

void CViewWindow::Layout() {
  // WM_SIZE can arrive while the window is still being created. view_ is made last, so once it is
  // set the rebar and status bar exist too.
  if (!view_) return;
  RECT client;
  GetClientRect(Handle(), &client);
  MoveWindow(rebar_->Handle(), 0, 0, client.right, ButtonBar::kHeight, TRUE);
  MoveWindow(status_->Handle(), 0, client.bottom - StatusBar::kHeight, client.right, StatusBar::kHeight, TRUE);
  MoveWindow(view_->Handle(), 0, ButtonBar::kHeight, client.right,
             std::max<int>(client.bottom - ButtonBar::kHeight - StatusBar::kHeight, 0), TRUE);
}

// Sizes and places the window by the options, then refreshes the buttons. Call it again when the
// picture or the options change.
void CViewWindow::PlaceWindow() {
  SetWindowText(Handle(), ViewerTitle().c_str());
  // Show also clears the orientation, which OrientedSize reads below, so the order matters.
  model_.Show();
  const AlbumOptions& options = frame_.Options();
  const int screen_width = GetSystemMetrics(SM_CXSCREEN);
  const int screen_height = GetSystemMetrics(SM_CYSCREEN);
  int width = kFixedWidth;
  int height = kFixedHeight;
  if (options.view_window_size == 0) {
    // The window fits the picture at its zoom, up to the screen.
    const auto [picture_width, picture_height] = model_.OrientedSize();
    // A picture 640 wide gives a window 656 wide; a width of 100 is raised to 400, and a huge one
    // is cut to the screen.
    width = std::clamp<int>(picture_width + 16, 400, screen_width);
    height = std::clamp<int>(picture_height + ButtonBar::kHeight + StatusBar::kHeight + 48, 400, screen_height);
  }
  if (options.view_window_size == 1) {
    MoveWindow(Handle(), 0, 0, screen_width, screen_height, TRUE);
  } else {
    int x = 0;
    int y = 0;
    if (options.window_position == 1) {
      // On a screen 1920 wide, a window of 656 starts at (1920 - 656) / 2 = 632. A window wider
      // than the screen gives a negative value, which the max below turns into 0.
      x = (screen_width - width) / 2;
      y = (screen_height - height) / 2;
    } else if (options.window_position == 2) {
      x = kDefaultX;
      y = kDefaultY;
    }
    MoveWindow(Handle(), std::max(x, 0), std::max(y, 0), width, height, TRUE);
  }
  UpdateButtons();
}

// Starts at actual size whatever zoom was last used. The picture has to be selected in the list
// beforehand, as size, buttons and status all follow the current item.
void CViewWindow::ShowViewer() {
  model_.SetZoomIndex(kActualSizeZoomIndex);
  PlaceWindow();
  ShowWindow(Handle(), SW_SHOW);
  Layout();
  Repaint();
}

// Returns true only when the dialog reports a save. Without a current picture, or for one that is
// not 24-bit, it returns false before the dialog opens.
bool CViewWindow::SaveAs() {
  CPicPainter& painter = frame_.View().Painter();
  FolderContents* contents = frame_.Items().Contents();
  const FolderItem* item = contents != nullptr ? contents->Current() : nullptr;
  if (item == nullptr || item->IsFolder()) return false;
  if (item->bit_count != 24) {
    MessageBox(nullptr, FormatAlbumString(kIdsBitCountRefused, item->bit_count).c_str(), kWarningCaption,
               MB_OK | MB_ICONWARNING);
    return false;
  }
  // No reload is requested, so the dialog gets the working picture with its edits rather than a
  // fresh copy from the file.
  painter.SetReload(false);
  painter.EnsurePicture();
  const auto [width, height] = model_.OrientedSize();
  const bool saved = RunSaveAsDialog(Handle(), *contents, width, height, &painter.Working(), painter);
  if (saved) model_.Saved();
  UpdateButtons();
  return saved;
}

// Returns false when the user cancels, and the caller must then stay on the current picture.
bool CViewWindow::CheckSaveChanges() {
  const bool passed = model_.CheckSaveChanges(
      [] {
        const int answer = MessageBox(nullptr, LoadAlbumString(kIdsSaveChanges).c_str(), kViewerCaption,
                                      MB_YESNOCANCEL | MB_ICONQUESTION);
        // Whatever is neither Yes nor No counts as Cancel, including Escape and a box that could
        // not be shown, so edits are not dropped without an answer.
        return answer == IDYES ? SaveAnswer::Yes : answer == IDNO ? SaveAnswer::No : SaveAnswer::Cancel;
      },
      [this] { return SaveAs(); });
  UpdateButtons();
  return passed;
}

// Goes back to the browser, unless the user cancels at the save question. While the album is
// quitting, nothing is asked and close_album_ keeps its value.
void CViewWindow::HideViewer() {
  if (!frame_.QuitFlag()) {
    if (!CheckSaveChanges()) {
      // WM_CLOSE reads this flag right after the call, so a cancelled question also keeps the
      // album open.
      close_album_ = false;
      return;
    }
    close_album_ = true;
  }
  model_.ClearAdjustments();
  StopSlideShow();
  model_.SetZoomIndex(kActualSizeZoomIndex);
  ShowWindow(Handle(), SW_HIDE);
  frame_.RestoreBarsAfterViewer();
  ShowWindow(frame_.Handle(), SW_SHOW);
  InvalidateRect(frame_.View().Handle(), nullptr, TRUE);
  frame_.UpdatePictureInfo();
}

void CViewWindow::Repaint() {
  // The background is not erased first, which avoids a flash of black between two pictures.
  InvalidateRect(view_->Handle(), nullptr, FALSE);
  UpdateButtons();
}

void CViewWindow::PaintPicture(HDC hdc, const RECT& client, int pan_x, int pan_y) {
  CPicPainter& painter = frame_.View().Painter();
  painter.DrawPicture(hdc, client, client, ZoomCodeOf(model_.ZoomIndex()), pan_x, pan_y, false,
                      frame_.Options().fill_image);
  // Refreshing the status here keeps position, name, size and zoom in step with what was just
  // drawn.
  UpdateStatusBar();
}

void CViewWindow::UpdateStatusBar() {
  const FolderContents* contents = frame_.Items().Contents();
  const FolderItem* item = contents != nullptr ? contents->Current() : nullptr;
  char position[64];
  // Folders count as items here: with 2 folders and 3 pictures, the first picture reads "3 of 5".
  std::snprintf(position, sizeof position, "%u of %u", static_cast<unsigned>(model_.Current()),
                static_cast<unsigned>(model_.Count()));
  auto width_of = [this](const std::string& text) { return status_->PaneWidth(text); };
  status_->SetPane(0, position, width_of(position));
  const std::string name = item != nullptr ? item->name : std::string();
  // This pane also carries an icon, so it is made wider than its text. Pane 4 is not touched here
  // because it belongs to the slide show.
  status_->SetPane(1, name, width_of(name) + 18);
  status_->SetPaneIcon(1, item != nullptr ? AlbumIcon(KindIconId(item->kind)) : nullptr);
  const std::string size = item != nullptr ? FormatSize(item->file_size) : std::string();
  status_->SetPane(2, size, width_of(size));
  const std::string zoom = ZoomListText(model_.ZoomIndex());
  status_->SetPane(3, zoom, width_of(zoom));
}

void CViewWindow::UpdateButtons() {
  // The toolbar may not exist yet when this is called.
  if (!toolbar_) return;
  toolbar_->Enable(kCmdNextPicture, model_.NextEnabled());
  toolbar_->Enable(kCmdPrevious, model_.PreviousEnabled());
  // The option is tested again because SetZoomIndex sets the model's flags from the zoom step
  // alone.
  toolbar_->Enable(kCmdZoomIn, model_.ZoomInEnabled() && frame_.Options().fill_image == 0);
  toolbar_->Enable(kCmdZoomOut, model_.ZoomOutEnabled() && frame_.Options().fill_image == 0);
  toolbar_->Enable(kCmdZoomButton, frame_.Options().fill_image == 0);
  toolbar_->SetText(kCmdZoomButton, ZoomButtonText(model_.ZoomIndex()));
  toolbar_->Press(kCmdSlideShow, model_.SlideShowRunning());
  toolbar_->Press(kCmdGray, model_.GrayPressed());
}

void CViewWindow::OnZoomChanged() {
  Repaint();
}

void CViewWindow::StartSlideTimer() {
  // The interval is held within the allowed limits whatever the options contain. Setting a timer
  // with the same id replaces the running one, so there is no second timer.
  SetTimer(Handle(), kSlideTimer,
           static_cast<UINT>(std::clamp(frame_.Options().slider_interval_ms, AlbumOptions::kMinInterval,
                                        AlbumOptions::kMaxInterval)));
  status_->SetPane(4, FormatAlbumString(kIdsSlideShowStatus, frame_.Options().slider_interval_ms));
}

// Ends the show in both places, timer and model. Calling it when no show is running does no harm,
// and callers rely on that.
void CViewWindow::StopSlideShow() {
  KillTimer(Handle(), kSlideTimer);
  model_.StopSlideShow();
  status_->SetPane(4, "");
  UpdateButtons();
}

void CViewWindow::Navigate(bool forward) {
  // The question comes first because the model's Navigate discards the edit state.
  if (!CheckSaveChanges()) return;
  // The model may end the show by itself during the step, after the last allowed pass. Comparing
  // before and after reveals this, so that the timer and the status text are cleared too.
  const bool running = model_.SlideShowRunning();
  if (model_.Navigate(forward)) {
    // Only a window fitted to its picture has to change size with each step.
    if (frame_.Options().view_window_size == 0) PlaceWindow();
    Repaint();
  }
  if (running && !model_.SlideShowRunning()) StopSlideShow();
  UpdateButtons();
}

// A notch away from the user gives a positive delta, such as 120, and means previous, or zoom out
// with Ctrl. The other direction means next, or zoom in.
void CViewWindow::OnMouseWheel(int delta, bool ctrl) {
  if (ctrl) {
    OnCommand(delta <= 0 ? kCmdZoomIn : kCmdZoomOut, 0);
  } else {
    OnCommand(delta <= 0 ? kCmdNextPicture : kCmdPrevious, 0);
  }
}

void CViewWindow::DropDown(UINT button) {
  PopMenuBelow(CreateDropDownMenu(button, false), toolbar_->Handle(), toolbar_->ButtonRect(button), Handle());
}

// Carries out a command from any source. The code matters only for the three drop-down buttons,
// which open their menu on kDropDownCode and ignore a plain click.
void CViewWindow::OnCommand(UINT command, WORD code) {
  switch (command) {
    case kCmdBrowser:
      HideViewer();
      break;
    case kCmdViewerExit:
      // Exit goes through WM_CLOSE, which closes the album as well; the browser command only hides
      // the viewer.
      PostMessage(Handle(), WM_CLOSE, 0, 0);
      break;
    case kCmdPrevious:
    case kCmdNextPicture:
      model_.SetZoomIndex(kActualSizeZoomIndex);
      // Stepping by hand ends a running slide show.
      if (model_.SlideShowRunning()) StopSlideShow();
      Navigate(command == kCmdNextPicture);
      break;
    case kCmdSlideShow:
      // The model switches first, and the timer then follows its new state.
      model_.ToggleSlideShow();
      if (model_.SlideShowRunning()) {
        StartSlideTimer();
      } else {
        StopSlideShow();
      }
      Repaint();
      break;
    case kCmdZoomIn:
      if (model_.ZoomIn()) OnZoomChanged();
      break;
    case kCmdZoomOut:
      if (model_.ZoomOut()) OnZoomChanged();
      break;
    case kCmdZoomButton:
    case kCmdRotateButton:
    case kCmdMirrorButton:
      if (code == kDropDownCode) DropDown(command);
      break;
    case kCmdRotateRetrorse:
    case kCmdRotateDirect:
      model_.Rotate(command == kCmdRotateDirect);
      Repaint();
      break;
    case kCmdFlipVertical:
    case kCmdMirrorHorizontal:
      model_.Mirror(command == kCmdFlipVertical);
      Repaint();
      break;
    case kCmdNegative:
      model_.Negative();
      Repaint();
      break;
    case kCmdGray:
      model_.ToggleGray();
      Repaint();
      break;
    case kCmdColor:
      // This comes before the dialog so that a pending gray or brightness edit is committed before
      // colors are tried out.
      model_.BeginColor();
      RunAdjustColorDialog(*this);
      Repaint();
      break;
    case kCmdBrightness:
      model_.BeginBrightness();
      RunAdjustBrightnessDialog(*this);
      Repaint();
      break;
    case kCmdAddText:
      RunAddTextDialog(*this);
      break;
    case kCmdViewerOptions:
      if (RunOptionsSheet(Handle(), frame_.Options(), frame_.LastFolder(), false)) {
        // The options include the window's size and position, so they are applied at once.
        PlaceWindow();
        Repaint();
      }
      break;
    case kCmdRestore:
      model_.Restore();
      Repaint();
      break;
    case kCmdViewerSaveAs:
      SaveAs();
      break;
    case kCmdViewerProperties:
      // Without this the timer could move on to another picture while the properties are shown.
      StopSlideShow();
      frame_.ShowProperties();
      break;
    case kCmdViewerAbout:
      ShowAboutBox(Handle());
      break;
    default:
      // Zoom commands are numbered in step order: kCmdZoomFirst + 2 picks index 2, shown as "50
      // %".
      if (command >= kCmdZoomFirst && command < kCmdZoomFirst + kZoomSteps) {
        model_.SetZoomIndex(static_cast<int>(command - kCmdZoomFirst));
        OnZoomChanged();
      }
      break;
  }
}

LRESULT CViewWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      Layout();
      return 0;
    case WM_COMMAND:
      OnCommand(LOWORD(wParam), HIWORD(wParam));
      return 0;
    case WM_TIMER:
      // The tick calls Navigate and not OnCommand, whose next and previous commands would stop the
      // show at its first step. A nonzero direction goes forward.
      if (wParam == kSlideTimer) Navigate(frame_.Options().slider_show_direction != 0);
      return 0;
    case WM_MOUSEWHEEL:
      OnMouseWheel(GET_WHEEL_DELTA_WPARAM(wParam), (GET_KEYSTATE_WPARAM(wParam) & MK_CONTROL) != 0);
      return 0;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wParam));
      return 0;
    case WM_CLOSE:
      HideViewer();
      // The default handling is skipped, so the window is hidden but not destroyed. The album is
      // asked to close too, unless the user cancelled at the save question.
      if (close_album_ || frame_.QuitFlag()) PostMessage(frame_.Handle(), WM_CLOSE, 0, 0);
      return 0;
    default:
      return zun::ui::Window::WindowProc(message, wParam, lParam);
  }
}

}  // namespace zun::album
