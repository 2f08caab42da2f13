/*
 * Starts scheduled watching and recording in the TV program. Check reads the schedule file, queues
 * the records due this minute and prepares the first through the settings file, launching the TV
 * program if it is not running. OnStartWait then polls until that program is ready, posts it the
 * record and prepares the next in the queue. The armed_ flags keep a record from being queued
 * again within its minute, and OnSlot sets or shifts them as the schedule changes.
 */
#include "brisko/schedules.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "ui/program_messages.h"
#include "ui/window.h"
#include "win/profile.h"
#include "win/suite_settings.h"
#include "win/sync.h"

namespace zun::brisko {
namespace {

constexpr const char* kIni = zun::win::kSuiteSettingsFile;
// Created by the TV program when its start-up is complete.
constexpr const char* kTvReadyMutex = "ZunDVBTAp";
constexpr WPARAM kArm = 1, kRemove = 0;

}  // namespace

// Second tag in bits 24 to 31, tag in 16 to 23, program in 0 to 15: the values 1, 2 and 3 give
// 0x01020003. The masks keep a negative tag or program from spilling into the fields above it.
LPARAM PackScheduleParam(const ScheduleRecord& record) {
  const std::uint32_t value = static_cast<std::uint32_t>(record.second_tag) << 24 |
                              (static_cast<std::uint32_t>(record.tag) & 0xFF) << 16 |
                              (static_cast<std::uint32_t>(record.program) & 0xFFFF);
  return static_cast<LPARAM>(value);
}

// The length starts at bit 21, which leaves it 11 bits, so at most 2047; the source has the lowest
// two. Length 60 with source 1 gives 0x07800001.
WPARAM PackCaptureParam(const ScheduleRecord& record) {
  const std::uint32_t value =
      static_cast<std::uint32_t>(record.length) << 21 | (static_cast<std::uint32_t>(record.source) & 3);
  return static_cast<WPARAM>(value);
}

// Stays true for the whole minute, so callers need the armed flag as well. The day field is a day
// of the month for a single start, but a weekday counted from Sunday as 0 for a weekly one.
bool IsDue(const ScheduleRecord& record, const SYSTEMTIME& now) {
  const bool at_time = record.hour == now.wHour && record.minute == now.wMinute;
  switch (record.repeat) {
    case scheduler::kRepeatOnce:
      return at_time && record.day == now.wDay;
    case scheduler::kRepeatWeekly:
      return at_time && record.day == now.wDayOfWeek;
    case scheduler::kRepeatDaily:
      return at_time;
    default:
      return false;
  }
}

ScheduleRunner::ScheduleRunner(ScheduleHost& host, std::filesystem::path schedule_file)
    : host_(host), file_(std::move(schedule_file)) {
  // Until the file was read, every field of every record is -1.
  for (ScheduleRecord& record : records_) record.second_tag = -1;
  armed_.fill(true);
}

// On false the records and their count are left as they were, so Check goes on with the last
// complete schedule.
bool ScheduleRunner::LoadScheduleFile() {
  std::ifstream in(file_, std::ios::binary);
  if (!in) return false;
  std::vector<std::uint8_t> bytes;
  bytes.resize(scheduler::kScheduleRecordSize * scheduler::kScheduleRecordCount);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file caught while it is being written (shorter than the 100 records) is not used:
  // the records read before stay.
  if (static_cast<std::size_t>(in.gcount()) != bytes.size()) return false;
  records_ = scheduler::ParseSchedule(bytes);
  count_ = static_cast<int>(scheduler::kScheduleRecordCount);
  return true;
}

void ScheduleRunner::Check() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  LoadScheduleFile();
  const bool tv_running = host_.FindTvWindow() != nullptr;
  for (std::size_t i = 0; i < static_cast<std::size_t>(count_); ++i) {
    if (!IsDue(records_[i], now) || !armed_[i]) continue;
    // Disarmed at once, as later checks in the same minute would find the record due again.
    armed_[i] = false;
    // Records due together start one after the other: each waits for its turn.
    pending_.push_back(i);
    // Only the head of the queue is prepared. The settings file has room for one start, and a
    // second record would overwrite it before the first was handed over.
    if (pending_.size() == 1) {
      Prepare(i, tv_running);
      host_.StartTimer(kStartWaitTimer, kStartWaitMs);
    }
  }
}

