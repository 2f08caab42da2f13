// The scheduler stand-in: its file, its window's messages in process, and the program
// serving another program.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "scheduler/schedule_file.h"
#include "scheduler/scheduler_window.h"
#include "ui/message_loop.h"
#include "ui/program_messages.h"
#include "win/paths.h"
#include "win/profile.h"
#include "zun/testing/test_paths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace zun::scheduler;
using namespace std::chrono_literals;

// The EPG dialog's hand-off of "record, day 14 at 20:15:00, 1 h 30, third program".
constexpr WPARAM kWhen = (14u << 24) | (20u << 16) | (15u << 8) | 0u;
// Subtracting 1 << 19 makes the value negative, which sets bit 31, the record flag, once it is
// shifted: (3 - 524288) << 12 plus 90 is 0x8000305A. Going through int32 keeps the sign when
// LPARAM is wider.
const LPARAM kWhat = static_cast<LPARAM>(static_cast<std::int32_t>((((3 & 0x7FFFF) - (1 << 19)) << 12) + 90));

// Pins the layout by byte offsets, because other programs use the same file: a field moved in both
// the parser and the serializer would still survive a round trip.
TEST(ScheduleFile, RecordsKeepTheirLayoutAndShortFilesLeaveTheRestUnused) {
  Schedule schedule{};
  schedule[0] = ScheduleRecord{7, 1, 3, 9, 2, 14, 20, 15, 90, 0, {}, {}};
  std::strcpy(schedule[0].name.data(), "News");
  const std::string bytes = SerializeSchedule(schedule);
  ASSERT_EQ(bytes.size(), 14000u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[32]), 90);  // length at offset 32
  EXPECT_EQ(bytes.substr(40, 5), std::string("News\0", 5));
  EXPECT_EQ(static_cast<unsigned char>(bytes[140]), 0xFF);  // the next record's tag is -1
  EXPECT_EQ(bytes.substr(152, 4), std::string(4, '\0'));    // and its second tag 0

  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  // The 70 bytes of the second record are dropped rather than half parsed, so record 1 keeps its
  // unused defaults.
  const Schedule back = ParseSchedule(std::span(data, 140 + 70));  // one and a half records
  EXPECT_EQ(back[0].program, 3);
  EXPECT_STREQ(back[0].name.data(), "News");
  EXPECT_TRUE(back[1].Unused());
  EXPECT_FALSE(back[0].Unused());
}

TEST(ScheduleFile, TheEpgPackingUnpacks) {
  const Appointment a = UnpackAppointment(kWhen, kWhat);
  EXPECT_EQ(a.day, 14);
  EXPECT_EQ(a.hour, 20);
  EXPECT_EQ(a.minute, 15);
  EXPECT_EQ(a.second, 0);
  EXPECT_TRUE(a.record);
  EXPECT_EQ(a.program, 3);
  EXPECT_EQ(a.minutes, 90);
}

