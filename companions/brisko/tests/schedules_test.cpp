// Scheduled starts on the virtual clock: the due test of once, weekly and daily records,
// arming, several records due in one check, a torn Schdata.dat, and the TV program started
// with the settings it reads.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "brisko/schedules.h"
#include "brisko_fakes.h"
#include "ui/program_messages.h"
#include "win/clock.h"
#include "win/profile.h"
#include "win/sync.h"
#include "zun/testing/test_paths.h"

namespace {

using namespace std::chrono_literals;
using namespace zun::brisko;
using namespace zun::brisko::testing;

// Monday 2026-12-14 20:14:30 UTC.
constexpr std::chrono::seconds kMonday2014{1'797'279'270};

std::string Ini(const char* section, const char* key) {
  char value[64] = {};
  GetPrivateProfileString(section, key, "", value, sizeof value, "ZunDVBT.ini");
  return value;
}

ScheduleRecord Record(std::int32_t action, std::int32_t program, std::int32_t source, std::int32_t day,
                      std::int32_t hour, std::int32_t minute, std::int32_t repeat, std::int32_t length = 30) {
  ScheduleRecord record;
  record.tag = 0x1F7;
  record.action = action;
  record.program = program;
  record.second_tag = 2;
  record.source = source;
  record.day = day;
  record.hour = hour;
  record.minute = minute;
  record.length = length;
  record.repeat = repeat;
  return record;
}

class ScheduleTest : public ::testing::Test {
 protected:
  ScheduleTest() {
    setenv("TZ", "UTC", 1);
    tzset();
    clock_.SetNow(std::chrono::system_clock::time_point(kMonday2014));
    tv_.Create("ZunTV DVB-T");
    host_.tv = tv_.Handle();
  }
  void Write(const Schedule& schedule, std::size_t bytes = 14000) {
    const std::string all = zun::scheduler::SerializeSchedule(schedule);
    std::ofstream(file_, std::ios::binary | std::ios::trunc).write(all.data(), static_cast<std::streamsize>(bytes));
  }
  // Checks once a second for `seconds` seconds.
  void Run(int seconds) {
    for (int i = 0; i < seconds; ++i) {
      runner_.Check();
      clock_.Advance(1s);
    }
  }

  zun::win::VirtualClock clock_;
  zun::win::ScopedClock scoped_{clock_};
  Recorder tv_;
  FakeHost host_;
  std::filesystem::path file_ = zun::testing::ScratchDir() / "Schdata.dat";
  ScheduleRunner runner_{host_, file_};
  Schedule schedule_{};
};

TEST(SchedulePacking, CommandsCarryTheRecordsFields) {
  ScheduleRecord record = Record(1, 3, 2, 14, 20, 15, 0, 90);
  record.tag = 0x1F7;
  record.second_tag = 0x5A;
  EXPECT_EQ(PackCaptureParam(record), static_cast<WPARAM>((90u << 21) | 2u));
  EXPECT_EQ(PackScheduleParam(record), static_cast<LPARAM>((0x5Au << 24) | (0xF7u << 16) | 3u));
}

TEST(ScheduleDue, OnceWeeklyAndDaily) {
  const SYSTEMTIME monday{2026, 12, 1, 14, 20, 15, 40, 0};  // Monday 14th, 20:15
  const SYSTEMTIME sunday{2026, 12, 0, 13, 20, 15, 0, 0};
  const SYSTEMTIME november30{2026, 11, 1, 30, 20, 15, 0, 0};
  const struct {
    ScheduleRecord record;
    bool monday, sunday;
  } cases[] = {
      {Record(0, 1, 0, 14, 20, 15, 0), true, false},   // once on the 14th
      {Record(0, 1, 0, 1, 20, 15, 1), true, false},    // weekly on Mondays
      {Record(0, 1, 0, 0, 20, 15, 1), false, true},    // weekly on Sundays
      {Record(0, 1, 0, -1, 20, 15, 2), true, true},    // daily
      {Record(0, 1, 0, 14, 20, 16, 0), false, false},  // another minute
      {Record(0, 1, 0, 14, 20, 15, 3), false, false},  // an unknown repeat
      {ScheduleRecord{}, false, false},                // unused
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsDue(c.record, monday), c.monday);
    EXPECT_EQ(IsDue(c.record, sunday), c.sunday);
  }
  EXPECT_FALSE(IsDue(Record(0, 1, 0, 31, 20, 15, 0), november30)) << "the 31st never comes in November";
}

TEST_F(ScheduleTest, ADailyRecordFiresOnceUntilItIsArmedAgain) {
  schedule_[4] = Record(0, 3, 0, -1, 20, 15, 2);
  Write(schedule_);
  Run(30);  // 20:14:30 to 20:14:59
  EXPECT_TRUE(runner_.Pending().empty());
  Run(1);  // 20:15:00
  ASSERT_EQ(runner_.Pending().size(), 1u);
  EXPECT_FALSE(runner_.Armed(4));
  EXPECT_EQ(Ini("HW_INFO", "VIDEO_SOURCE"), "0");
  EXPECT_EQ(Ini("HW_INFO", "CaptureTimeMin"), "30");
  EXPECT_EQ(Ini("HW_INFO", "IsSaveFileNameAuto"), "1");
  EXPECT_EQ(Ini("HW_INFO", "Scheduler"), "") << "the TV program runs: it is not started";
  EXPECT_EQ(host_.launches, 0);
  // The TV program is up: the command goes out at the next tick of timer 2.
  runner_.OnStartWait();
  EXPECT_TRUE(tv_.Take().empty()) << "the TV program has not said it is ready";
  const HANDLE ready = CreateMutex(nullptr, FALSE, "ZunDVBTAp");
  runner_.OnStartWait();
  EXPECT_EQ(tv_.Take(), std::vector<std::string>{"26 0 " + std::to_string((2u << 24) | (0xF7u << 16) | 3u)});
  EXPECT_EQ(host_.timers.back(), "stop 2");
  // Not again the next day, until the scheduler arms the position again.
  clock_.Advance(24h - 60s);
  Run(60);
  EXPECT_TRUE(runner_.Pending().empty());
  runner_.OnSlot(1, 4);
  clock_.Advance(24h - 60s);
  Run(60);
  EXPECT_EQ(runner_.Pending().size(), 1u);
  CloseHandle(ready);
}

TEST_F(ScheduleTest, RecordsDueTogetherStartOneAfterTheOther) {
  host_.tv = nullptr;  // the TV program is not running
  schedule_[1] = Record(1, 3, 0, 14, 20, 15, 0, 90);
  schedule_[7] = Record(0, 5, 5, 1, 20, 15, 1);
  Write(schedule_);
  Run(31);
  ASSERT_EQ(runner_.Pending().size(), 2u);
  // The first is prepared and the TV program started with its program.
  EXPECT_EQ(host_.launches, 1);
  EXPECT_EQ(Ini("SATE_INFO", "Program"), "3");
  EXPECT_EQ(Ini("HW_INFO", "Scheduler"), "1");
  EXPECT_EQ(Ini("HW_INFO", "CaptureTimeMin"), "90");
  host_.tv = tv_.Handle();
  const HANDLE ready = CreateMutex(nullptr, FALSE, "ZunDVBTAp");
  runner_.OnStartWait();
  EXPECT_EQ(tv_.Take(), std::vector<std::string>{"34 " + std::to_string((90u << 21) | 0u) + " " +
                                                 std::to_string((2u << 24) | (0xF7u << 16) | 3u)});
  // Then the second, with its own settings; a source beyond 2 is the second analog input
  // in the settings and passes unchanged in the command.
  EXPECT_EQ(Ini("HW_INFO", "VIDEO_SOURCE"), "2");
  EXPECT_EQ(Ini("HW_INFO", "CaptureTimeMin"), "30");
  EXPECT_EQ(host_.timers.back(), "start 2 1000");
  runner_.OnStartWait();
  EXPECT_EQ(tv_.Take(), std::vector<std::string>{"26 5 " + std::to_string((2u << 24) | (0xF7u << 16) | 5u)});
  EXPECT_TRUE(runner_.Pending().empty());
  EXPECT_EQ(host_.launches, 1);
  CloseHandle(ready);
}

TEST_F(ScheduleTest, ATornFileLeavesTheRecordsReadBefore) {
  Write(schedule_, 7000);  // caught half written before any full read
  runner_.Check();
  EXPECT_EQ(runner_.UsableCount(), 0);
  schedule_[0] = Record(0, 2, 0, -1, 20, 15, 2);
  Write(schedule_);
  runner_.Check();
  EXPECT_EQ(runner_.UsableCount(), 100);
  Schedule other{};
  other[0] = Record(0, 9, 0, -1, 21, 0, 2);
  Write(other, 140 * 50);
  Run(31);
  EXPECT_EQ(runner_.Records()[0].program, 2) << "the torn file was not used";
  EXPECT_EQ(runner_.Pending().size(), 1u);
  std::filesystem::remove(file_);
  runner_.Check();
  EXPECT_EQ(runner_.Records()[0].program, 2) << "a missing file keeps them too";
}

TEST_F(ScheduleTest, TheSchedulerArmsAndRemovesPositions) {
  runner_.OnSlot(0, 10);  // removes position 10: 11..99 move down, 99 armed
  // Disarm a few first to see them move.
  schedule_[11] = Record(0, 1, 0, -1, 20, 15, 2);
  schedule_[12] = Record(0, 1, 0, -1, 20, 15, 2);
  Write(schedule_);
  Run(31);
  EXPECT_FALSE(runner_.Armed(11));
  EXPECT_FALSE(runner_.Armed(12));
  runner_.OnSlot(0, 10);
  EXPECT_FALSE(runner_.Armed(10));
  EXPECT_FALSE(runner_.Armed(11));
  EXPECT_TRUE(runner_.Armed(12));
  EXPECT_TRUE(runner_.Armed(99));
  runner_.OnSlot(1, 10);
  EXPECT_TRUE(runner_.Armed(10));
  runner_.OnSlot(1, 500);  // any other position arms all
  for (std::size_t i = 0; i < 100; ++i) EXPECT_TRUE(runner_.Armed(i)) << i;
  runner_.OnSlot(0, -1);
  runner_.OnSlot(7, 3);
  for (std::size_t i = 0; i < 100; ++i) EXPECT_TRUE(runner_.Armed(i)) << i;
}

}  // namespace
