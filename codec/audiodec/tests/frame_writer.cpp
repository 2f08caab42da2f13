#include "frame_writer.h"

#include <algorithm>

#include "audiodec/mpeg_audio_decoder.h"

namespace zun::audiodec::testing {

namespace {

// Appends values most significant bit first. Put(5, 3) on an empty writer leaves the single byte
// 0xA0 and position 3.
class BitWriter {
 public:
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      // A zero byte is added only on a byte boundary, so back() is the byte being filled and only
      // the one bits need setting.
      if (position_ % 8 == 0) bytes_.push_back(0);
      if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (position_ % 8));
      ++position_;
    }
  }
  int Position() const { return position_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  int position_ = 0;
};

// Outside joint stereo jsbound equals sblimit, so this is false for each subband the loops visit,
// mono included.
bool Shared(const FrameLayout& layout, int subband, int channel) {
  return channel == 1 && subband >= layout.jsbound;
}

// Scale factors coded per scale-factor selection pattern.
int ScaleFactorCount(int scfsi) {
  return scfsi == 0 ? 3 : (scfsi == 2 ? 1 : 2);
}

// CRC-16 (polynomial 0x8005, start 0xFFFF) over bits [from, to) of `bytes`.
uint16_t Crc(const std::vector<uint8_t>& bytes, int from, int to, uint16_t crc) {
  // The running value comes in as a parameter, so a checksum can go on over a second range after
  // skipping bits in between; WriteFrame needs this to leave out the CRC word itself.
  for (int bit = from; bit < to; ++bit) {
    const int in = (bytes[static_cast<size_t>(bit / 8)] >> (7 - bit % 8)) & 1;
    const int top = (crc >> 15) & 1;
    crc = static_cast<uint16_t>(crc << 1);
    if (top ^ in) crc ^= 0x8005;
  }
  return crc;
}

}  // namespace

int FrameRecipe::FrameBytes() const {
  FrameHeader header;
  header.layer = layer;
  header.bitrateIndex = bitrateIndex;
  header.samplingIndex = samplingIndex;
  header.padding = padding ? 1 : 0;
  return header.FrameBytes();
}

FrameLayout LayoutOf(const FrameRecipe& recipe) {
  FrameLayout layout;
  layout.channels = recipe.Channels();
  if (recipe.layer == 2) {
    const int kbps = kBitrateKbps[1][recipe.bitrateIndex];
    layout.table = &GetAllocationTable(
        CMpegAudioDecoder::SelectAllocationTable(kbps, layout.channels, kSamplingFrequencyHz[recipe.samplingIndex]));
    layout.sblimit = layout.table->sblimit;
  }
  // Computed after sblimit because it is capped by it: a bound of 16 with a table that ends at
  // subband 8 gives 8, and no subband is then shared.
  layout.jsbound = recipe.mode == kModeJointStereo ? std::min(kJointStereoBound[recipe.modeExtension], layout.sblimit)
                                                   : layout.sblimit;
  return layout;
}

int StepsOf(const FrameRecipe& recipe, int subband, int allocation) {
  if (allocation == 0) return 0;
  if (recipe.layer == 1) return (1 << (allocation + 1)) - 1;
  const int quant = LayoutOf(recipe).table->quantClass[subband][allocation];
  return kQuantClasses[static_cast<size_t>(quant)].steps;
}

int ContentBits(const FrameRecipe& recipe, const FrameContent& content) {
  const FrameLayout layout = LayoutOf(recipe);
  int bits = 32 + (recipe.crc ? 16 : 0);
  for (int sb = 0; sb < layout.sblimit; ++sb) {
    for (int ch = 0; ch < layout.channels; ++ch) {
      const int allocation = content.allocation[ch][sb];
      const bool shared = Shared(layout, sb, ch);
      if (recipe.layer == 1) {
        if (!shared) bits += 4 + (allocation != 0 ? 12 * (allocation + 1) : 0);
        // Scale factors are counted for the second channel of a shared subband too: it borrows the
        // codes but keeps its own level.
        if (allocation != 0) bits += 6;
        continue;
      }
      if (!shared) bits += layout.table->nbal[sb];
      if (allocation == 0) continue;
      bits += 2 + 6 * ScaleFactorCount(content.scfsi[ch][sb]);
      if (!shared) {
        const QuantClass& quant = kQuantClasses[static_cast<size_t>(layout.table->quantClass[sb][allocation])];
        // Twelve granules of three samples. A grouped class spends one code word on all three, so
        // 5-bit words cost 60 bits; an ungrouped 3-bit class costs 108.
        bits += 12 * (quant.grouped ? quant.codeBits : 3 * quant.codeBits);
      }
    }
  }
  return bits;
}

