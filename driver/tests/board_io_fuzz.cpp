// Board-I/O requests with arbitrary blocks through the in-process channel: the first
// byte picks the property and the direction, the rest is the block. Nothing may crash,
// read outside a block or leave a request uncompleted.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "driver_entry.h"
#include "kernel/registers.h"
#include "kernel/stream_class.h"
#include "ks/board_io.h"
#include "ks/kernel_channel.h"
#include "sim/chip/bt878.h"
#include "sim/chip/eeprom.h"
#include "win/clock.h"

namespace {

// The card lives until the process ends: the driver's pool is a process-wide object that
// static destruction would tear down under it.
struct Card {
  Card() {
    chip.Bus().Attach(zun::sim::Eeprom::kAddress, eeprom);
    physical_device.Config = &chip.Config();
    zun::driver::DriverEntry(&driver, nullptr);
    host = std::make_unique<zun::kernel::StreamClassDevice>(
        driver, zun::kernel::DeviceResources{window.base(), zun::sim::Bt878::kWindowSize, 11, &physical_device});
    host->Start();
    channel = std::make_unique<zun::ks::KernelDeviceChannel>(*host);
  }
  zun::win::VirtualClock clock;
  zun::win::ScopedClock scoped_clock{clock};
  zun::sim::Bt878 chip;
  zun::kernel::ScopedDeviceWindow window{chip, zun::sim::Bt878::kWindowSize};
  zun::sim::Eeprom eeprom;
  DEVICE_OBJECT physical_device;
  DRIVER_OBJECT driver;
  std::unique_ptr<zun::kernel::StreamClassDevice> host;
  std::unique_ptr<zun::ks::KernelDeviceChannel> channel;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Card& card = *new Card;
  if (size < 1) return 0;
  const ULONG ids[] = {KSPROPERTY_BOARDIO_GPIO, KSPROPERTY_BOARDIO_I2C, KSPROPERTY_BOARDIO_REGISTER, 3};
  const ULONG sizes[] = {sizeof(BOARDIO_GPIO_BLOCK), sizeof(BOARDIO_I2C_BLOCK), sizeof(BOARDIO_REGISTER_BLOCK), 40};
  const int which = data[0] & 3;
  const ULONG flags = (data[0] & 4) != 0 ? KSPROPERTY_TYPE_GET : KSPROPERTY_TYPE_SET;
  // The block as sent, cut or padded to a length the first byte's high bits choose.
  const ULONG length = (data[0] & 8) != 0 ? static_cast<ULONG>(std::min<std::size_t>(size - 1, 400)) : sizes[which];
  std::vector<std::uint8_t> block(std::max<ULONG>(length, sizeof(KSPROPERTY)), 0);
  std::memcpy(block.data(), data + 1, std::min<std::size_t>(size - 1, block.size()));
  const KSPROPERTY header{KSPROPSETID_BoardIo, ids[which], flags};
  std::memcpy(block.data(), &header, sizeof(header));
  std::vector<std::uint8_t> output(block);
  card.channel->Property(block.data(), static_cast<ULONG>(block.size()), output.data(), static_cast<ULONG>(length));
  return 0;
}
