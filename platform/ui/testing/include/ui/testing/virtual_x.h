// A virtual X server for one test, and a program run on it; the screenshots it takes stay
// in the test output. ZUN_NEED_VIRTUAL_X decides what a screen test does without one. A
// server counts as started once it has given its display number and answered a connection
// there, each within a deadline, so a hung or mute server fails the test with the reason
// instead of holding it and the programs it runs.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ui/x_server.h"

extern char** environ;

namespace zun::ui::testing {

// The X server binary of the machine, or an empty string where none is installed.
inline std::string InstalledXvfb() {
  for (const char* candidate : {"/usr/bin/Xvfb", "/usr/local/bin/Xvfb"}) {
    if (std::filesystem::exists(candidate)) return candidate;
  }
  return {};
}

// True where a missing X server must fail the screen tests instead of skipping them (CI
// sets ZUN_REQUIRE_DISPLAY, so a machine without one cannot pass by skipping them).
inline bool DisplayRequired() {
  const char* required = std::getenv("ZUN_REQUIRE_DISPLAY");
  return required != nullptr && *required != '\0' && std::string(required) != "0";
}

class VirtualX {
 public:
  // `screen` is the screen's width x height x depth; `binary` the server to start (the
  // machine's Xvfb by default); a server that has not given its display number within
  // `start_deadline`, or then has not answered a connection on it within `start_deadline`,
  // is ended and counts as not started.
  explicit VirtualX(std::string screen = "800x600x24", std::string binary = InstalledXvfb(),
                    std::chrono::milliseconds start_deadline = std::chrono::seconds(60))
      : binary_(std::move(binary)), answer_deadline_(start_deadline) {
    if (binary_.empty()) {
      failure_ = "no virtual X server (Xvfb) installed";
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      failure_ = "cannot make a pipe for the X server's display number";
      return;
    }
    char log_name[] = "/tmp/zun-xvfb-XXXXXX";
    const int log = mkstemp(log_name);
    if (log >= 0) unlink(log_name);
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {binary_, "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (log >= 0) {
      posix_spawn_file_actions_adddup2(&actions, log, STDERR_FILENO);
    } else {
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    const int spawned = posix_spawn(&pid_, binary_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      pid_ = -1;
      failure_ = binary_ + " could not be started: " + std::strerror(spawned);
    } else {
      // The server writes its display number once it accepts clients; a server that
      // cannot start closes the pipe without one, and one that hangs is ended at the deadline.
      // A server that gave its number but does not answer there (the X library would wait
      // for ever in the programs run on it) is ended too.
      std::string number;
      const bool in_time = ReadLine(fds[0], start_deadline, number);
      const bool given = in_time && !number.empty();
      const std::optional<std::string> mute = given ? XServerProblem(":" + number, start_deadline) : std::nullopt;
      if (given && !mute) {
        display_ = ":" + number;
      } else if (mute) {
        kill(pid_, SIGKILL);
        failure_ = binary_ + " was ended: " + *mute + ServerLog(log);
        Ended();
      } else if (!in_time) {
        kill(pid_, SIGKILL);
        failure_ = binary_ + " gave no display number within " + std::to_string(start_deadline.count()) +
                   " ms and was ended" + ServerLog(log);
        Ended();
      } else {
        failure_ = binary_ + " did not start" + Ended() + ServerLog(log);
      }
    }
    close(fds[0]);
    if (log >= 0) close(log);
  }
  VirtualX(const VirtualX&) = delete;
  VirtualX& operator=(const VirtualX&) = delete;
  ~VirtualX() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool Running() const { return !display_.empty(); }
  // An X server is installed, whether or not it started.
  bool Installed() const { return !binary_.empty(); }
  // Why the server is not running (empty while it runs).
  const std::string& Failure() const { return failure_; }
  // The display's name (":N"), empty when not running.
  const std::string& Display() const { return display_; }

  // Runs `program` with `args` on this display; returns its exit status. A server that no
  // longer answers fails the test with the reason, and the program is not started (-1).
  int Run(const std::string& program, std::vector<std::string> args) const {
    if (const std::optional<std::string> mute = XServerProblem(display_, answer_deadline_)) {
      ADD_FAILURE() << program << " not started: " << *mute;
      return -1;
    }
    std::vector<std::string> env_strings = {"DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb"};
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0) env_strings.push_back(entry);
    }
    std::vector<char*> env;
    for (auto& entry : env_strings) env.push_back(entry.data());
    env.push_back(nullptr);
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = -1;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), env.data()) != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // Reads one line from `fd` into `line`, until its end or the end of the input; false when
  // `deadline` passed first.
  static bool ReadLine(int fd, std::chrono::milliseconds deadline, std::string& line) {
    const auto until = std::chrono::steady_clock::now() + deadline;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd readable{fd, POLLIN, 0};
      const int ready = poll(&readable, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0) return false;
      char c = 0;
      if (ready < 0 || read(fd, &c, 1) != 1 || c == '\n') return true;
      line += c;
    }
  }
  // How the server that gave no display number ended (it is reaped here).
  std::string Ended() {
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return {};
    pid_ = -1;
    if (WIFEXITED(status)) return " (it exited with status " + std::to_string(WEXITSTATUS(status)) + ")";
    if (WIFSIGNALED(status)) return " (it was ended by signal " + std::to_string(WTERMSIG(status)) + ")";
    return {};
  }
  // The last lines the server wrote on its error output.
  static std::string ServerLog(int log) {
    if (log < 0 || lseek(log, 0, SEEK_SET) != 0) return {};
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(log, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    constexpr size_t kTail = 2000;
    if (text.size() > kTail) text = "..." + text.substr(text.size() - kTail);
    return text.empty() ? std::string() : ":\n" + text;
  }

  std::string binary_;
  std::chrono::milliseconds answer_deadline_;
  std::string display_;
  std::string failure_;
  pid_t pid_ = -1;
};

}  // namespace zun::ui::testing

// In a screen test (or its fixture's SetUp): skips the test where no X server is installed,
// and fails it with the reason where one is installed but did not start, or where
// ZUN_REQUIRE_DISPLAY asks for a display.
#define ZUN_NEED_VIRTUAL_X(x)                                                                      \
  do {                                                                                             \
    if (!(x).Running()) {                                                                          \
      if ((x).Installed() || ::zun::ui::testing::DisplayRequired()) GTEST_FAIL() << (x).Failure(); \
      GTEST_SKIP() << (x).Failure();                                                               \
    }                                                                                              \
  } while (0)
