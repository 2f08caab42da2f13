// The renderer's two property pages by control id, on a recording view.
#include "renderer_pages.h"

#include <gtest/gtest.h>

#include <map>

#include "renderer_fixture.h"

namespace zun::renderer {
namespace {

using testing::RendererTest;

// Stands in for the dialog with maps keyed by control id, so both page presenters run without a
// window and the tests read back what they wrote. Input takes the same route in reverse: a test
// fills the checks or the chosen file name, calls Apply or Command, and then asks the renderer for
// the resulting state. Looking up a control that nothing has touched inserts a default, so it
// reads as unchecked, as empty text or as an empty list.
class RecordingView : public PageView {
 public:
  void AddListItem(int control, const std::string& text) override { lists[control].push_back(text); }
  void SetCheck(int control, bool checked) override { checks[control] = checked; }
  bool IsChecked(int control) override { return checks[control]; }
  void SetText(int control, const std::string& text) override { texts[control] = text; }
  std::optional<std::string> AskFileName(const std::string& initial) override {
    asked = initial;
    return chosen;
  }
  void PostCaptionText(const std::string& text) override { lists[kCaptionTextList].push_back(text); }

  std::map<int, std::vector<std::string>> lists;
  std::map<int, bool> checks;
  std::map<int, std::string> texts;
  std::string asked;
  std::optional<std::string> chosen;
};

class Pages : public RendererTest {};

TEST_F(Pages, RendererPageListsTheCapabilitiesAndAppliesTheAlgorithm) {
  UseDisplayWithoutOverlay();
  auto renderer = MakeRenderer();
  RecordingView view;
  RendererPagePresenter page(renderer.Get(), view);
  // Must come before Activate, which ticks the radio button for the mode the renderer holds at
  // that moment.
  renderer->SetDeinterlaceMode(kDeinterlaceHalfBob);
  page.Activate();
  EXPECT_EQ(view.lists[kCapsList], (std::vector<std::string>{"DDCAPS_OVERLAY"}));
  EXPECT_TRUE(view.checks[kHalfBobRadio]);
  EXPECT_FALSE(view.checks[kNoneRadio]);

  // With no capability bits at all the list still gets one line, the no-overlay text, instead of
  // staying empty.
  av::DisplayConfig none;
  none.caps = 0;
  av::SetDisplayConfig(none);
  auto bare = MakeRenderer();
  RecordingView bare_view;
  RendererPagePresenter bare_page(bare.Get(), bare_view);
  bare_page.Activate();
  EXPECT_EQ(bare_view.lists[kCapsList], (std::vector<std::string>{kNoOverlayText}));

  struct Case {
    std::map<int, bool> checks;
    int mode;
  };
  const Case cases[] = {
      {{{kFieldBobRadio, true}}, kDeinterlaceFieldBob},
      {{{kHalfBobRadio, true}}, kDeinterlaceHalfBob},
      {{{kHalfWeaveRadio, true}}, kDeinterlaceHalfWeave},
      {{{kNoneRadio, true}}, kDeinterlaceNone},
      {{}, kDeinterlaceHalfWeave},  // nothing checked: half weave
  };
  for (const Case& c : cases) {
    // Replacing the whole map drops the ticks of Activate and of the case before. The last case
    // therefore has nothing checked, and since the renderer was just set to none, half weave
    // cannot be a leftover.
    view.checks = c.checks;
    page.Apply();
    int mode = -1;
    renderer->GetDeinterlaceMode(&mode);
    EXPECT_EQ(mode, c.mode);
  }
}

TEST_F(Pages, CaptionPageResetsTheFileChoosesServicesAndListsPaintedText) {
  auto renderer = MakeRenderer();
  // Output starts enabled and the mode non-zero, so the page's reset and its choice of radio
  // button both show.
  renderer->SetCaptionOutputFile("C:\\old.txt", 1);
  renderer->SetCaptionMode(7);
  RecordingView view;
  {
    // The inner scope destroys the page before the later notification, while the view lives on to
    // be counted.
    CaptionPagePresenter page(renderer.Get(), view);
    page.InitDialog("C:\\work");
    // Mode 7 ticks control 1028 and control 1023 below sets mode 2: both ids are the mode plus
    // 1021.
    EXPECT_TRUE(view.checks[1028]);  // "Text 3"
    EXPECT_EQ(view.texts[kOutputFileEdit], "C:\\work\\ccdata.txt");
    int enable = 1;
    renderer->GetCaptionOutputEnable(&enable);
    EXPECT_EQ(enable, 0);
    EXPECT_FALSE(view.checks[kWriteFileCheck]);  // shows the state after the reset

    // Painted runs reach the page's list.
    NotifyCaptionText("HELLO");
    EXPECT_EQ(view.lists[kCaptionTextList], (std::vector<std::string>{"HELLO"}));

    // The recording view does not toggle a box on a click, so the new state is set by hand before
    // the command.
    view.checks[kWriteFileCheck] = true;
    EXPECT_TRUE(page.Command(kWriteFileCheck));
    renderer->GetCaptionOutputEnable(&enable);
    EXPECT_EQ(enable, 1);
    view.chosen = "C:\\captions\\mine.txt";
    EXPECT_TRUE(page.Command(kChangeFileButton));
    // The prompt starts from the bare file name, although the edit field holds the full path.
    EXPECT_EQ(view.asked, "ccdata.txt");
    EXPECT_EQ(view.texts[kOutputFileEdit], "C:\\captions\\mine.txt");
    EXPECT_TRUE(page.Command(1023));  // "CC 2"
    int mode = 0;
    renderer->GetCaptionMode(&mode);
    EXPECT_EQ(mode, 2);
    EXPECT_TRUE(page.Command(kCcOffRadio));
    renderer->GetCaptionMode(&mode);
    EXPECT_EQ(mode, 0);
  }
  // A closed page gets nothing more.
  NotifyCaptionText("LATER");
  EXPECT_EQ(view.lists[kCaptionTextList].size(), 1u);
  // At a drive root the name follows the root directly.
  RecordingView root_view;
  CaptionPagePresenter root_page(renderer.Get(), root_view);
  root_page.InitDialog("C:\\");
  EXPECT_EQ(root_view.texts[kOutputFileEdit], "C:\\ccdata.txt");
}

}  // namespace
}  // namespace zun::renderer
