/*
 * Points the string at the source without copying, so the source must outlive it; lengths are in
 * bytes, and MaximumLength includes the terminator.
 */
#include "kernel/ntdef.h"

void RtlInitUnicodeString(PUNICODE_STRING destination, PCWSTR source) {
  std::size_t length = 0;
  if (source != nullptr) {
    while (source[length] != 0) ++length;
  }
  destination->Buffer = const_cast<PWSTR>(source);
  destination->Length = static_cast<USHORT>(length * sizeof(WCHAR));
  destination->MaximumLength = source == nullptr ? 0 : static_cast<USHORT>((length + 1) * sizeof(WCHAR));
}
