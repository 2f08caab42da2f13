// The channel pages driven as a person drives them, on the display it is given (a virtual
// X server in the tests): real clicks and keys through the X test extension, screenshots
// kept in the test output and checked by pixel probes, and the tables checked after.
//   channelsettings_screens <output folder> dvbt     quick scan, stop half-way, a channel
//                                                    added by typing, the OK veto
//   channelsettings_screens <output folder> allchannel
//                                                    the all-channel dialog scanning, Exit
//   channelsettings_screens <output folder> lock     a program locked in the lock dialog,
//                                                    its password asked again, unlocked
//   channelsettings_screens <output folder> group    a program moved out of a group; the
//                                                    schedule rewritten, the scheduler told
//   channelsettings_screens <output folder> prompt   the prompt dialog: 50 characters typed
//                                                    at most, dragged by a free point
//   channelsettings_screens <output folder> firstrun the first-run dialog under a German
//                                                    locale: preselection, Exit during the
//                                                    scan, then a whole scan
// Exits with 0 when every step did what a user expects.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "channelsettings/all_channel_dialog.h"
#include "channelsettings/channel_dialogs.h"
#include "channelsettings/dvbt_page.h"
#include "channelsettings/first_run_dialog.h"
#include "channelsettings/lock_dialogs.h"
#include "channelsettings/program_pages.h"
#include "channelsettings/prompt_dialog.h"
#include "channelsettings/records.h"
#include "channelsettings/schedule_rewrite.h"
#include "channelsettings/state_icons.h"
#include "channelsettings/strings.h"
#include "channelsettings/tv_ports.h"
#include "chanvault/chanvault.h"
#include "clustora/clustora.h"
#include "scan_fakes.h"
#include "scheduler/schedule_file.h"
#include "test_host.h"
#include "ui/property_sheet.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/testing/user_input.h"
#include "win/msgbox.h"
#include "win/paths.h"

namespace {

using zun::channels::testing::CountedBoxes;
using zun::channels::testing::FakeScanPort;
using zun::channels::testing::kFolder;
using zun::channels::testing::Refs;
using zun::channels::testing::ScanAtOnce;
using zun::channels::testing::TestHost;
using zun::ui::testing::ColourNear;
using zun::ui::testing::UserInput;
using zun::ui::testing::UserScript;
namespace ch = zun::channels;

// Callers write "Check(...) && good" with the check on the left, so each check runs and prints its
// line even after an earlier one failed. With good on the left, the first failure would silence
// the checks after it.
bool Check(bool good, const char* what) {
  std::printf("%s: %s\n", what, good ? "yes" : "NO");
  return good;
}

// Runs a user's steps; when one fails, the windows it left open are closed so that the
// program ends and reports.
bool CloseOnFailure(const std::function<bool()>& steps) {
  if (steps()) return true;
  // The dialogs stand before the sheet that opened them, so an inner modal loop is told to end
  // before the outer one. The close is posted, so this loop does not wait for a window to handle
  // it.
  for (const char* title : {"Check Password", "Password", "Channel", "All Channel Scan", "DVB-T Settings", "Scan"}) {
    if (const HWND left = FindWindow(nullptr, title)) PostMessage(left, WM_CLOSE, 0, 0);
  }
  return false;
}

// The screen point of a list row's cell: column `x` pixels into the row.
POINT RowPoint(UserInput& user, HWND list, int row, int x) {
  // LVM_GETITEMRECT reads rect.left on entry as the part of the row that is wanted. The zero set
  // here is LVIR_BOUNDS, the whole row, so the rectangle must not go in uninitialised.
  RECT rect{};
  SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
  return user.ClientPoint(list, rect.left + x, (rect.top + rect.bottom) / 2);
}

// How many pixels of colour `colour` a list row shows in column `column` (whose picture,
// when it has one, is drawn at the cell's left).
int CellPictureShows(const QImage& shot, UserInput& user, HWND list, int row, int column, COLORREF colour) {
  RECT rect{};
  SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
  int left = rect.left;
  // A column begins where the widths of the columns before it end: column 1 starts one width of
  // column 0 to the right of the row's left edge.
  for (int c = 0; c < column; ++c) left += static_cast<int>(SendMessage(list, LVM_GETCOLUMNWIDTH, c, 0));
  const int right = left + static_cast<int>(SendMessage(list, LVM_GETCOLUMNWIDTH, column, 0));
  int found = 0;
  for (int y = rect.top; y < rect.bottom; ++y) {
    for (int x = left; x < right; ++x) {
      // The list's rectangle is in client coordinates and the screenshot in screen coordinates, so
      // each pixel is converted before it is looked up. The 24 is how far a colour may be off and
      // still count.
      found += ColourNear(shot, user.ClientPoint(list, x, y),
                          QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)), 24);
    }
  }
  return found;
}

// The same for the first 24 pixels of a row, where the row's own picture is drawn.
int RowPictureShows(const QImage& shot, UserInput& user, HWND list, int row, COLORREF colour) {
  RECT rect{};
  SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
  int found = 0;
  for (int y = rect.top; y < rect.bottom; ++y) {
    // Only the first 24 pixels are counted, so a like colour further along in the row's text
    // cannot add to the result.
    for (int x = rect.left; x < rect.left + 24; ++x) {
      found += ColourNear(shot, user.ClientPoint(list, x, y),
                          QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)), 24);
    }
  }
  return found;
}

// The lock and group pages' columns: "No.", then "Category" with the program's picture.
constexpr int kNumberColumn = 0;
constexpr int kCategoryColumn = 1;

// How many pixels of a screen rectangle show `colour`.
int PixelsNear(const QImage& shot, const RECT& area, COLORREF colour) {
  int found = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      // Takes screen coordinates, unlike the row probes, and allows a distance of 60 instead of
      // 24, because it is used on text, whose smoothed edges blend into the background.
      found += ColourNear(shot, POINT{x, y}, QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour)), 60);
    }
  }
  return found;
}

