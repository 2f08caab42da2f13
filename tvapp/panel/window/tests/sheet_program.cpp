// The setup sheet driven as a person drives it, on the display it is given (a virtual X
// server in the tests): real clicks through the X test extension, screenshots kept.
//   panel_test_sheet <output folder> setup    the DVB-T setup over a panel window: opens on
//                                             the DVB-T page; a scan started there switches
//                                             the tabs off (a tab click changes nothing)
//                                             and on again; OK commits the changed page
//   panel_test_sheet <output folder> cancel   the analog setup: Cancel restores nothing but
//                                             still saves the analog video page
// Exits with 0 when every step did what a user expects.
#include <QApplication>
#include <cstdio>
#include <string>
#include <vector>

#include "panel/panel_rules.h"
#include "panel/setup_sheet.h"
#include "ui/dialog.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/testing/user_input.h"
#include "ui/user.h"
#include "ui/window.h"
#include "win/msgbox.h"

namespace {

using zun::panel::SetupPage;
using zun::ui::testing::UserInput;
using zun::ui::testing::UserScript;

// DialogProc tells the two buttons apart by these ids, and the scripts find a button's place on
// the screen by the same ids.
constexpr int kScanButton = 1200;
constexpr int kDoneButton = 1201;

// Prints the verdict and hands it back, so a scene can fold it into its result. Callers write
// Check(...) && good with the call on the left: the other way round, one failure would
// short-circuit and silence every later line.
bool Check(bool good, const char* what) {
  std::printf("%s: %s\n", what, good ? "yes" : "NO");
  return good;
}

// Stands in for the control panel as the sheet's parent. It is a real window, so a scene can ask
// whether it is enabled while the sheet runs and afterwards.
class Owner : public zun::ui::Window {
 public:
  ~Owner() override { Destroy(); }
  bool Make(const char* title) {
    zun::ui::WindowParams params;
    params.title = title;
    params.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
    params.x = 20;
    params.y = 20;
    params.width = 720;
    params.height = 196;
    params.background = RGB(0, 64, 128);
    return Create(params);
  }
};

// A page with a scan button that switches the sheet's tabs off while it "scans".
class Page : public zun::ui::PropertyPage {
 public:
  // The template is built by a lambda called on the spot, because the base class needs it before
  // this class has a body to run. Capturing the caption by reference is fine here, as the lambda
  // ends before the constructor's argument does.
  explicit Page(const char* caption)
      : PropertyPage([&] {
          zun::ui::DialogTemplate page;
          page.caption = caption;
          page.width = 220;
          page.height = 100;
          page.controls = {{zun::ui::ControlKind::PushButton, kScanButton, "Scan", 10, 10, 60, 14, WS_TABSTOP},
                           {zun::ui::ControlKind::PushButton, kDoneButton, "Done", 80, 10, 60, 14, WS_TABSTOP}};
          return page;
        }()) {}

 protected:
  INT_PTR DialogProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The low word of wParam is the control's id. Scan passes FALSE and Done passes TRUE, so the
    // tabs stay off from one click until the other; everything else goes on to the base class.
    if (message == WM_COMMAND && (LOWORD(wParam) == kScanButton || LOWORD(wParam) == kDoneButton)) {
      CCfgPropertySheet::EnableTabsOfPage(Handle(), LOWORD(wParam) == kDoneButton ? TRUE : FALSE);
      return TRUE;
    }
    return PropertyPage::DialogProc(message, wParam, lParam);
  }
};

