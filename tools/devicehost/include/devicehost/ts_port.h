// The card's transport-stream port as the device host serves it on its stream socket.
//
// Each peer gets its own thread, which writes the port's bytes from the moment it
// connected: while the demodulator is locked, the packets of the multiplex's stream that
// go on air at the multiplex's bit rate on the process clock (virtual in tests, so the
// stream runs as fast as the peer takes it); nothing while it is not locked. A packet hit
// by an uncorrectable block carries the transport error indicator, or is lost when the
// signal is too weak for the demodulator to hold the packet sync. A peer that does not
// keep up loses the packets that went by (as a capture buffer overflows) and never holds
// up the host's requests or the other peers.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "devicehost/card.h"

namespace zun::devicehost {

class TsPort {
 public:
  explicit TsPort(SimulatedCard& card) : card_(card) {}
  ~TsPort() { StopAll(); }
  TsPort(const TsPort&) = delete;
  TsPort& operator=(const TsPort&) = delete;

  // Takes the connection `fd` and streams to it until it closes or StopAll.
  void Serve(int fd);
  void StopAll();

  // Packets the peers lost because they did not keep up.
  std::uint64_t Lost() const { return lost_.load(); }

 private:
  void Stream(int fd);

  SimulatedCard& card_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> lost_{0};
  std::mutex threads_mutex_;
  std::vector<std::thread> threads_;
};

}  // namespace zun::devicehost