// The height of the text in a screen rectangle: from its first row with a dark pixel to
// its last.
int InkHeight(const QImage& shot, const RECT& area) {
  int first = -1;
  int last = -1;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      // A window may reach past the screenshot's edge, and QImage::pixel() is not valid for a
      // point outside the image.
      if (x < 0 || y < 0 || x >= shot.width() || y >= shot.height()) continue;
      if (qGray(shot.pixel(x, y)) < 96) {
        // One dark pixel is enough for a row, so the search goes on with the next row at once.
        // first keeps the topmost such row and last follows to the lowest.
        if (first < 0) first = y;
        last = y;
        break;
      }
    }
  }
  // Both ends count: dark rows from 10 to 20 give 11. An area without a dark pixel gives 0.
  return first < 0 ? 0 : last - first + 1;
}

// Reads the text of edits and static texts too, not just of buttons. At most 63 characters come
// back, enough for the longest text compared here, the 50 characters of the prompt.
std::string ButtonText(HWND dialog, int id) {
  char text[64] = {};
  GetDlgItemText(dialog, id, text, sizeof text);
  return text;
}

int DvbtScene(const std::string& folder) {
  UserInput user;
  // 2 means that the scene could not be played, 3 at the end that a check failed, so the caller
  // can tell a missing display from a wrong page.
  if (!user.Ready()) return 2;
  TestHost host;
  zun::win::ScriptedMessageBoxes boxes;
  // While the presenter lives, message boxes go to boxes, which records them and gives the answers
  // queued there. It is declared after boxes and so is gone before them.
  zun::win::ScopedMessageBoxPresenter presenter(boxes);
  ch::CDVBTSettingPage page(host);
  zun::ui::PropertySheet sheet("DVB-T Settings");
  sheet.AddPage(page);
  bool good = true;
  // The script exists before DoModal() is called, because that call returns only when the sheet
  // closes, and the script is what closes it. Its first step therefore waits for the window to
  // appear.
  UserScript script([&] {
    return CloseOnFailure([&] {
      const HWND shown = user.WaitForWindow("DVB-T Settings");
      // The sheet's window can be found before the page has its own, so the page's handle is
      // waited for separately; the controls below are looked up through it.
      if (shown == nullptr || !user.WaitFor([&] { return page.Handle() != nullptr; })) return false;
      const HWND dialog = page.Handle();
      const HWND list = GetDlgItem(dialog, ch::kChannelList);
      good = Check(SendMessage(list, LVM_GETITEMCOUNT, 0, 0) == 3, "the location's three channels are listed") && good;
      good = Check((host.opened & ch::kChannelPageOpened) != 0, "the page marked itself opened") && good;

      // A whole quick scan.
      user.Click(user.ControlCentre(dialog, ch::kQuickScanButton));
      // Scanning() turning false is not enough. The button gets its old text back only when the
      // page has dealt with the end of the scan, and the checks below read what the page does
      // then.
      good = Check(user.WaitFor(
                       [&] { return !page.Scanning() && ButtonText(dialog, ch::kQuickScanButton) == "Quick Scan"; }),
                   "Quick Scan clicked scans and ends") &&
             good;
      user.Pause();
      const QImage scanned = user.Screenshot(folder, "xvfb_dvbt_after_scan.png");
      RECT apply{};
      GetWindowRect(GetDlgItem(shown, zun::ui::ID_APPLY_NOW), &apply);
      // Both are asked: the button has to be hidden as a window, and its place in the screenshot
      // has to be empty.
      good = Check(IsWindowVisible(GetDlgItem(shown, zun::ui::ID_APPLY_NOW)) == FALSE &&
                       !zun::ui::testing::AreaDrawn(scanned, apply),
                   "the sheet shows no Apply button") &&
             good;
      // Rows count from 0 here and from 1 in the messages. Row 0 is the channel with services; row
      // 1 is 482000, where nothing is found.
      good = Check(RowPictureShows(scanned, user, list, 0, ch::kTickColour) > 6,
                   "row 1 shows the services-found image (the ticked box)") &&
             good;
      // The frame is looked for as well as the missing tick, since a row without any picture would
      // also show no tick.
      good = Check(RowPictureShows(scanned, user, list, 1, ch::kTickColour) == 0 &&
                       RowPictureShows(scanned, user, list, 1, ch::kFrameColour) > 20,
                   "row 2 shows the no-services image (the empty box)") &&
             good;
      const GroupIndex* groups = host.Tables().Groups();
      good = Check(groups->groupCount == 1 && Refs(groups->currentGroup) == std::vector<int>{1, 2, 3, 4, 5},
                   "the location's kind-0 group holds programs 1..5") &&
             good;
      // The file is read back into a table of its own, so this looks at what was written and not
      // at the tables in memory. That table belongs to the scene, which releases it below.
      FreqTable* saved = GetDataFromFile(zun::win::HostPath(std::string(kFolder) + "Chanvault.tbl").c_str());
      good = Check(saved != nullptr && saved->firstPage->firstChannel->servicesFound == 1 &&
                       saved->firstPage->firstChannel->programCount == 3,
                   "Chanvault.tbl holds the scan") &&
             good;
      DeleTable(saved);

      // Stopped half-way: the tune of the second channel is held until the stop.
      host.port.hold_frequency = 482000;
      user.Click(user.ControlCentre(dialog, ch::kQuickScanButton));
      // From here the worker is inside the tune of the second channel and the first is done, so
      // what the stopped scan has found is the same in each run.
      host.port.WaitUntilHolding();
      good = Check(user.WaitFor([&] { return ButtonText(dialog, ch::kQuickScanButton) == "Stop"; }),
                   "the button reads Stop while scanning") &&
             good;
      good =
          Check(IsWindowEnabled(GetDlgItem(dialog, ch::kAddButton)) == FALSE, "Add is disabled while scanning") && good;
      user.Click(user.ControlCentre(dialog, ch::kQuickScanButton));
      good = Check(user.WaitFor(
                       [&] { return !page.Scanning() && ButtonText(dialog, ch::kQuickScanButton) == "Quick Scan"; }),
                   "Stop ends the scan") &&
             good;
      // The group is replaced, not extended. The first scan gave programs 1 to 5; this one got
      // only as far as the first channel and its three programs, so 4 and 5 are gone and there is
      // still one group.
      good = Check(Refs(host.Tables().Groups()->currentGroup) == std::vector<int>{1, 2, 3} &&
                       host.Tables().Groups()->groupCount == 1,
                   "the stopped scan built the group of what it found") &&
             good;

      // A channel added by typing.
      user.Click(user.ControlCentre(dialog, ch::kAddButton));
      const HWND edit = user.WaitForWindow("Channel");
      if (edit == nullptr) return false;
      user.Click(user.ControlCentre(edit, ch::kFrequencyEdit));
      // Selects what the field already holds, so that the typing replaces it instead of adding to
      // it.
      user.Key("Control+a");
      user.Type("4980001");
      user.Pause();
      good = Check(ButtonText(edit, ch::kFrequencyEdit) == "498000", "a seventh digit is refused") && good;
      user.Click(user.ControlCentre(edit, IDOK));
      if (!user.WaitFor([&] { return !IsWindow(edit); })) return false;
      good = Check(SendMessage(list, LVM_GETITEMCOUNT, 0, 0) == 4, "the channel is listed") && good;
      // The location had three channels, so the new one is last in the list and gets id 4, from
      // which its name 4# follows.
      const FreqChannel* added = host.Tables().CurrentPageRecord()->lastChannel;
      good = Check(added->frequencyKHz == 498000 && added->id == 4 && std::string(added->name) == "4#",
                   "the new channel has its frequency, id 4 and the name 4#") &&
             good;
      user.Screenshot(folder, "xvfb_dvbt_added.png");

      // OK asks about the changed table once; OK keeps the sheet open.
      boxes.Answer(IDOK);
      user.Click(user.ControlCentre(shown, IDOK));
      user.Pause(500);
      // rfind() with position 0 compares only the beginning of the text. The wording has to match
      // the program's string letter for letter, its grammar included.
      good = Check(IsWindowVisible(shown) != FALSE && boxes.Shown().size() == 1 &&
                       boxes.Shown().front().text.rfind("The frequence table have been changed", 0) == 0,
                   "OK after an edit asks once and stays") &&
             good;
      // The question is not repeated, so the second click closes the sheet; only one answer was
      // queued for it.
      user.Click(user.ControlCentre(shown, IDOK));
      return user.WaitFor([&] { return !IsWindow(shown); });
    });
  });
  const INT_PTR result = sheet.DoModal(nullptr);
  // Finish() stands on the left so that the script has ended before good is read; the script's
  // steps write to the same variable.
  good = Check(script.Finish() && result == IDOK, "the sheet ends with OK") && good;
  good = Check(host.tables_changed && host.scan_ran, "the sheet's caller re-tunes after the scan") && good;
  good = Check(boxes.Shown().size() == 1, "the question came once") && good;
  return good ? 0 : 3;
}

