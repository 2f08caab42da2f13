/*
 * Sets up a card for a test in one of two ways: with the driver inside the test process, or behind
 * a separate host program reached by socket. Both constructors work from the bottom up, end with
 * the device registration through which clients find the capture filter, and set started_ last. A
 * capture request then passes from the filter through the tap to the channel below. Tests must
 * check started() before tap(), because an early return leaves tap_ null.
 */
#include "board_io_test/test_card.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "com/ptr.h"
#include "kernel/pool.h"
#include "ks/device_host.h"
#include "ks/kernel_channel.h"
#include "ks/ks_proxy.h"
#include "media/guids.h"
#include "win/process.h"
#include "win/registry.h"
#include "zun/testing/test_paths.h"

// The program or module built beside these tests.
static const std::string kDeviceHost = zun::testing::ProgramPath("devicehost").string();

namespace zun::board_io_test {
namespace {

// One key in two spellings: relative to HKEY_LOCAL_MACHINE for the registry calls here, and as a
// full path for the driver. Change both together, or the driver is pointed at a key without the
// crystal value.
constexpr char kDriverKey[] = "System\\CurrentControlSet\\Control\\Class\\{board-io-test}\\0000";
constexpr char16_t kDriverKeyPath[] =
    u"\\Registry\\Machine\\System\\CurrentControlSet\\Control\\Class\\{board-io-test}\\0000";

// The card's installation: a 35 MHz second crystal, as the shipped card has.
void InstallDriverKey() {
  HKEY key = nullptr;
  RegCreateKeyEx(HKEY_LOCAL_MACHINE, (std::string(kDriverKey) + "\\DriverData").c_str(), 0, nullptr,
                 REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  const DWORD crystal = 35;
  RegSetValueEx(key, "XTal1", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&crystal), sizeof crystal);
  RegCloseKey(key);
}

}  // namespace

zun::ks::PropertyReply TappedChannel::Property(const void* property, ULONG property_length, void* data,
                                               ULONG data_length) {
  // Copied before forwarding, since the channel below may write its answer into the same data
  // buffer.
  SentRequest sent;
  const auto* p = static_cast<const std::uint8_t*>(property);
  const auto* d = static_cast<const std::uint8_t*>(data);
  sent.property.assign(p, p + property_length);
  sent.data.assign(d, d + data_length);
  zun::ks::PropertyReply reply;
  // After FailRequest(2) the first request counts 2 down to 1 and is forwarded; the second reaches
  // 0, fails here and clears the countdown. The failed request is still recorded, with its status.
  if (fail_countdown_ && --*fail_countdown_ == 0) {
    fail_countdown_.reset();
    reply.status = zun::ks::STATUS_DEVICE_NOT_CONNECTED;
  } else {
    reply = inner_->Property(property, property_length, data, data_length);
  }
  sent.status = reply.status;
  sent_.push_back(std::move(sent));
  return reply;
}

TestCard::TestCard(const wchar_t* friendly_name) {
  zun::driver::ResetDriverState();
  InstallDriverKey();
  physical_device_.DriverKey = kDriverKeyPath;
  physical_device_.Config = &chip_.Config();
  chip_.Bus().Attach(zun::sim::Eeprom::kAddress, eeprom_);
  if (zun::driver::DriverEntry(&driver_, nullptr) != STATUS_SUCCESS) return;
  zun::kernel::DeviceResources resources{window_.base(), zun::sim::Bt878::kWindowSize, 11, &physical_device_};
  host_ = std::make_unique<zun::kernel::StreamClassDevice>(driver_, resources);
  if (!NT_SUCCESS(host_->Start())) return;
  tap_ = std::make_shared<TappedChannel>(std::make_shared<zun::ks::KernelDeviceChannel>(*host_));
  registration_ = std::make_unique<zun::media::DeviceRegistrationScope>(
      KsDevice(CLSID_VideoInputDeviceCategory, friendly_name, tap_));
  started_ = true;
}

// The registration goes first so that clients stop finding the filter; the tap's channel was built
// on host_, so it is let go before the host.
TestCard::~TestCard() {
  registration_.reset();
  tap_.reset();
  if (host_) host_->Stop();
  host_.reset();
}

DeviceHostCard::DeviceHostCard() {
  // Both ends close on exec: the host writes "ready" to its standard output, a copy of the
  // writing end.
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  // This process closes its writing end right after the start, so a host that dies before
  // reporting ends the read with 0 bytes instead of leaving it blocked.
  const pid_t pid = zun::win::StartProgram(kDeviceHost, {kDeviceHost}, out[1]);
  ::close(out[1]);
  if (pid <= 0) {
    ::close(out[0]);
    return;
  }
  // Stored before the wait, so the destructor also ends a host that never reported ready.
  host_ = pid;
  char ready[16] = {};
  const ssize_t got = ::read(out[0], ready, sizeof ready - 1);
  ::close(out[0]);
  if (got <= 0 || std::strcmp(ready, "ready\n") != 0) return;
  tap_ = std::make_shared<TappedChannel>(std::make_shared<zun::ks::DeviceHostChannel>(zun::ks::HostDevice::kCapture));
  registrations_.push_back(std::make_unique<zun::media::DeviceRegistrationScope>(
      KsDevice(CLSID_VideoInputDeviceCategory, kCaptureName, tap_)));
  // This channel has no tap: requests to the transport-stream device do not show up in tap().
  registrations_.push_back(std::make_unique<zun::media::DeviceRegistrationScope>(
      KsDevice(KSCATEGORY_CAPTURE, L"Quillorex Transport Stream Capture",
               std::make_shared<zun::ks::DeviceHostChannel>(zun::ks::HostDevice::kTransportStream))));
  started_ = true;
}

DeviceHostCard::~DeviceHostCard() {
  registrations_.clear();
  tap_.reset();
  if (host_ > 0) {
    ::kill(host_, SIGTERM);
    int status = 0;
    ::waitpid(host_, &status, 0);
  }
}

zun::media::DeviceRegistration KsDevice(const GUID& category, const wchar_t* friendly_name,
                                        std::shared_ptr<zun::ks::PropertyChannel> channel) {
  zun::media::DeviceRegistration device;
  device.category = category;
  device.friendly_name = friendly_name;
  // The captured channel lives as long as this function does, and each call puts a new filter on
  // it. The local reference ends on return, leaving the caller the one from QueryInterface.
  device.create = [channel](REFIID riid, void** object) {
    zun::com::ComPtr<IUnknown> filter;
    filter.Attach(zun::ks::CreateKsFilter(channel));
    return filter->QueryInterface(riid, object);
  };
  return device;
}

std::string HexImage(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  char byte[3];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Tested first because 24 is also a multiple of 4: the bar takes the place of the plain group
    // space, as in "14151617 |18191A1B". A block of exactly 24 bytes gets no bar.
    if (i == 24) {
      text += " |";
    } else if (i > 0 && i % 4 == 0) {
      text += ' ';
    }
    std::snprintf(byte, sizeof byte, "%02X", bytes[i]);
    text += byte;
  }
  return text;
}

}  // namespace zun::board_io_test
