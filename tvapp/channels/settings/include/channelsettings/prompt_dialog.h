// The prompt dialog: one line of text (at most 50 characters) under a prompt from the
// string table, without a caption bar; a drag on any free point of it moves it.
#pragma once

#include <string>

#include "ui/dialog.h"

namespace zun::channels {

inline constexpr int kPromptDialogId = 194;
inline constexpr int kPromptInputEdit = 2072;
inline constexpr int kPromptText = 1044;
inline constexpr int kPromptInputLimit = 50;

class CPromptDlg : public zun::ui::Dialog {
 public:
  // An empty input under the prompt of `prompt_string_id`.
  CPromptDlg(int prompt_string_id, HWND owner);
  // The input starts with `initial`.
  CPromptDlg(std::string initial, int prompt_string_id, HWND owner);

  // Runs the dialog over its owner: IDOK or IDCANCEL.
  INT_PTR DoModal() { return Dialog::DoModal(owner_); }
  // The text typed, after OK.
  const std::string& Input() const { return input_; }

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  std::string input_;
  HWND owner_;
};

}  // namespace zun::channels
