// Turns, mirror, flip and negative against ImageMagick: for a fixture picture of every
// depth the library handles, ImageMagick's own transform of the picture and our result
// must decode to the same pixels. Skipped, with a message, where ImageMagick is absent.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>

#include "bmp_fixture.h"
#include "imagora/imagora.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::imagora {
namespace {

using testing::Block;
using testing::CopyToBlock;
using testing::FromBlocks;
using testing::MakePicture;
using testing::Picture;
using testing::Sixteen;
namespace fs = std::filesystem;

// Debian's ImageMagick: `magick` (version 7) or /usr/bin/convert (version 6). A `convert`
// elsewhere on PATH may be a stand-in, so only these are taken, and only when they say
// they are ImageMagick.
std::optional<std::string> ImageMagick() {
  // Candidates are tried in order, so version 7 wins where both are installed.
  for (const char* candidate : {"/usr/bin/magick", "/usr/bin/convert"}) {
    if (!fs::exists(candidate)) continue;
    // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
    // test on the version text.
    if (zun::testing::RunCommand(std::string(candidate) + " -version 2>/dev/null").rfind("Version: ImageMagick", 0) ==
        0)
      return candidate;
  }
  return std::nullopt;
}

// One row of kDepths. The layout tells the two 16-bit rows apart; the other depths all carry k555.
struct DepthCase {
  const char* name;
  int depth;
  Sixteen layout;
};

// Pairs an ImageMagick option with the library call that must give the same picture.
struct Transform {
  const char* name;
  const char* imageMagickOption;
  std::function<Picture(const Picture&)> apply;
};

// Works on copies, so the source stays intact for the next transform. Both copies are released to
// the library, and the blocks to free afterwards are those named in the returned record.
Picture Turn(const Picture& source, bool clockwise) {
  RotateInfo* record = RotateImageBmp(CopyToBlock(source.bits).release(),
                                      reinterpret_cast<ImageHeaderBmp*>(CopyToBlock(source.header).release()),
                                      source.HeaderLength(), clockwise);
  // The picture is built before the blocks go, and the record is freed last because its pointers
  // are still needed to free them.
  Picture result = FromBlocks(record->header, source.HeaderLength(), record->bits);
  FreeImageBmp(record->bits);
  FreeImageBmp(record->header);
  FreeRotateInfoBmp(record);
  return result;
}

// The call takes no header. A mirror or flip keeps width, height and depth, so the source's own
// header describes the result.
Picture Mirror(const Picture& source, bool vertical) {
  ImageBmp* bits =
      InverseImageBmp(CopyToBlock(source.bits).release(), source.width, source.height, source.depth, vertical);
  Picture result = FromBlocks(&source.Info(), source.HeaderLength(), bits);
  FreeImageBmp(bits);
  return result;
}

// Reads the result from the blocks it passed in, so it relies on the edit working in place. Only
// the record is freed by hand; the two Blocks keep ownership of the memory.
Picture Negative(const Picture& source) {
  Block header = CopyToBlock(source.header);
  Block bits = CopyToBlock(source.bits);
  FreeRotateInfoBmp(
      InversePictureColorBmp(bits.get(), reinterpret_cast<ImageHeaderBmp*>(header.get()), source.HeaderLength()));
  return FromBlocks(reinterpret_cast<ImageHeaderBmp*>(header.get()), source.HeaderLength(), bits.get());
}

// A missing file gives an empty string, which the test checks for.
std::string Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names become part of the test name, where GoogleTest accepts only letters, digits and
// underscores, hence 16_555.
const DepthCase kDepths[] = {{"1", 1, Sixteen::k555},       {"4", 4, Sixteen::k555},       {"8", 8, Sixteen::k555},
                             {"16_555", 16, Sixteen::k555}, {"16_565", 16, Sixteen::k565}, {"24", 24, Sixteen::k555},
                             {"32", 32, Sixteen::k555}};

class ImageMagickOracle : public ::testing::TestWithParam<DepthCase> {};

// At 24 bits a row of 13 pixels is 39 bytes padded to 40, and after a turn a row of 7 is 21 bytes
// padded to 24, so a wrong row length shows up as shifted pixels.
TEST_P(ImageMagickOracle, TransformsMatchPixelForPixel) {
  const std::optional<std::string> magick = ImageMagick();
  if (!magick) GTEST_SKIP() << "ImageMagick (Debian's imagemagick package) is not installed; oracle comparison skipped";
  // One thread per conversion: the test runs beside others.
  const std::string convert = "MAGICK_THREAD_LIMIT=1 " + *magick;

  const Transform transforms[] = {
      {"clockwise", "-rotate 90", [](const Picture& p) { return Turn(p, true); }},
      {"counter-clockwise", "-rotate -90", [](const Picture& p) { return Turn(p, false); }},
      {"mirror", "-flop", [](const Picture& p) { return Mirror(p, false); }},
      {"flip", "-flip", [](const Picture& p) { return Mirror(p, true); }},
      {"negative", "-negate", [](const Picture& p) { return Negative(p); }},
  };
  const DepthCase& d = GetParam();
  const fs::path dir = zun::testing::ScratchDir();
  // Odd sizes, so rows are padded differently before and after a turn.
  const Picture source = MakePicture(13, 7, d.depth, 1000u + d.depth, d.layout);
  const fs::path input = dir / "in.bmp";
  testing::WriteBmp(input, source);
  // Each transform starts from the same source; they are not chained.
  for (const Transform& t : transforms) {
    SCOPED_TRACE(t.name);
    const fs::path ours = dir / (std::string("ours-") + t.name + ".bmp");
    testing::WriteBmp(ours, t.apply(source));
    const fs::path expectedPixels = dir / (std::string("expected-") + t.name + ".ppm");
    const fs::path ourPixels = dir / (std::string("ours-") + t.name + ".ppm");
    // ImageMagick transforms the input here but only converts our file below. Both end as 8-bit
    // PPM from the same decoder, so the files can be compared byte for byte.
    zun::testing::RunCommand(convert + " '" + input.string() + "' " + t.imageMagickOption +
                             " -depth 8 'ppm:" + expectedPixels.string() + "'");
    zun::testing::RunCommand(convert + " '" + ours.string() + "' -depth 8 'ppm:" + ourPixels.string() + "'");
    const std::string expected = Slurp(expectedPixels);
    // Without this check two failed conversions would compare equal as empty strings.
    ASSERT_FALSE(expected.empty()) << "ImageMagick wrote nothing";
    EXPECT_EQ(Slurp(ourPixels), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, ImageMagickOracle, ::testing::ValuesIn(kDepths),
                         [](const auto& info) { return std::string(info.param.name) + "bit"; });

}  // namespace
}  // namespace zun::imagora
