/*
 * Checks that message boxes go to whichever presenter is installed, what answer comes back, and
 * when a box counts as open. A presenter is declared before the ScopedMessageBoxPresenter that
 * installs it, so it outlives the scope in which boxes reach it. The scripted presenter plays back
 * queued answers and keeps the requests for later checks. The observers read the open count from
 * inside Present, because that is when a counted box and an uncounted one differ.
 */
#include "win/msgbox.h"

#include <gtest/gtest.h>

#include "win/uncounted_box.h"

namespace {

using zun::win::ScopedMessageBoxPresenter;
using zun::win::ScriptedMessageBoxes;

TEST(MessageBoxPort, ScriptedAnswersAndRecordedBoxes) {
  ScriptedMessageBoxes boxes;
  ScopedMessageBoxPresenter installed(boxes);
  boxes.Answer(IDNO);
  EXPECT_EQ(MessageBox(nullptr, "Are you sure to exit?", "Warning", MB_YESNO | MB_ICONQUESTION), IDNO);
  // Once the script is used up, boxes take their default button.
  EXPECT_EQ(MessageBox(nullptr, "Remote Control will not work!", "Error", MB_OK | MB_ICONSTOP), IDOK);
  // The second button of a Yes/No box is No, hence IDNO without a scripted answer. The null
  // caption is checked below through shown[2].
  EXPECT_EQ(MessageBox(nullptr, "text", nullptr, MB_YESNO | MB_DEFBUTTON2), IDNO);

  const auto shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].text, "Are you sure to exit?");
  EXPECT_EQ(shown[0].caption, "Warning");
  EXPECT_EQ(shown[0].type, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(shown[2].caption, "Error");  // no caption given
}

TEST(MessageBoxPort, DefaultButtons) {
  // The default is chosen by position: the third of Abort, Retry, Ignore gives IDIGNORE, and with
  // no MB_DEFBUTTON flag the first button counts, so MB_YESNOCANCEL gives IDYES.
  const struct {
    UINT type;
    int answer;
  } kCases[] = {
      {MB_OK, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3, IDIGNORE},
      {MB_YESNOCANCEL, IDYES},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_RETRYCANCEL, IDRETRY},
  };
  for (const auto& c : kCases) EXPECT_EQ(zun::win::DefaultAnswer(c.type), c.answer) << c.type;
  // Without a presenter the box goes to standard error and takes its default.
  EXPECT_EQ(MessageBox(nullptr, "no desktop here", "ZunDTV DVB-T", MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
}

TEST(MessageBoxPort, BoxCountsAsOpenWhileShown) {
  class Observer : public zun::win::MessageBoxPresenter {
   public:
    int Present(const zun::win::MessageBoxRequest&) override {
      open_while_shown = zun::win::OpenMessageBoxCount();
      return IDOK;
    }
    int open_while_shown = -1;
  } observer;
  ScopedMessageBoxPresenter installed(observer);
  EXPECT_EQ(zun::win::OpenMessageBoxCount(), 0);
  MessageBox(nullptr, "text", "caption", MB_OK);
  EXPECT_EQ(observer.open_while_shown, 1);
  EXPECT_EQ(zun::win::OpenMessageBoxCount(), 0);
}

TEST(MessageBoxPort, AnUncountedBoxGoesToThePresenterWithNoBoxOpen) {
  ScriptedMessageBoxes boxes;
  ScopedMessageBoxPresenter installed(boxes);
  boxes.Answer(IDCANCEL);
  EXPECT_EQ(zun::win::UncountedMessageBox(nullptr, "Scanning finished!", "ZunTV DVB-T", MB_OKCANCEL), IDCANCEL);
  EXPECT_EQ(zun::win::UncountedMessageBox(nullptr, "text", nullptr, MB_YESNO | MB_DEFBUTTON2), IDNO);
  const auto shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].text, "Scanning finished!");
  EXPECT_EQ(shown[0].caption, "ZunTV DVB-T");
  EXPECT_EQ(shown[1].caption, "Error");
  class Observer : public zun::win::MessageBoxPresenter {
   public:
    int Present(const zun::win::MessageBoxRequest&) override {
      open_while_shown = zun::win::OpenMessageBoxCount();
      return IDOK;
    }
    // Starts at -1 so that a Present that never ran cannot pass for the expected count of 0.
    int open_while_shown = -1;
  } observer;
  // Takes over from the scripted presenter, which is still installed; the two are undone in
  // reverse order at the end of the test.
  ScopedMessageBoxPresenter observed(observer);
  zun::win::UncountedMessageBox(nullptr, "notice", "caption", MB_OK);
  EXPECT_EQ(observer.open_while_shown, 0);
}

}  // namespace
