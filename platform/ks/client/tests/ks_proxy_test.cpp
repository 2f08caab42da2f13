// The filter object over a recording channel: how IKsPropertySet builds the buffers, how
// driver statuses become HRESULTs, and DeviceIoControl on the IKsObject handle.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "com/ptr.h"
#include "ks/ks_proxy.h"
#include "media/interfaces.h"

namespace {

// Drives a filter made by CreateKsFilter through its COM interfaces, with a fake channel in place
// of a driver. The fixture keeps a share of the channel, so a test can set the status it will
// answer with and afterwards read the property bytes the filter sent. One test goes through the
// object handle and DeviceIoControl instead, and ends by releasing the filter to see the handle
// refused.
const GUID kSet = zun::com::MakeGuid("{01234567-89AB-CDEF-0123-456789ABCDEF}");

class RecordingChannel : public zun::ks::PropertyChannel {
 public:
  // Copies the property bytes during the call, since the caller's buffer may not outlive it, and
  // claims that the whole data buffer was transferred. That is where the returned counts of 8 and
  // 40 in the tests come from.
  zun::ks::PropertyReply Property(const void* property, ULONG property_length, void*, ULONG data_length) override {
    const auto* bytes = static_cast<const UCHAR*>(property);
    last_property.assign(bytes, bytes + property_length);
    last_data_length = data_length;
    return {status, data_length};
  }
  std::vector<UCHAR> last_property;
  ULONG last_data_length = 0;
  NTSTATUS status = STATUS_SUCCESS;
};

class KsProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    filter_ = zun::com::Adopt(zun::ks::CreateKsFilter(channel_));
    ASSERT_EQ(filter_.As(&properties_), S_OK);
  }
  std::shared_ptr<RecordingChannel> channel_ = std::make_shared<RecordingChannel>();
  zun::com::ComPtr<IUnknown> filter_;
  zun::com::ComPtr<IKsPropertySet> properties_;
};

TEST_F(KsProxyTest, TheHeaderIsWrittenOverTheInstanceData) {
  // The same 40 bytes serve as instance data and as data. A KSPROPERTY takes 24 of them, so bytes
  // 24 to 39 must still hold the 0xEE fill.
  std::vector<UCHAR> block(40, 0xEE);
  ASSERT_EQ(properties_->Set(kSet, 5, block.data(), 40, block.data(), 40), S_OK);
  ASSERT_EQ(channel_->last_property.size(), 40u);
  KSPROPERTY header;
  std::memcpy(&header, channel_->last_property.data(), sizeof(header));
  EXPECT_EQ(header.Set, kSet);
  EXPECT_EQ(header.Id, 5u);
  EXPECT_EQ(header.Flags, KSPROPERTY_TYPE_SET);
  EXPECT_EQ(channel_->last_property[24], 0xEE);  // the instance data after the header
  EXPECT_EQ(channel_->last_data_length, 40u);
  // Without instance data the property buffer is the bare header.
  DWORD returned = 0;
  ASSERT_EQ(properties_->Get(kSet, 1, nullptr, 0, block.data(), 8, &returned), S_OK);
  EXPECT_EQ(channel_->last_property.size(), sizeof(KSPROPERTY));
  EXPECT_EQ(returned, 8u);
}

TEST_F(KsProxyTest, DriverStatusesBecomeWin32Results) {
  struct Case {
    NTSTATUS status;
    HRESULT result;
  };
  const Case cases[] = {
      {STATUS_INVALID_PARAMETER, E_INVALIDARG},
      {STATUS_BUFFER_TOO_SMALL, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)},
      {STATUS_NOT_FOUND, HRESULT_FROM_WIN32(1168)},
      {STATUS_NOT_IMPLEMENTED, HRESULT_FROM_WIN32(ERROR_INVALID_FUNCTION)},
      {zun::ks::STATUS_DEVICE_NOT_CONNECTED, HRESULT_FROM_WIN32(ERROR_NOT_READY)},
      {STATUS_IO_DEVICE_ERROR, HRESULT_FROM_WIN32(ERROR_GEN_FAILURE)},
  };
  UCHAR block[40] = {};
  for (const Case& c : cases) {
    // The channel reads its status on each call, so one filter serves every case.
    channel_->status = c.status;
    EXPECT_EQ(properties_->Set(kSet, 5, block, 40, block, 40), c.result) << std::hex << c.status;
  }
}

TEST_F(KsProxyTest, TheFilterIsAMediaFilterWithAnObjectHandle) {
  zun::com::ComPtr<IBaseFilter> base;
  EXPECT_EQ(filter_.As(&base), S_OK);
  zun::com::ComPtr<IKsObject> object;
  ASSERT_EQ(filter_.As(&object), S_OK);
  HANDLE handle = object->KsGetObjectHandle();
  UCHAR block[40] = {};
  DWORD returned = 0;
  EXPECT_TRUE(DeviceIoControl(handle, IOCTL_KS_PROPERTY, block, 40, block, 40, &returned, nullptr));
  EXPECT_EQ(returned, 40u);
  EXPECT_FALSE(DeviceIoControl(handle, 0x002F0007, block, 40, block, 40, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FUNCTION);
  // Eight bytes cannot hold the 24-byte KSPROPERTY.
  EXPECT_FALSE(DeviceIoControl(handle, IOCTL_KS_PROPERTY, block, 8, block, 40, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // Once the filter is gone its handle is refused.
  object.Reset();
  base.Reset();
  properties_.Reset();
  // The last of the references held by the fixture and the test; one left over would keep the
  // filter alive.
  filter_.Reset();
  EXPECT_FALSE(DeviceIoControl(handle, IOCTL_KS_PROPERTY, block, 40, block, 40, &returned, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
