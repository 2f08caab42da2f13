// The times of the SI tables (EN 300 468 Annex C): a 40-bit UTC time of a 16-bit Modified
// Julian Date and hours, minutes and seconds in BCD, and 24-bit BCD durations hhmmss.
// A time or duration whose bits are all ones, or whose digits are not BCD or not a time
// (hours above 23 in a time of day, minutes or seconds above 59), is not given: its readers
// get nothing rather than an hour of 165 or a date days away.
#pragma once

#include <cstdint>
#include <optional>

namespace zun::systems {

// The values a table carries when a time or a duration is not given (an event of no fixed
// start, or of no known length).
inline constexpr std::uint64_t kTimeNotGiven = 0xFFFFFFFFFFull;
inline constexpr std::uint32_t kDurationNotGiven = 0xFFFFFF;

struct CalendarDate {
  int year = 0, month = 0, day = 0;
  bool operator==(const CalendarDate&) const = default;
};

// The Modified Julian Date of a date from 1900-03-01 to 2100-02-28 and back.
int MjdOfDate(int year, int month, int day);
CalendarDate DateFromMjd(int mjd);

std::uint8_t ToBcd(int value);  // 0..99
// The value of two BCD digits; nothing when a nibble is above 9.
std::optional<int> FromBcd(std::uint8_t bcd);

// The 40-bit start_time or UTC_time of a date and time.
std::uint64_t MjdUtc(int year, int month, int day, int hour, int minute, int second);
// The 24-bit BCD duration hhmmss.
std::uint32_t BcdDuration(int hours, int minutes, int seconds);

struct UtcTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool operator==(const UtcTime&) const = default;
};
// The date and time of a 40-bit UTC time; nothing when it is not given.
std::optional<UtcTime> UtcTimeOf(std::uint64_t mjd_utc);

struct Duration {
  int hours = 0, minutes = 0, seconds = 0;
  int TotalSeconds() const { return hours * 3600 + minutes * 60 + seconds; }
  bool operator==(const Duration&) const = default;
};
// The length of a 24-bit BCD duration (up to 99 hours); nothing when it is not given.
std::optional<Duration> DurationOf(std::uint32_t bcd_duration);

}  // namespace zun::systems
