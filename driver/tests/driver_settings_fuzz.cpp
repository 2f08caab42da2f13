// Fuzz target: the DriverData values (driver_data_input.h) read as the adapter's start reads
// them, without the adapter and from a registry in memory, so that an input costs no file:
// the settings read, then the decoder made with the crystals read and set to the standard
// read (NTSC M when it refuses it, as the adapter does), to the input's next four bytes as
// a standard and to every standard it supports. A value of a non-text type and 4 to 10
// bytes is read as it was written; a missing, shorter or longer one leaves the default.
// Thousands of inputs a second; fuzz_driver_data starts the whole adapter on them, through
// the registry file.
#include <stdlib.h>

#include <cstdint>
#include <cstring>

#include "decoder_scaler.h"
#include "device_settings.h"
#include "driver_data_input.h"
#include "kernel/pool.h"
#include "kernel/registers.h"
#include "pool.h"
#include "sim/chip/bt878.h"

namespace {

using zun::driver::fuzz::WrittenValue;

// Text types may be stored with an ending added: only values of the other types are known
// as they will be read.
bool Known(const WrittenValue& value) {
  return value.present && value.type != REG_SZ && value.type != REG_EXPAND_SZ && value.type != REG_MULTI_SZ;
}

// ReadValue takes at most 10 bytes; a longer value counts as missing.
bool Taken(const WrittenValue& value, std::size_t least) {
  return value.length >= least && value.length <= 10;
}

// A DWORD value read as written, or the default.
void CheckDword(const WrittenValue& value, ULONG read, ULONG fallback) {
  if (!Known(value)) return;
  ULONG written = fallback;
  if (Taken(value, sizeof written)) std::memcpy(&written, value.bytes, sizeof written);
  if (read != written) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zun::driver::fuzz;
  namespace standard = zun::driver::standard;
  static const PrivateWindows windows;  // nothing should reach a file; if it did, not the user's
  static const zun::win::MemoryRegistry registry;
  static const HKEY key = MakeDriverDataKey(registry.Root(HKEY_LOCAL_MACHINE));
  Reader input(data, size);
  const auto written = WriteValues(input, key);

  DEVICE_OBJECT physical_device;
  physical_device.DriverKey = kDriverKeyPath;
  physical_device.Machine = registry.Root(HKEY_LOCAL_MACHINE);
  const zun::driver::DeviceSettings settings = zun::driver::ReadDeviceSettings(&physical_device);
  CheckDword(written[0], settings.video_standard, standard::kNtscM);
  if (Known(written[1]) && settings.bob_mode != (Taken(written[1], 1) ? written[1].bytes[0] : 0)) abort();
  CheckDword(written[2], settings.crystal0_mhz, zun::driver::kDefaultCrystalMhz);
  CheckDword(written[3], settings.crystal1_mhz, zun::driver::kDefaultCrystalMhz);

  zun::sim::Bt878 chip(0x1461, 0x0761);
  zun::kernel::ScopedDeviceWindow window(chip, zun::sim::Bt878::kWindowSize);
  {
    auto decoder = zun::driver::MakePooled<zun::driver::DecoderScaler>(window.base(), settings.crystal0_mhz,
                                                                       settings.crystal1_mhz);
    if (!decoder) abort();
    if (decoder->SetStandard(settings.video_standard) != 0 && decoder->SetStandard(standard::kNtscM) != 0) abort();
    std::uint32_t asked = 0;
    for (int i = 0; i < 4; ++i) asked = asked << 8 | input.Byte();
    if (decoder->SetStandard(asked) == 0 && decoder->GetStandard() != asked) abort();
    for (ULONG bit = 1; bit != 0; bit <<= 1) {
      if ((decoder->SupportedStandards() & bit) == 0) continue;
      if (decoder->SetStandard(bit) != 0 || decoder->GetStandard() != bit) abort();
    }
  }
  if (!zun::kernel::PoolLeakReport(zun::driver::kPoolTag).empty()) abort();
  return 0;
}
