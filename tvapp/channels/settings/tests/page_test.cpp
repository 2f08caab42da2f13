// The DVB-T and group pages in a sheet on the offscreen platform, driven by their controls'
// ids: which scan buttons the increment box leaves enabled, and what the group page's
// moves, combo and Delete do to the group, its rows and the removed positions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "channelsettings/channel_dialogs.h"
#include "channelsettings/dvbt_page.h"
#include "channelsettings/group_edit.h"
#include "channelsettings/lock_dialogs.h"
#include "channelsettings/program_pages.h"
#include "polled_steps.h"
#include "test_host.h"
#include "tvcore/group_records.h"
#include "ui/message_loop.h"
#include "ui/property_sheet.h"
#include "ui/testing/qt_app.h"
#include "win/paths.h"
#include "win/process.h"
#include "win/profile.h"
#include "zun/testing/test_paths.h"

namespace zun::channels {
namespace {

using testing::CountedBoxes;
using testing::PolledSteps;
using testing::Refs;
using testing::ScanAtOnce;
using testing::TestHost;

// Exercises the DVB-T, group and lock pages inside modeless property sheets by sending messages to
// their controls and then comparing the channel tables, the lists and the test host. Table-driven
// tests build a new host for each case, so no case sees another's changes. Where a page opens a
// dialog that runs its own loop, the opening message is posted and a PolledSteps sequence acts on
// the dialog while the test dispatches messages. Two tests also start helper programs: one
// receives the schedule reload, the other presses dialog buttons.
class ChannelPages : public zun::ui::testing::QtApp {
 protected:
  static bool Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
  static std::string Text(HWND page, int id) {
    char text[64] = {};
    GetDlgItemText(page, id, text, sizeof text);
    return text;
  }
  // SendMessage returns after the page has handled the click, so a caller can check the result on
  // the next line.
  static void Command(HWND page, int id) { SendMessage(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  // A click (or double click) on the middle of a list row, as the list reports it.
  static void ClickRow(HWND page, int list_id, int row, bool twice) {
    const HWND list = GetDlgItem(page, list_id);
    RECT rect{};
    // On entry LVM_GETITEMRECT reads from left which part is wanted; LVIR_BOUNDS asks for the
    // whole row. The call then overwrites it with the real edge.
    rect.left = LVIR_BOUNDS;
    SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
    NMITEMACTIVATE click{};
    click.hdr.hwndFrom = list;
    click.hdr.idFrom = static_cast<UINT_PTR>(list_id);
    click.hdr.code = twice ? NM_DBLCLK : NM_CLICK;
    click.iItem = row;
    // The page may go by the point as well as by iItem, so the two must agree; the middle of the
    // bounds lies inside the row whatever its height.
    click.ptAction = POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    SendMessage(page, WM_NOTIFY, static_cast<WPARAM>(list_id), reinterpret_cast<LPARAM>(&click));
  }
};

TEST_F(ChannelPages, TheIncrementBoxEnablesTheScanOfTheActiveTable) {
  // The increment box leaves just the button of the active table: quick scan when
  // all_channel_active is 0, all channels when it is 1. Without the box both buttons are on, and
  // without a location both are off whatever the other settings.
  const struct {
    const char* what;
    bool have_page;
    int all_channel_active;
    bool increment;
    bool quick, all;
  } kCases[] = {
      {"plain scan", true, 0, false, true, true},
      {"plain scan, all-channel table active", true, 1, false, true, true},
      {"increment of the quick-scan table", true, 0, true, true, false},
      {"increment of the all-channel table", true, 1, true, false, true},
      {"no location, increment", false, 0, true, false, false},
      {"no location, all-channel increment", false, 1, true, false, false},
      {"no location", false, 0, false, false, false},
  };
  for (const auto& c : kCases) {
    TestHost host;
    host.Tables().SetIsAllChannelScan(c.all_channel_active);
    // Page 99 stands for the cases without a location. The tables are set up before the page is
    // built on the host.
    host.Tables().SelectPage(c.have_page ? 1 : 99);
    CDVBTSettingPage page(host);
    // Declared after the page, so the sheet is destroyed first and the page outlives the sheet
    // that holds it.
    zun::ui::PropertySheet sheet("DVB-T Settings");
    sheet.AddPage(page);
    ASSERT_TRUE(sheet.CreateModeless(nullptr)) << c.what;
    const HWND window = page.Handle();
    ASSERT_NE(window, nullptr) << c.what;
    CheckDlgButton(window, kIncrementCheck, c.increment ? BST_CHECKED : BST_UNCHECKED);
    // Command only reports a click and does not toggle the box, so the state is set beforehand and
    // the handler reads it as it stands.
    Command(window, kIncrementCheck);
    EXPECT_EQ(Enabled(window, kQuickScanButton), c.quick) << c.what;
    EXPECT_EQ(Enabled(window, kAllChannelScanButton), c.all) << c.what;
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(sheet.Handle(), zun::ui::ID_APPLY_NOW))) << "the page hides Apply";
  }
}

// The advanced dialog opened from the page and ended with a location chosen in its combo.
TEST_F(ChannelPages, AnotherLocationChosenInTheAdvancedDialogBecomesThePagesLocation) {
  const struct {
    const char* what;
    const char* location;  // chosen in the combo
    int end;               // the dialog's button
    bool moved;
  } kCases[] = {
      {"OK with another location", "Another Town", IDOK, true},
      {"OK with the same location", "Simulated Band", IDOK, false},
      {"Cancel with another location", "Another Town", IDCANCEL, false},
  };
  for (const auto& c : kCases) {
    TestHost host;
    ScanAtOnce(host);
    zun::tvcore::ChannelTables& tables = host.Tables();
    // A second location, of another analog standard, without programs or groups.
    FreqPage* other = NewPage();
    std::memcpy(other->name, "Another Town", 12);
    other->id = 2;
    other->spare3 = 7;
    other->bandwidthMHz = 7;
    AddNewPage(tables.QuickScanTable(), other);
    for (const int frequency : {177500, 184500}) {
      FreqChannel* channel = NewChannel();
      // Integer division drops the half: 177500 gives "177" and 184500 gives "184", the names
      // expected in the list below.
      const std::string name = std::to_string(frequency / 1000);
      std::memcpy(channel->name, name.data(), name.size());
      channel->frequencyKHz = frequency;
      // Taken before the channel is added, so the id is one more than the number of channels
      // already there.
      channel->id = static_cast<int>(other->channelCount) + 1;
      AddNewChannel(other, channel);
    }
    // Kept so that the cases that must not move can check that the very same group is still
    // current.
    GroupEntry* scanned = tables.Groups()->currentGroup;
    ASSERT_NE(scanned, nullptr);
    // The second location was added to the quick-scan table only, so that table has to be the
    // active one.
    tables.SetIsAllChannelScan(0);
    CDVBTSettingPage page(host);
    zun::ui::PropertySheet sheet("DVB-T Settings");
    sheet.AddPage(page);
    ASSERT_TRUE(sheet.CreateModeless(nullptr)) << c.what;
    const HWND window = page.Handle();
    // Shared by the steps through capture by reference: the second step finds the window and the
    // later ones use it.
    HWND dialog = nullptr;
    PolledSteps steps({
        [&] {
          // Posted, because a sent click would not return until the advanced dialog had closed,
          // and the steps that close it could not run.
          PostMessage(window, WM_COMMAND, MAKEWPARAM(kAdvancedButton, BN_CLICKED), 0);
          return true;
        },
        [&] {
          dialog = FindWindow(nullptr, "Advanced setup");
          // False makes the sequence try this step again later, so it waits here until the dialog
          // exists.
          return dialog != nullptr;
        },
        [&] {
          // A start index of -1 searches the combo from its first entry. The match is on the whole
          // string, so a location whose name merely begins alike is not taken.
          const LRESULT index = SendDlgItemMessage(dialog, kLocationCombo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                   reinterpret_cast<LPARAM>(c.location));
          EXPECT_GE(index, 0) << c.what;
          SendDlgItemMessage(dialog, kLocationCombo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
          SendMessage(dialog, WM_COMMAND, MAKEWPARAM(kLocationCombo, CBN_SELCHANGE), 0);
          // The end button is posted too, so this step returns before the dialog starts to close.
          PostMessage(dialog, WM_COMMAND, MAKEWPARAM(c.end, BN_CLICKED), 0);
          return true;
        },
        [&] { return !IsWindow(dialog); },
    });
    // The number of turns is bounded, so a dialog that fails to open or close ends in a failed
    // assertion and not in an endless wait.
    for (int step = 0; step < 1000 && !steps.Done(); ++step) zun::ui::DispatchFor(10);
    ASSERT_TRUE(steps.Done()) << c.what;
    // The dialog's window can vanish before the page has acted on its result; this gives the page
    // time to finish before its state is read.
    zun::ui::DispatchFor(20);
    std::vector<std::string> rows;
    const HWND list = GetDlgItem(window, kChannelList);
    const int count = static_cast<int>(SendMessage(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
      char text[32] = {};
      LVITEM item{};
      item.iItem = row;
      item.iSubItem = 2;  // the channel's name
      item.pszText = text;
      item.cchTextMax = sizeof text;
      SendMessage(list, LVM_GETITEMTEXT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
      rows.emplace_back(text);
    }
    // Both the same location with OK and another one with Cancel must leave everything alone:
    // location 1, its three channels, the scanned group, five program rows and a standard still at
    // -1.
    if (!c.moved) {
      EXPECT_EQ(tables.PageId(), 1) << c.what;
      EXPECT_EQ(page.CurrentPage(), tvcore::FindPage(tables.QuickScanTable(), 1)) << c.what;
      EXPECT_EQ(rows, (std::vector<std::string>{"21", "22", "23"})) << c.what;
      EXPECT_EQ(tables.Groups()->currentGroup, scanned) << c.what;
      EXPECT_EQ(host.panel.Rows().size(), 5u) << c.what;
      EXPECT_EQ(host.standard, -1) << c.what;
      continue;
    }
    EXPECT_EQ(tables.PageId(), 2) << c.what;
    EXPECT_EQ(tables.IsAllChannelScan(), 0) << c.what;
    // Compared by pointer, so the page and the tables must refer to the record added above and not
    // to a copy with equal contents.
    EXPECT_EQ(tables.CurrentPageRecord(), other) << c.what;
    EXPECT_EQ(page.CurrentPage(), other) << c.what;
    EXPECT_EQ(page.LocationId(), 2) << c.what;
    EXPECT_EQ(rows, (std::vector<std::string>{"177", "184"})) << "the list shows the new location's channels";
    EXPECT_EQ(host.standard, 7) << "the location's analog standard";
    EXPECT_EQ(tables.Groups()->currentGroup, nullptr) << "the new location has no scan group";
    EXPECT_EQ(tables.FirstProgram(), nullptr) << c.what;
    EXPECT_TRUE(host.panel.Rows().empty()) << "the program panel lists nothing of the old location";
  }
}

// One step of a user on the group page.
struct GroupStep {
  // Left means the list of all programs and right the list of the group's programs. In the cases a
  // double click on the left adds the row's program, and one on the right removes it.
  enum Kind { kButton, kLeftClick, kRightClick, kLeftDouble, kRightDouble, kCombo } kind;
  int value;  // the button's id, the row or the combo entry
};

TEST_F(ChannelPages, GroupOperations) {
  using S = GroupStep;
  // A list holding just -1 means that no group is left, which keeps that result apart from an
  // empty group, written as {}.
  constexpr int kNone = -1;
  // A removal is noted as the row's position counted from 1 at that moment. Taking row 1 out of
  // {1, 2, 3, 4, 5} notes 2 and moves program 3 up to row 1; taking row 1 out again notes 2 once
  // more, giving {2, 2} and the group {1, 4, 5}. Only single removals are noted: "<<" leaves the
  // list empty, and ">>" keeps what was noted before it.
  const struct {
    const char* what;
    std::vector<GroupStep> steps;
    int answer;             // the answer to the delete question
    std::vector<int> refs;  // of the group edited at the end; kNone alone: no group
    std::vector<uint16_t> removed;
    int combo_selection;
    bool moves_enabled;
  } kCases[] = {
      {"< takes the selected row out and notes its position",
       {{S::kRightClick, 1}, {S::kButton, kRemoveOneButton}},
       IDOK,
       {1, 3, 4, 5},
       {2},
       0,
       true},
      {"< without a selection changes nothing", {{S::kButton, kRemoveOneButton}}, IDOK, {1, 2, 3, 4, 5}, {}, 0, true},
      {"a second < needs a new selection",
       {{S::kRightClick, 1}, {S::kButton, kRemoveOneButton}, {S::kButton, kRemoveOneButton}},
       IDOK,
       {1, 3, 4, 5},
       {2},
       0,
       true},
      {"positions are noted as the rows stand",
       {{S::kRightClick, 1}, {S::kButton, kRemoveOneButton}, {S::kRightDouble, 1}},
       IDOK,
       {1, 4, 5},
       {2, 2},
       0,
       true},
      {"<< empties the group and notes nothing", {{S::kButton, kRemoveAllButton}}, IDOK, {}, {}, 0, true},
      {"> adds the left row's program at the end",
       {{S::kButton, kRemoveAllButton}, {S::kLeftClick, 3}, {S::kButton, kAddOneButton}, {S::kLeftDouble, 0}},
       IDOK,
       {4, 1},
       {},
       0,
       true},
      {"> of a program the group holds changes nothing",
       {{S::kLeftClick, 2}, {S::kButton, kAddOneButton}},
       IDOK,
       {1, 2, 3, 4, 5},
       {},
       0,
       true},
      {"> without a left selection changes nothing",
       {{S::kButton, kRemoveAllButton}, {S::kButton, kAddOneButton}},
       IDOK,
       {},
       {},
       0,
       true},
      {">> refills the group in program order",
       {{S::kRightClick, 0}, {S::kButton, kRemoveOneButton}, {S::kButton, kAddAllButton}},
       IDOK,
       {1, 2, 3, 4, 5},
       {1},
       0,
       true},
      {"the combo chooses the group edited", {{S::kCombo, 1}}, IDOK, {3}, {}, 1, true},
      {"Delete answered Cancel keeps the group",
       {{S::kButton, kDeleteGroupButton}},
       IDCANCEL,
       {1, 2, 3, 4, 5},
       {},
       0,
       true},
      {"Delete gives the next group of the location", {{S::kButton, kDeleteGroupButton}}, IDOK, {3}, {}, 0, true},
      {"Deleting both leaves no group",
       {{S::kButton, kDeleteGroupButton}, {S::kButton, kDeleteGroupButton}},
       IDOK,
       {kNone},
       {},
       -1,
       false},
  };
  for (const auto& c : kCases) {
    TestHost host;
    ScanAtOnce(host);
    GroupIndex* groups = host.Tables().Groups();
    GroupEntry* scanned = groups->currentGroup;
    // The second group has the same location and scan kind as the scanned one, so it appears in
    // the page's combo as entry 1 and is what Delete falls back to.
    GroupEntry* news = NewUserGroup(groups, "News", host.Tables().PageId(), GROUP_KIND_QUICK_SCAN);
    ASSERT_NE(news, nullptr);
    tvcore::AddReference(news, 3);
    tvcore::AppendGroup(groups, news);
    // Makes the scanned group current again after the append, so that the page starts on it with
    // programs 1 to 5.
    tvcore::MakeCurrentGroup(groups, scanned);
    CountedBoxes boxes;
    zun::win::ScopedMessageBoxPresenter presenter(boxes);
    boxes.Answer(c.answer);
    // Two answers are queued because the last case presses Delete twice; the other cases need one
    // or none.
    boxes.Answer(c.answer);
    CGroupProperty page(host);
    zun::ui::PropertySheet sheet("DVB-T Settings");
    sheet.AddPage(page);
    ASSERT_TRUE(sheet.CreateModeless(nullptr)) << c.what;
    const HWND window = page.Handle();
    for (const GroupStep& step : c.steps) {
      switch (step.kind) {
        case S::kButton:
          Command(window, step.value);
          break;
        case S::kLeftClick:
        case S::kLeftDouble:
          // Both kinds of left click share this call; the comparison supplies the double-click
          // flag, as it does for the right list below.
          ClickRow(window, kOriginalList, step.value, step.kind == S::kLeftDouble);
          break;
        case S::kRightClick:
        case S::kRightDouble:
          ClickRow(window, kSelectedList, step.value, step.kind == S::kRightDouble);
          break;
        case S::kCombo:
          // The selection is set first and announced second, because the page reads the combo when
          // it handles the notification.
          SendDlgItemMessage(window, kGroupCombo, CB_SETCURSEL, static_cast<WPARAM>(step.value), 0);
          SendMessage(window, WM_COMMAND, MAKEWPARAM(kGroupCombo, CBN_SELCHANGE), 0);
          break;
      }
    }
    // The edited group may be null after both deletions, so it is tested before its references are
    // read.
    const std::vector<int> refs = page.EditedGroup() != nullptr ? Refs(page.EditedGroup()) : std::vector<int>{kNone};
    EXPECT_EQ(refs, c.refs) << c.what;
    // The page's group and the tables' current group have to stay the same object, including both
    // being null when none is left.
    EXPECT_EQ(page.EditedGroup(), groups->currentGroup) << c.what;
    EXPECT_EQ(SendDlgItemMessage(window, kSelectedList, LVM_GETITEMCOUNT, 0, 0),
              c.refs == std::vector<int>{kNone} ? 0 : static_cast<LRESULT>(c.refs.size()))
        << c.what;
    EXPECT_EQ(page.Removed().Values(), c.removed) << c.what;
    EXPECT_EQ(SendDlgItemMessage(window, kGroupCombo, CB_GETCURSEL, 0, 0), c.combo_selection) << c.what;
    for (int id : {kAddOneButton, kAddAllButton, kRemoveOneButton, kRemoveAllButton, kDeleteGroupButton}) {
      // The buttons depend on there being a group, not on its contents: they stay enabled for an
      // empty group and go off when the last one is deleted.
      EXPECT_EQ(Enabled(window, id), c.moves_enabled) << c.what << ", button " << id;
    }
    // Group ids stay 1..n after deletions.
    int id = 0;
    // Walks the chain from the first group, so a gap in the numbering after a deletion shows up;
    // the final id must also equal groupCount.
    for (const GroupEntry* group = groups->firstGroup; group != nullptr; group = group->next) {
      EXPECT_EQ(group->id, ++id) << c.what;
    }
    EXPECT_EQ(groups->groupCount, id) << c.what;
    // One value for each box shown, 1 meaning that just the question itself was counted as open.
    // Cases without Delete have nothing to loop over.
    for (const int open : boxes.OpenWhileShown()) EXPECT_EQ(open, 1) << c.what << ": the delete question counts";
  }
}

// A schedule of 100 records of 140 bytes: recordings of positions 2 and 3 of the location
// in the first two (video source 0), the rest unused.
std::string TwoRecordings() {
  std::string bytes(14000, '\0');
  const auto put = [&](std::size_t at, int32_t value) {
    // Writes the lowest byte first whatever the machine's byte order: 20 becomes 20, 0, 0, 0, and
    // -1 becomes four bytes of 255.
    for (int i = 0; i < 4; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
  };
  for (std::size_t record = 0; record < 100; ++record) {
    const std::size_t at = record * 140;
    // The first ten integers of each record become -1 and the remaining 100 bytes stay 0. The
    // field at offset 12 is put back to 0 afterwards, so that line must follow this loop.
    for (std::size_t field = 0; field < 40; field += 4) put(at + field, -1);
    put(at + 12, 0);
  }
  for (const int position : {2, 3}) {
    // Position 2 goes to record 0 at byte 0, and position 3 to record 1 at byte 140.
    const std::size_t at = static_cast<std::size_t>(position - 2) * 140;
    put(at, 7);
    put(at + 4, 1);
    put(at + 8, position);
    put(at + 16, 0);
    put(at + 20, 3);   // the day
    put(at + 24, 20);  // 20:15
    put(at + 28, 15);
    put(at + 32, 30);  // minutes
  }
  return bytes;
}

int32_t FieldAt(const std::string& bytes, std::size_t at) {
  uint32_t value = 0;
  // The inverse of the writer above. Going through uint8_t prevents sign extension, which would
  // otherwise set the higher bytes too: four bytes of 255 give exactly -1.
  for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return static_cast<int32_t>(value);
}

TEST_F(ChannelPages, TheGroupPagesOkRewritesTheScheduleAndTellsTheSchedulerProgram) {
  namespace fs = std::filesystem;
  // The settings file names the suite's folder, where the page has to find the schedule, so it is
  // written before the page exists. HostPath turns the Windows path into the one the test itself
  // can open.
  WritePrivateProfileString("APP_PATH", "Path", "C:\\ZunTVDVBT", zun::win::kSuiteSettingsFile);
  const fs::path folder = zun::win::HostPath("C:\\ZunTVDVBT");
  fs::create_directories(folder);
  const fs::path schedule = folder / "Schdata.dat";
  const std::string before = TwoRecordings();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before anything else opens it.
  std::ofstream(schedule, std::ios::binary) << before;
  // The scheduler stand-in runs as a program of its own and logs what it is sent.
  const fs::path log = zun::testing::ScratchDir() / "group_page_scheduler.log";
  // A log left by an earlier run could satisfy the check at the end; removing a file that does not
  // exist is no error.
  fs::remove(log);
  const std::string program = zun::testing::ProgramPath("Scheduler").string();
  // The argument list starts with the program's own path, the usual first argument, followed by
  // the log option and its file.
  const pid_t pid = zun::win::StartProgram(program, {program, "--log", log.string()});
  ASSERT_GT(pid, 0);
  HWND scheduler = nullptr;
  for (int i = 0; i < 2000 && scheduler == nullptr; ++i) {
    scheduler = FindWindow(nullptr, "Scheduler");
    // Keeps this program's messages moving while the other process starts up and creates its
    // window.
    if (scheduler == nullptr) zun::ui::DispatchFor(10);
  }
  // Comes before the assertion, which leaves the function on failure and would otherwise leave the
  // started program running.
  if (scheduler == nullptr) ::kill(pid, SIGTERM);
  ASSERT_NE(scheduler, nullptr) << "the scheduler program shows its window";
  {
    // The inner block ends the sheet, the page and the host before the scheduler is told to close.
    TestHost host;
    ScanAtOnce(host);
    CGroupProperty page(host);
    zun::ui::PropertySheet sheet("DVB-T Settings");
    sheet.AddPage(page);
    ASSERT_TRUE(sheet.CreateModeless(nullptr));
    // The second program leaves the group; OK rewrites the schedule and sends the reload.
    ClickRow(page.Handle(), kSelectedList, 1, false);
    Command(page.Handle(), kRemoveOneButton);
    // Row 1 is position 2. Checking the note here separates a fault in the removal from one in the
    // rewriting that OK does.
    ASSERT_EQ(page.Removed().Values(), (std::vector<uint16_t>{2}));
    page.OnOK();
  }
  EXPECT_TRUE(PostMessage(scheduler, WM_CLOSE, 0, 0));
  int status = 0;
  // Blocks until the scheduler has ended, so its log is complete when it is read below.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream in(log);
  const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(logged, "reload 1 in use\n") << "the reload message reached the scheduler after the rewrite";
  std::ifstream file(schedule, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(after.size(), before.size());
  // The recording of position 2 went with its program, so record 0 now holds the one that stood at
  // byte 140. Its first field changes from 7 to -1.
  EXPECT_EQ(FieldAt(after, 0), -1) << "the recording of position 3 moved up, its tag cleared";
  // With program 2 gone, each later position drops by one; the recording has to follow its program
  // from 3 to 2.
  EXPECT_EQ(FieldAt(after, 8), 2) << "position 3 is now 2";
  // The second half, records 50 to 99 since 7000 / 140 = 50, was unused and must come through
  // unchanged.
  EXPECT_EQ(after.compare(7000, 7000, before, 7000, 7000), 0);
}

// The picture of a row's "Category" column (the second), where the lock and group pages
// show it; -1 when the row has none.
int CategoryImage(HWND list, int row) {
  LVITEM item{};
  // Only the picture is asked for, so the message fills iImage and needs no text buffer.
  item.mask = LVIF_IMAGE;
  item.iItem = row;
  item.iSubItem = 1;
  if (SendMessage(list, LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&item)) == FALSE) return -1;
  return item.iImage;
}

TEST_F(ChannelPages, TheLockAndGroupPagesShowEachProgramsPictureInTheCategoryColumn) {
  TestHost host;
  ScanAtOnce(host);
  zun::tvcore::ChannelTables& tables = host.Tables();
  // Program n stands in row n - 1. The lock on program 2 therefore shows as picture 0 at index 1,
  // and the scrambled flag on program 4 as picture 2 at index 3. Both are set before the pages
  // build their lists.
  zun::tvcore::FindProgram(tables.FirstProgram(), 2)->lockMode = FREQ_LOCK_DAILY;
  zun::tvcore::FindProgram(tables.FirstProgram(), 4)->scrambled = 1;
  // Locked, then television, radio (program 3), scrambled, television.
  const std::vector<int> expected{3, 0, 4, 2, 3};
  CPasswordProperty lock(host);
  CGroupProperty group(host);
  zun::ui::PropertySheet sheet("DVB-T Settings");
  sheet.AddPage(lock);
  sheet.AddPage(group);
  ASSERT_TRUE(sheet.CreateModeless(nullptr));
  // The group page makes its lists when it is first shown.
  ASSERT_TRUE(sheet.SetActivePage(1));
  // The pairs below take the handle by value, so the group page must have its window by now.
  ASSERT_NE(group.Handle(), nullptr);
  for (const auto& [page, list_id] :
       {std::pair{lock.Handle(), kLockProgramList}, {group.Handle(), kOriginalList}, {group.Handle(), kSelectedList}}) {
    const HWND list = GetDlgItem(page, list_id);
    // An assertion, because the loop that follows reads rows 0 to 4.
    ASSERT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 5) << "list " << list_id;
    std::vector<int> images;
    for (int row = 0; row < 5; ++row) images.push_back(CategoryImage(list, row));
    EXPECT_EQ(images, expected) << "list " << list_id;
  }
}

// The check-password loop of the lock page, its buttons pressed by another program: each
// round types `text` into the dialog (none for Cancel) and has the program press OK or
// Cancel; after the right password the program presses `lock_button` of the lock dialog.
TEST_F(ChannelPages, TheLockPagesPasswordLoopEndsWhenAnotherProgramPressesItsButtons) {
  struct Round {
    // An empty string is not the same as nullptr: it is submitted with OK and counts as a wrong
    // password.
    const char* text;  // nullptr: Cancel
  };
  const struct {
    // "12340" and "123" are one character longer and one shorter than the right password, so they
    // show that neither a common beginning nor a partial entry is accepted.
    const char* what;
    std::vector<Round> rounds;
    int lock_button;  // 0: the lock dialog never opens
    int mode_after;
    int image_after;
  } kCases[] = {
      {"Cancel at once ends the loop", {{nullptr}}, 0, FREQ_LOCK_DAILY, 0},
      {"wrong passwords are asked again, without a limit, until Cancel",
       {{"9999"}, {""}, {"12340"}, {"123"}, {nullptr}},
       0,
       FREQ_LOCK_DAILY,
       0},
      {"the right password after a wrong one opens the lock dialog",
       {{"9999"}, {"1234"}},
       kUnlockButton,
       FREQ_LOCK_NONE,
       3},
      {"the lock dialog's Cancel keeps the lock", {{"1234"}}, IDCANCEL, FREQ_LOCK_DAILY, 0},
  };
  const std::string press = zun::testing::ProgramPath("channelsettings_press_button").string();
  for (const auto& c : kCases) {
    TestHost host;
    ScanAtOnce(host);
    FreqProgram* program = zun::tvcore::FindProgram(host.Tables().FirstProgram(), 2);
    ASSERT_NE(program, nullptr);
    program->lockMode = FREQ_LOCK_DAILY;
    program->lockStartHour = 20;
    program->lockMinutes = 60;
    // Five bytes, the terminator included; the password is later read as a C string.
    std::memcpy(program->password, "1234", 5);
    // Gathers the lock fields into one value, with the password as a string, so that a single
    // comparison can show that nothing about the lock changed.
    const auto lock_of = [](const FreqProgram& p) {
      return std::make_tuple(p.lockMode, p.lockDays, p.lockStartHour, p.lockStartMinute, p.lockMinutes,
                             std::string(p.password));
    };
    const auto before = lock_of(*program);
    CountedBoxes boxes;
    zun::win::ScopedMessageBoxPresenter presenter(boxes);
    CPasswordProperty page(host);
    zun::ui::PropertySheet sheet("DVB-T Settings");
    sheet.AddPage(page);
    ASSERT_TRUE(sheet.CreateModeless(nullptr)) << c.what;
    const HWND list = GetDlgItem(page.Handle(), kLockProgramList);
    // The double click on program 2 is posted, so that the dialogs it opens run their loops
    // while the later steps are polled.
    RECT rect{};
    rect.left = LVIR_BOUNDS;
    SendMessage(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&rect));
    // The message is posted with this structure's address, so it has to stay alive until the page
    // has handled it; it lives until the end of the case.
    NMITEMACTIVATE click{};
    click.hdr.hwndFrom = list;
    click.hdr.idFrom = kLockProgramList;
    click.hdr.code = NM_DBLCLK;
    click.iItem = 1;
    click.ptAction = POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    pid_t pid = 0;
    int presses = 0;
    std::vector<int> exits;
    // Starts the other program to press `button` of the dialog titled `title`.
    const auto press_in = [&](const char* title, int button) {
      const std::string id = std::to_string(button);
      // Counted before the start, so the number of exit codes expected later is the number of
      // attempted presses.
      ++presses;
      pid = zun::win::StartProgram(press, {press, title, id});
      return pid > 0;
    };
    // Waits for the other program to end and notes its exit code.
    const auto pressed = [&] {
      int status = 0;
      // WNOHANG returns at once while the helper is still running, and the step is tried again. A
      // blocking wait would stop the message loop that the helper's button press depends on.
      if (waitpid(pid, &status, WNOHANG) != pid) return false;
      // A helper ended by a signal has no exit code; -1 makes the later comparison with zeros
      // fail.
      exits.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : -1);
      return true;
    };
    std::vector<std::function<bool()>> steps{[&] {
      // Posted as the first step, so the dialogs open from inside the dispatch loop and not from a
      // call that would hold up the test.
      PostMessage(page.Handle(), WM_NOTIFY, kLockProgramList, reinterpret_cast<LPARAM>(&click));
      return true;
    }};
    for (std::size_t round = 0; round < c.rounds.size(); ++round) {
      // The step runs after this loop has ended, so it takes its own copies of round and r; the
      // captures by reference are of variables that live until the end of the case.
      const Round r = c.rounds[round];
      // Each wrong password has shown its box before the dialog asks again.
      steps.emplace_back([&, round, r] {
        const HWND check = FindWindow(nullptr, "Check Password");
        // Each earlier round was a wrong password with one box, so round 0 expects 0 boxes and
        // round 2 expects 2. This keeps a step from typing into the dialog of the round before.
        if (check == nullptr || boxes.Shown().size() != round) return false;
        if (r.text != nullptr) SetDlgItemText(check, kCheckPasswordEdit, r.text);
        return press_in("Check Password", r.text != nullptr ? IDOK : IDCANCEL);
      });
      steps.emplace_back(pressed);
    }
    if (c.lock_button != 0) {
      // The && starts the helper only once the lock dialog exists; until then the step yields
      // false and is repeated.
      steps.emplace_back(
          [&] { return FindWindow(nullptr, "Password") != nullptr && press_in("Password", c.lock_button); });
      steps.emplace_back(pressed);
    }
    // The last step waits until neither dialog is left, so the page's loop has ended before the
    // results are checked.
    steps.emplace_back(
        [&] { return FindWindow(nullptr, "Check Password") == nullptr && FindWindow(nullptr, "Password") == nullptr; });
    PolledSteps run(std::move(steps));
    for (int step = 0; step < 6000 && !run.Done(); ++step) zun::ui::DispatchFor(10);
    // A pid of 0 means that no helper was started; passing it to kill would signal the test's own
    // process group. The call comes before the assertion, which leaves the function.
    if (!run.Done() && pid != 0) ::kill(pid, SIGTERM);
    ASSERT_TRUE(run.Done()) << c.what << ": stuck at step " << run.Next();
    zun::ui::DispatchFor(20);
    // One zero for each press: the case with a wrong and then the right password has two rounds
    // and the Unlock button, so three.
    EXPECT_EQ(exits, std::vector<int>(static_cast<std::size_t>(presses), 0)) << c.what;
    // One counted "Incorrect Password!" box per wrong password.
    std::size_t wrong = 0;
    // nullptr is tested first because a std::string cannot be made from it. The second case gives
    // 4: five rounds less the final Cancel.
    for (const Round& r : c.rounds) wrong += r.text != nullptr && std::string(r.text) != "1234";
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), wrong) << c.what;
    for (const auto& box : shown) {
      EXPECT_EQ(box.text, "Incorrect Password!") << c.what;
      EXPECT_EQ(box.caption, "ZunDTV DVB-T") << c.what;
    }
    // Each box must have been counted as open while it was shown, so the list is a 1 for every
    // wrong password and empty when there was none.
    EXPECT_EQ(boxes.OpenWhileShown(), std::vector<int>(wrong, 1)) << c.what;
    EXPECT_EQ(program->lockMode, c.mode_after) << c.what;
    // The cases that keep the daily lock must keep all of it, start, length, days and password,
    // and not just the mode.
    if (c.mode_after == FREQ_LOCK_DAILY) {
      EXPECT_EQ(lock_of(*program), before) << c.what << ": the lock is unchanged";
    } else {
      EXPECT_STREQ(program->password, "") << c.what;
    }
    // The list has to follow the record: the picture of row 1 stays 0 while the lock holds and
    // becomes 3 after Unlock.
    EXPECT_EQ(CategoryImage(list, 1), c.image_after) << c.what;
    // Only a lock dialog that was not cancelled lets go of the row.
    EXPECT_EQ(page.Selection(), c.lock_button == kUnlockButton ? -1 : 1) << c.what;
  }
}

}  // namespace
}  // namespace zun::channels
