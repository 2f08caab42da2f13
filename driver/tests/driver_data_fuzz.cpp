// Fuzz target: the DriverData values an installation (or anyone with the right to the
// device's registry key) may leave, of any type and length, read at the adapter's start
// and used to set every video standard. The input holds up to four values in turn
// (VideoStandard, BobMode, XTal0, XTal1): a byte whose low bit says whether the value
// exists, a type byte, a length byte, then that many bytes; then the standard to set.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "adapter.h"
#include "decoder_scaler.h"
#include "driver_entry.h"
#include "kernel/pool.h"
#include "kernel/registers.h"
#include "kernel/stream_class.h"
#include "pool.h"
#include "sim/chip/bt878.h"
#include "win/clock.h"
#include "win/registry.h"

namespace {

namespace fs = std::filesystem;

constexpr char kDriverKey[] = "System\\CurrentControlSet\\Control\\Class\\{fuzz}\\0000";
constexpr char16_t kDriverKeyPath[] = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\{fuzz}\\0000";
constexpr const char* kValueNames[] = {"VideoStandard", "BobMode", "XTal0", "XTal1"};

// The registry and Windows folder of this process, private and removed at exit.
struct PrivateWindows {
  PrivateWindows() {
    std::string pattern = (fs::temp_directory_path() / "zun_driver_data_fuzz.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) abort();
    root = pattern;
    fs::create_directories(root / "windows");
    setenv("ZUN_WINDIR", (root / "windows").c_str(), 1);
  }
  ~PrivateWindows() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  const std::uint8_t* Take(std::size_t& count) {
    count = std::min(count, size_ - at_);
    const std::uint8_t* bytes = data_ + at_;
    at_ += count;
    return bytes;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

void WriteValues(Reader& input) {
  const std::string data_key = std::string(kDriverKey) + "\\DriverData";
  RegDeleteKey(HKEY_LOCAL_MACHINE, data_key.c_str());
  HKEY key = nullptr;
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, data_key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                     &key, nullptr) != ERROR_SUCCESS) {
    abort();
  }
  for (const char* name : kValueNames) {
    const bool present = (input.Byte() & 1) != 0;
    const DWORD type = input.Byte() % 12;
    std::size_t length = input.Byte() % 24;
    const std::uint8_t* bytes = input.Take(length);
    if (present) RegSetValueEx(key, name, 0, type, bytes, static_cast<DWORD>(length));
  }
  RegCloseKey(key);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const PrivateWindows windows;
  Reader input(data, size);
  WriteValues(input);

  zun::win::VirtualClock clock;
  zun::win::ScopedClock scoped_clock(clock);
  zun::sim::Bt878 chip(0x1461, 0x0761);
  zun::kernel::ScopedDeviceWindow window(chip, zun::sim::Bt878::kWindowSize);
  DEVICE_OBJECT physical_device;
  DRIVER_OBJECT driver;
  zun::driver::ResetDriverState();
  physical_device.DriverKey = kDriverKeyPath;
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