int AllChannelScene(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  TestHost host;
  host.port.capture_khz = 0;
  // The transmitters lie where the 8000 kHz steps land: 482000 hits, so the next try is only 4000
  // higher, at 486000. 8000 more gives 494000, a second hit, and then 498000. With a capture of 0
  // the try at 486000 does not lock to the transmitter at 482000.
  host.port.transmitters = {{482000, {{"A", 0x100, 0x101}}}, {494000, {{"B", 0x200, 0x201}, {"C", 0x210, 0x211}}}};
  ch::CDVBTSettingPage page(host);
  zun::ui::PropertySheet sheet("DVB-T Settings");
  sheet.AddPage(page);
  bool good = true;
  UserScript script([&] {
    return CloseOnFailure([&] {
      const HWND shown = user.WaitForWindow("DVB-T Settings");
      if (shown == nullptr || !user.WaitFor([&] { return page.Handle() != nullptr; })) return false;
      user.Click(user.ControlCentre(page.Handle(), ch::kAllChannelScanButton));
      const HWND dialog = user.WaitForWindow("All Channel Scan");
      if (dialog == nullptr) return false;
      host.port.hold_frequency = 498000;  // Standard 8 MHz: 482000, 486000 (after a hit), 494000, 498000
      user.Click(user.ControlCentre(dialog, ch::kScanButton));
      // Both transmitters have been passed by the time 498000 is held, so the dialog's texts stand
      // still for the screenshot and the two channels are already found.
      host.port.WaitUntilHolding();
      user.Pause();
      const QImage scanning = user.Screenshot(folder, "xvfb_all_channel_scanning.png");
      good =
          Check(ButtonText(dialog, ch::kStateText) == "Scanning... Please waitting...!", "the state reads scanning") &&
          good;
      good = Check(ButtonText(dialog, ch::kFrequencyText) == "498 MHz", "the frequency tried shows") && good;
      RECT text{};
      GetWindowRect(GetDlgItem(dialog, ch::kFrequencyText), &text);
      good = Check(zun::ui::testing::AreaDrawn(scanning, text), "the frequency text is drawn") && good;
      // The frequency's digits stand taller than the dialog font's, in bold; the warning is red.
      const auto font = reinterpret_cast<HFONT>(SendDlgItemMessage(dialog, ch::kFrequencyText, WM_GETFONT, 0, 0));
      LOGFONT logical{};
      // WM_GETFONT answers null for a control that uses the system font, so this is tested before
      // GetObject() is asked for the font's description.
      good = Check(font != nullptr && GetObject(font, sizeof logical, &logical) != 0 && logical.lfWeight == FW_BOLD &&
                       logical.lfHeight == ch::kFrequencyFontPixels,
                   "the frequency text has a bold 20-pixel font") &&
             good;
      RECT state{};
      GetWindowRect(GetDlgItem(dialog, ch::kStateText), &state);
      const int digits = InkHeight(scanning, text);
      const int state_text = InkHeight(scanning, state);
      std::printf("frequency text %d pixels high, state text %d\n", digits, state_text);
      // Two conditions: at least 11 rows in itself, and more than two rows above the state text.
      // With a state text 9 rows high the frequency needs 12.
      good = Check(digits >= 11 && digits > state_text + 2, "the frequency shows taller than the state text") && good;
      RECT warning{};
      GetWindowRect(GetDlgItem(dialog, ch::kWarningText), &warning);
      // The second half shows that the colour is set for the warning alone and not for the
      // dialog's other texts.
      good = Check(PixelsNear(scanning, warning, ch::kWarningColour) > 60 &&
                       PixelsNear(scanning, text, ch::kWarningColour) == 0,
                   "the warning is drawn in red, the frequency is not") &&
             good;
      good = Check(IsWindowEnabled(GetDlgItem(dialog, ch::kScanButton)) == FALSE, "Scan is disabled meanwhile") && good;
      // Exit comes while the tune of 498000 is held. It has to end that tune and still adopt the
      // two channels found so far.
      user.Click(user.ControlCentre(dialog, ch::kExitButton));
      // The waits are chained with && so that a later step is not tried once an earlier one has
      // failed; the lambda called on the spot makes the last click part of the chain. The dialog
      // has to be gone first, because the page fills its list after the dialog returns.
      return user.WaitFor([&] { return !IsWindow(dialog); }) && user.WaitFor([&] {
        return SendMessage(GetDlgItem(page.Handle(), ch::kChannelList), LVM_GETITEMCOUNT, 0, 0) == 2;
      }) && [&] {
        user.Click(user.ControlCentre(shown, IDOK));
        return user.WaitFor([&] { return !IsWindow(shown); });
      }();
    });
  });
  sheet.DoModal(nullptr);
  good = Check(script.Finish(), "the user's steps ran") && good;
  zun::tvcore::ChannelTables& tables = host.Tables();
  // The scene looks at the all-channel table directly, since a finished scan has to end up there
  // and not in the quick-scan table the page started with.
  const FreqPage* adopted = tables.AllChannelTable()->firstPage;
  good = Check(tables.IsAllChannelScan() == 1 && adopted != nullptr && adopted->channelCount == 2,
               "the all-channel table's page holds the two frequencies with services") &&
         good;
  good = Check(adopted != nullptr && adopted->firstChannel->frequencyKHz == 482000 &&
                   adopted->lastChannel->frequencyKHz == 494000 && adopted->lastChannel->id == 2,
               "at 482000 and 494000 kHz, ids 1 and 2") &&
         good;
  // One program at 482000 and two at 494000 give the references 1, 2 and 3 across both channels.
  good = Check(tables.Groups()->currentGroup != nullptr && tables.Groups()->currentGroup->kind == GROUP_KIND_OTHER &&
                   Refs(tables.Groups()->currentGroup) == std::vector<int>{1, 2, 3},
               "the kind-1 group holds programs 1..3") &&
         good;
  good = Check(std::filesystem::exists(zun::win::HostPath(std::string(kFolder) + "AllCHChanvault.tbl")),
               "AllCHChanvault.tbl is written") &&
         good;
  return good ? 0 : 3;
}

