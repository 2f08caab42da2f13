#include "teletext/slicer_page_dialog.h"

#include "ui/controls.h"
#include "ui/dialog.h"
#include "ui/gdi.h"
#include "ui/user.h"

namespace zun::teletext {

zun::ui::DialogTemplate SlicerPageTemplate() {
  using K = zun::ui::ControlKind;
  constexpr DWORD kButton = WS_TABSTOP;
  constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;
  return zun::ui::PageTemplate(kSlicerPageDialogId, 400, 300,
                               {
                                   {K::Static, kViewControl, "", 7, 7, 260, 270, SS_SUNKEN},
                                   {K::Static, 1006, "", 7, 281, 260, 10},
                                   {K::GroupBox, IDC_STATIC, "Page", 274, 4, 119, 30},
                                   {K::PushButton, kPagePrevious, "Previous", 279, 15, 36, 14, kButton},
                                   {K::PushButton, kPageNext, "Next", 317, 15, 36, 14, kButton},
                                   {K::PushButton, kPageHome, "Home", 355, 15, 34, 14, kButton},
                                   {K::GroupBox, IDC_STATIC, "SubPage", 274, 37, 119, 47},
                                   {K::PushButton, kSubpagePrevious, "Previous", 279, 48, 55, 14, kButton},
                                   {K::PushButton, kSubpageNext, "Next", 336, 48, 53, 14, kButton},
                                   {K::PushButton, kSubpageFirst, "First", 279, 65, 55, 14, kButton},
                                   {K::PushButton, kSubpageLast, "last", 336, 65, 53, 14, kButton},
                                   {K::GroupBox, IDC_STATIC, " History ", 274, 87, 119, 30},
                                   {K::PushButton, kHistoryBackward, "Backward", 279, 98, 55, 14, kButton},
                                   {K::PushButton, kHistoryForward, "Foreward", 336, 98, 53, 14, kButton},
                                   {K::GroupBox, IDC_STATIC, "Goto(hex)", 274, 120, 119, 30},
                                   {K::Edit, kGotoEdit, "", 279, 131, 40, 14, ES_AUTOHSCROLL | WS_TABSTOP},
                                   {K::PushButton, kGoto, "GO", 322, 131, 30, 14, kButton},
                                   {K::PushButton, kFind, "Find", 355, 131, 34, 14, kButton},
                                   {K::PushButton, kRed, "R", 274, 154, 28, 14, kButton},
                                   {K::PushButton, kYellow, "Y", 304, 154, 28, 14, kButton},
                                   {K::PushButton, kBlue, "B", 334, 154, 28, 14, kButton},
                                   {K::PushButton, kGreen, "G", 364, 154, 29, 14, kButton},
                                   {K::PushButton, kCapture, "Capture", 274, 172, 57, 14, kButton},
                                   {K::PushButton, kRefresh, "Refresh", 336, 172, 57, 14, kButton},
                                   {K::CheckBox, kLockSubpage, "Lock subpage", 274, 190, 119, 10, kCheck},
                                   {K::CheckBox, kReveal, "Reveal", 274, 202, 119, 10, kCheck},
                                   {K::ListBox, kPageList, "", 274, 216, 119, 75, LBS_NOTIFY | WS_TABSTOP},
                               });
}

// Control 1001: a window drawn by its program. When the slicer asks it to paint, it asks
// the slicer to redraw the view (the slicer copies the page's picture in on this, the
// window's, thread); its mouse buttons are the page's: a left click is a hit test on the
// page, a right click opens the context menu.
class SlicerPageDialog::ViewPane final : public zun::ui::Window {
 public:
  explicit ViewPane(SlicerPageDialog& dialog) : dialog_(dialog) {}
  ~ViewPane() override { Destroy(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case WM_PAINT: {
        PAINTSTRUCT paint{};
        BeginPaint(Handle(), &paint);
        EndPaint(Handle(), &paint);
        // A paint with nothing invalid is the slicer's request (posted when the worker drew
        // the shown page anew): the view's picture is copied in. When the window was only
        // uncovered, its surface still holds the picture copied last; copying it again
        // would make the window repaint once more, and so on without end.
        const bool requested = paint.rcPaint.right <= paint.rcPaint.left || paint.rcPaint.bottom <= paint.rcPaint.top;
        if (requested && dialog_.page_ != nullptr) dialog_.page_->RedrawView();
        return 0;
      }
      case WM_LBUTTONUP:
        if (dialog_.page_ != nullptr) dialog_.page_->OnLeftButtonUp(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
      case WM_RBUTTONUP:
        dialog_.TrackContextMenu();
        return 0;
      default:
        return zun::ui::Window::WindowProc(message, wParam, lParam);
    }
  }

 private:
  SlicerPageDialog& dialog_;
};

SlicerPageDialog::SlicerPageDialog(CSlicerPropertyPage* page, IUnknown* slicer)
    : FilterPropertyPage(SlicerPageTemplate(), page, slicer), page_(page) {}

SlicerPageDialog::~SlicerPageDialog() {
  // The page object stops drawing into the view window (it deactivates with the dialog)
  // before that window goes.
  Destroy();
  view_.reset();
  if (page_ != nullptr) page_->SetWindows(nullptr, nullptr);
  if (menu_ != nullptr) DestroyMenu(menu_);
}

HWND SlicerPageDialog::ViewWindow() const {
  return view_ ? view_->Handle() : nullptr;
}

INT_PTR SlicerPageDialog::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // The view window must exist before the page object is activated: activation
    // registers it with the slicer.
    MakeViewWindow();
    if (page_ != nullptr) page_->SetWindows(Handle(), ViewWindow());
  } else if (message == WM_RBUTTONUP) {
    TrackContextMenu();
    return TRUE;
  }
  return FilterPropertyPage::DialogProc(message, wParam, lParam);
}

