// The virtual X server the screen tests run on: a server that is installed but does not
// start is told apart from one that is missing, with the reason, so a broken server fails
// the screen tests instead of letting them skip; a server that hangs, or gives its display
// but does not answer there, fails them with the reason instead of holding them for ever.
#include "ui/testing/virtual_x.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ui/testing/mute_x_server.h"
#include "zun/testing/test_paths.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zun::ui::testing::MuteXServer;
using zun::ui::testing::VirtualX;

namespace {

// A stand-in server that writes `message` on its error output and exits with `status`.
std::string BrokenServer(const std::string& message, int status) {
  const fs::path script = zun::testing::ScratchDir() / "broken-xvfb";
  std::ofstream(script) << "#!/bin/sh\necho '" << message << "' >&2\nexit " << status << "\n";
  fs::permissions(script, fs::perms::owner_all);
  return script.string();
}

// A stand-in server that hangs: it never writes its display number nor ends.
std::string HungServer() {
  const fs::path script = zun::testing::ScratchDir() / "hung-xvfb";
  std::ofstream(script) << "#!/bin/sh\necho 'waiting for ever' >&2\nexec sleep 600\n";
  fs::permissions(script, fs::perms::owner_all);
  return script.string();
}

// A stand-in server that gives the number of `display` as its own and then waits: the
// display is the test's, whose listener never answers.
std::string ServerGiving(const MuteXServer& display) {
  const fs::path script = zun::testing::ScratchDir() / "mute-xvfb";
  // Called as the X server is: -displayfd FD ...
  std::ofstream(script) << "#!/bin/sh\necho " << display.Number() << " >/proc/self/fd/$2\nexec sleep 600\n";
  fs::permissions(script, fs::perms::owner_all);
  return script.string();
}

// The X server this process started (the one child that runs Xvfb), or -1.
pid_t ServerOfThisProcess() {
  pid_t found = -1;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('(');
    const auto close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == ::getpid() && line.substr(open + 1, close - open - 1) == "Xvfb") {
      found = static_cast<pid_t>(std::stol(entry.path().filename().string()));
    }
  }
  return found;
}

// A screen test's start as the screen tests write it, on a server that failed to start.
const VirtualX* g_server = nullptr;
void ScreenTestOn() {
  ZUN_NEED_VIRTUAL_X(*g_server);
}

}  // namespace

TEST(VirtualXStart, AnInstalledServerThatCannotStartFailsTheScreenTestWithItsReason) {
  const VirtualX broken("800x600x24", BrokenServer("cannot establish any listening sockets", 7));
  EXPECT_FALSE(broken.Running());
  EXPECT_TRUE(broken.Installed());
  EXPECT_NE(broken.Failure().find("exited with status 7"), std::string::npos) << broken.Failure();
  EXPECT_NE(broken.Failure().find("cannot establish any listening sockets"), std::string::npos) << broken.Failure();
  g_server = &broken;
  EXPECT_FATAL_FAILURE(ScreenTestOn(), "cannot establish any listening sockets");
}

TEST(VirtualXStart, AServerThatHangsIsEndedAtTheDeadlineAndFailsTheScreenTestWithTheReason) {
  const VirtualX hung("800x600x24", HungServer(), std::chrono::milliseconds(500));
  EXPECT_FALSE(hung.Running());
  EXPECT_TRUE(hung.Installed());
  EXPECT_NE(hung.Failure().find("gave no display number within 500 ms"), std::string::npos) << hung.Failure();
  EXPECT_NE(hung.Failure().find("waiting for ever"), std::string::npos) << hung.Failure();
  g_server = &hung;
  EXPECT_FATAL_FAILURE(ScreenTestOn(), "gave no display number");
}

TEST(VirtualXStart, AServerThatGivesItsDisplayButDoesNotAnswerIsEndedAndFailsTheScreenTestWithTheReason) {
  const MuteXServer display;
  ASSERT_TRUE(display.Listening());
  const VirtualX mute("800x600x24", ServerGiving(display), 500ms);
  EXPECT_FALSE(mute.Running());
  EXPECT_TRUE(mute.Installed());
  EXPECT_NE(mute.Failure().find("was ended: the X server on DISPLAY " + display.Display() +
                                " accepts connections but does not answer within 500 ms"),
            std::string::npos)
      << mute.Failure();
  g_server = &mute;
  EXPECT_FATAL_FAILURE(ScreenTestOn(), "accepts connections but does not answer");
}

// A server that answered at its start and has stopped answering since (here: stopped): the
// program a test runs on it would wait for ever for its display.
TEST(VirtualXRun, AServerThatNoLongerAnswersFailsTheTestWithTheReasonAndStartsNoProgram) {
  const VirtualX x("800x600x24", zun::ui::testing::InstalledXvfb(), 10s);
  ZUN_NEED_VIRTUAL_X(x);
  const pid_t server = ServerOfThisProcess();
  ASSERT_GT(server, 0);
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  struct Resume {
    pid_t server;
    ~Resume() { ::kill(server, SIGCONT); }
  } resume{server};
  int status = 0;
  // A program that opens the display first (its scene is none of those it knows).
  const std::string program = zun::testing::ProgramPath("ui_test_screens").string();
  EXPECT_NONFATAL_FAILURE(
      status = x.Run(program, {zun::testing::ScratchDir().string(), "no scene"}),
      "not started: the X server on DISPLAY " + x.Display() + " accepts connections but does not answer within 10 s");
  EXPECT_EQ(status, -1);
}

TEST(VirtualXStart, AServerThatCannotBeExecutedIsInstalledButNotRunning) {
  const fs::path unreadable = zun::testing::ScratchDir() / "not-a-program";
  std::ofstream(unreadable) << "no program\n";
  const VirtualX broken("800x600x24", unreadable.string());
  EXPECT_FALSE(broken.Running());
  EXPECT_TRUE(broken.Installed());
  EXPECT_FALSE(broken.Failure().empty());
}

TEST(VirtualXStart, WithoutAnInstalledServerTheScreenTestSkipsUnlessADisplayIsRequired) {
  const VirtualX missing("800x600x24", "");
  EXPECT_FALSE(missing.Installed());
  EXPECT_EQ(missing.Failure(), "no virtual X server (Xvfb) installed");
  g_server = &missing;
  setenv("ZUN_REQUIRE_DISPLAY", "1", 1);
  EXPECT_FATAL_FAILURE(ScreenTestOn(), "no virtual X server (Xvfb) installed");
  unsetenv("ZUN_REQUIRE_DISPLAY");
}

TEST(VirtualXStart, AnInstalledServerStartsAndGivesItsDisplay) {
  const VirtualX x;
  ZUN_NEED_VIRTUAL_X(x);
  EXPECT_EQ(x.Display().front(), ':');
}
