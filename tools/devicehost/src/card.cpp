/*
 * Builds a capture card from simulated parts and runs the real driver against it. The constructor
 * puts the parts on the chip's bus and pins, choosing one of two front ends by card type; Start
 * then creates the driver's device on the chip's register window and tells the observer, and Stop
 * undoes that. The property handler stands apart from this, serving a small register file under
 * its own mutex.
 */
#include "devicehost/card.h"

#include <cstring>
#include <string>

#include "kernel/ks.h"
#include "kinoport/driver.h"
#include "ks/kernel_channel.h"
#include "win/registry.h"

namespace zun::devicehost {
namespace {

// The card maker's subsystem identifiers.
constexpr std::uint16_t kSubsystemVendor = 0x1461;
constexpr std::uint16_t kSubsystemId = 0x0761;
constexpr ULONG kInterruptLevel = 11;
// The type-1 card's tuner: oscillator 36000 kHz above the channel in 166.67 kHz steps.
constexpr sim::PllTuner::Synthesizer kMicrotune36{36000, 6, 1000, true};
constexpr std::uint8_t kType1TunerAddress = 0xC0;

// Widens byte by byte, so the key must be plain ASCII; a key A\B becomes \Registry\Machine\A\B,
// the kernel's name for A\B under HKEY_LOCAL_MACHINE.
std::u16string KernelPath(const char* key) {
  std::u16string path = u"\\Registry\\Machine\\";
  for (const char* c = key; *c != '\0'; ++c) path += static_cast<char16_t>(*c);
  return path;
}

}  // namespace

// Refusals come in a fixed order: short header, unknown property, short block. The register
// command travels in data; of property only the header is read, though it must be as long as a
// whole block.
ks::PropertyReply TransportStreamFunction::Property(const void* property, ULONG property_length, void* data,
                                                    ULONG data_length) {
  if (property == nullptr || property_length < sizeof(KSPROPERTY)) return {STATUS_BUFFER_TOO_SMALL, 0};
  KSPROPERTY header;
  std::memcpy(&header, property, sizeof(header));
  if (!(header.Set == KSPROPSETID_TsBoardIo) || header.Id != KSPROPERTY_TSBOARDIO_REGISTER) {
    return {STATUS_NOT_FOUND, 0};
  }
  if (property_length < sizeof(BOARDIO_REGISTER_BLOCK) || data_length < sizeof(BOARDIO_REGISTER_BLOCK) ||
      data == nullptr) {
    return {STATUS_BUFFER_TOO_SMALL, 0};
  }
  std::lock_guard lock(mutex_);
  // A get touches no register: it returns the block left by the last successful set, with the
  // value if that was a read.
  if ((header.Flags & KSPROPERTY_TYPE_GET) != 0) {
    std::memcpy(data, &stored_, sizeof(stored_));
    return {STATUS_SUCCESS, sizeof(stored_)};
  }
  BOARDIO_REGISTER_BLOCK block;
  std::memcpy(&block, data, sizeof(block));
  // Registers are 32 bits wide, so offset 8 selects registers_[2] and offset 6 is refused.
  if (block.Offset % 4 != 0 || block.Offset + 4u > kWindowSize) return {STATUS_INVALID_PARAMETER, 0};
  if (block.Command == boardio::kTsReadRegister) {
    block.ReadValue = registers_[block.Offset / 4];
  } else if (block.Command == boardio::kTsWriteRegister) {
    registers_[block.Offset / 4] = block.WriteValue;
  } else {
    return {STATUS_INVALID_PARAMETER, 0};
  }
  // A refused command never gets here, so it leaves the stored block and the caller's buffer
  // unchanged.
  stored_ = block;
  std::memcpy(data, &block, sizeof(block));
  return {STATUS_SUCCESS, sizeof(block)};
}

ULONG TransportStreamFunction::Register(ULONG offset) const {
  std::lock_guard lock(mutex_);
  return offset + 4 <= kWindowSize ? registers_[offset / 4] : 0;
}

SimulatedCard::SimulatedCard(CardOptions options)
    : options_(std::move(options)), chip_(kSubsystemVendor, kSubsystemId), window_(chip_, sim::Bt878::kWindowSize) {
  chip_.Bus().Attach(sim::Eeprom::kAddress, eeprom_);
  chip_.AttachGpio(receiver_);
  for (const sim::Multiplex& multiplex : sim::ShippedMultiplexes()) transmitter_.Add(multiplex);
  if (options_.card_type == 1) {
    // The tuner comes first because the two objects made after it keep hold of it.
    tuner_ = std::make_unique<sim::PllTuner>(kMicrotune36);
    sp7_ = std::make_unique<sim::Sp7>(transmitter_, tuner_.get());
    sp7_->ExpectMicrocode(options_.microcode);
    repeated_tuner_ = std::make_unique<sim::RepeatedDevice>(*sp7_, *tuner_);
    chip_.Bus().Attach(sim::Sp7::kAddress, *sp7_);
    chip_.Bus().Attach(kType1TunerAddress, *repeated_tuner_);
    chip_.AttachGpio(*sp7_);
  } else {
    demod2_ = std::make_unique<sim::Demod2>(transmitter_);
    chip_.Bus().Attach(sim::Demod2::kAddress, *demod2_);
    chip_.AttachGpio(*demod2_);
  }
  physical_device_.DriverKey = KernelPath(kDriverKey);
  physical_device_.Config = &chip_.Config();
}

// The driver must stop before the bus loses the devices it talks to.
SimulatedCard::~SimulatedCard() {
  Stop();
  chip_.Bus().Detach(sim::Eeprom::kAddress);
  chip_.Bus().Detach(sim::Demod2::kAddress);
  chip_.Bus().Detach(sim::Sp7::kAddress);
  chip_.Bus().Detach(kType1TunerAddress);
}

NTSTATUS SimulatedCard::Start() {
  HKEY key = nullptr;
  const std::string driver_data = std::string(kDriverKey) + "\\DriverData";
  if (RegCreateKeyEx(HKEY_LOCAL_MACHINE, driver_data.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                     nullptr, &key, nullptr) == ERROR_SUCCESS) {
    RegCloseKey(key);
  }
  zun::driver::ResetDriverState();
  NTSTATUS status = zun::driver::DriverEntry(&driver_, nullptr);
  if (!NT_SUCCESS(status)) return status;
  kernel::DeviceResources resources{window_.base(), sim::Bt878::kWindowSize, kInterruptLevel, &physical_device_};
  device_ = std::make_unique<kernel::StreamClassDevice>(driver_, resources);
  // Connected before the device starts, so an interrupt raised during its start already reaches
  // the driver.
  chip_.ConnectInterrupt([this] { return device_ != nullptr && device_->ServiceInterrupt(); });
  status = device_->Start();
  if (!NT_SUCCESS(status)) {
    chip_.ConnectInterrupt(nullptr);
    device_.reset();
    return status;
  }
  capture_channel_ = std::make_unique<ks::KernelDeviceChannel>(*device_);
  if (device_observer_) device_observer_(device_.get());
  return STATUS_SUCCESS;
}

// The observer goes first because the capture service ends its streams in that call, while the
// device still works. The channel refers to the device, so it goes before it too. A second call
// does nothing.
void SimulatedCard::Stop() {
  if (device_ == nullptr) return;
  if (device_observer_) device_observer_(nullptr);
  capture_channel_.reset();
  device_->Stop();
  chip_.ConnectInterrupt(nullptr);
  device_.reset();
}

// Returns a copy, and nothing when the locked multiplex is off the air.
std::optional<sim::Multiplex> SimulatedCard::Receiving() const {
  const sim::Multiplex* multiplex = nullptr;
  if (demod2_ != nullptr) multiplex = demod2_->LockedMultiplex();
  if (sp7_ != nullptr && sp7_->Locked()) multiplex = sp7_->Acquired();
  if (multiplex == nullptr || !multiplex->on_air) return std::nullopt;
  return *multiplex;
}

void SimulatedCard::PressRemoteKey(std::uint8_t code) {
  receiver_.Press(code);
  chip_.ExternalPinsChanged();
}

void SimulatedCard::SetVideoSignal(bool present, bool lines625) {
  sim::VideoSignal signal;
  signal.present = present;
  signal.lines625 = lines625;
  chip_.SetVideoSignal(signal);
}

void SimulatedCard::HoldI2cClock(bool hold) {
  chip_.Bus().HoldClockLow(hold);
}

}  // namespace zun::devicehost
