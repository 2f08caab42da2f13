// Streams of the test writer: prediction modes an outside encoder does not use, decoded
// bit for bit like the reference decoder; damage, size and chroma changes, sequence ends.
#include <gtest/gtest.h>

#include <ostream>
#include <random>

#include "decode_support.h"
#include "stream_writer.h"
#include "zun/testing/test_paths.h"

namespace zun::videodec::testing {
namespace {

namespace fs = std::filesystem;
using Mb = StreamWriter::Macroblock;

struct PredictionCase {
  const char* name;
  bool field_pictures;
  int p_motion;  // motion type of the predicted P macroblocks
  int b_motion;
  bool topFieldFirst;
};

// Test names show the case name.
void PrintTo(const PredictionCase& c, std::ostream* out) {
  *out << c.name;
}

// A flat value for each block that differs from block to block, so predictions that
// straddle blocks show every interpolation.
Mb IntraMacroblock(int column, int row, int parity, int blocks) {
  Mb mb;
  mb.column = column;
  mb.intra = true;
  for (int i = 0; i < blocks; ++i)
    mb.dc[static_cast<size_t>(i)] = 16 + (37 * column + 53 * row + 29 * i + 71 * parity) % 224;
  return mb;
}

struct StreamPlan {
  int width = 96, height = 96, chromaFormat = 1;
  bool damage_p = false;  // a damaged macroblock in row 2 of the P picture
};

// I, P and B pictures (coded order; display order I B P) and a sequence end. Border
// macroblocks are intra, inner ones predicted with vectors that keep every block inside
// the picture; runs of skipped macroblocks in both P and B pictures.
std::vector<uint8_t> BuildStream(const PredictionCase& c, const StreamPlan& plan, uint32_t seed) {
  std::mt19937 rng(seed);
  auto small = [&](int range) { return static_cast<int>(rng() % (2 * range + 1)) - range; };
  StreamWriter writer;
  StreamWriter::Sequence sequence;
  sequence.width = plan.width;
  sequence.height = plan.height;
  sequence.chromaFormat = plan.chromaFormat;
  writer.SequenceHeader(sequence);
  writer.GroupOfPictures();
  const int blocks = plan.chromaFormat == 1 ? 6 : plan.chromaFormat == 2 ? 8 : 12;
  const int mbWidth = plan.width / 16;
  const int mbHeight = plan.height / 16;
  const struct { int type, temporal_reference; } pictures[] = {{1, 0}, {2, 2}, {3, 1}};
  for (const auto& p : pictures) {
    const int structures[2] = {c.topFieldFirst ? 1 : 2, c.topFieldFirst ? 2 : 1};
    for (int f = 0; f < (c.field_pictures ? 2 : 1); ++f) {
      StreamWriter::Picture picture;
      picture.type = p.type;
      picture.structure = c.field_pictures ? structures[f] : 3;
      picture.topFieldFirst = c.topFieldFirst;
      picture.temporal_reference = p.temporal_reference;
      writer.PictureHeader(picture);
      const int parity = picture.structure == 2 ? 1 : 0;
      const int rows = c.field_pictures ? mbHeight / 2 : mbHeight;
      for (int row = 0; row < rows; ++row) {
        std::vector<Mb> macroblocks;
        for (int column = 0; column < mbWidth; ++column) {
          const bool inner = row > 0 && row < rows - 1 && column > 0 && column < mbWidth - 1;
          if (p.type == 1 || !inner) {
            macroblocks.push_back(IntraMacroblock(column, row, parity + 2 * p.type, blocks));
            continue;
          }
          // Skipped runs: P macroblocks copy the reference; B macroblocks repeat a frame-
          // motion prediction.
          if (column == 3 && (p.type == 2 || (c.b_motion == 2 && !c.field_pictures))) continue;
          Mb mb;
          mb.column = column;
          mb.damaged = plan.damage_p && p.type == 2 && row == 2 && column == 4;
          mb.motion_type = p.type == 2 ? c.p_motion : c.b_motion;
          const int direction = p.type == 2 ? 0 : static_cast<int>(rng() % 3);
          mb.forward = p.type == 2 || direction != 1;
          mb.backward = p.type == 3 && direction != 0;
          for (auto& per_vector : mb.vectors)
            for (auto& v : per_vector) v = {small(6), small(6)};
          for (auto& per_vector : mb.field_select)
            for (int& select : per_vector) select = static_cast<int>(rng() % 2);
          mb.dmv[0] = small(1);
          mb.dmv[1] = small(1);
          if (column == 2 && p.type == 3) {
            // The macroblock before a skipped run: frame motion for the run to repeat.
            mb.motion_type = c.field_pictures ? c.b_motion : 2;
          }
          macroblocks.push_back(mb);
          if (mb.damaged) break;
        }
        writer.Slice(row, macroblocks);
      }
    }
  }
  writer.SequenceEnd();
  return writer.bytes();
}

class WriterStreamTest : public ::testing::Test {
 protected:
  static fs::path Scratch(const std::string& name) { return zun::testing::ScratchDir() / name; }

