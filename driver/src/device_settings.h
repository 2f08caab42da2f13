// The driver's registry settings: values of the DriverData key under the device's driver
// key. They are read once at initialisation; VideoStandard is also written whenever the
// decoder's standard is set.
#pragma once

#include "kernel/device.h"
#include "kernel/ntdef.h"

namespace zun::driver {

inline constexpr ULONG kDefaultCrystalMhz = 28;

struct DeviceSettings {
  ULONG video_standard;  // a KS_AnalogVideoStandard bit; NTSC M when missing
  UCHAR bob_mode;        // the first byte of BobMode; 0 when missing
  ULONG crystal0_mhz;    // XTal0; 28 when missing
  ULONG crystal1_mhz;    // XTal1; 28 when missing
};

DeviceSettings ReadDeviceSettings(PDEVICE_OBJECT physical_device);
NTSTATUS WriteVideoStandard(PDEVICE_OBJECT physical_device, ULONG standard);

}  // namespace zun::driver
