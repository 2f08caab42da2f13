/*
 * Checks the capture page's model without a window: settings go into a private profile file,
 * CaptureModel opens from them, and the tests read its values and the states meant for the
 * controls. The toggles and choices then change the model in memory until Save writes it back. The
 * free functions that check typed numbers, complete a folder and list drives are tested by tables.
 */
#include "pages/capture_model.h"

#include <gtest/gtest.h>

#include "win/profile.h"

namespace zun::pages {
namespace {

constexpr const char* kFile = "capture_test.ini";

// Values stay in the file after a test, so a key that a test does not store keeps what was written
// before it.
void Store(const char* key, const char* value) {
  WritePrivateProfileString("CAPTUREIMAGE", key, value, kFile);
}

TEST(CaptureModel, OpeningStatesFollowTheStoredKeys) {
  struct Case {
    const char* single;
    const char* names;
    const char* show;
    int total, interval, auto_names;
    bool total_on, interval_on, drives_on, user_radio_on, auto_checked, show_checked;
    UINT caption;
  };
  // Every row runs with 5 pictures at 3 seconds stored. The single rows still open with 1 picture
  // at interval 0, while the sequence rows keep 5 and 3. The third row stores "0" for automatic
  // names and opens with 1.
  const Case cases[] = {
      // single capture keeps the user's choice of names
      {"1", "0", "0", 1, 0, 0, false, false, false, true, false, false, 6004},
      {"1", "1", "1", 1, 0, 1, false, false, true, true, true, false, 6004},
      // a sequence forces automatic names and shows the show-before-capture mark
      {"0", "0", "1", 5, 3, 1, true, true, true, false, true, true, 6005},
      {"0", "1", "0", 5, 3, 1, true, true, true, false, true, false, 6005},
  };
  for (const Case& c : cases) {
    Store("TotalPicture", "5");
    Store("TimeCapture", "3");
    Store("IsSingleCapture", c.single);
    Store("IsSaveFileNameAuto", c.names);
    Store("CaptureShow", c.show);
    CaptureModel m;
    m.Open(PageSettings(kFile), {'C', 'D'});
    const std::string what = std::string(c.single) + c.names + c.show;
    EXPECT_EQ(m.total, c.total) << what;
    EXPECT_EQ(m.interval, c.interval) << what;
    EXPECT_EQ(m.auto_names, c.auto_names) << what;
    EXPECT_EQ(m.controls.total_enabled, c.total_on) << what;
    EXPECT_EQ(m.controls.interval_enabled, c.interval_on) << what;
    EXPECT_EQ(m.controls.drive_list_enabled, c.drives_on) << what;
    EXPECT_EQ(m.controls.browse_enabled, c.drives_on) << what;
    EXPECT_EQ(m.controls.user_radio_enabled, c.user_radio_on) << what;
    EXPECT_EQ(m.controls.auto_checked, c.auto_checked) << what;
    EXPECT_EQ(m.controls.user_checked, !c.auto_checked) << what;
    EXPECT_EQ(m.controls.show_checked, c.show_checked) << what;
    EXPECT_EQ(m.controls.user_caption, c.caption) << what;
  }
}

TEST(CaptureModel, TheDriveIndexFollowsTheFoldersLetter) {
  struct Case {
    const char* folder;
    int index;
  };
  // E is the third of C, D and E, so its index is 2. A lower-case d still finds D at 1. A letter
  // not in the list and an empty folder both fall back to 0.
  for (const Case& c : {Case{"E:\\Pictures\\", 2}, Case{"d:\\", 1}, Case{"Q:\\", 0}, Case{"", 0}}) {
    Store("SaveDrive", c.folder);
    CaptureModel m;
    m.Open(PageSettings(kFile), {'C', 'D', 'E'});
    EXPECT_EQ(m.drive_index, c.index) << c.folder;
  }
}

TEST(CaptureModel, SingleCaptureOnAndOff) {
  Store("IsSingleCapture", "0");
  CaptureModel m;
  m.Open(PageSettings(kFile), {'C'});
  // From a sequence to single capture: one picture, no interval, and the user's own names become
  // available. Choosing them then switches off the drive list and the browse button, which serve
  // automatic names.
  m.ToggleSingle();
  EXPECT_EQ(m.single, 1);
  EXPECT_EQ(m.total, 1);
  EXPECT_EQ(m.interval, 0);
  EXPECT_TRUE(m.controls.user_radio_enabled);
  EXPECT_FALSE(m.controls.total_enabled);
  m.ChooseUserNames();
  EXPECT_EQ(m.auto_names, 0);
  EXPECT_FALSE(m.controls.drive_list_enabled);
  EXPECT_FALSE(m.controls.browse_enabled);
  m.Save(PageSettings(kFile));
  // Read through fresh PageSettings objects, so the numbers come from the file and not from the
  // model.
  EXPECT_EQ(PageSettings(kFile).TotalPicture(), 1);
  EXPECT_EQ(PageSettings(kFile).TimeCapture(), 0);
  // Off again: ten pictures a second apart with automatic names.
  m.ToggleSingle();
  // The switch back sets fixed values. It also takes back the user names chosen above, since a
  // sequence works with automatic names.
  EXPECT_EQ(m.total, 10);
  EXPECT_EQ(m.interval, 1);
  EXPECT_EQ(m.auto_names, 1);
  EXPECT_TRUE(m.controls.auto_checked);
  EXPECT_FALSE(m.controls.user_checked);
  EXPECT_FALSE(m.controls.user_radio_enabled);
  EXPECT_TRUE(m.controls.drive_list_enabled);
}

TEST(CaptureModel, EditChecksAndTheFolder) {
  struct Case {
    int typed;
    EditCheck total;
    EditCheck interval;
  };
  // The two checks treat the same number differently. A total below 1 becomes 1 without a message
  // and one above 60 becomes 60 with message 61219. An interval outside 1 to 60 becomes 1 with
  // message 6107 on either side, so 61 gives 60 for the total but 1 for the interval.
  for (const Case& c :
       {Case{0, {1, 0}, {1, 6107}}, Case{-3, {1, 0}, {1, 6107}}, Case{1, {1, 0}, {1, 0}}, Case{60, {60, 0}, {60, 0}},
        Case{61, {60, 61219}, {1, 6107}}, Case{75, {60, 61219}, {1, 6107}}}) {
    EXPECT_EQ(CheckTotal(c.typed).value, c.total.value) << c.typed;
    EXPECT_EQ(CheckTotal(c.typed).message, c.total.message) << c.typed;
    EXPECT_EQ(CheckInterval(c.typed).value, c.interval.value) << c.typed;
    EXPECT_EQ(CheckInterval(c.typed).message, c.interval.message) << c.typed;
  }
  // A root already ends in a backslash and gets no second one.
  EXPECT_EQ(SaveFolderOf("C:\\"), "C:\\");
  EXPECT_EQ(SaveFolderOf("D:\\Pictures"), "D:\\Pictures\\");
  // A and B answer 3 just as C does, yet the list starts at C. D with 5 and the letters from G on
  // with 1 are left out.
  const auto letters = LocalDriveLetters([](char letter) -> UINT { return letter == 'D' ? 5 : letter < 'G' ? 3 : 1; });
  EXPECT_EQ(letters, (std::vector<char>{'C', 'E', 'F'}));
}

TEST(CaptureModel, ShowBeforeCaptureAndOk) {
  CaptureModel m;
  m.Open(PageSettings(kFile), {'C'});
  EXPECT_EQ(m.ToggleShow(), 1);
  EXPECT_TRUE(m.controls.show_checked);
  // Going back to automatic names clears the show mark, and so does OnOk below, which is why it is
  // toggled on again in between.
  m.ChooseAutoNames();
  EXPECT_EQ(m.show, 0);
  m.ToggleShow();
  m.OnOk();
  EXPECT_EQ(m.show, 0);
}

}  // namespace
}  // namespace zun::pages
