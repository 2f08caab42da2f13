#include "zun/testing/run_command.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "zun/testing/test_paths.h"

namespace zun::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RunCommandTest, GivesTheOutputAndTheWayTheCommandEnded) {
  struct Case {
    std::string command;
    std::string output;
    int status;
  };
  for (const Case& c : {
           Case{"printf 'one\\ntwo'", "one\ntwo", 0},
           Case{"echo out; echo err >&2; exit 3", "out\n", 3},
           Case{"(echo both >&2) 2>&1; false", "both\n", 1},
           Case{"echo before; kill -TERM $$", "before\n", 128 + SIGTERM},
           Case{"no-such-program-here 2>/dev/null", "", 127},
       }) {
    SCOPED_TRACE(c.command);
    const CommandRun run = RunCommandStatus(c.command);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.status, c.status);
    // A deadline that is not reached changes nothing.
    const CommandRun bounded = RunCommandStatus(c.command, seconds(60));
    EXPECT_TRUE(bounded.finished);
    EXPECT_EQ(bounded.output, c.output);
    EXPECT_EQ(bounded.status, c.status);
  }
  EXPECT_EQ(RunCommand("printf '%s' 'a b'"), "a b");
}

TEST(RunCommandTest, OutputLongerThanThePipeHoldsArrivesWhole) {
  const CommandRun run = RunCommandStatus("head -c 1000000 /dev/zero", seconds(60));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, std::string(1000000, '\0'));
}

// A process the command leaves behind with the output open keeps the run going; past the
// deadline the run ends unfinished and the whole group, the leftover included, is killed.
TEST(RunCommandTest, PastTheDeadlineEverythingTheCommandStartedIsKilled) {
  const auto pid_file = ScratchDir() / "leftover.pid";
  const auto start = std::chrono::steady_clock::now();
  const CommandRun run =
      RunCommandStatus("sleep 120 & echo $! > '" + pid_file.string() + "'; echo started", milliseconds(500));
  EXPECT_LT(std::chrono::steady_clock::now() - start, seconds(60));
  EXPECT_FALSE(run.finished);
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(run.output, "started\n");
  pid_t leftover = 0;
  std::ifstream(pid_file) >> leftover;
  ASSERT_GT(leftover, 0);
  // Killed: gone, or a zombie its new parent has not reaped yet.
  const auto running = [leftover] {
    std::ifstream stat("/proc/" + std::to_string(leftover) + "/stat");
    std::string pid, name, state;
    return static_cast<bool>(stat >> pid >> name >> state) && state != "Z";
  };
  const auto deadline = std::chrono::steady_clock::now() + seconds(30);
  while (running() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
  EXPECT_FALSE(running()) << "the leftover " << leftover << " still runs";
}

// With a deadline the command reads nothing from the test's standard input.
TEST(RunCommandTest, ABoundedCommandReadsAnEmptyInput) {
  const CommandRun run = RunCommandStatus("wc -c", seconds(60));
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.output, "0\n");
}

}  // namespace
}  // namespace zun::testing
