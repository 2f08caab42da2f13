// A transport stream played from a capture without end: the capture's packets again and
// again, each pass carried on as one continuous broadcast. In pass k every PCR moves on by
// k loop durations (the capture's length at its own PCR rate), every PTS and DTS by the
// same time in 90 kHz units, and every continuity counter by k times the number of payload
// packets of its PID in the capture (a packet without payload repeats the counter before
// it, which moved by as much); tables and their version numbers repeat unchanged,
// so a decoder never sees the loop.
//
// Packets are addressed by their number since the start of the first pass, so any part of
// the endless stream can be produced at once (the transmitter's "now" is a packet number).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zun::sim {

inline constexpr std::size_t kTsPacketBytes = 188;

// How a stream becomes one pass: a capture is cut to its part that loops cleanly (from its
// first video sequence start to its last, whole units per PID); a stream made to loop (the
// shipped broadcast) is one pass as it is.
enum class PassOf { kCapture, kWholeStream };

class LoopedStream {
 public:
  // `capture` holds whole 188-byte packets (a partial last packet is dropped). The stream
  // is valid when the capture holds packets and at least two PCRs of one PID to time it.
  explicit LoopedStream(std::vector<std::uint8_t> capture, PassOf pass = PassOf::kCapture);

  bool valid() const { return valid_; }
  std::uint64_t PacketsPerLoop() const { return packets_; }
  // The capture's own rate in bits per second, from its PCRs.
  double BitRate() const { return bit_rate_; }
  // One pass in 27 MHz units (a multiple of 300, so PTS moves by whole 90 kHz ticks).
  std::uint64_t LoopDuration27Mhz() const { return loop_27mhz_; }

  // Packet `index` of the endless stream, into `out` (188 bytes).
  void Packet(std::uint64_t index, std::uint8_t* out) const;
  // `count` packets from `first` on, appended to `out`.
  void Packets(std::uint64_t first, std::size_t count, std::vector<std::uint8_t>& out) const;

 private:
  std::vector<std::uint8_t> capture_;
  std::uint64_t packets_ = 0;
  double bit_rate_ = 0;
  std::uint64_t loop_27mhz_ = 0;
  // Payload packets of each PID in one pass.
  std::array<std::uint32_t, 8192> payload_packets_{};
  bool valid_ = false;
};

}  // namespace zun::sim
