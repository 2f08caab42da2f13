// Brisko as a user runs it, on the simulated card: keys pressed on the remote (through the
// device host) reach a stand-in TV program as its commands; the power key closes it and,
// pressed again, starts it; the card is re-initialised through the device tool after a
// standby.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "host_control.h"
#include "ui/program_messages.h"
#include "ui/testing/virtual_x.h"
#include "ui/window.h"
#include "win/paths.h"
#include "win/profile.h"
#include "zun/testing/test_paths.h"

// The programs built beside these tests.
static const std::string kBrisko = zun::testing::ProgramPath("Brisko").string();
static const std::string kTvStandin = zun::testing::ProgramPath("brisko_tv_standin").string();
static const std::string kDeviceHost = zun::testing::ProgramPath("devicehost").string();
static const std::string kDevcon = zun::testing::ProgramPath("devcon").string();

extern char** environ;

namespace {

using namespace std::chrono_literals;
using zun::brisko::testing::HostControl;

class Process {
 public:
  Process(std::vector<std::string> args, bool wait_ready_line = false) {
    int out[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (wait_ready_line && ::pipe(out) == 0) {
      posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
      posix_spawn_file_actions_addclose(&actions, out[0]);
    }
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (wait_ready_line && out[0] >= 0) {
      ::close(out[1]);
      char c = 0;
      while (::read(out[0], &c, 1) == 1 && c != '\n') {
      }
      ::close(out[0]);
    }
  }
  ~Process() { Stop(); }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Waits for the end; its exit status, or -1 when it has not ended in `limit`.
  int Wait(std::chrono::milliseconds limit) {
    for (auto waited = 0ms; waited < limit; waited += 20ms) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      std::this_thread::sleep_for(20ms);
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
};

std::vector<std::string> Lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Waits until `done` holds, at most `limit` of real time.
template <typename Done>
bool WaitUntil(Done done, std::chrono::milliseconds limit = 10s) {
  for (auto waited = 0ms; waited < limit; waited += 20ms) {
    if (done()) return true;
    std::this_thread::sleep_for(20ms);
  }
  return done();
}

// Whether a process that is not this one's child has ended (gone, or a zombie its parent
// has still to collect).
bool Ended(pid_t process) {
  std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
  std::string pid, name, state;
  return !(stat >> pid >> name >> state) || state == "Z";
}

class RemoteOnCard : public ::testing::Test {
 protected:
  void SetUp() override {
    record_ = zun::testing::ScratchDir() / "tv.txt";
    setenv("ZUN_TV_RECORD", record_.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // In the sanitizer builds the programs started here keep fontconfig's blocks to the end.
    const auto suppressions = zun::testing::ScratchDir() / "lsan.supp";
    std::ofstream(suppressions) << "leak:libfontconfig\nleak:libdbus-1\n";
    setenv("LSAN_OPTIONS", ("suppressions=" + suppressions.string()).c_str(), 1);
    unsetenv("DISPLAY");
    // The install folder holds the TV program (the stand-in) and the device tool.
    WritePrivateProfileString("APP_PATH", "Path", "C:\\ZunTV", "ZunDVBT.ini");
    install_ = zun::win::HostPath("C:\\ZunTV");
    std::filesystem::create_directories(install_);
    std::filesystem::create_symlink(kTvStandin, install_ / "ZunTVDVB-T.exe");
    WritePrivateProfileString("REMOTE_CONTROL", "DeviceTool", kDevcon.c_str(), "ZunDVBT.ini");
    host_ = std::make_unique<Process>(std::vector<std::string>{kDeviceHost, "--broadcast", "none"}, true);
  }

  void StartTv() {
    tv_ = std::make_unique<Process>(std::vector<std::string>{kTvStandin});
    ASSERT_TRUE(WaitUntil([] { return FindWindow(nullptr, "ZunTV DVB-T") != nullptr; }));
  }
  void StartBrisko() {
    brisko_ = std::make_unique<Process>(std::vector<std::string>{kBrisko});
    ASSERT_TRUE(WaitUntil([] { return FindWindow(nullptr, "Quillorex Remote Control ZunTV DVB-T") != nullptr; }));
  }
  // Presses a key and waits until the TV program's record has `count` lines.
  void Press(int code, std::size_t count) {
    ASSERT_EQ(HostControl("key " + std::to_string(code)), "ok");
    EXPECT_TRUE(WaitUntil([&] { return Lines(record_).size() >= count; })) << "key " << code;
    std::this_thread::sleep_for(450ms);  // beyond the remote's 300 ms debounce
  }
  void TearDown() override {
    // A TV program the tray program started ends on its close command; the test waits until
    // it has ended, so no process of the test outlives it.
    DWORD started_tv = 0;
    if (const HWND tv = FindWindow(nullptr, "ZunTV DVB-T")) {
      GetWindowThreadProcessId(tv, &started_tv);
      PostMessage(tv, WM_ZUN_CLOSE_TV, 0, 0);
      if (started_tv != 0) {
        EXPECT_TRUE(WaitUntil([started_tv] { return Ended(static_cast<pid_t>(started_tv)); }));
      }
    }
    if (const HWND frame = FindWindow(nullptr, "Quillorex Remote Control ZunTV DVB-T")) {
      PostMessage(frame, WM_ZUN_REMOTE_QUIT, 0, 0);
    }
    if (brisko_) {
      EXPECT_EQ(brisko_->Wait(10s), 0);
    }
    if (tv_) tv_->Stop();
    host_->Stop();
    // Once the tray program has gone, what is left of the TV program it started is
    // collected by the system.
    if (started_tv != 0) {
      WaitUntil([started_tv] { return ::kill(static_cast<pid_t>(started_tv), 0) != 0 && errno == ESRCH; }, 5s);
    }
  }

  std::filesystem::path record_, install_;
  std::unique_ptr<Process> host_, tv_, brisko_;
};

TEST_F(RemoteOnCard, KeysReachTheTvProgramAndThePowerKeyClosesAndStartsIt) {
  StartTv();
  StartBrisko();
  Press(42, 2);   // Mute
  Press(250, 3);  // Volume up
  Press(90, 4);   // 8
  Press(58, 6);   // OK: password OK and the third colour key
  EXPECT_EQ(Lines(record_), (std::vector<std::string>{"started", "21 0 0", "36 1 0", "44 8 0", "49 0 0", "62 0 0"}));
  // Power: the TV program closes; pressed again a second later, it starts again.
  Press(2, 7);
  EXPECT_EQ(Lines(record_).back(), "20 0 0");
  EXPECT_EQ(tv_->Wait(5s), 0);
  tv_.reset();
  std::this_thread::sleep_for(600ms);
  Press(2, 8);
  EXPECT_EQ(Lines(record_).back(), "started");
}

TEST_F(RemoteOnCard, TheCardIsResetThroughTheDeviceToolAfterStandby) {
  StartBrisko();
  const HWND frame = FindWindow(nullptr, "Quillorex Remote Control ZunTV DVB-T");
  PostMessage(frame, WM_POWERBROADCAST, 18, 0);
  // The remote works again afterwards: a key starts the TV program.
  ASSERT_TRUE(WaitUntil([] {
    char value[8] = {};
    GetPrivateProfileString("HW_INFO", "Initializing", "", value, sizeof value, "ZunDVBT.ini");
    return std::string(value) == "0";
  }));
  std::this_thread::sleep_for(500ms);
  Press(2, 1);
  EXPECT_EQ(Lines(record_), std::vector<std::string>{"started"});
}

// The X display goes away under the tray program (the session ends, the server dies): it
// lets the card go and ends with a failure, not by a crash.
TEST_F(RemoteOnCard, EndsWithoutACrashWhenTheXDisplayGoesAway) {
  auto server = std::make_unique<zun::ui::testing::VirtualX>();
  ZUN_NEED_VIRTUAL_X(*server);
  setenv("DISPLAY", server->Display().c_str(), 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  StartBrisko();
  std::this_thread::sleep_for(500ms);
  server.reset();
  EXPECT_EQ(brisko_->Wait(10s), EXIT_FAILURE) << "the tray program did not end by itself";
  brisko_.reset();
  // The card was let go: the tray program starts again on it and works (a key starts the
  // TV program).
  unsetenv("DISPLAY");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  StartBrisko();
  std::this_thread::sleep_for(500ms);
  Press(2, 1);
  EXPECT_EQ(Lines(record_), std::vector<std::string>{"started"});
}

}  // namespace
