#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "zun/testing/test_paths.h"

// The program or module built beside these tests.
static const std::string kEitdump = zun::testing::ProgramPath("eitdump").string();

namespace {

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t read = 0;
  while ((read = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, read);
  pclose(pipe);
  return out;
}

TEST(EitDump, PrintsTheEventsOfTheCapture) {
  const std::string out = RunCommand(kEitdump + " '" + zun::testing::TestData("streams/eit-b.ts").string() + "'");
  // A present/following event and a schedule event of ARTE (service 1031).
  EXPECT_NE(out.find("1031 0x50 2019-01-22 "), std::string::npos) << out.substr(0, 400);
  EXPECT_NE(out.find("ARTE Journal"), std::string::npos);
  EXPECT_NE(out.find(" 0x4E "), std::string::npos);
  EXPECT_EQ(RunCommand(kEitdump + " 2>&1").rfind("usage: eitdump FILE\n", 0), 0u);
}

}  // namespace
