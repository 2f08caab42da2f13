/*
 * Starts the device host before each test and opens Tunelink on it, undoing both in reverse order;
 * a scoped guard caps file sizes.
 */
#include "card_fixture.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "zun/testing/test_paths.h"

namespace zun::tvcore::testing {

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
  ::signal(SIGXFSZ, SIG_IGN);
  getrlimit(RLIMIT_FSIZE, &before_);
  rlimit limit = before_;
  // Only the soft limit changes, so the destructor can raise it again without privileges.
  limit.rlim_cur = bytes;
  set_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &before_);
}

void DeviceHostTest::SetUp() {
  host_ = std::make_unique<devicehost::testing::HostProcess>(zun::testing::ProgramPath("devicehost"), HostArguments());
  ASSERT_TRUE(host_->started()) << "the device host did not start or did not say it was ready";
}

void DeviceHostTest::TearDown() {
  host_.reset();
}

void DeviceHostTest::KillHost() {
  ::kill(host_->pid(), SIGKILL);
  // kill returns once the signal is sent; the wait lasts until the host has ended.
  host_->Wait();
}

void TunedCardTest::SetUp() {
  DeviceHostTest::SetUp();
  // A failed ASSERT in the base SetUp leaves only that function.
  if (HasFatalFailure()) return;
  ASSERT_TRUE(OpenTunelink());
}

void TunedCardTest::TearDown() {
  CloseTunelink();
  DeviceHostTest::TearDown();
}

std::string DeviceHostTest::Control(const std::string& line) {
  return HostControl(line);
}

}  // namespace zun::tvcore::testing
