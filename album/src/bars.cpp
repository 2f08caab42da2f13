/*
 * Lays out, draws and handles clicks for a row of command buttons, the band that hosts it and a
 * row of text panes. Setters store new state and invalidate, and WM_PAINT draws from what is
 * stored. Button rectangles are measured once the window exists, then serve drawing, hit tests and
 * the check for overflow. A click is posted as WM_COMMAND to the button row's parent, and the band
 * posts it on to its own parent. When the row is wider than the band, a chevron appears at the
 * right end and opens a menu of what is cut off.
 */
#include "album/bars.h"

#include <algorithm>

#include "album/icons.h"
#include "album/main_frame.h"
#include "album/viewer_state.h"
#include "album/viewer_window.h"
#include "ui/gdi.h"
#include "ui/user.h"

namespace zun::album {
namespace {

constexpr COLORREF kText = RGB(0, 0, 0);
constexpr COLORREF kGrayText = RGB(150, 150, 150);
constexpr int kArrowWidth = 12;
constexpr int kSeparatorWidth = 8;
// The floor for a button's width before its arrow is added. A label 20 pixels wide gives 20 + 14 =
// 34 and is raised to 50, while one of 60 pixels gives 74.
constexpr int kMinButtonWidth = 50;
constexpr int kButtonPadding = 14;
// A button's image starts this far below its top edge; its label fills the rest.
constexpr int kImageTop = 2;
// A pane's icon stands this far from the pane's left edge; its text follows the icon.
constexpr int kPaneIconLeft = 2;
// Measured from the pane's left edge as well, not from the icon's right side.
constexpr int kPaneIconGap = 18;
// The drop-down menus' resource ids.
constexpr UINT kMenuWallpaper = 192;
constexpr UINT kMenuRotate = 218;
constexpr UINT kMenuMirror = 219;
constexpr UINT kMenuZoom = 228;

void Edge(HDC hdc, const RECT& r, bool sunken) {
  DrawBarEdge(hdc, r, sunken);
}

// The bars' font selected into a device context while the object lives; made from a
// window, the context is the window's own and is released after.
class BarFontScope {
 public:
  // Members are initialised in the order they are declared, so the font exists before old_ selects
  // it. Reordering the fields would break that.
  explicit BarFontScope(HDC hdc)
      : hdc_(hdc),
        font_(CreateFont(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                         DEFAULT_QUALITY, DEFAULT_PITCH | FF_SWISS, "MS Sans Serif")),
        old_(SelectObject(hdc_, font_)) {}
  // The delegated constructor has left window_ null. Setting it here marks the context as one the
  // destructor must release.
  explicit BarFontScope(HWND hwnd) : BarFontScope(GetDC(hwnd)) { window_ = hwnd; }
  ~BarFontScope() {
    // The former font goes back first, because a GDI object must not be deleted while it is
    // selected into a context.
    SelectObject(hdc_, old_);
    DeleteObject(font_);
    // A null window_ means the context came from the caller, for example from BeginPaint, and
    // stays the caller's to end.
    if (window_ != nullptr) ReleaseDC(window_, hdc_);
  }
  // A copy would delete the same font and release the same context a second time.
  BarFontScope(const BarFontScope&) = delete;
  BarFontScope& operator=(const BarFontScope&) = delete;
  HDC dc() const { return hdc_; }

