/*
 * Checks mutexes, events and a shared counter value, both between threads and between processes. A
 * Holder started with a mode and an object name plays the other process, and Kill() ends it
 * abruptly to show what becomes of the objects it held. Named objects last while some process has
 * them open, so a test must close its own handles before it can expect a name to be gone.
 */
#include "win/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "helpers.h"
#include "win/clock.h"

using zun::win::testing::Holder;

namespace {

TEST(NamedMutex, ExistsWhileAnotherProcessHoldsItAndGoesWhenItIsKilled) {
  Holder holder("mutex", "ZunDVBTAp_forhardware");
  ASSERT_TRUE(holder.started());

  HANDLE opened = OpenMutex(SYNCHRONIZE, FALSE, "ZunDVBTAp_forhardware");
  ASSERT_NE(opened, nullptr);
  // Both handles opened here have to be closed before the kill, or this process would keep the
  // mutex alive and the later OpenMutex would succeed.
  CloseHandle(opened);
  HANDLE created = CreateMutex(nullptr, FALSE, "Global\\ZunDVBTAp_forhardware");  // same per-user namespace
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(created);
  EXPECT_EQ(OpenMutex(SYNCHRONIZE, FALSE, "zundvbtap_forhardware"), nullptr);  // names keep their case

  holder.Kill();
  EXPECT_EQ(OpenMutex(SYNCHRONIZE, FALSE, "ZunDVBTAp_forhardware"), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  created = CreateMutex(nullptr, FALSE, "ZunDVBTAp_forhardware");
  ASSERT_NE(created, nullptr);
  // CreateMutex returns a handle in either case; only the last error tells a new mutex from an
  // existing one.
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  CloseHandle(created);
}

TEST(NamedMutex, OwnershipIsFreedWhenTheOwningProcessDies) {
  Holder holder("own", "Code_DVBT");
  ASSERT_TRUE(holder.started());
  // The request for initial ownership has no effect on a mutex that already exists, so the holder
  // stays the owner and both the wait and the release below fail.
  HANDLE mutex = CreateMutex(nullptr, TRUE, "Code_DVBT");
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_TIMEOUT);
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

  holder.Kill();
  // The wait reports plain WAIT_OBJECT_0 after the owner's death, where Windows itself would
  // report WAIT_ABANDONED.
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);  // the owning thread nests
  // Each successful wait needs its own release: two waits take two, and the third finds no
  // ownership left.
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  CloseHandle(mutex);
}

TEST(NamedMutex, OwnedMutexExcludesOtherThreads) {
  HANDLE mutex = CreateMutex(nullptr, TRUE, "Local\\Exclusive");
  ASSERT_NE(mutex, nullptr);
  DWORD other_thread = 0;
  // Ownership belongs to a thread and not to the process, so a second thread is refused. Joining
  // it at once makes its result readable here.
  std::thread([&] { other_thread = WaitForSingleObject(mutex, 0); }).join();
  EXPECT_EQ(other_thread, WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(mutex));
  std::thread([&] {
    other_thread = WaitForSingleObject(mutex, 0);
    ReleaseMutex(mutex);
  }).join();
  EXPECT_EQ(other_thread, WAIT_OBJECT_0);
  CloseHandle(mutex);
}

TEST(NamedEvent, IsSetByAnotherProcess) {
  // Created before the other process starts, so it is known to be new. The other side uses the
  // Local prefix and still reaches it, so both prefixes lead to one name.
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, "Global\\ZunDVB");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  Holder splash("set-event", "Local\\ZunDVB");
  ASSERT_TRUE(splash.started());
  // The 30 seconds are an upper limit for a slow start, not a delay; the wait ends as soon as the
  // event is set.
  EXPECT_EQ(WaitForSingleObject(event, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // auto-reset: the wait took it
  CloseHandle(event);
}

TEST(NamedEvent, GoesWhenItsLastHolderIsKilled) {
  Holder holder("event", "ZunDVB");
  ASSERT_TRUE(holder.started());
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, "ZunDVB");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  // The holder's manual-reset, signalled state wins over this call's arguments.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // A second success without another set is what proves the event is manual-reset.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  CloseHandle(event);

  holder.Kill();
  EXPECT_EQ(OpenEvent(SYNCHRONIZE, FALSE, "ZunDVB"), nullptr);
  event = CreateEvent(nullptr, FALSE, FALSE, "ZunDVB");
  EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
  // Nothing of the old event remains, so this time the arguments count and the event starts
  // unsignalled.
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  CloseHandle(event);
}

