// The broadcast the card receives: a set of DVB-T multiplexes, each on a centre
// frequency with a channel bandwidth. A demodulator model asks it whether its tuner sits
// on a multiplex (within the capture range of the demodulator) and what it would measure
// there. A scan of the band therefore finds exactly the multiplexes added here.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "sim/transmitter/looped_stream.h"

namespace zun::sim {

// The transmission parameters a multiplex carries, as numbered in its TPS bits.
struct TransmissionParams {
  int mode = 1;           // 0 = 2k, 1 = 8k
  int guard = 0;          // 0 = 1/32, 1 = 1/16, 2 = 1/8, 3 = 1/4
  int constellation = 2;  // 0 QPSK, 1 16-QAM, 2 64-QAM
  int hierarchy = 0;      // 0 none, 1, 2, 3 for alpha 1, 2, 4
  int priority = 0;       // 1 = high priority stream
  int code_rate = 1;      // 0 1/2, 1 2/3, 2 3/4, 3 5/6, 4 7/8
};

struct Multiplex {
  int frequency_khz = 0;
  int bandwidth_mhz = 8;
  TransmissionParams params;
  // Signal quality in tenths as a demodulator reports it, and its second reading.
  std::array<std::uint16_t, 2> quality_tenths{700, 250};
  // Error counters: errors before Viterbi over a period, errors after it over a
  // period, and the uncorrected-packet count.
  std::uint32_t pre_errors = 1200;
  std::uint32_t pre_period = 4096;
  std::uint32_t post_errors = 30;
  std::uint32_t post_period = 4096;
  std::uint32_t uncorrected = 2;
  // Off air, nothing is received on the frequency.
  bool on_air = true;
  // The transport stream it carries, or none.
  std::shared_ptr<const LoopedStream> stream;
};

// The useful bit rate of a multiplex from its transmission parameters and bandwidth
// (EN 300 744 Annex A): 188/204 x data carriers x bits per carrier x code rate over the
// symbol time with its guard interval. 8 MHz, 8k, 64-QAM, 7/8, 1/32 gives 31.67 Mbit/s.
double UsefulBitRate(const Multiplex& multiplex);

// Whether packet `index` of a multiplex's stream is hit by an uncorrectable block: the
// multiplex's uncorrected count per packet period, spread evenly over the packets.
bool UncorrectedPacket(const Multiplex& multiplex, std::uint64_t index);

// Below this signal quality the demodulator loses the packet sync at an uncorrectable
// block: the packet hit does not come out at all, where on a better signal it comes out
// with the transport error indicator set.
inline constexpr std::uint16_t kSyncLossQualityTenths = 300;

enum class PacketFate { kDelivered, kMarked, kLost };
// What becomes of packet `index` of a multiplex's stream on its way out of the demodulator.
PacketFate FateOf(const Multiplex& multiplex, std::uint64_t index);

// The broadcast the suite ships: two 8 MHz multiplexes on UHF channels 21 (474 MHz) and
// 27 (522 MHz), 8k, guard 1/32, 64-QAM, code rate 2/3.
std::vector<Multiplex> ShippedMultiplexes();

// The file that holds one pass of the stream of the multiplex on `frequency_khz` in the
// shipped broadcast's folder (made at build time by tools/mkbroadcast).
std::string ShippedStreamName(int frequency_khz);

// Gives every multiplex that has a file in `folder` that file's stream, played without
// end; a multiplex without a file keeps the stream it had. False with `error` set when a
// file is there but holds no stream to play.
bool LoadStreams(std::vector<Multiplex>& multiplexes, const std::filesystem::path& folder, std::string* error);

class Transmitter {
 public:
  // How far off the centre a tuner may sit and still let the demodulator lock.
  static constexpr int kCaptureRangeKhz = 200;

  void Add(const Multiplex& multiplex) { multiplexes_.push_back(multiplex); }
  void Clear() { multiplexes_.clear(); }
  const std::vector<Multiplex>& Multiplexes() const { return multiplexes_; }
  // The multiplex on `frequency_khz` (exactly), for changing its signal; or null.
  Multiplex* Find(int frequency_khz);

  // The multiplex a tuner at `frequency_khz` receives, whatever its bandwidth; or null.
  const Multiplex* At(int frequency_khz) const;
  // The multiplex a demodulator set to `bandwidth_mhz` locks to at `frequency_khz`.
  const Multiplex* Lockable(int frequency_khz, int bandwidth_mhz) const;

 private:
  std::vector<Multiplex> multiplexes_;
};

}  // namespace zun::sim
