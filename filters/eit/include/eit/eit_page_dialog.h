// The EIT filter's page shown as dialog 102 in a property sheet: the tree of services and
// the list of the chosen service's events drawn from the page object, the two buttons
// handed to it, and the filter's completion message taken on the dialog's thread.
#pragma once

#include <string>
#include <vector>

#include "eit/eit_page.h"
#include "ui/filter_page.h"

namespace zun::eit {

inline constexpr int kEitPageDialogId = 102;

zun::ui::DialogTemplate EitPageTemplate();

class EitPageDialog final : public zun::ui::FilterPropertyPage {
 public:
  // `page` is the EIT filter's page object, `filter` the filter it shows.
  EitPageDialog(CEitPropertyPage* page, IUnknown* filter);
  ~EitPageDialog() override;

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;
  void OnInitPage() override;
  bool OnPageCommand(int id, int notification) override;
  bool OnPageMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;
  void ShowPage() override;

 private:
  void ChooseSelectedService();
  void ShowTree();
  void ShowRows();

  CEitPropertyPage* page_;
  std::vector<std::string> shown_items_;
  std::vector<CEitPropertyPage::EventRow> shown_rows_;
};

}  // namespace zun::eit
