// The virtual X server the screen tests run on: a server that is installed but does not
// start is told apart from one that is missing, with the reason, so a broken server fails
// the screen tests instead of letting them skip.
#include "ui/testing/virtual_x.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "zun/testing/test_paths.h"

namespace fs = std::filesystem;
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