 private:
  HDC hdc_;
  HFONT font_;
  HGDIOBJ old_;
  HWND window_ = nullptr;
};

}  // namespace

// Fields not set here keep the WindowParams defaults. A caller changes them on the returned value
// before creating the window, as CBrowserView does with the background.
zun::ui::WindowParams ChildWindowParams(HWND parent, int id, int width, int height, DWORD extra_style) {
  zun::ui::WindowParams params;
  params.style = WS_CHILD | WS_VISIBLE | extra_style;
  params.parent = parent;
  params.id = id;
  params.width = width;
  params.height = height;
  return params;
}

void FillBarFace(HDC hdc, const RECT& rect) {
  HBRUSH face = CreateSolidBrush(kBarFace);
  FillRect(hdc, &rect, face);
  DeleteObject(face);
}

// One pen draws the left and top sides, the other the right and bottom; sunken swaps their
// colours. LineTo leaves out its end pixel, so each line starts on the pixel the one before it
// left out, and the last stops short of the corner where the first began. The -1 terms keep the
// lines inside the rectangle, whose right and bottom are exclusive.
void DrawBarEdge(HDC hdc, const RECT& r, bool sunken) {
  HPEN light = CreatePen(PS_SOLID, 1, sunken ? kBarShadow : kBarHighlight);
  HPEN dark = CreatePen(PS_SOLID, 1, sunken ? kBarHighlight : kBarShadow);
  HGDIOBJ old = SelectObject(hdc, light);
  MoveToEx(hdc, r.left, r.bottom - 1, nullptr);
  LineTo(hdc, r.left, r.top);
  LineTo(hdc, r.right - 1, r.top);
  SelectObject(hdc, dark);
  LineTo(hdc, r.right - 1, r.bottom - 1);
  LineTo(hdc, r.left, r.bottom - 1);
  // Both pens must be out of the context before they are deleted.
  SelectObject(hdc, old);
  DeleteObject(light);
  DeleteObject(dark);
}

bool ButtonBar::Create(HWND parent, int id, std::vector<ToolButton> buttons) {
  buttons_ = std::move(buttons);
  // The window has to exist before the layout, which measures the labels in the window's own
  // device context.
  if (!zun::ui::Window::Create(ChildWindowParams(parent, id, kInitialWidth, kHeight))) return false;
  LayoutButtons();
  return true;
}

// Places the buttons from left to right, starting at x = 2. A drop-down button with a label 60
// pixels wide gets max(50, 74) + 12 = 86, so it spans 2 to 88 and the next one starts at 89. A
// separator there spans 89 to 97 and is followed directly at 97, without the one-pixel gap.
void ButtonBar::LayoutButtons() {
  const BarFontScope font(Handle());
  int x = 2;
  for (ToolButton& button : buttons_) {
    // Command 0 marks a separator, which has no label to measure.
    if (button.command == 0) {
      button.rect = RECT{x, 2, x + kSeparatorWidth, kHeight - 2};
      x += kSeparatorWidth;
      continue;
    }
    // Starts at zero, so a failed measurement still yields a button of the minimum width.
    SIZE extent{};
    GetTextExtentPoint32(font.dc(), button.text.c_str(), static_cast<int>(button.text.size()), &extent);
    const int width = std::max<int>(kMinButtonWidth, extent.cx + kButtonPadding) + (button.dropdown ? kArrowWidth : 0);
    button.rect = RECT{x, 2, x + width, kHeight - 2};
    x += width + 1;
  }
}

int ButtonBar::FullWidth() const {
  // Adds the same two-pixel margin after the last button that the layout leaves before the first.
  // A last button ending at 88 makes the row 90 wide.
  return buttons_.empty() ? 0 : buttons_.back().rect.right + 2;
}

// Returns the first match, or null. The pointer refers into buttons_ and holds only as long as
// that vector is not rebuilt.
ToolButton* ButtonBar::Find(UINT command) {
  for (auto& button : buttons_) {
    if (button.command == command) return &button;
  }
  return nullptr;
}

const ToolButton* ButtonBar::Find(UINT command) const {
  for (const auto& button : buttons_) {
    if (button.command == command) return &button;
  }
  return nullptr;
}

void ButtonBar::Enable(UINT command, bool enabled) {
  ToolButton* button = Find(command);
  // An unknown command is ignored, and an unchanged state causes no repaint.
  if (button == nullptr || button->enabled == enabled) return;
  button->enabled = enabled;
  InvalidateRect(Handle(), &button->rect, TRUE);
}

// Changes only the look of the button. A click does not set it, so whoever handles the command has
// to keep it up to date.
void ButtonBar::Press(UINT command, bool pressed) {
  ToolButton* button = Find(command);
  if (button == nullptr || button->pressed == pressed) return;
  button->pressed = pressed;
  InvalidateRect(Handle(), &button->rect, TRUE);
}

void ButtonBar::SetText(UINT command, const std::string& text) {
  ToolButton* button = Find(command);
  if (button == nullptr) return;
  button->text = text;
  // The button is not measured again: the new label is centred in the rectangle the last layout
  // gave it.
  InvalidateRect(Handle(), &button->rect, TRUE);
}

bool ButtonBar::IsEnabled(UINT command) const {
  const ToolButton* button = Find(command);
  return button != nullptr && button->enabled;
}

bool ButtonBar::IsPressed(UINT command) const {
  const ToolButton* button = Find(command);
  return button != nullptr && button->pressed;
}

std::string ButtonBar::Text(UINT command) const {
  const ToolButton* button = Find(command);
  return button != nullptr ? button->text : std::string();
}

// The rectangle is in the bar's client coordinates, which is what PopMenuBelow expects together
// with the bar's handle. An unknown command gives an empty one.
RECT ButtonBar::ButtonRect(UINT command) const {
  const ToolButton* button = Find(command);
  return button != nullptr ? button->rect : RECT{};
}

LRESULT ButtonBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC hdc = BeginPaint(Handle(), &paint);
      RECT client;
      GetClientRect(Handle(), &client);
      FillBarFace(hdc, client);
      {
        // The inner block ends this scope before EndPaint, so the font is taken out while the
        // context is still valid.
        const BarFontScope font(hdc);
        SetBkMode(hdc, TRANSPARENT);
        for (const ToolButton& button : buttons_) {
          if (button.command == 0) {
            // A sunken edge two pixels wide, which looks like a groove: a separator starting at 89
            // has its dark column at 92 and its light one at 93.
            Edge(hdc, RECT{button.rect.left + 3, button.rect.top + 2, button.rect.left + 5, button.rect.bottom - 2},
                 true);
            continue;
          }
          Edge(hdc, button.rect, button.pressed);
          SetTextColor(hdc, button.enabled ? kText : kGrayText);
          RECT text = button.rect;
          if (button.dropdown) {
            // The image and label are centred in what is left of the arrow, while the edge above
            // surrounds both parts.
            text.right -= kArrowWidth;
            const int x = text.right + 3;
            const int y = (button.rect.top + button.rect.bottom) / 2 - 1;
            // A triangle pointing down, six pixels wide and three high. For a button ending at 88
            // the arrow part starts at 76 and the triangle runs from 79 to 85.
            const POINT arrow[] = {{x, y}, {x + 6, y}, {x + 3, y + 3}};
            HBRUSH black = CreateSolidBrush(button.enabled ? kText : kGrayText);
            HGDIOBJ old_brush = SelectObject(hdc, black);
            Polygon(hdc, arrow, 3);
            SelectObject(hdc, old_brush);
            DeleteObject(black);
          }
          // The image above the label, centred in the button's part left of its arrow.
          if (HICON image = ToolbarImage(button.command, button.enabled)) {
            const int x = (text.left + text.right - kSmallIconSize) / 2;
            DrawIconEx(hdc, x, text.top + kImageTop, image, kSmallIconSize, kSmallIconSize, 0, nullptr, DI_NORMAL);
            // The label is centred below the image. Without an image it gets the button's full
            // height.
            text.top += kImageTop + kSmallIconSize;
          }
          DrawText(hdc, button.text.c_str(), -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
      }
      EndPaint(Handle(), &paint);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      for (const ToolButton& button : buttons_) {
        // Separators and disabled buttons swallow the click, as do the gaps between buttons, since
        // PtInRect leaves out the right and bottom edges.
        if (button.command == 0 || !button.enabled || !PtInRect(&button.rect, point)) continue;
        const bool arrow = button.dropdown && point.x >= button.rect.right - kArrowWidth;
        // The high word of WM_COMMAND's wParam carries the notification code. On a drop-down
        // button from 2 to 88, a press at x = 76 or beyond sends kDropDownCode and one at 75 sends
        // 0.
        const WPARAM code = static_cast<WPARAM>(arrow ? kDropDownCode : 0) << 16;
        // Posted rather than sent, so this handler has returned before the command runs.
        PostMessage(GetParent(Handle()), WM_COMMAND, code | button.command, reinterpret_cast<LPARAM>(Handle()));
        break;
      }
      return 0;
    }
    default:
      return zun::ui::Window::WindowProc(message, wParam, lParam);
  }
}

