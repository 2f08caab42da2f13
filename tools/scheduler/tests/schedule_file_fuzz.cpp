// Any bytes as Schdata.dat, taken as each of its readers takes it. The input's first four
// bytes are the group positions the channel settings' group page removes (in order, up to
// the first 0); the rest is the file. The scheduler reads it without fault, its texts always
// ended, and what it writes back reads back the same. The group page's rewrite of the first
// 50 records (short files filled with unused records, as it reads them) leaves no more
// records in use than before, moves no DVB-T record to a higher program, keeps every
// place's second text, and leaves alone the records past the first unused one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "channelsettings/schedule_rewrite.h"
#include "scheduler/schedule_file.h"

namespace {

using namespace zun::scheduler;
using zun::channels::kRewrittenRecords;

constexpr std::size_t kRemovedBytes = 4;

void CheckFile(std::span<const std::uint8_t> file) {
  const Schedule schedule = ParseSchedule(file);
  for (const auto& record : schedule) {
    if (std::memchr(record.name.data(), 0, record.name.size()) == nullptr) std::abort();
    if (std::memchr(record.note.data(), 0, record.note.size()) == nullptr) std::abort();
  }
  const std::string bytes = SerializeSchedule(schedule);
  if (bytes.size() != kScheduleRecordSize * kScheduleRecordCount) std::abort();
  const Schedule again = ParseSchedule(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (SerializeSchedule(again) != bytes) std::abort();
}

// The records in use from the first on (the rewrite's count).
std::size_t InUse(const Schedule& schedule) {
  std::size_t count = 0;
  while (count < kRewrittenRecords && !schedule[count].Unused()) ++count;
  return count;
}

void CheckRewrite(std::span<const std::uint8_t> file, const std::vector<std::uint16_t>& removed) {
  const Schedule before = zun::channels::ReadRewrittenRecords(file);
  Schedule after = before;
  const std::size_t count = InUse(before);
  zun::channels::RewriteSchedule(std::span(after).first<kRewrittenRecords>(), removed);
  if (InUse(after) > count) std::abort();
  for (std::size_t i = 0; i < kRewrittenRecords; ++i) {
    if (after[i].note != before[i].note) std::abort();
    if (i >= count && after[i] != before[i]) std::abort();
    // A record left in its place (a move sets the place's tag to -1) keeps its program or
    // moves down.
    const ScheduleRecord& now = after[i];
    if (i < count && now.tag != -1 && now.source == kSourceDvbt && now.program > before[i].program) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::size_t skip = std::min(size, kRemovedBytes);
  std::vector<std::uint16_t> removed(data, data + skip);
  const std::span<const std::uint8_t> file(data + skip, size - skip);
  CheckFile(file);
  CheckRewrite(file, removed);
  return 0;
}
