// The program list control's hit test on a real list view of a dialog, and the prompt
// dialog's input, on the offscreen platform.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "channelsettings/program_list_ctrl.h"
#include "channelsettings/prompt_dialog.h"
#include "channelsettings/strings.h"
#include "ui/dialog.h"
#include "ui/testing/qt_app.h"

namespace zun::channels {
namespace {

// Drives a program list control laid over a real list view, and a prompt dialog, and checks what
// they report. The fixture opens a modeless dialog holding one column and three rows; a list test
// then subclasses that list view with a control that reports to a RecordingOwner. Points for the
// three-row tests come from the rectangles the list view itself returns, so expectations follow
// the actual layout. The owner's vectors show afterwards which marks and actions a call caused.
constexpr int kList = 1015;

// An owner that records what the list asks of it; mode 3 toggles marks.
class RecordingOwner : public ProgramListOwner {
 public:
  // The row indexes a vector of eight, so it must lie in 0 to 7; the fixture fills rows 0 to 2.
  // Modes other than kAddProgramList are logged but flip nothing.
  void MarkProgramRow(int mode, int row) override {
    marks.push_back({mode, row});
    if (mode == kAddProgramList) toggled[static_cast<std::size_t>(row)] = !toggled[static_cast<std::size_t>(row)];
  }
  void ProgramRowAction(int mode) override { actions.push_back(mode); }
  std::vector<std::pair<int, int>> marks;
  std::vector<int> actions;
  std::vector<bool> toggled = std::vector<bool>(8, false);
};

zun::ui::DialogTemplate ListDialog() {
  zun::ui::DialogTemplate dialog;
  dialog.caption = "Programs";
  dialog.width = 200;
  dialog.height = 160;
  // The list leaves a margin of 5 on each side: 5 + 190 + 5 = 200 across and 5 + 150 + 5 = 160
  // down.
  dialog.controls = {{zun::ui::ControlKind::ListView, kList, "", 5, 5, 190, 150, LVS_REPORT | LVS_SINGLESEL}};
  return dialog;
}

class ProgramList : public zun::ui::testing::QtApp {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so a test does not go on with a
    // null list.
    ASSERT_TRUE(dialog_.CreateModeless(nullptr));
    ShowWindow(dialog_.Handle(), SW_SHOW);
    list_ = GetDlgItem(dialog_.Handle(), kList);
    // LVCOLUMN takes a writable char pointer, hence a string object and not a literal; it has to
    // live until SendMessage returns.
    std::string name = "Program Name";
    LVCOLUMN column{LVCF_TEXT | LVCF_WIDTH, 0, 150, name.data(), 0, 0};
    SendMessage(list_, LVM_INSERTCOLUMN, 0, reinterpret_cast<LPARAM>(&column));
    for (int row = 0; row < 3; ++row) {
      std::string text = "Program " + std::to_string(row + 1);
      LVITEM item{LVIF_TEXT, row, 0, 0, 0, text.data(), 0, 0, 0};
      SendMessage(list_, LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&item));
    }
  }
  RECT Row(int row) {
    // LVM_GETITEMRECT reads the wanted part from rect.left on entry. Zero is LVIR_BOUNDS, so the
    // cleared rectangle asks for the whole row.
    RECT rect{};
    SendMessage(list_, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&rect));
    return rect;
  }
  zun::ui::Dialog dialog_{ListDialog()};
  HWND list_ = nullptr;
};

