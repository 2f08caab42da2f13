// The qelvdec plug-in: its classes and filter registration appear while it is loaded, and
// registered as a server it is found by class id.
#include <gtest/gtest.h>

#include "com/factory.h"
#include "media/registry.h"
#include "videodec/decoder_interfaces.h"
#include "win/module.h"
#include "win/registry.h"
#include "zun/testing/test_paths.h"

namespace {

TEST(VideoDecoderPlugin, RegistersTheFilterAndPageWhileLoaded) {
  HMODULE module = LoadLibrary(zun::testing::ProgramPath("qelvdec.ax").c_str());
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(zun::com::IsClassRegistered(CLSID_MpegVideoDecoder));
  EXPECT_TRUE(zun::com::IsClassRegistered(CLSID_MpegVideoDecoderPage));
  const auto filter = zun::media::FindRegisteredFilter(CLSID_MpegVideoDecoder);
  ASSERT_TRUE(filter.has_value());
  EXPECT_EQ(filter->name, L"Quillorex MPEG Video Decoder");
  EXPECT_EQ(filter->merit, 0x600000u);
  ASSERT_EQ(filter->pins.size(), 2u);
  EXPECT_EQ(filter->pins[0].media_types.size(), 5u);
  EXPECT_TRUE(filter->pins[1].output);

  IBaseFilter* made = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_MpegVideoDecoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             reinterpret_cast<void**>(&made)),
            S_OK);
  FILTER_INFO info{};
  made->QueryFilterInfo(&info);
  made->Release();

  // Registered as a server, the module is found by class id.
  ASSERT_EQ(zun::com::RegisterServer(zun::testing::ProgramPath("qelvdec.ax").c_str()), S_OK);
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{74F9B1E1-3FB3-42ED-9CAB-7D10B4A7E3D6}\\InprocServer32", 0,
                         KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{8413245E-52A1-449B-92FC-E9DDB02C180B}", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  RegCloseKey(key);
  FreeLibrary(module);
}

}  // namespace
