// Physical memory as a device sees it: word fetches over scattered pages, refused
// fetches, and words a processor stores while the device fetches them.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "kernel/physical_memory.h"

namespace {

using zun::kernel::FetchPhysicalWords;
using zun::kernel::kPageSize;
using zun::kernel::PageLayout;
using zun::kernel::PhysicalMapping;
using zun::kernel::StoreDeviceWords;

struct PageBuffer {
  explicit PageBuffer(std::size_t pages) : bytes(pages * kPageSize) {
    data = static_cast<ULONG*>(std::aligned_alloc(kPageSize, bytes));
  }
  ~PageBuffer() { std::free(data); }
  std::size_t bytes;
  ULONG* data;
};

TEST(PhysicalMemory, WordFetchesFollowThePagesAndRefuseWhatIsNotMapped) {
  PageBuffer buffer(3);
  PhysicalMapping mapping(buffer.data, buffer.bytes, PageLayout::kScattered, 5);
  std::vector<ULONG> words(buffer.bytes / sizeof(ULONG));
  for (std::size_t i = 0; i < words.size(); ++i) words[i] = static_cast<ULONG>(i * 2654435761u);
  StoreDeviceWords(buffer.data, words.data(), buffer.bytes);

  // A run of words from each page, read at the page's own physical address.
  for (std::size_t page = 0; page < 3; ++page) {
    const std::size_t first = page * kPageSize / sizeof(ULONG) + 1000;
    ULONG fetched[8] = {};
    ASSERT_TRUE(FetchPhysicalWords(mapping.PhysicalOf(buffer.data + first), fetched, 8));
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(fetched[i], words[first + i]);
  }
  ULONG word = 0;
  EXPECT_FALSE(FetchPhysicalWords(mapping.PhysicalOf(buffer.data) + 2, &word, 1));  // not a word boundary

  // Only the first bytes of a page mapped: a fetch running past them reads nothing.
  PageBuffer partial(1);
  partial.data[0] = partial.data[1] = 0;
  PhysicalMapping short_mapping(partial.data, 8, PageLayout::kContiguous);
  ULONG two[2] = {};
  EXPECT_TRUE(FetchPhysicalWords(short_mapping.PhysicalOf(partial.data), two, 2));
  EXPECT_FALSE(FetchPhysicalWords(short_mapping.PhysicalOf(partial.data), two, 3));
}

// A processor rewrites a program and then the jump that leads to it while a device
// fetches the jump: a device that finds the new jump finds the new program too.
TEST(PhysicalMemory, ADeviceThatSeesAJumpSeesTheProgramStoredBeforeIt) {
  PageBuffer buffer(1);
  PhysicalMapping mapping(buffer.data, buffer.bytes, PageLayout::kContiguous);
  constexpr std::size_t kProgramWords = 64;
  constexpr std::size_t kJump = kProgramWords;
  const ULONG zeros[kProgramWords + 1] = {};
  StoreDeviceWords(buffer.data, zeros, sizeof(zeros));
  const ULONGLONG physical = mapping.PhysicalOf(buffer.data);
  constexpr ULONG kRounds = 200;

  std::atomic<bool> mismatch{false};
  std::thread device([&] {
    ULONG seen = 0;
    while (seen < kRounds) {
      ULONG jump = 0;
      ASSERT_TRUE(FetchPhysicalWords(physical + 4 * kJump, &jump, 1));
      if (jump == seen) continue;
      seen = jump;
      ULONG program[kProgramWords];
      ASSERT_TRUE(FetchPhysicalWords(physical, program, kProgramWords));
      // Program words of an older round may still be there only if a newer round
      // has begun; none may be older than the jump that was seen.
      for (ULONG value : program) {
        if (value < seen) mismatch = true;
      }
    }
  });
  for (ULONG round = 1; round <= kRounds; ++round) {
    std::vector<ULONG> program(kProgramWords, round);
    StoreDeviceWords(buffer.data, program.data(), program.size() * sizeof(ULONG));
    StoreDeviceWords(buffer.data + kJump, &round, sizeof(round));
  }
  device.join();
  EXPECT_FALSE(mismatch);
}

}  // namespace