// The caller owns the returned menu. Null means the button has no drop-down menu, and
// BuildChevronMenu then adds no submenu for it.
HMENU CreateDropDownMenu(UINT button, bool restorable) {
  HMENU menu = CreatePopupMenu();
  switch (button) {
    case kCmdWallpaper:  // menu kMenuWallpaper
      AppendMenu(menu, MF_STRING, kCmdWallpaperCenter, "Center");
      AppendMenu(menu, MF_STRING, kCmdWallpaperTile, "Tile");
      AppendMenu(menu, MF_STRING, kCmdWallpaperStretch, "Stretch");
      AppendMenu(menu, MF_STRING | (restorable ? 0 : MF_GRAYED), kCmdWallpaperRestore, "Restore");
      break;
    case kCmdRotateButton:  // menu kMenuRotate
      AppendMenu(menu, MF_STRING, kCmdRotateRetrorse, "Retrorse");
      AppendMenu(menu, MF_STRING, kCmdRotateDirect, "Direct");
      break;
    case kCmdMirrorButton:  // menu kMenuMirror
      AppendMenu(menu, MF_STRING, kCmdFlipVertical, "Vertical");
      AppendMenu(menu, MF_STRING, kCmdMirrorHorizontal, "Horizontal ");
      break;
    case kCmdZoomButton:  // menu kMenuZoom
      // The zoom commands are numbered in sequence, so a command minus kCmdZoomFirst is the step
      // it stands for.
      for (int i = 0; i < kZoomSteps; ++i) AppendMenu(menu, MF_STRING, kCmdZoomFirst + i, ZoomButtonText(i));
      break;
    default:
      DestroyMenu(menu);
      return nullptr;
  }
  (void)kMenuWallpaper, (void)kMenuRotate, (void)kMenuMirror, (void)kMenuZoom;
  return menu;
}

