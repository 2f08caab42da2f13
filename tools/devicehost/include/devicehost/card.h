// The simulated card as the device host runs it: the Bt878 chip mapped into the kernel's
// register space with the EEPROM on its I2C bus and the remote-control receiver on its
// GPIO pins, the front end of a card type (type 2: its demodulator at 0x1E; type 1: the
// SP7 at 0xE0 with its tuner behind the repeater; both on the reset line, pin 3) tuned to
// the shipped broadcast's transmitter, the card's physical device object, the capture driver registered with the
// stream class and started on a stream-class device, and a model of the card's
// transport-stream function, whose driver lies outside the suite. Both devices are
// reached through property channels.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kernel/registers.h"
#include "kernel/stream_class.h"
#include "ks/board_io.h"
#include "ks/channel.h"
#include "sim/chip/bt878.h"
#include "sim/chip/eeprom.h"
#include "sim/chip/remote_receiver.h"
#include "sim/demod2/demod2.h"
#include "sim/sp7/sp7.h"
#include "sim/transmitter/transmitter.h"
#include "sim/tuners/pll_tuner.h"

namespace zun::devicehost {

// The driver key of the card's video function, below HKEY_LOCAL_MACHINE.
inline constexpr char kDriverKey[] =
    "System\\CurrentControlSet\\Control\\Class\\{4D36E96C-E325-11CE-BFC1-08002BE10318}\\0000";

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

// Which card the host plays.
struct CardOptions {
  int card_type = 2;  // 1 or 2
  // Type 1: the program words of the demodulator's microcode; an upload of exactly these
  // runs (the microcode file the programs load must hold them).
  std::vector<std::uint16_t> microcode;
};

class SimulatedCard {
 public:
  explicit SimulatedCard(CardOptions options = {});
  ~SimulatedCard();
  SimulatedCard(const SimulatedCard&) = delete;
  SimulatedCard& operator=(const SimulatedCard&) = delete;

  // Creates the DriverData key where the card's installation leaves it, loads the
  // driver and starts the capture device.
  NTSTATUS Start();
  void Stop();
  bool Started() const { return device_ != nullptr; }
  // Told of the capture device after each start and, with null, before each stop (while
  // the device still runs), so whoever holds its streams can end them first.
  void SetDeviceObserver(std::function<void(kernel::StreamClassDevice*)> observer) {
    device_observer_ = std::move(observer);
  }

  ks::PropertyChannel& CaptureChannel() { return *capture_channel_; }
  ks::PropertyChannel& TransportStreamChannel() { return transport_stream_; }

  // Inputs from outside the card.
  void PressRemoteKey(std::uint8_t code);
  void SetVideoSignal(bool present, bool lines625);
  // A device holding the I2C clock low.
  void HoldI2cClock(bool hold);

  sim::Bt878& chip() { return chip_; }
  // The capture device on the stream-class host; null until started.
  kernel::StreamClassDevice* device() { return device_.get(); }
  sim::Eeprom& eeprom() { return eeprom_; }
  int card_type() const { return options_.card_type; }
  sim::Transmitter& transmitter() { return transmitter_; }

  // Requests, control commands and the transport-stream port take turns on the card.
  std::mutex& mutex() { return mutex_; }
  // The multiplex the demodulator is locked on (a copy of it as it is on air now), or
  // nothing: the card's transport-stream port carries its stream. Call with mutex() held.
  std::optional<sim::Multiplex> Receiving() const;

 private:
  CardOptions options_;
  std::function<void(kernel::StreamClassDevice*)> device_observer_;
  std::mutex mutex_;
  sim::Bt878 chip_;
  kernel::ScopedDeviceWindow window_;
  sim::Eeprom eeprom_;
  sim::RemoteReceiver receiver_;
  sim::Transmitter transmitter_;
  // Card type 2.
  std::unique_ptr<sim::Demod2> demod2_;
  // Card type 1: the MICROTUNE36 tuner behind the SP7's repeater.
  std::unique_ptr<sim::PllTuner> tuner_;
  std::unique_ptr<sim::Sp7> sp7_;
  std::unique_ptr<sim::RepeatedDevice> repeated_tuner_;
  DEVICE_OBJECT physical_device_;
  DRIVER_OBJECT driver_;
  std::unique_ptr<kernel::StreamClassDevice> device_;
  std::unique_ptr<ks::PropertyChannel> capture_channel_;
  TransportStreamFunction transport_stream_;
};

}  // namespace zun::devicehost
