/*
 * Backs pool allocations with malloc and keeps a table of the live blocks, so that bad frees and
 * leaks can be detected. Allocation adds an entry, a free must find it and match its tag, and the
 * leak functions list what remains. One mutex guards all of this state, and it is not held while a
 * fault is reported.
 */
#include "kernel/pool.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "kernel/fault.h"
#include "kernel/irql.h"

namespace {

struct PoolState {
  std::mutex mutex;
  std::map<const void*, zun::kernel::PoolBlock> live;
  std::uint64_t serial = 0;
  std::uint64_t fail_countdown = 0;  // 0: no failure asked for
};

PoolState& Pool() {
  static PoolState state;
  return state;
}

const char* TypeName(POOL_TYPE type) {
  return type == PagedPool ? "paged" : "non-paged";
}

}  // namespace

PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T size, ULONG tag) {
  if (type == PagedPool && KeGetCurrentIrql() >= DISPATCH_LEVEL) {
    zun::kernel::ReportFault(zun::kernel::FaultKind::kIrqlTooHigh,
                             "paged pool allocated at IRQL " + std::to_string(KeGetCurrentIrql()));
    return nullptr;
  }
  PoolState& pool = Pool();
  std::lock_guard lock(pool.mutex);
  // After FailNthPoolAllocation(3) the count goes 2, 1, 0: two allocations pass, the third returns
  // null and later ones pass again.
  if (pool.fail_countdown != 0 && --pool.fail_countdown == 0) return nullptr;
  // A request of zero bytes still gets a distinct address, while its recorded size stays 0.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) return nullptr;
  pool.live.emplace(block, zun::kernel::PoolBlock{tag, type, size, ++pool.serial});
  return block;
}

namespace {

// A null tag skips the tag check, as ExFreePool needs. After a reported fault the block is left as
// it was.
void FreeBlock(PVOID block, const ULONG* tag) {
  if (block == nullptr) return;
  PoolState& pool = Pool();
  std::unique_lock lock(pool.mutex);
  auto it = pool.live.find(block);
  if (it == pool.live.end()) {
    lock.unlock();
    zun::kernel::ReportFault(zun::kernel::FaultKind::kPoolBadFree, "free of a block that is not allocated");
    return;
  }
  if (tag != nullptr && it->second.tag != *tag) {
    // Built before unlocking, because another thread could then free the block and invalidate the
    // iterator.
    const std::string text = "block of tag " + zun::kernel::PoolTagText(it->second.tag) + " freed with tag " +
                             zun::kernel::PoolTagText(*tag);
    lock.unlock();
    zun::kernel::ReportFault(zun::kernel::FaultKind::kPoolBadFree, text);
    return;
  }
  // The entry must be gone before malloc can hand the address out again, since emplace would keep
  // the old one.
  pool.live.erase(it);
  std::free(block);
}

}  // namespace

void ExFreePoolWithTag(PVOID block, ULONG tag) {
  FreeBlock(block, &tag);
}

void ExFreePool(PVOID block) {
  FreeBlock(block, nullptr);
}

namespace zun::kernel {

std::string PoolTagText(ULONG tag) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    // The lowest byte comes first: 0x64636261 gives "abcd".
    const char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

std::vector<PoolBlock> OutstandingPoolBlocks() {
  PoolState& pool = Pool();
  std::lock_guard lock(pool.mutex);
  std::vector<PoolBlock> blocks;
  for (const auto& [address, block] : pool.live) blocks.push_back(block);
  // The map is in address order; serial numbers restore the order of allocation.
  std::sort(blocks.begin(), blocks.end(), [](const PoolBlock& a, const PoolBlock& b) { return a.serial < b.serial; });
  return blocks;
}

std::vector<PoolBlock> OutstandingPoolBlocks(ULONG tag) {
  std::vector<PoolBlock> blocks = OutstandingPoolBlocks();
  std::erase_if(blocks, [tag](const PoolBlock& block) { return block.tag != tag; });
  return blocks;
}

std::string PoolLeakReport(ULONG tag) {
  std::string report;
  for (const PoolBlock& block : OutstandingPoolBlocks(tag)) {
    report += "leak: tag " + PoolTagText(block.tag) + ", " + std::to_string(block.size) + " bytes, " +
              TypeName(block.type) + ", #" + std::to_string(block.serial) + "\n";
  }
  return report;
}

bool CheckPoolLeaks(ULONG tag) {
  const std::string report = PoolLeakReport(tag);
  if (report.empty()) return true;
  ReportFault(FaultKind::kPoolLeak, report);
  return false;
}

// Replaces a countdown still pending; 0 cancels it.
void FailNthPoolAllocation(std::uint64_t n) {
  PoolState& pool = Pool();
  std::lock_guard lock(pool.mutex);
  pool.fail_countdown = n;
}

}  // namespace zun::kernel
