// What the DriverData fuzz targets share: the input's values written to the device's
// DriverData key, in a registry in memory (zun::win::MemoryRegistry) or in the registry file
// of a configuration folder of the process's own (PrivateWindows). The input holds up to
// four values in turn (VideoStandard, BobMode, XTal0, XTal1): a byte whose low bit says
// whether the value exists, a type byte, a length byte, then that many bytes; the bytes
// after them are the target's.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "win/registry.h"
#include "zun/testing/scratch_folder.h"

namespace zun::driver::fuzz {

inline constexpr char kDriverKey[] = "System\\CurrentControlSet\\Control\\Class\\{fuzz}\\0000";
inline constexpr char16_t kDriverKeyPath[] =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\{fuzz}\\0000";
inline constexpr const char* kValueNames[] = {"VideoStandard", "BobMode", "XTal0", "XTal1"};

// The registry file (in the configuration folder) and the Windows folder of this process,
// in a memory folder: the user's own registry and other processes' keys stay out of reach.
class PrivateWindows {
 public:
  PrivateWindows() : folder_("zun-driver-data-fuzz", zun::testing::MemoryFolder()) {
    std::filesystem::create_directories(folder_.path() / "windows");
    setenv("ZUN_WINDIR", (folder_.path() / "windows").c_str(), 1);
    setenv("XDG_CONFIG_HOME", folder_.path().c_str(), 1);
  }

 private:
  zun::testing::ScratchFolder folder_;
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

// One value as the input gave it.
struct WrittenValue {
  bool present = false;
  DWORD type = REG_NONE;
  const std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
};

// The DriverData key of the fuzzed device below `machine` (HKEY_LOCAL_MACHINE, or the root
// of a registry in memory); the caller keeps it open.
inline HKEY MakeDriverDataKey(HKEY machine) {
  const std::string data_key = std::string(kDriverKey) + "\\DriverData";
  HKEY made = nullptr;
  if (RegCreateKeyEx(machine, data_key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &made,
                     nullptr) != ERROR_SUCCESS) {
    abort();
  }
  return made;
}

// Gives the DriverData `key` the values the input holds (a value the input leaves out is
// deleted); what was written, in the order of kValueNames. In the file-backed registry each
// value set or deleted replaces the registry file, the costliest part of an input.
inline std::array<WrittenValue, 4> WriteValues(Reader& input, HKEY key) {
  std::array<WrittenValue, 4> written;
  for (std::size_t i = 0; i < written.size(); ++i) {
    WrittenValue& value = written[i];
    value.present = (input.Byte() & 1) != 0;
    value.type = input.Byte() % 12;
    value.length = input.Byte() % 24;
    value.bytes = input.Take(value.length);
    if (value.present) {
      RegSetValueEx(key, kValueNames[i], 0, value.type, value.bytes, static_cast<DWORD>(value.length));
    } else {
      RegDeleteValue(key, kValueNames[i]);
    }
  }
  return written;
}

}  // namespace zun::driver::fuzz
