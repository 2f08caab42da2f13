// Tests on the simulated card: the device host runs in its own process on a virtual clock
// (it plays the shipped broadcast and serves the analog capture device), and the media
// framework's device enumerator lists its devices while it answers.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>

#include "graph_fixture.h"

namespace zun::tvcore::testing {

// One line on the device host's control socket; its answer, or "no host".
std::string HostControl(const std::string& line);

// A file-size limit on this process while it lives: the disk is full beyond `bytes` (a
// write past it fails with EFBIG instead of raising SIGXFSZ).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Set() const { return set_; }

 private:
  rlimit before_{};
  bool set_ = false;
};

class DeviceHostTest : public GraphTestBase {
 protected:
  void SetUp() override;
  void TearDown() override;
  // One line on the host's control socket ("signal 1 625": a PAL picture on the analog
  // inputs); the host's answer ("ok"), or "no host".
  static std::string Control(const std::string& line);

 private:
  pid_t host_ = -1;
};

}  // namespace zun::tvcore::testing
