// Output conversion, the picture mask and the size limit, on streams of the test writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "decode_support.h"
#include "stream_writer.h"
#include "videodec/pixel_kernels.h"

namespace zun::videodec::testing {
namespace {

// Groups of an interlaced I frame of flat blocks, then a P and a B picture copying it;
// a sequence end.
std::vector<uint8_t> SmallStream(int width, int height, int groups = 1) {
  // The sequence header is written once, before the first group, and not repeated. FlushTest
  // depends on this: its second group must arrive without one.
  StreamWriter writer;
  StreamWriter::Sequence sequence;
  sequence.width = width;
  sequence.height = height;
  writer.SequenceHeader(sequence);
  // Pictures are listed in coded order, with the display position as temporal_reference. The P
  // picture is coded second but shown third, since the B picture between them in display order may
  // refer to both.
  const struct { int type, temporal_reference; } pictures[] = {{1, 0}, {2, 2}, {3, 1}};
  for (int group = 0; group < groups; ++group) {
    writer.GroupOfPictures();
    for (const auto& p : pictures) {
      StreamWriter::Picture picture;
      picture.type = p.type;
      picture.temporal_reference = p.temporal_reference;
      writer.PictureHeader(picture);
      // Sizes round up to whole macroblocks: 48x64 gives 3 columns and 4 rows.
      for (int row = 0; row < (height + 15) / 16; ++row) {
        std::vector<StreamWriter::Macroblock> macroblocks;
        for (int column = 0; column < (width + 15) / 16; ++column) {
          StreamWriter::Macroblock mb;
          mb.column = column;
          if (p.type == 1) {
            mb.intra = true;
            // Spreads the block levels over 16 to 239, so that neighbouring blocks differ and a
            // misplaced one is noticed. Column 2, row 3, block 5 gives 16 + 768 % 224 = 112.
            for (int i = 0; i < 6; ++i) mb.dc[static_cast<size_t>(i)] = 16 + (41 * column + 67 * row + 97 * i) % 224;
          } else {
            mb.forward = true;
          }
          macroblocks.push_back(mb);
        }
        writer.Slice(row, macroblocks);
      }
    }
  }
  writer.SequenceEnd();
  return writer.bytes();
}

struct ConversionCase {
  const char* name;
  OutputFormat format;
  int deinterlaceMode;
};

// Test names show the case name.
void PrintTo(const ConversionCase& c, std::ostream* out) {
  *out << c.name;
}

// The conversion written plainly: the "Video" treatment blends luma lines
// 1-2-1 and chroma lines pairwise; any mode but 1 converts as decoded.
std::vector<uint8_t> ExpectedOutput(const DecodedFrame& frame, const ConversionCase& c) {
  // The planar buffer holds luma, Cb and Cr one after the other without padding, so each plane
  // starts where the one before it ends.
  const int w = frame.width, h = frame.height, cw = frame.chromaWidth, ch = frame.chromaHeight;
  const uint8_t* y = frame.planar.data();
  const uint8_t* cb = y + w * h;
  const uint8_t* cr = cb + cw * ch;
  const bool video = c.deinterlaceMode == 1;
  auto luma = [&](int l, int x) {
    // The first and last lines lack a neighbour and are copied. The braces make the result an int,
    // since all returns of a lambda must have the same type.
    if (!video || l == 0 || l == h - 1) return int{y[l * w + x]};
    return (y[(l - 1) * w + x] + 2 * y[l * w + x] + y[(l + 1) * w + x] + 1) >> 2;
  };
  auto chroma = [&](const uint8_t* plane, int l, int x) {
    const int k = l / 2;
    if (!video || k == 0 || k == ch - 1) return int{plane[k * cw + x]};
    if (k <= ch - 3) return (plane[(k - 1) * cw + x] + plane[k * cw + x] + 1) >> 1;
    return (plane[k * cw + x] + plane[(k + 1) * cw + x] + 1) >> 1;
  };
  std::vector<uint8_t> out;
  const bool rgb = c.format != OutputFormat::Yuy2;
  out.resize(static_cast<size_t>(w * h * (rgb ? 3 : 2)));
  for (int l = 0; l < h; ++l) {
    const int row = c.format == OutputFormat::Rgb24BottomUp ? h - 1 - l : l;
    for (int x = 0; x < w; ++x) {
      if (!rgb) {
        // Each pixel has its luma byte first, followed by Cb for even pixels and Cr for odd ones.
        // Two pixels thus share one chroma pair, giving the byte order Y, Cb, Y, Cr.
        uint8_t* p = &out[static_cast<size_t>(row * w * 2 + 2 * x)];
        p[0] = static_cast<uint8_t>(luma(l, x));
        p[1] = static_cast<uint8_t>(chroma(x % 2 == 0 ? cb : cr, l, x / 2));
        continue;
      }
      // Fixed point with 13 fraction bits, where 8192 stands for 1 and 4096 rounds to nearest.
      // Luma is shifted but not stretched: without colour, 16 becomes 0 and 235 becomes 219.
      const int t = 8192 * (luma(l, x) - 16) + 4096;
      const int u = chroma(cb, l, x / 2) - 128, v = chroma(cr, l, x / 2) - 128;
      uint8_t* p = &out[static_cast<size_t>(row * w * 3 + 3 * x)];
      // The bytes are in the order blue, green, red. The shift comes before the clamp, so negative
      // sums are still negative when they are cut to 0.
      p[0] = static_cast<uint8_t>(std::clamp((t + 16525 * u) >> 13, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp((t - 3209 * u - 6660 * v) >> 13, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp((t + 13075 * v) >> 13, 0, 255));
    }
  }
  return out;
}

class ConversionTest : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionTest, WritesTheBytesOfTheFixedPointConversion) {
  const ConversionCase& c = GetParam();
  DecodeOptions options;
  options.convert = true;
  options.format = c.format;
  options.deinterlaceMode = c.deinterlaceMode;
  const DecodeRun run = DecodeStream(SmallStream(48, 64), options);
  ASSERT_EQ(run.frames.size(), 3u);
  for (const DecodedFrame& frame : run.frames) {
    const std::vector<uint8_t> expected = ExpectedOutput(frame, c);
    // This must be fatal, because the comparison and the tail check below both rely on the output
    // being at least as long as the expected bytes.
    ASSERT_GE(frame.output.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), frame.output.begin()));
    // Nothing after the frame.
    EXPECT_TRUE(std::all_of(frame.output.begin() + static_cast<ptrdiff_t>(expected.size()), frame.output.end(),
                            [](uint8_t b) { return b == 0xA5; }));
  }
}

// Modes 0 and 5 stand for values with no treatment of their own and must give the same bytes as
// mode 2.
INSTANTIATE_TEST_SUITE_P(Formats, ConversionTest,
                         ::testing::Values(ConversionCase{"yuy2_film", OutputFormat::Yuy2, 2},
                                           ConversionCase{"yuy2_video", OutputFormat::Yuy2, 1},
                                           ConversionCase{"yuy2_other_mode_as_film", OutputFormat::Yuy2, 0},
                                           ConversionCase{"rgb_bottom_up_video", OutputFormat::Rgb24BottomUp, 1},
                                           ConversionCase{"rgb_top_down_film", OutputFormat::Rgb24TopDown, 2},
                                           ConversionCase{"rgb_other_mode_as_film", OutputFormat::Rgb24TopDown, 5}),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(OutputBufferTest, OnlyWhatFitsIsWritten) {
  for (const OutputFormat format : {OutputFormat::Yuy2, OutputFormat::Rgb24BottomUp, OutputFormat::Rgb24TopDown}) {
    const int stride = 48 * (format == OutputFormat::Yuy2 ? 2 : 3);
    DecodeOptions options;
    options.convert = true;
    options.format = format;
    // For YUY2 this is 96 * 10 + 5 = 965 bytes, for RGB 144 * 10 + 5 = 1445. The eleventh line has
    // only five bytes of room and must be left out as a whole, not written in part.
    options.output_bytes = static_cast<size_t>(stride) * 10 + 5;  // ten lines and a bit
    const DecodeRun run = DecodeStream(SmallStream(48, 64), options);
    ASSERT_EQ(run.frames.size(), 3u);
    const std::vector<uint8_t>& out = run.frames[0].output;
    const auto untouched = [](uint8_t b) { return b == 0xA5; };
    // Shows only that something was written to the first ten lines, which guards against passing
    // with an untouched buffer. The content is the business of ConversionTest.
    EXPECT_FALSE(std::all_of(out.begin(), out.begin() + stride * 10, untouched));
    EXPECT_TRUE(std::all_of(out.begin() + stride * 10, out.end(), untouched));
  }
}

TEST(OutputKernelsTest, VideoTreatmentBlendsALumaColumn) {
  // Lines 0..5 of one column: 0, 0, 255, 0, 0, 0.
  const uint8_t column[6] = {0, 0, 255, 0, 0, 0};
  uint8_t blended[6] = {column[0], 0, 0, 0, 0, column[5]};
  for (int k = 1; k < 5; ++k) DefaultKernels().filter121(&blended[k], &column[k - 1], &column[k], &column[k + 1], 1);
  const uint8_t expected[6] = {0, 64, 127, 64, 0, 0};
  EXPECT_TRUE(std::equal(blended, blended + 6, expected));
}

TEST(PictureMaskTest, BitsChooseThePictureTypes) {
  struct Case {
    int mask;
    size_t frames;
  };
  const std::vector<uint8_t> stream = SmallStream(32, 32);
  for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 2}, Case{7, 3}, Case{5, 2}}) {
    DecodeOptions options;
    options.mask = c.mask;
    const DecodeRun run = DecodeStream(stream, options);
    EXPECT_EQ(run.frames.size(), c.frames) << "mask " << c.mask;
    EXPECT_EQ(run.pictures.size(), 3u) << "every picture start is dealt with";
    for (const DecodedFrame& frame : run.frames) EXPECT_NE(c.mask & (1 << (frame.pictureCodingType - 1)), 0);
  }
}

