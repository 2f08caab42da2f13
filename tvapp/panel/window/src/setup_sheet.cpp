/*
 * Builds a modal property sheet from a plan of page kinds. Register stores a maker for each kind;
 * Run makes the pages, skips kinds without a maker or page, and leaves the rest in pages_ after
 * the dialog closes. Commit can therefore still reach them until DestroyPages or the next Run
 * clears them.
 */
#include "panel/setup_sheet.h"

#include <algorithm>
#include <utility>

#include "win/msgbox.h"

namespace zun::panel {
namespace {

constexpr UINT kCaptureSheetCaption = 6003;

}  // namespace

void SetupSheetRunner::Register(SetupPage kind, SetupPageMaker maker) {
  makers_[kind] = std::move(maker);
}

INT_PTR SetupSheetRunner::Run(const SetupSheetPlan& plan, HWND parent) {
  DestroyPages();
  std::vector<SetupPage> made;
  for (SetupPage kind : plan.pages) {
    const auto maker = makers_.find(kind);
    if (maker == makers_.end()) continue;
    SetupPageSlot slot = maker->second();
    if (!slot.page) continue;
    pages_[kind] = std::move(slot);
    made.push_back(kind);
  }
  if (made.empty()) return IDCANCEL;
  // The index counts only pages that were made: if the second of three is skipped, the third opens
  // as index 1. An absent active page falls back to the first.
  const auto active = std::find(made.begin(), made.end(), plan.active);
  const int start = active == made.end() ? 0 : static_cast<int>(active - made.begin());
  sheet_ = std::make_unique<CCfgPropertySheet>(plan.caption, parent, start);
  for (SetupPage kind : made) sheet_->AddPage(*pages_[kind].page);
  return sheet_->DoModal();
}

bool SetupSheetRunner::RunCaptureSheet(HWND parent) {
  const INT_PTR result = Run({kCaptureSheetCaption, {SetupPage::kCapture}, SetupPage::kCapture}, parent);
  // Commit looks the page up in pages_, so it must come before DestroyPages.
  if (result == IDOK) Commit(SetupPage::kCapture);
  DestroyPages();
  return result == IDOK;
}

void SetupSheetRunner::Commit(SetupPage kind) {
  const auto page = pages_.find(kind);
  if (page != pages_.end() && page->second.commit) page->second.commit();
}

void SetupSheetRunner::DestroyPages() {
  // The sheet refers to its pages: it goes first.
  sheet_.reset();
  for (auto& [kind, slot] : pages_) {
    if (slot.page) slot.page->Destroy();
  }
  pages_.clear();
}

}  // namespace zun::panel
