// The simulated card as the device host runs it: the Bt878 chip mapped into the kernel's
// register space with the EEPROM on its I2C bus and the remote-control receiver on its
// GPIO pins, the card's physical device object, the capture driver registered with the
// stream class and started on a stream-class device, and a model of the card's
// transport-stream function, whose driver lies outside the suite. Both devices are
// reached through property channels.
#pragma once

#include <array>
#include <memory>
#include <mutex>

#include "kernel/registers.h"
#include "kernel/stream_class.h"
#include "ks/board_io.h"
#include "ks/channel.h"
#include "sim/chip/bt878.h"
#include "sim/chip/eeprom.h"
#include "sim/chip/remote_receiver.h"

namespace zun::devicehost {

// The driver key of the card's video function, below HKEY_LOCAL_MACHINE.
inline constexpr char kDriverKey[] = "System\\CurrentControlSet\\Control\\Class\\{4D36E96C-E325-11CE-BFC1-08002BE10318}\\0000";

// The card's transport-stream function as its own driver serves it: a 4 KB register
// window reached through KSPROPSETID_TsBoardIo id 5. A SET reads (0x11000021) or writes
// (0x11000022) a 32-bit register and is stored whole; a GET returns the stored block.
class TransportStreamFunction final : public ks::PropertyChannel {
 public:
  static constexpr ULONG kWindowSize = 0x1000;

  ks::PropertyReply Property(const void* property, ULONG property_length, void* data, ULONG data_length) override;
  ULONG Register(ULONG offset) const;

 private:
  mutable std::mutex mutex_;
  std::array<ULONG, kWindowSize / 4> registers_{};
  BOARDIO_REGISTER_BLOCK stored_{};
};

class SimulatedCard {
 public:
  SimulatedCard();
  ~SimulatedCard();
  SimulatedCard(const SimulatedCard&) = delete;
  SimulatedCard& operator=(const SimulatedCard&) = delete;

  // Creates the DriverData key where the card's installation leaves it, loads the
  // driver and starts the capture device.
  NTSTATUS Start();
  void Stop();

  ks::PropertyChannel& CaptureChannel() { return *capture_channel_; }
  ks::PropertyChannel& TransportStreamChannel() { return transport_stream_; }

  // Inputs from outside the card.
  void PressRemoteKey(std::uint8_t code);
  void SetVideoSignal(bool present, bool lines625);
  // A device holding the I2C clock low.
  void HoldI2cClock(bool hold);

  sim::Bt878& chip() { return chip_; }
  sim::Eeprom& eeprom() { return eeprom_; }

 private:
  sim::Bt878 chip_;
  kernel::ScopedDeviceWindow window_;
  sim::Eeprom eeprom_;
  sim::RemoteReceiver receiver_;
  DEVICE_OBJECT physical_device_;
  DRIVER_OBJECT driver_;
  std::unique_ptr<kernel::StreamClassDevice> device_;
  std::unique_ptr<ks::PropertyChannel> capture_channel_;
  TransportStreamFunction transport_stream_;
};

}  // namespace zun::devicehost