// The TV window's side of the flow, with the sheet run by the runner.
class Host : public zun::panel::SetupHostPort {
 public:
  // Keeps a reference to the runner, not a copy, so the runner must outlive the host.
  Host(zun::panel::SetupSheetRunner& runner, HWND parent) : runner_(runner), parent_(parent) {}
  std::vector<std::string> log;
  zun::tvcore::VideoSource source = zun::tvcore::VideoSource::kDvbt;
  DWORD changed = 0;
  bool FullScreen() override { return false; }
  bool Preview() override { return false; }
  bool Closing() override { return false; }
  zun::tvcore::VideoSource VideoSource() override { return source; }
  int DumpEnable() override { return 0; }
  // Acts on the real parent window, which lets the setup scene see it disabled during the sheet
  // and enabled again afterwards.
  void EnableWindows(bool enabled) override { EnableWindow(parent_, enabled ? TRUE : FALSE); }
  DWORD ChangedPages() override { return changed; }
  // Leaves `changed` alone: the mask a scene sets before RunSetup is what each call to
  // ChangedPages returns.
  void ClearChangedPages() override {}
  // Only the table steps are logged here. Page saves land in the scene's own `commits` list, so
  // the two can be checked separately.
  void BackupTables() override { log.push_back("backup"); }
  void CommitTables() override { log.push_back("commit"); }
  void RebuildProgramList() override {}
  void RestoreTables() override { log.push_back("restore"); }
  bool RestartAfterOk() override { return false; }
  bool RestartAfterCancel() override { return false; }
  void StartCurrentProgram() override {}
  void UpdateSourceLabel() override {}
  bool DumpRunning() override { return false; }
  void StopDump() override {}
  INT_PTR RunSheet(const zun::panel::SetupSheetPlan& plan) override { return runner_.Run(plan, parent_); }
  // Each save goes through the runner to the commit callback registered for that kind of page, and
  // that callback appends the page's caption to the scene's list.
  void SaveCapture() override { runner_.Commit(SetupPage::kCapture); }
  void SaveRecording() override { runner_.Commit(SetupPage::kRecording); }
  void ApplySkin() override { runner_.Commit(SetupPage::kSkin); }
  void SaveAnalogVideo() override { runner_.Commit(SetupPage::kAnalogVideo); }
  void DestroyPages() override { runner_.DestroyPages(); }

 private:
  zun::panel::SetupSheetRunner& runner_;
  HWND parent_;
};

// Registers a page of `kind` captioned `caption` whose commit appends `caption` to `log`.
void RegisterPage(zun::panel::SetupSheetRunner& runner, SetupPage kind, const char* caption,
                  std::vector<std::string>& log, std::vector<Page*>& made) {
  // The factory can run after RegisterPage has returned, so the caption pointer is copied while
  // `log` and `made` are held by reference; both vectors must outlive the runner's use of them.
  runner.Register(kind, [&, caption] {
    auto page = std::make_unique<Page>(caption);
    // The slot takes ownership of the page, and `made` keeps a plain pointer for the script. The
    // pointer is good only while the page exists, and its index follows the order in which the
    // factories run.
    made.push_back(page.get());
    return zun::panel::SetupPageSlot{std::move(page), [&log, caption] { log.push_back(caption); }};
  });
}

bool VisiblePage(const std::vector<Page*>& made, std::size_t index) {
  // The bounds test comes first, so a page that has not been made yet counts as not visible.
  return index < made.size() && IsWindowVisible(made[index]->Handle()) != FALSE;
}

