/*
 * Converts calendar dates, times of day and durations to and from the packed DVB fields: a 16-bit
 * day count (MJD) followed by six BCD digits, or the six digits alone. The writers pack whatever
 * they are given, while the readers check digits and ranges and return nothing for a bad or absent
 * value.
 */
#include "systems/dvb_time.h"

namespace zun::systems {

// January and February count as months 13 and 14 of the year before. For 2000-01-01, l is 1 and
// the sum is 14956 + 1 + 36159 + 428 = 51544.
int MjdOfDate(int year, int month, int day) {
  const int l = (month == 1 || month == 2) ? 1 : 0;
  const int y = year - 1900;
  return 14956 + day + static_cast<int>((y - l) * 365.25) + static_cast<int>((month + 1 + l * 12) * 30.6001);
}

// Undoes MjdOfDate: 51544 gives y1 = 99, m1 = 14 and day 1; k = 1 then carries into January 2000.
CalendarDate DateFromMjd(int mjd) {
  const int y1 = static_cast<int>((mjd - 15078.2) / 365.25);
  const int m1 = static_cast<int>((mjd - 14956.1 - static_cast<int>(y1 * 365.25)) / 30.6001);
  const int day = mjd - 14956 - static_cast<int>(y1 * 365.25) - static_cast<int>(m1 * 30.6001);
  const int k = (m1 == 14 || m1 == 15) ? 1 : 0;
  return {1900 + y1 + k, m1 - 1 - k * 12, day};
}

// Holds for 0 to 99 only: 59 becomes 0x59.
std::uint8_t ToBcd(int value) {
  return static_cast<std::uint8_t>(((value / 10) << 4) | (value % 10));
}

std::optional<int> FromBcd(std::uint8_t bcd) {
  const int tens = bcd >> 4, units = bcd & 0x0F;
  if (tens > 9 || units > 9) return std::nullopt;
  return tens * 10 + units;
}

std::uint64_t MjdUtc(int year, int month, int day, int hour, int minute, int second) {
  const long mjd = MjdOfDate(year, month, day);
  return (static_cast<std::uint64_t>(mjd & 0xFFFF) << 24) | (std::uint64_t{ToBcd(hour)} << 16) |
         (std::uint64_t{ToBcd(minute)} << 8) | ToBcd(second);
}

std::uint32_t BcdDuration(int hours, int minutes, int seconds) {
  return (std::uint32_t{ToBcd(hours)} << 16) | (std::uint32_t{ToBcd(minutes)} << 8) | ToBcd(seconds);
}

std::optional<UtcTime> UtcTimeOf(std::uint64_t mjd_utc) {
  mjd_utc &= kTimeNotGiven;
  // The mask itself, with all its bits set, stands for no time.
  if (mjd_utc == kTimeNotGiven) return std::nullopt;
  const auto hour = FromBcd(static_cast<std::uint8_t>(mjd_utc >> 16));
  const auto minute = FromBcd(static_cast<std::uint8_t>(mjd_utc >> 8));
  const auto second = FromBcd(static_cast<std::uint8_t>(mjd_utc));
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  const CalendarDate date = DateFromMjd(static_cast<int>(mjd_utc >> 24));
  return UtcTime{date.year, date.month, date.day, *hour, *minute, *second};
}

std::optional<Duration> DurationOf(std::uint32_t bcd_duration) {
  bcd_duration &= kDurationNotGiven;
  if (bcd_duration == kDurationNotGiven) return std::nullopt;
  const auto hours = FromBcd(static_cast<std::uint8_t>(bcd_duration >> 16));
  const auto minutes = FromBcd(static_cast<std::uint8_t>(bcd_duration >> 8));
  const auto seconds = FromBcd(static_cast<std::uint8_t>(bcd_duration));
  // Hours may run to 99, since this is a length and not a time of day.
  if (!hours || !minutes || !seconds || *minutes > 59 || *seconds > 59) return std::nullopt;
  return Duration{*hours, *minutes, *seconds};
}

}  // namespace zun::systems
