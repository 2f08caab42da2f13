/*
 * Brings the scheduler's saved records into line after programs are removed. The start of the file
 * is read as a block of fixed size, DVB-T records of a removed program are taken out, higher
 * program numbers move down, and the block is written back with the bytes beyond it unchanged.
 */
#include "channelsettings/schedule_rewrite.h"

#include <algorithm>
#include <optional>
#include <string>

#include "win/files.h"

namespace zun::channels {
namespace {

using scheduler::ScheduleRecord;

std::span<const std::uint8_t> Bytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The place takes the record `from` as a removal moves it there.
void MoveInto(ScheduleRecord& place, const ScheduleRecord& from) {
  // The note stays with the place while the rest of the record moves, so it is saved before the
  // copy.
  const auto second_text = place.note;
  place = from;
  place.tag = -1;
  place.note = second_text;
}

}  // namespace

scheduler::Schedule ReadRewrittenRecords(std::span<const std::uint8_t> file) {
  // The bytes of an empty schedule fill in whatever a short or absent file lacks.
  std::string head = scheduler::SerializeSchedule(scheduler::Schedule{});
  head.resize(kRewrittenBytes);
  std::copy_n(file.begin(), std::min(file.size(), kRewrittenBytes), head.begin());
  return scheduler::ParseSchedule(Bytes(head));
}

void RewriteSchedule(RewrittenRecords records, const std::vector<std::uint16_t>& removed) {
  std::size_t count = 0;
  while (count < records.size() && !records[count].Unused()) ++count;
  for (const std::uint16_t position : removed) {
    if (position == 0) break;
    for (std::size_t i = 0; i < count;) {
      ScheduleRecord& record = records[i];
      if (record.source != scheduler::kSourceDvbt || record.program < position) {
        ++i;
      } else if (record.program > position) {
        // Removing 3 turns program 5 into 4, so the next position in the list is compared with
        // numbers already lowered.
        --record.program;
        ++i;
      } else {
        for (std::size_t j = i; j + 1 < count; ++j) MoveInto(records[j], records[j + 1]);
        MoveInto(records[count - 1], count < records.size() ? records[count] : ScheduleRecord{});
        // i stays put, because the following record has moved into this place.
        --count;
      }
    }
  }
}

bool UpdateScheduleFile(const std::filesystem::path& file, const std::vector<std::uint16_t>& removed) {
  DWORD error = 0;
  std::optional<std::string> read = zun::win::ReadWholeFile(file, error);
  if (!read && error != ERROR_FILE_NOT_FOUND) return false;
  const std::string contents = read.value_or(std::string());
  scheduler::Schedule records = ReadRewrittenRecords(Bytes(contents));
  RewriteSchedule(std::span(records).first<kRewrittenRecords>(), removed);
  std::string written = scheduler::SerializeSchedule(records);
  written.resize(kRewrittenBytes);
  if (contents.size() > kRewrittenBytes) written.append(contents, kRewrittenBytes, std::string::npos);
  return zun::win::ReplaceFileContents(file, written) == 0;
}

}  // namespace zun::channels
