// Any bytes as Schdata.dat: read without fault, texts always ended, and what is written
// back reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "scheduler/schedule_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zun::scheduler;
  const Schedule schedule = ParseSchedule(std::span(data, size));
  for (const auto& record : schedule) {
    if (std::memchr(record.name.data(), 0, record.name.size()) == nullptr) std::abort();
    if (std::memchr(record.note.data(), 0, record.note.size()) == nullptr) std::abort();
  }
  const std::string bytes = SerializeSchedule(schedule);
  if (bytes.size() != kScheduleRecordSize * kScheduleRecordCount) std::abort();
  const Schedule again = ParseSchedule(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  if (SerializeSchedule(again) != bytes) std::abort();
  return 0;
}
