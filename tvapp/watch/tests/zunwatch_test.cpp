// zunwatch as `./zun run --seconds N` starts it: on a virtual X server it shows the first
// program of the shipped broadcast on the simulated card and reports what it showed; the
// screenshot of its window stays in the test output.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>

#include "zun/testing/test_paths.h"

namespace {

TEST(ZunWatch, ShowsTheFirstProgramOnTheSimulatedCardAndReportsIt) {
  if (!zun::testing::HaveProgram("xvfb-run")) GTEST_SKIP() << "no virtual X server";
  const auto folder = std::filesystem::path(ZUN_BINARY_DIR) / "test-output" / "tvgraph";
  std::filesystem::create_directories(folder);
  const auto screenshot = folder / "zunwatch.png";
  std::filesystem::remove(screenshot);
  const std::string command = "xvfb-run -a -s '-screen 0 1024x768x24' '" + std::string(ZUNWATCH_PROGRAM) +
                              "' --seconds 3 --screenshot '" + screenshot.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  std::array<char, 512> line;
  while (std::fgets(line.data(), line.size(), pipe) != nullptr) output += line.data();
  EXPECT_EQ(::pclose(pipe), 0) << output;
  std::smatch report;
  ASSERT_TRUE(std::regex_search(output, report,
                                std::regex("program \"([^\"]+)\": ([0-9]+) frames shown .* ([0-9.]+) s of sound played"
                                           ".*A/V offset ([-+][0-9]+) ms")))
      << output;
  EXPECT_EQ(report[1].str(), "Zun One");
  EXPECT_GT(std::stol(report[2].str()), 0);
  EXPECT_GT(std::stod(report[3].str()), 0.0);
  ASSERT_TRUE(std::filesystem::exists(screenshot));
  EXPECT_GT(std::filesystem::file_size(screenshot), 10000u) << "a picture, not an empty screen";
}

}  // namespace
