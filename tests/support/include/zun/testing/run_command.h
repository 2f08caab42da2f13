// What a shell command writes on its standard output, and how it ended: the tests ask outside
// tools (ffprobe, ffmpeg, zvbi, ImageMagick) and the suite's own programs, run as a user runs
// them, for the reference they compare the suite's own work with.
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

namespace zun::testing {

// One run of a command through `/bin/sh -c`.
struct CommandRun {
  // Its standard output; its standard error goes where the test's goes unless the command
  // sends it elsewhere (`2>&1`).
  std::string output;
  // Its exit status (0 on success, 128 + N when signal N ended it), or -1 when it could not be
  // started or outran its deadline.
  int status = -1;
  // Whether its output reached its end; false when it could not be started or the deadline
  // passed first.
  bool finished = false;
};

// Runs `command` and reads its output to the end. Without a deadline it waits as long as
// the output stays open (as long as anything the command started holds it). With one, the
// command runs in a process group of its own with its standard input on /dev/null; when the
// deadline passes before the output ends, the whole group is killed and the run is not
// finished.
inline CommandRun RunCommandStatus(const std::string& command,
                                   std::chrono::milliseconds deadline = std::chrono::milliseconds::zero()) {
  CommandRun run;
  int pipe_ends[2];
  if (::pipe2(pipe_ends, O_CLOEXEC) != 0) return run;
  const bool bounded = deadline > std::chrono::milliseconds::zero();
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attributes);
  ::posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
  if (bounded) {
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    ::posix_spawnattr_setpgroup(&attributes, 0);
  }
  std::string shell = "sh";
  std::string option = "-c";
  std::string text = command;
  char* arguments[] = {shell.data(), option.data(), text.data(), nullptr};
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, "/bin/sh", &actions, &attributes, arguments, environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  ::close(pipe_ends[1]);
  if (spawned != 0) {
    ::close(pipe_ends[0]);
    return run;
  }
  const auto end = std::chrono::steady_clock::now() + deadline;
  char buffer[4096];
  for (;;) {
    if (bounded) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left <= std::chrono::milliseconds::zero()) break;
      pollfd ready{pipe_ends[0], POLLIN, 0};
      if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    }
    const ssize_t got = ::read(pipe_ends[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      run.finished = true;
      break;
    }
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(pipe_ends[0]);
  if (!run.finished) ::kill(bounded ? -child : child, SIGKILL);
  int wait_status = 0;
  while (::waitpid(child, &wait_status, 0) < 0) {
    if (errno != EINTR) return run;
  }
  if (run.finished) run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return run;
}

// The standard output alone. A command that cannot be started gives a text saying so, which
// no check takes for output.
inline std::string RunCommand(const std::string& command) {
  CommandRun run = RunCommandStatus(command);
  if (!run.finished) return "cannot run " + command;
  return std::move(run.output);
}

}  // namespace zun::testing