// Returns 2 when the scene cannot start, 3 when a check fails and 0 when all pass.
int Setup(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  Owner panel;
  if (!panel.Make("Control Panel (Alt + C)")) return 2;
  zun::ui::testing::Settle(300);
  zun::panel::SetupSheetRunner runner;
  std::vector<std::string> commits;
  std::vector<Page*> made;
  RegisterPage(runner, SetupPage::kSkin, "Skin", commits, made);
  RegisterPage(runner, SetupPage::kCapture, "Capture", commits, made);
  RegisterPage(runner, SetupPage::kDvbt, "DVB-T", commits, made);
  Host host(runner, panel.Handle());
  // Only the capture page is marked as changed, though three are registered and the DVB-T one is
  // open when the sheet appears. A commit list of just "Capture" therefore shows that the mask
  // decides, not the page on view.
  host.changed = zun::panel::kChangedCapture;
  bool opened_on_dvbt = false, stayed_while_scanning = false, moved_after = false, panel_disabled = false;
  // The script is set up before RunSetup because it waits for the sheet which that call opens. It
  // leaves its findings in the flags above, which are read once Finish has returned.
  UserScript script([&] {
    const HWND sheet = user.WaitForWindow("DVB-T Configuration");
    if (sheet == nullptr) return false;
    user.Pause();
    panel_disabled = IsWindowEnabled(panel.Handle()) == FALSE;
    // Index 2 is the DVB-T page and 0 the skin page, as registered above. Both are asked, so two
    // pages showing at once would fail.
    opened_on_dvbt = VisiblePage(made, 2) && !VisiblePage(made, 0);
    user.Screenshot(folder, "xvfb_setup_sheet_dvbt.png");
    user.Click(user.ControlCentre(made[2]->Handle(), kScanButton));
    user.Pause();
    user.Click(user.ClientPoint(sheet, 20, 18));  // the first tab
    user.Pause();
    // No change is expected here, so there is nothing to wait for: a fixed pause gives a wrong
    // switch time to show. The click after Done expects a change and waits for it instead.
    stayed_while_scanning = VisiblePage(made, 2) && !VisiblePage(made, 0);
    user.Click(user.ControlCentre(made[2]->Handle(), kDoneButton));
    user.Pause();
    user.Click(user.ClientPoint(sheet, 20, 18));
    moved_after = user.WaitFor([&] { return VisiblePage(made, 0); });
    user.Screenshot(folder, "xvfb_setup_sheet_skin.png");
    user.Click(user.ControlCentre(sheet, IDOK));
    return user.WaitFor([&] { return !IsWindowVisible(sheet); });
  });
  bool open = false;
  zun::panel::RunSetup(host, zun::tvcore::PlayMode::kLive, open);
  bool good = Check(script.Finish(), "the user's script ran to its end");
  good = Check(panel_disabled, "the panel is disabled while the sheet runs") && good;
  good = Check(opened_on_dvbt, "the sheet opens on the DVB-T page") && good;
  good = Check(stayed_while_scanning, "a tab click during a scan changes nothing") && good;
  good = Check(moved_after, "after the scan a tab click shows its page") && good;
  good = Check(commits == std::vector<std::string>{"Capture"}, "OK commits the changed capture page only") && good;
  // The whole list is compared, so a "restore" or a second backup would fail this too.
  good = Check(host.log == std::vector<std::string>{"backup", "commit"}, "the tables were backed up and committed") &&
         good;
  good = Check(!open && IsWindowEnabled(panel.Handle()) != FALSE, "the panel is enabled again") && good;
  return good ? 0 : 3;
}

int Cancel(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  Owner panel;
  if (!panel.Make("Control Panel (Alt + C)")) return 2;
  zun::ui::testing::Settle(300);
  zun::panel::SetupSheetRunner runner;
  std::vector<std::string> commits;
  std::vector<Page*> made;
  RegisterPage(runner, SetupPage::kSkin, "Skin", commits, made);
  RegisterPage(runner, SetupPage::kAnalogVideo, "Analog Video", commits, made);
  Host host(runner, panel.Handle());
  // A composite source selects the analog sheet, whose title is looked for below with two spaces
  // in it.
  host.source = zun::tvcore::VideoSource::kComposite;
  // The skin is marked as changed as well, so the expected list of "Analog Video" alone shows that
  // Cancel drops the skin change but keeps the video one.
  host.changed = zun::panel::kChangedAnalogVideo | zun::panel::kChangedSkin;
  bool opened_on_analog = false;
  UserScript script([&] {
    const HWND sheet = user.WaitForWindow("Analog Video  Configuration");
    if (sheet == nullptr) return false;
    user.Pause();
    opened_on_analog = VisiblePage(made, 1);
    user.Screenshot(folder, "xvfb_setup_sheet_analog.png");
    user.Click(user.ControlCentre(sheet, IDCANCEL));
    return user.WaitFor([&] { return !IsWindowVisible(sheet); });
  });
  bool open = false;
  zun::panel::RunSetup(host, zun::tvcore::PlayMode::kLive, open);
  bool good = Check(script.Finish(), "the user's script ran to its end");
  good = Check(opened_on_analog, "the analog sheet opens on the analog video page") && good;
  good = Check(commits == std::vector<std::string>{"Analog Video"}, "Cancel still saves the analog video page") && good;
  // An empty log also rules out a commit or a restore.
  good = Check(host.log.empty(), "no tables are backed up for an analog sheet") && good;
  return good ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // Unbuffered output keeps the lines already printed if the program dies in the middle of a
  // scene.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  // The application object and the message pump are made before a scene creates its first window,
  // and they outlive it.
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  const std::string scene = argv[2];
  if (scene == "setup") return Setup(argv[1]);
  if (scene == "cancel") return Cancel(argv[1]);
  return 2;
}
