// The EPG's hand-off to the scheduler stand-in in its own process: a scheduler that is not
// running is started from the install folder and awaited, the appointment arrives whole;
// one that never answers ends the wait at its bound and nothing is sent.
#include "guide/scheduler_handoff.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "scheduler/schedule_file.h"
#include "title/title.h"
#include "ui/message_loop.h"
#include "ui/program_messages.h"
#include "win/clock.h"
#include "win/paths.h"
#include "win/profile.h"
#include "zun/testing/test_paths.h"

namespace zun::guide {
namespace {

namespace fs = std::filesystem;

// Adapts a getter that fills a caller's buffer; the zeroed buffer gives an empty string if the
// getter writes nothing.
std::string TitleOf(int (*get)(char*, int)) {
  char title[MAX_PATH] = {};
  get(title, sizeof title);
  return title;
}

// The EPG dialog's window as the scheduler finds it.
class EpgWindow : public zun::ui::Window {
 public:
  // There is no window handle until Create has run, so the hand-off starts on null and Make
  // replaces it with one bound to the real handle.
  EpgWindow() : hand_off(nullptr) {}
  bool Make() {
    if (!Create(TitleOf(GetEPGTitle))) return false;
    hand_off = SchedulerHandOff(Handle());
    return true;
  }
  SchedulerHandOff hand_off;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The test is blocked inside Send while the scheduler starts, so this message has to be
    // dispatched during that wait for OnReady to be reached.
    if (message == WM_ZUN_SCHED_READY) {
      hand_off.OnReady();
      return 0;
    }
    return zun::ui::Window::WindowProc(message, wParam, lParam);
  }
};

// The install folder B:\ holding `program` as its Scheduler.
fs::path InstallFolder(const fs::path& program) {
  const fs::path folder = zun::testing::ScratchDir() / "install";
  fs::create_directories(folder);
  // create_symlink throws if the name exists, so a link from an earlier call goes first; remove
  // deletes the link and not the program it points to.
  fs::remove(folder / "Scheduler");
  fs::create_symlink(program, folder / "Scheduler");
  setenv("ZUN_DRIVE_B", folder.c_str(), 1);
  WritePrivateProfileString("APP_PATH", "Path", "B:\\", "ZunDVBT.ini");
  return folder;
}

// Day 14, 20:15, 90 minutes, for program 3 with action 1; the first test reads these same values
// back from the schedule file.
SchedulerAppointment Appointment() {
  EpgRow row;
  row.start_given = row.duration_given = true;
  row.local_day = 14;
  row.local_hour = 20;
  row.local_minute = 15;
  row.duration_minutes = 90;
  row.name = "Evening News";
  return MakeAppointment(row, 3, 1).value();
}

TEST(SchedulerHandOff, StartsTheSchedulerWaitsForItAndSendsTheAppointment) {
  const fs::path folder = InstallFolder(zun::testing::ProgramPath("Scheduler"));
  EpgWindow epg;
  ASSERT_TRUE(epg.Make());
  // With a scheduler already running, Send would have nothing to start.
  ASSERT_EQ(FindWindow(nullptr, TitleOf(GetSchedulerTitle).c_str()), nullptr);
  ASSERT_TRUE(epg.hand_off.Send(Appointment(), 3));
  EXPECT_TRUE(epg.hand_off.Ready()) << "the scheduler said it is ready";
  const HWND scheduler = FindWindow(nullptr, TitleOf(GetSchedulerTitle).c_str());
  ASSERT_NE(scheduler, nullptr);
  // A second event goes to the running scheduler at once.
  SchedulerAppointment preview = Appointment();
  // The copy below brings no terminator. Without the zeros the tail of "Evening News" would stay
  // and the name would read "Late Filmews".
  preview.name.fill(0);
  std::copy_n("Late Film", 9, preview.name.begin());
  EpgRow long_row;
  long_row.start_given = long_row.duration_given = true;
  long_row.local_day = 14;
  long_row.duration_minutes = 5000;
  // Only lparam is taken from the long row; it brings action 0 and the duration, 5000 minutes cut
  // to 4095.
  preview.lparam = MakeAppointment(long_row, 2, 0).value().lparam;
  ASSERT_TRUE(epg.hand_off.Send(preview, 2));
  // Read without waiting, so both entries must be in the file by the time Send returns.
  const auto schedule = zun::scheduler::ReadSchedule(folder / "Schdata.dat");
  ASSERT_TRUE(schedule);
  const auto& first = (*schedule)[0];
  EXPECT_EQ(first.action, 1);
  EXPECT_EQ(first.program, 3);
  EXPECT_EQ(first.day, 14);
  EXPECT_EQ(first.hour, 20);
  EXPECT_EQ(first.minute, 15);
  EXPECT_EQ(first.length, 90);
  EXPECT_STREQ(first.name.data(), "Evening News");
  const auto& second = (*schedule)[1];
  EXPECT_EQ(second.action, 0);
  EXPECT_EQ(second.program, 2);
  EXPECT_EQ(second.length, 4095) << "the duration is clamped";
  EXPECT_STREQ(second.name.data(), "Late Film");
  // The scheduler is a separate process and would otherwise outlive the test.
  PostMessage(scheduler, WM_CLOSE, 0, 0);
}

TEST(SchedulerHandOff, ASchedulerThatNeverAnswersEndsAtTheBound) {
  // The script exits at once, so no ready message ever comes. The temporary stream closes at the
  // end of its statement, which completes the file before it is run.
  const fs::path script = zun::testing::ScratchDir() / "silent";
  std::ofstream(script) << "#!/bin/sh\nexit 0\n";
  fs::permissions(script, fs::perms::owner_all);
  InstallFolder(script);
  EpgWindow epg;
  ASSERT_TRUE(epg.Make());
  // GetTickCount follows this clock while it is scoped, so the wait is measured in virtual time.
  zun::win::VirtualClock clock;
  zun::win::ScopedClock scoped(clock);
  const DWORD start = GetTickCount();
  EXPECT_FALSE(epg.hand_off.Send(Appointment(), 3));
  const DWORD waited = GetTickCount() - start;
  EXPECT_GE(waited, kSchedulerWaitMs);
  EXPECT_LT(waited, kSchedulerWaitMs + 100);
  EXPECT_FALSE(epg.hand_off.Send(Appointment(), 0)) << "no program position: nothing";
}

}  // namespace
}  // namespace zun::guide
