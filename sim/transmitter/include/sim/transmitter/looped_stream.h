// A transport stream played without end: its packets again and again.
//
// A stream made to loop (the shipped broadcast) is carried on as one continuous broadcast:
// in pass k every PCR moves on by k loop durations (the pass's length at its own PCR rate),
// every PTS and DTS by the same time in 90 kHz units, and every continuity counter by k
// times the number of payload packets of its PID in the pass (a packet without payload
// repeats the counter before it, which moved by as much); tables and their version numbers
// repeat unchanged, so a decoder never sees the loop.
//
// A capture is carried on the same way, as one continuous broadcast: in pass k its PCRs,
// PTSs and DTSs move on by k pass lengths and its counters by k times their step over a
// pass. The pass length is one for the whole multiplex, the longest time any of its
// pictures, sound or clock references covers in a pass (its stamps from the first to the
// last, and one step between two of them more), so that no stream's stamps go back or
// overlap at a seam; where a stream covers less of the pass than that, its stamps leave a
// gap, as the capture itself lacks that stream there. Null packets after the capture's
// part make a pass last its length, so the clock references keep with the time the packets
// arrive in. No seam is marked: a discontinuity indicator on a PID's first packet is kept
// in the first pass only, while one inside the capture (a new time base it recorded) comes
// in every pass as recorded.
//
// A capture can also be played as recorded (PassOf::kSplicedCapture), pass after pass:
// where one pass ends and the next begins, time stamps and continuity counters jump back,
// as at a splice of a broadcast. The seam is marked as a splice is: the first packet of
// every PID in each later pass carries the discontinuity indicator, so the next PCR of a
// PCR PID is of the new time base and a receiver re-bases its clock. A PID whose first
// packet has no adaptation field to carry the flag gets an adaptation-only packet before it
// in every pass (its counter that of the payload packet before it, as the standard has it).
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

// How a stream becomes one pass. A capture is played from its first packet boundary (a cut
// may start inside a packet), its pictures and sound cut to the part that loops cleanly
// (from its first video sequence start to its last, whole units per PID) and every other
// PID (tables, teletext, guide) sent from the whole capture in whole units; it is carried
// on across passes (kCapture), or replayed as recorded with each seam marked as a splice
// (kSplicedCapture). A stream made to loop (the shipped broadcast) is one pass as it is,
// carried on across passes.
enum class PassOf { kCapture, kSplicedCapture, kWholeStream };

class LoopedStream {
 public:
  // `capture` holds whole 188-byte packets (a partial last packet is dropped). The stream
  // is valid when the capture holds packets and at least two PCRs of one PID to time it.
  explicit LoopedStream(std::vector<std::uint8_t> capture, PassOf pass = PassOf::kCapture);

  bool valid() const { return valid_; }
  std::uint64_t PacketsPerLoop() const { return packets_; }
  // The rate a pass is played at, in bits per second: the capture's own, from its PCRs, so
  // that a pass lasts its length (a little more than the capture's part when it carries
  // packets from outside that part; a spliced capture's pass lasts the time of its part).
  double BitRate() const { return bit_rate_; }
  // One pass in 27 MHz units (a multiple of 300, so PTS moves by whole 90 kHz ticks): how
  // far the stamps of each pass move on, and how long it lasts.
  std::uint64_t LoopDuration27Mhz() const { return loop_27mhz_; }

  // Whether each pass after the first begins with a marked seam (a spliced capture) rather
  // than carrying the stream on.
  bool MarksSeams() const { return pass_ == PassOf::kSplicedCapture; }

  // What the units of `pid` (pictures or sound) cover of a pass, from their presentation
  // stamps: each unit covers its stamp up to the next unit's, or one step when the next
  // lies further; the rest of the pass is lacking in every pass, as the capture lacks it.
  struct Coverage {
    std::uint64_t step_27mhz = 0;           // the usual step between two units' stamps
    std::vector<std::uint64_t> gaps_27mhz;  // the stretches of a pass no unit covers
  };
  Coverage CoverageOf(std::uint16_t pid) const;

  // Packet `index` of the endless stream, into `out` (188 bytes).
  void Packet(std::uint64_t index, std::uint8_t* out) const;
  // `count` packets from `first` on, appended to `out`.
  void Packets(std::uint64_t first, std::size_t count, std::vector<std::uint8_t>& out) const;

 private:
  PassOf pass_;
  std::vector<std::uint8_t> capture_;
  // Per packet of a pass: the first of its PID, which carries the discontinuity indicator at
  // a spliced seam and none at a carried-on one.
  std::vector<bool> seam_packets_;
  // The packets of a pass: those of the capture, then null packets up to the pass's length.
  std::uint64_t packets_ = 0;
  std::uint64_t capture_packets_ = 0;
  double bit_rate_ = 0;
  std::uint64_t loop_27mhz_ = 0;
  // How far each PID's continuity counter moves on over one pass (modulo 16).
  std::array<std::uint8_t, 8192> counter_steps_{};
  bool valid_ = false;
};

}  // namespace zun::sim