TEST(SequenceHeaderTest, AspectAndFramePeriodFollowTheCodes) {
  struct Case {
    int aspect, frame_rate;
    int aspectX, aspectY;
    int64_t period;
  };
  // Periods are in units of 100 ns, so 25 pictures a second give 10000000 / 25 = 400000. Aspect
  // code 9 and frame rate codes 0 and 12 have no entry and must give zeros.
  for (const Case c :
       {Case{1, 3, 1, 1, 400000}, Case{2, 4, 4, 3, 333667}, Case{3, 5, 16, 9, 333333}, Case{4, 1, 19, 9, 417083},
        Case{9, 8, 0, 0, 166666}, Case{2, 0, 4, 3, 0}, Case{2, 12, 4, 3, 0}}) {
    StreamWriter writer;
    StreamWriter::Sequence sequence;
    sequence.width = 16;
    sequence.height = 32;
    sequence.aspect = c.aspect;
    sequence.frame_rate = c.frame_rate;
    writer.SequenceHeader(sequence);
    // A picture header without slices is enough, as the test looks at the parsed state and not at
    // a decoded picture.
    writer.PictureHeader(StreamWriter::Picture{});
    writer.SequenceEnd();
    const DecodeRun run = DecodeStream(writer.bytes());
    ASSERT_EQ(run.pictures.size(), 1u);
    const DecoderState& state = run.pictures[0].state;
    EXPECT_EQ(state.aspectX, c.aspectX) << "aspect code " << c.aspect;
    EXPECT_EQ(state.aspectY, c.aspectY) << "aspect code " << c.aspect;
    EXPECT_EQ(state.framePeriod, c.period) << "frame rate code " << c.frame_rate;
    EXPECT_EQ(state.mbWidth, 1);
    EXPECT_EQ(state.mbHeight, 2);
  }
}

