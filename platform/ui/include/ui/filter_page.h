// A filter's property page shown in a property sheet.
//
// The page object (an IPropertyPage, usually a CBasePropertyPage) holds the page's logic
// without a window; FilterPropertyPage is the dialog that shows it, built from the page's
// dialog template. It connects the page object to the object it edits and is its page
// site: when the page marks itself changed the sheet's Apply button lights up, and OK or
// Apply reach the page object's Apply. The page object is active while the dialog exists
// (Activate before the controls are filled, Deactivate when the dialog goes).
//
// What ties a page object to its controls is the filter's own: a class derived from
// FilterPropertyPage fills the controls in OnInitPage, turns WM_COMMAND into the page's
// commands in OnPageCommand, handles the page's own messages (timers, posted reports) in
// OnPageMessage, and copies the page's state back into the controls in ShowPage, which
// runs after OnInitPage and after each command or message those two took. A class
// derived from it destroys the window in its own destructor (Destroy()).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "com/ptr.h"
#include "media/interfaces.h"
#include "ui/property_sheet.h"

namespace zun::ui {

class FilterPropertyPage : public PropertyPage {
 public:
  // Shows `page` editing `object`. A template without caption takes the page's title.
  FilterPropertyPage(DialogTemplate dialog, IPropertyPage* page, IUnknown* object);
  ~FilterPropertyPage() override;
  FilterPropertyPage(const FilterPropertyPage&) = delete;
  FilterPropertyPage& operator=(const FilterPropertyPage&) = delete;

  IPropertyPage* Page() const { return page_.Get(); }
  // The page object took the object to edit (its SetObjects succeeded).
  bool Connected() const { return connected_; }
  // Apply on this page: false (the sheet stays open) when the page object refused.
  bool OnApply() override;

 protected:
  virtual void OnInitPage() {}
  // A control's WM_COMMAND; true when the page's state changed (ShowPage then runs).
  virtual bool OnPageCommand(int id, int notification) {
    (void)id;
    (void)notification;
    return false;
  }
  // Any other message of the page's window; true when handled (`result` is the answer).
  virtual bool OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) {
    (void)message;
    (void)wParam;
    (void)lParam;
    (void)result;
    return false;
  }
  virtual void ShowPage() {}

  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  class Site;
  void StatusChanged();

  com::ComPtr<IPropertyPage> page_;
  com::ComPtr<Site> site_;
  bool connected_ = false;
  bool active_ = false;
};

// A property page's dialog template: dialog `id` of `width` by `height` dialog units holding
// `controls`, in the dialogs' default font and without caption (a sheet shows the page
// object's title).
DialogTemplate PageTemplate(int id, int width, int height, std::vector<ControlTemplate> controls);

// The text of the dialog's control `id` ("" when there is none).
std::string DlgItemString(HWND dialog, int id);

// Puts one control's state on the dialog: its text, whether it is enabled and, for check
// boxes and radio buttons, whether it is checked. Only what differs is changed, so an edit
// the user is typing in keeps its caret and sends no change notification.
void ShowControlState(HWND dialog, int id, std::string_view text, bool enabled, bool checked);

// The same for a presenter's map of control states by id (anything with `text`, `enabled`
// and `checked`).
template <class State>
void ShowControlStates(HWND dialog, const std::map<int, State>& controls) {
  for (const auto& [id, state] : controls) ShowControlState(dialog, id, state.text, state.enabled, state.checked);
}

}  // namespace zun::ui
