// The time-shift filter's page "ZunProp" shown as dialog 101 in a property sheet: the page
// object's presenter drawn into the dialog's controls and the controls' clicks handed back.
#pragma once

#include "com/ptr.h"
#include "timeshift_prop_page.h"
#include "ui/filter_page.h"

namespace zun::timeshift {

inline constexpr int kTimeShiftPageDialogId = 101;

zun::ui::DialogTemplate TimeShiftPageTemplate();

class TimeShiftPageDialog final : public zun::ui::FilterPropertyPage {
 public:
  // `page` is a "ZunProp" page object, `filter` the time-shift filter it edits.
  TimeShiftPageDialog(IPropertyPage* page, IUnknown* filter);
  ~TimeShiftPageDialog() override { Destroy(); }

 protected:
  bool OnPageCommand(int id, int notification) override;
  void ShowPage() override;

 private:
  zun::com::ComPtr<ITimeShiftPageView> view_;
};

}  // namespace zun::timeshift
