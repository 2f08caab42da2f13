// Windows driven as a person drives them, on the display it is given (a virtual X server in
// the tests): real clicks and keys through the X test extension, then what the screen
// shows, kept as screenshots and checked by pixel probes.
//   ui_test_input <output folder> modal   an owned modal dialog: typed into and ended with
//                                         OK, then Cancel, then Escape
//   ui_test_input <output folder> sheet   an owned modal property sheet: a tab clicked, then
//                                         OK, Cancel and Escape
// Exits with 0 when every step did what a user expects.
#include <QApplication>
#include <cstdio>
#include <functional>
#include <string>

#include "ui/dialog.h"
#include "ui/property_sheet.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/testing/user_input.h"
#include "ui/user.h"
#include "ui/window.h"

namespace {

using zun::ui::testing::UserInput;
using zun::ui::testing::UserScript;

constexpr int kNameEdit = 1001;

bool Check(bool good, const char* what) {
  std::printf("%s: %s\n", what, good ? "yes" : "NO");
  return good;
}

// A plain top-level window that owns the dialogs.
class Owner : public zun::ui::Window {
 public:
  ~Owner() override { Destroy(); }
  bool Make(const char* title) {
    zun::ui::WindowParams params;
    params.title = title;
    params.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    params.x = 40;
    params.y = 40;
    params.width = 560;
    params.height = 420;
    params.background = RGB(0, 96, 160);
    if (!Create(params)) return false;
    InvalidateRect(Handle(), nullptr, TRUE);
    return true;
  }
};

zun::ui::DialogTemplate NameDialogTemplate() {
  zun::ui::DialogTemplate dialog;
  dialog.caption = "Name";
  dialog.width = 180;
  dialog.height = 70;
  dialog.controls = {
      {zun::ui::ControlKind::Static, IDC_STATIC, "Name:", 7, 9, 30, 8},
      {zun::ui::ControlKind::Edit, kNameEdit, "", 40, 7, 133, 14, WS_TABSTOP},
      {zun::ui::ControlKind::DefPushButton, IDOK, "OK", 66, 49, 50, 14, WS_TABSTOP},
      {zun::ui::ControlKind::PushButton, IDCANCEL, "Cancel", 123, 49, 50, 14, WS_TABSTOP},
  };
  return dialog;
}

// Keeps what the edit holds when OK ends the dialog.
class NameDialog : public zun::ui::Dialog {
 public:
  NameDialog() : Dialog(NameDialogTemplate()) {}
  std::string name;

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
      char text[128] = {};
      GetDlgItemText(Handle(), kNameEdit, text, sizeof text);
      name = text;
    }
    return Dialog::DialogProc(message, wParam, lParam);
  }
};

// Runs `dialog` modally over `owner` while `act` (on the user's thread) ends it; true when
// the dialog came up enabled over a disabled owner and DoModal returned `expected`.
bool RunModal(UserInput& user, HWND owner, const std::string& title, const std::function<INT_PTR(HWND)>& run,
              const std::function<bool(HWND)>& act, INT_PTR expected, const char* what) {
  bool enabled = false;
  bool owner_disabled = false;
  UserScript script([&] {
    const HWND dialog = user.WaitForWindow(title);
    if (dialog == nullptr) return false;
    enabled = IsWindowEnabled(dialog) != FALSE;
    owner_disabled = IsWindowEnabled(owner) == FALSE;
    if (act(dialog) && user.WaitFor([&] { return !IsWindowVisible(dialog); })) return true;
    // The input did not end it: close it without input, so the program ends and reports.
    PostMessage(dialog, WM_CLOSE, 0, 0);
    return false;
  });
  const INT_PTR result = run(owner);
  const bool acted = script.Finish();
  std::printf("%s: result %ld\n", what, static_cast<long>(result));
  return Check(enabled, "the dialog takes input") & Check(owner_disabled, "its owner is disabled meanwhile") &
         Check(acted && result == expected, what) &
         Check(IsWindowEnabled(owner) != FALSE, "the owner is enabled again");
}

