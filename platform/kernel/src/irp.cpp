/*
 * Allocates IRPs with a single built-in stack location and completes them before IoCallDriver
 * returns. A caller allocates an IRP, fills its stack location, may set a completion routine,
 * calls the driver and frees the IRP. PCI configuration reads and writes are carried out; other
 * requests end with STATUS_NOT_SUPPORTED.
 */
#include "kernel/irp.h"

#include "kernel/pool.h"

namespace {

constexpr ULONG kIrpTag = zun::kernel::PoolTag("Irp ");

}  // namespace

PIRP IoAllocateIrp(CCHAR, BOOLEAN) {
  auto* irp = static_cast<PIRP>(ExAllocatePoolWithTag(NonPagedPool, sizeof(IRP), kIrpTag));
  if (irp != nullptr) RtlZeroMemory(irp, sizeof(IRP));
  return irp;
}

void IoFreeIrp(PIRP irp) {
  if (irp != nullptr) ExFreePoolWithTag(irp, kIrpTag);
}

PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp) {
  return &irp->Stack;
}

// The three BOOLEAN arguments are ignored, so the routine is called whatever the status.
void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context, BOOLEAN, BOOLEAN, BOOLEAN) {
  irp->Stack.CompletionRoutine = routine;
  irp->Stack.Context = context;
}

NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp) {
  IO_STACK_LOCATION& stack = irp->Stack;
  ULONG transferred = 0;
  NTSTATUS status = STATUS_NOT_SUPPORTED;
  const bool config_request = stack.MajorFunction == IRP_MJ_PNP &&
                              (stack.MinorFunction == IRP_MN_READ_CONFIG || stack.MinorFunction == IRP_MN_WRITE_CONFIG);
  if (config_request && device != nullptr && device->Config != nullptr &&
      stack.ReadWriteConfig.WhichSpace == PCI_WHICHSPACE_CONFIG) {
    auto& config = *device->Config;
    const auto& request = stack.ReadWriteConfig;
    transferred = stack.MinorFunction == IRP_MN_READ_CONFIG
                      ? config.ReadConfig(request.Offset, request.Buffer, request.Length)
                      : config.WriteConfig(request.Offset, request.Buffer, request.Length);
    // The bus driver fails a transfer that did not move every byte it was asked for.
    status = transferred == request.Length ? STATUS_SUCCESS : STATUS_UNSUCCESSFUL;
  }
  irp->IoStatus.Status = status;
  irp->IoStatus.Information = transferred;
  // The status block is filled by now for the routine to read. Nothing in the IRP is touched
  // afterwards, so the routine may free it.
  if (stack.CompletionRoutine != nullptr) stack.CompletionRoutine(device, irp, stack.Context);
  return status;
}
