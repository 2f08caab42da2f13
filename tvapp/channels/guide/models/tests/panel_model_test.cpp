// The program panel's rows and program changes: scrolling into view, stepping with wrap,
// Loop, the gate and the lock, select by position, deleting rows, renaming, and the
// ranges of both bars.
#include "guide/panel_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <list>
#include <string>
#include <vector>

namespace zun::guide {
namespace {

// The TV window's program list of `count` programs numbered `first_number` on; records
// the tunes.
class FakeHost : public PanelHost {
 public:
  // Numbers run from 1, so in a fresh host a program's number equals its row position. Tests with
  // deletions rely on the two drifting apart.
  explicit FakeHost(int count) {
    for (int i = 1; i <= count; ++i) Append(i, "Program " + std::to_string(i));
  }
  void Append(int number, const std::string& name) {
    FreqProgram program{};
    program.programNumber = number;
    // A nonzero video PID makes the program a TV row for KindOf.
    program.videoPid = 0x100;
    std::snprintf(program.name, sizeof program.name, "%s", name.c_str());
    programs_.push_back(program);
    Link();
  }
  // Rebuilds every next pointer from the list's order. It must run after each addition or removal;
  // otherwise a neighbour would still point at a removed program, or the new one would not be
  // reached.
  void Link() {
    FreqProgram* previous = nullptr;
    for (FreqProgram& program : programs_) {
      program.next = nullptr;
      if (previous != nullptr) previous->next = &program;
      previous = &program;
    }
  }
  const FreqProgram* First() const { return programs_.empty() ? nullptr : &programs_.front(); }

  bool ChangeAllowed() override { return allowed; }
  const FreqProgram* FindProgram(int number) override {
    for (const FreqProgram& program : programs_)
      if (program.programNumber == number) return &program;
    return nullptr;
  }
  // Counts the questions, so a test can tell a refused lock from a lock that was never asked
  // about.
  bool CheckProgramLock(const FreqProgram& program) override {
    ++lock_checks;
    return program.programNumber != refused;
  }
  void SelectProgram(int number) override { tuned.push_back(number); }
  // Returns the new head after relinking, because the removed program may have been the first; an
  // emptied list gives null.
  const FreqProgram* RemoveProgramFromGroup(int number) override {
    programs_.remove_if([number](const FreqProgram& program) { return program.programNumber == number; });
    Link();
    removed.push_back(number);
    return First();
  }

  bool allowed = true;
  // No program has the number -1, so by default the lock refuses nothing.
  int refused = -1;
  int lock_checks = 0;
  std::vector<int> tuned, removed;

