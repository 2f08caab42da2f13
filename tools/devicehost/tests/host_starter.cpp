// A test process that dies with its device host running: starts the host given on its
// command line as the tests start it, prints the host's process id and aborts, as a test
// stopped by a failed check or a sanitizer does.
//
//   devicehost_starter DEVICEHOST [OPTION...]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devicehost/testing/host_process.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: devicehost_starter DEVICEHOST [OPTION...]\n");
    return 2;
  }
  const std::vector<std::string> options(argv + 2, argv + argc);
  zun::devicehost::testing::HostProcess host(argv[1], options);
  if (!host.started()) {
    std::fprintf(stderr, "devicehost_starter: the host did not start\n");
    return 1;
  }
  std::printf("%d\n", static_cast<int>(host.pid()));
  std::fflush(stdout);
  std::abort();
}
