// The times of the SI tables (EN 300 468 Annex C): a 40-bit UTC time of a 16-bit Modified
// Julian Date and hours, minutes and seconds in BCD, and 24-bit BCD durations hhmmss.
#pragma once

#include <cstdint>

namespace zun::systems {

struct CalendarDate {
  int year = 0, month = 0, day = 0;
  bool operator==(const CalendarDate&) const = default;
};

// The Modified Julian Date of a date from 1900-03-01 to 2100-02-28 and back.
int MjdOfDate(int year, int month, int day);
CalendarDate DateFromMjd(int mjd);

std::uint8_t ToBcd(int value);  // 0..99
int FromBcd(std::uint8_t bcd);  // each nibble taken as a digit

// The 40-bit start_time or UTC_time of a date and time.
std::uint64_t MjdUtc(int year, int month, int day, int hour, int minute, int second);
// The 24-bit BCD duration hhmmss.
std::uint32_t BcdDuration(int hours, int minutes, int seconds);

struct UtcTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool operator==(const UtcTime&) const = default;
};
// The date and time of a 40-bit UTC time.
UtcTime UtcTimeOf(std::uint64_t mjd_utc);

}  // namespace zun::systems
