// The TV program's setup sheet: a property sheet captioned from the string table over the
// control panel, opened on a chosen page, whose tab strip a page can switch off while it
// works (a channel scan keeps the user on its page).
#pragma once

#include "ui/property_sheet.h"
#include "win/types.h"

class CCfgPropertySheet : public zun::ui::PropertySheet {
 public:
  // `caption_id` a string of the TV program; `parent` the window the sheet runs over;
  // `first_page` the page shown when it opens (SetActivePage before DoModal changes it).
  CCfgPropertySheet(UINT caption_id, HWND parent, int first_page);
  ~CCfgPropertySheet() override;

  // Enables or disables the sheet's tab strip (asked of the sheet with PSM_GETTABCONTROL).
  void EnableTabs(BOOL enable);
  // The same for the sheet that holds the page window `page` (its parent).
  static void EnableTabsOfPage(HWND page, BOOL enable);

  // The page the sheet opens on; the sheet shows it once its window is up.
  void SetStartPage(int index) { start_page_ = index; }
  // Runs the sheet modally over its parent: IDOK or IDCANCEL.
  INT_PTR DoModal();

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  HWND parent_;
  int start_page_;
};