// A window under a title that records what it is sent.
class Listener : public zun::ui::Window {
 public:
  std::vector<std::string> got;
  // Destroyed here so that messages sent while the window goes away still reach this class's
  // WindowProc, with `got` still alive.
  ~Listener() override { Destroy(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Entries are the offset from WM_USER followed by both parameters, so "4 1 1" is WM_USER + 4
    // with wParam 1 and lParam 1. Lower messages, such as those of window creation, are left out.
    if (message >= WM_USER)
      got.push_back(std::to_string(message - WM_USER) + " " + std::to_string(wParam) + " " + std::to_string(lParam));
    return Window::WindowProc(message, wParam, lParam);
  }
};

// Takes one add through real windows and a real file. The listeners carry the titles the scheduler
// searches for; the EPG one must be open before Create, which looks for it just once, and the tray
// one before the add.
TEST(SchedulerWindow, TakesAnAppointmentIntoTheFirstFreeSlotAndArmsIt) {
  const fs::path file = zun::testing::ScratchDir() / "Schdata.dat";
  Schedule existing{};
  // Day 1 and minute 0 are not negative, so record 0 counts as used and the new appointment has to
  // go to slot 1.
  existing[0] = ScheduleRecord{0, 0, 1, 0, 0, 1, 8, 0, 0, 2, {}, {}};
  WriteSchedule(file, existing);

  Listener epg, tray;
  ASSERT_TRUE(epg.Create("EPG Info"));
  ASSERT_TRUE(tray.Create("Quillorex Remote Control ZunTV DVB-T"));
  std::vector<std::string> lines;
  SchedulerWindow scheduler(file, [&](const std::string& line) { lines.push_back(line); });
  ASSERT_TRUE(scheduler.Create());
  // The ready message is posted, so the listener gets it only once the queue is pumped; the tray's
  // slot message is sent and needs no pumping.
  zun::ui::PumpMessages();
  EXPECT_EQ(epg.got, std::vector<std::string>{"151 0 0"});

  const HWND hwnd = FindWindow(nullptr, "Scheduler");
  ASSERT_EQ(hwnd, scheduler.Handle());
  char name[40] = "News at eight";
  COPYDATASTRUCT data{0, sizeof name, name};
  SendMessage(hwnd, WM_ZUN_SCHED_ADD, kWhen, kWhat);
  EXPECT_EQ(SendMessage(hwnd, WM_COPYDATA, reinterpret_cast<WPARAM>(epg.Handle()), reinterpret_cast<LPARAM>(&data)), 1);
  SendMessage(hwnd, WM_ZUN_SCHED_RELOAD, 0, 0);
  SendMessage(hwnd, WM_ZUN_SCHED_TV_CLOSED, 0, 0);

  EXPECT_EQ(tray.got, std::vector<std::string>{"4 1 1"});  // slot 1 armed
  const Schedule schedule = ReadSchedule(file).value();
  EXPECT_EQ(schedule[1].action, 1);
  EXPECT_EQ(schedule[1].program, 3);
  EXPECT_EQ(schedule[1].day, 14);
  EXPECT_EQ(schedule[1].hour, 20);
  EXPECT_EQ(schedule[1].minute, 15);
  EXPECT_EQ(schedule[1].length, 90);
  EXPECT_EQ(schedule[1].repeat, 0);
  EXPECT_STREQ(schedule[1].name.data(), "News at eight");
  // WM_ZUN_SCHED_ADD leaves no line of its own; the add line comes with the WM_COPYDATA. The two
  // in use are the existing record 0 and the new record 1.
  const std::vector<std::string> expected = {"ready sent",
                                             "add record program 3 day 14 20:15:00 for 90 min \"News at eight\" slot 1",
                                             "reload 2 in use", "tv closed"};
  EXPECT_EQ(lines, expected);
}

// A plan that exists but cannot be read is not replaced by an add (that would turn every
// other record into an unused one); a missing plan is an empty one.
TEST(SchedulerWindow, RefusesAnAddWhenThePlanCannotBeRead) {
  const fs::path unreadable = zun::testing::ScratchDir() / "unreadable";
  fs::create_directories(unreadable / "Schdata.dat");  // a folder where the file should be
  EXPECT_FALSE(ReadSchedule(unreadable / "Schdata.dat"));
  EXPECT_TRUE(ReadSchedule(zun::testing::ScratchDir() / "missing" / "Schdata.dat"));

  std::vector<std::string> lines;
  SchedulerWindow scheduler(unreadable / "Schdata.dat", [&](const std::string& line) { lines.push_back(line); });
  ASSERT_TRUE(scheduler.Create());
  char name[40] = "News at eight";
  COPYDATASTRUCT data{0, sizeof name, name};
  SendMessage(scheduler.Handle(), WM_ZUN_SCHED_ADD, kWhen, kWhat);
  SendMessage(scheduler.Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
  SendMessage(scheduler.Handle(), WM_ZUN_SCHED_RELOAD, 0, 0);
  const std::vector<std::string> expected = {"add refused, the schedule cannot be read: News at eight",
                                             "reload failed, the schedule cannot be read"};
  EXPECT_EQ(lines, expected);
  EXPECT_TRUE(fs::is_directory(unreadable / "Schdata.dat"));
}

// Runs Scheduler as a separate process, so the window search, the sent messages and the settings
// file have to work between programs. The path setting must be written before the spawn, because
// main works out the schedule file once, at its start.
TEST(SchedulerProgram, ServesAnotherProgramAndRecordsWhatItGets) {
  WritePrivateProfileString("APP_PATH", "Path", "C:\\ZunTVDVBT", "ZunDVBT.ini");
  fs::create_directories(zun::win::DriveRoot('C') / "ZunTVDVBT");
  const fs::path log = zun::testing::ScratchDir() / "scheduler.log";
  const std::string program = zun::testing::ProgramPath("Scheduler").string();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--log"), const_cast<char*>(log.c_str()),
                  nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
  HWND hwnd = nullptr;
  // Up to 2000 tries with 10 ms between them give the program at least 20 seconds to open its
  // window.
  for (int i = 0; i < 2000 && hwnd == nullptr; ++i) {
    hwnd = FindWindow(nullptr, "Scheduler");
    if (hwnd == nullptr) std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(hwnd, nullptr);

  char name[40] = "Film";
  COPYDATASTRUCT data{0, sizeof name, name};
  EXPECT_EQ(SendMessage(hwnd, WM_ZUN_SCHED_ADD, kWhen, kWhat), 0);
  EXPECT_EQ(SendMessage(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1);
  // The close is posted after the reload, so it comes after it: a sent close would be
  // taken before the reload still waiting in the program's queue.
  EXPECT_TRUE(PostMessage(hwnd, WM_ZUN_SCHED_RELOAD, 0, 0));
  EXPECT_TRUE(PostMessage(hwnd, WM_CLOSE, 0, 0));
  int status = 0;
  // Waiting for the exit first means that the log is finished before it is read. The status of 0
  // comes from the PostQuitMessage(0) that ends the program's message loop.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  std::ifstream in(log);
  std::stringstream text;
  text << in.rdbuf();
  // No "ready sent" line is expected, as that needs an open window with the EPG dialog's title.
  EXPECT_EQ(text.str(), "add record program 3 day 14 20:15:00 for 90 min \"Film\" slot 0\nreload 1 in use\n");
  EXPECT_STREQ(ReadSchedule(zun::win::DriveRoot('C') / "ZunTVDVBT" / "Schdata.dat")->at(0).name.data(), "Film");
}

}  // namespace
