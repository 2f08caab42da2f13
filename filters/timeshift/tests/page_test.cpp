// The time-shift property page: the presenter with the real filter in a running graph.
#include <gtest/gtest.h>

#include "com/factory.h"
#include "com/ptr.h"
#include "media/graph.h"
#include "media/interfaces.h"
#include "timeshift/timeshift_page.h"
#include "timeshift_prop_page.h"
#include "zun/testing/test_paths.h"

namespace zun::timeshift {
namespace {

using zun::com::ComPtr;

// Drives the property page by commands against a filter in a running graph and checks each step
// from two sides: the presenter's controls and the filter's own property interface. The page must
// be given the filter before it is activated, and commands come after that. At the end the page is
// deactivated and let go of the filter before the graph stops.
TEST(TimeShiftPageTest, RecordThenPlayOnARunningFilter) {
  ASSERT_EQ(zun::com::RegisterServer(zun::testing::ProgramPath("ZunTimeShift.ax").c_str()), S_OK);
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(zun::media::CreateFilterGraph(graph.Put()), S_OK);
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(CoCreateInstance(CLSID_ZunTimeShift, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, filter.PutVoid()),
            S_OK);
  ASSERT_EQ(graph->AddFilter(filter.Get(), L"TS"), S_OK);
  ComPtr<IMediaControl> control;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
  ASSERT_EQ(control->Run(), S_OK);

  ComPtr<IPropertyPage> page;
  ASSERT_EQ(CoCreateInstance(CLSID_ZunTimeShiftPropertyPage, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                             page.PutVoid()),
            S_OK);
  IUnknown* objects[] = {filter.Get()};
  ASSERT_EQ(page->SetObjects(1, objects), S_OK);
  ASSERT_EQ(page->Activate(), S_OK);
  ComPtr<ITimeShiftPageView> view;
  ASSERT_EQ(page->QueryInterface(IID_ITimeShiftPageView, view.PutVoid()), S_OK);
  // Bound once and read again after each command, so every check sees the state that command left.
  TimeShiftPagePresenter& presenter = *view->Presenter();
  EXPECT_TRUE(presenter.Control(kIdNormal).checked);
  EXPECT_FALSE(presenter.Control(kIdRecordPlay).enabled);
  EXPECT_FALSE(presenter.Control(kIdSkip).enabled);

  ComPtr<IZunTimeShiftProp> prop;
  ASSERT_EQ(filter->QueryInterface(IID_IZunTimeShiftProp, prop.PutVoid()), S_OK);
  // The command reaches the filter at once: GetState reads 1 although Apply has not been called,
  // and the page still reports itself dirty.
  view->Command(kIdTimeShift);
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  EXPECT_TRUE(presenter.Control(kIdRecordPlay).enabled);
  LONG value = 0;
  prop->GetState(&value);
  EXPECT_EQ(value, 1);
  view->Command(kIdRecordPlay);  // "Record": a new file, storing
  EXPECT_EQ(presenter.Control(kIdRecordPlay).text, "Play");
  prop->IsStoring(&value);
  EXPECT_EQ(value, 1);
  // Both presses use the same id; the button's text names what the next press will do.
  view->Command(kIdRecordPlay);  // "Play": delayed playback
  EXPECT_EQ(presenter.Control(kIdRecordPlay).text, "Record");
  prop->IsStoring(&value);
  EXPECT_EQ(value, 0);
  view->Command(kIdNormal);
  EXPECT_FALSE(presenter.Control(kIdSkip).enabled);
  prop->GetState(&value);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(page->Apply(), S_OK);

  ASSERT_EQ(page->Deactivate(), S_OK);
  // An empty object list makes the page drop its references to the filter.
  ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);
  ASSERT_EQ(control->Stop(), S_OK);
}

}  // namespace
}  // namespace zun::timeshift
