// zunwatch as `./zun run --seconds N` starts it: on a virtual X server it shows the first
// program of the shipped broadcast on the simulated card and reports what it showed; the
// screenshot of its window stays in the test output.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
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
  ASSERT_TRUE(std::filesystem::exists(screenshot));
  EXPECT_GT(std::filesystem::file_size(screenshot), 10000u) << "a picture, not an empty screen";
}

}  // namespace
