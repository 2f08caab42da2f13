#pragma once

// The outside reference for the decoder tests: ffmpeg/ffprobe (and twolame to make
// streams), run as programs on files in the test's scratch directory; and the measures by
// which our PCM is held against theirs.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace zun::audiodec::testing {

namespace fs = std::filesystem;

bool HaveFfmpeg();

// Runs a shell command line; true when it exits with 0. Paths in it go through Quote().
bool RunCommand(const std::string& command);
std::string Quote(const fs::path& path);

std::vector<uint8_t> ReadBytes(const fs::path& path);

// A 16-bit WAV file of a test signal: two sweeping tones with noise bursts, the second
// channel different from the first.
void WriteTestSignal(const fs::path& path, int sampleRate, int channels, double seconds);
void WriteBytes(const fs::path& path, std::span<const uint8_t> bytes);

// ffmpeg's decodes of a stream in one run: with a floating-point decoder (mp1float,
// mp2float) as 32-bit floats and with a fixed-point one (mp1, mp2) as 16-bit integers,
// channels interleaved.
struct FfmpegDecodes {
  std::vector<float> floating;
  std::vector<int16_t> fixed;
};
FfmpegDecodes FfmpegDecode(const fs::path& stream, const std::string& floatDecoder, const std::string& fixedDecoder);

// What ffprobe counts in a stream: decoded frames, their samples per channel, and where its
// first packet starts.
struct ProbeCounts {
  int frames = 0;
  int64_t samplesPerChannel = 0;
  int64_t firstPacketPosition = -1;
};
ProbeCounts Probe(const fs::path& stream);

// Our decode of a whole elementary stream from `from` on.
struct OurDecode {
  std::vector<int16_t> pcm;
  std::vector<size_t> frameOffsets;
  int channels = 0;
  int sampleRate = 0;
  int64_t samplesPerChannel = 0;
};
OurDecode DecodeWithCore(std::span<const uint8_t> stream, size_t from = 0);

// Our 16-bit PCM against a floating-point reference scaled by 32768, over the samples where
// the reference lies within the 16-bit range.
struct FloatDifference {
  double maxAbs = 0;
  double rms = 0;
  size_t compared = 0;
  size_t clipped = 0;
};
FloatDifference CompareWithFloat(std::span<const int16_t> ours, std::span<const float> reference);

// The largest difference to a 16-bit reference, over every sample.
int MaxDifference(std::span<const int16_t> ours, std::span<const int16_t> reference);

}  // namespace zun::audiodec::testing
