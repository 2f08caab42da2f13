/*
 * Runs a modal property sheet over a stored parent window and switches its tab strip on or off,
 * reaching the strip by asking the sheet window for it. A start page above 0 is held back until
 * the sheet is being shown and is then applied once.
 */
#include "panel/cfg_property_sheet.h"

#include "panel/panel_logic.h"
#include "ui/user.h"

CCfgPropertySheet::CCfgPropertySheet(UINT caption_id, HWND parent, int first_page)
    : PropertySheet(zun::panel::PanelText(caption_id)), parent_(parent), start_page_(first_page) {}

CCfgPropertySheet::~CCfgPropertySheet() = default;

void CCfgPropertySheet::EnableTabsOfPage(HWND page, BOOL enable) {
  const HWND sheet = GetParent(page);
  if (sheet == nullptr) return;
  const auto tabs = reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETTABCONTROL, 0, 0));
  if (tabs != nullptr) EnableWindow(tabs, enable);
}

void CCfgPropertySheet::EnableTabs(BOOL enable) {
  if (Handle() == nullptr) return;
  const auto tabs = reinterpret_cast<HWND>(SendMessage(Handle(), PSM_GETTABCONTROL, 0, 0));
  if (tabs != nullptr) EnableWindow(tabs, enable);
}

INT_PTR CCfgPropertySheet::DoModal() {
  return PropertySheet::DoModal(parent_);
}

LRESULT CCfgPropertySheet::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  // The sheet shows its first page as it is made; the chosen page follows as the sheet
  // itself is shown.
  if (message == WM_SHOWWINDOW && wParam != FALSE && start_page_ > 0) {
    const int page = start_page_;
    // Cleared before the base call and SetActivePage, so a later WM_SHOWWINDOW, or one nested in
    // these calls, leaves the current page alone.
    start_page_ = 0;
    const LRESULT result = PropertySheet::WindowProc(message, wParam, lParam);
    SetActivePage(page);
    return result;
  }
  return PropertySheet::WindowProc(message, wParam, lParam);
}
