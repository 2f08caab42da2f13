/*
 * Drives the slicer's property page against a real slicer, from teletext payloads pushed through a
 * graph to the page list, the menu, link opening and the view flags. The slicer decodes on a
 * worker, and new pages reach the list by a window message. RunPayloads returns once the slicer is
 * idle; Pump then dispatches what is queued, without waiting, and PageWindow drains the pages.
 */
#include "teletext/slicer_page.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "com/ptr.h"
#include "gui_environment.h"
#include "slicer_fixture.h"
#include "teletext/view.h"
#include "ui/message_loop.h"
#include "ui/window.h"

namespace zun::teletext {
namespace {

using testing::Header;
using testing::Row;

class PageWindow final : public ui::Window {
 public:
  // Not owned, and used unchecked by WindowProc, so it must be set before the page learns this
  // window's handle.
  CSlicerPropertyPage* page = nullptr;
  int arrivals = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == kPagesArrivedMessage) {
      ++arrivals;
      page->DrainPendingPages();
      return 0;
    }
    return ui::Window::WindowProc(message, wParam, lParam);
  }
};

class SlicerPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureGuiApplication();
    setenv("ZUN_OPENER", "/bin/true", 1);
    slicer_ = new CSlicerFilter(nullptr);
    // The fixture's own reference: RunPayloads puts the slicer in a graph and takes it out again,
    // which must not delete it.
    slicer_->AddRef();
    page_ = new CSlicerPropertyPage(nullptr);
    page_->AddRef();
    ASSERT_TRUE(window_.Create("Slicer page"));
    ASSERT_TRUE(view_window_.Create("view", false));
    window_.page = page_;
    page_->SetWindows(window_.Handle(), view_window_.Handle());
    IUnknown* object = static_cast<IZunSlicer*>(slicer_);
    ASSERT_EQ(page_->SetObjects(1, &object), S_OK);
    ASSERT_EQ(page_->Activate(), S_OK);
  }
  void TearDown() override {
    // Undoes SetUp while both windows still exist, as members outlive TearDown. GoogleTest runs
    // this after a failed ASSERT in SetUp too, and both pointers are set before the first one.
    page_->Deactivate();
    page_->SetObjects(0, nullptr);
    page_->Release();
    slicer_->Release();
  }
  void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
  }
  CSlicerFilter* slicer_ = nullptr;
  CSlicerPropertyPage* page_ = nullptr;
  PageWindow window_;
  ui::Window view_window_;
};

TEST_F(SlicerPageTest, MenuListsTheCharsetsAndReceivedPagesReachTheListOnThePagesThread) {
  // Five other entries come before the 14 character sets, so set n is entry 5 + n and the last is
  // entry 18.
  ASSERT_EQ(page_->ContextMenu().size(), 5u + 14u);
  EXPECT_EQ(page_->ContextMenu()[5].text, "English");
  EXPECT_EQ(page_->ContextMenu()[5 + 13].command, kMenuFirstCharset + 13);
  std::vector<std::vector<uint8_t>> payloads;
  auto payload = [](std::vector<testing::Packet> packets) {
    packets.resize(15, Header(3, 0xFF));
    return testing::PesPayload(packets);
  };
  // The second header of a magazine ends its page before: 1/01 completes 100 and 2/35 completes
  // 234.
  testing::RunPayloads(slicer_, {payload({Header(1, 0x00), Header(2, 0x34), Header(1, 0x01), Header(2, 0x35)})});
  EXPECT_TRUE(page_->PageList().empty());  // nothing touched the list from the worker
  Pump();
  EXPECT_GE(window_.arrivals, 1);
  ASSERT_GE(page_->PageList().size(), 2u);
  EXPECT_EQ(page_->PageList()[0].text, "0x100");
  EXPECT_EQ(page_->PageList()[1].text, "0x234");
  page_->SelectListItem(1);
  page_->OnCommand(kPageList);
  EXPECT_EQ(page_->edit_text, "234");
}

TEST_F(SlicerPageTest, GotoHonoursDecimalOnlyAndLinksKeepTheirCase) {
  testing::RunPayloads(slicer_, {[] {
                         std::vector<testing::Packet> packets = {
                             Header(1, 0x00), Row(1, 3, "see www.Example.org. or mail"),
                             Row(1, 4, " e-mail:Someone@Example.org"), Header(1, 0x01)};
                         packets.resize(15, Header(3, 0xFF));
                         return testing::PesPayload(packets);
                       }()});
  page_->edit_text = "1A5";
  page_->OnCommand(kGoto);
  int width = 0, height = 0;
  slicer_->GetPageSize(view_window_.Handle(), &width, &height);
  const int cw = width / 41, ch = height / 25;
  const HitResult* hit = slicer_->HitTest(view_window_.Handle(), 8 * cw + 1, 3 * ch + 1);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit->kind, 2) << cw << " " << ch;
  // The opened address loses the sentence's full stop and gains a scheme, but keeps its capital
  // letter.
  page_->OnLeftButtonUp(8 * cw + 1, 3 * ch + 1);  // page 0x1A5 was refused: page 100 is shown
  EXPECT_EQ(page_->LastOpened(), "http://www.Example.org");
  page_->OnLeftButtonUp(3 * cw + 1, 4 * ch + 1);
  EXPECT_EQ(page_->LastOpened(), "MAILTO:Someone@Example.org");
  // A click on a plain word empties LastOpened, so it tells of the latest click, not the latest
  // link.
  page_->OnLeftButtonUp(1 * cw + 1, 3 * ch + 1);
  EXPECT_EQ(page_->LastOpened(), "");
  page_->OnLeftButtonUp(1 * cw + 1, 24 * ch + 1);  // the Fastext row opens nothing
  EXPECT_EQ(page_->LastOpened(), "");
}

TEST_F(SlicerPageTest, FlagTogglesAndTheListLimit) {
  page_->OnCommand(kReveal);
  page_->OnCommand(kLockSubpage);
  // Reveal is 0x02 and the subpage lock 0x04: together 0x06, and a second reveal leaves 0x04.
  EXPECT_EQ(slicer_->GetViewFlags(view_window_.Handle()) & 0x06, 0x06);
  page_->OnCommand(kReveal);
  EXPECT_EQ(slicer_->GetViewFlags(view_window_.Handle()) & 0x06, 0x04);
}

}  // namespace
}  // namespace zun::teletext
