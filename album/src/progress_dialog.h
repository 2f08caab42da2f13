// The progress dialog of folder loading and deleting: a text and a bar, modeless, top-most
// and centred on the screen.
#pragma once

#include <memory>
#include <string>

#include "ui/dialog.h"

namespace zun::album {

inline constexpr UINT WM_PROGRESS_STEP = 0x0400 + 100;

class CProgressDlg : public zun::ui::Dialog {
 public:
  static std::unique_ptr<CProgressDlg> Open(HWND owner, const std::string& text, int total);
  CProgressDlg(std::string text, int total);
  ~CProgressDlg() override;
  void Step();
  int Steps() const { return steps_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  std::string text_;
  int total_;
  int steps_ = 0;
};

}  // namespace zun::album
