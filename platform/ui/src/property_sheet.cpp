/*
 * Builds a window with a tab strip, one child dialog per page and a row of buttons, then runs it
 * with its own loop or leaves it modeless. DoModal and CreateModeless both start in Build, which
 * creates the windows afresh and picks the first page. Clicks come back through WindowProc: tab
 * changes are settled there, and buttons go to PressButton, which asks the pages and closes
 * through End. The index active_ ties these paths together and is -1 while no page is showing.
 * Pages belong to the caller, must be added before Build to get a tab, and must outlive the sheet.
 */
#include "ui/property_sheet.h"

#include <QTabBar>
#include <QWidget>
#include <algorithm>

#include "dialog_keys.h"
#include "dialog_place.h"

namespace zun::ui {
namespace {

// The sheet's own controls, with their Windows ids, and its spacing in pixels.
constexpr int kTabControlId = 0x3020;
constexpr int kMargin = 7;
constexpr int kTabHeight = 24;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kButtonGap = 6;

}  // namespace

// The flag is stored first because PageModified reads it back from the page. A page that is in no
// sheet just keeps the flag.
void PropertyPage::SetModified(bool changed) {
  modified_ = changed;
  if (sheet_ != nullptr) sheet_->PageModified();
}

PropertySheet::PropertySheet(std::string caption, DWORD flags) : caption_(std::move(caption)), flags_(flags) {}

// Pages can live on after the sheet, so each loses its back pointer here; otherwise a later
// SetModified would call into a destroyed sheet.
PropertySheet::~PropertySheet() {
  for (PropertyPage* page : pages_) {
    page->Destroy();
    page->sheet_ = nullptr;
  }
  Destroy();
  controls_.clear();
}

void PropertySheet::AddPage(PropertyPage& page) {
  page.sheet_ = this;
  pages_.push_back(&page);
}

// Null while active_ is -1, so callers test the result before asking a page anything.
PropertyPage* PropertySheet::ActivePage() const {
  return active_ >= 0 && active_ < static_cast<int>(pages_.size()) ? pages_[static_cast<std::size_t>(active_)]
                                                                   : nullptr;
}

// Fails when the window already exists or there are no pages.
bool PropertySheet::Build(HWND owner) {
  if (Handle() != nullptr || pages_.empty()) return false;
  // A handle from an earlier window must not survive: PageModified and PressButton take a non-null
  // apply_ to mean that this sheet has the button.
  apply_ = nullptr;
  int page_width = 0;
  int page_height = 0;
  // Width and height are maximised separately, so pages of 300x100 and 150x180 give a page area of
  // 300x180.
  for (PropertyPage* page : pages_) {
    const RECT size = DialogUnitsToPixels(page->Template(), 0, 0, page->Template().width, page->Template().height);
    page_width = std::max<int>(page_width, size.right);
    page_height = std::max<int>(page_height, size.bottom);
  }
  // For a 300x180 page area the width is 314, the buttons start at 7 + 24 + 180 + 7 = 218 and the
  // height is 248.
  const int width = page_width + 2 * kMargin;
  const int buttons_top = kMargin + kTabHeight + page_height + kMargin;
  const int height = buttons_top + kButtonHeight + kMargin;
  WindowParams params;
  params.title = caption_;
  params.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
  params.parent = owner;
  params.width = width;
  params.height = height;
  if (!Create(params)) return false;
  if (owner != nullptr) {
    // Centred over its owner, as an owned dialog is.
    RECT outer{};
    GetWindowRect(Handle(), &outer);
    const LONG outer_width = outer.right - outer.left;
    const LONG outer_height = outer.bottom - outer.top;
    const POINT place = detail::CentredOver(owner, outer_width, outer_height);
    MoveWindow(Handle(), place.x, place.y, outer_width, outer_height, FALSE);
  }
  if (QWidget* widget = WidgetOf(Handle())) widget->setAutoFillBackground(true);
  detail::HandleDialogKeys(Handle());

  // Controls_ takes ownership and the caller gets a plain handle, or null when creation failed.
  // The handle is read before the move empties the pointer.
  auto add = [&](ControlKind kind, int id, const char* text, int x, int y, int w, int h) -> HWND {
    ControlTemplate control{kind, id, text, 0, 0, 0, 0, WS_TABSTOP};
    auto made = CreateControl(control, Handle(), RECT{x, y, x + w, y + h});
    if (!made) return nullptr;
    HWND hwnd = made->Handle();
    controls_.push_back(std::move(made));
    return hwnd;
  };
  tabs_ = add(ControlKind::Tab, kTabControlId, "", kMargin, kMargin, page_width, kTabHeight);
  // The buttons stand at the right: OK, Cancel and (unless the sheet has none) Apply.
  const bool has_apply = (flags_ & PSH_NOAPPLYNOW) == 0;
  const int buttons = has_apply ? 3 : 2;
  // Worked back from the right margin: at width 314 three buttons start at 314 - 7 - 225 - 12 =
  // 70, two at 151.
  int x = width - kMargin - buttons * kButtonWidth - (buttons - 1) * kButtonGap;
  add(ControlKind::DefPushButton, IDOK, "OK", x, buttons_top, kButtonWidth, kButtonHeight);
  x += kButtonWidth + kButtonGap;
  add(ControlKind::PushButton, IDCANCEL, "Cancel", x, buttons_top, kButtonWidth, kButtonHeight);
  x += kButtonWidth + kButtonGap;
  if (has_apply) {
    apply_ = add(ControlKind::PushButton, ID_APPLY_NOW, "&Apply", x, buttons_top, kButtonWidth, kButtonHeight);
    EnableWindow(apply_, FALSE);
  }

  for (std::size_t i = 0; i < pages_.size(); ++i) {
    PropertyPage* page = pages_[i];
    TCITEM item{};
    item.mask = TCIF_TEXT;
    // A local copy, because pszText wants a writable buffer; it has to live until SendMessage
    // returns.
    std::string title = page->Template().caption;
    item.pszText = title.data();
    SendMessage(tabs_, TCM_INSERTITEM, i, reinterpret_cast<LPARAM>(&item));
    // Every page is made now, so OK and Apply reach them all.
    if (!page->CreateModeless(Handle(), true)) return false;
    MoveWindow(page->Handle(), kMargin, kMargin + kTabHeight, page_width, page_height, FALSE);
    ShowWindow(page->Handle(), SW_HIDE);
  }
  for (const int index : disabled_pages_) EnablePage(index, false);
  active_ = -1;
  // A page may refuse to be shown, so the next one is tried. If all refuse, active_ stays -1 and
  // no page is visible.
  for (int i = 0; i < static_cast<int>(pages_.size()) && active_ < 0; ++i) {
    SendMessage(tabs_, TCM_SETCURSEL, static_cast<WPARAM>(i), 0);
    if (pages_[static_cast<std::size_t>(i)]->OnSetActive()) {
      active_ = i;
      ShowWindow(pages_[static_cast<std::size_t>(i)]->Handle(), SW_SHOW);
    }
  }
  return true;
}

// Returns -1 when the sheet could not be built, otherwise the id that End stored. The windows stay
// alive until the loop has returned.
INT_PTR PropertySheet::DoModal(HWND owner) {
  if (!Build(owner)) return -1;
  if (owner != nullptr) EnableWindow(owner, FALSE);
  ShowWindow(Handle(), SW_SHOW);
  // A modal dialog takes the keyboard when it shows, so Enter and Escape reach it where the
  // pointer may stand over another window.
  SetActiveWindow(Handle());
  loop_.emplace();
  loop_->Run();
  loop_.reset();
  // The owner may have been destroyed while the loop ran. It is enabled before the sheet goes
  // away, so activation can return to it.
  if (owner != nullptr && IsWindow(owner)) EnableWindow(owner, TRUE);
  for (PropertyPage* page : pages_) page->Destroy();
  Destroy();
  controls_.clear();
  return result_;
}

bool PropertySheet::CreateModeless(HWND owner) {
  if (!Build(owner)) return false;
  ShowWindow(Handle(), SW_SHOW);
  return true;
}

// The leaving page is asked before the coming one, and either can refuse; the strip is then set
// back to active_. Visibility and active_ change only after both agree.
bool PropertySheet::SetActivePage(int index) {
  if (index < 0 || index >= static_cast<int>(pages_.size())) return false;
  if (index == active_) return true;
  PropertyPage* leaving = ActivePage();
  if (leaving != nullptr && !leaving->OnKillActive()) {
    SendMessage(tabs_, TCM_SETCURSEL, static_cast<WPARAM>(active_), 0);
    return false;
  }
  PropertyPage* coming = pages_[static_cast<std::size_t>(index)];
  if (!coming->OnSetActive()) {
    SendMessage(tabs_, TCM_SETCURSEL, static_cast<WPARAM>(active_), 0);
    return false;
  }
  if (leaving != nullptr) ShowWindow(leaving->Handle(), SW_HIDE);
  active_ = index;
  SendMessage(tabs_, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
  ShowWindow(coming->Handle(), SW_SHOW);
  return true;
}

void PropertySheet::EnablePage(int index, bool enable) {
  if (index < 0 || index >= static_cast<int>(pages_.size())) return;
  // Removing the index first keeps it in the list at most once, even when a page is disabled
  // twice.
  std::erase(disabled_pages_, index);
  if (!enable) disabled_pages_.push_back(index);
  if (auto* bar = qobject_cast<QTabBar*>(WidgetOf(tabs_)); bar != nullptr && index >= 0 && index < bar->count()) {
    bar->setTabEnabled(index, enable);
  }
}

bool PropertySheet::PageEnabled(int index) const {
  if (index < 0 || index >= static_cast<int>(pages_.size())) return false;
  // Without a window the recorded list answers; once there is one, the tab bar does.
  if (Handle() == nullptr)
    return std::find(disabled_pages_.begin(), disabled_pages_.end(), index) == disabled_pages_.end();
  const auto* bar = qobject_cast<const QTabBar*>(WidgetOf(tabs_));
  return bar != nullptr && index >= 0 && index < bar->count() && bar->isTabEnabled(index);
}

bool PropertySheet::ApplyEnabled() const {
  return apply_ != nullptr && IsWindowEnabled(apply_);
}

void PropertySheet::PageModified() {
  if (apply_ == nullptr) return;
  // One page clearing its flag does not grey the button while another page still has changes.
  const bool any = std::any_of(pages_.begin(), pages_.end(), [](PropertyPage* page) { return page->Modified(); });
  EnableWindow(apply_, any ? TRUE : FALSE);
}

// Stops at the first refusal and tries to bring that page forward. If the second of three pages
// refuses, the first has already applied and the third was not asked; all flags stay set, so the
// next attempt asks the first page again.
bool PropertySheet::ApplyAll() {
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (!pages_[i]->OnApply()) {
      SetActivePage(static_cast<int>(i));
      return false;
    }
  }
  for (PropertyPage* page : pages_) page->modified_ = false;
  PageModified();
  return true;
}

void PropertySheet::PressButton(int id) {
  PropertyPage* active = ActivePage();
  switch (id) {
    // The active page validates, then every page applies, and only then do OnOK and End run. A
    // refusal in either of the first two steps leaves the sheet open.
    case IDOK:
      if (active != nullptr && !active->OnKillActive()) return;
      if (!ApplyAll()) return;
      for (PropertyPage* page : pages_) page->OnOK();
      End(IDOK);
      return;
    case ID_APPLY_NOW:
      if (apply_ == nullptr) return;
      if (active != nullptr && !active->OnKillActive()) return;
      ApplyAll();
      return;
    case IDCANCEL:
      for (PropertyPage* page : pages_) page->OnCancel();
      End(IDCANCEL);
      return;
    default:
      return;
  }
}

// In a modal run this only hides the window and stops the loop; DoModal destroys the windows
// afterwards and returns result_. Without a running loop the windows are destroyed here.
void PropertySheet::End(INT_PTR result) {
  result_ = result;
  if (loop_ && loop_->Running()) {
    ShowWindow(Handle(), SW_HIDE);
    loop_->End(0);
    return;
  }
  for (PropertyPage* page : pages_) page->Destroy();
  Destroy();
}

LRESULT PropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) PressButton(LOWORD(wParam));
      return 0;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      if (header == nullptr || header->hwndFrom != tabs_) return 0;
      // Sent before the strip moves: TRUE keeps the current tab.
      if (header->code == TCN_SELCHANGING) {
        PropertyPage* active = ActivePage();
        return active != nullptr && !active->OnKillActive() ? TRUE : FALSE;
      }
      // The strip has already moved and the old page has already agreed, so only the coming page
      // is asked. If it refuses, the selection goes back to active_.
      if (header->code == TCN_SELCHANGE) {
        const int chosen = static_cast<int>(SendMessage(tabs_, TCM_GETCURSEL, 0, 0));
        PropertyPage* coming = chosen >= 0 && chosen < static_cast<int>(pages_.size())
                                   ? pages_[static_cast<std::size_t>(chosen)]
                                   : nullptr;
        if (coming == nullptr || !coming->OnSetActive()) {
          SendMessage(tabs_, TCM_SETCURSEL, static_cast<WPARAM>(active_), 0);
          return 0;
        }
        if (PropertyPage* leaving = ActivePage()) ShowWindow(leaving->Handle(), SW_HIDE);
        active_ = chosen;
        ShowWindow(coming->Handle(), SW_SHOW);
      }
      return 0;
    }
    // Closing by the title bar counts as Cancel, so the pages still get OnCancel.
    case WM_CLOSE:
      PressButton(IDCANCEL);
      return 0;
    case PSM_GETTABCONTROL:
      return reinterpret_cast<LRESULT>(tabs_);
    default:
      return Window::WindowProc(message, wParam, lParam);
  }
}

}  // namespace zun::ui
