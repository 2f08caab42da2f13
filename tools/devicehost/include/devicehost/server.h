// The device host's server: property requests from clients on the device socket, and
// commands on the control socket (remote keys, the video signal and faults of the card).
// One thread serves both sockets and runs each request once it has arrived whole, so
// requests from all clients reach the driver one at a time. It never waits on one peer:
// it takes what each has sent as it comes and sends each answer as far as the peer takes
// it, so a peer that stops halfway through a request, or stops reading, delays nobody. A
// peer has two seconds to send a whole request and to take a whole answer; one that has
// not is dropped. Both sockets are made owner-only (mode 0600) in the per-user runtime
// directory, and a connection from a peer of another user is closed unread.
//
// Control commands, one text line each, answered "ok" or "error <why>":
//   key <code>               the remote control sends the key code (0..255)
//   signal <0|1> [525|625]   the video input loses or gets a signal of that line count
//   fault i2c-clock <0|1>    a device holds the I2C clock low, or lets it go
//   procamp                  reads the chip's picture controls: answered "ok brightness <b>
//                            contrast <c> saturation-u <u> saturation-v <v> hue <h>" with
//                            the register values (brightness and hue -128..127, the gains
//                            0..511)
//   multiplex <kHz> off|on                 the multiplex goes off air, or back on
//   multiplex <kHz> quality <tenths>       the signal quality the demodulator measures
//   multiplex <kHz> uncorrected <count>    uncorrectable blocks per packet period: that
//                                          share of its packets carries the transport
//                                          error indicator
//   multiplex <kHz> code-rate <0..4>       its code rate (1/2 .. 7/8), hence its bit rate
//   quit                     the host stops
//
// On the stream socket (when given) each peer receives the card's transport-stream port
// (devicehost/ts_port.h).
#pragma once

#include <atomic>
#include <filesystem>
#include <map>
#include <string>

#include "devicehost/card.h"
#include "devicehost/request_frame.h"
#include "devicehost/ts_port.h"
#include "ks/host_wire.h"

namespace zun::devicehost {

class Server {
 public:
  Server(SimulatedCard& card, std::filesystem::path device_socket, std::filesystem::path control_socket,
         std::filesystem::path stream_socket = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Creates the sockets; false (with the reason in `error`) when one cannot be made.
  bool Listen(std::string* error);
  // Serves until Quit or a "quit" command.
  void Run();
  // Asks Run to end; safe from a signal handler.
  void Quit();

  // The answer to one control line.
  std::string Control(const std::string& line);
  // Runs one whole request frame and returns the reply frame: the reply header and the
  // data buffer as the driver left it.
  ks::wire::Bytes Answer(RequestFrame& frame);

 private:
  struct Peer;
  // Takes what a peer has sent and sends what it is owed; false when it is to be dropped.
  bool ServePeer(int fd, Peer& peer);
  // Closes the peer that has been silent longest, to make room for a new one.
  static void DropQuietest(std::map<int, Peer>& peers);
  bool ReceiveRequest(int fd, Peer& peer);
  bool ReceiveControl(int fd, Peer& peer);
  std::string MultiplexControl(const std::string& frequency, const std::string& what, const std::string& value);
  // The frequency of the multiplex the card receives, 0 for none (the card's mutex held).
  int ReceivingKhz() const;

  SimulatedCard& card_;
  std::filesystem::path device_path_;
  std::filesystem::path control_path_;
  std::filesystem::path stream_path_;
  int device_listener_ = -1;
  int control_listener_ = -1;
  int stream_listener_ = -1;
  int wake_[2] = {-1, -1};  // written to end Run's wait
  TsPort ts_port_;
  std::atomic<bool> quit_{false};
};

}  // namespace zun::devicehost
