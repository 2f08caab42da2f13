#include "channelsettings/schedule_rewrite.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "win/files.h"

namespace zun::channels {
namespace {

// Schdata.dat record fields by byte offset.
constexpr std::size_t kTagOffset = 0;
constexpr std::size_t kProgramOffset = 8;
constexpr std::size_t kSecondTagOffset = 12;
constexpr std::size_t kSourceOffset = 16;
constexpr std::size_t kDayOffset = 20;
constexpr std::size_t kMinuteOffset = 28;
constexpr std::size_t kMovedFrom = 4;          // fields 4..36 and the first text move
constexpr std::size_t kSecondTextOffset = 80;  // the second text stays with its place
constexpr std::size_t kFieldsEnd = 40;
constexpr int32_t kDvbtSource = 0;

int32_t Field(const ScheduleBytes& record, std::size_t offset) {
  uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<uint32_t>(record[offset + i]) << (8 * i);
  return static_cast<int32_t>(value);
}

void SetField(ScheduleBytes& record, std::size_t offset, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (std::size_t i = 0; i < 4; ++i) record[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

bool InUse(const ScheduleBytes& record) {
  return Field(record, kDayOffset) >= 0 && Field(record, kMinuteOffset) >= 0;
}

// The place takes the record `from` as a removal moves it there.
void MoveInto(ScheduleBytes& place, const ScheduleBytes& from) {
  std::copy(from.begin() + kMovedFrom, from.begin() + kSecondTextOffset, place.begin() + kMovedFrom);
  SetField(place, kTagOffset, -1);
}

}  // namespace

ScheduleBytes UnusedScheduleRecord() {
  ScheduleBytes record{};
  for (std::size_t offset = 0; offset < kFieldsEnd; offset += 4) SetField(record, offset, -1);
  SetField(record, kSecondTagOffset, 0);
  return record;
}

void RewriteSchedule(std::array<ScheduleBytes, kRewrittenRecords>& records, const std::vector<uint16_t>& removed) {
  std::size_t count = 0;
  while (count < records.size() && InUse(records[count])) ++count;
  for (const uint16_t position : removed) {
    if (position == 0) break;
    for (std::size_t i = 0; i < count;) {
      ScheduleBytes& record = records[i];
      const int32_t program = Field(record, kProgramOffset);
      if (Field(record, kSourceOffset) != kDvbtSource || program < position) {
        ++i;
      } else if (program > position) {
        SetField(record, kProgramOffset, program - 1);
        ++i;
      } else {
        for (std::size_t j = i; j + 1 < count; ++j) MoveInto(records[j], records[j + 1]);
        MoveInto(records[count - 1], count < records.size() ? records[count] : UnusedScheduleRecord());
        --count;
      }
    }
  }
}

bool UpdateScheduleFile(const std::filesystem::path& file, const std::vector<uint16_t>& removed) {
  DWORD error = 0;
  std::optional<std::string> read = zun::win::ReadWholeFile(file, error);
  if (!read && error != ERROR_FILE_NOT_FOUND) return false;
  const std::string contents = read.value_or(std::string());
  std::array<ScheduleBytes, kRewrittenRecords> records;
  records.fill(UnusedScheduleRecord());
  const std::size_t head = std::min(contents.size(), kRewrittenBytes);
  for (std::size_t at = 0; at < head; ++at) {
    records[at / kScheduleRecordBytes][at % kScheduleRecordBytes] = static_cast<uint8_t>(contents[at]);
  }
  RewriteSchedule(records, removed);
  std::string written(kRewrittenBytes, '\0');
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::memcpy(written.data() + i * kScheduleRecordBytes, records[i].data(), kScheduleRecordBytes);
  }
  if (contents.size() > kRewrittenBytes) written.append(contents, kRewrittenBytes, std::string::npos);
  return zun::win::ReplaceFileContents(file, written) == 0;
}

}  // namespace zun::channels