void SlicerPageDialog::MakeViewWindow() {
  const HWND placeholder = GetDlgItem(Handle(), kViewControl);
  RECT place{};
  if (placeholder != nullptr) {
    GetWindowRect(placeholder, &place);
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<LPPOINT>(&place), 2);
    DestroyWindow(placeholder);
  }
  zun::ui::WindowParams params;
  params.style = WS_CHILD | WS_VISIBLE;
  params.parent = Handle();
  params.id = kViewControl;
  params.x = place.left;
  params.y = place.top;
  params.width = place.right - place.left;
  params.height = place.bottom - place.top;
  params.background = RGB(0, 0, 0);
  view_ = std::make_unique<ViewPane>(*this);
  if (!view_->Create(params)) view_.reset();
}

void SlicerPageDialog::OnInitPage() {
  BuildContextMenu();
  ShowPageList();
}

void SlicerPageDialog::BuildContextMenu() {
  if (page_ == nullptr || menu_ != nullptr) return;
  const auto fill = [](HMENU menu, const std::vector<CSlicerPropertyPage::MenuItem>& items, const auto& self) -> void {
    for (const CSlicerPropertyPage::MenuItem& item : items) {
      if (!item.submenu.empty()) {
        HMENU submenu = CreatePopupMenu();
        self(submenu, item.submenu, self);
        AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), item.text.c_str());
      } else if (item.command == 0) {
        AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
      } else {
        AppendMenu(menu, MF_STRING, static_cast<UINT_PTR>(item.command), item.text.c_str());
      }
    }
  };
  menu_ = CreatePopupMenu();
  fill(menu_, page_->ContextMenu(), fill);
}

void SlicerPageDialog::TrackContextMenu() {
  if (menu_ == nullptr) return;
  POINT cursor{};
  GetCursorPos(&cursor);
  // The chosen command comes back to the dialog as WM_COMMAND.
  TrackPopupMenu(menu_, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, Handle(), nullptr);
}

bool SlicerPageDialog::OnPageCommand(int id, int notification) {
  if (page_ == nullptr) return false;
  switch (id) {
    case kGotoEdit:
      if (notification == EN_CHANGE) page_->edit_text = zun::ui::DlgItemString(Handle(), kGotoEdit);
      return false;
    case kPageList:
      if (notification != LBN_DBLCLK) return false;
      page_->SelectListItem(static_cast<int>(SendDlgItemMessage(Handle(), kPageList, LB_GETCURSEL, 0, 0)));
      page_->OnCommand(kPageList);
      return true;
    case kLockSubpage:
    case kReveal:
      if (notification != BN_CLICKED) return false;
      page_->OnCommand(id);
      return true;
    default:
      // Buttons and the context menu's commands.
      if (notification != BN_CLICKED) return false;
      page_->OnCommand(id);
      return true;
  }
}

bool SlicerPageDialog::OnPageMessage(UINT message, WPARAM, LPARAM, INT_PTR* result) {
  if (message != kPagesArrivedMessage || page_ == nullptr) return false;
  page_->DrainPendingPages();
  *result = TRUE;
  return true;
}

void SlicerPageDialog::ShowPage() {
  if (page_ == nullptr) return;
  if (zun::ui::DlgItemString(Handle(), kGotoEdit) != page_->edit_text) {
    SetDlgItemText(Handle(), kGotoEdit, page_->edit_text.c_str());
  }
  ShowPageList();
}

void SlicerPageDialog::ShowPageList() {
  const auto& list = page_->PageList();
  if (page_->PageListEmptied() != emptied_) {
    // The page emptied its list (it reached its limit) before adding more.
    SendDlgItemMessage(Handle(), kPageList, LB_RESETCONTENT, 0, 0);
    emptied_ = page_->PageListEmptied();
    listed_ = 0;
  }
  for (; listed_ < list.size(); ++listed_) {
    const LRESULT index =
        SendDlgItemMessage(Handle(), kPageList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(list[listed_].text.c_str()));
    SendDlgItemMessage(Handle(), kPageList, LB_SETITEMDATA, static_cast<WPARAM>(index), list[listed_].page);
  }
}

}  // namespace zun::teletext
