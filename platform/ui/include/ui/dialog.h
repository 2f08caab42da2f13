// Dialogs built from templates: the dialog and its controls are windows, the controls are
// found by id, and the dialog's procedure gets WM_INITDIALOG, WM_COMMAND with the controls'
// notification codes and WM_NOTIFY from the common controls (ui/controls.h).
//
// A template is data: the dialog's id, caption, size in dialog units and font, and each
// control's kind, id, text, rectangle (dialog units) and style. Dialog units follow the
// dialog font as on Windows: four horizontal units are the font's average character
// width, eight vertical units its height.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/gdi.h"
#include "ui/message_loop.h"
#include "ui/window.h"
#include "win/msgbox.h"

inline constexpr int IDC_STATIC = -1;

inline constexpr DWORD DS_MODALFRAME = 0x0080;
inline constexpr DWORD DS_SETFONT = 0x0040;
inline constexpr DWORD DS_CONTROL = 0x0400;
inline constexpr DWORD DS_CENTER = 0x0800;

namespace zun::ui {

enum class ControlKind {
  PushButton,
  DefPushButton,
  CheckBox,
  RadioButton,
  GroupBox,
  Edit,
  Static,
  StaticIcon,
  StaticBitmap,
  ListBox,
  ComboBox,
  ListView,
  TreeView,
  Tab,
  Slider,
  Spin,
  Progress,
  ScrollBar,
};

struct ControlTemplate {
  ControlKind kind;
  int id;
  std::string text;
  int x;
  int y;
  int width;
  int height;
  // The kind's own style bits (BS_*, ES_*, SS_*, CBS_*, LBS_*, LVS_*, TBS_*, UDS_*...) and
  // WS_DISABLED, WS_TABSTOP, WS_GROUP.
  DWORD style = 0;
  bool visible = true;
};

struct DialogTemplate {
  int id = 0;
  std::string caption;
  int width = 0;   // dialog units
  int height = 0;  // dialog units
  std::string font_face = "MS Sans Serif";
  int font_points = 8;
  std::vector<ControlTemplate> controls;
  // The module the template came from: static icons and bitmaps named in it load from there.
  HMODULE module = nullptr;
};

// The pixels of a rectangle given in a template's dialog units.
RECT DialogUnitsToPixels(const DialogTemplate& dialog, int x, int y, int width, int height);

class Dialog : public Window {
 public:
  explicit Dialog(DialogTemplate dialog);
  ~Dialog() override;

  // Runs the dialog modally over `owner` (disabled meanwhile) until EndDialog; returns
  // EndDialog's result, -1 when the dialog could not be made.
  INT_PTR DoModal(HWND owner);
  // Makes the dialog and leaves it running; `child` makes it a child window of `parent`
  // (a property page, a tab's page).
  bool CreateModeless(HWND parent, bool child = false);
  // Ends a modal dialog with `result` (its DoModal returns it) or destroys a modeless one.
  void End(INT_PTR result);
  bool Running() const { return Handle() != nullptr; }
  const DialogTemplate& Template() const { return template_; }

 protected:
  // The dialog's own handling; returns TRUE when it handled the message. The default
  // answers IDOK and IDCANCEL with End, and WM_CLOSE as IDCANCEL.
  virtual INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  bool Build(HWND parent, bool child);
  DialogTemplate template_;
  std::vector<std::unique_ptr<Window>> controls_;
  std::vector<HBITMAP> pictures_;  // loaded for bitmap statics
  std::optional<ModalLoop> loop_;
  INT_PTR result_ = 0;
  HWND owner_ = nullptr;
};

}  // namespace zun::ui

// The dialog window's control with `id` (null when none).
HWND GetDlgItem(HWND dialog, int id);
BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
// Reads the control's text as a decimal number; `translated` is FALSE when it is none.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed);
LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks `check` and clears the other radio buttons first..last.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
// Ends the dialog whose window this is (from inside it or from any other window of the
// process): a modal dialog's DoModal returns `result`.
BOOL EndDialog(HWND dialog, INT_PTR result);
