// Base definitions of the kernel substitute: counted strings and the memory helpers a
// driver uses. The integer types come from win/types.h, the status codes from the
// kernel-streaming protocol (ks/structures.h), since they travel back to user mode.
#pragma once

#include <cstddef>
#include <cstring>

#include "ks/structures.h"
#include "win/types.h"

using PUCHAR = UCHAR*;
using PUSHORT = USHORT*;
using PULONG = ULONG*;
using PLONG = LONG*;
using PHANDLE = HANDLE*;
using PLARGE_INTEGER = LARGE_INTEGER*;
using CCHAR = char;
using ACCESS_MASK = ULONG;
using WCHAR = char16_t;
using PWSTR = WCHAR*;
using PCWSTR = const WCHAR*;

// A counted UTF-16 string; Length and MaximumLength are in bytes.
struct UNICODE_STRING {
  USHORT Length;
  USHORT MaximumLength;
  PWSTR Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;

void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source);

#define RtlZeroMemory(destination, length) std::memset((destination), 0, (length))
#define RtlFillMemory(destination, length, fill) std::memset((destination), (fill), (length))
#define RtlCopyMemory(destination, source, length) std::memcpy((destination), (source), (length))
#define RtlMoveMemory(destination, source, length) std::memmove((destination), (source), (length))

// The address of the structure of `type` whose member `field` lies at `address`.
#define CONTAINING_RECORD(address, type, field) \
  (reinterpret_cast<type*>(reinterpret_cast<char*>(address) - offsetof(type, field)))
