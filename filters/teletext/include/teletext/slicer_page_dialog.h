// The slicer's viewer page shown as dialog 101 in a property sheet. Control 1001 is a
// window of the page's own that the slicer draws teletext pages into: it paints by asking
// the slicer to redraw it, on its own thread, and turns clicks into the page's hit tests.
// The buttons, the edit and the list box reach the page object's commands; received pages
// arrive on the slicer's worker and are listed when the dialog's thread takes the posted
// report.
#pragma once

#include <memory>

#include "teletext/slicer_page.h"
#include "ui/filter_page.h"
#include "ui/menu.h"

namespace zun::teletext {

inline constexpr int kSlicerPageDialogId = 101;

zun::ui::DialogTemplate SlicerPageTemplate();

class SlicerPageDialog final : public zun::ui::FilterPropertyPage {
 public:
  // `page` is the slicer's page object, `slicer` the filter it shows.
  SlicerPageDialog(CSlicerPropertyPage* page, IUnknown* slicer);
  ~SlicerPageDialog() override;

  // The view window (control 1001) and the context menu, for tests.
  HWND ViewWindow() const;
  HMENU ContextMenu() const { return menu_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnInitPage() override;
  bool OnPageCommand(int id, int notification) override;
  bool OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;
  void ShowPage() override;

 private:
  class ViewPane;
  void MakeViewWindow();
  void BuildContextMenu();
  void TrackContextMenu();
  void ShowPageList();

  CSlicerPropertyPage* page_;
  std::unique_ptr<ViewPane> view_;
  HMENU menu_ = nullptr;
  size_t listed_ = 0;   // list box items shown from the page's list
  size_t emptied_ = 0;  // the page's count of emptyings when last shown
};

}  // namespace zun::teletext
