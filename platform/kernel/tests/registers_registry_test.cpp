/*
 * Checks three ways a driver reaches outside itself: device registers, its registry key and debug
 * output. Register accesses inside a ScopedDeviceWindow go to a recording device, while other
 * addresses behave as plain memory. The registry tests write through the Win32 calls and read
 * through the kernel's Zw calls, or the other way round, so a value passes only if both sides
 * reach the same key. The DriverKey fixture also requires that no kernel registry handle is left
 * open when a test ends.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/debug.h"
#include "kernel/fault.h"
#include "kernel/irql.h"
#include "kernel/registers.h"
#include "kernel/registry.h"

namespace {

// One register access as the device saw it. For reads the value is logged as 0, not as what was
// returned.
struct Access {
  bool write;
  ULONG offset;
  unsigned width;
  ULONG value;
  bool operator==(const Access&) const = default;
};

class RecordingDevice : public zun::kernel::DeviceRegisters {
 public:
  ULONG ReadRegister(ULONG offset, unsigned width) override {
    log.push_back({false, offset, width, 0});
    // The offset is part of the answer, so a result shows which register was read: offset 0x10C
    // gives 0xA000010C.
    return 0xA0000000u | offset;
  }
  void WriteRegister(ULONG offset, unsigned width, ULONG value) override {
    log.push_back({true, offset, width, value});
  }
  std::vector<Access> log;
};

TEST(Registers, AccessesInsideTheWindowReachTheDevice) {
  RecordingDevice device;
  zun::kernel::ScopedDeviceWindow window(device, 0x1000);
  PUCHAR base = window.base();

  // The device answers 0xA0000004, of which one byte is kept.
  EXPECT_EQ(READ_REGISTER_UCHAR(base + 0x04), 0x04);  // truncated to the width
  EXPECT_EQ(READ_REGISTER_ULONG(reinterpret_cast<PULONG>(base + 0x10C)), 0xA000010Cu);
  WRITE_REGISTER_USHORT(reinterpret_cast<PUSHORT>(base + 0x10C), 0x1800);
  ULONG words[2] = {7, 9};
  // The buffer arrives as one dword access per element at rising offsets: 7 at 0x200, then 9 at
  // 0x204.
  WRITE_REGISTER_BUFFER_ULONG(reinterpret_cast<PULONG>(base + 0x200), words, 2);
  EXPECT_EQ(device.log, (std::vector<Access>{{false, 0x04, 1, 0},
                                             {false, 0x10C, 4, 0},
                                             {true, 0x10C, 2, 0x1800},
                                             {true, 0x200, 4, 7},
                                             {true, 0x204, 4, 9}}));

  // A dword that does not lie wholly inside the window is not the device's.
  ULONG plain = 0x55;
  EXPECT_EQ(READ_REGISTER_ULONG(&plain), 0x55u);
  WRITE_REGISTER_ULONG(&plain, 0x66);
  EXPECT_EQ(plain, 0x66u);
  // Still the five accesses from above, so neither the read nor the write of the local variable
  // reached the device.
  EXPECT_EQ(device.log.size(), 5u);
}

// The device's driver key is \Registry\Machine\<kDriverKey>, which is HKEY_LOCAL_MACHINE's
// <kDriverKey> in the process's registry.
constexpr char kDriverKey[] = "System\\CurrentControlSet\\Control\\Class\\{test}\\0000";

// Holds a device object whose driver key path is fixed in SetUp. Its Machine member selects the
// registry used, so a test that wants another one must replace it before calling Store or
// OpenDriverData.
class DriverKey : public ::testing::Test {
 protected:
  void SetUp() override {
    device_.DriverKey = u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\{test}\\0000";
  }
  void TearDown() override { EXPECT_EQ(zun::kernel::OpenRegistryHandles(), 0u); }

  // Stores a value below the driver key the way the installer does, through the registry
  // the device's key is in.
  void Store(const char* name, DWORD type, std::vector<BYTE> data) {
    HKEY key;
    const std::string path = std::string(kDriverKey) + "\\DriverData";
    // Creates the DriverData key if it is missing and opens it otherwise. A failed ASSERT here
    // leaves only this helper; the calling test runs on.
    ASSERT_EQ(RegCreateKeyEx(device_.Machine, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, 0, type, data.data(), static_cast<DWORD>(data.size())), ERROR_SUCCESS);
    RegCloseKey(key);
  }

  // Opens the device's driver key first, then DriverData below it. On success the caller owns the
  // handle in *key and must ZwClose it, or TearDown fails.
  NTSTATUS OpenDriverData(ACCESS_MASK access, HANDLE* key) {
    HANDLE driver_key;
    NTSTATUS status = IoOpenDeviceRegistryKey(&device_, PLUGPLAY_REGKEY_DRIVER, access, &driver_key);
    if (!NT_SUCCESS(status)) return status;
    UNICODE_STRING name;
    RtlInitUnicodeString(&name, u"DriverData");
    OBJECT_ATTRIBUTES attributes;
    // With driver_key as the root, the name is taken relative to it and needs no full path.
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE | OBJ_KERNEL_HANDLE, driver_key, nullptr);
    status = ZwOpenKey(key, access, &attributes);
    // The parent handle is closed whether or not the second open worked; the child handle does not
    // depend on it.
    ZwClose(driver_key);
    return status;
  }

  DEVICE_OBJECT device_;
};

TEST_F(DriverKey, ValuesWrittenAreReadBackThroughTheDriverDataKey) {
  HANDLE key;
  EXPECT_EQ(OpenDriverData(KEY_READ, &key), STATUS_OBJECT_NAME_NOT_FOUND);
  // The bytes of a DWORD in little-endian order, that is the value 35.
  Store("XTal0", REG_DWORD, {35, 0, 0, 0});

  ASSERT_EQ(OpenDriverData(KEY_READ | KEY_SET_VALUE, &key), STATUS_SUCCESS);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"xtal0");  // names compare without case
  alignas(8) UCHAR buffer[32];
  ULONG length = 0;
  ASSERT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof buffer, &length), STATUS_SUCCESS);
  const auto* value = reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer);
  EXPECT_EQ(value->Type, REG_DWORD);
  EXPECT_EQ(value->DataLength, 4u);
  EXPECT_EQ(value->Data[0], 35);
  // Three ULONG fields before the data make 12 bytes, plus 4 bytes of data.
  EXPECT_EQ(length, 16u);

  // 14 bytes hold the 12-byte header and half of the data, which counts as an overflow; 8 bytes
  // cannot even hold the header, which is a different status.
  EXPECT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, 14, &length), STATUS_BUFFER_OVERFLOW);
  EXPECT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, 8, &length), STATUS_BUFFER_TOO_SMALL);
  RtlInitUnicodeString(&name, u"XTal1");
  EXPECT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof buffer, &length),
            STATUS_OBJECT_NAME_NOT_FOUND);

  ULONG standard = 0x10;
  RtlInitUnicodeString(&name, u"VideoStandard");
  ASSERT_EQ(ZwSetValueKey(key, &name, 0, REG_DWORD, &standard, sizeof standard), STATUS_SUCCESS);
  ZwClose(key);

  // The value is in the process's registry, where the next start of the driver finds it.
  HKEY data_key;
  const std::string path = std::string(kDriverKey) + "\\DriverData";
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &data_key), ERROR_SUCCESS);
  DWORD type = 0;
  DWORD stored = 0;
  DWORD size = sizeof stored;
  // Asked for in capitals, so the Win32 side has to ignore case as well.
  ASSERT_EQ(RegQueryValueEx(data_key, "VIDEOSTANDARD", nullptr, &type, reinterpret_cast<LPBYTE>(&stored), &size),
            ERROR_SUCCESS);
  RegCloseKey(data_key);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(stored, 0x10u);
}

// A device given a registry in memory finds its driver key there, and writes there only.
TEST_F(DriverKey, ADeviceWithARegistryInMemoryReadsAndWritesOnlyThere) {
  const zun::win::MemoryRegistry registry;
  // Must come before Store, which creates its key below whatever Machine names at that moment.
  device_.Machine = registry.Root(HKEY_LOCAL_MACHINE);
  Store("XTal0", REG_DWORD, {35, 0, 0, 0});
  HANDLE key;
  ASSERT_EQ(OpenDriverData(KEY_READ | KEY_SET_VALUE, &key), STATUS_SUCCESS);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"XTal0");
  alignas(8) UCHAR buffer[32];
  ULONG length = 0;
  ASSERT_EQ(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof buffer, &length), STATUS_SUCCESS);
  EXPECT_EQ(reinterpret_cast<PKEY_VALUE_PARTIAL_INFORMATION>(buffer)->Data[0], 35);
  ULONG standard = 0x10;
  RtlInitUnicodeString(&name, u"VideoStandard");
  ASSERT_EQ(ZwSetValueKey(key, &name, 0, REG_DWORD, &standard, sizeof standard), STATUS_SUCCESS);
  ZwClose(key);

  const std::string path = std::string(kDriverKey) + "\\DriverData";
  HKEY data_key;
  // The key is missing from the process's registry, so neither Store nor ZwSetValueKey went there;
  // the same path below the memory registry's root has the value.
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &data_key), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(RegOpenKeyEx(registry.Root(HKEY_LOCAL_MACHINE), path.c_str(), 0, KEY_READ, &data_key), ERROR_SUCCESS);
  DWORD stored = 0;
  DWORD size = sizeof stored;
  EXPECT_EQ(RegQueryValueEx(data_key, "VideoStandard", nullptr, nullptr, reinterpret_cast<LPBYTE>(&stored), &size),
            ERROR_SUCCESS);
  RegCloseKey(data_key);
  EXPECT_EQ(stored, 0x10u);
}

TEST_F(DriverKey, AccessRightsAndIrqlAreChecked) {
  Store("BobMode", REG_BINARY, {1});
  HANDLE key;
  // Opened for queries only, so the write below is refused although the key and the value exist.
  ASSERT_EQ(OpenDriverData(KEY_QUERY_VALUE, &key), STATUS_SUCCESS);
  UNICODE_STRING name;
  RtlInitUnicodeString(&name, u"BobMode");
  UCHAR one = 1;
  EXPECT_EQ(ZwSetValueKey(key, &name, 0, REG_BINARY, &one, 1), STATUS_ACCESS_DENIED);
  {
    zun::kernel::ScopedFaultRecorder faults;
    zun::kernel::ScopedIrql dispatch(DISPATCH_LEVEL);
    alignas(8) UCHAR buffer[32];
    ULONG length;
    // The handle, name and buffer are all good here, which leaves the raised IRQL as the reason
    // for failing.
    EXPECT_FALSE(NT_SUCCESS(ZwQueryValueKey(key, &name, KeyValuePartialInformation, buffer, sizeof buffer, &length)));
    EXPECT_TRUE(faults.Caught(zun::kernel::FaultKind::kIrqlTooHigh));
  }
  ZwClose(key);
  zun::kernel::ScopedFaultRecorder faults;
  // The handle was closed just above, so using it again is a fault. The recorder from the inner
  // block has ended by now, hence a new one.
  ZwClose(key);
  EXPECT_TRUE(faults.Caught(zun::kernel::FaultKind::kBadHandle));
}

TEST(DebugPrint, GoesToTheCurrentCapture) {
  zun::kernel::ScopedDebugCapture capture;
  DbgPrint("--->Warning:%s!!!\n", "Fail to Open Registry Handle");
  // The doubled parentheses pass the format and its arguments to the macro as a single argument.
  KdPrint(("value %d\n", 28));
  EXPECT_EQ(capture.Text(), "--->Warning:Fail to Open Registry Handle!!!\nvalue 28\n");
}

}  // namespace
