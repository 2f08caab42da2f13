// The group page's rewrite of the scheduler's plan (Schdata.dat): the first 50 records are
// adjusted to the group positions "<" removed, the rest of the file stays as it was.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace zun::channels {

inline constexpr std::size_t kScheduleRecordBytes = 140;
inline constexpr std::size_t kRewrittenRecords = 50;
inline constexpr std::size_t kRewrittenBytes = kScheduleRecordBytes * kRewrittenRecords;  // 7000

// One record as its bytes: 32-bit little-endian fields at offsets 0..36, then two texts.
using ScheduleBytes = std::array<uint8_t, kScheduleRecordBytes>;

// A record the group page makes: fields -1 except the second tag 0, texts empty.
ScheduleBytes UnusedScheduleRecord();

// Applies `removed` (in order; it ends at the first 0) to the records: DVB-T records whose
// program position is above a removed one move down by one, those at it are removed and
// the records after them move up a place (taking fields 4..36 and the first text; the
// place keeps its second text and its field 0 becomes -1). Analog records keep their
// program field.
void RewriteSchedule(std::array<ScheduleBytes, kRewrittenRecords>& records, const std::vector<uint16_t>& removed);

// Reads the first 7000 bytes of `file` (a missing file: unused records), rewrites them and
// replaces the file with them followed by the rest of the file as read. False when the
// file cannot be read or written (nothing is changed then).
bool UpdateScheduleFile(const std::filesystem::path& file, const std::vector<uint16_t>& removed);

}  // namespace zun::channels
