// The Channel and Advanced setup dialogs by their controls' ids, on the offscreen platform:
// what the channel dialog's OK accepts and where it puts the focus when it refuses, and
// the advanced dialog's lock-time clamps, its Default, its sorted locations and its mode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "channelsettings/channel_dialogs.h"
#include "chanvault/chanvault.h"
#include "ui/testing/qt_app.h"
#include "win/msgbox.h"
#include "win/profile.h"

namespace zun::channels {
namespace {

// Adds nothing to its base and only gives the tests here a suite name.
class ChannelDialogs : public zun::ui::testing::QtApp {};

// Returns at most 63 characters, because GetDlgItemText cuts longer text to fit the buffer with
// its terminator. The longest text set here is the 25-character name.
std::string Text(HWND dialog, int id) {
  char text[64] = {};
  GetDlgItemText(dialog, id, text, sizeof text);
  return text;
}

// Each case gets a new dialog, since an accepted OK destroys the window and a refused one leaves
// its typed text behind.
TEST_F(ChannelDialogs, ChannelOkTakesAWholeFrequencyAndANameOfOneTo24Characters) {
  struct Case {
    const char* frequency;
    std::string name;
    bool accepted;
    int focus;         // the edit that gets the focus when refused
    bool integer_box;  // the whole-number message of a frequency with a point
  };
  // The names of 24 and 25 characters sit on either side of the limit. An empty name sends the
  // focus to the frequency edit, not the name edit. The message box appears for "47.5" and also
  // for an empty frequency, but not for ".5" or "4.7.5", which are refused silently.
  const Case cases[] = {
      {"474000", "CH21", true, 0, false},
      {"0", "x", true, 0, false},
      {"474000", std::string(24, 'n'), true, 0, false},
      {"474000", std::string(25, 'n'), false, kChannelNameEdit, false},
      {"474000", "", false, kFrequencyEdit, false},
      {".5", "x", false, kFrequencyEdit, false},
      {"47.5", "x", false, kFrequencyEdit, true},
      {"4.7.5", "x", false, kFrequencyEdit, false},
      {"47a000", "x", false, kFrequencyEdit, false},
      {"", "x", false, kFrequencyEdit, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.frequency) + " / " + c.name);
    zun::win::ScriptedMessageBoxes boxes;
    // Declared after the boxes it refers to, so it is destroyed before them, and before the
    // dialog, so it is in place for the dialog's whole life.
    zun::win::ScopedMessageBoxPresenter presenter(boxes);
    CChannelEditDlg dialog("1#", 0);
    ASSERT_TRUE(dialog.CreateModeless(nullptr));
    const HWND window = dialog.Handle();
    ShowWindow(window, SW_SHOW);
    EXPECT_EQ(Text(window, kFrequencyEdit), "0");
    EXPECT_EQ(Text(window, kChannelNameEdit), "1#");
    SetDlgItemText(window, kFrequencyEdit, c.frequency);
    SetDlgItemText(window, kChannelNameEdit, c.name.c_str());
    // SendMessage returns only after the dialog has handled OK, so the results can be checked at
    // once.
    SendMessage(window, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(IsWindow(window) == FALSE, c.accepted);
    EXPECT_EQ(boxes.Shown().size(), c.integer_box ? 1u : 0u);
    if (c.accepted) {
      // The window is gone by now, so the values must live in the dialog object. std::stoi cannot
      // throw here because the accepted frequencies are plain digits.
      EXPECT_EQ(dialog.Frequency(), std::stoi(c.frequency));
      EXPECT_EQ(dialog.Name(), c.name);
      continue;
    }
    EXPECT_EQ(GetFocus(), GetDlgItem(window, c.focus));
    EXPECT_EQ(dialog.Frequency(), 0) << "a refusal changes nothing";
    EXPECT_EQ(dialog.Name(), "1#");
    EXPECT_EQ(Text(window, kFrequencyEdit), c.frequency) << "the user's text stays";
  }
}

TEST_F(ChannelDialogs, TheFrequencyEditKeepsItsLastTextOfAtMostSixCharacters) {
  CChannelEditDlg dialog("1#", 474000);
  ASSERT_TRUE(dialog.CreateModeless(nullptr));
  const HWND window = dialog.Handle();
  SetDlgItemText(window, kFrequencyEdit, "482000");
  SetDlgItemText(window, kFrequencyEdit, "4820001");
  EXPECT_EQ(Text(window, kFrequencyEdit), "482000");
  // The pair above would also pass if the edit cut the text to six characters. This one would not:
  // "47.5000" cut to six is "47.500", while the expected "47.5" shows that the whole change is
  // rejected.
  SetDlgItemText(window, kFrequencyEdit, "47.5");
  SetDlgItemText(window, kFrequencyEdit, "47.5000");
  EXPECT_EQ(Text(window, kFrequencyEdit), "47.5");
}

// A table of three locations out of name order.
FreqTable* ThreeLocations() {
  // The caller frees the result with DeleTable. The ids follow insertion order: B is 1, a is 2 and
  // C is 3.
  FreqTable* table = NewTable();
  const char* names[3] = {"B", "a", "C"};
  for (int i = 0; i < 3; ++i) {
    FreqPage* page = NewPage();
    page->id = i + 1;
    // Copies the letter without a terminator, so the name relies on the page from NewPage already
    // holding a zero after it.
    std::memcpy(page->name, names[i], 1);
    AddNewPage(table, page);
  }
  return table;
}

std::vector<std::string> ComboTexts(HWND dialog, int id) {
  std::vector<std::string> texts;
  const int count = static_cast<int>(SendDlgItemMessage(dialog, id, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[32] = {};
    // CB_GETLBTEXT takes no buffer size, so an entry must fit in 32 bytes with its terminator. The
    // names here are one letter long.
    SendDlgItemMessage(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    texts.emplace_back(text);
  }
  return texts;
}

TEST_F(ChannelDialogs, AdvancedClampsTheLockTimeAndDefault) {
  struct Case {
    const char* typed;
    int shown;
  };
  const Case typed[] = {{"100", 400}, {"9000", 8000}, {"2500", 2500}, {"400", 400}, {"8000", 8000}};
  FreqTable* table = ThreeLocations();
  for (const Case& c : typed) {
    // The braces hold the maximum, the minimum and the default, in that order. The table is shared
    // by the dialogs of both loops and is deleted only after the last of them.
    CAdvancedSetupDlg dialog(1, table, 1, 5000, {8000, 400, 3000});
    ASSERT_TRUE(dialog.CreateModeless(nullptr));
    const HWND window = dialog.Handle();
    EXPECT_EQ(Text(window, kLockTimeEdit), "5000");
    SetDlgItemText(window, kLockTimeEdit, c.typed);
    // Setting the text does not move the focus, so the notification that triggers the clamp is
    // sent by hand. "100" then becomes 400, and the edit, the slider and LockTime() must agree.
    SendMessage(window, WM_COMMAND, MAKEWPARAM(kLockTimeEdit, EN_KILLFOCUS), 0);
    EXPECT_EQ(Text(window, kLockTimeEdit), std::to_string(c.shown)) << c.typed;
    EXPECT_EQ(SendDlgItemMessage(window, kLockTimeSlider, TBM_GETPOS, 0, 0), c.shown) << c.typed;
    EXPECT_EQ(dialog.LockTime(), c.shown);
  }
  struct DefaultCase {
    int default_ms;
    int shown;
  };
  // The default is held to the same limits as typed text: with a maximum of 8000, a default of
  // 9500 gives 8000.
  const DefaultCase defaults[] = {{3000, 3000}, {9500, 8000}, {100, 400}};
  for (const DefaultCase& c : defaults) {
    CAdvancedSetupDlg dialog(1, table, 1, 5000, {8000, 400, c.default_ms});
    ASSERT_TRUE(dialog.CreateModeless(nullptr));
    SendMessage(dialog.Handle(), WM_COMMAND, kDefaultButton, 0);
    EXPECT_EQ(dialog.LockTime(), c.shown) << c.default_ms;
    EXPECT_EQ(Text(dialog.Handle(), kLockTimeEdit), std::to_string(c.shown));
  }
  DeleTable(table);

  // The limits and the default come from [LockTime].
  const char* ini = "AdvancedLimits.ini";
  // These reads come before the test writes a key, so they expect the built-in values. Each check
  // makes a new TvSettings, so the later ones see what was written.
  EXPECT_EQ(zun::tvcore::TvSettings(ini).LockTimeRange().max_ms, 8000);
  EXPECT_EQ(zun::tvcore::TvSettings(ini).LockTimeRange().min_ms, 400);
  EXPECT_EQ(zun::tvcore::TvSettings(ini).LockTimeRange().default_ms, 3000);
  WritePrivateProfileString("LockTime", "DefaultLockTime", "9500", ini);
  WritePrivateProfileString("LockTime", "LockMinLenTime", "600", ini);
  // The settings return 9500 as written, although it is above the maximum of 8000. Clamping is
  // left to the dialog, as the loop above shows.
  EXPECT_EQ(zun::tvcore::TvSettings(ini).LockTimeRange().default_ms, 9500);
  EXPECT_EQ(zun::tvcore::TvSettings(ini).LockTimeRange().min_ms, 600);
}

TEST_F(ChannelDialogs, AdvancedListsTheLocationsByNameAndHandsBackTheChosenOneAndMode) {
  FreqTable* table = ThreeLocations();
  CAdvancedSetupDlg dialog(1, table, 1, 5000, {8000, 400, 3000});
  ASSERT_TRUE(dialog.CreateModeless(nullptr));
  const HWND window = dialog.Handle();
  // The order ignores case: a plain byte comparison would put "a" last.
  EXPECT_EQ(ComboTexts(window, kLocationCombo), (std::vector<std::string>{"a", "B", "C"}));
  // Sorting moves B from index 0 to 1, so the selection has to be found after the sort.
  EXPECT_EQ(SendDlgItemMessage(window, kLocationCombo, CB_GETCURSEL, 0, 0), 1) << "the current location, B";
  EXPECT_STREQ(table->firstPage->name, "a") << "the table itself is sorted";
  EXPECT_STREQ(table->lastPage->name, "C");
  EXPECT_EQ(IsDlgButtonChecked(window, kStandardRadio), BST_CHECKED);
  SendDlgItemMessage(window, kLocationCombo, CB_SETCURSEL, 2, 0);
  // CB_SETCURSEL sends no CBN_SELCHANGE to the parent, so the test sends it. Index 2 is C, whose
  // page id is 3.
  SendMessage(window, WM_COMMAND, MAKEWPARAM(kLocationCombo, CBN_SELCHANGE), 0);
  SendMessage(window, WM_COMMAND, kExactitudeRadio, 0);
  EXPECT_EQ(IsDlgButtonChecked(window, kExactitudeRadio), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(window, kStandardRadio), BST_UNCHECKED);
  SendMessage(window, WM_COMMAND, IDOK, 0);
  EXPECT_EQ(dialog.PageId(), 3);
  // Stops the test here on null, since the next line reads through the pointer.
  ASSERT_NE(dialog.Page(), nullptr);
  EXPECT_STREQ(dialog.Page()->name, "C");
  EXPECT_EQ(dialog.ScanMode(), 0);
  EXPECT_EQ(dialog.LockTime(), 5000);
  DeleTable(table);
}

}  // namespace
}  // namespace zun::channels