 private:
  // A std::list keeps its elements in place as others come and go, so program pointers handed out
  // earlier stay valid until their own program is removed.
  std::list<FreqProgram> programs_;
};

// Loads the rows as a caller would: clear first, or the old rows would stay, then add in the order
// of the links.
void Fill(PanelModel& model, const FakeHost& host) {
  model.Clear();
  for (const FreqProgram* p = host.First(); p != nullptr; p = p->next) model.AddListItem(*p);
}

TEST(ProgramRows, KindsTextsAndPositions) {
  FreqProgram program{};
  program.videoPid = 0x100;
  EXPECT_EQ(KindOf(program), kRowTv);
  program.videoPid = 0;
  EXPECT_EQ(KindOf(program), kRowRadio);
  program.lockMode = 1;
  EXPECT_EQ(KindOf(program), kRowLocked);
  program.scrambled = 1;
  EXPECT_EQ(KindOf(program), kRowScrambled) << "scrambled goes before locked in the rows";
  EXPECT_EQ(RowText(7, "News"), "7:  News");
  // The text is cut at 100 characters, prefix included: "1:  " and 120 letters would be 124.
  EXPECT_EQ(RowText(1, std::string(120, 'x')).size(), 100u);

  FakeHost host(3);
  PanelModel model(host, 10);
  Fill(model, host);
  EXPECT_EQ(model.Rows().PositionOf(2), 2);
  // The two lookups differ only for a number that is not listed: -1 from one, 0 from the other.
  // Positions count from 1, so neither answer can be a row.
  EXPECT_EQ(model.Rows().PositionOf(4), -1);
  EXPECT_EQ(model.Rows().PositionOf2(4), 0);
  EXPECT_EQ(model.Rows().PositionOf2(0), 0);
}

TEST(ProgramRows, CurrentRowIsScrolledIntoView) {
  struct Case {
    int rows, visible, current, top;
  };
  // The top is the start of the page that holds the current row, but no further than the last full
  // page. Row 23 of 25 is on the page starting at 20, and 25 - 10 limits it to 15; row 41 of 45
  // with 20 visible goes from 40 to 25.
  const Case cases[] = {
      {25, 10, 23, 15},                 // fewer than a page follow: the last page
      {25, 10, 12, 10},                 // the page that holds it
      {25, 10, 3, 0},   {8, 10, 8, 0},  // all rows visible
      {45, 20, 21, 20}, {45, 20, 41, 25},
  };
  for (const Case& c : cases) {
    FakeHost host(c.rows);
    PanelModel model(host, c.visible);
    Fill(model, host);
    // The first argument is the previous program, with 0 for none, the second the current one.
    // Scrolling waits for UpdateSelection().
    model.SetNumbers(0, c.current);
    model.UpdateSelection();
    EXPECT_EQ(model.VerticalPosition(), c.top) << c.rows << " " << c.current;
    EXPECT_EQ(model.VerticalMax(), std::max(0, c.rows - c.visible));
  }
}

TEST(ProgramRows, LinesPagesAndCharacters) {
  FakeHost host(25);
  host.Append(26, std::string(40, 'L'));
  PanelModel model(host, 10);
  Fill(model, host);
  // "26:  " and 40 letters are 45 characters; 33 fit, so the range is 12.
  EXPECT_EQ(model.HorizontalMax(), static_cast<int>(RowText(26, std::string(40, 'L')).size()) - 33);
  EXPECT_TRUE(model.HorizontalEnabled());
  // 26 rows with 10 visible leave 16 as the last top row, so the last four steps do nothing.
  for (int i = 0; i < 20; ++i) model.Rows().LineDown();
  EXPECT_EQ(model.VerticalPosition(), 16) << "never past the last page";
  model.ScrollToPosition(3);
  EXPECT_EQ(model.VerticalPosition(), 3);
  // ScrollTo takes a row position and shows its page, so 2 gives top row 0, whereas
  // ScrollToPosition(3) above sets the top row itself.
  model.Rows().ScrollTo(26);
  EXPECT_EQ(model.VerticalPosition(), 16);
  model.Rows().ScrollTo(2);
  EXPECT_EQ(model.VerticalPosition(), 0);
  for (int i = 0; i < 20; ++i) model.Rows().CharForward();
  EXPECT_EQ(model.HorizontalPosition(), model.HorizontalMax());
  model.Rows().CharBack();
  EXPECT_EQ(model.HorizontalPosition(), model.HorizontalMax() - 1);
}

TEST(PanelModel, UpAndDownWrapAndLoopGoesBack) {
  FakeHost host(4);
  PanelModel model(host, 10);
  Fill(model, host);
  model.SetNumbers(0, 4);
  model.ActivateSelected();
  EXPECT_TRUE(host.tuned.empty()) << "no previous program yet";
  model.ProgramDown();
  EXPECT_EQ(model.Current(), 1) << "down from the last row wraps";
  EXPECT_EQ(model.Previous(), 4);
  model.ProgramUp();
  EXPECT_EQ(model.Current(), 4) << "up from the first row wraps";
  model.ProgramUp();
  EXPECT_EQ(model.Current(), 3);
  model.ActivateSelected();
  EXPECT_EQ(model.Current(), 4);
  model.ActivateSelected();
  EXPECT_EQ(model.Current(), 3);
  // Every change stores the program it left as the previous one, so ActivateSelected() swaps the
  // two: from 3 back to 4, then to 3 again. The first call, with no previous program, left no tune
  // here.
  EXPECT_EQ(host.tuned, (std::vector<int>{1, 4, 3, 4, 3}));
}

TEST(PanelModel, GateAndLockRefusalsChangeNothing) {
  FakeHost host(4);
  PanelModel model(host, 10);
  Fill(model, host);
  model.SetNumbers(1, 2);
  host.allowed = false;  // time-shift, recording, playback, analog or a running tune
  model.ProgramUp();
  model.ProgramDown();
  model.ActivateSelected();
  model.SelectByPosition(4);
  EXPECT_TRUE(host.tuned.empty());
  // The gate is asked before the lock, so a closed gate must not lead to a lock check.
  EXPECT_EQ(host.lock_checks, 0);
  host.allowed = true;
  host.refused = 3;
  // Down from 2 aims at 3, which the lock refuses. Current, previous and the tunes must all stay
  // as they were.
  model.ProgramDown();
  EXPECT_EQ(model.Current(), 2);
  EXPECT_EQ(model.Previous(), 1);
  EXPECT_EQ(host.lock_checks, 1);
  model.SelectByPosition(3);
  EXPECT_EQ(model.Current(), 3) << "select by position takes no lock check";
  EXPECT_EQ(host.lock_checks, 1);
  // Only four rows exist, so position 9 is ignored and nothing is tuned.
  model.SelectByPosition(9);
  EXPECT_EQ(model.Current(), 3);
  EXPECT_EQ(host.tuned, (std::vector<int>{3}));
}

TEST(PanelModel, OneRowStepsNowhere) {
  FakeHost host(1);
  PanelModel model(host, 10);
  Fill(model, host);
  model.SetNumbers(0, 1);
  // With one row the wrap leads back to the same program, which must not be tuned again.
  model.ProgramUp();
  model.ProgramDown();
  EXPECT_TRUE(host.tuned.empty());
}

TEST(PanelModel, DoubleClickTunesTheFocusRowUnlessItIsCurrent) {
  FakeHost host(12);
  PanelModel model(host, 10);
  Fill(model, host);
  model.SetNumbers(0, 2);
  // Rows are 16 pixels high: 19 is in row 1, which holds program 2, the current one. Below, 161
  // falls in row 10, the eleventh, and 64 is the first pixel of row 4, program 5.
  ASSERT_TRUE(model.Rows().FocusAt(1 * 16 + 3));
  model.ActivateFocusRow();
  EXPECT_TRUE(host.tuned.empty()) << "the current program's row";
  EXPECT_FALSE(model.Rows().FocusAt(10 * 16 + 1)) << "below the visible rows";
  ASSERT_TRUE(model.Rows().FocusAt(4 * 16));
  model.ActivateFocusRow();
  EXPECT_EQ(host.tuned, (std::vector<int>{5}));
  EXPECT_EQ(model.Previous(), 2);
}

// A row's hit rectangle spans x 1 .. width - 2 of the list: the outermost columns focus nothing.
TEST(ProgramRows, ARowIsHitBetweenTheOuterColumns) {
  FakeHost host(12);
  PanelModel model(host, 10);
  Fill(model, host);
  struct Case {
    int x;
    bool hit;
  };
  for (const Case& c : {Case{0, false}, Case{1, true}, Case{100, true}, Case{186, true}, Case{187, false}}) {
    // Puts the focus back on row 0, so a miss shows as an unchanged focus and a hit as row 3 (53 /
    // 16).
    model.Rows().FocusAt(0);
    EXPECT_EQ(model.Rows().FocusAt(c.x, 3 * 16 + 5, 188), c.hit) << c.x;
    EXPECT_EQ(model.Rows().Focus(), c.hit ? 3 : 0) << c.x;
  }
}

// Deleting keeps every other program's number; rows are numbered 1..n again.
TEST(PanelModel, DeletingRowsKeepsProgramNumbers) {
  // The y to focus is relative to the top row after scrolling, and `deleted` is the program number
  // that must go, with 0 for a refused deletion.
  struct Case {
    const char* what;
    int rows, scroll_down, focus_y, current, previous;
    int deleted, top, focus, previous_after;
  };
  // With top row 15, y = 80 is row 20, program 21; the 24 rows left allow 14 as the last top row.
  // Deleting the previous program makes the current one the previous, so Loop never aims at a
  // removed program. The current program's own row cannot be deleted.
  const Case cases[] = {
      {"first row", 12, 0, 0, 5, 3, 1, 0, 0, 3},
      {"top row of a later page", 30, 10, 0, 1, 2, 11, 9, 9, 2},
      {"on the last page", 25, 15, 5 * 16, 1, 2, 21, 14, 14, 2},
      {"the previous program", 12, 0, 2 * 16, 1, 3, 3, 0, 1, 1},
      {"the current program's row", 12, 0, 0, 1, 2, 0, 0, 0, 2},
  };
  for (const Case& c : cases) {
    FakeHost host(c.rows);
    PanelModel model(host, 10);
    Fill(model, host);
    model.SetNumbers(c.previous, c.current);
    // Scrolling comes first, because FocusAt counts from the row now at the top.
    for (int i = 0; i < c.scroll_down; ++i) model.Rows().LineDown();
    ASSERT_TRUE(model.Rows().FocusAt(c.focus_y)) << c.what;
    const bool deleted = model.DeleteFocusRow();
    EXPECT_EQ(deleted, c.deleted != 0) << c.what;
    EXPECT_EQ(host.removed, c.deleted != 0 ? std::vector<int>{c.deleted} : std::vector<int>{}) << c.what;
    EXPECT_EQ(model.VerticalPosition(), c.top) << c.what;
    EXPECT_EQ(model.Rows().Focus(), c.focus) << c.what;
    EXPECT_EQ(model.Current(), c.current) << c.what;
    EXPECT_EQ(model.Previous(), c.previous_after) << c.what;
    const int expected_rows = c.rows - (c.deleted != 0 ? 1 : 0);
    ASSERT_EQ(model.Rows().Count(), expected_rows) << c.what;
    EXPECT_EQ(model.VerticalMax(), std::max(0, expected_rows - 10)) << c.what;
    for (int r = 0; r < expected_rows; ++r) {
      const ProgramRow& row = model.Rows().Row(r);
      EXPECT_EQ(row.row_number, r + 1) << c.what;
      // Rows from the deleted place on hold the next program number: with 1 deleted, row 1 shows
      // program 2, and its text starts with the new row number, "1:  Program 2".
      const int number = c.deleted != 0 && r + 1 >= c.deleted ? r + 2 : r + 1;
      EXPECT_EQ(row.program_number, number) << c.what;
      EXPECT_EQ(row.text, RowText(r + 1, "Program " + std::to_string(number))) << c.what;
    }
  }
}

TEST(PanelModel, RenameAndDeleteRecomputeTheHorizontalRange) {
  FakeHost host(3);
  host.Append(4, std::string(50, 'W'));
  PanelModel model(host, 10);
  Fill(model, host);
  EXPECT_TRUE(model.HorizontalEnabled());
  // Rename takes an index from 0, so 3 is the row "4:". The longest text is now "1:  Program 1"
  // with 13 characters, which fits in 33, so the bar is switched off.
  model.Rows().Rename(3, "Short");
  model.RecomputeHorizontal();
  EXPECT_EQ(model.Rows().Row(3).text, "4:  Short");
  EXPECT_FALSE(model.HorizontalEnabled());
  model.Rows().Rename(0, std::string(40, 'n'));
  // The range depends on the longest of all rows, so it is worked out again after a rename,
  // whether the text grew or shrank.
  model.RecomputeHorizontal();
  EXPECT_EQ(model.HorizontalMax(), 4 + 40 - 33);
}

}  // namespace
}  // namespace zun::guide
