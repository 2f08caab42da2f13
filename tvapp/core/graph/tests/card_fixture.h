// Tests on the simulated card: the device host runs in its own process on a virtual clock
// (it plays the shipped broadcast and serves the analog capture device), and the media
// framework's device enumerator lists its devices while it answers.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "devicehost/testing/host_process.h"
#include "graph_fixture.h"
#include "host_control.h"

namespace zun::tvcore::testing {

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
  // The host's arguments: the virtual clock; a test adds its own streams.
  virtual std::vector<std::string> HostArguments() const { return {"--virtual-clock"}; }
  // Kills the host at once (SIGKILL) and waits for its end: the card stops answering.
  void KillHost();

 private:
  std::unique_ptr<devicehost::testing::HostProcess> host_;
};

// The DVB-T tests on the card: the device host, then Tunelink's library and board I/O
// opened as the TV program opens them; Tune() tunes and waits for the lock.
class TunedCardTest : public DeviceHostTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  static bool Tune(ULONG frequency_khz) { return TuneAndLock(frequency_khz); }
};

}  // namespace zun::tvcore::testing
