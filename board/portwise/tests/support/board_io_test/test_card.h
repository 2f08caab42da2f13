// The card in the test process, as the board-I/O clients meet it: the simulated chip
// mapped on a virtual clock, the capture driver loaded under a stream-class host, and
// its capture filter registered with the device enumerator as "Quillorex Capture" in the
// video-input category. Requests reach the real driver through the in-process property
// channel, or through the device host's socket when a test starts one.
//
// Every request passes a tap that keeps a copy of what was sent, so tests can look at
// the bytes on the wire, and that can make one chosen request fail as a lost connection
// does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/stream_class.h"
#include "kinoport/driver.h"
#include "ks/channel.h"
#include "media/registry.h"
#include "sim/chip/bt878.h"
#include "sim/chip/eeprom.h"
#include "win/clock.h"

namespace zun::board_io_test {

// One request as it went out: the property buffer and the data buffer as sent.
struct SentRequest {
  std::vector<std::uint8_t> property;
  std::vector<std::uint8_t> data;
  NTSTATUS status = 0;
};

class TappedChannel final : public zun::ks::PropertyChannel {
 public:
  explicit TappedChannel(std::shared_ptr<zun::ks::PropertyChannel> inner) : inner_(std::move(inner)) {}
  zun::ks::PropertyReply Property(const void* property, ULONG property_length, void* data, ULONG data_length) override;

  const std::vector<SentRequest>& Sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }
  // The `n`th request from now (1 = the next) fails without reaching the driver.
  void FailRequest(int n) { fail_countdown_ = n; }

 private:
  std::shared_ptr<zun::ks::PropertyChannel> inner_;
  std::vector<SentRequest> sent_;
  std::optional<int> fail_countdown_;
};

// The exact friendly name of the card's capture filter.
inline constexpr wchar_t kCaptureName[] = L"Quillorex Capture";

class TestCard {
 public:
  // Starts the driver on the chip; `friendly_name` is what the device enumerator lists.
  explicit TestCard(const wchar_t* friendly_name = kCaptureName);
  ~TestCard();
  TestCard(const TestCard&) = delete;
  TestCard& operator=(const TestCard&) = delete;

  bool started() const { return started_; }
  zun::sim::Bt878& chip() { return chip_; }
  // The card's EEPROM at 0xA0, as on the card.
  zun::sim::Eeprom& eeprom() { return eeprom_; }
  zun::sim::I2cBus& bus() { return chip_.Bus(); }
  zun::win::VirtualClock& clock() { return clock_; }
  TappedChannel& tap() { return *tap_; }

 private:
  zun::win::VirtualClock clock_;
  zun::win::ScopedClock scoped_clock_{clock_};
  zun::sim::Bt878 chip_{0x1461, 0x0761};
  zun::kernel::ScopedDeviceWindow window_{chip_, zun::sim::Bt878::kWindowSize};
  zun::sim::Eeprom eeprom_;
  DEVICE_OBJECT physical_device_{};
  DRIVER_OBJECT driver_{};
  std::unique_ptr<zun::kernel::StreamClassDevice> host_;
  std::shared_ptr<TappedChannel> tap_;
  std::unique_ptr<zun::media::DeviceRegistrationScope> registration_;
  bool started_ = false;
};

// The card in the device host: the host program started for the test (its sockets in
// the test's runtime directory), its capture and transport-stream devices listed by the
// device enumerator under their names, each reached through a tapped socket channel.
class DeviceHostCard {
 public:
  DeviceHostCard();
  ~DeviceHostCard();
  DeviceHostCard(const DeviceHostCard&) = delete;
  DeviceHostCard& operator=(const DeviceHostCard&) = delete;

  bool started() const { return started_; }
  TappedChannel& tap() { return *tap_; }

 private:
  int host_ = -1;
  std::shared_ptr<TappedChannel> tap_;
  std::vector<std::unique_ptr<zun::media::DeviceRegistrationScope>> registrations_;
  bool started_ = false;
};

// A device entry named `friendly_name` whose filter sends its requests to `channel`.
zun::media::DeviceRegistration KsDevice(const GUID& category, const wchar_t* friendly_name,
                                        std::shared_ptr<zun::ks::PropertyChannel> channel);

// The bytes of a block as "24-byte header | the rest" in hexadecimal, 4 bytes a group.
std::string HexImage(const std::vector<std::uint8_t>& bytes);

}  // namespace zun::board_io_test
