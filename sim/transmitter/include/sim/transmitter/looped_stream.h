// A transport stream played without end: its packets again and again.
//
// A stream made to loop (the shipped broadcast) is carried on as one continuous broadcast:
// in pass k every PCR moves on by k loop durations (the pass's length at its own PCR rate),
// every PTS and DTS by the same time in 90 kHz units, and every continuity counter by k
// times the number of payload packets of its PID in the pass (a packet without payload
// repeats the counter before it, which moved by as much); tables and their version numbers
// repeat unchanged, so a decoder never sees the loop.
//
// A capture is played as it was recorded, pass after pass: where one pass ends and the next
// begins, time stamps and continuity counters jump back, as at a splice of a broadcast. The
// seam is marked as a splice is: the first packet of every PID in each later pass carries
// the discontinuity indicator, so the next PCR of a PCR PID is of the new time base and a
// receiver re-bases its clock. A PID whose first packet has no adaptation field to carry
// the flag gets an adaptation-only packet before it in every pass (its counter that of the
// payload packet before it, as the standard has it).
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

// How a stream becomes one pass: a capture is replayed with marked seams, from its first
// packet boundary (a cut may start inside a packet), its pictures and sound cut to the part
// that loops cleanly (from its first video sequence start to its last, whole units per PID)
// and every other PID (tables, teletext, guide) sent from the whole capture in whole units;
// a stream made to loop (the shipped broadcast) is one pass as it is, carried on across
// passes.
enum class PassOf { kCapture, kWholeStream };

class LoopedStream {
 public:
  // `capture` holds whole 188-byte packets (a partial last packet is dropped). The stream
  // is valid when the capture holds packets and at least two PCRs of one PID to time it.
  explicit LoopedStream(std::vector<std::uint8_t> capture, PassOf pass = PassOf::kCapture);

  bool valid() const { return valid_; }
  std::uint64_t PacketsPerLoop() const { return packets_; }
  // The rate a pass is played at, in bits per second: the capture's own, from its PCRs, so
  // that a pass lasts the time of the part of the capture its pictures and sound come from
  // (a little more when it carries packets from outside that part).
  double BitRate() const { return bit_rate_; }
  // One pass in 27 MHz units (a multiple of 300, so PTS moves by whole 90 kHz ticks).
  std::uint64_t LoopDuration27Mhz() const { return loop_27mhz_; }

  // Whether each pass after the first begins with a marked seam (a capture) rather than
  // carrying the stream on.
  bool MarksSeams() const { return pass_ == PassOf::kCapture; }

  // Packet `index` of the endless stream, into `out` (188 bytes).
  void Packet(std::uint64_t index, std::uint8_t* out) const;
  // `count` packets from `first` on, appended to `out`.
  void Packets(std::uint64_t first, std::size_t count, std::vector<std::uint8_t>& out) const;

 private:
  PassOf pass_;
  std::vector<std::uint8_t> capture_;
  // Per packet of a pass: the one that carries its PID's discontinuity indicator at a seam.
  std::vector<bool> seam_packets_;
  std::uint64_t packets_ = 0;
  double bit_rate_ = 0;
  std::uint64_t loop_27mhz_ = 0;
  // Payload packets of each PID in one pass.
  std::array<std::uint32_t, 8192> payload_packets_{};
  bool valid_ = false;
};

}  // namespace zun::sim
