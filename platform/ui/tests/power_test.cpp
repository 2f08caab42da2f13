// The screen saver and power switches against a stand-in desktop on a private bus: a
// dbus-daemon of the test's own with the fake screen saver and login manager on it, and the
// program that turns the switches; what the program held is let go when it ends. Without a
// bus the same calls answer and hold nothing.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "zun/testing/test_paths.h"

extern char** environ;

namespace {

// A child process with its standard output on a pipe; killed and reaped when it goes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
    int ends[2];
    if (pipe(ends) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    std::vector<std::string> env;
    for (char** each = environ; *each != nullptr; ++each) env.emplace_back(*each);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> env_pointers;
    for (std::string& each : env) env_pointers.push_back(each.data());
    env_pointers.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> arg_pointers;
    for (std::string& each : args) arg_pointers.push_back(each.data());
    arg_pointers.push_back(nullptr);
    if (posix_spawnp(&pid_, arg_pointers[0], &actions, nullptr, arg_pointers.data(), env_pointers.data()) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    output_ = fdopen(ends[0], "r");
  }
  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      Wait();
    }
    if (output_ != nullptr) std::fclose(output_);
  }
  bool Running() const { return pid_ > 0; }
  // The next line the child writes (empty at its end).
  std::string Line() {
    std::array<char, 512> line{};
    if (output_ == nullptr || std::fgets(line.data(), static_cast<int>(line.size()), output_) == nullptr) return {};
    std::string text(line.data());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  std::string Rest() {
    std::string all;
    for (std::string line = Line(); !line.empty() || !std::feof(output_); line = Line()) all += line + "\n";
    return all;
  }
  int Wait() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
};

// What the stand-in desktop holds now.
std::string Held(const std::string& address) {
  Child ask({"dbus-send", "--bus=" + address, "--print-reply=literal", "--dest=org.freedesktop.login1",
             "/org/freedesktop/login1", "org.zun.Test.State"},
            {});
  std::string answer = ask.Line();
  ask.Wait();
  const auto start = answer.find_first_not_of(' ');
  return start == std::string::npos ? answer : answer.substr(start);
}

TEST(Power, SwitchesAreHeldOnTheDesktopAndLetGoWhenTheProgramEnds) {
  if (!zun::testing::HaveProgram("dbus-daemon") || !zun::testing::HaveProgram("dbus-send")) {
    GTEST_SKIP() << "dbus-daemon is not installed";
  }
  Child daemon({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {});
  const std::string address = daemon.Line();
  ASSERT_FALSE(address.empty());
  // The program's session and system buses are both the private one.
  const std::vector<std::string> buses = {"DBUS_SESSION_BUS_ADDRESS=" + address, "DBUS_SYSTEM_BUS_ADDRESS=" + address,
                                          "QT_QPA_PLATFORM=offscreen"};
  Child desktop({zun::testing::ProgramPath("ui_test_fake_inhibitors").string()}, buses);
  ASSERT_EQ(desktop.Line(), "ready");

  Child program({zun::testing::ProgramPath("ui_test_power").string(), "hold"}, buses);
  const std::string report = program.Rest();
  EXPECT_EQ(program.Wait(), 0) << report;
  // The screen saver's cookie went with the program's connection, the sleep lock with its
  // descriptor.
  std::string held;
  for (int tries = 0; tries < 50; ++tries) {
    held = Held(address);
    if (held == "screensaver=0 idle=0 sleep=0") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(held, "screensaver=0 idle=0 sleep=0");
}

TEST(Power, WithoutABusTheCallsAnswerAndHoldNothing) {
  Child program({zun::testing::ProgramPath("ui_test_power").string(), "nobus"},
                {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/zun-bus",
                 "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/zun-bus", "QT_QPA_PLATFORM=offscreen"});
  const std::string report = program.Rest();
  EXPECT_EQ(program.Wait(), 0) << report;
}

}  // namespace