void ScheduleRunner::Prepare(std::size_t index, bool tv_running) {
  const ScheduleRecord& record = records_[index];
  const char* source = record.source == scheduler::kSourceDvbt        ? "0"
                       : record.source == scheduler::kSourceComposite ? "1"
                                                                      : "2";
  WritePrivateProfileString("HW_INFO", "VIDEO_SOURCE", source, kIni);
  char text[16];
  std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(record.length));
  WritePrivateProfileString("HW_INFO", "CaptureTimeMin", text, kIni);
  WritePrivateProfileString("HW_INFO", "IsSaveFileNameAuto", "1", kIni);
  // A running TV program gets the programme number with the posted message; only a fresh start
  // needs it, and the Scheduler mark, from the settings file.
  if (tv_running) return;
  if (record.source == scheduler::kSourceDvbt) {
    std::snprintf(text, sizeof text, "%d", record.program);
    WritePrivateProfileString("SATE_INFO", "Program", text, kIni);
  }
  WritePrivateProfileString("HW_INFO", "Scheduler", "1", kIni);
  host_.LaunchTvApp();
}

void ScheduleRunner::OnStartWait() {
  if (pending_.empty()) {
    host_.StopTimer(kStartWaitTimer);
    return;
  }
  // The mutex is opened only to see whether it exists; it is never waited on. While it is missing
  // the timer keeps running.
  const HANDLE ready = OpenMutex(SYNCHRONIZE, FALSE, kTvReadyMutex);
  if (ready == nullptr) return;  // not up yet: again in a second
  const HWND tv = host_.FindTvWindow();
  host_.StopTimer(kStartWaitTimer);
  const ScheduleRecord& record = records_[pending_.front()];
  if (tv != nullptr && record.action == scheduler::kActionWatch) {
    PostMessage(tv, WM_ZUN_SCHED_WATCH, static_cast<WPARAM>(static_cast<std::uint32_t>(record.source)),
                PackScheduleParam(record));
  } else if (tv != nullptr && record.action == scheduler::kActionRecord) {
    PostMessage(tv, WM_ZUN_SCHED_RECORD, PackCaptureParam(record), PackScheduleParam(record));
  }
  CloseHandle(ready);
  // Taken off even when no window was found or the action is neither watch nor record, so one
  // record cannot block those behind it.
  pending_.pop_front();
  if (!pending_.empty()) {
    // The window found above decides whether the next record needs a launch or only new settings.
    Prepare(pending_.front(), tv != nullptr);
    host_.StartTimer(kStartWaitTimer, kStartWaitMs);
  }
}

// Arming a position outside the table arms all slots. Removing slot 3 moves the flags of 4 and up
// down by one, to stay in step with the records, and leaves the freed last slot armed. A negative
// position removes nothing.
void ScheduleRunner::OnSlot(WPARAM which, LPARAM position) {
  constexpr LPARAM kLast = static_cast<LPARAM>(scheduler::kScheduleRecordCount) - 1;
  if (which == kArm) {
    if (position >= 0 && position <= kLast) {
      armed_[static_cast<std::size_t>(position)] = true;
    } else {
      armed_.fill(true);
    }
  } else if (which == kRemove) {
    if (position < 0) return;
    if (position < kLast) {
      for (auto i = static_cast<std::size_t>(position); i < static_cast<std::size_t>(kLast); ++i)
        armed_[i] = armed_[i + 1];
    }
    armed_[static_cast<std::size_t>(kLast)] = true;
  }
}

}  // namespace zun::brisko
