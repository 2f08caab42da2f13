// The demultiplexer's two pages shown as dialogs 101 ("Output Pins") and 102 ("Program
// Stream") in a property sheet: the page object's DialogState drawn into the controls,
// the controls' commands and typed texts handed back to it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "property_pages.h"
#include "ui/filter_page.h"

namespace zun::demux {

inline constexpr int kProgramPageDialogId = 101;
inline constexpr int kStreamPageDialogId = 102;

zun::ui::DialogTemplate ProgramPageTemplate();
zun::ui::DialogTemplate StreamPageTemplate();

class DemuxPageDialog final : public zun::ui::FilterPropertyPage {
 public:
  // `page` is a CZunProperty (dialog 101) or a CPSPropPage (dialog 102) editing `filter`.
  DemuxPageDialog(CZunProperty* page, IUnknown* filter);
  DemuxPageDialog(CPSPropPage* page, IUnknown* filter);
  ~DemuxPageDialog() override { Destroy(); }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnPageCommand(int id, int notification) override;
  bool OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;
  void ShowPage() override;

 private:
  DemuxPageDialog(zun::ui::DialogTemplate dialog, DemuxPage* page, CPSPropPage* stream_page, IUnknown* filter);
  const zun::ui::ControlTemplate* ControlOf(int id) const;

  DemuxPage* page_;
  CPSPropPage* stream_page_;  // dialog 102's page, else null
};

// The save-file dialog the dump's "M" button asks: a .dat file, asking before overwriting.
std::optional<std::string> ChooseDumpFile(HWND owner);

}  // namespace zun::demux
