#include "audiodec/mpeg_audio_decoder.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "bit_reader.h"

namespace zun::audiodec {

namespace {

constexpr int kSilence = 63;  // scale-factor index of an unallocated subband
constexpr int kSlotsPerGranule = 3;
constexpr int kLayer1Slots = 12;
constexpr int kLayer2Granules = 12;
// Layer II's scale factors change every four granules; the twelve slots of those are
// synthesised in one call, as are the twelve of a Layer I frame.
constexpr int kGranulesPerPart = 4;
constexpr int kSlotsPerCall = kSlotsPerGranule * kGranulesPerPart;
static_assert(kSlotsPerCall == kLayer1Slots, "a Layer I frame fills one block");
static_assert(kSlotsPerCall <= kMaxSlotsPerCall && kSlotsPerCall * 2 <= kSubbandLanes,
              "a block holds twelve slots of two channels");

// The scale factor of an index; 63, which damaged streams can carry, is silence.
inline double ScaleFactor(int index) {
  return index < kSilence ? kScaleFactors[index] : 0.0;
}

// A requantiser as a line, level = code * step + offset, from the standard's form
// (s''' + D) * C where s''' is the nb-bit code with its MSB inverted read as a two's
// complement fraction, i.e. s''' = code / 2^(nb-1) - 1.
struct Requantiser {
  double step;
  double offset;
};

constexpr Requantiser MakeRequantiser(int bits, double c, double d) {
  const double half = static_cast<double>(1 << (bits - 1));
  return {c / half, (d - 1.0) * c};
}

// Per Layer II quantisation class.
const std::array<Requantiser, 17>& Layer2Requantisers() {
  static const std::array<Requantiser, 17> table = [] {
    std::array<Requantiser, 17> t{};
    for (size_t i = 0; i < kQuantClasses.size(); ++i) {
      const QuantClass& q = kQuantClasses[i];
      t[i] = MakeRequantiser(std::bit_width(static_cast<unsigned>(q.steps - 1)), q.c, q.d);
    }
    return t;
  }();
  return table;
}

// The requantised levels code * step + offset of each Layer II class with at most 9-bit
// codes (all codes a field can hold), looked up instead of computed; null for the others.
// The classes of 3 and 5 steps have the three levels of every codeword (of all the field
// can hold, split as Ungroup does), the one of 9 steps those of its codes.
constexpr int kMaxTabulatedBits = 9;
inline bool WordTabulated(const QuantClass& q) {
  return q.grouped && q.steps < 9;
}
inline int TabulatedLevels(const QuantClass& q) {
  if (WordTabulated(q)) return 3 << q.codeBits;
  if (q.grouped) return q.steps;
  return q.codeBits <= kMaxTabulatedBits ? 1 << q.codeBits : 0;
}

const std::array<const double*, 17>& Layer2Levels() {
  static const std::vector<double> storage = [] {
    std::vector<double> levels;
    for (size_t i = 0; i < kQuantClasses.size(); ++i) {
      const QuantClass& q = kQuantClasses[i];
      const Requantiser& r = Layer2Requantisers()[i];
      const auto level = [&](uint32_t code) { return code * r.step + r.offset; };
      if (WordTabulated(q)) {
        const auto steps = static_cast<uint32_t>(q.steps);
        for (uint32_t word = 0; word < (1u << q.codeBits); ++word)
          levels.insert(levels.end(),
                        {level(word % steps), level(word / steps % steps), level(word / steps / steps % steps)});
      } else {
        for (uint32_t code = 0; code < static_cast<uint32_t>(TabulatedLevels(q)); ++code) levels.push_back(level(code));
      }
    }
    return levels;
  }();
  static const std::array<const double*, 17> table = [] {
    std::array<const double*, 17> t{};
    const double* next = storage.data();
    for (size_t i = 0; i < kQuantClasses.size(); ++i) {
      const int count = TabulatedLevels(kQuantClasses[i]);
      if (count == 0) continue;
      t[i] = next;
      next += count;
    }
    return t;
  }();
  return table;
}

// Per Layer I allocation value 1..15 (nb = allocation + 1 bits): C = 2^nb / (2^nb - 1),
// D = 2^-(nb-1).
const std::array<Requantiser, 16>& Layer1Requantisers() {
  static const std::array<Requantiser, 16> table = [] {
    std::array<Requantiser, 16> t{};
    for (int allocation = 1; allocation < 16; ++allocation) {
      const int bits = allocation + 1;
      const double levels = static_cast<double>(1 << bits);
      t[allocation] = MakeRequantiser(bits, levels / (levels - 1.0), 2.0 / levels);
    }
    return t;
  }();
  return table;
}

// Splits a grouped codeword into its three samples by repeated division (a constant divisor
// per class, so no division instruction).
template <uint32_t Steps>
inline void Ungroup(uint32_t word, uint32_t* codes) {
  codes[0] = word % Steps;
  word /= Steps;
  codes[1] = word % Steps;
  codes[2] = (word / Steps) % Steps;
}

// Reads and requantises the samples of the four granules of a part into the lanes of their
// coded subbands (`Coded` is the decoder's CodedSubband).
template <typename Coded>
[[gnu::always_inline]] inline void ReadPart(BitReader& reader, const Coded* codedSubbands, int codedCount, int channels,
                                            int part) {
  // The samples are read through a copy of the reader that lives in registers (the
  // caller's reader would be written back to memory after every field).
  BitReader samples = reader;
  for (int granule = 0; granule < kGranulesPerPart; ++granule) {
    const int firstLane = granule * kSlotsPerGranule * channels;
    double levels[kSlotsPerGranule] = {};
    for (int i = 0; i < codedCount; ++i) {
      const Coded& coded = codedSubbands[i];
      // Above the joint-stereo bound the second channel's entry follows the first one's, of
      // the same class, and takes its levels.
      if (coded.reads) {
        const int bits = coded.codeBits;
        const double* table = coded.levels;
        uint32_t codes[kSlotsPerGranule];
        switch (coded.groupedSteps) {
          case 0:
            // Three codes of at most 16 bits: one check for the three.
            samples.Reserve(3 * bits);
            for (double& level : levels) level = samples.Take(bits) * coded.step + coded.offset;
            break;
          case 1:
            samples.Reserve(3 * bits);
            for (double& level : levels) level = table[samples.Take(bits)];
            break;
          case 3:
          case 5: {
            const double* word = table + 3 * samples.Read(bits);
            for (int s = 0; s < kSlotsPerGranule; ++s) levels[s] = word[s];
            break;
          }
          default:
            Ungroup<9>(samples.Read(bits), codes);
            for (int s = 0; s < kSlotsPerGranule; ++s) levels[s] = table[codes[s]];
            break;
        }
      }
      // Held in locals: the stores into the block could otherwise change them for all the
      // compiler knows.
      const double factor = coded.factor[static_cast<size_t>(part)];
      double* const row = coded.row + firstLane;
      for (int s = 0; s < kSlotsPerGranule; ++s) row[s * channels] = levels[s] * factor;
    }
  }
  reader = samples;
}

// ReadPart for every x86-64 processor, and for those with BMI2, whose shifts by a count in
// any register take one instruction where the older ones take two or three (the reader
// shifts by a variable count for every field). The bits read are the same.
template <typename Coded>
void ReadPartBase(BitReader& reader, const Coded* coded, int codedCount, int channels, int part) {
  ReadPart(reader, coded, codedCount, channels, part);
}

template <typename Coded>
[[gnu::target("bmi2")]] void ReadPartBmi2(BitReader& reader, const Coded* coded, int codedCount, int channels,
                                          int part) {
  ReadPart(reader, coded, codedCount, channels, part);
}

bool HasBmi2() {
  static const bool has = __builtin_cpu_supports("bmi2");
  return has;
}

}  // namespace

CMpegAudioDecoder::CMpegAudioDecoder(SimdLevel level) : synthesis_(level) {
  output_.resize(2 * 1152);
}

void CMpegAudioDecoder::WaitUntilIdle() {
  std::lock_guard lock(mutex_);
}

AllocationTableId CMpegAudioDecoder::SelectAllocationTable(int bitrateKbps, int channels, int frequencyHz) {
  const int perChannel = bitrateKbps / channels;
  const int khz = frequencyHz / 1000;
  if ((khz == 48 && perChannel >= 56) || (perChannel >= 56 && perChannel <= 80)) return AllocationTableId::k3B2a;
  if (khz != 48 && perChannel >= 96) return AllocationTableId::k3B2b;
  if (khz == 32 || perChannel > 48) return AllocationTableId::k3B2d;
  return AllocationTableId::k3B2c;
}

int CMpegAudioDecoder::DecodeFrames(MpegAudioExchange& exchange) {
  std::lock_guard lock(mutex_);
  exchange.sampleCount = 0;
  exchange.samples = nullptr;
  exchange.framesDecoded = 0;
  exchange.bytesConsumed = 0;
  exchange.frameDuration = 0;
  outputSize_ = 0;

  const uint8_t* frame = exchange.frameStart;
  const uint8_t* end = exchange.inputEnd;
  FrameHeader first;
  first.samplingIndex = 3;  // stays so (no rate, no length) when there is no header to read
  const int result = DecodeOneFrame(frame, end, first);
  exchange.sampleRate = first.SamplingFrequencyHz();
  exchange.channels = exchange.sampleRate > 0 ? first.Channels() : 0;
  exchange.frameBytes = first.FrameBytes();
  if (exchange.sampleRate > 0)
    exchange.frameDuration = static_cast<int64_t>(first.SamplesPerFrame()) * 10'000'000 / exchange.sampleRate;
  if (result != kDecodeOk) {
    outputSize_ = 0;
    return result;
  }
  int frames = first.layer == 3 ? 0 : 1;
  int consumed = first.FrameBytes();
  while (frames < exchange.framesToDecode && first.FrameBytes() > 0 && end - frame > consumed) {
    const uint8_t* next = frame + consumed;
    const auto header = ReadFrameHeader(next, static_cast<size_t>(end - next));
    if (!header || !IsDecodableHeader(*header) || header->layer != first.layer ||
        header->Channels() != first.Channels() || header->samplingIndex != first.samplingIndex)
      break;
    FrameHeader decoded;
    if (DecodeOneFrame(next, end, decoded) != kDecodeOk) break;
    ++frames;
    consumed += decoded.FrameBytes();
  }
  exchange.sampleCount = static_cast<int>(outputSize_);
  exchange.samples = output_.data();
  exchange.framesDecoded = frames;
  exchange.bytesConsumed = std::min<int>(consumed, static_cast<int>(end - frame));
  return kDecodeOk;
}

int CMpegAudioDecoder::DecodeOneFrame(const uint8_t* frame, const uint8_t* end, FrameHeader& header) {
  if (frame == nullptr || end == nullptr || end <= frame) return kDecodeBadHeader;
  const auto parsed = ReadFrameHeader(frame, static_cast<size_t>(end - frame));
  if (!parsed) return kDecodeBadHeader;
  header = *parsed;
  const int result = ParseHeader(header);
  if (result != kDecodeOk || header.layer == 3) return result;

  // The reader sees the frame's bytes only, however many the caller holds beyond it.
  const uint8_t* frameEnd = frame + std::min<ptrdiff_t>(header.FrameBytes(), end - frame);
  // The bytes of the next frame are fetched into the cache while this one is decoded: the
  // reader's loads would otherwise wait for them one line at a time.
  const uint8_t* ahead = frameEnd + std::min<ptrdiff_t>(header.FrameBytes(), end - frameEnd);
  for (const uint8_t* line = frameEnd; line < ahead; line += 64) __builtin_prefetch(line);
  BitReader reader(frame, frameEnd);
  reader.Skip(32);
  if (header.HasCrc()) reader.Skip(16);  // the CRC word is not checked

  // The buffer only grows (each frame writes all of its samples).
  const size_t before = outputSize_;
  outputSize_ += static_cast<size_t>(header.SamplesPerFrame() * stereo_);
  if (output_.size() < outputSize_) output_.resize(outputSize_);
  if (header.layer == 1)
    DecodeLayer1(reader, output_.data() + before);
  else
    DecodeLayer2(reader, output_.data() + before);
  return kDecodeOk;
}

int CMpegAudioDecoder::ParseHeader(const FrameHeader& header) {
  if (header.SamplingFrequencyHz() == 0) return kDecodeBadHeader;
  if (header.layer == 4) return kDecodeReservedLayer;
  if (header.layer == 3) return kDecodeOk;  // not decoded: nothing to set up
  const int kbps = header.BitrateKbps();
  if (kbps == 0) return kDecodeBadHeader;

  stereo_ = header.Channels();
  if (header.layer == 1) {
    sblimit_ = kSubbands;
  } else {
    if (kbps / stereo_ == 0) return kDecodeBadHeader;
    const AllocationTableId id = SelectAllocationTable(kbps, stereo_, header.SamplingFrequencyHz());
    if (allocationTable_ == nullptr || id != allocationTableId_) {
      allocationTableId_ = id;
      allocationTable_ = &GetAllocationTable(id);
    }
    sblimit_ = allocationTable_->sblimit;
  }
  jsbound_ = header.mode == kModeJointStereo ? std::min(kJointStereoBound[header.modeExtension], sblimit_) : sblimit_;
  return kDecodeOk;
}

void CMpegAudioDecoder::DecodeLayer1(BitReader& reader, int16_t* pcm) {
  const int channels = stereo_;
  for (int sb = 0; sb < kSubbands; ++sb) {
    if (sb < jsbound_) {
      for (int ch = 0; ch < channels; ++ch) allocation_[ch][sb] = static_cast<uint8_t>(reader.Read(4));
    } else {
      allocation_[0][sb] = allocation_[1][sb] = static_cast<uint8_t>(reader.Read(4));
    }
  }
  double scale[2][kSubbands];
  for (int sb = 0; sb < kSubbands; ++sb)
    for (int ch = 0; ch < channels; ++ch)
      scale[ch][sb] = allocation_[ch][sb] != 0 ? ScaleFactor(static_cast<int>(reader.Read(6))) : 0.0;

  // The frame's twelve slots are gathered for one synthesis call.
  const auto& requantiser = Layer1Requantisers();
  for (int slot = 0; slot < kLayer1Slots; ++slot) {
    const int first = slot * channels;
    for (int sb = 0; sb < kSubbands; ++sb) {
      uint32_t shared = 0;
      for (int ch = 0; ch < channels; ++ch) {
        const int allocation = allocation_[ch][sb];
        double& out = fraction_.rows[sb][first + ch];
        if (allocation == 0) {
          out = 0.0;
          continue;
        }
        const uint32_t code = (sb >= jsbound_ && ch == 1) ? shared : reader.Read(allocation + 1);
        shared = code;
        const Requantiser& q = requantiser[allocation];
        out = (code * q.step + q.offset) * scale[ch][sb];
      }
    }
  }
  synthesis_.Synthesize(fraction_, kLayer1Slots, channels, pcm);
}

void CMpegAudioDecoder::DecodeLayer2(BitReader& reader, int16_t* pcm) {
  const AllocationTable& table = *allocationTable_;
  const int channels = stereo_;
  for (int sb = 0; sb < sblimit_; ++sb) {
    const int bits = table.nbal[sb];
    if (sb < jsbound_) {
      for (int ch = 0; ch < channels; ++ch) allocation_[ch][sb] = static_cast<uint8_t>(reader.Read(bits));
    } else {
      allocation_[0][sb] = allocation_[1][sb] = static_cast<uint8_t>(reader.Read(bits));
    }
  }
  for (int sb = 0; sb < sblimit_; ++sb)
    for (int ch = 0; ch < channels; ++ch)
      if (allocation_[ch][sb] != 0) scfsi_[ch][sb] = static_cast<uint8_t>(reader.Read(2));

  for (int sb = 0; sb < sblimit_; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      auto& index = scaleIndex_[ch][sb];
      if (allocation_[ch][sb] == 0) {
        index = {kSilence, kSilence, kSilence};
        continue;
      }
      const auto next = [&] { return static_cast<uint8_t>(reader.Read(6)); };
      switch (scfsi_[ch][sb]) {
        case 0:
          index[0] = next();
          index[1] = next();
          index[2] = next();
          break;
        case 1:
          index[0] = index[1] = next();
          index[2] = next();
          break;
        case 2:
          index[0] = index[1] = index[2] = next();
          break;
        default:
          index[0] = next();
          index[1] = index[2] = next();
          break;
      }
    }
  }

