// The multiplexer's page "ZunMuxProp" shown as dialog 100 in a property sheet: the page
// object's presenter drawn into the dialog's controls, the controls' commands handed back
// to it, and the filter's level messages shown as they arrive.
#pragma once

#include "com/ptr.h"
#include "mux_prop_page.h"
#include "ui/filter_page.h"

namespace zun::mux {

inline constexpr int kMuxPageDialogId = 100;

zun::ui::DialogTemplate MuxPageTemplate();

class MuxPageDialog final : public zun::ui::FilterPropertyPage {
 public:
  // `page` is a "ZunMuxProp" page object, `filter` the multiplexer it edits.
  MuxPageDialog(IPropertyPage* page, IUnknown* filter);
  ~MuxPageDialog() override;

 protected:
  void OnInitPage() override;
  bool OnPageCommand(int id, int notification) override;
  bool OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;
  void ShowPage() override;

 private:
  zun::com::ComPtr<IMuxPageView> view_;
};

}  // namespace zun::mux
