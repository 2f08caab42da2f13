// The group page's rewrite of the scheduler's plan (Schdata.dat): the first 50 records are
// adjusted to the group positions "<" removed, the rest of the file stays as it was. The
// records are read and written as the scheduler's own file reader and writer do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "scheduler/schedule_file.h"

namespace zun::channels {

inline constexpr std::size_t kRewrittenRecords = 50;
inline constexpr std::size_t kRewrittenBytes = scheduler::kScheduleRecordSize * kRewrittenRecords;  // 7000

using RewrittenRecords = std::span<scheduler::ScheduleRecord, kRewrittenRecords>;

// The records of the first 7000 bytes of a file; bytes a short file lacks are those of
// unused records, so a record cut short keeps the fields it has. Records 50 to 99 are unused.
scheduler::Schedule ReadRewrittenRecords(std::span<const std::uint8_t> file);

// Applies `removed` (in order; it ends at the first 0) to the records: DVB-T records whose
// program position is above a removed one move down by one, those at it are removed and
// the records after them move up a place (taking every field but the tag, and the first
// text; the place keeps its second text and its tag becomes -1). Analog records keep their
// program field.
void RewriteSchedule(RewrittenRecords records, const std::vector<std::uint16_t>& removed);

// Reads the first 7000 bytes of `file` (a missing file: unused records), rewrites them and
// replaces the file with them followed by the rest of the file as read. False when the
// file cannot be read or written (nothing is changed then).
bool UpdateScheduleFile(const std::filesystem::path& file, const std::vector<std::uint16_t>& removed);

}  // namespace zun::channels
