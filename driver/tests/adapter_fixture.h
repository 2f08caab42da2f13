// A capture card in the test process: the simulated chip mapped on a virtual clock, its
// physical device object with a driver key in the test's registry, the driver loaded
// and a stream-class host for the card, reached through a filter over the in-process
// property channel. Every test must leave no "Kinp" block behind.
//
// The registry is a file that outlives a test: every test starts without the DriverData
// key, so values an earlier test in the same process saved (a crystal, a standard) do not
// change what this one reads or how many blocks its start allocates.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "com/ptr.h"
#include "driver_entry.h"
#include "kernel/pool.h"
#include "kernel/registers.h"
#include "kernel/stream_class.h"
#include "ks/kernel_channel.h"
#include "ks/ks_proxy.h"
#include "sim/chip/bt878.h"
#include "win/clock.h"
#include "win/registry.h"

namespace zun::driver::testing {

inline constexpr char kDriverKey[] = "System\\CurrentControlSet\\Control\\Class\\{test}\\0000";

class AdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDriverState();
    RegDeleteKey(HKEY_LOCAL_MACHINE, (std::string(kDriverKey) + "\\DriverData").c_str());
    physical_device_.DriverKey = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\{test}\\0000";
    physical_device_.Config = &chip_.Config();
    ASSERT_EQ(DriverEntry(&driver_, nullptr), STATUS_SUCCESS);
  }
  void TearDown() override {
    filter_.Reset();
    host_.reset();
    EXPECT_EQ(zun::kernel::PoolLeakReport(kPoolTag), "");
  }

  // The DriverData key with the given DWORD values (as the card's installation makes it).
  HKEY DriverData() {
    HKEY key = nullptr;
    RegCreateKeyEx(HKEY_LOCAL_MACHINE, (std::string(kDriverKey) + "\\DriverData").c_str(), 0, nullptr,
                   REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
  }
  void SetDword(const char* name, DWORD value) {
    HKEY key = DriverData();
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    RegCloseKey(key);
  }

  NTSTATUS Start() {
    zun::kernel::DeviceResources resources{window_.base(), zun::sim::Bt878::kWindowSize, 11, &physical_device_};
    host_ = std::make_unique<zun::kernel::StreamClassDevice>(driver_, resources);
    const NTSTATUS status = host_->Start();
    if (NT_SUCCESS(status)) {
      auto channel = std::make_shared<zun::ks::KernelDeviceChannel>(*host_);
      filter_ = zun::com::Adopt(zun::ks::CreateKsFilter(channel));
      filter_.As(&properties_);
    }
    return status;
  }
  AdapterExtension& adapter() { return *static_cast<AdapterExtension*>(host_->DeviceExtension()); }

  zun::win::VirtualClock clock_;
  zun::win::ScopedClock scoped_clock_{clock_};
  zun::sim::Bt878 chip_{0x1461, 0x0761};
  zun::kernel::ScopedDeviceWindow window_{chip_, zun::sim::Bt878::kWindowSize};
  DEVICE_OBJECT physical_device_;
  DRIVER_OBJECT driver_;
  std::unique_ptr<zun::kernel::StreamClassDevice> host_;
  zun::com::ComPtr<IUnknown> filter_;
  zun::com::ComPtr<IKsPropertySet> properties_;
};

}  // namespace zun::driver::testing