// Takes over the menu and destroys it, so callers must not use it afterwards. The rectangle is in
// the client coordinates of the window "of"; the chosen command goes to owner. Null is accepted,
// so a builder's result can be passed straight in.
void PopMenuBelow(HMENU menu, HWND of, const RECT& rect, HWND owner) {
  if (menu == nullptr) return;
  POINT below{rect.left, rect.bottom};
  ClientToScreen(of, &below);
  TrackPopupMenu(menu, TPM_LEFTALIGN, below.x, below.y, 0, owner, nullptr);
  DestroyMenu(menu);
}

bool CChevronReBar::Create(HWND parent, int id) {
  // WS_CLIPCHILDREN keeps the band's background fill from painting over the toolbar inside it.
  return zun::ui::Window::Create(
      ChildWindowParams(parent, id, ButtonBar::kInitialWidth, ButtonBar::kHeight, WS_CLIPCHILDREN));
}

// The toolbar is borrowed and must outlive its use here. Its window has to exist already, because
// the layout moves it at once.
void CChevronReBar::SetBand(ButtonBar* toolbar) {
  toolbar_ = toolbar;
  LayoutBand();
}

bool CChevronReBar::ChevronShown() const {
  if (toolbar_ == nullptr) return false;
  RECT client;
  GetClientRect(Handle(), &client);
  // A row exactly as wide as the band still fits: 90 in 90 shows no chevron, 90 in 89 does.
  return toolbar_->FullWidth() > client.right;
}

// Gives the place at the right end whether or not the chevron is shown, so callers test
// ChevronShown first. In a band narrower than the chevron the left side stops at 0.
RECT CChevronReBar::ChevronRect() const {
  RECT client;
  GetClientRect(Handle(), &client);
  return RECT{std::max<LONG>(client.right - kChevronWidth, 0), 0, client.right, client.bottom};
}