int ModalDialog(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  Owner owner;
  if (!owner.Make("Dialog Owner")) return 2;
  zun::ui::testing::Settle(300);
  NameDialog dialog;
  auto run = [&](HWND over) { return dialog.DoModal(over); };
  bool good = RunModal(
      user, owner.Handle(), "Name", run,
      [&](HWND shown) {
        RECT edit{};
        GetWindowRect(GetDlgItem(shown, kNameEdit), &edit);
        const QImage before = user.Screenshot();
        user.Click(user.ControlCentre(shown, kNameEdit));
        user.Type("Holiday 07");
        user.Pause();
        const QImage typed = user.Screenshot(folder, "xvfb_owned_dialog_typed.png");
        if (!Check(zun::ui::testing::AreaChanged(before, typed, edit), "the typed name shows in the edit"))
          return false;
        user.Click(user.ControlCentre(shown, IDOK));
        return true;
      },
      IDOK, "OK clicked ends the dialog with IDOK");
  good = Check(dialog.name == "Holiday 07", "the dialog read the typed name") && good;
  good = RunModal(
             user, owner.Handle(), "Name", run,
             [&](HWND shown) {
               user.Click(user.ControlCentre(shown, IDCANCEL));
               return true;
             },
             IDCANCEL, "Cancel clicked ends the dialog with IDCANCEL") &&
         good;
  good = RunModal(
             user, owner.Handle(), "Name", run,
             [&](HWND shown) {
               user.Click(user.ControlCentre(shown, kNameEdit));
               user.Key("Escape");
               return true;
             },
             IDCANCEL, "Escape ends the dialog with IDCANCEL") &&
         good;
  return good ? 0 : 3;
}

class Page : public zun::ui::PropertyPage {
 public:
  explicit Page(const char* caption)
      : PropertyPage([&] {
          zun::ui::DialogTemplate page;
          page.caption = caption;
          page.width = 200;
          page.height = 90;
          page.controls = {{zun::ui::ControlKind::CheckBox, 1100, caption, 10, 10, 120, 10, WS_TABSTOP}};
          return page;
        }()) {}
  int applied = 0;
  bool OnApply() override {
    ++applied;
    return true;
  }
};

int ModalSheet(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  Owner owner;
  if (!owner.Make("Sheet Owner")) return 2;
  zun::ui::testing::Settle(300);
  Page first("General");
  Page second("Advanced");
  int active_after_click = -1;
  auto run = [&](HWND over) {
    zun::ui::PropertySheet sheet("Settings");
    sheet.AddPage(first);
    sheet.AddPage(second);
    const INT_PTR result = sheet.DoModal(over);
    return result;
  };
  bool good = RunModal(
      user, owner.Handle(), "Settings", run,
      [&](HWND shown) {
        // The second tab lies right of the first, at the top of the sheet.
        POINT tab = user.ClientPoint(shown, 90, 18);
        user.Click(tab);
        user.Pause();
        active_after_click = IsWindowVisible(second.Handle()) ? 1 : 0;
        user.Screenshot(folder, "xvfb_owned_sheet.png");
        user.Click(user.ControlCentre(shown, IDOK));
        return true;
      },
      IDOK, "OK clicked ends the sheet with IDOK");
  good = Check(active_after_click == 1, "a click on the second tab shows its page") && good;
  good = Check(first.applied == 1 && second.applied == 1, "OK applied both pages") && good;
  good = RunModal(
             user, owner.Handle(), "Settings", run,
             [&](HWND shown) {
               user.Click(user.ControlCentre(shown, IDCANCEL));
               return true;
             },
             IDCANCEL, "Cancel clicked ends the sheet with IDCANCEL") &&
         good;
  good = RunModal(
             user, owner.Handle(), "Settings", run,
             [&](HWND shown) {
               user.Click(user.ClientPoint(shown, 60, 80));
               user.Key("Escape");
               return true;
             },
             IDCANCEL, "Escape ends the sheet with IDCANCEL") &&
         good;
  return good ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  const std::string scene = argv[2];
  if (scene == "modal") return ModalDialog(argv[1]);
  if (scene == "sheet") return ModalSheet(argv[1]);
  return 2;
}
