// Power transitions: the chip loses its registers in D3, so the registers the driver
// depends on are saved before D3 and written back after D0, and the chip's PCI power
// state is switched through its power-management register.
#include <atomic>
#include <iterator>

#include "capture_engine.h"
#include "driver_entry.h"
#include "kernel/registers.h"
#include "power.h"
#include "register_map.h"

namespace zun::driver {
namespace {

constexpr ULONG kPowerControlOffset = 0x50;  // the power-management register in configuration space
constexpr ULONG kPciPowerD0 = 0;
constexpr ULONG kPciPowerD3 = 3;
constexpr ULONG kPowerStateBits = 0x3;
constexpr ULONG kDmaEnables = 0x3;  // FIFO_ENABLE and RISC_ENABLE

// Restore order, by index into the save order: up to WC_DOWN, then the PLL, the clock
// source after it, the capture registers, the interrupt registers and the rest.
constexpr ULONG kPll[] = {reg::PLL_F_LO, reg::PLL_F_HI, reg::PLL_XCI};
constexpr ULONG kAfterPll[] = {reg::TGLB,         reg::TGCTRL,       reg::VTOTAL_LO, reg::VTOTAL_HI,
                               reg::COLOR_FMT,    reg::COLOR_CTL,    reg::CAP_CTL,   reg::VBI_PACK_SIZE,
                               reg::VBI_PACK_DEL, reg::FCAP,         reg::DVSIF,     reg::INT_STAT,
                               reg::INT_MASK,     reg::GPIO_DMA_CTL, reg::I2C,       reg::RISC_STRT_ADD,
                               reg::GPIO_OUT_EN,  reg::RISC_COUNT,   reg::GPIO_DATA};
static_assert(kSavedRegisterCount == sizeof(DriverState::power_save) / sizeof(ULONG));

void SetPciPowerState(AdapterExtension& adapter, ULONG state) {
  ULONG control = 0;
  PciConfigTransfer(adapter.physical_device, true, &control, kPowerControlOffset, sizeof(control));
  control = (control & ~kPowerStateBits) | state;
  PciConfigTransfer(adapter.physical_device, false, &control, kPowerControlOffset, sizeof(control));
}

volatile ULONG* Register(AdapterExtension& adapter, ULONG offset) {
  return reinterpret_cast<volatile ULONG*>(adapter.register_base + offset);
}

std::size_t IndexOf(ULONG offset) {
  for (std::size_t i = 0; i < std::size(kSavedRegisters); ++i) {
    if (kSavedRegisters[i] == offset) return i;
  }
  return 0;
}

void Save(AdapterExtension& adapter) {
  DriverState& driver = Driver();
  for (std::size_t i = 0; i < std::size(kSavedRegisters); ++i) {
    driver.power_save[i] = READ_REGISTER_ULONG(Register(adapter, kSavedRegisters[i]));
  }
  driver.power_saved = 1;
}

void Restore(AdapterExtension& adapter) {
  DriverState& driver = Driver();
  if (driver.power_saved == 0) return;
  driver.power_saved = 0;
  auto write = [&](ULONG offset) {
    ULONG value = driver.power_save[IndexOf(offset)];
    // The chip comes back quiet: DMA and interrupts stay off until capture restarts.
    if (offset == reg::GPIO_DMA_CTL) value &= ~kDmaEnables;
    if (offset == reg::INT_MASK) value = 0;
    WRITE_REGISTER_ULONG(Register(adapter, offset), value);
  };
  for (ULONG offset : kSavedRegisters) {
    write(offset);
    if (offset == reg::WC_DOWN) break;
  }
  for (ULONG offset : kPll) write(offset);
  for (ULONG offset : kAfterPll) write(offset);
}

bool AnyStreamRunning(AdapterExtension& adapter) {
  for (PVOID entry : adapter.streams) {
    auto* stream = static_cast<StreamExtension*>(entry);
    if (stream != nullptr && stream->state == KSSTATE_RUN) return true;
  }
  return false;
}

}  // namespace

void AdapterChangePowerState(PHW_STREAM_REQUEST_BLOCK srb) {
  auto& adapter = *static_cast<AdapterExtension*>(srb->HWDeviceExtension);
  const DEVICE_POWER_STATE state = srb->CommandData.DeviceState;
  switch (state) {
    case PowerDeviceD0: {
      std::atomic_ref<ULONG>(adapter.device_power_state).store(state);
      SetPciPowerState(adapter, kPciPowerD0);
      Restore(adapter);
      if (adapter.capture != nullptr && AnyStreamRunning(adapter)) {
        KIRQL old_irql;
        KeRaiseIrql(DISPATCH_LEVEL, &old_irql);
        adapter.capture->StartCapture();
        KeLowerIrql(old_irql);
      }
      break;
    }
    case PowerDeviceD3: {
      Save(adapter);
      // Nothing may run on the chip while it loses power: DMA stops and interrupts are
      // masked before the state changes.
      if (adapter.capture != nullptr) adapter.capture->Halt();
      KeRemoveQueueDpc(&adapter.dpc);
      std::atomic_ref<ULONG>(adapter.device_power_state).store(state);
      WRITE_REGISTER_ULONG(Register(adapter, reg::TGCTRL), 0);
      SetPciPowerState(adapter, kPciPowerD3);
      break;
    }
    default:
      // A refused state leaves the stored one as it was.
      srb->Status = STATUS_NOT_IMPLEMENTED;
      break;
  }
}

}  // namespace zun::driver
