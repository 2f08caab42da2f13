// Fuzz target: the DriverData values an installation (or anyone with the right to the
// device's registry key) may leave, of any type and length, read at the adapter's whole
// start (driver entry, stream-class device, every chip object) and used to set every video
// standard. The input is driver_data_input.h's values, then the standard to set.
//
// Built twice: fuzz_driver_data keeps the values in a registry in memory, thousands of
// inputs a second; fuzz_driver_data_file (ZUN_DRIVER_DATA_IN_FILE) in the registry file as
// the product does, some tens a second, so that the file's replacements and reads between
// the values written and the driver's reads are fuzzed too. fuzz_driver_settings reads the
// values without the adapter.
#include <stdlib.h>

#include <cstdint>

#include "adapter.h"
#include "decoder_scaler.h"
#include "driver_data_input.h"
#include "driver_entry.h"
#include "kernel/pool.h"
#include "kernel/registers.h"
#include "kernel/stream_class.h"
#include "pool.h"
#include "sim/chip/bt878.h"
#include "win/clock.h"

namespace {

// The key \Registry\Machine stands for.
HKEY Machine() {
#if ZUN_DRIVER_DATA_IN_FILE
  return HKEY_LOCAL_MACHINE;
#else
  static const zun::win::MemoryRegistry registry;
  return registry.Root(HKEY_LOCAL_MACHINE);
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zun::driver::fuzz;
  static const PrivateWindows windows;
  static const HKEY key = MakeDriverDataKey(Machine());
  Reader input(data, size);
  WriteValues(input, key);

  zun::win::VirtualClock clock;
  zun::win::ScopedClock scoped_clock(clock);
  zun::sim::Bt878 chip(0x1461, 0x0761);
  zun::kernel::ScopedDeviceWindow window(chip, zun::sim::Bt878::kWindowSize);
  DEVICE_OBJECT physical_device;
  DRIVER_OBJECT driver;
  zun::driver::ResetDriverState();
  physical_device.DriverKey = kDriverKeyPath;
  physical_device.Machine = Machine();
  physical_device.Config = &chip.Config();
  if (zun::driver::DriverEntry(&driver, nullptr) != STATUS_SUCCESS) abort();
  {
    zun::kernel::DeviceResources resources{window.base(), zun::sim::Bt878::kWindowSize, 11, &physical_device};
    zun::kernel::StreamClassDevice host(driver, resources);
    if (NT_SUCCESS(host.Start())) {
      auto& adapter = *static_cast<zun::driver::AdapterExtension*>(host.DeviceExtension());
      std::uint32_t standard = 0;
      for (int i = 0; i < 4; ++i) standard = standard << 8 | input.Byte();
      adapter.decoder->SetStandard(standard);
      for (ULONG bit = 1; bit != 0; bit <<= 1) {
        if ((adapter.decoder->SupportedStandards() & bit) != 0) adapter.decoder->SetStandard(bit);
      }
      host.Stop();
    }
  }
  if (!zun::kernel::PoolLeakReport(zun::driver::kPoolTag).empty()) abort();
  return 0;
}
