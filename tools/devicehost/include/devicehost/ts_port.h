// The card's transport-stream port as the device host serves it on its stream socket.
//
// Each peer gets its own thread, which writes the port's bytes from the moment it
// connected: while the demodulator is locked, the packets of the multiplex's stream that
// go on air at the stream's own bit rate (from its clock references) on the process clock (virtual in tests, so the
// stream runs as fast as the peer takes it); nothing while it is not locked. A packet hit
// by an uncorrectable block carries the transport error indicator, or is lost when the
// signal is too weak for the demodulator to hold the packet sync. A peer that does not
// keep up loses the packets that went by (as a capture buffer overflows) and never holds
// up the host's requests or the other peers.
//
// While the card receives nothing a peer's thread sleeps until the reception changes or
// the peer hangs up, so idle peers cost no wake-ups. A peer's thread is joined as soon as
// it ends (devicehost/peer_threads.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

#include "devicehost/card.h"
#include "devicehost/peer_threads.h"

namespace zun::devicehost {

class TsPort {
 public:
  explicit TsPort(SimulatedCard& card) : card_(card) {}
  ~TsPort() { StopAll(); }
  TsPort(const TsPort&) = delete;
  TsPort& operator=(const TsPort&) = delete;

  // Takes the connection `fd` and streams to it until it closes or StopAll. False when no
  // thread could be made for it: the connection is then closed at once.
  bool Serve(int fd);
  // Wakes the peers waiting for the card to receive. The card's reception changes only
  // through requests and control commands; the server calls this when one of them made
  // the card receive another multiplex.
  void ReceptionChanged();
  void StopAll();

  // Packets the peers lost because they did not keep up.
  std::uint64_t Lost() const { return lost_.load(); }
  // Peers being served now.
  std::size_t Peers() const { return threads_.Running(); }

 private:
  void Stream(int fd, int wake);

  SimulatedCard& card_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> lost_{0};
  // Each serving peer's wake descriptor (an eventfd).
  std::mutex wakes_mutex_;
  std::set<int> wakes_;
  PeerThreads threads_;
};

}  // namespace zun::devicehost
