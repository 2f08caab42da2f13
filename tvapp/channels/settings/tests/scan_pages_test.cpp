// The DVB-T page with scan workers running against the test's tuner, on the offscreen
// platform: which buttons a running quick scan leaves, the all-channel dialog's Scan, Exit
// and Esc with what each leaves of the tables, the page and program panel repainted while
// the worker fills the location, and the restart the page asks of the sheet's caller. These
// run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "channelsettings/all_channel_dialog.h"
#include "channelsettings/dvbt_page.h"
#include "channelsettings/scan_plan.h"
#include "polled_steps.h"
#include "test_host.h"
#include "ui/message_loop.h"
#include "ui/property_sheet.h"
#include "ui/testing/qt_app.h"

namespace zun::channels {
namespace {

using testing::PolledSteps;
using testing::ScanAtOnce;
using testing::TestHost;

bool Enabled(HWND page, int id) {
  return IsWindowEnabled(GetDlgItem(page, id)) != FALSE;
}

std::string Text(HWND window, int id) {
  char text[64] = {};
  GetDlgItemText(window, id, text, sizeof text);
  return text;
}

void Command(HWND window, int id) {
  SendMessage(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), 0);
}

std::string Name(const char* name, int length) {
  return std::string(name, static_cast<std::size_t>(length));
}

// Every field of a table's pages, channels and programs (with their sub-records), in order.
void DescribeTable(std::ostream& out, const FreqTable* table) {
  if (table == nullptr) {
    out << "no table\n";
    return;
  }
  for (const FreqPage* page = table->firstPage; page != nullptr; page = page->next) {
    out << "page " << page->id << " '" << Name(page->name, FreqNameLength(page->name)) << "' " << page->scanStartKHz
        << ".." << page->scanEndKHz << " bw " << page->bandwidthMHz << " channels " << page->channelCount << "\n";
    for (const FreqChannel* channel = page->firstChannel; channel != nullptr; channel = channel->next) {
      out << " channel " << channel->id << " '" << Name(channel->name, FreqNameLength(channel->name)) << "' "
          << channel->frequencyKHz << "+" << channel->offsetKHz << " found " << channel->servicesFound << " programs "
          << channel->programCount << "\n";
      const FreqProgram* program = channel->firstProgram;
      for (int i = 0; i < channel->programCount && program != nullptr; ++i, program = program->next) {
        out << "  program " << program->programNumber << " id " << program->id << " '"
            << Name(program->name, FreqNameLength(program->name)) << "' page " << program->pageId << " channel "
            << program->channelId << " pids " << program->videoPid << "/" << program->audioPid << " lock "
            << program->lockMode << " service " << (program->serviceInfo != nullptr) << " extra "
            << (program->extraInfo != nullptr) << "\n";
      }
    }
  }
}

// Both tables, the groups and which table and page are current.
std::string Describe(zun::tvcore::ChannelTables& tables) {
  std::ostringstream out;
  out << "quick scan\n";
  DescribeTable(out, tables.QuickScanTable());
  out << "all channel\n";
  DescribeTable(out, tables.AllChannelTable());
  const GroupIndex* groups = tables.Groups();
  out << "groups " << groups->groupCount << " current " << groups->currentGroupId << "\n";
  for (const GroupEntry* group = groups->firstGroup; group != nullptr; group = group->next) {
    out << " group " << group->id << " '" << Name(group->name, GroupNameLength(group->name)) << "' page "
        << group->pageId << " kind " << group->kind << " refs";
    for (const GroupProgramRef* ref = group->firstRef; ref != nullptr; ref = ref->next) {
      out << " " << ref->programNumber;
    }
    out << "\n";
  }
  out << "all-channel active " << tables.IsAllChannelScan() << " page " << tables.PageId() << "\n";
  return out.str();
}

class ScanPages : public zun::ui::testing::QtApp {};

TEST_F(ScanPages, DuringAQuickScanOnlyStopIsOffered) {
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

// The scan leaves the channel it tuned last selected; Edit and Delete then follow that
// channel as a click on its row would.
TEST_F(ScanPages, AfterAScanEditAndDeleteFollowTheChannelLeftSelected) {
  const struct {
    const char* what;
    int hold_frequency;  // the scan is stopped while it tunes this one; -1: it runs through
    int selected_row;
    bool editable;
  } kCases[] = {
      {"a whole scan ends on a channel with services", -1, 2, false},
      {"a scan stopped on an empty channel", 482000, 1, true},
  };
  for (const auto& c : kCases) {
    TestHost host;
    host.port.hold_frequency = c.hold_frequency;
    CDVBTSettingPage page(host);
    zun::ui::PropertySheet sheet("DVB-T Settings");
    sheet.AddPage(page);
    ASSERT_TRUE(sheet.CreateModeless(nullptr)) << c.what;
    const HWND window = page.Handle();
    Command(window, kQuickScanButton);
    if (c.hold_frequency > 0) {
      for (int step = 0; step < 2000 && host.port.Tuned().size() < 2; ++step) zun::ui::DispatchFor(5);
      Command(window, kQuickScanButton);
    }
    for (int step = 0; step < 2000 && (page.Scanning() || Text(window, kQuickScanButton) != "Quick Scan"); ++step) {
      zun::ui::DispatchFor(5);
    }
    ASSERT_EQ(Text(window, kQuickScanButton), "Quick Scan") << c.what;
    const HWND list = GetDlgItem(window, kChannelList);
    EXPECT_EQ(SendMessage(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), c.selected_row) << c.what;
    EXPECT_EQ(Enabled(window, kEditButton), c.editable) << c.what;
    EXPECT_EQ(Enabled(window, kDeleteButton), c.editable) << c.what;
  }
}

// What the user does in the all-channel dialog the DVB-T page opens.
// kWaitForAHit: the dialog shows a frequency past the first transmitter's.
enum class DialogStep { kScan, kWaitForAHit, kWaitForTheEnd, kExit, kEscape };

TEST_F(ScanPages, TheAllChannelDialogsEndsAdoptOnlyAFinishedScan) {
  using D = DialogStep;
  const struct {
    const char* what;
    std::vector<DialogStep> steps;
    bool adopted;
    std::vector<std::string> programs;  // the adopted programs, or the first of them
  } kCases[] = {
      {"Scan, then Exit adopts the scan",
       {D::kScan, D::kWaitForTheEnd, D::kExit},
       true,
       {"1 One", "2 Two", "3 Radio", "4 Four", "5 Five"}},
      {"Scan, then Exit while it runs adopts what was found",
       {D::kScan, D::kWaitForAHit, D::kExit},
       true,
       {"1 One", "2 Two", "3 Radio"}},
      {"Scan, then Exit at once adopts what was found", {D::kScan, D::kExit}, true, {}},
      {"Exit without Scan changes nothing", {D::kExit}, false, {}},
      {"Esc without Scan changes nothing", {D::kEscape}, false, {}},
      {"Scan, then Esc drops the scan", {D::kScan, D::kWaitForTheEnd, D::kEscape}, false, {}},
      {"Scan, then Esc while it runs drops the scan", {D::kScan, D::kWaitForAHit, D::kEscape}, false, {}},
  };
  for (const auto& c : kCases) {
    TestHost host;
    ScanAtOnce(host);
    host.port.tune_ms = 10;
    // The range reaches both transmitters in 1000 kHz steps.
    host.Tables().CurrentPageRecord()->scanStartKHz = 466000;
    const std::string before = Describe(host.Tables());
    CDVBTSettingPage page(host);
    zun::ui::PropertySheet sheet("DVB-T Settings");
    sheet.AddPage(page);
    ASSERT_TRUE(sheet.CreateModeless(nullptr)) << c.what;
    ASSERT_EQ(page.ScanMode(), kScanExactitude);
    HWND dialog = nullptr;
    std::vector<std::function<bool()>> steps{
        [&] {
          PostMessage(page.Handle(), WM_COMMAND, MAKEWPARAM(kAllChannelScanButton, BN_CLICKED), 0);
          return true;
        },
        [&] {
          dialog = FindWindow(nullptr, "All Channel Scan");
          return dialog != nullptr;
        },
    };
    for (const DialogStep step : c.steps) {
      switch (step) {
        case D::kScan:
          steps.emplace_back([&] {
            PostMessage(dialog, WM_COMMAND, MAKEWPARAM(kScanButton, BN_CLICKED), 0);
            return true;
          });
          steps.emplace_back([&] { return !Enabled(dialog, kScanButton); });
          break;
        case D::kWaitForAHit:
          steps.emplace_back([&] { return std::atoi(Text(dialog, kFrequencyText).c_str()) >= 480; });
          break;
        case D::kWaitForTheEnd:
          steps.emplace_back([&] { return Enabled(dialog, kScanButton); });
          break;
        case D::kExit:
          steps.emplace_back([&] {
            PostMessage(dialog, WM_COMMAND, MAKEWPARAM(kExitButton, BN_CLICKED), 0);
            return true;
          });
          break;
        case D::kEscape:
          steps.emplace_back([&] {
            PostMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
            return true;
          });
          break;
      }
    }
    steps.emplace_back([&] { return !IsWindow(dialog); });
    PolledSteps run(std::move(steps));
    for (int step = 0; step < 3000 && !run.Done(); ++step) zun::ui::DispatchFor(10);
    ASSERT_TRUE(run.Done()) << c.what << ": stuck at step " << run.Next();
    // The page's modal loop has returned once the dialog is gone; its adoption ran.
    zun::ui::DispatchFor(20);
    zun::tvcore::ChannelTables& tables = host.Tables();
    if (!c.adopted) {
      EXPECT_EQ(Describe(tables), before) << c.what;
      continue;
    }
    EXPECT_EQ(tables.IsAllChannelScan(), 1) << c.what;
    const FreqPage* adopted = tables.CurrentPageRecord();
    ASSERT_NE(adopted, nullptr) << c.what;
    EXPECT_EQ(adopted, tables.AllChannelTable()->firstPage) << c.what;
    EXPECT_EQ(page.CurrentPage(), adopted) << c.what;
    std::vector<std::string> names;
    for (const FreqProgram* program = tables.FirstProgram(); program != nullptr; program = program->next) {
      names.push_back(std::to_string(program->programNumber) + " " +
                      Name(program->name, FreqNameLength(program->name)));
    }
    ASSERT_GE(names.size(), c.programs.size()) << c.what;
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(c.programs.size())),
              c.programs)
        << c.what;
    // A scan that found programs gives the location's kind-1 group of them all.
    const GroupEntry* group = tables.Groups()->currentGroup;
    if (!names.empty()) {
      ASSERT_NE(group, nullptr) << c.what;
      EXPECT_EQ(group->kind, GROUP_KIND_OTHER) << c.what;
      EXPECT_EQ(group->pageId, adopted->id) << c.what;
      std::vector<int> all(names.size());
      for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i) + 1;
      EXPECT_EQ(testing::Refs(group), all) << c.what;
    } else {
      EXPECT_TRUE(group == nullptr || group->pageId != adopted->id) << c.what;
    }
    // The quick-scan table and its group are as they were.
    const std::string after = Describe(tables);
    EXPECT_EQ(after.substr(0, after.find("all channel\n")), before.substr(0, before.find("all channel\n"))) << c.what;
  }
}

