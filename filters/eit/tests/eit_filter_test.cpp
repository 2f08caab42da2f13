/*
 * Pushes hand-built sections through CEitFilter in a paused filter graph and checks the collected
 * tree, the completion message and the property page that shows both. The service lists live in an
 * ini file, so a graph test writes its own list before RunPackets. The checks on the collected
 * data run while PushedGraph is alive, because its destructor stops the graph and a stop resets
 * the filter. The completion arrives through the window's message queue, so it counts only after
 * Pump. The last test instead creates the filter by class id from its plugin module.
 */
#include "eit/eit_filter.h"

#include <gtest/gtest.h>

#include <atomic>

#include "com/factory.h"
#include "com/ptr.h"
#include "com/task_memory.h"
#include "eit/eit_page.h"
#include "eit_fixture.h"
#include "ui/message_loop.h"
#include "ui/window.h"
#include "win/module.h"
#include "win/profile.h"
#include "zun/testing/test_paths.h"

namespace zun::eit {
namespace {

using testing::Packets;
using testing::PfSection;
using testing::PushedGraph;
using testing::RunPackets;
using testing::TestEvent;

// The counter is a plain int because WindowProc runs on the test's own thread, inside the message
// calls of Pump. Other messages must still reach the base class.
class CompletionWindow final : public ui::Window {
 public:
  int completions = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_ZUN_EIT_COMPLETE) {
      ++completions;
      return 0;
    }
    return ui::Window::WindowProc(message, wParam, lParam);
  }
};

// Returns as soon as the queue is empty, without waiting for later messages, so call it after
// RunPackets has seen the end of the stream.
void Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

class EitFilterTest : public ::testing::Test {
 protected:
  // A null key deletes the whole ini section, so no Count or entry of an earlier test survives.
  // The window check comes last: TearDown runs even when it fails, and needs eit_ to be set.
  void SetUp() override {
    WritePrivateProfileString(kPresentFollowingSection, nullptr, nullptr, kEitIniFile);
    WritePrivateProfileString(kScheduleSection, nullptr, nullptr, kEitIniFile);
    eit_ = new CEitFilter(nullptr);
    eit_->AddRef();
    ASSERT_TRUE(window_.Create("EIT test"));
  }
  void TearDown() override { eit_->Release(); }
  CEitFilter* eit_ = nullptr;
  // Destroyed after TearDown has released the filter, so the window outlives the fixture's
  // reference to the filter that notifies it.
  CompletionWindow window_;
};

TEST_F(EitFilterTest, CollectsInAGraphAndPostsTheCompletionOnce) {
  WritePrivateProfileString(kPresentFollowingSection, "Count", "1", kEitIniFile);
  WritePrivateProfileString(kPresentFollowingSection, "0", "7", kEitIniFile);
  eit_->SetNotifyWindow(window_.Handle());
  // The completion is announced with the first sample after the last section.
  PushedGraph pushed;
  // Sections 0 and 1 complete service 7; the three repeats provide the later samples, and must not
  // post a second completion.
  RunPackets(pushed, eit_,
             Packets({PfSection(7, 0), PfSection(7, 1), PfSection(7, 1), PfSection(7, 0), PfSection(7, 1)}), 1);
  EXPECT_EQ(eit_->IsLoaded(), 1);
  EXPECT_EQ(eit_->IsComplete(), 1);
  Pump();
  EXPECT_EQ(window_.completions, 1);
  // The pointers from GetService lead into the filter's tree, so they are read under the lock.
  eit_->LockTree();
  EXPECT_EQ(eit_->GetService(0)->service_id, 7);
  EXPECT_EQ(eit_->GetService(1), nullptr);
  eit_->UnlockTree();
  pushed.control->Stop();  // a stop resets the filter
  EXPECT_EQ(eit_->IsLoaded(), 0);
  EXPECT_EQ(eit_->Reset(), 1);
  EXPECT_EQ(eit_->GetService(0), nullptr);
}

