/*
 * Gives host buffers physical addresses of their own and translates between the two, so a
 * simulated device can reach memory by physical address. A PhysicalMapping assigns a frame to each
 * host page it touches and registers itself in one shared table, by frame for physical access and
 * by host range for virtual translation. Transfers hold the table's lock shared while they copy,
 * and mappings take it exclusively to come and go, so a mapping cannot be removed in the middle of
 * a copy.
 */
#include "kernel/physical_memory.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <shared_mutex>

namespace zun::kernel {
namespace {

// Frame numbers are handed out from here on, never twice in a process.
constexpr ULONGLONG kFirstFrame = 0x10000;  // 256 MB

// What a physical frame holds: the host bytes of its page that belong to the mapping.
struct Frame {
  std::uintptr_t page;  // host address of the page's first byte
  // These differ from the page's own bounds where the buffer starts or ends inside the page.
  std::uintptr_t low;   // mapped bytes: [low, high)
  std::uintptr_t high;
};

// A mapping by its host range, for translation from virtual addresses.
struct Range {
  std::uintptr_t end;
  // Not owned; the mapping must stay at this address until its destructor removes the entry.
  const PhysicalMapping* mapping;
};

// The frames map is keyed by frame number, the ranges map by a mapping's first host byte.
struct Memory {
  std::shared_mutex mutex;
  std::map<ULONGLONG, Frame> frames;
  std::map<std::uintptr_t, Range> ranges;
  std::atomic<ULONGLONG> next_frame{kFirstFrame};
};

Memory& TheMemory() {
  static Memory memory;
  return memory;
}

// Copies between host memory and [physical, physical + length); false when a byte is
// not mapped (then nothing is copied).
template <typename Copy>
bool Transfer(ULONGLONG physical, std::size_t length, Copy copy) {
  Memory& memory = TheMemory();
  std::shared_lock lock(memory.mutex);
  struct Piece {
    std::uintptr_t host;
    std::size_t offset;
    std::size_t size;
  };
  std::vector<Piece> pieces;
  std::size_t done = 0;
  while (done < length) {
    const ULONGLONG address = physical + done;
    const auto found = memory.frames.find(address / kPageSize);
    if (found == memory.frames.end()) return false;
    const std::uintptr_t host = found->second.page + address % kPageSize;
    // A piece ends at the page boundary: with 4096-byte pages, 200 bytes from page offset 4000
    // split into 96 and 104.
    const std::size_t size = std::min<std::size_t>(length - done, kPageSize - address % kPageSize);
    if (host < found->second.low || host + size > found->second.high) return false;
    pieces.push_back({host, done, size});
    done += size;
  }
  for (const Piece& piece : pieces) copy(piece.host, piece.offset, piece.size);
  return true;
}

}  // namespace

PhysicalMapping::PhysicalMapping(void* base, std::size_t length, PageLayout layout, std::uint32_t seed)
    : base_(reinterpret_cast<std::uintptr_t>(base)), length_(length) {
  first_page_ = base_ / kPageSize * kPageSize;
  // With 4096-byte pages, base 0x1F00 and length 0x200 give first_page_ 0x1000 and 2 pages, as the
  // buffer crosses 0x2000.
  const std::size_t pages = length == 0 ? 0 : (base_ + length - first_page_ + kPageSize - 1) / kPageSize;
  Memory& memory = TheMemory();
  // Scattered pages take frames from a range twice their number, so runs break up.
  const std::size_t span = layout == PageLayout::kScattered ? 2 * pages : pages;
  // The one spare frame keeps frames of different mappings from being neighbours, so a transfer
  // running off one mapping cannot continue into the next.
  const ULONGLONG first_frame = memory.next_frame.fetch_add(span + 1);
  frames_.resize(pages);
  switch (layout) {
    case PageLayout::kContiguous:
      for (std::size_t i = 0; i < pages; ++i) frames_[i] = first_frame + i;
      break;
    case PageLayout::kReversed:
      // Three pages from frame 100 get 102, 101, 100, so no run extends past one page.
      for (std::size_t i = 0; i < pages; ++i) frames_[i] = first_frame + pages - 1 - i;
      break;
    case PageLayout::kScattered: {
      std::vector<ULONGLONG> pool(span);
      std::iota(pool.begin(), pool.end(), first_frame);
      // The same seed and page count give the same scatter pattern, relative to first_frame.
      std::mt19937 random(seed);
      std::shuffle(pool.begin(), pool.end(), random);
      std::copy_n(pool.begin(), pages, frames_.begin());
      break;
    }
  }
  std::unique_lock lock(memory.mutex);
  for (std::size_t i = 0; i < pages; ++i) {
    const std::uintptr_t page = first_page_ + i * kPageSize;
    // The first and last page are clipped to the buffer, so transfers cannot touch other host data
    // on those pages.
    memory.frames[frames_[i]] = Frame{page, std::max(page, base_), std::min(page + kPageSize, base_ + length_)};
  }
  if (length_ != 0) memory.ranges[base_] = Range{base_ + length_, this};
}

PhysicalMapping::~PhysicalMapping() {
  Memory& memory = TheMemory();
  std::unique_lock lock(memory.mutex);
  for (ULONGLONG frame : frames_) memory.frames.erase(frame);
  memory.ranges.erase(base_);
}

// The address must lie inside the mapping, since its page number indexes frames_ directly.
ULONGLONG PhysicalMapping::PhysicalOf(const void* address) const {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  return frames_[(at - first_page_) / kPageSize] * kPageSize + at % kPageSize;
}

// Also measures how many bytes from the address on are physically contiguous. For a page-aligned
// buffer with frames 7, 8 and 20 and 4096-byte pages, an address 100 bytes in gives a run of 8192
// - 100 = 8092. Both results are zero when the address is not mapped.
bool TranslateVirtual(const void* address, ULONGLONG* physical, ULONG* run_length) {
  *physical = 0;
  *run_length = 0;
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  Memory& memory = TheMemory();
  std::shared_lock lock(memory.mutex);
  // This finds the first range that starts after the address, so the one before it is the
  // candidate.
  auto it = memory.ranges.upper_bound(at);
  if (it == memory.ranges.begin()) return false;
  --it;
  if (at >= it->second.end) return false;
  const PhysicalMapping& mapping = *it->second.mapping;
  const std::uintptr_t first_page = it->first / kPageSize * kPageSize;
  std::size_t page = (at - first_page) / kPageSize;
  const auto& frames = mapping.Frames();
  *physical = frames[page] * kPageSize + at % kPageSize;
  std::uintptr_t run_end = std::min<std::uintptr_t>(first_page + (page + 1) * kPageSize, it->second.end);
  // While run_end is short of the range's end another page follows, which keeps page + 1 inside
  // frames.
  while (run_end < it->second.end && frames[page + 1] == frames[page] + 1) {
    ++page;
    run_end = std::min<std::uintptr_t>(first_page + (page + 1) * kPageSize, it->second.end);
  }
  *run_length = static_cast<ULONG>(run_end - at);
  return true;
}

bool WritePhysical(ULONGLONG physical, const void* data, std::size_t length) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  return Transfer(physical, length, [bytes](std::uintptr_t host, std::size_t offset, std::size_t size) {
    std::memcpy(reinterpret_cast<void*>(host), bytes + offset, size);
  });
}