int LockScene(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  TestHost host;
  // The tables are filled before the page is created, so the page opens on the five programs and
  // no scan has to be clicked.
  ScanAtOnce(host);
  // Program 4 is marked before the sheet opens; it is the row at index 3, double-clicked near the
  // end of the scene.
  zun::tvcore::FindProgram(host.Tables().FirstProgram(), 4)->scrambled = 1;
  CountedBoxes boxes;
  zun::win::ScopedMessageBoxPresenter presenter(boxes);
  ch::CPasswordProperty page(host);
  zun::ui::PropertySheet sheet("DVB-T Settings");
  sheet.AddPage(page);
  bool good = true;
  UserScript script([&] {
    return CloseOnFailure([&] {
      const HWND shown = user.WaitForWindow("DVB-T Settings");
      if (shown == nullptr || !user.WaitFor([&] { return page.Handle() != nullptr; })) return false;
      const HWND list = GetDlgItem(page.Handle(), ch::kLockProgramList);
      good = Check(SendMessage(list, LVM_GETITEMCOUNT, 0, 0) == 5, "the five programs are listed") && good;
      // Rows count from 0 and programs from 1, so row 1 is program 2, the one whose lock is
      // checked below.
      user.DoubleClick(RowPoint(user, list, 1, 100));
      const HWND dialog = user.WaitForWindow("Password");
      if (dialog == nullptr) return false;
      user.Click(user.ControlCentre(dialog, ch::kLockAlwaysRadio));
      user.Click(user.ControlCentre(dialog, ch::kPasswordEdit));
      user.Type("1234");
      // The password goes into both fields; the scene gives the dialog two equal entries before it
      // clicks OK.
      user.Click(user.ControlCentre(dialog, ch::kConfirmEdit));
      user.Type("1234");
      user.Pause();
      user.Screenshot(folder, "xvfb_lock_dialog.png");
      // The hour belongs to a lock that starts at a set time, so the field has to be disabled once
      // Always is chosen.
      good = Check(IsWindowEnabled(GetDlgItem(dialog, ch::kHourCombo)) == FALSE, "Always needs no start time") && good;
      user.Click(user.ControlCentre(dialog, IDOK));
      if (!user.WaitFor([&] { return !IsWindow(dialog); })) return false;
      // Another row selected, so that the locked row shows its image untinted.
      user.Click(RowPoint(user, list, 4, 100));
      user.Pause();
      const QImage locked = user.Screenshot(folder, "xvfb_lock_page.png");
      const FreqProgram* program = zun::tvcore::FindProgram(host.Tables().FirstProgram(), 2);
      good = Check(program->lockMode == FREQ_LOCK_ALWAYS && std::string(program->password) == "1234",
                   "program 2 is locked with its password") &&
             good;
      // The padlock is counted in both columns, because a picture drawn at the row's left edge
      // would land under "No." and still be somewhere in the row.
      good = Check(CellPictureShows(locked, user, list, 1, kCategoryColumn, ch::kPadlockColour) > 40 &&
                       CellPictureShows(locked, user, list, 1, kNumberColumn, ch::kPadlockColour) == 0,
                   "its row shows the locked image (the padlock) in the \"Category\" column, not under \"No.\"") &&
             good;
      good = Check(CellPictureShows(locked, user, list, 2, kCategoryColumn, ch::kRadioBodyColour) > 40,
                   "the radio program's row shows the radio image in the \"Category\" column") &&
             good;
      good = Check(CellPictureShows(locked, user, list, 0, kCategoryColumn, ch::kScreenColour) > 40 &&
                       CellPictureShows(locked, user, list, 0, kNumberColumn, ch::kScreenColour) == 0,
                   "a television program's row shows the television image in the \"Category\" column") &&
             good;

      // The locked program asks for its password until the right one comes.
      user.DoubleClick(RowPoint(user, list, 1, 100));
      HWND check = user.WaitForWindow("Check Password");
      if (check == nullptr) return false;
      user.Click(user.ControlCentre(check, ch::kCheckPasswordEdit));
      user.Type("9999");
      user.Click(user.ControlCentre(check, IDOK));
      // The wait stands first: back() on an empty list is undefined, and && keeps it from being
      // called until a box has been shown.
      good = Check(user.WaitFor([&] { return boxes.Shown().size() == 1; }) &&
                       boxes.Shown().back().text == "Incorrect Password!" &&
                       boxes.Shown().back().caption == "ZunDTV DVB-T",
                   "a wrong password says so") &&
             good;
      // The window is looked up again, because the password dialog comes up anew after the message
      // and the handle from before may no longer be valid.
      check = user.WaitForWindow("Check Password");
      if (check == nullptr) return false;
      // FindWindow() compares the whole title, so the open "Check Password" does not count as
      // "Password".
      good = Check(FindWindow(nullptr, "Password") == nullptr, "the lock dialog waits for the right password") && good;
      user.Click(user.ControlCentre(check, ch::kCheckPasswordEdit));
      user.Type("1234");
      user.Click(user.ControlCentre(check, IDOK));
      const HWND again = user.WaitForWindow("Password");
      if (again == nullptr) return false;
      user.Click(user.ControlCentre(again, ch::kUnlockButton));
      if (!user.WaitFor([&] { return !IsWindow(again); })) return false;
      // The selection goes to row 4 again, since a selected row's picture is tinted and the colour
      // probes on row 1 would miss.
      user.Click(RowPoint(user, list, 4, 100));
      user.Pause();
      const QImage unlocked = user.Screenshot(folder, "xvfb_lock_page_unlocked.png");
      // The pointer was taken when the lock was set, so this also shows that unlocking changes the
      // same record. The password has to be cleared too, not only the mode.
      good =
          Check(program->lockMode == FREQ_LOCK_NONE && program->password[0] == '\0', "Unlock clears the lock") && good;
      good = Check(CellPictureShows(unlocked, user, list, 1, kCategoryColumn, ch::kScreenColour) > 40 &&
                       CellPictureShows(unlocked, user, list, 1, kCategoryColumn, ch::kPadlockColour) == 0,
                   "its row shows the television image again") &&
             good;
      // A scrambled program cannot be locked; its warning does not hold off the TV window.
      user.DoubleClick(RowPoint(user, list, 3, 100));
      good = Check(user.WaitFor([&] { return boxes.Shown().size() == 2; }) &&
                       boxes.Shown().back().text == "This program has been scrambled!" &&
                       boxes.Shown().back().caption == "Warning",
                   "a scrambled program says so") &&
             good;
      // Gives a dialog time to appear; without the pause the check below could pass merely because
      // it looked too early.
      user.Pause();
      good = Check(FindWindow(nullptr, "Password") == nullptr && FindWindow(nullptr, "Check Password") == nullptr,
                   "and opens no dialog") &&
             good;
      good = Check(boxes.OpenWhileShown() == std::vector<int>{1, 0},
                   "\"Incorrect Password!\" counts as an open box, the scrambled warning does not") &&
             good;
      user.Click(user.ControlCentre(shown, IDOK));
      return user.WaitFor([&] { return !IsWindow(shown); });
    });
  });
  sheet.DoModal(nullptr);
  good = Check(script.Finish(), "the user's steps ran") && good;
  return good ? 0 : 3;
}