// The scans tune the card away from the program watched, so once a scan ran the page asks
// the sheet's caller to select the current program again, whether the sheet closes by OK
// (with the tables changed) or by Cancel (which restores them); without a scan it asks
// nothing.
TEST_F(ScanPages, AfterAScanTheSheetsCallerSelectsTheCurrentProgramAgainOnOkAndOnCancel) {
  const struct {
    const char* what;
    bool scan;
    bool wait_for_end;
    bool ok;
    bool tables_changed;
  } cases[] = {
      {"no scan, OK", false, false, true, false},
      {"no scan, Cancel", false, false, false, false},
      {"a whole scan, OK", true, true, true, true},
      {"a whole scan, Cancel", true, true, false, false},
      {"Cancel during the scan", true, false, false, false},
  };
  for (const auto& c : cases) {
    TestHost host;
    host.port.tune_ms = 5;
    CDVBTSettingPage page(host);
    zun::ui::PropertySheet sheet("DVB-T Settings");
    sheet.AddPage(page);
    ASSERT_TRUE(sheet.CreateModeless(nullptr));
    const HWND window = page.Handle();
    if (c.scan) {
      Command(window, kQuickScanButton);
      ASSERT_TRUE(page.Scanning()) << c.what;
      for (int step = 0;
           step < 4000 && c.wait_for_end && (page.Scanning() || Text(window, kQuickScanButton) != "Quick Scan");
           ++step) {
        zun::ui::DispatchFor(5);
      }
    }
    if (c.ok) {
      page.OnOK();
    } else {
      page.OnCancel();
    }
    EXPECT_FALSE(page.Scanning()) << c.what;
    EXPECT_EQ(host.scan_ran, c.scan) << c.what;
    EXPECT_EQ(host.tables_changed, c.tables_changed) << c.what;
  }
}