FrameContent RandomContent(const FrameRecipe& recipe, std::mt19937& rng, const RandomOptions& options) {
  const FrameLayout layout = LayoutOf(recipe);
  FrameContent content;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const auto draw = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };

  for (int sb = 0; sb < layout.sblimit; ++sb) {
    const int top = recipe.layer == 1 ? 14 : (1 << layout.table->nbal[sb]) - 1;
    for (int ch = 0; ch < layout.channels; ++ch) {
      if (Shared(layout, sb, ch)) {
        content.allocation[1][sb] = content.allocation[0][sb];
        continue;
      }
      content.allocation[ch][sb] = unit(rng) < options.silentShare ? 0 : draw(1, top);
    }
  }
  // Lower allocations one step at a time, at random places, until the frame holds them.
  const int budget = recipe.FrameBytes() * 8;
  if (ContentBits(recipe, FrameContent{}) > budget) return FrameContent{};  // no room for any sample
  // scfsi is still all zero here, which counts three scale factors per subband, the dearest
  // pattern. The patterns drawn later can only shrink the frame, so the fit found here holds.
  while (ContentBits(recipe, content) > budget) {
    const int sb = draw(0, layout.sblimit - 1);
    // A shared subband is lowered through channel 0, and the copy in channel 1 follows at once,
    // since ContentBits reads both.
    const int ch = Shared(layout, sb, 1) ? 0 : draw(0, layout.channels - 1);
    if (content.allocation[ch][sb] == 0) continue;
    --content.allocation[ch][sb];
    if (Shared(layout, sb, 1)) content.allocation[1][sb] = content.allocation[0][sb];
  }

  // A loud frame drives one subband per channel with the largest scale factors and
  // extreme codes: full scale and beyond, so that the output clips.
  const bool loud = unit(rng) < options.fullScaleShare;
  const int loudSubband = draw(0, std::min(layout.sblimit, 8) - 1);
  for (int sb = 0; sb < layout.sblimit; ++sb) {
    for (int ch = 0; ch < layout.channels; ++ch) {
      const bool full = loud && sb == loudSubband;
      auto& index = content.scaleIndex[ch][sb];
      // A smaller index means a larger factor: in the standard's table index 3 is 1.0 and index 8
      // about 0.31. Index 63 is left out because it is reserved.
      for (int& i : index) i = full ? draw(3, 5) : draw(8, 62);
      if (recipe.layer == 2) {
        content.scfsi[ch][sb] = draw(0, 3);
        // Makes the three entries equal where the pattern sends one value for several parts, so
        // the content holds what a decoder rebuilds from the written fields.
        switch (content.scfsi[ch][sb]) {
          case 1:
            index[1] = index[0];
            break;
          case 2:
            index[1] = index[2] = index[0];
            break;
          case 3:
            index[2] = index[1];
            break;
          default:
            break;
        }
      } else {
        index[1] = index[2] = index[0];
      }
    }
  }

  const int slots = recipe.layer == 1 ? 12 : 36;
  for (int slot = 0; slot < slots; ++slot) {
    for (int sb = 0; sb < layout.sblimit; ++sb) {
      for (int ch = 0; ch < layout.channels; ++ch) {
        if (Shared(layout, sb, ch)) {
          content.code[1][slot][sb] = content.code[0][slot][sb];
          continue;
        }
        const int steps = StepsOf(recipe, sb, content.allocation[ch][sb]);
        if (steps == 0) continue;
        // Code 0 is the most negative level and steps - 1 the most positive, so a loud subband
        // jumps between the two ends.
        const int code = loud && sb == loudSubband ? (draw(0, 1) ? steps - 1 : 0) : draw(0, steps - 1);
        content.code[ch][slot][sb] = static_cast<uint32_t>(code);
      }
    }
  }
  return content;
}

