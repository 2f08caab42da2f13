#include "card_fixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "zun/testing/test_paths.h"

extern char** environ;

namespace zun::tvcore::testing {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &before_);
  rlimit limit = before_;
  limit.rlim_cur = bytes;
  set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &before_);
}

void DeviceHostTest::SetUp() {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string program = zun::testing::ProgramPath("devicehost").string();
  std::string virtual_clock = "--virtual-clock";
  char* argv[] = {program.data(), virtual_clock.data(), nullptr};
  const int spawned = posix_spawn(&host_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    host_ = -1;
    FAIL() << "the device host did not start";
  }
  // The host says "ready" once it answers on its sockets.
  char ready[16] = {};
  const ssize_t got = ::read(out[0], ready, sizeof(ready) - 1);
  ::close(out[0]);
  ASSERT_GT(got, 0);
  ASSERT_STREQ(ready, "ready\n");
}

void DeviceHostTest::TearDown() {
  if (host_ > 0) {
    ::kill(host_, SIGTERM);
    int status = 0;
    ::waitpid(host_, &status, 0);
    host_ = -1;
  }
}

std::string DeviceHostTest::Control(const std::string& line) {
  return HostControl(line);
}

}  // namespace zun::tvcore::testing
