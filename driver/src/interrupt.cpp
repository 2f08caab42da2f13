// The interrupt path: the interrupt routine acknowledges what it handles and queues the
// DPC, which lets the capture engine complete and reload the finished slots.
#include <atomic>

#include "capture_engine.h"
#include "driver_entry.h"
#include "kernel/registers.h"
#include "kernel/time.h"
#include "register_map.h"

namespace zun::driver {
namespace {

constexpr ULONG kRiscInterrupt = 1u << 11;
// FBUS, FTRGT, FDSR, PPERR, RIPERR, PABORT, OCERR and SCERR: acknowledged and ignored.
constexpr ULONG kErrorBits = 0xFF000;
constexpr ULONG kD3 = PowerDeviceD3;

}  // namespace

BOOLEAN AdapterInterrupt(PVOID device_extension) {
  auto& adapter = *static_cast<AdapterExtension*>(device_extension);
  std::atomic_ref<UCHAR> ready(adapter.interrupt_ready);
  std::atomic_ref<ULONG> pending(adapter.dpc_pending);
  if (std::atomic_ref<ULONG>(adapter.device_power_state).load() == kD3 || ready.load() == 0 ||
      adapter.register_base == nullptr) {
    return FALSE;
  }
  ready.store(0);
  auto* int_stat = reinterpret_cast<volatile ULONG*>(adapter.register_base + reg::INT_STAT);
  auto* int_mask = reinterpret_cast<volatile ULONG*>(adapter.register_base + reg::INT_MASK);
  const ULONG status = READ_REGISTER_ULONG(int_stat) & READ_REGISTER_ULONG(int_mask);
  // Only the bits this routine handles are acknowledged: the I2C engine waits for its
  // own completion bit and clears it itself.
  const ULONG handled = status & (kRiscInterrupt | kErrorBits);
  if (handled == 0) {
    ready.store(1);
    return FALSE;
  }
  WRITE_REGISTER_ULONG(int_stat, handled);
  if ((handled & kRiscInterrupt) != 0 && pending.load() == 0) {
    WRITE_REGISTER_ULONG(int_mask, 0);  // everything masked until the DPC has run
    pending.store(1);
    if (KeInsertQueueDpc(&adapter.dpc, nullptr, nullptr)) {
      LARGE_INTEGER frequency;
      adapter.last_dpc_time = KeQueryPerformanceCounter(&frequency).QuadPart;
    }
  }
  ready.store(1);
  return TRUE;
}

void AdapterInterruptDpc(PKDPC, PVOID context, PVOID, PVOID) {
  auto& adapter = *static_cast<AdapterExtension*>(context);
  std::atomic_ref<ULONG>(adapter.dpc_pending).store(0);
  if (std::atomic_ref<ULONG>(adapter.device_power_state).load() == kD3 || adapter.capture == nullptr) return;
  adapter.capture->ServiceRing();
}

}  // namespace zun::driver
