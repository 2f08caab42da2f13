// The device host's two inputs from clients: control lines and request frames. The first
// byte picks which; the rest is a control line or the bytes a client sends on the device
// socket, arriving in pieces whose sizes the second byte sets. Nothing may crash or block.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "devicehost/request_frame.h"
#include "fuzz_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zun::devicehost::testing::FuzzHarness& harness = zun::devicehost::testing::Harness();
  zun::devicehost::Server& server = harness.server;
  if (!harness.started || size < 2) return 0;
  if ((data[0] & 1) == 0) {
    server.Control(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    return 0;
  }
  const std::size_t piece = std::max<std::size_t>(data[1], 1);
  zun::devicehost::RequestFrame frame;
  for (std::size_t at = 2; at < size;) {
    const std::size_t length = std::min({piece, size - at, frame.Missing()});
    std::copy_n(data + at, length, frame.Next());
    at += length;
    if (!frame.Received(length)) return 0;  // the host drops the peer
    if (frame.Whole()) {
      server.Answer(frame);
      frame.Clear();
    }
  }
  return 0;
}
