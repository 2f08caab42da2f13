/*
 * Makes repeatable test input by arithmetic alone, so a picture or sound depends only on its
 * arguments and a test can rebuild its reference at will. MovingPicture draws a 4:2:0 picture that
 * Yuy2Frame can repack as a capture frame, while Rgb555Frame and TestSound draw their own
 * patterns. PlanePsnr measures what came back from a decoder, and the file and command helpers
 * carry streams to outside programs and their results back.
 */
#include "encoder_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>
#include <utility>

#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::encoders::testing {
namespace {

// Y, Cb and Cr of each bar from left to right, white first and black last.
constexpr std::array<std::array<int, 3>, 8> kBars = {{{235, 128, 128},
                                                      {210, 16, 146},
                                                      {170, 166, 16},
                                                      {145, 54, 34},
                                                      {106, 202, 222},
                                                      {81, 90, 240},
                                                      {41, 240, 110},
                                                      {16, 128, 128}}};

uint8_t Clip(int value) {
  return static_cast<uint8_t>(std::clamp(value, 0, 255));
}

// A fixed fine texture: a hash of the position, -8..7.
int Texture(int x, int y) {
  // The unsigned factors make the products wrap instead of overflowing. The shift binds before the
  // mask, so four hash bits give 0..15, and taking 8 away gives -8..7.
  return static_cast<int>(((x * 73856093u) ^ (y * 19349663u)) >> 7 & 15u) - 8;
}

// Noise that changes from frame to frame, as an analog capture has: -2..2.
int Noise(int x, int y, int index) {
  const unsigned hash = (x * 2654435761u) ^ (y * 2246822519u) ^ (index * 3266489917u);
  return static_cast<int>((hash >> 13) % 5u) - 2;
}

}  // namespace

Picture420 MovingPicture(int width, int height, int index) {
  Picture420 picture;
  picture.Allocate(width, height);
  const int square = std::max(16, width / 8);
  // The square moves 6 samples right and 3 down per picture and wraps before it would leave the
  // frame: at width 720 it is 90 wide, so x starts again at index 105. The lower bound of 1 keeps
  // the modulus from being zero in tiny pictures.
  const int square_x = (index * 6) % std::max(1, width - square);
  const int square_y = (index * 3) % std::max(1, height - square);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const auto& bar = kBars[static_cast<size_t>(x * 8 / width)];
      int luma = bar[0];
      if (y > height * 2 / 3) luma = 16 + ((x + 4 * index) * 219 / width) % 220;  // moving ramp
      if (x >= square_x && x < square_x + square && y >= square_y && y < square_y + square) luma = 200;
      picture.y[static_cast<size_t>(y) * picture.LumaStride() + x] = Clip(luma + Texture(x, y) + Noise(x, y, index));
    }
  for (int y = 0; y < (height + 1) / 2; ++y)
    for (int x = 0; x < (width + 1) / 2; ++x) {
      const auto& bar = kBars[static_cast<size_t>(2 * x * 8 / width)];
      const size_t at = static_cast<size_t>(y) * picture.ChromaStride() + x;
      // Chroma takes no part in the ramp, the square or the noise, so it is the same at any index.
      // Dividing the texture by 4 leaves -2..1.
      picture.cb[at] = Clip(bar[1] + Texture(x, y) / 4);
      picture.cr[at] = Clip(bar[2] - Texture(y, x) / 4);
    }
  PadPicture(picture);
  return picture;
}

// Each four bytes are Y, Cb, Y, Cr for two pixels, so the width must be even.
std::vector<uint8_t> Yuy2Frame(const Picture420& picture) {
  std::vector<uint8_t> frame(static_cast<size_t>(picture.width) * picture.height * 2);
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; x += 2) {
      uint8_t* out = frame.data() + (static_cast<size_t>(y) * picture.width + x) * 2;
      const size_t luma = static_cast<size_t>(y) * picture.LumaStride() + x;
      const size_t chroma = static_cast<size_t>(y / 2) * picture.ChromaStride() + x / 2;
      out[0] = picture.y[luma];
      out[1] = picture.cb[chroma];
      out[2] = picture.y[luma + 1];
      out[3] = picture.cr[chroma];
    }
  return frame;
}

std::vector<uint8_t> Rgb555Frame(int width, int height, int index) {
  // Rows round up to four bytes: width 5 needs 10 and takes 12.
  const size_t stride = (static_cast<size_t>(width) * 2 + 3) / 4 * 4;
  std::vector<uint8_t> frame(stride * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int r = ((x + 2 * index) * 31 / width) % 32;
      const int g = (y * 31 / height);
      const int b = ((x / 32 + y / 32) % 2 == 0) ? 28 : 4;
      const int value = (r << 10) | (g << 5) | b;
      uint8_t* out = frame.data() + stride * static_cast<size_t>(height - 1 - y) + 2 * x;
      out[0] = static_cast<uint8_t>(value);
      out[1] = static_cast<uint8_t>(value >> 8);
    }
  return frame;
}

double PlanePsnr(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride, int width, int height) {
  double sum = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double d = a[static_cast<size_t>(y) * a_stride + x] - b[static_cast<size_t>(y) * b_stride + x];
      sum += d * d;
    }
  // Identical planes would divide by zero; 99 stands for a perfect match, and tests compare
  // against it. A difference of 1 in all samples gives about 48.1 dB.
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * width * height / sum);
}

std::vector<int16_t> TestSound(int sample_rate, int channels, int samples_per_channel, double hertz) {
  std::vector<int16_t> pcm(static_cast<size_t>(samples_per_channel) * channels);
  double sweep_phase = 0;
  for (int i = 0; i < samples_per_channel; ++i) {
    const double t = static_cast<double>(i) / sample_rate;
    pcm[static_cast<size_t>(i) * channels] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * hertz * t));
    if (channels == 2) {
      const double sweep_hertz = 200 + 8000.0 * i / samples_per_channel;
      // Adding up the phase step by step keeps the wave continuous while its frequency climbs from
      // 200 towards 8200 Hz.
      sweep_phase += 2 * M_PI * sweep_hertz / sample_rate;
      pcm[static_cast<size_t>(i) * 2 + 1] = static_cast<int16_t>(12000 * std::sin(sweep_phase));
    }
  }
  return pcm;
}

std::filesystem::path ScratchFolder() {
  // GoogleTest has a current test only while one runs, so call this from inside a test. Names of
  // parameterised tests contain slashes, which become further folder levels.
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::filesystem::path folder = zun::testing::ScratchDir() / "encoders" / info->test_suite_name() / info->name();
  std::filesystem::create_directories(folder);
  return folder;
}

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The output is handed over whatever the exit status; only the result tells success.
bool RunToString(const std::string& command, std::string& output) {
  zun::testing::CommandRun run = zun::testing::RunCommandStatus(command);
  output = std::move(run.output);
  return run.status == 0;
}

}  // namespace zun::encoders::testing
