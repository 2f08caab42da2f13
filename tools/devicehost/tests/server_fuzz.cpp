// The device host's two inputs from clients: control lines and request frames. The first
// byte picks which; the rest is a control line or the bytes a client sends on the device
// socket. Nothing may crash or block.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "devicehost/card.h"
#include "devicehost/server.h"
#include "ks/device_host.h"
#include "win/clock.h"
#include "win/unix_socket.h"

namespace {

std::filesystem::path g_scratch;

// The card's registry key goes to a scratch folder of this run, removed at exit.
void UseScratchFolders() {
  std::string pattern = (std::filesystem::temp_directory_path() / "zun-fuzz-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  g_scratch = pattern;
  ::setenv("XDG_CONFIG_HOME", (g_scratch / "config").c_str(), 1);
  ::setenv("ZUN_RUNTIME_DIR", (g_scratch / "run").c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(g_scratch, ignored);
  });
}

// The card lives until the process ends: its driver's pool and registry are process-wide
// objects that static destruction would tear down under it.
struct Harness {
  Harness() {
    UseScratchFolders();
    started = NT_SUCCESS(card.Start());
  }
  zun::win::VirtualClock clock;
  zun::win::ScopedClock scoped_clock{clock};
  zun::devicehost::SimulatedCard card;
  zun::devicehost::Server server{card, "unused-device", "unused-control"};
  bool started = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Harness* harness = new Harness;
  zun::devicehost::Server& server = harness->server;
  if (!harness->started || size < 1) return 0;
  if ((data[0] & 1) == 0) {
    server.Control(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
  }
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  // The frame is sent whole and the writing end closed, so a short frame ends in EOF.
  if (size - 1 < 64 * 1024) zun::win::SendAll(fds[0], data + 1, size - 1);
  ::shutdown(fds[0], SHUT_WR);
  while (server.ServeRequest(fds[1])) {
  }
  ::close(fds[0]);
  ::close(fds[1]);
  return 0;
}
