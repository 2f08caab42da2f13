// The setup sheet's pages, made by the modules that own them, and the sheet run from a
// page set (panel/setup_flow.h). A module registers a maker for its page kind once; each
// setup makes fresh pages, runs CCfgPropertySheet over them and keeps them until the flow
// has read them (its commits) and destroys them. A kind without a maker is left out.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "panel/cfg_property_sheet.h"
#include "panel/setup_flow.h"
#include "ui/property_sheet.h"

namespace zun::panel {

// A made page and what the flow calls after OK when the page changed something
// (CCaptureProperty::SaveSettings, CVCRProperty::SaveSettings, CSelectSkin::ApplySkin,
// CAnalogVideoProperty::SaveSettings); empty for pages without such a step.
struct SetupPageSlot {
  std::unique_ptr<zun::ui::PropertyPage> page;
  std::function<void()> commit;
};
using SetupPageMaker = std::function<SetupPageSlot()>;

class SetupSheetRunner {
 public:
  void Register(SetupPage kind, SetupPageMaker maker);
  bool Has(SetupPage kind) const { return makers_.count(kind) != 0; }

  // Makes the pages of `plan`, runs the sheet over `parent` on the plan's active page;
  // IDOK or IDCANCEL (IDCANCEL when no page could be made).
  INT_PTR Run(const SetupSheetPlan& plan, HWND parent);
  // The one-page capture sheet of a still picture; true on OK (the page's commit ran).
  bool RunCaptureSheet(HWND parent);
  // The commit of a page made by the last Run.
  void Commit(SetupPage kind);
  void DestroyPages();
  // The sheet of the last Run, until its pages are destroyed.
  CCfgPropertySheet* Sheet() const { return sheet_.get(); }

 private:
  std::map<SetupPage, SetupPageMaker> makers_;
  std::map<SetupPage, SetupPageSlot> pages_;
  std::unique_ptr<CCfgPropertySheet> sheet_;
};

}  // namespace zun::panel
