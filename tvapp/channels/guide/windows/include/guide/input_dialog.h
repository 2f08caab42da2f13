// CInputDlg: the teletext windows' page number dialog "Input" (Special Jump). OK takes a
// number from 100 to 899; any other input shows the error box and the dialog stays open.
#pragma once

#include "ui/dialog.h"

namespace zun::guide {

inline constexpr int kInputDialogId = 225;
inline constexpr int kInputPageEdit = 1142;

class CInputDlg : public zun::ui::Dialog {
 public:
  // The edit starts with `page` (0: empty).
  explicit CInputDlg(int page);
  // IDOK with Page() set, or IDCANCEL.
  INT_PTR Run(HWND owner) { return DoModal(owner); }
  int Page() const { return page_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  int page_;
};

}  // namespace zun::guide