RECT CChevronReBar::VisibleBand() const {
  RECT client;
  GetClientRect(Handle(), &client);
  if (ChevronShown()) client.right = ChevronRect().left;
  return client;
}

void CChevronReBar::LayoutBand() {
  if (toolbar_ == nullptr) return;
  const RECT band = VisibleBand();
  // The band starts at 0, 0, so its right and bottom are also the width and height. The buttons
  // keep their rectangles, and those past the new width are cut off by the toolbar's window.
  MoveWindow(toolbar_->Handle(), 0, 0, band.right, band.bottom, TRUE);
  InvalidateRect(Handle(), nullptr, TRUE);
}

// Builds the menu afresh from the buttons' present state and the visible area. The caller owns the
// result, which is null when there is nothing to list.
HMENU CChevronReBar::BuildChevronMenu(bool restorable) const {
  if (toolbar_ == nullptr) return nullptr;
  const std::vector<ChevronItem> items = ChevronItems(toolbar_->Buttons(), VisibleBand());
  if (items.empty()) return nullptr;
  HMENU menu = CreatePopupMenu();
  for (const ChevronItem& item : items) {
    switch (item.kind) {
      case ChevronItem::Kind::Separator:
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        break;
      case ChevronItem::Kind::Submenu:
        if (HMENU sub = CreateDropDownMenu(item.command, restorable)) {
          // Once appended, the submenu belongs to menu and is destroyed with it.
          AppendMenu(menu, MF_POPUP | (item.enabled ? 0 : MF_GRAYED), reinterpret_cast<UINT_PTR>(sub),
                     item.text.c_str());
        }
        break;
      case ChevronItem::Kind::Command:
        AppendMenu(menu, MF_STRING | (item.enabled ? 0 : MF_GRAYED), item.command, item.text.c_str());
        break;
    }
    // Each command shows its button's image.
    if (item.kind != ChevronItem::Kind::Separator) {
      zun::ui::SetMenuItemIcon(menu, GetMenuItemCount(menu) - 1, ToolbarImage(item.command));
    }
  }
  return menu;
}

void CChevronReBar::OnChevron() {
  // Asked at each opening, so the Restore entry reflects the present state. Without a callback it
  // counts as not restorable.
  const bool restorable = restorable_ && restorable_();
  PopMenuBelow(BuildChevronMenu(restorable), Handle(), ChevronRect(), GetParent(Handle()));
}

LRESULT CChevronReBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SIZE:
      LayoutBand();
      return 0;
    case WM_COMMAND:
      // The band's toolbar speaks to the frame.
      PostMessage(GetParent(Handle()), WM_COMMAND, wParam, lParam);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC hdc = BeginPaint(Handle(), &paint);
      RECT client;
      GetClientRect(Handle(), &client);
      FillBarFace(hdc, client);
      if (ChevronShown()) {
        RECT chevron = ChevronRect();
        Edge(hdc, chevron, false);
        const BarFontScope font(hdc);
        SetBkMode(hdc, TRANSPARENT);
        SetTextColor(hdc, kText);
        DrawText(hdc, ">>", -1, &chevron, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
      }
      EndPaint(Handle(), &paint);
      return 0;
    }
    case WM_LBUTTONDOWN: {
      const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      const RECT chevron = ChevronRect();
      if (ChevronShown() && PtInRect(&chevron, point)) OnChevron();
      return 0;
    }
    default:
      return zun::ui::Window::WindowProc(message, wParam, lParam);
  }
}

// The widths, texts and icons are parallel lists indexed by pane. They get their common length
// before the window exists, since painting indexes all three by the number of widths.
bool StatusBar::Create(HWND parent, int id, std::vector<int> widths) {
  widths_ = std::move(widths);
  texts_.assign(widths_.size(), std::string());
  icons_.assign(widths_.size(), nullptr);
  if (!zun::ui::Window::Create(ChildWindowParams(parent, id, ButtonBar::kInitialWidth, kHeight))) return false;
  const BarFontScope font(Handle());
  TEXTMETRIC metrics{};
  // Kept at 1 or more; if the metrics cannot be read, the previous value stands.
  if (GetTextMetrics(font.dc(), &metrics)) mean_char_width_ = std::max<int>(metrics.tmAveCharWidth, 1);
  return true;
}