std::vector<uint8_t> WriteFrame(const FrameRecipe& recipe, const FrameContent& content) {
  BitWriter out;
  out.Put(0xFFF, 12);
  out.Put(1, 1);
  out.Put(static_cast<uint32_t>(4 - recipe.layer), 2);
  out.Put(recipe.crc ? 0 : 1, 1);
  out.Put(static_cast<uint32_t>(recipe.bitrateIndex), 4);
  out.Put(static_cast<uint32_t>(recipe.samplingIndex), 2);
  out.Put(recipe.padding ? 1 : 0, 1);
  out.Put(0, 1);
  out.Put(static_cast<uint32_t>(recipe.mode), 2);
  out.Put(static_cast<uint32_t>(recipe.modeExtension), 2);
  out.Put(0, 4);
  // These index values give no usable rate for the layout and length lookups below, so the result
  // is the bare 4-byte header.
  if (recipe.bitrateIndex == 0 || recipe.bitrateIndex == 15 || recipe.samplingIndex == 3) return out.Bytes();
  // Holds the place of bytes 4 and 5; the value is known only once the side information is
  // written.
  if (recipe.crc) out.Put(0, 16);
  const int sideStart = out.Position();

  const FrameLayout layout = LayoutOf(recipe);
  const auto allocationBits = [&](int sb) { return recipe.layer == 1 ? 4 : layout.table->nbal[sb]; };
  for (int sb = 0; sb < layout.sblimit; ++sb)
    for (int ch = 0; ch < layout.channels; ++ch)
      if (!Shared(layout, sb, ch)) out.Put(static_cast<uint32_t>(content.allocation[ch][sb]), allocationBits(sb));
  if (recipe.layer == 2)
    for (int sb = 0; sb < layout.sblimit; ++sb)
      for (int ch = 0; ch < layout.channels; ++ch)
        if (content.allocation[ch][sb] != 0) out.Put(static_cast<uint32_t>(content.scfsi[ch][sb]), 2);
  // The checksum ends here: it covers allocations and, in Layer II, the selection patterns, but no
  // scale factors or samples.
  const int sideEnd = out.Position();

  for (int sb = 0; sb < layout.sblimit; ++sb) {
    for (int ch = 0; ch < layout.channels; ++ch) {
      if (content.allocation[ch][sb] == 0) continue;
      const auto& index = content.scaleIndex[ch][sb];
      if (recipe.layer == 1) {
        out.Put(static_cast<uint32_t>(index[0]), 6);
        continue;
      }
      switch (content.scfsi[ch][sb]) {
        case 0:
          for (int i : index) out.Put(static_cast<uint32_t>(i), 6);
          break;
        case 1:
          out.Put(static_cast<uint32_t>(index[0]), 6);
          out.Put(static_cast<uint32_t>(index[2]), 6);
          break;
        case 2:
          out.Put(static_cast<uint32_t>(index[0]), 6);
          break;
        default:
          out.Put(static_cast<uint32_t>(index[0]), 6);
          out.Put(static_cast<uint32_t>(index[1]), 6);
          break;
      }
    }
  }

  // Twelve slots (Layer I) or twelve granules of three slots (Layer II).
  const int slotsPerGroup = recipe.layer == 1 ? 1 : 3;
  for (int group = 0; group < 12; ++group) {
    for (int sb = 0; sb < layout.sblimit; ++sb) {
      for (int ch = 0; ch < layout.channels; ++ch) {
        const int allocation = content.allocation[ch][sb];
        if (allocation == 0 || Shared(layout, sb, ch)) continue;
        const int first = group * slotsPerGroup;
        if (recipe.layer == 1) {
          out.Put(content.code[ch][first][sb], allocation + 1);
          continue;
        }
        const QuantClass& quant = kQuantClasses[static_cast<size_t>(layout.table->quantClass[sb][allocation])];
        if (quant.grouped) {
          const auto steps = static_cast<uint32_t>(quant.steps);
          // Three codes become one number in base `steps`, the first sample as lowest digit: codes
          // 2, 1, 0 with 3 steps give 2 + 3 * 1 = 5.
          const uint32_t word = content.code[ch][first][sb] +
                                steps * (content.code[ch][first + 1][sb] + steps * content.code[ch][first + 2][sb]);
          out.Put(word, quant.codeBits);
        } else {
          for (int s = 0; s < 3; ++s) out.Put(content.code[ch][first + s][sb], quant.codeBits);
        }
      }
    }
  }

  const int frameBits = recipe.FrameBytes() * 8;
  while (out.Position() < frameBits) out.Put(0, std::min(8, frameBits - out.Position()));
  auto bytes = out.Bytes();
  bytes.resize(static_cast<size_t>(frameBits / 8));
  if (recipe.crc) {
    // The inner call covers the last two header bytes, the outer one goes on with the side
    // information, so the sync bytes and the CRC word stay out.
    const uint16_t crc = Crc(bytes, sideStart, sideEnd, Crc(bytes, 16, 32, 0xFFFF));
    bytes[4] = static_cast<uint8_t>(crc >> 8);
    bytes[5] = static_cast<uint8_t>(crc & 0xFF);
  }
  return bytes;
}

}  // namespace zun::audiodec::testing