TEST_F(EitFilterTest, ResetWhileCollectingLosesNothingAndCrashesNothing) {
  WritePrivateProfileString(kPresentFollowingSection, "Count", "2", kEitIniFile);
  WritePrivateProfileString(kPresentFollowingSection, "0", "1", kEitIniFile);
  WritePrivateProfileString(kPresentFollowingSection, "1", "2", kEitIniFile);
  std::vector<std::vector<uint8_t>> sections;
  for (int round = 0; round < 200; ++round) {
    // Service 1 gets its sections 0 and 1 in turn, but the listed service 2 gets none, so the
    // collection cannot complete.
    sections.push_back(PfSection(1, round % 2));
    sections.push_back(PfSection(3, 0));  // never complete: collection goes on
  }
  std::atomic<bool> done{false};
  std::thread resetter([&] {
    while (!done) {
      eit_->Reset();
      eit_->LockTree();
      for (int i = 0; i < 2; ++i) {
        // Null whenever the loop gets here before a new section has refilled the tree after a
        // reset.
        if (const CEitService* service = eit_->GetService(i)) {
          for (const auto& table : service->tables) {
            if (table) (void)table->section_count;
          }
        }
      }
      eit_->UnlockTree();
    }
  });
  {
    PushedGraph pushed;
    RunPackets(pushed, eit_, Packets(sections), 2);
  }
  // A failed ASSERT in RunPackets returns from that helper only, so the join is still reached;
  // destroying a running std::thread would end the program.
  done = true;
  resetter.join();
  EXPECT_EQ(eit_->IsComplete(), 0);
}

TEST_F(EitFilterTest, PropertyPageListsServicesAndEvents) {
  WritePrivateProfileString(kPresentFollowingSection, "Count", "2", kEitIniFile);
  WritePrivateProfileString(kPresentFollowingSection, "0", "7", kEitIniFile);
  WritePrivateProfileString(kPresentFollowingSection, "1", "9", kEitIniFile);
  auto* page = new CEitPropertyPage(nullptr);
  page->AddRef();
  // The completion goes to the test's window, so the test itself calls OnCompleteMessage later, as
  // a dialog would.
  page->SetWindow(window_.Handle());
  IUnknown* object = static_cast<IZunEit*>(eit_);
  ASSERT_EQ(page->SetObjects(1, &object), S_OK);
  ASSERT_EQ(page->Activate(), S_OK);
  EXPECT_FALSE(page->TreeEnabled());
  // Schedule without listed schedule services: the button disables itself, the filter runs on.
  page->OnCommand(kScheduleButton);
  EXPECT_FALSE(page->ScheduleButtonEnabled());
  page->OnCommand(kPresentFollowingButton);
  TestEvent second;
  second.name = "Film";
  // The hex digits are read as decimal: 0x21 is hour 21 and shows as "21 : 15 : 0".
  second.start[0] = 0x21;
  PushedGraph pushed;
  RunPackets(pushed, eit_,
             Packets({PfSection(7, 0), PfSection(7, 1, {second}), PfSection(9, 0), PfSection(9, 1), PfSection(9, 1)}),
             1);
  Pump();
  EXPECT_EQ(window_.completions, 1);
  page->OnCompleteMessage();
  EXPECT_TRUE(page->TreeEnabled());
  EXPECT_EQ(page->TreeItems(), (std::vector<std::string>{"7", "9"}));
  page->ChooseService("7");
  ASSERT_EQ(page->Rows().size(), 2u);
  EXPECT_EQ(page->Rows()[0].name, "News");
  EXPECT_EQ(page->Rows()[0].start, "20 : 15 : 0");
  EXPECT_EQ(page->Rows()[1].name, "Film");
  EXPECT_EQ(page->Rows()[1].start, "21 : 15 : 0");
  EXPECT_EQ(page->Rows()[1].duration, "1 : 30 : 0");
  EXPECT_EQ(page->TotalText(), "Total : 2");
  EXPECT_EQ(page->AvailableText(), "Available : 2");
  page->ChooseService("8");
  EXPECT_EQ(page->TotalText(), "Total : 0");
  page->Deactivate();
  page->SetObjects(0, nullptr);
  page->Release();
}

TEST(EitModule, CreatedByClassIdFromItsPluginModule) {
  ASSERT_NE(LoadLibrary(zun::testing::ProgramPath("qeleit.ax").c_str()), nullptr);
  com::ComPtr<IZunEit> eit;
  ASSERT_EQ(
      CoCreateInstance(CLSID_ZunEit, nullptr, CLSCTX_INPROC_SERVER, IID_IZunEit, reinterpret_cast<void**>(eit.Put())),
      S_OK);
  com::ComPtr<ISpecifyPropertyPages> pages;
  ASSERT_EQ(com::QueryInterfaceAs(eit.Get(), pages.Put()), S_OK);
  CAUUID ids{};
  ASSERT_EQ(pages->GetPages(&ids), S_OK);
  EXPECT_EQ(ids.pElems[0], CLSID_ZunEitPage);
  // GetPages hands over an array from the COM task allocator, which the caller must free.
  CoTaskMemFree(ids.pElems);
}

}  // namespace
}  // namespace zun::eit
