/*
 * Lays out the page's dialog and links its controls to the page object: clicks go to the page's
 * Command, and ShowPage draws the presenter's state.
 */
#include "timeshift_page_dialog.h"

#include "ui/controls.h"

namespace zun::timeshift {

zun::ui::DialogTemplate TimeShiftPageTemplate() {
  using K = zun::ui::ControlKind;
  // These radio and check box styles are not the automatic ones, so a click leaves the mark alone
  // until the presenter's state is drawn.
  return zun::ui::PageTemplate(
      kTimeShiftPageDialogId, 180, 80,
      {
          {K::GroupBox, IDC_STATIC, "Mode", 7, 7, 80, 44},
          {K::RadioButton, kIdNormal, "", 13, 19, 70, 10, BS_RADIOBUTTON | WS_TABSTOP | WS_GROUP},
          {K::RadioButton, kIdTimeShift, "", 13, 33, 70, 10, BS_RADIOBUTTON | WS_TABSTOP},
          {K::PushButton, kIdRecordPlay, "", 95, 12, 40, 14, WS_TABSTOP},
          {K::PushButton, kIdSkip, "", 138, 12, 30, 14, WS_TABSTOP},
          {K::CheckBox, kIdCompressed, "", 95, 34, 70, 10, BS_CHECKBOX | WS_TABSTOP},
      });
}

TimeShiftPageDialog::TimeShiftPageDialog(IPropertyPage* page, IUnknown* filter)
    : FilterPropertyPage(TimeShiftPageTemplate(), page, filter) {
  // Without this interface view_ stays null, and clicks and drawing do nothing.
  if (page != nullptr) page->QueryInterface(IID_ITimeShiftPageView, view_.PutVoid());
}

bool TimeShiftPageDialog::OnPageCommand(int id, int notification) {
  if (!view_ || notification != BN_CLICKED) return false;
  view_->Command(id);
  return true;
}

void TimeShiftPageDialog::ShowPage() {
  if (view_) zun::ui::ShowControlStates(Handle(), view_->Presenter()->Controls());
}

}  // namespace zun::timeshift
