// The DVB-T and group pages in a sheet on the offscreen platform, driven by their controls'
// ids: which scan buttons the increment box leaves enabled, and what the group page's
// moves, combo and Delete do to the group, its rows and the removed positions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channelsettings/dvbt_page.h"
#include "channelsettings/group_edit.h"
#include "channelsettings/program_pages.h"
#include "test_host.h"
#include "ui/message_loop.h"
#include "ui/property_sheet.h"
#include "ui/testing/qt_app.h"

namespace zun::channels {
namespace {

using testing::CountedBoxes;
using testing::Refs;
using testing::ScanAtOnce;
using testing::TestHost;

class ChannelPages : public zun::ui::testing::QtApp {
 protected:
  static bool Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }
  static std::string Text(HWND page, int id) {
    char text[64] = {};
    GetDlgItemText(page, id, text, sizeof text);
    return text;
  }
  static void Command(HWND page, int id) { SendMessage(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0); }
  // A click (or double click) on the middle of a list row, as the list reports it.
  static void ClickRow(HWND page, int list_id, int row, bool twice) {
    const HWND list = GetDlgItem(page, list_id);
    RECT rect{};
    rect.left = LVIR_BOUNDS;
    SendMessage(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
    NMITEMACTIVATE click{};
    click.hdr.hwndFrom = list;
    click.hdr.idFrom = static_cast<UINT_PTR>(list_id);
    click.hdr.code = twice ? NM_DBLCLK : NM_CLICK;
    click.iItem = row;
    click.ptAction = POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    SendMessage(page, WM_NOTIFY, static_cast<WPARAM>(list_id), reinterpret_cast<LPARAM>(&click));
  }
};

TEST_F(ChannelPages, TheIncrementBoxEnablesTheScanOfTheActiveTable) {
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
    host.Tables().SelectPage(c.have_page ? 1 : 99);
    CDVBTSettingPage page(host);
    zun::ui::PropertySheet sheet("DVB-T Settings");
    sheet.AddPage(page);
    ASSERT_TRUE(sheet.CreateModeless(nullptr)) << c.what;
    const HWND window = page.Handle();
    ASSERT_NE(window, nullptr) << c.what;
    CheckDlgButton(window, kIncrementCheck, c.increment ? BST_CHECKED : BST_UNCHECKED);
    Command(window, kIncrementCheck);
    EXPECT_EQ(Enabled(window, kQuickScanButton), c.quick) << c.what;
    EXPECT_EQ(Enabled(window, kAllChannelScanButton), c.all) << c.what;
  }
}

TEST_F(ChannelPages, DuringAQuickScanOnlyStopIsOffered) {
  for (const bool increment : {false, true}) {
    TestHost host;
    host.port.hold_frequency = 482000;
    CDVBTSettingPage page(host);
    zun::ui::PropertySheet sheet("DVB-T Settings");
    sheet.AddPage(page);
    ASSERT_TRUE(sheet.CreateModeless(nullptr));
    const HWND window = page.Handle();
    CheckDlgButton(window, kIncrementCheck, increment ? BST_CHECKED : BST_UNCHECKED);
    Command(window, kIncrementCheck);
    Command(window, kQuickScanButton);
    for (int step = 0; step < 2000 && host.port.Tuned().size() < 2; ++step) zun::ui::DispatchFor(5);
    ASSERT_EQ(host.port.Tuned().size(), 2u) << increment;
    EXPECT_EQ(Text(window, kQuickScanButton), "Stop") << increment;
    EXPECT_TRUE(Enabled(window, kQuickScanButton)) << increment;
    for (int id : {kAllChannelScanButton, kIncrementCheck, kAddButton, kAdvancedButton, kChannelList}) {
      EXPECT_FALSE(Enabled(window, id)) << "control " << id << ", increment " << increment;
    }
    Command(window, kQuickScanButton);
    EXPECT_FALSE(page.Scanning()) << increment;
    zun::ui::DispatchFor(50);
    EXPECT_EQ(Text(window, kQuickScanButton), "Quick Scan") << increment;
    EXPECT_TRUE(Enabled(window, kQuickScanButton)) << increment;
    EXPECT_EQ(Enabled(window, kAllChannelScanButton), !increment) << increment;
    EXPECT_TRUE(Enabled(window, kIncrementCheck)) << increment;
  }
}

// One step of a user on the group page.
struct GroupStep {
  enum Kind { kButton, kLeftClick, kRightClick, kLeftDouble, kRightDouble, kCombo } kind;
  int value;  // the button's id, the row or the combo entry
};

TEST_F(ChannelPages, GroupOperations) {
  using S = GroupStep;
  constexpr int kNone = -1;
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
    GroupEntry* news = NewUserGroup(groups, "News", host.Tables().PageId(), GROUP_KIND_QUICK_SCAN);
    ASSERT_NE(news, nullptr);
    AddReference(news, 3);
    AppendGroup(groups, news);
    MakeCurrentGroup(groups, scanned);
    CountedBoxes boxes;
    zun::win::ScopedMessageBoxPresenter presenter(boxes);
    boxes.Answer(c.answer);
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
          ClickRow(window, kOriginalList, step.value, step.kind == S::kLeftDouble);
          break;
        case S::kRightClick:
        case S::kRightDouble:
          ClickRow(window, kSelectedList, step.value, step.kind == S::kRightDouble);
          break;
        case S::kCombo:
          SendDlgItemMessage(window, kGroupCombo, CB_SETCURSEL, static_cast<WPARAM>(step.value), 0);
          SendMessage(window, WM_COMMAND, MAKEWPARAM(kGroupCombo, CBN_SELCHANGE), 0);
          break;
      }
    }
    const std::vector<int> refs = page.EditedGroup() != nullptr ? Refs(page.EditedGroup()) : std::vector<int>{kNone};
    EXPECT_EQ(refs, c.refs) << c.what;
    EXPECT_EQ(page.EditedGroup(), groups->currentGroup) << c.what;
    EXPECT_EQ(SendDlgItemMessage(window, kSelectedList, LVM_GETITEMCOUNT, 0, 0),
              c.refs == std::vector<int>{kNone} ? 0 : static_cast<LRESULT>(c.refs.size()))
        << c.what;
    EXPECT_EQ(page.Removed().Values(), c.removed) << c.what;
    EXPECT_EQ(SendDlgItemMessage(window, kGroupCombo, CB_GETCURSEL, 0, 0), c.combo_selection) << c.what;
    for (int id : {kAddOneButton, kAddAllButton, kRemoveOneButton, kRemoveAllButton, kDeleteGroupButton}) {
      EXPECT_EQ(Enabled(window, id), c.moves_enabled) << c.what << ", button " << id;
    }
    // Group ids stay 1..n after deletions.
    int id = 0;
    for (const GroupEntry* group = groups->firstGroup; group != nullptr; group = group->next) {
      EXPECT_EQ(group->id, ++id) << c.what;
    }
    EXPECT_EQ(groups->groupCount, id) << c.what;
    for (const int open : boxes.OpenWhileShown()) EXPECT_EQ(open, 1) << c.what << ": the delete question counts";
  }
}

}  // namespace
}  // namespace zun::channels
