// The card's analog capture streams as the device host serves them on its capture socket
// (the frames are in ks/host_wire.h): each connection asks for one stream of the
// capture driver with a format, or for the decoder control's input selection. A stream
// runs on the host's card while its peer stays connected; every frame the driver
// completes is written to the peer with its header, and the buffer goes back to the
// driver once written.
//
// The field clock of the simulated chip runs while a stream runs: one field every
// 1/59.94 s (525-line standards) or 1/50 s on the process clock. In lockstep (the host
// on a virtual clock) each field waits until every peer has taken the frames before it,
// so a test sees every frame the driver keeps; on the system clock a slow peer loses
// frames as a capture card would, counted by the driver as dropped.
//
// The service follows the card's capture device: before the card stops (the device
// disabled, or the host ending) every running stream is ended and the field clock
// halts; while it is stopped requests are refused; after a start they reach the new
// device.
//
// Each connection is served on a thread of its own, joined as soon as it ends
// (devicehost/peer_threads.h). One process holds at most kMaxPeerConnections at once;
// further connections, and those for which no thread can be made, are closed unserved.
// When descriptors run out the service rests before it takes connections again.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devicehost/card.h"
#include "devicehost/peer_threads.h"
#include "ks/kernel_capture_device.h"

namespace zun::devicehost {

class CaptureService {
 public:
  // Connections one process may hold at once: its streams and requests in flight.
  static constexpr int kMaxPeerConnections = 16;

  CaptureService(SimulatedCard& card, std::filesystem::path socket, bool lockstep);
  ~CaptureService();
  CaptureService(const CaptureService&) = delete;
  CaptureService& operator=(const CaptureService&) = delete;

  // Creates the socket and starts serving; false (with the reason) when it cannot.
  bool Listen(std::string* error);

 private:
  void Accept();
  // Serves `fd` on a thread of its own when its process may hold another connection;
  // otherwise, or when no thread can be made, closes it.
  void StartSession(int fd);
  void Serve(int fd);
  void FieldClock();
  void DeviceChanged(kernel::StreamClassDevice* device);

  SimulatedCard& card_;
  std::filesystem::path path_;
  bool lockstep_;
  // The card's device and the streams running on it; a field of the clock runs with the
  // mutex held, so the device cannot go away under it.
  std::mutex device_mutex_;
  std::condition_variable device_changed_;
  kernel::StreamClassDevice* card_device_ = nullptr;
  std::shared_ptr<ks::KernelCaptureDevice> device_;
  std::map<ks::CaptureStream*, int> streams_;  // with the connection each writes to
  int listener_ = -1;
  int wake_[2] = {-1, -1};  // written to end the acceptor's wait
  std::atomic<bool> quit_{false};
  std::thread acceptor_;
  std::thread clock_;
  // The connections each peer process holds.
  std::mutex peers_mutex_;
  std::map<pid_t, int> peer_connections_;
  PeerThreads sessions_;
};

}  // namespace zun::devicehost