TEST_F(ProgramList, HitTestMarksTheRowWhoseRectangleHoldsThePoint) {
  RecordingOwner owner;
  CProgramListCtrl control(owner, kGroupOriginalList);
  ASSERT_TRUE(control.SubclassDlgItem(kList, dialog_.Handle()));
  const RECT first = Row(0);
  const RECT second = Row(1);
  const RECT third = Row(2);
  // The cases use bottom - 1 as a point inside the row, which holds only if the row has a height.
  ASSERT_GT(first.bottom, first.top);
  struct Case {
    POINT point;
    int row;
  };
  const std::vector<Case> cases = {
      {{first.left, first.top}, 0},              // the top left corner belongs to the row
      {{first.left + 5, first.bottom - 1}, 0},   // its last line
      {{second.left + 5, second.top}, 1},        // the next row starts where the first ends
      {{third.right - 1, third.bottom - 1}, 2},  // the last row's far corner
      {{third.left + 5, third.bottom + 2}, -1},  // below the last row
      {{third.right + 2, third.top + 1}, -1},    // right of every row
  };
  for (const Case& c : cases) {
    owner.marks.clear();
    // The hit test also has an effect: a hit reports the row to the owner under the control's
    // mode, and a miss returns -1 without a report.
    EXPECT_EQ(control.HitTestRow(c.point), c.row);
    if (c.row < 0) {
      EXPECT_TRUE(owner.marks.empty());
    } else {
      EXPECT_EQ(owner.marks, (std::vector<std::pair<int, int>>{{kGroupOriginalList, c.row}}));
    }
  }
  // A double click below the last row marks nothing; the action runs on the owner's
  // selection as it was.
  owner.marks.clear();
  control.OnLButtonDblClk({third.left + 5, third.bottom + 2});
  EXPECT_TRUE(owner.marks.empty());
  EXPECT_EQ(owner.actions, (std::vector<int>{kGroupOriginalList}));
}

TEST_F(ProgramList, ModeThreeTogglesOnEveryClickAndHasNoAction) {
  RecordingOwner owner;
  CProgramListCtrl control(owner, kAddProgramList);
  ASSERT_TRUE(control.SubclassDlgItem(kList, dialog_.Handle()));
  const RECT second = Row(1);
  const POINT inside{second.left + 4, second.top + 2};
  // Row 1 starts unmarked, so the two clicks take it to true and back to false, and the double
  // click to true again.
  control.OnLButtonDown(inside);
  EXPECT_TRUE(owner.toggled[1]);
  control.OnLButtonDown(inside);
  EXPECT_FALSE(owner.toggled[1]);
  control.OnLButtonDblClk(inside);
  EXPECT_TRUE(owner.toggled[1]);
  EXPECT_TRUE(owner.actions.empty());
  // Notifications of another control are not this list's.
  NMITEMACTIVATE other{};
  other.hdr.hwndFrom = dialog_.Handle();
  other.hdr.code = NM_CLICK;
  // The sender's handle decides: a click code from another window is left unhandled and must not
  // flip the row.
  EXPECT_FALSE(control.OnNotify(&other.hdr));
  NMITEMACTIVATE click{};
  click.hdr.hwndFrom = list_;
  click.hdr.code = NM_CLICK;
  click.ptAction = inside;
  EXPECT_TRUE(control.OnNotify(&click.hdr));
  // One flip from true to false shows that the handled notification marked the row exactly once.
  EXPECT_FALSE(owner.toggled[1]);
}

TEST_F(ProgramList, AnEmptyListMarksNothing) {
  SendMessage(list_, LVM_DELETEALLITEMS, 0, 0);
  RecordingOwner owner;
  CProgramListCtrl control(owner, kLockList);
  ASSERT_TRUE(control.SubclassDlgItem(kList, dialog_.Handle()));
  EXPECT_EQ(control.HitTestRow({10, 10}), -1);
  EXPECT_TRUE(owner.marks.empty());
  // No control of the dialog has this id, so there is nothing to subclass and the call reports
  // failure.
  EXPECT_FALSE(control.SubclassDlgItem(4242, dialog_.Handle()));
}

class Prompt : public zun::ui::testing::QtApp {};

TEST_F(Prompt, ShowsItsPromptWithoutCaptionAndHandsBackTheInput) {
  CPromptDlg prompt("News", kStrGroupNamePrompt, nullptr);
  ASSERT_TRUE(prompt.CreateModeless(nullptr));
  const HWND dialog = prompt.Handle();
  char text[80] = {};
  GetDlgItemText(dialog, kPromptText, text, sizeof text);
  EXPECT_STREQ(text, "Please input group name");
  GetDlgItemText(dialog, kPromptInputEdit, text, sizeof text);
  EXPECT_STREQ(text, "News");
  // WS_CAPTION combines two style bits, and a result of 0 requires both to be off.
  EXPECT_EQ(GetWindowLong(dialog, GWL_STYLE) & static_cast<LONG>(WS_CAPTION), 0);
  // The text differs from the initial "News", so the final check tells the edited input from the
  // starting value.
  SetDlgItemText(dialog, kPromptInputEdit, "Sport");
  SendMessage(dialog, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(prompt.Input(), "Sport");
}

}  // namespace
}  // namespace zun::channels
