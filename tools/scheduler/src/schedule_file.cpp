/*
 * Translates the recording plan between its file bytes and an array of records. ParseSchedule and
 * SerializeSchedule spell out the same field order by hand, so a field changed in one must change
 * in the other. ReadSchedule and WriteSchedule wrap them with the file access, and nothing is kept
 * between calls.
 */
#include "scheduler/schedule_file.h"

#include <algorithm>
#include <cstring>

#include "win/files.h"

namespace zun::scheduler {
namespace {

// Widening each byte to unsigned first keeps the shift by 24 out of the sign bit; FF FF FF FF
// comes back as -1 whatever the host's byte order.
std::int32_t ReadInt(const std::uint8_t* at) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
                                   (static_cast<std::uint32_t>(at[2]) << 16) |
                                   (static_cast<std::uint32_t>(at[3]) << 24));
}

void WriteInt(std::string& out, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
}

template <std::size_t N>
void ReadText(const std::uint8_t* at, std::array<char, N>& text) {
  std::memcpy(text.data(), at, N);
  text[N - 1] = '\0';  // a text that fills its field is cut, so it always ends
}

}  // namespace

Schedule ParseSchedule(std::span<const std::uint8_t> bytes) {
  Schedule schedule{};
  // Only whole records count: 210 bytes give 210 / 140 = 1, and the last 70 bytes are ignored.
  const std::size_t whole = std::min(bytes.size() / kScheduleRecordSize, kScheduleRecordCount);
  for (std::size_t i = 0; i < whole; ++i) {
    const std::uint8_t* at = bytes.data() + i * kScheduleRecordSize;
    ScheduleRecord& record = schedule[i];
    record.tag = ReadInt(at + 0);
    record.action = ReadInt(at + 4);
    record.program = ReadInt(at + 8);
    record.second_tag = ReadInt(at + 12);
    record.source = ReadInt(at + 16);
    record.day = ReadInt(at + 20);
    record.hour = ReadInt(at + 24);
    record.minute = ReadInt(at + 28);
    record.length = ReadInt(at + 32);
    record.repeat = ReadInt(at + 36);
    ReadText(at + 40, record.name);
    ReadText(at + 80, record.note);
  }
  return schedule;
}

std::string SerializeSchedule(const Schedule& schedule) {
  std::string out;
  out.reserve(kScheduleRecordSize * kScheduleRecordCount);
  for (const ScheduleRecord& record : schedule) {
    // These ten integers fill offsets 0 to 39, the name 40 to 79 and the note 80 to 139, matching
    // the offsets in ParseSchedule.
    for (std::int32_t value : {record.tag, record.action, record.program, record.second_tag, record.source, record.day,
                               record.hour, record.minute, record.length, record.repeat}) {
      WriteInt(out, value);
    }
    // The whole arrays are appended, bytes after the NUL included, which keeps every record at 140
    // bytes.
    out.append(record.name.data(), record.name.size());
    out.append(record.note.data(), record.note.size());
  }
  return out;
}

std::optional<Schedule> ReadSchedule(const std::filesystem::path& file) {
  DWORD error = ERROR_SUCCESS;
  const auto contents = zun::win::ReadWholeFile(file, error);
  if (!contents) {
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return Schedule{};
    return std::nullopt;
  }
  return ParseSchedule(std::span(reinterpret_cast<const std::uint8_t*>(contents->data()), contents->size()));
}

DWORD WriteSchedule(const std::filesystem::path& file, const Schedule& schedule) {
  return zun::win::ReplaceFileContents(file, SerializeSchedule(schedule));
}

}  // namespace zun::scheduler