TEST(SequenceHeaderTest, PicturesBeyondTheLargestSizeAreAStreamError) {
  // 1936 is one macroblock wider than 1920, and 1168 is five macroblock rows taller than 1088, so
  // width and height are each put to the test.
  for (const auto& [width, height] : {std::pair{1936, 1088}, std::pair{1920, 1168}}) {
    StreamWriter writer;
    StreamWriter::Sequence sequence;
    sequence.width = width;
    sequence.height = height;
    writer.SequenceHeader(sequence);
    StreamWriter::Picture picture;
    writer.PictureHeader(picture);
    writer.SequenceEnd();
    const DecodeRun run = DecodeStream(writer.bytes());
    EXPECT_GE(run.stream_errors, 1);
    EXPECT_TRUE(run.frames.empty());
  }
}

// A host whose flushed flag the test sets, as the filter's end of flush does.
class FlushingHost : public DecoderHost {
 public:
  // Hands out an empty frame, because the test counts PictureReady calls and does not look at
  // pixels.
  OutputFrame GetOutputFrame() override { return {}; }
  void SetFramePeriod(int64_t period) override { framePeriod = period; }
  void SetCodedSize(int, int) override {}
  bool Flushed() const override { return flushed; }
  void ClearFlushed() override { flushed = false; }
  int DeinterlaceMode() const override { return 2; }
  void PictureReady(const PictureView&) override { ++pictures; }
  bool flushed = false;
  int pictures = 0;
  int64_t framePeriod = 0;
};

