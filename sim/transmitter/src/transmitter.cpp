/*
 * Models the multiplexes a simulated transmitter puts on air and answers what a receiver tuned to
 * a frequency finds there. LoadStreams gives each multiplex a looped stream from a file named
 * after its frequency. Lookups by frequency return pointers into the transmitter's own list, or
 * null. For a packet index, the error functions decide its fate from the multiplex's settings
 * alone, so the same index and settings give the same answer.
 */
#include "sim/transmitter/transmitter.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace zun::sim {

namespace {
constexpr int kUhfChannel21Khz = 474000;
constexpr int kUhfChannel27Khz = 522000;
}  // namespace

std::vector<Multiplex> ShippedMultiplexes() {
  std::vector<Multiplex> multiplexes(2);
  multiplexes[0].frequency_khz = kUhfChannel21Khz;
  multiplexes[1].frequency_khz = kUhfChannel27Khz;
  for (Multiplex& multiplex : multiplexes) multiplex.uncorrected = 0;  // a clean signal
  return multiplexes;
}

double UsefulBitRate(const Multiplex& multiplex) {
  // EN 300 744 4.4 and Annex A: 6048 data carriers of 8k (1512 of 2k in a quarter of the
  // symbol time give the same rate); the useful symbol lasts 896 us at 8 MHz.
  constexpr double kDataCarriers8k = 6048;
  constexpr double kUsefulSymbol8MhzSeconds = 896e-6;
  constexpr double kReedSolomon = 188.0 / 204.0;
  constexpr double kBitsPerCarrier[] = {2, 4, 6};
  constexpr double kCodeRates[] = {1.0 / 2, 2.0 / 3, 3.0 / 4, 5.0 / 6, 7.0 / 8};
  constexpr double kGuards[] = {1.0 / 32, 1.0 / 16, 1.0 / 8, 1.0 / 4};
  const TransmissionParams& p = multiplex.params;
  // The useful symbol stretches as the channel narrows: at 7 MHz it lasts 1024 us, before the
  // guard interval is added.
  const double symbol = kUsefulSymbol8MhzSeconds * 8.0 / multiplex.bandwidth_mhz * (1.0 + kGuards[p.guard & 3]);
  return kReedSolomon * kDataCarriers8k * kBitsPerCarrier[std::min(p.constellation, 2)] *
         kCodeRates[std::min(p.code_rate, 4)] / symbol;
}

bool UncorrectedPacket(const Multiplex& multiplex, std::uint64_t index) {
  if (multiplex.uncorrected == 0 || multiplex.post_period == 0) return false;
  const std::uint64_t share = std::min(multiplex.uncorrected, multiplex.post_period);
  // Picks the indices where the running quotient steps up, spreading the errors evenly over the
  // period. With 2 in 5, packets 2 and 4 of each five are hit.
  return (index + 1) * share / multiplex.post_period != index * share / multiplex.post_period;
}

PacketFate FateOf(const Multiplex& multiplex, std::uint64_t index) {
  if (!UncorrectedPacket(multiplex, index)) return PacketFate::kDelivered;
  return multiplex.quality_tenths[0] < kSyncLossQualityTenths ? PacketFate::kLost : PacketFate::kMarked;
}

std::string ShippedStreamName(int frequency_khz) {
  return std::to_string(frequency_khz) + ".ts";
}

bool LoadStreams(std::vector<Multiplex>& multiplexes, const std::filesystem::path& folder, std::string* error) {
  for (Multiplex& multiplex : multiplexes) {
    const std::filesystem::path path = folder / ShippedStreamName(multiplex.frequency_khz);
    std::error_code missing;
    // A multiplex without a file keeps the stream it had and is no error.
    if (!std::filesystem::is_regular_file(path, missing)) continue;
    std::ifstream in(path, std::ios::binary);
    auto stream = std::make_shared<const LoopedStream>(
        std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
        PassOf::kWholeStream);
    if (!stream->valid()) {
      *error = "no transport stream to play in ";
      error->append(path.string());
      // Multiplexes earlier in the list keep the streams already loaded.
      return false;
    }
    multiplex.stream = std::move(stream);
  }
  return true;
}

const Multiplex* Transmitter::At(int frequency_khz) const {
  for (const Multiplex& multiplex : multiplexes_) {
    if (!multiplex.on_air) continue;
    // The first match in list order wins, not the nearest.
    if (std::abs(multiplex.frequency_khz - frequency_khz) <= kCaptureRangeKhz) return &multiplex;
  }
  return nullptr;
}

Multiplex* Transmitter::Find(int frequency_khz) {
  for (Multiplex& multiplex : multiplexes_) {
    // Unlike At, needs the exact frequency and also finds multiplexes that are off air.
    if (multiplex.frequency_khz == frequency_khz) return &multiplex;
  }
  return nullptr;
}

const Multiplex* Transmitter::Lockable(int frequency_khz, int bandwidth_mhz) const {
  const Multiplex* multiplex = At(frequency_khz);
  return multiplex != nullptr && multiplex->bandwidth_mhz == bandwidth_mhz ? multiplex : nullptr;
}

}  // namespace zun::sim