bool ReadPhysical(ULONGLONG physical, void* data, std::size_t length) {
  auto* bytes = static_cast<std::uint8_t*>(data);
  return Transfer(physical, length, [bytes](std::uintptr_t host, std::size_t offset, std::size_t size) {
    std::memcpy(bytes + offset, reinterpret_cast<const void*>(host), size);
  });
}

// The destination must be word-aligned, while the source need not be, hence the memcpy. Each
// release store pairs with the acquire load in FetchPhysicalWords: a reader that sees a word also
// sees the words stored before it. Bytes beyond the last whole word are not stored.
void StoreDeviceWords(void* destination, const void* words, std::size_t length) {
  auto* target = static_cast<ULONG*>(destination);
  const auto* source = static_cast<const UCHAR*>(words);
  for (std::size_t i = 0; i < length / sizeof(ULONG); ++i) {
    ULONG word;
    std::memcpy(&word, source + i * sizeof(ULONG), sizeof(word));
    std::atomic_ref<ULONG>(target[i]).store(word, std::memory_order_release);
  }
}

bool FetchPhysicalWords(ULONGLONG physical, ULONG* words, std::size_t count) {
  if (physical % sizeof(ULONG) != 0) return false;
  // Frames map whole host pages, so a word-aligned physical address is word-aligned on
  // the host and no word straddles two pieces.
  return Transfer(physical, count * sizeof(ULONG), [words](std::uintptr_t host, std::size_t offset, std::size_t size) {
    auto* source = reinterpret_cast<ULONG*>(host);
    for (std::size_t i = 0; i < size / sizeof(ULONG); ++i) {
      words[offset / sizeof(ULONG) + i] = std::atomic_ref<ULONG>(source[i]).load(std::memory_order_acquire);
    }
  });
}

}  // namespace zun::kernel
