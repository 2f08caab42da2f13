// What the device host's fuzz targets share: a simulated card started in scratch folders of
// the run, on a virtual clock, with a server in front of it that the inputs are fed to.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "devicehost/card.h"
#include "devicehost/server.h"
#include "win/clock.h"

namespace zun::devicehost::testing {

// The card's registry key and the runtime folder go to a scratch folder of this run,
// removed at exit.
inline void UseScratchFolders() {
  static std::filesystem::path scratch;
  std::string pattern = (std::filesystem::temp_directory_path() / "zun-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  scratch = pattern;
  ::setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
  ::setenv("ZUN_RUNTIME_DIR", (scratch / "run").c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  });
}

struct FuzzHarness {
  FuzzHarness() {
    UseScratchFolders();
    started = NT_SUCCESS(card.Start());
  }
  zun::win::VirtualClock clock;
  zun::win::ScopedClock scoped_clock{clock};
  SimulatedCard card;
  Server server{card, "unused-device", "unused-control"};
  bool started = false;
};

// The run's one harness, made on first use. The card lives until the process ends: its
// driver's pool and registry are process-wide objects that static destruction would tear
// down under it.
inline FuzzHarness& Harness() {
  static FuzzHarness* harness = new FuzzHarness;
  return *harness;
}

}  // namespace zun::devicehost::testing
