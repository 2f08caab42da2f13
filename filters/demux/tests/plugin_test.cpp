// The plug-in module: registered, it is loaded by class id and answers the filter's
// interfaces and its pages.
#include <gtest/gtest.h>

#include "com/factory.h"
#include "com/ptr.h"
#include "demux/demux.h"
#include "media/interfaces.h"
#include "media/registry.h"
#include "zun/testing/test_paths.h"

namespace {

using zun::com::ComPtr;

// Registers the built module, creates the filter by class id and checks that it answers its
// interfaces, that both page classes can be created the same way, and that the registered name,
// merit and pins can be found again.
TEST(PluginTest, LoadsByClassIdAndRegistersTheFilter) {
  // Registration has to come first, because CoCreateInstance finds the module through the class id
  // entry it leaves.
  ASSERT_EQ(zun::com::RegisterServer(zun::testing::ProgramPath("qeldemux.ax").c_str()), S_OK);
  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(CoCreateInstance(CLSID_ZunDemux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(filter.Put())),
            S_OK);
  EXPECT_TRUE(filter.As<IZunDemux>());
  EXPECT_TRUE(filter.As<IZunDemux2>());
  EXPECT_TRUE(filter.As<IDumpData>());
  EXPECT_EQ(filter.As<IZunDemux>()->GetProgramList(), nullptr);
  for (const CLSID& page : {CLSID_ZunDemuxProp, CLSID_PSPropPage}) {
    ComPtr<IPropertyPage> object;
    EXPECT_EQ(CoCreateInstance(page, nullptr, CLSCTX_INPROC_SERVER, IID_IPropertyPage,
                               reinterpret_cast<void**>(object.Put())),
              S_OK);
  }
  const auto registration = zun::media::FindRegisteredFilter(CLSID_ZunDemux);
  ASSERT_TRUE(registration);
  EXPECT_EQ(registration->name, L"Quillorex MPEG-2 DeMultiplexer");
  EXPECT_EQ(registration->merit, 0x600000u);
  // The count is asserted before the first pin is indexed, so a missing pin fails the test here.
  ASSERT_EQ(registration->pins.size(), 2u);
  EXPECT_EQ(registration->pins[0].media_types[0].minor, MEDIASUBTYPE_MPEG2_TRANSPORT);
}

}  // namespace