TEST(FlushTest, AfterAFlushDecodingResumesAtAnIPictureWithoutSequenceHeader) {
  const std::vector<uint8_t> stream = SmallStream(32, 32, 2);
  // The second group starts at the second group start code.
  size_t second = 0;
  // The writer aligns start codes to bytes, so a byte search finds them. The counter goes up only
  // when all four bytes match, and the position is taken at the second match. Adding 4 to i avoids
  // an unsigned underflow on short input.
  for (size_t i = 0, found = 0; i + 4 <= stream.size(); ++i)
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xB8 && ++found == 2) second = i;
  ASSERT_GT(second, 0u);
  for (const bool flushed : {false, true}) {
    DecoderState state;
    FlushingHost host;
    CMpegVideoDecoder decoder(host, state);
    // The first part holds the sequence header and the first group. The second part starts with a
    // group header, so the decoder has to live on what it kept from here.
    decoder.Input().Append(std::span(stream.data(), second));
    while (decoder.Decode() != DecodeResult::DataExhausted) {
    }
    EXPECT_EQ(host.framePeriod, 400000);  // frame_rate_code 3: 25 pictures a second
    const int before = host.pictures;
    // The filter's flush and discontinuity handling.
    state.sequenceSeen = 0;
    decoder.ResetBitstream();
    // With sequenceSeen cleared and no sequence header to come, the flag is what decides whether
    // the second group is decoded.
    host.flushed = flushed;
    decoder.Input().Append(std::span(stream.data() + second, stream.size() - second));
    DecodeResult result;
    while ((result = decoder.Decode()) != DecodeResult::DataExhausted) {
      // The count is taken at the sequence end, when the P picture, last in display order, must
      // have been delivered too. That makes 3 pictures with the flag and 0 without it.
      if (result == DecodeResult::SequenceEnd) {
        EXPECT_EQ(host.pictures - before, flushed ? 3 : 0);
      }
    }
  }
}

}  // namespace
}  // namespace zun::videodec::testing