TEST(Events, AutoResetReleasesOneWaiterPerSet) {
  HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
  std::atomic<int> released{0};
  std::thread first([&] {
    if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) ++released;
  });
  std::thread second([&] {
    if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) ++released;
  });
  // Polls for up to 5000 steps of at least 1 ms, so a missing release ends in a failed check and
  // not in an endless loop.
  const auto wait_for = [&](int count) {
    for (int i = 0; i < 5000 && released.load() < count; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  SetEvent(event);
  wait_for(1);
  // Gives a second waiter time to get through by mistake before the count is compared with 1.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(released.load(), 1);
  // Without this second set one thread would wait forever and its join would never return.
  SetEvent(event);
  first.join();
  second.join();
  EXPECT_EQ(released.load(), 2);
  CloseHandle(event);
}

TEST(Events, ManualResetStaysSetUntilReset) {
  HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
  // An event handle is valid but of the wrong kind, which is reported as an invalid handle and not
  // as missing ownership.
  EXPECT_FALSE(ReleaseMutex(event));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

TEST(WaitsOnVirtualTime, TimeOutsEndAtOnce) {
  Holder holder("own", "Busy");
  ASSERT_TRUE(holder.started());
  zun::win::VirtualClock clock;
  zun::win::ScopedClock installed(clock);
  HANDLE splash = CreateEvent(nullptr, FALSE, FALSE, "Global\\ZunDVB");
  HANDLE busy = OpenMutex(SYNCHRONIZE, FALSE, "Busy");
  ASSERT_NE(busy, nullptr);

  const DWORD start = GetTickCount();
  // On the virtual clock a timed-out wait moves the time forward by its full length: 30000 ms
  // here, and 500 more for the mutex make 30500.
  EXPECT_EQ(WaitForSingleObject(splash, 30000), WAIT_TIMEOUT);
  EXPECT_EQ(GetTickCount() - start, 30000u);
  EXPECT_EQ(WaitForSingleObject(busy, 500), WAIT_TIMEOUT);
  EXPECT_EQ(GetTickCount() - start, 30500u);
  SetEvent(splash);
  // The event is already set, so the wait succeeds without using any time and the total stays at
  // 30500.
  EXPECT_EQ(WaitForSingleObject(splash, 30000), WAIT_OBJECT_0);
  EXPECT_EQ(GetTickCount() - start, 30500u);
  CloseHandle(busy);
  CloseHandle(splash);
}

TEST(SharedInstanceValue, IsSharedByRunningInstancesAndStartsAtZero) {
  {
    zun::win::SharedInstanceValue flag("ZunTVDVBT.InstanceFlag");
    EXPECT_TRUE(flag.Shared());
    EXPECT_EQ(flag.Load(), 0);
    Holder other_instance("value", "ZunTVDVBT.InstanceFlag");
    ASSERT_TRUE(other_instance.started());
    EXPECT_EQ(flag.Load(), 1);
    other_instance.Kill();
    EXPECT_EQ(flag.Load(), 1);  // this instance still runs
  }
  // The block above has ended and the other instance was killed, so no one holds the value any
  // more and it starts again from 0.
  zun::win::SharedInstanceValue fresh("ZunTVDVBT.InstanceFlag");
  EXPECT_EQ(fresh.Load(), 0);
}

}  // namespace
