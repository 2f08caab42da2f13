// The lock-time test on an injected clock.
#include <gtest/gtest.h>

#include <cctype>
#include <ctime>
#include <ostream>
#include <string>

#include "chanvault/chanvault.h"
#include "win/clock.h"

namespace {

// Runs CheckThisProgramLockStatus over a list of schedules, each paired with a local time and the
// expected answer. For each case the test sets a virtual clock to that time, copies the schedule
// into a new program and compares the result. The clock has to be in place before the check is
// called.
struct LockCase {
  const char* what;
  int32_t mode, days, startHour, startMinute, minutes;
  int month, day, hour, minute;  // local time in 2026; 1 June 2026 is a Monday
  int locked;
};

// GoogleTest finds this overload by argument type and shows the case by its description in failure
// output.
void PrintTo(const LockCase& c, std::ostream* out) {
  *out << c.what;
}

// The wall time at which the local clock shows the given date and time.
std::chrono::system_clock::time_point LocalTime(int month, int day, int hour, int minute) {
  std::tm parts{};
  parts.tm_year = 2026 - 1900;
  // std::tm counts months from 0 and years from 1900, so June goes in as 5 and 2026 as 126.
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  // A negative value leaves it to mktime to work out whether daylight saving applies on that date.
  parts.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&parts));
}

// Weekly masks give Monday bit 1 and Saturday bit 6; monthly masks give day d bit d - 1, so the
// 31st is bit 30.
constexpr int32_t kMonday = 1 << 1;
constexpr int32_t kFirstOfMonth = 1 << 0;

// The window includes its start and excludes its end: 20:00 for 90 minutes covers minutes 1200 to
// 1289 of the day, so 21:29 is locked and 21:30 is not. A window reaching past midnight is cut off
// there.
const LockCase kCases[] = {
    {"daily at the start", 1, 0, 20, 0, 90, 6, 1, 20, 0, 1},
    {"daily at the last minute", 1, 0, 20, 0, 90, 6, 1, 21, 29, 1},
    {"daily at the end", 1, 0, 20, 0, 90, 6, 1, 21, 30, 0},
    {"daily a minute early", 1, 0, 20, 0, 90, 6, 1, 19, 59, 0},
    {"daily start minute, one before", 1, 0, 20, 15, 30, 6, 1, 20, 14, 0},
    {"daily start minute, at it", 1, 0, 20, 15, 30, 6, 1, 20, 15, 1},
    {"daily window before midnight", 1, 0, 23, 30, 60, 6, 1, 23, 59, 1},
    {"daily window does not cross midnight", 1, 0, 23, 30, 60, 6, 2, 0, 10, 0},
    {"daily whole day", 1, 0, 0, 0, 1440, 6, 3, 12, 0, 1},
    {"daily lockMinutes 0", 1, 0, 20, 0, 0, 6, 1, 20, 0, 0},
    {"weekly on Monday", 2, kMonday, 20, 0, 90, 6, 1, 20, 30, 1},
    {"weekly on Sunday", 2, kMonday, 20, 0, 90, 5, 31, 20, 30, 0},
    {"weekly on Tuesday", 2, kMonday, 20, 0, 90, 6, 2, 20, 30, 0},
    {"weekly on Monday outside the window", 2, kMonday, 20, 0, 90, 6, 1, 22, 0, 0},
    {"weekly Saturday bit", 2, 1 << 6, 8, 0, 60, 6, 6, 8, 0, 1},
    {"weekly lockMinutes 0", 2, 0x7F, 20, 0, 0, 6, 1, 20, 0, 0},
    {"monthly on the 1st", 3, kFirstOfMonth, 20, 0, 90, 6, 1, 20, 30, 1},
    {"monthly on the 2nd", 3, kFirstOfMonth, 20, 0, 90, 6, 2, 20, 30, 0},
    {"monthly on the 31st", 3, static_cast<int32_t>(1u << 30), 20, 0, 90, 5, 31, 20, 30, 1},
    {"monthly lockMinutes 0", 3, -1, 20, 0, 0, 6, 1, 20, 0, 0},
    {"always", 4, 0, 0, 0, 0, 6, 1, 3, 33, 1},
    {"always outside any window", 4, 0, 20, 0, 10, 6, 2, 12, 0, 1},
    {"none", 0, 0x7F, 0, 0, 1440, 6, 1, 12, 0, 0},
    {"unknown mode 5", 5, 0x7F, 0, 0, 1440, 6, 1, 12, 0, 0},
    {"unknown mode -1", -1, 0x7F, 0, 0, 1440, 6, 1, 12, 0, 0},
    {"start hour far out of range", 1, 0, INT32_MIN, INT32_MIN, INT32_MAX, 6, 1, 12, 0, 0},
};

class LockTime : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockTime, FollowsTheSchedule) {
  const LockCase& c = GetParam();
  zun::win::VirtualClock clock(LocalTime(c.month, c.day, c.hour, c.minute));
  zun::win::ScopedClock use(clock);
  FreqProgram* program = NewProgram();
  program->lockMode = c.mode;
  program->lockDays = c.days;
  program->lockStartHour = c.startHour;
  program->lockStartMinute = c.startMinute;
  program->lockMinutes = c.minutes;
  EXPECT_EQ(c.locked, CheckThisProgramLockStatus(program)) << c.what;
  FreeProgram(program);
}

INSTANTIATE_TEST_SUITE_P(Schedules, LockTime, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.what;
  for (char& ch : name) {
    // Test names may hold only letters, digits and underscores, so "unknown mode -1" becomes
    // unknown_mode__1. The cast matters because isalnum is undefined for negative char values.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

TEST(LockTimeNull, NullProgramIsNotLocked) {
  EXPECT_EQ(0, CheckThisProgramLockStatus(nullptr));
}

}  // namespace
