/*
 * Tests the advise calls of two reference clocks: the system clock against real time, with long
 * waits that only a failure uses up, and CManualClock, whose time the test moves itself and so can
 * check to the exact unit.
 */
#include "media/clock.h"

#include <gtest/gtest.h>

#include "com/factory.h"
#include "com/ptr.h"
#include "media/guids.h"
#include "media/sync.h"

namespace {

using zun::com::ComPtr;

TEST(SystemClock, AdvisesFireAtTheirTimes) {
  ComPtr<IReferenceClock> clock;
  ASSERT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock, clock.PutVoid()),
            S_OK);
  REFERENCE_TIME now = 0;
  ASSERT_EQ(clock->GetTime(&now), S_OK);
  REFERENCE_TIME later = 0;
  clock->GetTime(&later);
  EXPECT_GE(later, now);

  CAMEvent once;
  DWORD_PTR cookie = 0;
  ASSERT_EQ(clock->AdviseTime(now, 5 * MILLISECONDS, &once, &cookie), S_OK);
  EXPECT_TRUE(once.Wait(10000));
  REFERENCE_TIME fired = 0;
  clock->GetTime(&fired);
  EXPECT_GE(fired, now + 5 * MILLISECONDS);

  CAMEvent ticks;
  // The start has already passed, so ticks begin at once. The event resets with each wait, so
  // three waits need three ticks.
  ASSERT_EQ(clock->AdvisePeriodic(fired, 2 * MILLISECONDS, &ticks, &cookie), S_OK);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(ticks.Wait(10000));
  EXPECT_EQ(clock->Unadvise(cookie), S_OK);
  // The cookie is spent after the first call.
  EXPECT_EQ(clock->Unadvise(cookie), S_FALSE);

  // An advise that was withdrawn never fires.
  CAMEvent withdrawn;
  // Due in 60 seconds, far beyond the test's run.
  ASSERT_EQ(clock->AdviseTime(fired, 60 * UNITS, &withdrawn, &cookie), S_OK);
  EXPECT_EQ(clock->Unadvise(cookie), S_OK);
  EXPECT_FALSE(withdrawn.Wait(0));
  EXPECT_EQ(clock->AdvisePeriodic(0, 0, &ticks, &cookie), E_INVALIDARG);
}

// Due at 100 + 50: time 149 leaves the event unset, and 150 sets it.
TEST(ManualClock, TimeMovesOnlyWhenTold) {
  ComPtr<CManualClock> clock(new CManualClock(100));
  CAMEvent due;
  DWORD_PTR cookie = 0;
  ASSERT_EQ(clock->AdviseTime(100, 50, &due, &cookie), S_OK);
  EXPECT_FALSE(due.Wait(0));
  clock->Advance(49);
  EXPECT_FALSE(due.Wait(0));
  clock->Advance(1);
  EXPECT_TRUE(due.Wait(0));
  clock->SetTime(10);  // never backwards
  REFERENCE_TIME now = 0;
  clock->GetTime(&now);
  EXPECT_EQ(now, 150);
  // Already due: set at once.
  CAMEvent past;
  ASSERT_EQ(clock->AdviseTime(0, 0, &past, &cookie), S_OK);
  EXPECT_TRUE(past.Wait(0));
}

}  // namespace
