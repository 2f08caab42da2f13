// A case's checks run in a child process of their own, for a case whose effects last as long
// as its process (a module loaded for good, a folder made once), so that a program run
// whole, or the same case run again, starts from what a fresh process has.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace zun::testing {

// Runs `checks` in a child process and expects them to pass there; the child's failures are
// printed in its output.
template <typename Checks>
void ExpectPassInOwnProcess(Checks checks) {
  EXPECT_EXIT(
      {
        checks();
        std::exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "")
      << "the checks above, made in a process of their own, failed";
}

}  // namespace zun::testing
