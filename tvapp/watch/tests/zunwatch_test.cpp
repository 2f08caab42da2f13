// zunwatch as `./zun run --seconds N` starts it: on a virtual X server it shows the first
// program of the shipped broadcast on the simulated card and reports what it showed; the
// screenshot of its window stays in the test output.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace {

TEST(ZunWatch, ShowsTheFirstProgramOnTheSimulatedCardAndReportsIt) {
  if (!zun::testing::HaveProgram("xvfb-run")) GTEST_SKIP() << "no virtual X server";
  const auto folder = zun::testing::TestOutputDir("tvgraph");
  const auto screenshot = folder / "zunwatch.png";
  std::filesystem::remove(screenshot);
  const std::string command = "xvfb-run -a -s '-screen 0 1024x768x24' '" +
                              zun::testing::ProgramPath("zunwatch").string() + "' --seconds 3 --screenshot '" +
                              screenshot.string() + "' 2>&1";
  const zun::testing::CommandRun run = zun::testing::RunCommandStatus(command);
  const std::string& output = run.output;
  EXPECT_EQ(run.status, 0) << output;
  // The closing report: program "NAME": N frames shown (P s of picture), S s of sound
  // played on "DEVICE", A/V offset D ms.
  const auto report = output.find("program \"");
  ASSERT_NE(report, std::string::npos) << output;
  char name[64] = {};
  long frames = 0;
  double picture = 0;
  double sound = 0;
  long offset = 0;
  ASSERT_EQ(std::sscanf(output.c_str() + report,
                        "program \"%63[^\"]\": %ld frames shown (%lf s of picture), %lf s of sound played on "
                        "\"%*[^\"]\", A/V offset %ld ms",
                        name, &frames, &picture, &sound, &offset),
            5)
      << output;
  EXPECT_STREQ(name, "Zun One");
  EXPECT_GT(frames, 0);
  EXPECT_GT(sound, 0.0);
  // The window shows the broadcast's picture: a screen of many colours, not a plain one.
  const QImage shot(QString::fromStdString(screenshot.string()));
  ASSERT_FALSE(shot.isNull()) << screenshot;
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 8) {
    for (int x = 0; x < shot.width(); x += 8) colours.insert(shot.pixel(x, y) & 0xF0F0F0u);
  }
  EXPECT_GT(colours.size(), 50u) << "a plain screen in " << screenshot;
}

// Without a display the run ends with a failure, and leaves no device host behind: the host
// would hold the run's standard error open, so reading it to its end would never finish.
TEST(ZunWatch, WithoutADisplayFailsAndLeavesNoDeviceHost) {
  const std::string command =
      "env -u DISPLAY -u WAYLAND_DISPLAY '" + zun::testing::ProgramPath("zunwatch").string() + "' --seconds 1 2>&1";
  const zun::testing::CommandRun run = zun::testing::RunCommandStatus(command, std::chrono::seconds(60));
  const std::string& output = run.output;
  ASSERT_TRUE(run.finished) << "the run's output stayed open after 60 s:\n" << output;
  EXPECT_NE(run.status, 0) << output;
}

}  // namespace
