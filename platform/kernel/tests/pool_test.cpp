/*
 * Exercises the tagged pool: tag text, leak reports, injected allocation failures and the faults
 * raised by bad frees or a wrong IRQL. Faults go to a ScopedFaultRecorder while one is in scope,
 * so a test can go on and inspect them. Without one, a bad free ends the process, which the death
 * test relies on. Tests free what they allocate under kTag, because leak checks look at whatever
 * is outstanding under a tag.
 */
#include <gtest/gtest.h>

#include "kernel/fault.h"
#include "kernel/irql.h"
#include "kernel/pool.h"

namespace {

using zun::kernel::FaultKind;
using zun::kernel::PoolTag;

constexpr ULONG kTag = PoolTag("Kinp");

TEST(Pool, TagReadsAsItsTextInMemory) {
  const ULONG tag = kTag;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&tag), 4), "Kinp");
  EXPECT_EQ(zun::kernel::PoolTagText(tag), "Kinp");
}

TEST(Pool, LeakReportListsWhatIsStillAllocated) {
  PVOID kept = ExAllocatePoolWithTag(NonPagedPool, 48, kTag);
  PVOID freed = ExAllocatePoolWithTag(NonPagedPool, 16, kTag);
  PVOID other = ExAllocatePoolWithTag(PagedPool, 8, PoolTag("Wdm "));
  ExFreePoolWithTag(freed, kTag);

  // Of the three blocks only the 48-byte one may appear: the 16-byte block was freed and the
  // 8-byte one has another tag.
  const std::string report = zun::kernel::PoolLeakReport(kTag);
  EXPECT_NE(report.find("leak: tag Kinp, 48 bytes, non-paged"), std::string::npos) << report;
  EXPECT_EQ(report.find("16 bytes"), std::string::npos) << report;
  EXPECT_EQ(report.find("Wdm"), std::string::npos) << report;

  {
    zun::kernel::ScopedFaultRecorder faults;
    EXPECT_FALSE(zun::kernel::CheckPoolLeaks(kTag));
    EXPECT_TRUE(faults.Caught(FaultKind::kPoolLeak));
  }
  ExFreePoolWithTag(kept, kTag);
  ExFreePool(other);
  EXPECT_TRUE(zun::kernel::CheckPoolLeaks(kTag));
  EXPECT_TRUE(zun::kernel::PoolLeakReport(kTag).empty());
}

TEST(Pool, FailsTheNthAllocationOnly) {
  // Counting starts at this call and the failure is used up once: the third allocation returns
  // null, the fourth succeeds again.
  zun::kernel::FailNthPoolAllocation(3);
  PVOID first = ExAllocatePoolWithTag(NonPagedPool, 4, kTag);
  PVOID second = ExAllocatePoolWithTag(NonPagedPool, 4, kTag);
  PVOID third = ExAllocatePoolWithTag(NonPagedPool, 4, kTag);
  PVOID fourth = ExAllocatePoolWithTag(NonPagedPool, 4, kTag);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  EXPECT_EQ(third, nullptr);
  EXPECT_NE(fourth, nullptr);
  for (PVOID block : {first, second, fourth}) ExFreePoolWithTag(block, kTag);
  EXPECT_TRUE(zun::kernel::OutstandingPoolBlocks(kTag).empty());
}

TEST(Pool, CatchesBadFrees) {
  zun::kernel::ScopedFaultRecorder faults;
  PVOID block = ExAllocatePoolWithTag(NonPagedPool, 8, kTag);
  ExFreePoolWithTag(block, PoolTag("Wdm "));  // wrong tag: refused, block stays live
  ASSERT_EQ(faults.Faults().size(), 1u);
  // The message has to name the tag the block was allocated with, not the wrong one passed to the
  // free.
  EXPECT_NE(faults.Faults()[0].text.find("Kinp"), std::string::npos);
  ExFreePoolWithTag(block, kTag);
  ExFreePoolWithTag(block, kTag);  // double free
  EXPECT_EQ(faults.Faults().size(), 2u);
  EXPECT_TRUE(faults.Caught(FaultKind::kPoolBadFree));
  ExFreePool(nullptr);  // a null block is nothing to free
  EXPECT_EQ(faults.Faults().size(), 2u);
}

TEST(Pool, PagedPoolAtDispatchLevelIsAFault) {
  zun::kernel::ScopedFaultRecorder faults;
  zun::kernel::ScopedIrql dispatch(DISPATCH_LEVEL);
  EXPECT_EQ(ExAllocatePoolWithTag(PagedPool, 8, kTag), nullptr);
  EXPECT_TRUE(faults.Caught(FaultKind::kIrqlTooHigh));
  PVOID block = ExAllocatePoolWithTag(NonPagedPool, 8, kTag);
  EXPECT_NE(block, nullptr);
  ExFreePoolWithTag(block, kTag);
}

TEST(PoolDeathTest, UnrecordedFaultStopsTheProcess) {
  // 0x1234 was never returned by the pool, and no recorder is in scope here.
  EXPECT_DEATH(ExFreePoolWithTag(reinterpret_cast<PVOID>(0x1234), kTag), "bad pool free");
}

}  // namespace
