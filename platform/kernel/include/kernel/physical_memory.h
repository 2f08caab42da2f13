// Physical memory as bus masters see it. A buffer a driver hands to its device is mapped
// page by page onto physical page frames, in one of several layouts (one contiguous run,
// the pages in reverse order, or scattered 4 KiB runs), so a driver's scatter/gather
// handling meets the same page runs it would meet on a machine. A device model reads
// and writes through physical addresses; an access that touches any byte outside mapped
// memory does nothing and is reported to the caller, which records it as a DMA fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/ntdef.h"

namespace zun::kernel {

inline constexpr ULONG kPageSize = 4096;

enum class PageLayout {
  kContiguous,  // the buffer's pages follow each other in physical memory
  kReversed,    // each page lies one page below the one before it
  kScattered,   // every page on a frame of its own, in a shuffled order with holes
};

// Maps [base, base + length) for the object's lifetime. Only the bytes of the range are
// reachable through the physical addresses; the rest of the first and last page is not.
class PhysicalMapping {
 public:
  PhysicalMapping(void* base, std::size_t length, PageLayout layout, std::uint32_t seed = 1);
  ~PhysicalMapping();
  PhysicalMapping(const PhysicalMapping&) = delete;
  PhysicalMapping& operator=(const PhysicalMapping&) = delete;

  // The physical address of `address`, which must lie inside the mapping.
  ULONGLONG PhysicalOf(const void* address) const;
  // The frames of the mapping's pages, in virtual order.
  const std::vector<ULONGLONG>& Frames() const { return frames_; }

 private:
  std::uintptr_t base_;
  std::size_t length_;
  std::uintptr_t first_page_;
  std::vector<ULONGLONG> frames_;
};

// The physical address of `address` and, in `run_length`, the bytes from there that are
// both mapped and physically contiguous. False (0 and 0) for memory that is not mapped.
bool TranslateVirtual(const void* address, ULONGLONG* physical, ULONG* run_length);

// Bus-master transfers; false and nothing moved when any byte is not mapped.
bool WritePhysical(ULONGLONG physical, const void* data, std::size_t length);
bool ReadPhysical(ULONGLONG physical, void* data, std::size_t length);

// Memory that a device reads while it runs (a program in a common buffer, rewritten
// between the device's fetches). The processor stores whole 32-bit words, in order:
// a device that fetches a word also sees every word stored before it. `destination`
// and `length` are multiples of 4.
void StoreDeviceWords(void* destination, const void* words, std::size_t length);
// A device's fetch of whole 32-bit words from [physical, physical + 4 * count), the
// counterpart of StoreDeviceWords; false and nothing read when a byte is not mapped or
// the address is not a multiple of 4.
bool FetchPhysicalWords(ULONGLONG physical, ULONG* words, std::size_t count);

}  // namespace zun::kernel
