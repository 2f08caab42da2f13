/*
 * Turns 16-bit PCM into MPEG-1 Layer II frames. Encode spreads the interleaved input over
 * per-channel buffers and calls EncodeFrame whenever one is full; Flush pads out and codes what
 * remains at the end. EncodeFrame runs in a fixed order, because each stage feeds the next: filter
 * bank, scale factors, frame length, bit allocation, bitstream. The filter history, the fill
 * position and the padding remainder carry over between frames, so one object serves one
 * continuous stream. Tables come from the decoder's own headers, which keeps both sides on the
 * same quantiser classes and field widths.
 */
#include "encoders/layer2_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "audiodec/frame_header.h"
#include "audiodec/mpeg_audio_decoder.h"
#include "audiodec/mpeg_audio_tables.h"
#include "bit_writer.h"

namespace zun::encoders {
namespace {

using audiodec::kSubbands;

constexpr int kWindowLength = audiodec::kSynthesisWindowLength;
constexpr int kSlots = kLayer2FrameSamples / kSubbands;  // 36 samples per subband
constexpr int kParts = 3;                                // scale factor periods
// 12 slots, or four granules, share one scale factor.
constexpr int kSlotsPerPart = kSlots / kParts;
constexpr int kGranules = 12;
constexpr int kSamplesPerGranule = 3;
constexpr int kScaleFactorBits = 6;
constexpr int kScfsiBits = 2;
constexpr int kHeaderBits = 32;
constexpr int kLayer2Index = 1;  // into kBitrateKbps
constexpr uint32_t kSyncWord = 0xFFF;
constexpr uint32_t kLayerIICode = 2;  // layer field '10'
constexpr double kPcmScale = 32768.0;
// The analysis window is the synthesis window D divided by 32 (ISO/IEC 11172-3, 3-C.1.3).
constexpr double kAnalysisWindowScale = 1.0 / 32;
// Scale factor selection information (2.4.2.7).
constexpr int kScfsiThree = 0, kScfsiFirstTwoSame = 1, kScfsiOne = 2, kScfsiLastTwoSame = 3;
// Signal-to-noise ratio of each quantisation class, in dB (3-C.1.5.4, Table 3-C.5),
// index 0 for no samples.
constexpr double kClassSnr[] = {0.00,  7.00,  11.00, 16.00, 20.84, 25.28, 31.59, 37.75, 43.84,
                                49.89, 55.93, 61.96, 67.98, 74.01, 80.03, 86.05, 92.01, 98.01};
// Full-scale sine as a sound pressure level, for the threshold in quiet.
constexpr double kFullScaleDb = 96.0;
// The masking estimate: a subband masks its neighbours this far below its own level, and
// less the further they are.
constexpr double kMaskingOffsetDb = 12.0;
// For example, a subband at 80 dB sets the mask two bands away to at least 80 - 12 - 2 x 9 = 50
// dB.
constexpr double kMaskingSlopeDbPerBand = 9.0;
constexpr int kSingleChannelHeaderMode = 3;
constexpr int kDualChannelHeaderMode = 2;
constexpr int kStereoHeaderMode = 0;

// Index of the smallest scale factor not below `magnitude`.
int ScaleFactorIndex(double magnitude) {
  // The search starts at the smallest factor and climbs, so silence gets the last index. A
  // magnitude above the largest factor ends at index 0, and the clamp in EncodeFrame then limits
  // the sample codes.
  int index = static_cast<int>(audiodec::kScaleFactors.size()) - 1;
  while (index > 0 && audiodec::kScaleFactors[static_cast<size_t>(index)] < magnitude) --index;
  return index;
}

// Threshold in quiet at a frequency, dB SPL (the usual approximation of listening tests).
double ThresholdInQuiet(double hertz) {
  // The floor of 20 Hz keeps the negative power finite at zero. The curve dips to about -5 dB near
  // 3.3 kHz.
  const double khz = std::max(hertz, 20.0) / 1000;
  return 3.64 * std::pow(khz, -0.8) - 6.5 * std::exp(-0.6 * (khz - 3.3) * (khz - 3.3)) + 1e-3 * std::pow(khz, 4);
}

struct Matrix {
  double cosines[kSubbands][64];
  Matrix() {
    for (int k = 0; k < kSubbands; ++k)
      for (int i = 0; i < 64; ++i) cosines[k][i] = std::cos((2 * k + 1) * (i - 16) * M_PI / 64);
  }
};

const Matrix& AnalysisMatrix() {
  // Built on the first call and only read afterwards, so all encoders can share it.
  static const Matrix matrix;
  return matrix;
}

}  // namespace

// One coded channel: the filter bank's input history and the frame's subband samples.
struct Layer2Encoder::Channel {
  std::array<double, kWindowLength> history{};                  // newest sample first
  std::array<std::array<double, kSubbands>, kSlots> subband{};  // [slot][subband]
  // In 16-bit units. Encode has filled the first pending_ entries; the rest are left over from the
  // frame before.
  std::array<double, kLayer2FrameSamples> pcm{};
  // Indexes into kScaleFactors, where a lower index is a larger factor.
  std::array<std::array<int, kParts>, kSubbands> scale{};
  std::array<int, kSubbands> scfsi{};
  // Column in the subband's row of the allocation table; 0 means that no samples, selection
  // information or scale factors are sent.
  std::array<int, kSubbands> allocation{};
};

// Expects a configuration that CheckConfig accepts: for an unlisted sampling rate the search below
// would give an index one past the table.
Layer2Encoder::Layer2Encoder(const Layer2Config& config) : config_(config) {
  // Stereo input with single-channel mode is coded as one channel, which Encode mixes down; mono
  // input is one channel whatever the mode.
  coded_channels_ = config.input_channels == 1 || config.mode == Layer2Mode::kSingleChannel ? 1 : 2;
  // Needs the channel count first, as the allowed rates depend on it. The result comes from the
  // table, so the search that follows finds it, and its position is the header's bit rate field.
  bit_rate_kbps_ = NearestBitRate(config.bit_rate_kbps, coded_channels_);
  const auto& rates = audiodec::kBitrateKbps[kLayer2Index];
  bit_rate_index_ = static_cast<int>(std::find(rates.begin(), rates.end(), bit_rate_kbps_) - rates.begin());
  const auto& frequencies = audiodec::kSamplingFrequencyHz;
  sampling_index_ =
      static_cast<int>(std::find(frequencies.begin(), frequencies.end(), config.sample_rate) - frequencies.begin());
  channels_.resize(static_cast<size_t>(coded_channels_));
}

// Defined here because destroying the channels needs the complete Channel type.
Layer2Encoder::~Layer2Encoder() = default;

// An empty string means accepted. The bit rate is not tested because NearestBitRate moves it to an
// allowed one.
std::string Layer2Encoder::CheckConfig(const Layer2Config& config) {
  const auto& frequencies = audiodec::kSamplingFrequencyHz;
  if (std::find(frequencies.begin(), frequencies.end(), config.sample_rate) == frequencies.end())
    return "sampling rate not of MPEG-1 audio";
  if (config.input_channels != 1 && config.input_channels != 2) return "one or two channels";
  if (config.quality_percent < 0 || config.quality_percent > 100) return "quality out of range";
  return {};
}

int Layer2Encoder::NearestBitRate(int kbps, int coded_channels) {
  // Layer II allows 32 to 192 kbit/s for one channel and 64 to 384 kbit/s but not 80 for
  // two (2.4.2.3).
  constexpr int kSingleLowest = 32, kSingleHighest = 192, kPairLowest = 64, kPairForbidden = 80;
  // Zero stands for nothing chosen yet, which works because zero table entries are skipped.
  int best = 0;
  for (const int rate : audiodec::kBitrateKbps[kLayer2Index]) {
    if (rate == 0) continue;
    const bool allowed = coded_channels == 1 ? rate >= kSingleLowest && rate <= kSingleHighest
                                             : rate >= kPairLowest && rate != kPairForbidden;
    // The strict comparison keeps the earlier entry on a tie: 80 kbit/s for two channels lies 16
    // from both 64 and 96 and becomes 64.
    if (allowed && (best == 0 || std::abs(rate - kbps) < std::abs(best - kbps))) best = rate;
  }
  return best;
}

int Layer2Encoder::header_mode() const {
  if (coded_channels_ == 1) return kSingleChannelHeaderMode;
  return config_.mode == Layer2Mode::kDualChannel ? kDualChannelHeaderMode : kStereoHeaderMode;
}

// Returns the number of frames appended, which may be 0, since samples short of a frame wait for
// the next call. Two calls with 1000 samples per channel return 0 and then 1, leaving 848 pending.
// The input should hold whole sample groups; a remainder is not carried over.
int Layer2Encoder::Encode(std::span<const int16_t> pcm, std::vector<uint8_t>& out) {
  const size_t frames_in = pcm.size() / static_cast<size_t>(config_.input_channels);
  int frames = 0;
  for (size_t i = 0; i < frames_in; ++i) {
    const int16_t* sample = pcm.data() + i * static_cast<size_t>(config_.input_channels);
    // The sum of two samples is formed in int, so it cannot overflow 16 bits, and dividing by 2.0
    // keeps the half.
    if (coded_channels_ == 1) {
      channels_[0].pcm[static_cast<size_t>(pending_)] =
          config_.input_channels == 1 ? sample[0] : (sample[0] + sample[1]) / 2.0;
    } else {
      for (int ch = 0; ch < 2; ++ch) channels_[static_cast<size_t>(ch)].pcm[static_cast<size_t>(pending_)] = sample[ch];
    }
    if (++pending_ == kLayer2FrameSamples) {
      EncodeFrame(out);
      pending_ = 0;
      ++frames;
    }
  }
  return frames;
}

int Layer2Encoder::Flush(std::vector<uint8_t>& out) {
  if (pending_ == 0) return 0;
  // The tail still holds samples of the previous frame, so silence must overwrite it.
  for (Channel& channel : channels_) std::fill(channel.pcm.begin() + pending_, channel.pcm.end(), 0.0);
  EncodeFrame(out);
  pending_ = 0;
  return 1;
}

// Expects a full pcm buffer in each channel and appends exactly one frame. Scale factors are
// settled before bits are allocated, because their selection pattern is part of what a subband
// costs.
void Layer2Encoder::EncodeFrame(std::vector<uint8_t>& out) {
  const Matrix& matrix = AnalysisMatrix();
  const audiodec::AllocationTable& table = audiodec::GetAllocationTable(
      audiodec::CMpegAudioDecoder::SelectAllocationTable(bit_rate_kbps_, coded_channels_, config_.sample_rate));
  const int sblimit = table.sblimit;

  // The analysis filter bank (3-C.1.3), 32 new samples a slot.
  for (Channel& channel : channels_) {
    for (int slot = 0; slot < kSlots; ++slot) {
      // The ranges overlap, hence memmove. The oldest 32 samples drop off the end and the new ones
      // go in reversed at the front, the first of them at index 31.
      std::memmove(channel.history.data() + kSubbands, channel.history.data(),
                   (kWindowLength - kSubbands) * sizeof(double));
      for (int i = 0; i < kSubbands; ++i)
        channel.history[static_cast<size_t>(kSubbands - 1 - i)] =
            channel.pcm[static_cast<size_t>(slot * kSubbands + i)] / kPcmScale;
      double partial[64];
      // Windowing folds the history into 64 sums, each over taps 64 apart; the cosine matrix then
      // turns these into 32 subband samples, as many as came in.
      for (int i = 0; i < 64; ++i) {
        double sum = 0;
        for (int j = 0; j < kWindowLength / 64; ++j)
          sum += audiodec::kSynthesisWindow[static_cast<size_t>(i + 64 * j)] * kAnalysisWindowScale *
                 channel.history[static_cast<size_t>(i + 64 * j)];
        partial[i] = sum;
      }
      for (int k = 0; k < kSubbands; ++k) {
        double sum = 0;
        for (int i = 0; i < 64; ++i) sum += matrix.cosines[k][i] * partial[i];
        channel.subband[static_cast<size_t>(slot)][static_cast<size_t>(k)] = sum;
      }
    }
  }

  // Scale factors per part, and their selection pattern: equal neighbours are sent once.
  for (Channel& channel : channels_) {
    for (int sb = 0; sb < sblimit; ++sb) {
      for (int part = 0; part < kParts; ++part) {
        double peak = 0;
        for (int slot = part * kSlotsPerPart; slot < (part + 1) * kSlotsPerPart; ++slot)
          peak = std::max(peak, std::abs(channel.subband[static_cast<size_t>(slot)][static_cast<size_t>(sb)]));
        channel.scale[static_cast<size_t>(sb)][static_cast<size_t>(part)] = ScaleFactorIndex(peak);
      }
      // A reference, so merging changes the stored factors. Allocation and quantisation then work
      // with the same values the decoder receives.
      auto& s = channel.scale[static_cast<size_t>(sb)];
      // A scale factor one step larger than needed costs little; merging saves 6 bits.
      constexpr int kMergeSteps = 1;
      // All three pairs are compared because two single steps can add up to two: 10, 11, 12 fails
      // here and becomes 10, 10, 12 in the next branch.
      if (std::abs(s[0] - s[1]) <= kMergeSteps && std::abs(s[1] - s[2]) <= kMergeSteps &&
          std::abs(s[0] - s[2]) <= kMergeSteps) {
        // The lowest index is the largest factor, so no peak of the merged parts ends up above its
        // scale factor because of the merge.
        s[0] = s[1] = s[2] = std::min({s[0], s[1], s[2]});
        channel.scfsi[static_cast<size_t>(sb)] = kScfsiOne;
      } else if (std::abs(s[0] - s[1]) <= kMergeSteps) {
        s[0] = s[1] = std::min(s[0], s[1]);
        channel.scfsi[static_cast<size_t>(sb)] = kScfsiFirstTwoSame;
      } else if (std::abs(s[1] - s[2]) <= kMergeSteps) {
        s[1] = s[2] = std::min(s[1], s[2]);
        channel.scfsi[static_cast<size_t>(sb)] = kScfsiLastTwoSame;
      } else {
        channel.scfsi[static_cast<size_t>(sb)] = kScfsiThree;
      }
    }
  }

  // The frame's length: 144 x bit rate / sampling rate bytes, one byte of padding in the
  // frames that keep the average exact (2.4.3.1).
  const int numerator = 144000 * bit_rate_kbps_;
  // At 128 kbit/s and 44100 Hz the division gives 417 bytes with 42300 left over. The first frame
  // has 417 bytes; the second brings the remainder to 84600, gets a padding byte and leaves 40500.
  // At 48000 Hz the result is exactly 384 and no frame is padded.
  padding_remainder_ += numerator % config_.sample_rate;
  const bool padding = padding_remainder_ >= config_.sample_rate;
  if (padding) padding_remainder_ -= config_.sample_rate;
  const int frame_bytes = numerator / config_.sample_rate + (padding ? 1 : 0);

  // Bit allocation.
  int available = frame_bytes * 8 - kHeaderBits;
  // Allocation fields are sent for each subband below sblimit, used or not, so their bits are
  // taken off first.
  for (int sb = 0; sb < sblimit; ++sb) available -= table.nbal[static_cast<size_t>(sb)] * coded_channels_;
  const double quality = config_.quality_percent / 100.0;
  std::vector<std::array<double, kSubbands>> level(channels_.size()), mask(channels_.size());
  for (size_t ch = 0; ch < channels_.size(); ++ch) {
    Channel& channel = channels_[ch];
    channel.allocation.fill(0);
    for (int sb = 0; sb < sblimit; ++sb) {
      // The minimum index picks the largest factor of the three parts.
      const int loudest = *std::min_element(channel.scale[static_cast<size_t>(sb)].begin(),
                                            channel.scale[static_cast<size_t>(sb)].end());
      level[ch][static_cast<size_t>(sb)] =
          kFullScaleDb + 20 * std::log10(audiodec::kScaleFactors[static_cast<size_t>(loudest)]);
    }
    // A separate pass, since a mask needs the levels of the bands above as well as below.
    for (int sb = 0; sb < sblimit; ++sb) {
      const double centre = (sb + 0.5) * config_.sample_rate / 2.0 / kSubbands;
      double masked = ThresholdInQuiet(centre);
      // The loop includes the subband itself, so its mask is never lower than its own level less
      // the offset. Contributions are not added up; the strongest one counts.
      for (int other = 0; other < sblimit; ++other)
        masked = std::max(masked, level[ch][static_cast<size_t>(other)] - kMaskingOffsetDb -
                                      kMaskingSlopeDbPerBand * std::abs(other - sb));
      mask[ch][static_cast<size_t>(sb)] = masked;
    }
  }
  // Bits a subband takes in the whole frame. A grouped class sends one code for three samples:
  // with 5 code bits and one scale factor it costs 2 + 6 + 12 x 5 = 68 bits, while an ungrouped
  // class of 5 bits costs 2 + 6 + 36 x 5 = 188.
  auto bits_of = [&](int sb, int allocation, int scfsi) {
    if (allocation == 0) return 0;
    const audiodec::QuantClass& quant = audiodec::kQuantClasses[static_cast<size_t>(
        table.quantClass[static_cast<size_t>(sb)][static_cast<size_t>(allocation)])];
    const int factors = scfsi == kScfsiThree ? 3 : scfsi == kScfsiOne ? 1 : 2;
    const int samples = quant.grouped ? kGranules * quant.codeBits : kSlots * quant.codeBits;
    return kScfsiBits + factors * kScaleFactorBits + samples;
  };
  auto snr_of = [&](int sb, int allocation) {
    if (allocation == 0) return 0.0;
    // Classes count from 0, while entry 0 of kClassSnr is for no samples, hence the shift by one.
    return kClassSnr[table.quantClass[static_cast<size_t>(sb)][static_cast<size_t>(allocation)] + 1];
  };
  // Greedy allocation: each turn raises the neediest affordable subband by one step. It ends
  // because allocations only grow, up to the end of their table row, and available only shrinks.
  for (;;) {
    int best_sb = -1;
    size_t best_ch = 0;
    double best_priority = -1e300;
    int best_cost = 0;
    for (size_t ch = 0; ch < channels_.size(); ++ch) {
      const Channel& channel = channels_[ch];
      for (int sb = 0; sb < sblimit; ++sb) {
        const int current = channel.allocation[static_cast<size_t>(sb)];
        const int next = current + 1;
        // The field width is tested first, which keeps the table lookup in range; a negative class
        // marks a column the subband does not have.
        if (next >= (1 << table.nbal[static_cast<size_t>(sb)]) ||
            table.quantClass[static_cast<size_t>(sb)][static_cast<size_t>(next)] < 0)
          continue;
        const int scfsi = channel.scfsi[static_cast<size_t>(sb)];
        const int cost = bits_of(sb, next, scfsi) - bits_of(sb, current, scfsi);
        // Another subband may have a cheaper step that still fits, so the search goes on.
        if (cost > available) continue;
        // At full quality this is how far the noise lies above the mask: level 90 and mask 60 give
        // 30, and 23 once a 7 dB class is in place. Lower quality percentages weaken the mask,
        // down to level alone at 0. Negative priorities still win bits when nothing better is
        // affordable.
        const double priority =
            level[ch][static_cast<size_t>(sb)] - quality * mask[ch][static_cast<size_t>(sb)] - snr_of(sb, current);
        if (priority > best_priority) {
          best_priority = priority;
          best_sb = sb;
          best_ch = ch;
          best_cost = cost;
        }
      }
    }
    if (best_sb < 0) break;
    ++channels_[best_ch].allocation[static_cast<size_t>(best_sb)];
    available -= best_cost;
  }

  // The frame (2.4.1.6).
  const size_t start = out.size();
  {
    // The writer lives in its own block so that its destructor flushes the last partial byte
    // before the frame is resized below.
    BitWriter writer(out);
    // The fields up to emphasis add up to the 32 bits of kHeaderBits; a change here must keep the
    // two equal.
    writer.Put(kSyncWord, 12);
    writer.Put(1, 1);  // ID: MPEG-1
    writer.Put(kLayerIICode, 2);
    writer.Put(1, 1);  // protection_bit: no CRC
    writer.Put(static_cast<uint32_t>(bit_rate_index_), 4);
    writer.Put(static_cast<uint32_t>(sampling_index_), 2);
    writer.Put(padding ? 1 : 0, 1);
    writer.Put(0, 1);  // private_bit
    writer.Put(static_cast<uint32_t>(header_mode()), 2);
    writer.Put(0, 2);  // mode_extension
    writer.Put(0, 1);  // copyright
    writer.Put(1, 1);  // original
    writer.Put(0, 2);  // emphasis
    for (int sb = 0; sb < sblimit; ++sb)
      for (const Channel& channel : channels_)
        writer.Put(static_cast<uint32_t>(channel.allocation[static_cast<size_t>(sb)]),
                   table.nbal[static_cast<size_t>(sb)]);
    for (int sb = 0; sb < sblimit; ++sb)
      for (const Channel& channel : channels_)
        if (channel.allocation[static_cast<size_t>(sb)] != 0)
          writer.Put(static_cast<uint32_t>(channel.scfsi[static_cast<size_t>(sb)]), kScfsiBits);
    for (int sb = 0; sb < sblimit; ++sb)
      for (const Channel& channel : channels_) {
        if (channel.allocation[static_cast<size_t>(sb)] == 0) continue;
        const auto& s = channel.scale[static_cast<size_t>(sb)];
        switch (channel.scfsi[static_cast<size_t>(sb)]) {
          case kScfsiThree:
            for (const int factor : s) writer.Put(static_cast<uint32_t>(factor), kScaleFactorBits);
            break;
          case kScfsiFirstTwoSame:
            writer.Put(static_cast<uint32_t>(s[0]), kScaleFactorBits);
            // The first two are equal, so the third is the other one to send; in the default case
            // the last two are equal and the second stands for both.
            writer.Put(static_cast<uint32_t>(s[2]), kScaleFactorBits);
            break;
          case kScfsiOne:
            writer.Put(static_cast<uint32_t>(s[0]), kScaleFactorBits);
            break;
          default:
            writer.Put(static_cast<uint32_t>(s[0]), kScaleFactorBits);
            writer.Put(static_cast<uint32_t>(s[1]), kScaleFactorBits);
            break;
        }
      }
    for (int granule = 0; granule < kGranules; ++granule) {
      // Granules 0 to 3 use the first scale factor, 4 to 7 the second and 8 to 11 the third.
      const int part = granule / (kGranules / kParts);
      for (int sb = 0; sb < sblimit; ++sb)
        for (const Channel& channel : channels_) {
          const int allocation = channel.allocation[static_cast<size_t>(sb)];
          if (allocation == 0) continue;
          const audiodec::QuantClass& quant = audiodec::kQuantClasses[static_cast<size_t>(
              table.quantClass[static_cast<size_t>(sb)][static_cast<size_t>(allocation)])];
          // The decoder's requantiser is the line code x step + offset (3-C.1.5.4.3).
          const int bits = std::bit_width(static_cast<unsigned>(quant.steps - 1));
          // With the standard's constants for 3 steps, C = 4/3 and D = 1/2, bits is 2, the step
          // 2/3 and the offset -2/3, so codes 0, 1, 2 decode to -2/3, 0 and 2/3.
          const double step = quant.c / (1 << (bits - 1));
          const double offset = (quant.d - 1.0) * quant.c;
          const double factor = audiodec::kScaleFactors[static_cast<size_t>(
              channel.scale[static_cast<size_t>(sb)][static_cast<size_t>(part)])];
          uint32_t codes[kSamplesPerGranule];
          for (int i = 0; i < kSamplesPerGranule; ++i) {
            const double fraction =
                channel.subband[static_cast<size_t>(granule * kSamplesPerGranule + i)][static_cast<size_t>(sb)] /
                factor;
            // Inverts the decoder's line and rounds to the nearest code. A fraction of 1 with 3
            // steps gives about 2.5, which may round to 3; the clamp holds it at 2, the highest
            // valid code.
            codes[i] = static_cast<uint32_t>(
                std::clamp(static_cast<int>(std::lround((fraction - offset) / step)), 0, quant.steps - 1));
          }
          if (quant.grouped) {
            const uint32_t steps = static_cast<uint32_t>(quant.steps);
            // Three codes become one number in base steps, the first sample lowest: 2, 1, 0 with 3
            // steps give 2 + 3 x 1 = 5. The largest, 26, fits in 5 bits.
            writer.Put(codes[0] + steps * (codes[1] + steps * codes[2]), quant.codeBits);
          } else {
            for (const uint32_t code : codes) writer.Put(code, quant.codeBits);
          }
        }
    }
  }
  // Bits the allocation could not spend become zero bytes, so the frame has the length that its
  // header's bit rate and padding bit imply.
  out.resize(start + static_cast<size_t>(frame_bytes), 0);
}

}  // namespace zun::encoders
