// zunwatch as `./zun run --seconds N` starts it: on a virtual X server it shows the first
// program of the shipped broadcast on the simulated card and reports what it showed; the
// screenshot of its window stays in the test output.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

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
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  std::array<char, 512> line;
  while (std::fgets(line.data(), line.size(), pipe) != nullptr) output += line.data();
  EXPECT_EQ(::pclose(pipe), 0) << output;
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
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::string output;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{::fileno(pipe), POLLIN, 0};
    if (::poll(&ready, 1, 1000) <= 0) continue;
    std::array<char, 512> chunk;
    const ssize_t got = ::read(::fileno(pipe), chunk.data(), chunk.size());
    if (got <= 0)
      ended = true;
    else
      output.append(chunk.data(), static_cast<std::size_t>(got));
  }
  ASSERT_TRUE(ended) << "the run's output stayed open after 60 s:\n" << output;
  EXPECT_NE(::pclose(pipe), 0) << output;
}

}  // namespace
