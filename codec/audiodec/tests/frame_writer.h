#pragma once

// Writes MPEG-1 Layer I and Layer II frames from given side information and sample codes,
// and draws random content that fills a frame: the tests' source of frames that no
// encoder at hand writes (Layer I, every allocation table, every scale-factor pattern).

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "audiodec/frame_header.h"
#include "audiodec/mpeg_audio_tables.h"

namespace zun::audiodec::testing {

struct FrameRecipe {
  int layer = 2;
  int bitrateIndex = 8;
  int samplingIndex = 1;
  int mode = kModeStereo;
  int modeExtension = 0;
  bool crc = false;
  bool padding = false;

  int Channels() const { return mode == kModeSingleChannel ? 1 : 2; }
  int FrameBytes() const;
};

// What the header implies for the coded fields.
struct FrameLayout {
  int channels = 2;
  int sblimit = kSubbands;
  int jsbound = kSubbands;
  const AllocationTable* table = nullptr;  // Layer II only
};
FrameLayout LayoutOf(const FrameRecipe& recipe);

// The coded content of one frame. Above the joint-stereo bound the second channel's
// allocation and codes are those of the first (only the first is written).
struct FrameContent {
  std::array<std::array<int, kSubbands>, 2> allocation{};
  std::array<std::array<int, kSubbands>, 2> scfsi{};
  std::array<std::array<std::array<int, 3>, kSubbands>, 2> scaleIndex{};
  // [channel][slot][subband]: 12 slots for Layer I, 36 for Layer II (three per granule).
  std::array<std::array<std::array<uint32_t, kSubbands>, 36>, 2> code{};
};

// The number of sample levels for an allocation value of a subband (0: none).
int StepsOf(const FrameRecipe& recipe, int subband, int allocation);

struct RandomOptions {
  // Share of frames in which one subband per channel uses the largest scale factors and
  // extreme codes, so that the output reaches and passes full scale.
  double fullScaleShare = 0.3;
  // Share of subband allocations left at zero before the budget is applied.
  double silentShare = 0.25;
};

// Random side information and codes that fit the frame's bit budget; every allocation
// value and (Layer II) scale-factor selection pattern can be drawn. A frame too short for
// its own allocation fields (Layer I stereo at the lowest rate) gets no samples.
FrameContent RandomContent(const FrameRecipe& recipe, std::mt19937& rng, const RandomOptions& options = {});

// The bits the content takes, header and CRC word included.
int ContentBits(const FrameRecipe& recipe, const FrameContent& content);

// The coded frame: header, CRC word (computed) when asked, side information, samples, and
// zero bits up to the frame length.
std::vector<uint8_t> WriteFrame(const FrameRecipe& recipe, const FrameContent& content);

}  // namespace zun::audiodec::testing
