// Schdata.dat: the scheduler's plan, 100 records of 140 bytes, 32-bit little-endian
// integers. The scheduler writes it, the tray program reads it every second and the
// channel settings' group page rewrites its first 50 records.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "win/types.h"

namespace zun::scheduler {

inline constexpr std::size_t kScheduleRecordSize = 140;
inline constexpr std::size_t kScheduleRecordCount = 100;

// A record's action, source and repeat as the file holds them.
inline constexpr std::int32_t kActionWatch = 0;
inline constexpr std::int32_t kActionRecord = 1;
inline constexpr std::int32_t kSourceDvbt = 0;
inline constexpr std::int32_t kSourceComposite = 1;
inline constexpr std::int32_t kSourceSVideo = 2;
inline constexpr std::int32_t kRepeatOnce = 0;
inline constexpr std::int32_t kRepeatWeekly = 1;
inline constexpr std::int32_t kRepeatDaily = 2;

// A record as read; the defaults are an unused record as the scheduler writes one.
struct ScheduleRecord {
  std::int32_t tag = -1;
  std::int32_t action = -1;   // kActionWatch or kActionRecord
  std::int32_t program = -1;  // 1-based row of the TV program's program list
  std::int32_t second_tag = 0;
  std::int32_t source = -1;  // kSourceDvbt, or kSourceComposite and kSourceSVideo, the analog inputs
  std::int32_t day = -1;     // day of month (once) or weekday (weekly); negative: unused
  std::int32_t hour = -1;
  std::int32_t minute = -1;     // negative: unused
  std::int32_t length = -1;     // recording minutes
  std::int32_t repeat = -1;     // kRepeatOnce, kRepeatWeekly or kRepeatDaily
  std::array<char, 40> name{};  // NUL-terminated
  std::array<char, 60> note{};  // NUL-terminated

  bool Unused() const { return day < 0 || minute < 0; }
  bool operator==(const ScheduleRecord&) const = default;
};

using Schedule = std::array<ScheduleRecord, kScheduleRecordCount>;

// Records from the bytes of a file: a shorter file leaves the remaining records unused,
// bytes beyond 100 records are ignored, and the texts are cut at their field's end.
Schedule ParseSchedule(std::span<const std::uint8_t> bytes);
std::string SerializeSchedule(const Schedule& schedule);

// The file's records; a missing file is an empty plan (100 unused records). Nothing when
// the file is there but cannot be read (a folder, no right to read it, far too large):
// whoever would write the plan back must then leave it alone rather than replace every
// record with unused ones.
std::optional<Schedule> ReadSchedule(const std::filesystem::path& file);
// Replaces the file as a whole (through a temporary file); ERROR_SUCCESS or a Win32 error.
DWORD WriteSchedule(const std::filesystem::path& file, const Schedule& schedule);

}  // namespace zun::scheduler
