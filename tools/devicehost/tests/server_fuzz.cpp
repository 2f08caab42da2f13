// The device host's two inputs from clients: control lines and request frames. The first
// byte picks which; the rest is a control line or the bytes a client sends on the device
// socket. Nothing may crash or block.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_harness.h"
#include "win/unix_socket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zun::devicehost::testing::FuzzHarness& harness = zun::devicehost::testing::Harness();
  zun::devicehost::Server& server = harness.server;
  if (!harness.started || size < 1) return 0;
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
