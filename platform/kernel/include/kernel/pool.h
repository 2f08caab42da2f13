// Pool memory with tags. Every block is counted under its tag, so a leak report lists
// what a driver still holds, and a test can make the Nth allocation from now fail to see
// how a driver copes with an empty pool.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel/ntdef.h"

enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };

// Paged pool at DISPATCH_LEVEL or above is a fault (and fails). Null when the pool is
// exhausted or the failure of this allocation was asked for.
PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T size, ULONG tag);
// Freeing a block that is not live, or with a tag it was not allocated with, is a fault.
void ExFreePoolWithTag(PVOID block, ULONG tag);
void ExFreePool(PVOID block);

namespace zun::kernel {

// The tag whose bytes in memory read `text` ("Kinp" is stored as 'K','i','n','p').
constexpr ULONG PoolTag(const char (&text)[5]) {
  return static_cast<ULONG>(static_cast<unsigned char>(text[0])) |
         static_cast<ULONG>(static_cast<unsigned char>(text[1])) << 8 |
         static_cast<ULONG>(static_cast<unsigned char>(text[2])) << 16 |
         static_cast<ULONG>(static_cast<unsigned char>(text[3])) << 24;
}
std::string PoolTagText(ULONG tag);

struct PoolBlock {
  ULONG tag;
  POOL_TYPE type;
  SIZE_T size;
  std::uint64_t serial;  // allocation order, from 1
};

// The blocks allocated and not freed, in allocation order; all tags, or only `tag`.
std::vector<PoolBlock> OutstandingPoolBlocks();
std::vector<PoolBlock> OutstandingPoolBlocks(ULONG tag);
// One line per outstanding block ("leak: tag Kinp, 48 bytes, non-paged, #12"), empty
// when nothing is outstanding.
std::string PoolLeakReport(ULONG tag);
// Reports a kPoolLeak fault with the leak report when blocks of `tag` are outstanding;
// true when there were none.
bool CheckPoolLeaks(ULONG tag);

// Makes the nth allocation from now (1 = the next one) fail; 0 cancels.
void FailNthPoolAllocation(std::uint64_t n);

}  // namespace zun::kernel
