// The decoder's property page, driven by control id on a recorded view.
#include <gtest/gtest.h>

#include <map>

#include "com/task_memory.h"
#include "media/results.h"
#include "video_decoder_filter.h"
#include "videodec/decoder_page.h"
#include "win/clock.h"

namespace zun::videodec {
namespace {

// Stands in for the dialog: it stores what the page writes, and a test plays the user by changing
// the fields directly.
class RecordedView final : public PageView {
 public:
  void SetText(int control, const std::string& text) override { text_[control] = text; }
  std::string GetText(int control) override {
    // A combo box's text is its selected item, so an item must be selected before this is read;
    // `selection_` starts at -1.
    if (control == kDeinterlaceCombo) return items_[static_cast<size_t>(selection_)];
    return text_[control];
  }
  void Enable(int control, bool enabled) override { enabled_[control] = enabled; }
  void AddComboItem(int, const std::string& text) override { items_.push_back(text); }
  void SelectComboItem(int, int index) override { selection_ = index; }
  // Only counts. Nothing is applied until the test calls ApplyReports, which stands for the
  // dialog's thread serving its queue.
  void PostReports() override { ++posts_; }

  std::map<int, std::string> text_;
  std::map<int, bool> enabled_;
  std::vector<std::string> items_;
  int selection_ = -1;
  int posts_ = 0;
};

// Member order matters. `clock` must exist before `scoped` and outlive the filter. `view` comes
// last and is destroyed first, so a test that opens the page ends with SetObjects(0, nullptr)
// while the view still exists.
struct PageFixture : ::testing::Test {
  PageFixture() : scoped(clock) {
    HRESULT result = S_OK;
    decoder = static_cast<CMpegVideoDecoderFilter*>(CMpegVideoDecoderFilter::CreateInstance(nullptr, &result));
    filter = static_cast<IBaseFilter*>(decoder);
    page = zun::com::ComPtr<IPropertyPage>(
        static_cast<CMpegVideoDecoderPage*>(CMpegVideoDecoderPage::CreateInstance(nullptr, &result)));
  }
  CMpegVideoDecoderPage* Page() { return static_cast<CMpegVideoDecoderPage*>(page.Get()); }
  // The filter is set first because attaching the view is what fills it from the filter's state.
  void Open() {
    IUnknown* object = filter.Get();
    ASSERT_EQ(page->SetObjects(1, &object), S_OK);
    Page()->AttachView(&view);
  }

  zun::win::VirtualClock clock;
  zun::win::ScopedClock scoped;
  CMpegVideoDecoderFilter* decoder = nullptr;
  zun::com::ComPtr<IBaseFilter> filter;
  zun::com::ComPtr<IPropertyPage> page;
  RecordedView view;
};

TEST_F(PageFixture, OpensWithTheFilterState) {
  Open();
  EXPECT_EQ(view.text_[kCapturePathEdit], "C:\\ZunCap.bmp");
  EXPECT_EQ(view.text_[kCaptureStatus], "Capture Status:  N/A");
  EXPECT_EQ(view.text_[kZoomLeftEdit], "0");
  EXPECT_EQ(view.text_[kZoomRightEdit], "0");
  EXPECT_TRUE(view.enabled_[kZoomSetButton]);
  EXPECT_FALSE(view.enabled_[kZoomNormalButton]);
  EXPECT_EQ(view.items_, (std::vector<std::string>{"Video", "Film"}));
  EXPECT_EQ(view.selection_, 0);
  EXPECT_EQ(view.text_[kVideoSizeEdit], "0:0");
  EXPECT_EQ(view.text_[kAspectEdit], "4:3");
  PROPPAGEINFO info{};
  page->GetPageInfo(&info);
  EXPECT_EQ(std::wstring(info.pszTitle), L"Video Decoder");
  // GetPageInfo allocates the title and the caller frees it.
  CoTaskMemFree(info.pszTitle);
  page->SetObjects(0, nullptr);
}

TEST_F(PageFixture, ActionsOnAStoppedFilter) {
  Open();
  Page()->Presenter()->Command(kCaptureButton, 0);
  EXPECT_EQ(view.text_[kCaptureStatus], "Capture Status:  Failed!");
  view.text_[kZoomRightEdit] = "100";
  view.text_[kZoomBottomEdit] = "x";  // not a number: 0, an empty rectangle
  // The rectangle read is left 0, top 0, right 100, bottom 0. It has no height, so no zoom takes
  // effect and the Normal button stays disabled.
  Page()->Presenter()->Command(kZoomSetButton, 0);
  EXPECT_FALSE(view.enabled_[kZoomNormalButton]);
  // Changes the selection as a user would, then sends the notification. The index is not the mode:
  // item 1, "Film", sets mode 2.
  view.selection_ = 1;
  Page()->Presenter()->Command(kDeinterlaceCombo, kComboSelectionChanged);
  int mode = 0;
  decoder->GetDeinterlaceMode(&mode);
  EXPECT_EQ(mode, 2);
  Page()->Presenter()->Command(kZoomNormalButton, 0);
  EXPECT_EQ(view.text_[kZoomLeftEdit], "0");
  EXPECT_FALSE(view.enabled_[kZoomNormalButton]);
  // Reopened, the page shows "Film".
  RecordedView second;
  Page()->AttachView(&second);
  // The new view starts at -1, so 1 can only have come from the mode kept in the filter.
  EXPECT_EQ(second.selection_, 1);
  // Must come before `second` goes out of scope, as the page is still attached to it.
  page->SetObjects(0, nullptr);
}

TEST_F(PageFixture, ReportsArePostedAndAppliedOnTheDialogThread) {
  Open();
  // Opening wrote "0:0"; clearing it shows that a report alone leaves the control untouched.
  view.text_[kVideoSizeEdit].clear();
  Page()->Presenter()->ReportSize(720, 576);
  Page()->Presenter()->ReportAspect(16, 9);
  EXPECT_EQ(view.posts_, 2);
  EXPECT_TRUE(view.text_[kVideoSizeEdit].empty());
  // One call applies both waiting reports, the size and the aspect.
  Page()->Presenter()->ApplyReports();
  EXPECT_EQ(view.text_[kVideoSizeEdit], "720:576");
  EXPECT_EQ(view.text_[kAspectEdit], "16:9");
  page->SetObjects(0, nullptr);
}

// An object that offers only some of the filter's interfaces.
class PartialFilter final : public CUnknown, public IZunSnapshot {
 public:
  PartialFilter() : CUnknown(L"Partial", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IZunSnapshot) return GetInterface(static_cast<IZunSnapshot*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  int GetCurrentImage(BYTE**, int, int) override { return 1; }
};

TEST_F(PageFixture, AFilterWithoutTheInterfacesIsRefusedAndNothingIsKept) {
  // Counted with the page and the decoder already alive. A reference that the page kept after
  // failing would hold the partial object beyond the inner scope and leave the count one higher.
  const LONG before = zun::com::LiveObjectCount();
  {
    zun::com::ComPtr<IZunSnapshot> partial(new PartialFilter);
    IUnknown* object = partial.Get();
    EXPECT_EQ(page->SetObjects(1, &object), E_NOINTERFACE);
  }
  EXPECT_EQ(zun::com::LiveObjectCount(), before);
}

}  // namespace
}  // namespace zun::videodec
