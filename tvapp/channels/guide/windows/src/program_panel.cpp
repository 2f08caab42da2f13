/*
 * Runs the skinned program panel: a shaped popup with buttons, two scroll bars and the list as a
 * child window. Mouse presses set pressed_ and highlighted_, and a release on the same part runs
 * it; scrolling, deleting and stepping go to the shared model, while adding, keys and docking go
 * to the owner. The layout supplies the rectangles used for painting, hit tests and tooltips, so a
 * size change has to replace it and then rebuild the list and rows in a fixed order. Painting
 * starts from the skin's normal bitmap and puts active parts and bars on top.
 */
#include "guide/program_panel.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "ui/gdi.h"
#include "ui/user.h"
#include "win/profile.h"

namespace zun::guide {
namespace {

constexpr const char* kSettingsFile = "ZunDVBT.ini";

// The buttons with a tooltip, and its text (the text of the string the part's id names).
constexpr std::pair<int, const char*> kTools[] = {{kPartLoop, "Program Loop"},
                                                  {kPartDelete, "Delete Program"},
                                                  {kPartAdd, "Add Program"},
                                                  {kPartUp, "Program Up (Up Arrow)"},
                                                  {kPartDown, "Program Down (Down Arrow)"}};

int Width(const RECT& r) {
  return r.right - r.left;
}
int Height(const RECT& r) {
  return r.bottom - r.top;
}
// The right and bottom edges are outside: in a rectangle from 0 to 10, 9 is a hit and 10 is not.
bool Inside(const RECT& r, int x, int y) {
  return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Copies `source` of a bitmap stretched to `dest`.
void Copy(HDC dc, HBITMAP bitmap, const RECT& source, const RECT& dest) {
  // A skin may lack a bitmap; the part is then left as the background shows it.
  if (bitmap == nullptr) return;
  const HDC memory = CreateCompatibleDC(dc);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  StretchBlt(dc, dest.left, dest.top, Width(dest), Height(dest), memory, source.left, source.top, Width(source),
             Height(source), SRCCOPY);
  // A bitmap can be selected into one device context at a time, and deleting it needs it
  // unselected, so it is released before the context goes.
  SelectObject(memory, old);
  DeleteDC(memory);
}

}  // namespace

// Owns its four handles as one set, so replacing the set frees the old skin in a single step.
struct CProgramPanel::Bitmaps {
  HBITMAP normal = nullptr, pressed = nullptr, lit = nullptr, extra = nullptr;
  ~Bitmaps() {
    for (HBITMAP bitmap : {normal, pressed, lit, extra})
      if (bitmap != nullptr) DeleteObject(bitmap);
  }
};

CProgramPanel::CProgramPanel(PanelModel& model, ProgramListHost& list_host, ProgramPanelOwner& owner)
    : model_(model),
      list_host_(list_host),
      owner_(owner),
      layout_(SizeModeOfSetting(static_cast<int>(GetPrivateProfileInt("HW_INFO", "ProgListSize", 0, kSettingsFile)))),
      bitmaps_(std::make_unique<Bitmaps>()) {}

CProgramPanel::~CProgramPanel() {
  char value[16];
  std::snprintf(value, sizeof value, "%i", layout_.SizeMode());
  // Written back under the key the constructor reads, so the panel opens next time in the size it
  // was left in.
  WritePrivateProfileString("HW_INFO", "ProgListSize", value, kSettingsFile);
  // Children go before parents: the list, then the panel, then the hidden owner, whose destruction
  // would otherwise take the panel's window with it.
  list_.reset();
  Destroy();
  hidden_owner_.Destroy();
}

bool CProgramPanel::Create() {
  // A hidden popup owns the panel, so the panel gets no taskbar button.
  zun::ui::WindowParams hidden;
  hidden.style = WS_POPUP;
  if (!hidden_owner_.Create(hidden)) return false;
  // The rows are reset before the list exists, because the list takes its height from the visible
  // row count.
  model_.ResetRows(layout_.VisibleRows());
  zun::ui::WindowParams params;
  params.title = "Program Panel";
  params.style = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
  params.x = (GetSystemMetrics(SM_CXSCREEN) - layout_.Width()) / 2;
  params.y = (GetSystemMetrics(SM_CYSCREEN) - layout_.Height()) / 2;
  params.width = layout_.Width();
  params.height = layout_.Height();
  params.parent = hidden_owner_.Handle();
  params.background = RGB(0, 0, 0);
  if (!zun::ui::Window::Create(params)) return false;
  list_ = std::make_unique<CProgramListWnd>(model_, list_host_);
  const RECT list = layout_.ListRect();
  if (!list_->Create(Handle(), list.left, list.top)) return false;
  ApplyRegion();
  PlaceTools(true);
  return true;
}

// The part number serves as the tool's id. Tools are added once, in Create; after a size change
// the same ids are just given their new rectangles.
void CProgramPanel::PlaceTools(bool add) {
  for (const auto& [part, text] : kTools) {
    if (add) {
      // TTF_SUBCLASS lets the tooltip watch the panel's mouse messages itself, so the window
      // procedure need not relay them.
      tips_.AddTool(TOOLINFO{TTF_SUBCLASS, Handle(), static_cast<UINT_PTR>(part), layout_.ToolRect(part),
                             const_cast<char*>(text)});
    } else {
      tips_.NewToolRect(Handle(), static_cast<UINT_PTR>(part), layout_.ToolRect(part));
    }
  }
}

std::string CProgramPanel::TipAt(POINT point) {
  return tips_.TextAt(Handle(), point).value_or(std::string());
}

void CProgramPanel::SetSkinBitmaps(const SkinBitmapSource& load) {
  auto loaded = std::make_unique<Bitmaps>();
  loaded->normal = load(kPanelNormalBitmap);
  loaded->pressed = load(kPanelPressedBitmap);
  loaded->lit = load(kPanelHighlightBitmap);
  loaded->extra = load(kPanelExtraBitmap);
  // The swap comes after all four loads, so a repaint never meets a half-loaded skin. The old
  // bitmaps are freed by this assignment.
  bitmaps_ = std::move(loaded);
  RepaintAll();
}

// A rounded region leaves out its right and bottom edges, so the size is one pixel larger to keep
// the last column and row.
void CProgramPanel::ApplyRegion() {
  const HRGN shape =
      CreateRoundRectRgn(0, 0, layout_.Width() + 1, layout_.Height() + 1, kCornerEllipse, kCornerEllipse);
  const RECT notch = layout_.NotchEllipse();
  const HRGN cut = CreateEllipticRgn(notch.left, notch.top, notch.right, notch.bottom);
  CombineRgn(shape, shape, cut, RGN_DIFF);
  DeleteObject(cut);
  // The system owns `shape` after this call, so it must not be deleted here, unlike `cut`.
  SetWindowRgn(Handle(), shape, TRUE);
}

void CProgramPanel::UpdateSelection() {
  model_.UpdateSelection();
  RepaintAll();
}

// Empties the model's list. The caller adds the programs again with AddListItem, which does not
// repaint, and finishes with UpdateSelection.
void CProgramPanel::Redraw() {
  model_.Clear();
  RepaintAll();
}

void CProgramPanel::AddListItem(const FreqProgram& program) {
  model_.AddListItem(program);
}

// Both checks allow a call before Create, for example when a skin is set early.
void CProgramPanel::RepaintAll() {
  if (list_ != nullptr) list_->Repaint();
  if (Handle() != nullptr) InvalidateRect(Handle(), nullptr, FALSE);
}

RECT CProgramPanel::VerticalThumb() const {
  const RECT track = layout_.VerticalTrack();
  const int offset =
      ThumbOffset(model_.VerticalPosition(), 0, model_.VerticalMax(), Height(track), kVerticalThumbHeight);
  return {track.left, track.top + offset, track.left + kVerticalThumbWidth, track.top + offset + kVerticalThumbHeight};
}

RECT CProgramPanel::HorizontalThumb() const {
  const RECT track = layout_.HorizontalTrack();
  const int offset =
      ThumbOffset(model_.HorizontalPosition(), 0, model_.HorizontalMax(), Width(track), kHorizontalThumbWidth);
  return {track.left + offset, track.top, track.left + offset + kHorizontalThumbWidth,
          track.top + kHorizontalThumbHeight};
}

void CProgramPanel::PaintPart(HDC dc, int part, HBITMAP source) {
  const RECT rect = layout_.PartRect(part);
  // The bitmaps are drawn in short-layout coordinates.
  const int lift = part == kPartTitle || part == kPartScrollUp ? 0 : layout_.Extra();
  // With Extra() at 60, a part at y 200 in the tall layout is copied from y 140. The title and the
  // upper arrow lie above the stretched section and keep their place.
  Copy(dc, source, {rect.left, rect.top - lift, rect.right, rect.bottom - lift}, rect);
}

void CProgramPanel::PaintBars(HDC dc) {
  const int e = layout_.Extra();
  if (model_.VerticalEnabled()) {
    Copy(dc, bitmaps_->pressed, {225, 35, 235, 49}, VerticalThumb());
  } else {
    // Track, thumb and arrows covered with the body beside the list.
    Copy(dc, bitmaps_->normal, {6, 40, 17, 120}, {224, 20, 235, 186 + e});
  }
  if (model_.HorizontalEnabled()) {
    Copy(dc, bitmaps_->pressed, {48, 183, 62, 194}, HorizontalThumb());
  } else {
    // A strip one pixel wide is stretched over the 202 pixels of the bar, which works because the
    // body looks alike along that line.
    Copy(dc, bitmaps_->normal, {6, 183, 7, 194}, {34, 183 + e, 236, 194 + e});
  }
}

void CProgramPanel::Paint(HDC dc) {
  RECT client{};
  GetClientRect(Handle(), &client);
  // Without the normal bitmap there is nothing to build on, so the panel is plain black.
  if (bitmaps_->normal == nullptr) {
    const HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FillRect(dc, &client, black);
    DeleteObject(black);
    return;
  }
  for (const Blit& blit : layout_.BackgroundBlits()) Copy(dc, bitmaps_->normal, blit.source, blit.dest);
  if (highlighted_ != kPartNone)
    PaintPart(dc, highlighted_, highlighted_ == pressed_ ? bitmaps_->pressed : bitmaps_->lit);
  // The title is not among the parts ButtonAt reports to the mouse handlers, which test for it
  // separately, so its pressed look is drawn on its own.
  if (pressed_ == kPartTitle) PaintPart(dc, kPartTitle, bitmaps_->pressed);
  // The bars come last because a disabled bar has to cover its arrows as well.
  PaintBars(dc);
}

void CProgramPanel::RunPart(int part) {
  switch (part) {
    case kPartTitle:
      // Returns at once, as ToggleSize repaints by itself.
      ToggleSize();
      return;
    case kPartScrollUp:
      model_.Rows().LineUp();
      break;
    case kPartScrollDown:
      model_.Rows().LineDown();
      break;
    case kPartLeftScroll:
      model_.Rows().CharBack();
      break;
    case kPartRightScroll:
      model_.Rows().CharForward();
      break;
    case kPartAdd:
      owner_.RunAddProgram(Handle());
      break;
    case kPartDelete:
      model_.DeleteFocusRow();
      break;
    case kPartLoop:
      model_.ActivateSelected();
      break;
    case kPartUp:
      model_.ProgramUp();
      break;
    case kPartDown:
      model_.ProgramDown();
      break;
    default:
      return;
  }
  RepaintAll();
}

// The order counts here. The new window rectangle is worked out from the old one, the old list
// goes before the rows are reset, and the new list is created after the reset to get the right
// height. The owner then refills the emptied rows, and the selection is restored once they exist.
void CProgramPanel::ToggleSize() {
  const int mode = layout_.SizeMode() == 0 ? 1 : 0;
  RECT window{};
  GetWindowRect(Handle(), &window);
  const RECT placed = ToggledRect(window, mode);
  list_.reset();
  layout_ = PanelLayout(mode);
  model_.ResetRows(layout_.VisibleRows());
  list_ = std::make_unique<CProgramListWnd>(model_, list_host_);
  const RECT list = layout_.ListRect();
  list_->Create(Handle(), list.left, list.top);
  PlaceTools(false);
  owner_.RefillRows();
  model_.UpdateSelection();
  ApplyRegion();
  SetWindowPos(Handle(), HWND_NOTOPMOST, placed.left, placed.top, Width(placed), Height(placed), SWP_SHOWWINDOW);
  RepaintAll();
}

void CProgramPanel::DragThumbs(int x, int y) {
  if (dragging_vertical_) {
    const RECT track = layout_.VerticalTrack();
    const int offset = y - track.top;
    // Offsets outside the thumb's travel are ignored and the thumb stays put. A track of 100 with
    // a thumb of 14 accepts 0 to 86.
    if (offset >= 0 && offset <= Height(track) - kVerticalThumbHeight) {
      model_.ScrollToPosition(PositionAtOffset(offset, model_.VerticalMax(), Height(track), kVerticalThumbHeight));
      RepaintAll();
    }
  }
  if (dragging_horizontal_) {
    const RECT track = layout_.HorizontalTrack();
    // The pointer holds the middle of this thumb: 30 pixels into the track with a 14-pixel thumb
    // gives offset 23. The vertical thumb is held by its top.
    const int offset = x - kHorizontalThumbWidth / 2 - track.left;
    if (offset >= 0 && offset <= Width(track) - kHorizontalThumbWidth) {
      // The rows move sideways one character at a time, so the position is stepped to the target:
      // from 3 to 7 takes four CharForward calls.
      const int target = PositionAtOffset(offset, model_.HorizontalMax(), Width(track), kHorizontalThumbWidth);
      while (model_.HorizontalPosition() < target) model_.Rows().CharForward();
      while (model_.HorizontalPosition() > target) model_.Rows().CharBack();
      RepaintAll();
    }
  }
}

void CProgramPanel::OnMouseMove(int x, int y, WPARAM keys) {
  const int part = layout_.ButtonAt(x, y, model_.VerticalEnabled(), model_.HorizontalEnabled());
  if (part != highlighted_) {
    highlighted_ = part;
    InvalidateRect(Handle(), nullptr, FALSE);
  }
  // Over a button nothing is dragged, even with the left button held.
  if (part != kPartNone) return;
  const bool left = (keys & MK_LBUTTON) != 0;
  if (dragging_vertical_ || dragging_horizontal_) {
    DragThumbs(x, y);
  } else if (left && model_.VerticalEnabled() && Inside(VerticalThumb(), x, y)) {
    // A thumb drag starts with the first move over the thumb, not with the press; OnLeftDown
    // leaves a press on the thumb alone.
    dragging_vertical_ = true;
  } else if (left && model_.HorizontalEnabled() && Inside(HorizontalThumb(), x, y)) {
    dragging_horizontal_ = true;
  } else if (layout_.Contains(kPartTitle, x, y)) {
    SetCursor(title_cursor_ != nullptr ? title_cursor_ : LoadCursor(nullptr, IDC_HAND));
    SetCapture(Handle());
  } else if ((drag_start_.x != 0 || drag_start_.y != 0) && std::abs(x - drag_start_.x) <= 10 &&
             std::abs(y - drag_start_.y) <= 10) {
    // A docked panel follows the first small move once. A press at (100, 50) and a move to (104,
    // 53) shift it by 4 and 3, then drag_start_ is cleared; (0, 0) stands for no start.
    RECT window{};
    GetWindowRect(Handle(), &window);
    SetWindowPos(Handle(), nullptr, window.left + x - drag_start_.x, window.top + y - drag_start_.y, layout_.Width(),
                 layout_.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    drag_start_ = {0, 0};
  } else if (left) {
    POINT screen{x, y};
    ClientToScreen(Handle(), &screen);
    // Windows takes over as if the caption had been pressed and moves the panel until the button
    // is released. The message expects screen coordinates.
    SendMessage(Handle(), WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
  }
}

void CProgramPanel::OnLeftDown(int x, int y) {
  SetCapture(Handle());
  const int part = layout_.ButtonAt(x, y, model_.VerticalEnabled(), model_.HorizontalEnabled());
  if (part != kPartNone) {
    // Both are set to the same part, which makes Paint choose the pressed bitmap over the lit one.
    pressed_ = highlighted_ = part;
    InvalidateRect(Handle(), nullptr, FALSE);
    return;
  }
  const RECT vertical = layout_.VerticalTrack(), horizontal = layout_.HorizontalTrack();
  if (model_.VerticalEnabled() && Inside(vertical, x, y)) {
    if (!Inside(VerticalThumb(), x, y)) {
      model_.ScrollToPosition(
          PositionAtOffset(y - vertical.top, model_.VerticalMax(), Height(vertical), kVerticalThumbHeight));
      RepaintAll();
    }
    return;
  }
  if (model_.HorizontalEnabled() && Inside(horizontal, x, y)) {
    if (!Inside(HorizontalThumb(), x, y)) {
      // The flag is raised just for this call, so a press on the track uses the drag's centring
      // and range check.
      dragging_horizontal_ = true;
      DragThumbs(x, y);
      dragging_horizontal_ = false;
    }
    return;
  }
  if (layout_.Contains(kPartTitle, x, y)) {
    pressed_ = kPartTitle;
    InvalidateRect(Handle(), nullptr, FALSE);
  }
  // The press hit no button or track, so the capture is given up and the window drag in
  // OnMouseMove can take the mouse.
  ReleaseCapture();
  drag_start_ = owner_.Docked() ? POINT{x, y} : POINT{0, 0};
}

void CProgramPanel::OnLeftUp(int x, int y) {
  ReleaseCapture();
  // Saved before the reset, since RunPart comes last and may open a dialog or rebuild the list; by
  // then no press or drag is pending.
  const int pressed = pressed_;
  dragging_vertical_ = dragging_horizontal_ = false;
  pressed_ = highlighted_ = kPartNone;
  InvalidateRect(Handle(), nullptr, FALSE);
  // Releasing outside the pressed part cancels it.
  if (pressed != kPartNone && layout_.Contains(pressed, x, y)) RunPart(pressed);
}

void CProgramPanel::OnMoved() {
  RECT control{};
  // Without a control panel rectangle there is nothing to dock to, and the docked state stays as
  // it is.
  if (!owner_.ControlPanelRect(&control)) return;
  RECT window{};
  GetWindowRect(Handle(), &window);
  switch (DockingOf(window.left, window.top, control, layout_.SizeMode())) {
    case DockAnswer::kSnap:
      owner_.SendDock();
      break;
    case DockAnswer::kDocked:
      owner_.SetDocked(true);
      break;
    case DockAnswer::kUndocked:
      owner_.SetDocked(false);
      break;
  }
}

LRESULT CProgramPanel::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      const HDC dc = BeginPaint(Handle(), &paint);
      Paint(dc);
      EndPaint(Handle(), &paint);
      return 0;
    }
    case WM_MOUSEMOVE:
      OnMouseMove(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), wParam);
      return 0;
    // A quick second click is a press of its own (stepping twice steps two rows).
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      OnLeftDown(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_LBUTTONUP:
      OnLeftUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      return 0;
    case WM_MOUSEWHEEL:
      // in_wheel_ drops a wheel message that arrives while an earlier one is still being handled.
      if (model_.VerticalEnabled() && !in_wheel_) {
        in_wheel_ = true;
        // Just the sign counts: a delta of -120 and one of -360 both move one row down.
        if (GET_WHEEL_DELTA_WPARAM(wParam) < 0) {
          model_.Rows().LineDown();
        } else {
          model_.Rows().LineUp();
        }
        RepaintAll();
        in_wheel_ = false;
      }
      return 0;
    case WM_KEYDOWN:
      owner_.KeyDown(wParam, LOWORD(lParam));
      return 0;
    case WM_SYSKEYDOWN:
      // Bit 29 is set while Alt is held. The owner then gets 100 where WM_KEYDOWN passes the
      // repeat count, and 0 otherwise.
      owner_.KeyDown(wParam, (lParam & (1 << 29)) != 0 ? 100 : 0);
      return 0;
    case WM_KEYUP:
      owner_.KeyUp(wParam, lParam);
      return 0;
    case WM_MOVE:
      OnMoved();
      return 0;
    case WM_CLOSE:
      // The owner decides what closing means; the window is not destroyed here.
      owner_.ClosePanel();
      return 0;
    default:
      return zun::ui::Window::WindowProc(message, wParam, lParam);
  }
}

}  // namespace zun::guide
