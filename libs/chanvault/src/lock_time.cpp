// The parental-lock time test: is a program inside its lock window at this moment?
#include <cstdint>

#include "chanvault/chanvault.h"
#include "win/clock.h"

namespace {

// The window opens at the start time and lasts lockMinutes; it never reaches past
// midnight, since a time after midnight is again before the start. Computed in 64 bits so
// no stored value can overflow it.
bool InsideWindow(const FreqProgram& program, const SYSTEMTIME& now) {
  const std::int64_t elapsed =
      (std::int64_t{now.wHour} - program.lockStartHour) * 60 + (std::int64_t{now.wMinute} - program.lockStartMinute);
  return elapsed >= 0 && elapsed < program.lockMinutes;
}

bool DayBitSet(int32_t days, unsigned bit) {
  return bit < 32 && ((static_cast<std::uint32_t>(days) >> bit) & 1u) != 0;
}

}  // namespace

extern "C" int CheckThisProgramLockStatus(const FreqProgram* program) {
  if (program == nullptr) return 0;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  switch (program->lockMode) {
    case FREQ_LOCK_DAILY:
      return InsideWindow(*program, now) ? 1 : 0;
    case FREQ_LOCK_WEEKLY:
      return DayBitSet(program->lockDays, now.wDayOfWeek) && InsideWindow(*program, now) ? 1 : 0;
    case FREQ_LOCK_MONTHLY:
      return now.wDay >= 1 && DayBitSet(program->lockDays, now.wDay - 1u) && InsideWindow(*program, now) ? 1 : 0;
    case FREQ_LOCK_ALWAYS:
      return 1;
    default:  // none, or a mode this system does not know
      return 0;
  }
}