  // What the granules need of each coded subband and channel, in the order of the
  // bitstream, found once per frame; lanes that carry no samples are zeroed once.
  const auto& requantiser = Layer2Requantisers();
  const auto& levelTables = Layer2Levels();
  for (int sb = sblimit_; sb < kSubbands; ++sb) fraction_.rows[sb].fill(0.0);
  int codedCount = 0;
  for (int sb = 0; sb < sblimit_; ++sb) {
    for (int ch = 0; ch < channels; ++ch) {
      const int allocation = allocation_[ch][sb];
      if (allocation == 0) {
        for (int s = 0; s < kSlotsPerCall; ++s) fraction_.rows[sb][s * channels + ch] = 0.0;
        continue;
      }
      const int classIndex = table.quantClass[sb][allocation];
      const QuantClass& quant = kQuantClasses[static_cast<size_t>(classIndex)];
      CodedSubband& coded = coded_[static_cast<size_t>(codedCount++)];
      coded.row = &fraction_.rows[sb][static_cast<size_t>(ch)];
      coded.codeBits = static_cast<uint8_t>(quant.codeBits);
      coded.levels = levelTables[static_cast<size_t>(classIndex)];
      coded.groupedSteps = static_cast<uint8_t>(quant.grouped ? quant.steps : coded.levels != nullptr ? 1 : 0);
      // Above the joint-stereo bound the second channel takes the first one's codes.
      coded.reads = sb < jsbound_ || ch == 0;
      const Requantiser& q = requantiser[static_cast<size_t>(classIndex)];
      coded.step = q.step;
      coded.offset = q.offset;
      for (int part = 0; part < 3; ++part) coded.factor[part] = ScaleFactor(scaleIndex_[ch][sb][part]);
    }
  }

  const bool bmi2 = synthesis_.level() >= SimdLevel::kAvx2 && HasBmi2();
  for (int part = 0; part < kLayer2Granules / kGranulesPerPart; ++part) {
    if (bmi2)
      ReadPartBmi2(reader, coded_.data(), codedCount, channels, part);
    else
      ReadPartBase(reader, coded_.data(), codedCount, channels, part);
    synthesis_.Synthesize(fraction_, kSlotsPerCall, channels, pcm + part * kSlotsPerCall * kSubbands * channels);
  }
}

}  // namespace zun::audiodec
