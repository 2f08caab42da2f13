// The made captures: each program of the multiplex shows its own mark and plays its own
// tone, as ffmpeg (the oracle) decodes them, and the picture reader tells the programs apart
// however a window sizes or boxes the picture.
#include "zun/testing/made_captures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::testing {
namespace {

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ffmpeg's output of `input` through `options` as raw bytes (`-f rawvideo` or `-f s16le`).
std::vector<std::uint8_t> Decoded(const std::filesystem::path& input, const std::string& options,
                                  const std::string& name) {
  const std::filesystem::path out = ScratchDir() / name;
  const CommandRun run = RunCommandStatus("ffmpeg -nostdin -v quiet -y -i '" + input.string() + "' " + options + " '" +
                                          out.string() + "'");
  if (run.status != 0) return {};
  return ReadFile(out);
}

int ProgramOfRgb24(const std::vector<std::uint8_t>& rgb, int width, int height) {
  if (rgb.size() != static_cast<std::size_t>(width * height * 3)) return -1;
  return MadeProgramOfPicture(width, height, [&](int x, int y) {
    const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    return (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
  });
}

// A picture as the TV window may show it: whole, stretched to 16:9, small, or boxed.
struct Shape {
  const char* name;
  int width;
  int height;
  const char* filter;
};

constexpr Shape kShapes[] = {
    {"decoded", 720, 576, "null"},
    {"wide", 1024, 576, "scale=1024:576"},
    {"small", 240, 135, "scale=240:135"},
    {"letterboxed", 400, 300, "scale=400:225,pad=400:300:0:37"},
    {"pillarboxed", 480, 270, "scale=360:270,pad=480:270:60:0"},
};

TEST(MadeCaptures, EveryProgramOfACutShowsItsOwnMarkAtAnySize) {
  const std::filesystem::path cut = MadeCapture("cut-1.3s-byte.ts");
  if (cut.empty()) GTEST_SKIP() << "ffmpeg makes the captures";
  for (const MadeProgram& program : kMadePrograms) {
    // One decoding, a picture of every shape.
    std::string command = "ffmpeg -nostdin -v quiet -y -i '" + cut.string() + "'";
    for (const Shape& shape : kShapes) {
      command += " -map 0:p:" + std::to_string(program.service_id) + ":v -ss 0.8 -frames:v 1 -vf " + shape.filter +
                 " -f rawvideo -pix_fmt rgb24 '" + (ScratchDir() / shape.name).string() + "'";
    }
    ASSERT_EQ(RunCommandStatus(command).status, 0) << command;
    for (const Shape& shape : kShapes) {
      const auto rgb = ReadFile(ScratchDir() / shape.name);
      EXPECT_EQ(ProgramOfRgb24(rgb, shape.width, shape.height), program.number) << program.name << " " << shape.name;
    }
  }
}

TEST(MadeCaptures, APictureWithoutAMarkIsNoProgram) {
  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is the oracle";
  const auto source =
      Decoded(TestData("streams/sd-mpeg2-mp2.ts"), "-frames:v 1 -f rawvideo -pix_fmt rgb24", "plain.rgb");
  EXPECT_EQ(ProgramOfRgb24(source, 720, 576), 0);
  const std::vector<std::uint8_t> black(64 * 36 * 3, 0);
  EXPECT_EQ(ProgramOfRgb24(black, 64, 36), 0);
  // Only the box of a program's colour, without its bars: a mark that does not read.
  const std::filesystem::path one = MadeCapture("program-1.ts");
  if (one.empty()) GTEST_SKIP() << "ffmpeg makes the captures";
  const auto barless =
      Decoded(one, "-frames:v 1 -vf drawbox=x=264:y=208:w=240:h=160:color=black:t=fill -f rawvideo -pix_fmt rgb24",
              "barless.rgb");
  EXPECT_EQ(ProgramOfRgb24(barless, 720, 576), 0);
}

// A picture area of a screen, 0xRRGGBB pixels, read.
struct Area {
  int width;
  int height;
  std::vector<std::uint32_t> pixels;
  Area(int w, int h, std::uint32_t fill) : width(w), height(h), pixels(static_cast<std::size_t>(w * h), fill) {}
  void Box(int left, int top, int right, int bottom, std::uint32_t colour) {
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) pixels[static_cast<std::size_t>(y * width + x)] = colour;
  }
  int Read() const {
    return ReadPictureArea(width, height,
                           [this](int x, int y) { return pixels[static_cast<std::size_t>(y * width + x)]; });
  }
};

Area FromRgb24(const std::vector<std::uint8_t>& rgb, int width, int height) {
  Area area(width, height, 0);
  for (std::size_t i = 0; i < area.pixels.size() && i * 3 + 2 < rgb.size(); ++i) {
    area.pixels[i] = (std::uint32_t{rgb[i * 3]} << 16) | (std::uint32_t{rgb[i * 3 + 1]} << 8) | rgb[i * 3 + 2];
  }
  return area;
}

// A window's picture area: black, one colour, black under the window's own displays (a
// volume display across the middle: a blue box with green writing and a row of green and
// blue dots, its edges blended), a picture without a mark, and a made program's picture.
TEST(MadeCaptures, APictureAreaReadsAsAProgramBlackOrAnotherPicture) {
  Area black(512, 288, 0x000000);
  EXPECT_EQ(black.Read(), kFlatPicture);
  Area grey(512, 288, 0x404040);
  EXPECT_EQ(grey.Read(), kFlatPicture);
  Area volume(512, 288, 0x000000);
  volume.Box(160, 120, 352, 150, 0x0000ff);
  for (int x = 180; x < 330; x += 24) volume.Box(x, 126, x + 10, 144, 0x00ff00);
  for (int x = 96; x < 416; x += 10) volume.Box(x, 160, x + 6, 176, x < 200 ? 0x00e000 : 0x0000e0);
  volume.Box(160, 150, 352, 151, 0x00207f);
  EXPECT_EQ(volume.Read(), kFlatPicture);

  if (!HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is the oracle";
  const auto plain =
      Decoded(TestData("streams/sd-mpeg2-mp2.ts"), "-ss 1 -frames:v 1 -f rawvideo -pix_fmt rgb24", "plain.rgb");
  EXPECT_EQ(FromRgb24(plain, 720, 576).Read(), 0);
  const std::filesystem::path two = MadeCapture("program-2.ts");
  if (two.empty()) GTEST_SKIP() << "ffmpeg makes the captures";
  const auto marked = Decoded(two, "-ss 1 -frames:v 1 -f rawvideo -pix_fmt rgb24", "marked.rgb");
  EXPECT_EQ(FromRgb24(marked, 720, 576).Read(), 2);
}

// The power of `pitch` in the samples (one Goertzel filter).
double PowerAt(const std::vector<std::int16_t>& samples, int rate, int pitch) {
  const double step = 2 * std::cos(2 * std::numbers::pi * pitch / rate);
  double before = 0, last = 0;
  for (const std::int16_t sample : samples) {
    const double now = sample + step * last - before;
    before = last;
    last = now;
  }
  return last * last + before * before - step * last * before;
}

TEST(MadeCaptures, EveryProgramOfACutPlaysItsOwnTone) {
  const std::filesystem::path cut = MadeCapture("cut-5s-packet.ts");
  if (cut.empty()) GTEST_SKIP() << "ffmpeg makes the captures";
  for (const MadeProgram& program : kMadePrograms) {
    const auto bytes = Decoded(
        cut, "-map 0:p:" + std::to_string(program.service_id) + ":a -ss 1 -t 2 -ac 1 -ar 48000 -f s16le", "sound.pcm");
    ASSERT_GT(bytes.size(), 48000u) << program.name;
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    for (const MadeProgram& other : kMadePrograms) {
      if (other.number == program.number) continue;
      EXPECT_GT(PowerAt(samples, 48000, program.pitch_hz), 10 * PowerAt(samples, 48000, other.pitch_hz))
          << program.name << " against " << other.pitch_hz << " Hz";
    }
  }
}

TEST(MadeCaptures, EveryCutIsMade) {
  for (const char* seconds : {"0.5", "1.3", "5", "30"}) {
    for (const char* at : {"packet", "byte"}) {
      const std::filesystem::path cut = MadeCapture(std::string("cut-") + seconds + "s-" + at + ".ts");
      if (cut.empty()) GTEST_SKIP() << "ffmpeg makes the captures";
      EXPECT_TRUE(std::filesystem::exists(cut)) << cut;
      EXPECT_GT(std::filesystem::file_size(cut), 188u * 1000) << cut;
      if (std::string(at) == "packet") {
        EXPECT_EQ(std::filesystem::file_size(cut) % 188, 0u) << cut;
      }
    }
  }
}

}  // namespace
}  // namespace zun::testing