// A window titled like the scheduler that counts its reload requests.
class SchedulerWindow : public zun::ui::Window {
 public:
  // The window is destroyed here and not left to the base class: once this destructor has
  // finished, messages would no longer reach the WindowProc() below.
  ~SchedulerWindow() override { Destroy(); }
  int reloads = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The message is counted and then handed on, so the window otherwise behaves like a plain one.
    if (message == ch::WM_ZUN_SCHED_RELOAD) ++reloads;
    return Window::WindowProc(message, wParam, lParam);
  }
};

int GroupScene(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  TestHost host;
  ScanAtOnce(host);
  // The plan: records for programs 2, 3 and 4 of the group.
  const std::filesystem::path plan = zun::win::HostPath(host.Settings().AppPath() + "\\Schdata.dat");
  // The file stream below creates a file but no folders, so the plan's folder has to exist first.
  std::filesystem::create_directories(plan.parent_path());
  zun::scheduler::Schedule records{};
  for (int i = 0; i < 3; ++i) {
    zun::scheduler::ScheduleRecord& record = records[static_cast<std::size_t>(i)];
    record.tag = i;
    record.action = zun::scheduler::kActionRecord;
    // Positions 2, 3 and 4 of the group. Taking out the second program has to drop the first
    // record and lower the others to 2 and 3, which is what the end of the scene reads.
    record.program = 2 + i;
    record.source = zun::scheduler::kSourceDvbt;
    record.day = 3;
    record.hour = 20;
    record.minute = 15;
    record.length = 30;
  }
  {
    std::string bytes = zun::scheduler::SerializeSchedule(records);
    bytes.resize(ch::kRewrittenBytes);
    std::ofstream(plan, std::ios::binary) << bytes;
  }
  CountedBoxes boxes;
  zun::win::ScopedMessageBoxPresenter presenter(boxes);
  SchedulerWindow scheduler;
  zun::ui::WindowParams params;
  params.title = "Scheduler";
  params.style = WS_OVERLAPPEDWINDOW;
  // Created before the sheet opens, so that a window with the scheduler's title is there whenever
  // the page looks for one.
  scheduler.Create(params);
  ch::CGroupProperty page(host);
  zun::ui::PropertySheet sheet("DVB-T Settings");
  sheet.AddPage(page);
  bool good = true;
  UserScript script([&] {
    return CloseOnFailure([&] {
      const HWND shown = user.WaitForWindow("DVB-T Settings");
      if (shown == nullptr || !user.WaitFor([&] { return page.Handle() != nullptr; })) return false;
      const HWND right = GetDlgItem(page.Handle(), ch::kSelectedList);
      good = Check(SendMessage(right, LVM_GETITEMCOUNT, 0, 0) == 5, "the group's five programs are listed") && good;
      user.Pause();
      const QImage listed = user.Screenshot(folder, "xvfb_group_page.png");
      // Both lists show each program's picture in their "Category" column: the television
      // for program 1, the radio for program 3.
      const HWND left = GetDlgItem(page.Handle(), ch::kOriginalList);
      // Index 0 is a television program and index 2 the radio program in both lists, so the same
      // probes serve for either. The colour must also be missing under "No.", as on the lock page.
      for (const HWND list : {left, right}) {
        good = Check(CellPictureShows(listed, user, list, 0, kCategoryColumn, ch::kScreenColour) > 40 &&
                         CellPictureShows(listed, user, list, 0, kNumberColumn, ch::kScreenColour) == 0 &&
                         CellPictureShows(listed, user, list, 2, kCategoryColumn, ch::kRadioBodyColour) > 40 &&
                         CellPictureShows(listed, user, list, 2, kNumberColumn, ch::kRadioBodyColour) == 0,
                     list == left ? "the original list shows the pictures in the \"Category\" column"
                                  : "the selected list shows the pictures in the \"Category\" column") &&
               good;
      }
      // The second entry out, by a double click.
      user.DoubleClick(RowPoint(user, right, 1, 100));
      good = Check(user.WaitFor([&] { return SendMessage(right, LVM_GETITEMCOUNT, 0, 0) == 4; }),
                   "a double click takes the program out") &&
             good;
      // The references keep their program numbers, while the plan counts positions in the group.
      // Position 2 is now program 3, which is why the plan's numbers go down and these do not.
      good = Check(Refs(host.Tables().Groups()->currentGroup) == std::vector<int>{1, 3, 4, 5},
                   "the group no longer refers to program 2") &&
             good;
      user.Screenshot(folder, "xvfb_group_page_removed.png");
      // Add refuses an empty name and the name of a group there is; Delete asks first.
      const auto add_named = [&](const std::string& name) {
        user.Click(user.ControlCentre(page.Handle(), ch::kAddGroupButton));
        const HWND prompt = user.WaitForWindow("Please input group name");
        if (prompt == nullptr) return false;
        user.Click(user.ControlCentre(prompt, ch::kPromptInputEdit));
        user.Type(name);
        user.Click(user.ControlCentre(prompt, IDOK));
        // True means that the prompt came and went, not that the name was taken: it closes for a
        // refused name too, and the complaint comes as a message box.
        return user.WaitFor([&] { return !IsWindow(prompt); });
      };
      if (!add_named("")) return false;
      // The group there is bears the location's name, so this name counts as taken.
      if (!add_named("Simulated Band")) return false;
      // The answer is queued just before the click that raises the question. Cancel keeps the
      // group, and the check of the counts below depends on it.
      boxes.Answer(IDCANCEL);
      user.Click(user.ControlCentre(page.Handle(), ch::kDeleteGroupButton));
      // All three boxes have to be there before the list is indexed up to 2.
      if (!user.WaitFor([&] { return boxes.Shown().size() == 3; })) return false;
      const auto shown_boxes = boxes.Shown();
      good = Check(shown_boxes[0].text == "Please input group name!" && shown_boxes[0].caption == "Error" &&
                       shown_boxes[1].text == "This group has existed!" && shown_boxes[1].caption == "Error" &&
                       shown_boxes[2].text == "Are you sure that you will delete it?",
                   "an empty name and a name there is are refused; Delete asks") &&
             good;
      good = Check(boxes.OpenWhileShown() == std::vector<int>{0, 0, 1},
                   "the delete question counts as an open box, the name messages do not") &&
             good;
      // The combo box and the index are both counted, since a refused name must not appear in the
      // one or the other.
      good = Check(SendDlgItemMessage(page.Handle(), ch::kGroupCombo, CB_GETCOUNT, 0, 0) == 1 &&
                       host.Tables().Groups()->groupCount == 1,
                   "the one group stays") &&
             good;
      user.Click(user.ControlCentre(shown, IDOK));
      return user.WaitFor([&] { return !IsWindow(shown); });
    });
  });
  sheet.DoModal(nullptr);
  good = Check(script.Finish(), "the user's steps ran") && good;
  std::ifstream in(plan, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int32_t first_program = 0;
  int32_t second_program = 0;
  // Each record is 140 bytes long with its program at byte 8. The later records move up into the
  // freed place, so the two that stay are the first two in the file.
  std::memcpy(&first_program, bytes.data() + 8, 4);
  std::memcpy(&second_program, bytes.data() + 140 + 8, 4);
  good = Check(bytes.size() == 7000 && first_program == 2 && second_program == 3,
               "the plan lost position 2 and the later positions moved down") &&
         good;
  // One reload and no more: a repeated request would show here as 2.
  good = Check(scheduler.reloads == 1, "the scheduler was told to reload") && good;
  good = Check(host.tables_changed, "the tables count as changed") && good;
  return good ? 0 : 3;
}

int PromptScene(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  ch::CPromptDlg prompt(ch::kStrGroupNamePrompt, nullptr);
  bool good = true;
  UserScript script([&] {
    const HWND dialog = user.WaitForWindow("Please input group name");
    if (dialog == nullptr) return false;
    user.Click(user.ControlCentre(dialog, ch::kPromptInputEdit));
    user.Type(std::string(55, 'g'));
    user.Pause();
    // The buffer in ButtonText() has room for all 55 characters typed, so a result of 50 shows the
    // limit of the input itself.
    good = Check(ButtonText(dialog, ch::kPromptInputEdit) == std::string(50, 'g'), "the input takes 50 characters") &&
           good;
    RECT before{};
    GetWindowRect(dialog, &before);
    // A point of the client area left of the prompt text.
    const POINT grip = user.ClientPoint(dialog, 4, 4);
    user.Drag(grip, POINT{grip.x + 80, grip.y + 60});
    user.Pause();
    RECT after{};
    GetWindowRect(dialog, &after);
    // The move starts at the drag's first step, as a caption's move starts where it is pressed.
    const int dx = static_cast<int>(after.left - before.left);
    const int dy = static_cast<int>(after.top - before.top);
    std::printf("moved by %d, %d\n", dx, dy);
    // The pointer travels 80 and 60 pixels. Up to 16 of the 80 and 12 of the 60, a fifth each, may
    // be lost before the move begins, and 2 pixels more than the way are allowed.
    good = Check(dx >= 64 && dx <= 82 && dy >= 48 && dy <= 62, "a drag on a free point moves the dialog along") && good;
    user.Screenshot(folder, "xvfb_prompt_dragged.png");
    user.Click(user.ControlCentre(dialog, IDOK));
    return user.WaitFor([&] { return !IsWindow(dialog); });
  });
  const INT_PTR result = prompt.DoModal();
  good = Check(script.Finish() && result == IDOK, "OK ends the prompt") && good;
  // The text is read after the dialog's window is gone, so the prompt object has to have kept it.
  good = Check(prompt.Input() == std::string(50, 'g'), "the caller reads the 50 characters") && good;
  return good ? 0 : 3;
}

// A location added to the quick-scan table: `language` and `standard` as its LANGID and
// video standard index, one empty channel.
void AddLocation(FreqTable* table, int id, const char* name, int language, int standard, bool at_head) {
  FreqPage* page = NewPage();
  page->id = id;
  std::memcpy(page->name, name, std::strlen(name));
  page->spare2 = language;
  page->spare3 = standard;
  page->bandwidthMHz = 8;
  FreqChannel* channel = NewChannel();
  channel->id = 1;
  channel->frequencyKHz = 602000;
  std::memcpy(channel->name, "38", 2);
  AddNewChannel(page, channel);
  if (at_head) {
    // The old head is linked behind the new page before firstPage is overwritten, or the rest of
    // the list would be lost. Done by hand, the insertion also has to raise the page count.
    page->next = table->firstPage;
    table->firstPage = page;
    ++table->pageCount;
  } else {
    AddNewPage(table, page);
  }
}

std::vector<std::string> ListBoxTexts(HWND list) {
  std::vector<std::string> texts;
  const int count = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[128] = {};
    // LB_GETTEXT takes no buffer size and copies the whole entry, so the names listed here must
    // stay below 128 characters.
    SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    texts.emplace_back(text);
  }
  return texts;
}

