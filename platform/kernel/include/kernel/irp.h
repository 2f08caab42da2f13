// I/O request packets, as far as a driver builds them for its bus driver: plug-and-play
// requests that read or write the PCI configuration space of the physical device object.
// The bus driver of the simulated card answers at once: the completion routine runs
// before IoCallDriver returns, and the status reports whether every byte was transferred.
#pragma once

#include "com/guid.h"
#include "kernel/device.h"
#include "kernel/ntdef.h"

inline constexpr UCHAR IRP_MJ_PNP = 0x1B;
inline constexpr UCHAR IRP_MN_READ_CONFIG = 0x0F;
inline constexpr UCHAR IRP_MN_WRITE_CONFIG = 0x10;
inline constexpr UCHAR IRP_MN_QUERY_INTERFACE = 0x08;
inline constexpr ULONG PCI_WHICHSPACE_CONFIG = 0;

// The header of an interface one driver hands another (IRP_MN_QUERY_INTERFACE).
struct INTERFACE {
  USHORT Size;
  USHORT Version;
  PVOID Context;
  void (*InterfaceReference)(PVOID context);
  void (*InterfaceDereference)(PVOID context);
};
using PINTERFACE = INTERFACE*;

inline constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = static_cast<NTSTATUS>(0xC0000016u);

struct IRP;
using PIRP = IRP*;
using PIO_COMPLETION_ROUTINE = NTSTATUS (*)(PDEVICE_OBJECT device, PIRP irp, PVOID context);

struct IO_STATUS_BLOCK {
  NTSTATUS Status;
  ULONG_PTR Information;
};

struct IO_STACK_LOCATION {
  UCHAR MajorFunction;
  UCHAR MinorFunction;
  struct {
    ULONG WhichSpace;
    PVOID Buffer;
    ULONG Offset;
    ULONG Length;
  } ReadWriteConfig;
  struct {
    const GUID* InterfaceType;
    USHORT Size;  // the bytes of the caller's interface structure
    USHORT Version;
    PINTERFACE Interface;
    PVOID InterfaceSpecificData;
  } QueryInterface;
  PIO_COMPLETION_ROUTINE CompletionRoutine;
  PVOID Context;
};
using PIO_STACK_LOCATION = IO_STACK_LOCATION*;

struct IRP {
  IO_STATUS_BLOCK IoStatus;
  IO_STACK_LOCATION Stack;
};

// Null when the pool is exhausted.
PIRP IoAllocateIrp(CCHAR stack_size, BOOLEAN charge_quota);
void IoFreeIrp(PIRP irp);
PIO_STACK_LOCATION IoGetNextIrpStackLocation(PIRP irp);
void IoSetCompletionRoutine(PIRP irp, PIO_COMPLETION_ROUTINE routine, PVOID context, BOOLEAN on_success,
                            BOOLEAN on_error, BOOLEAN on_cancel);
// Sends the request to the device's bus side and returns its final status (a driver
// must still be ready for STATUS_PENDING, as a real bus driver may answer so). Only configuration reads and writes are
// served; anything else completes with STATUS_NOT_SUPPORTED.
NTSTATUS IoCallDriver(PDEVICE_OBJECT device, PIRP irp);