  // ffmpeg's decode of the stream, all frames one after the other.
  static std::vector<uint8_t> ReferenceDecode(const std::vector<uint8_t>& stream, const std::string& name,
                                              const std::string& pixel_format) {
    const fs::path input = Scratch(Join({name, ".m2v"}));
    const fs::path output = Scratch(Join({name, ".yuv"}));
    WriteFile(input, stream);
    EXPECT_TRUE(RunCommand(
        Join({"ffmpeg -v error -nostdin -f mpegvideo -i '", input.string(),
              "' -fps_mode passthrough -f rawvideo -pix_fmt ", pixel_format, " -y '", output.string(), "'"})));
    return ReadFile(output);
  }

  static std::vector<uint8_t> Concatenated(const DecodeRun& run) {
    std::vector<uint8_t> all;
    for (const DecodedFrame& frame : run.frames) all.insert(all.end(), frame.planar.begin(), frame.planar.end());
    return all;
  }
};

class PredictionTest : public WriterStreamTest, public ::testing::WithParamInterface<PredictionCase> {};

TEST_P(PredictionTest, DecodesBitForBitLikeTheReferenceDecoder) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed as the reference decoder";
  const PredictionCase& c = GetParam();
  for (uint32_t seed : {1u, 2u}) {
    const std::vector<uint8_t> stream = BuildStream(c, StreamPlan{}, seed);
    const DecodeRun run = DecodeStream(stream);
    ASSERT_EQ(run.frames.size(), 3u) << "I, B and P, each once";
    EXPECT_EQ(run.frames[0].pictureCodingType, 1);
    EXPECT_EQ(run.frames[1].pictureCodingType, 3);
    EXPECT_EQ(run.frames[2].pictureCodingType, 2);
    const std::vector<uint8_t> reference = ReferenceDecode(stream, c.name, "yuv420p");
    EXPECT_TRUE(Concatenated(run) == reference) << "seed " << seed;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, PredictionTest,
                         ::testing::Values(PredictionCase{"frame_motion", false, 2, 2, true},
                                           PredictionCase{"field_motion_in_frame_pictures", false, 1, 1, true},
                                           PredictionCase{"dual_prime_frame_top_first", false, 3, 2, true},
                                           PredictionCase{"dual_prime_frame_bottom_first", false, 3, 1, false},
                                           PredictionCase{"field_pictures", true, 1, 1, true},
                                           PredictionCase{"field_pictures_16x8", true, 2, 2, true},
                                           PredictionCase{"field_pictures_dual_prime", true, 3, 1, true},
                                           PredictionCase{"field_pictures_bottom_first", true, 3, 2, false}),
                         [](const ::testing::TestParamInfo<PredictionCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(WriterStreamTest, DamagedMacroblockIsConcealedAndTheNextSliceDecodes) {
  const PredictionCase c{"frame_motion", false, 2, 2, true};
  StreamPlan damaged;
  damaged.damage_p = true;
  const DecodeRun clean = DecodeStream(BuildStream(c, StreamPlan{}, 7));
  const DecodeRun broken = DecodeStream(BuildStream(c, damaged, 7));
  ASSERT_EQ(clean.frames.size(), 3u);
  ASSERT_EQ(broken.frames.size(), 3u);
  EXPECT_EQ(clean.frames[0].planar, broken.frames[0].planar);
  // The P picture: row 2 from column 4 on shows the I picture; every other macroblock
  // decodes as in the clean stream.
  const std::vector<uint8_t>& intra = clean.frames[0].planar;
  const std::vector<uint8_t>& expected = clean.frames[2].planar;
  const std::vector<uint8_t>& actual = broken.frames[2].planar;
  for (int y = 0; y < 96; ++y) {
    for (int x = 0; x < 96; ++x) {
      const size_t at = static_cast<size_t>(y * 96 + x);
      const bool concealed = y / 16 == 2 && x / 16 >= 4;
      ASSERT_EQ(actual[at], concealed ? intra[at] : expected[at]) << "luma " << x << "," << y;
    }
  }
}

TEST_F(WriterStreamTest, SizeAndChromaChangesBetweenSequences) {
  const PredictionCase c{"frame_motion", false, 2, 2, true};
  StreamPlan small;
  small.width = 64;
  small.height = 48;
  StreamPlan large;
  large.width = 112;
  large.height = 80;
  large.chromaFormat = 2;
  const std::vector<uint8_t> first = BuildStream(c, small, 11);
  const std::vector<uint8_t> second = BuildStream(c, large, 12);
  std::vector<uint8_t> both = first;
  both.insert(both.end(), second.begin(), second.end());
  std::vector<uint8_t> back = both;
  back.insert(back.end(), first.begin(), first.end());

  const DecodeRun run = DecodeStream(back);
  ASSERT_EQ(run.frames.size(), 9u);
  const DecodeRun alone[2] = {DecodeStream(first), DecodeStream(second)};
  for (size_t i = 0; i < 9; ++i) {
    const DecodedFrame& expected = alone[(i / 3) % 2].frames[i % 3];
    EXPECT_EQ(run.frames[i].width, expected.width) << "frame " << i;
    EXPECT_EQ(run.frames[i].chromaHeight, expected.chromaHeight) << "frame " << i;
    EXPECT_TRUE(run.frames[i].planar == expected.planar) << "frame " << i;
  }
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is needed as the reference decoder";
  EXPECT_TRUE(Concatenated(alone[0]) == ReferenceDecode(first, "small", "yuv420p"));
  EXPECT_TRUE(Concatenated(alone[1]) == ReferenceDecode(second, "large_422", "yuv422p"));
}

// A picture of one macroblock: any vector with a half-sample component reaches outside
// it, so the prediction takes the zero vector and the P picture repeats the I picture.
TEST_F(WriterStreamTest, VectorsReachingOutsideAOneMacroblockPictureBecomeZero) {
  const StreamWriter::Vector vectors[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, -1}, {1, 1}, {-3, 2}};
  for (const StreamWriter::Vector& v : vectors) {
    StreamWriter writer;
    StreamWriter::Sequence sequence;
    sequence.width = sequence.height = 16;
    sequence.progressive = true;
    writer.SequenceHeader(sequence);
    writer.GroupOfPictures();
    StreamWriter::Picture picture;
    writer.PictureHeader(picture);
    writer.Slice(0, {IntraMacroblock(0, 0, 0, 6)});
    picture.type = 2;
    picture.temporal_reference = 1;
    writer.PictureHeader(picture);
    Mb predicted;
    predicted.forward = true;
    predicted.vectors[0][0] = v;
    writer.Slice(0, {predicted});
    writer.SequenceEnd();
    const DecodeRun run = DecodeStream(writer.bytes());
    ASSERT_EQ(run.frames.size(), 2u);
    EXPECT_EQ(run.frames[1].pictureCodingType, 2);
    EXPECT_EQ(run.frames[1].planar, run.frames[0].planar) << "vector " << v.x << "," << v.y;
  }
}

TEST_F(WriterStreamTest, SequenceEndPutsTheHeldReferenceOutOnce) {
  const PredictionCase c{"frame_motion", false, 2, 2, true};
  const std::vector<uint8_t> stream = BuildStream(c, StreamPlan{}, 5);
  DecodeOptions options;
  options.drain = true;
  const DecodeRun run = DecodeStream(stream, options);
  ASSERT_EQ(run.frames.size(), 3u);
  EXPECT_EQ(run.frames[2].pictureCodingType, 2);  // the P picture, held back for display order
  // Without the sequence end code the drain at the end of the data puts it out instead.
  const std::vector<uint8_t> cut(stream.begin(), stream.end() - 4);
  const DecodeRun drained = DecodeStream(cut, options);
  ASSERT_EQ(drained.frames.size(), 3u);
  EXPECT_EQ(drained.frames[2].planar, run.frames[2].planar);
}

}  // namespace
}  // namespace zun::videodec::testing