// A negative width keeps the present one, and 0 hides the pane unless it is the last. The whole
// bar is repainted because a new width moves the panes after it.
void StatusBar::SetPane(std::size_t pane, const std::string& text, int width) {
  if (pane >= texts_.size()) return;
  texts_[pane] = text;
  if (width >= 0) widths_[pane] = width;
  InvalidateRect(Handle(), nullptr, TRUE);
}

// Takes the larger of an estimate and the measured text plus 8. With a mean width of 6, ten
// characters give an estimate of 5 * 10 = 50: text measured at 40 needs 48 and gets 50, text
// measured at 48 gets 56. Empty text gives 0, which SetPane turns into a hidden pane.
int StatusBar::PaneWidth(const std::string& text) const {
  if (text.empty()) return 0;
  SIZE extent{};
  {
    const BarFontScope font(Handle());
    GetTextExtentPoint32(font.dc(), text.c_str(), static_cast<int>(text.size()), &extent);
  }
  const int by_mean = std::max(mean_char_width_ - 1, 1) * static_cast<int>(text.size());
  return std::max<int>(by_mean, extent.cx + 8);
}

// The icon is only referred to, not destroyed here, so its owner must keep it alive while it is
// shown. Null removes it.
void StatusBar::SetPaneIcon(std::size_t pane, HICON icon) {
  if (pane >= icons_.size() || icons_[pane] == icon) return;
  icons_[pane] = icon;
  InvalidateRect(Handle(), nullptr, TRUE);
}

// Walks the widths from the left with a gap of two pixels; the last pane takes the rest whatever
// its width. With widths 100, 0, 50 in a bar 300 wide, the panes span 2 to 102, an empty rectangle
// at 104, and 104 to 298.
RECT StatusBar::PaneRect(std::size_t pane) const {
  RECT client;
  GetClientRect(Handle(), &client);
  int x = 2;
  for (std::size_t i = 0; i < widths_.size(); ++i) {
    const bool last = i + 1 == widths_.size();
    const int right = last ? client.right - 2 : x + widths_[i];
    if (i == pane) return right > x ? RECT{x, 2, right, client.bottom - 1} : RECT{x, 2, x, client.bottom - 1};
    // A hidden pane adds no gap either, so its neighbours close up.
    if (right > x) x = right + 2;
  }
  return RECT{};
}

HICON StatusBar::PaneIcon(std::size_t pane) const {
  return pane < icons_.size() ? icons_[pane] : nullptr;
}

std::string StatusBar::Pane(std::size_t pane) const {
  return pane < texts_.size() ? texts_[pane] : std::string();
}

LRESULT StatusBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_PAINT) return zun::ui::Window::WindowProc(message, wParam, lParam);
  PAINTSTRUCT paint;
  HDC hdc = BeginPaint(Handle(), &paint);
  RECT client;
  GetClientRect(Handle(), &client);
  FillBarFace(hdc, client);
  {
    const BarFontScope font(hdc);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, kText);
    for (std::size_t pane = 0; pane < widths_.size(); ++pane) {
      const RECT box = PaneRect(pane);
      // Hidden panes get no edge, icon or text.
      if (box.right <= box.left) continue;
      Edge(hdc, box, true);
      RECT text{box.left + 3, box.top, box.right - 2, box.bottom};
      if (HICON icon = icons_[pane]) {
        DrawIconEx(hdc, box.left + kPaneIconLeft, (client.bottom - kSmallIconSize) / 2 + 1, icon, kSmallIconSize,
                   kSmallIconSize, 0, nullptr, DI_NORMAL);
        text.left = box.left + kPaneIconGap;
      }
      DrawText(hdc, texts_[pane].c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
  }
  EndPaint(Handle(), &paint);
  return 0;
}

}  // namespace zun::album
