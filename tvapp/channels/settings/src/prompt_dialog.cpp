/*
 * Asks for one line of text in a small modal window without a caption bar. The constructor builds
 * the template and keeps the starting text in input_; initialization strips the caption and fills
 * the edit field, and OK copies the field back to input_. Cancel leaves the starting text there,
 * so callers check the result of DoModal first.
 */
#include "channelsettings/prompt_dialog.h"

#include <array>
#include <utility>

#include "channelsettings/strings.h"

namespace zun::channels {
namespace {

zun::ui::DialogTemplate PromptTemplate(int prompt_string_id) {
  zun::ui::DialogTemplate dialog;
  dialog.id = kPromptDialogId;
  // Titled for the window list only: the dialog shows no caption bar.
  dialog.caption = ChannelString(prompt_string_id);
  dialog.width = 186;
  dialog.height = 62;
  dialog.controls = {
      {zun::ui::ControlKind::Static, kPromptText, ChannelString(prompt_string_id), 10, 8, 166, 10},
      {zun::ui::ControlKind::Edit, kPromptInputEdit, "", 10, 22, 166, 13, WS_TABSTOP},
      {zun::ui::ControlKind::DefPushButton, IDOK, "OK", 40, 42, 50, 14, WS_TABSTOP},
      {zun::ui::ControlKind::PushButton, IDCANCEL, "Cancel", 100, 42, 50, 14, WS_TABSTOP},
  };
  return dialog;
}

}  // namespace

CPromptDlg::CPromptDlg(int prompt_string_id, HWND owner) : CPromptDlg(std::string(), prompt_string_id, owner) {}

CPromptDlg::CPromptDlg(std::string initial, int prompt_string_id, HWND owner)
    : Dialog(PromptTemplate(prompt_string_id)), input_(std::move(initial)), owner_(owner) {}

INT_PTR CPromptDlg::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // No caption bar: the window keeps its popup border only.
      const LONG style = GetWindowLong(Handle(), GWL_STYLE);
      SetWindowLong(Handle(), GWL_STYLE, style & ~static_cast<LONG>(WS_CAPTION | WS_SYSMENU));
      // Windows caches the frame, so the style change shows only after SWP_FRAMECHANGED; the other
      // flags keep position, size and order.
      SetWindowPos(Handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
      const HWND edit = GetDlgItem(Handle(), kPromptInputEdit);
      SendMessage(edit, EM_LIMITTEXT, kPromptInputLimit, 0);
      SetWindowText(edit, input_.c_str());
      SetFocus(edit);
      // FALSE tells the dialog manager to leave the focus on the edit field set above.
      return FALSE;
    }
    case WM_MOUSEMOVE:
      // Dragging the client area moves the window as its caption would.
      if ((wParam & MK_LBUTTON) != 0) {
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Mouse positions arrive in client coordinates, while the non-client message expects
        // screen coordinates.
        ClientToScreen(Handle(), &at);
        SendMessage(Handle(), WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(at.x, at.y));
        return TRUE;
      }
      break;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        // One more than the edit limit leaves room for the terminator. The text is read before the
        // base class handles OK.
        std::array<char, kPromptInputLimit + 1> text{};
        GetDlgItemText(Handle(), kPromptInputEdit, text.data(), static_cast<int>(text.size()));
        input_ = text.data();
      }
      break;
    default:
      break;
  }
  return Dialog::DialogProc(message, wParam, lParam);
}

}  // namespace zun::channels