TEST_F(ScanPages, ThePageAndTheProgramPanelRepaintWhileTheWorkerFillsTheLocation) {
  TestHost host;
  host.port.tune_ms = 20;
  CDVBTSettingPage page(host);
  zun::ui::PropertySheet sheet("DVB-T Settings");
  sheet.AddPage(page);
  ASSERT_TRUE(sheet.CreateModeless(nullptr));
  const HWND window = page.Handle();
  const HWND list = GetDlgItem(window, kChannelList);
  Command(window, kQuickScanButton);
  ASSERT_TRUE(page.Scanning());
  int repaints = 0;
  bool held = true;
  // The TV window repaints and refills its panel, and the sheet its page, as the worker
  // tunes; the TV window holds the remote's program changes all the while.
  while (page.Scanning() || Text(window, kQuickScanButton) != "Quick Scan") {
    if (page.Scanning()) held = held && host.scan_running;
    InvalidateRect(window, nullptr, TRUE);
    InvalidateRect(list, nullptr, TRUE);
    UpdateWindow(window);
    host.Tables().RebuildProgramList();
    SendMessage(list, LVM_GETITEMCOUNT, 0, 0);
    ++repaints;
    zun::ui::DispatchFor(5);
    ASSERT_LT(repaints, 4000) << "the scan ends";
  }
  EXPECT_GT(repaints, 1);
  EXPECT_TRUE(held) << "the TV window holds the remote's program changes while the worker runs";
  EXPECT_FALSE(host.scan_running) << "remote program changes are let through again";
  EXPECT_EQ(host.panel.Rows(), (std::vector<std::string>{"1:  One", "2:  Two", "3:  Radio", "4:  Four", "5:  Five"}));
  EXPECT_EQ(SendMessage(list, LVM_GETITEMCOUNT, 0, 0), 3);
}

}  // namespace
}  // namespace zun::channels
