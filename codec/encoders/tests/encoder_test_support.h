// Test pictures and sounds for the encoder tests, and the outside decoders used as oracles.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "encoders/mpeg_video_encoder.h"

namespace zun::encoders::testing {

// Colour bars under a moving gradient, a moving square, a fixed fine texture and a little
// noise that changes every frame, so the picture has flat areas, edges, detail, motion
// and what a capture adds. `index` moves it on by one frame.
Picture420 MovingPicture(int width, int height, int index);

// The same picture as one YUY2 frame (chroma rows repeated).
std::vector<uint8_t> Yuy2Frame(const Picture420& picture);
// An RGB555 bitmap (bottom-up rows, 4-byte aligned) of a moving RGB pattern.
std::vector<uint8_t> Rgb555Frame(int width, int height, int index);

// PSNR of two planes of `width` x `height` samples with their strides.
double PlanePsnr(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride, int width, int height);

// Interleaved 16-bit PCM: a sine of `hertz` on the first channel and a slow sweep on the
// second, at about -6 dBFS.
std::vector<int16_t> TestSound(int sample_rate, int channels, int samples_per_channel, double hertz);

// A scratch folder of this test.
std::filesystem::path ScratchFolder();
void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);
// Runs a command line (of an oracle); its standard output, or nothing when it failed.
bool RunToString(const std::string& command, std::string& output);

}  // namespace zun::encoders::testing