int FirstRunScene(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  // A German user: the two German locations are "Simulated Band" and, after it by name,
  // "Simulated Band West", which stands first in the table.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  TestHost host;
  FreqTable* table = host.Tables().QuickScanTable();
  // 0x0407 is the LANGID of German as spoken in Germany. The standard 3 is what the dialog has to
  // put in force for this location.
  table->firstPage->spare2 = 0x0407;
  table->firstPage->spare3 = 3;
  // Placed at the head, so a preselection that followed the table's order would choose this
  // location, and the video standard 5 with it.
  AddLocation(table, 2, "Simulated Band West", 0x0407, 5, true);
  // "Alpha" sorts before both German names but carries 0x0409, US English. The expected
  // preselection is therefore index 1; a dialog that took the first name without regard to
  // language would choose index 0.
  AddLocation(table, 3, "Alpha", 0x0409, 1, false);
  // None of the locations has id 0, so the page id 1 seen later can come only from the dialog's
  // preselection.
  host.Tables().SelectPage(0);
  // 6 is the standard of none of the three locations, so finding 3 later shows that the setting
  // was really written.
  host.Settings().SetVideoSystem(6);
  CountedBoxes boxes;
  zun::win::ScopedMessageBoxPresenter presenter(boxes);
  ch::FirstRunScan first_run(host);
  bool good = true;

  // Exit while the second channel's tune is held.
  host.port.hold_frequency = 482000;
  UserScript script([&] {
    return CloseOnFailure([&] {
      const HWND dialog = user.WaitForWindow("Scan");
      if (dialog == nullptr) return false;
      const HWND list = GetDlgItem(dialog, ch::kLocationList);
      good = Check(ListBoxTexts(list) == std::vector<std::string>{"Alpha", "Simulated Band", "Simulated Band West"},
                   "the locations are listed by name") &&
             good;
      good = Check(SendMessage(list, LB_GETCURSEL, 0, 0) == 1 && host.Tables().PageId() == 1,
                   "the first German location by name is preselected") &&
             good;
      // Two places are looked at: the stored setting and the standard the host was told to use.
      good = Check(host.Settings().VideoSystem() == 3 && host.standard == 3,
                   "its video standard is in force and written before any scan") &&
             good;
      user.Pause();
      RECT area{};
      GetWindowRect(list, &area);
      good = Check(zun::ui::testing::AreaDrawn(user.Screenshot(folder, "xvfb_first_run.png"), area),
                   "the location list is drawn") &&
             good;
      user.Click(user.ControlCentre(dialog, ch::kFirstRunScanButton));
      host.port.WaitUntilHolding();
      user.Pause();
      user.Screenshot(folder, "xvfb_first_run_scanning.png");
      good =
          Check(IsWindowEnabled(GetDlgItem(dialog, ch::kFirstRunScanButton)) == FALSE && IsWindowEnabled(list) == FALSE,
                "Scan and the list are disabled while scanning") &&
          good;
      // The first channel is done and the second is held in its tune, so exactly one step has been
      // counted.
      good = Check(SendDlgItemMessage(dialog, ch::kFirstRunProgress, PBM_GETPOS, 0, 0) == 1,
                   "the progress shows one channel done") &&
             good;
      good = Check(host.LockTime() == ch::kFirstRunLockTimeMs, "the scan tunes with a lock time of 1500 ms") && good;
      user.Click(user.ControlCentre(dialog, IDOK));
      return user.WaitFor([&] { return !IsWindow(dialog); });
    });
  });
  // RunModal() has to stand on the left: it opens the dialog the script is waiting for and returns
  // when the script has closed it.
  good = Check(first_run.RunModal() == IDOK && script.Finish(), "Exit during the scan ends the dialog with OK") && good;
  good = Check(boxes.Shown().empty(), "no \"Scanning finished!\" after Exit") && good;
  zun::tvcore::ChannelTables& tables = host.Tables();
  // Only the first channel was finished before the stop, so the group refers to its three programs
  // and not to all five.
  good = Check(tables.Groups()->groupCount == 1 && tables.Groups()->currentGroup->kind == GROUP_KIND_QUICK_SCAN &&
                   tables.Groups()->currentGroup->pageId == 1 &&
                   Refs(tables.Groups()->currentGroup) == std::vector<int>{1, 2, 3},
               "the kind-0 group holds what the stopped scan found") &&
         good;
  good = Check(host.Settings().FirstRun(zun::tvcore::FirstRunRead::kEndOfStartUp) == '1' &&
                   host.Settings().IsAllChannelScan() == 0,
               "the first run is marked done") &&
         good;
  FreqTable* saved = GetDataFromFile(zun::win::HostPath(std::string(kFolder) + "Chanvault.tbl").c_str());
  // The page is searched by its id, because "Simulated Band West" was put at the head and stands
  // first in the saved table as well.
  const FreqPage* saved_page = saved != nullptr ? saved->firstPage : nullptr;
  while (saved_page != nullptr && saved_page->id != 1) saved_page = saved_page->next;
  good = Check(saved_page != nullptr && saved_page->firstChannel->programCount == 3 &&
                   saved_page->firstChannel->servicesFound == 1,
               "Chanvault.tbl holds the stopped scan's programs") &&
         good;
  DeleTable(saved);
  good = Check(host.LockTime() == ch::kFirstRunLockTimeMs, "the lock time stays 1500 ms") && good;

  // A whole scan: "Scanning finished!", and the location's group replaced.
  host.port.hold_frequency = -1;
  // The same FirstRunScan object is run a second time, so this also covers opening the dialog
  // again on tables that already hold a stopped scan.
  UserScript whole([&] {
    return CloseOnFailure([&] {
      const HWND dialog = user.WaitForWindow("Scan");
      if (dialog == nullptr) return false;
      user.Click(user.ControlCentre(dialog, ch::kFirstRunScanButton));
      // The boxes are shared by both runs. The first run showed none, so a count of 1 belongs to
      // this scan.
      good = Check(user.WaitFor([&] { return boxes.Shown().size() == 1; }), "the scan ends with a box") && good;
      // Waited for and not read once, since the position may go back only after the box has been
      // dealt with.
      good =
          Check(user.WaitFor([&] { return SendDlgItemMessage(dialog, ch::kFirstRunProgress, PBM_GETPOS, 0, 0) == 0; }),
                "the progress returns to 0") &&
          good;
      user.Click(user.ControlCentre(dialog, IDOK));
      return user.WaitFor([&] { return !IsWindow(dialog); });
    });
  });
  good = Check(first_run.RunModal() == IDOK && whole.Finish(), "Exit after the scan ends the dialog with OK") && good;
  good = Check(boxes.OpenWhileShown() == std::vector<int>{0}, "\"Scanning finished!\" does not count as an open box") &&
         good;
  good = Check(boxes.Shown().size() == 1 && boxes.Shown().front().text == "Scanning finished!" &&
                   boxes.Shown().front().caption == "ZunTV DVB-T",
               "the box says \"Scanning finished!\"") &&
         good;
  // The group of the stopped scan held 1 to 3. A count of 1 here shows that the whole scan put its
  // group in the place of that one and did not add a second.
  good =
      Check(tables.Groups()->groupCount == 1 && Refs(tables.Groups()->currentGroup) == std::vector<int>{1, 2, 3, 4, 5},
            "the new kind-0 group replaced the old one and holds programs 1..5") &&
      good;
  good = Check(tables.CurrentProgram() != nullptr && tables.CurrentProgram()->programNumber == 1,
               "the first program is current") &&
         good;
  return good ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // Without buffering, the lines printed so far survive when the program crashes or is killed in
  // the middle of a scene.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  QApplication app(argc, argv);
  // Made after the application object and therefore destroyed before it.
  zun::ui::QtMessagePump pump;
  // One scene per process, so the German locale that FirstRunScene() puts into the environment
  // does not reach the other scenes.
  const std::string scene = argv[2];
  if (scene == "dvbt") return DvbtScene(argv[1]);
  if (scene == "allchannel") return AllChannelScene(argv[1]);
  if (scene == "lock") return LockScene(argv[1]);
  if (scene == "group") return GroupScene(argv[1]);
  if (scene == "firstrun") return FirstRunScene(argv[1]);
  if (scene == "prompt") return PromptScene(argv[1]);
  return 2;
}
