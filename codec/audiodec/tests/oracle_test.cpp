// The decoder held against ffmpeg's decoders on streams from two Layer II encoders, on
// generated Layer I and Layer II streams that reach every rate, mode, allocation table and
// scale-factor pattern, and on the audio of a broadcast capture.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "audiodec/frame_header.h"
#include "audiodec/mpeg_audio_decoder.h"
#include "frame_writer.h"
#include "oracle.h"
#include "zun/testing/test_paths.h"

namespace zun::audiodec {
namespace {

using namespace testing;

// Accuracy against the floating-point reference: at most 1 LSB anywhere and 0.6 LSB RMS,
// outside clipping; against the fixed-point reference at most 2 LSB.
constexpr double kMaxFloatDifference = 1.0;
// Ideal rounding to 16 bits alone errs by up to 0.5 LSB and about 0.29 RMS, so the float limits
// leave little more than that. The fixed-point reference carries its own rounding, hence its wider
// limit.
constexpr double kMaxRmsDifference = 0.6;
constexpr int kMaxFixedDifference = 2;

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body; in a
// helper it would leave only the helper.
#define SKIP_WITHOUT(program) \
  if (!zun::testing::HaveProgram(program)) GTEST_SKIP() << (program) << " is not installed; skipping"

fs::path Scratch(const std::string& name) {
  return zun::testing::ScratchDir() / name;
}

// What the stream really contained, gathered from its headers, so that a test can check that the
// encoder used the features it was asked for.
struct StreamReport {
  OurDecode ours;
  std::set<int> modes;  // (mode << 2) | mode extension, of our frames
  bool anyCrc = false;
  bool anyPadding = false;
};

// Decodes `stream` with us (from where ffprobe's first packet starts: ffmpeg's demuxer takes
// leading frames for junk when the header's mode changes right after them) and with
// ffmpeg's float and fixed decoders, and checks counts and differences.
// With `probe` the frame and sample counts are also held against ffprobe's.
StreamReport CheckAgainstFfmpeg(const fs::path& stream, const std::string& floatDecoder,
                                const std::string& fixedDecoder, bool probe) {
  StreamReport report;
  const auto bytes = ReadBytes(stream);
  if (probe) {
    const ProbeCounts counts = Probe(stream);
    EXPECT_GT(counts.frames, 0) << stream;
    // Without a frame there may be no packet position either, and the -1 would turn into a huge
    // offset in the cast below.
    if (counts.frames == 0) return report;
    report.ours = DecodeWithCore(bytes, static_cast<size_t>(counts.firstPacketPosition));
    EXPECT_EQ(static_cast<int>(report.ours.frameOffsets.size()), counts.frames) << stream;
    EXPECT_EQ(report.ours.samplesPerChannel, counts.samplesPerChannel) << stream;
    if (!report.ours.frameOffsets.empty()) {
      EXPECT_EQ(static_cast<int64_t>(report.ours.frameOffsets[0]), counts.firstPacketPosition);
    }
  } else {
    report.ours = DecodeWithCore(bytes);
  }
  const OurDecode& ours = report.ours;

  for (const size_t offset : ours.frameOffsets) {
    // The offsets come from frames just decoded, so a readable header is taken for granted and
    // used without a test.
    const auto header = ReadFrameHeader(bytes.data() + offset, bytes.size() - offset);
    // The extension has a meaning only in joint stereo and counts as 0 elsewhere, so stray bits do
    // not look like new modes. Joint stereo (1) with extension 2 is stored as 1 * 4 + 2 = 6.
    report.modes.insert(header->mode << 2 | (header->mode == kModeJointStereo ? header->modeExtension : 0));
    report.anyCrc |= header->HasCrc();
    report.anyPadding |= header->padding != 0;
  }

  const FfmpegDecodes reference = FfmpegDecode(stream, floatDecoder, fixedDecoder);
  EXPECT_EQ(reference.floating.size(), ours.pcm.size()) << stream;
  const FloatDifference d = CompareWithFloat(ours.pcm, reference.floating);
  // The error limits below would pass on no data at all, because the differences then stay 0. This
  // demands that more than half of our samples were really compared, and so also fails when ffmpeg
  // or our decoder gave nothing.
  EXPECT_GT(d.compared, ours.pcm.size() / 2) << stream;
  EXPECT_LE(d.maxAbs, kMaxFloatDifference) << stream;
  EXPECT_LE(d.rms, kMaxRmsDifference) << stream;
  EXPECT_EQ(reference.fixed.size(), ours.pcm.size()) << stream;
  // Clipped samples stay in this comparison, since both sides are limited to 16 bits.
  const int fixedMax = MaxDifference(ours.pcm, reference.fixed);
  EXPECT_LE(fixedMax, kMaxFixedDifference) << stream;

  std::printf("%s: %zu frames, %d Hz, %d ch; float max %.3f rms %.3f (%zu compared, %zu clipped); fixed max %d\n",
              stream.filename().c_str(), ours.frameOffsets.size(), ours.sampleRate, ours.channels, d.maxAbs, d.rms,
              d.compared, d.clipped, fixedMax);
  return report;
}

// The name holds all that varies in the signal, so cases with the same rate and channel count
// write the same bytes to the same file.
fs::path MakeSource(int rate, int channels) {
  const fs::path wav = Scratch("source-" + std::to_string(rate) + "-" + std::to_string(channels) + ".wav");
  WriteTestSignal(wav, rate, channels, 3.0);
  return wav;
}

// Bit flags, joined with | in the table and tested one by one. kNothing still leaves the full
// comparison with ffmpeg.
enum Expect { kNothing = 0, kAllJointBounds = 1, kDualChannel = 2, kCrc = 4, kPadding = 8 };

struct EncodedCase {
  // Serves as the test's name and as its file name, so it has to be unique and made of letters,
  // digits and underscores.
  const char* name;
  const char* encoder;  // "ffmpeg" or "twolame"
  int rate;
  int channels;
  // Goes into the command line unquoted, because the shell has to split it into separate
  // arguments.
  const char* options;
  int expect;
};

class EncodedLayer2 : public ::testing::TestWithParam<EncodedCase> {};

TEST_P(EncodedLayer2, MatchesFfmpeg) {
  const EncodedCase& c = GetParam();
  SKIP_WITHOUT("ffmpeg");
  SKIP_WITHOUT("ffprobe");
  SKIP_WITHOUT(c.encoder);
  const fs::path source = MakeSource(c.rate, c.channels);
  const fs::path stream = Scratch(std::string(c.name) + ".mp2");
  const std::string command =
      std::string(c.encoder) == "ffmpeg"
          ? "ffmpeg -nostdin -v error -y -i " + Quote(source) + " -c:a mp2 " + c.options + " -f mp2 " + Quote(stream)
          : "twolame --quiet " + std::string(c.options) + " " + Quote(source) + " " + Quote(stream);
  ASSERT_TRUE(RunCommand(command)) << command;

  const StreamReport report = CheckAgainstFfmpeg(stream, "mp2float", "mp2", true);
  // Asks for all four joint-stereo bounds within one stream, which depends on the signal and the
  // bit rate; a change to WriteTestSignal can break this without any change in the decoder.
  if (c.expect & kAllJointBounds) {
    for (int extension = 0; extension < 4; ++extension)
      EXPECT_TRUE(report.modes.count(kModeJointStereo << 2 | extension)) << "bound " << extension;
  }
  if (c.expect & kDualChannel) {
    // Compares the whole set, so a single frame in another mode fails, unlike the other flags,
    // where one matching frame is enough.
    EXPECT_EQ(report.modes, std::set<int>{kModeDualChannel << 2});
  }
  if (c.expect & kCrc) {
    EXPECT_TRUE(report.anyCrc);
  }
  if (c.expect & kPadding) {
    EXPECT_TRUE(report.anyPadding);
  }
}

// Padding is expected only at 44.1 kHz. There a 192 kbit/s frame would be 144 * 192000 / 44100 =
// 626.9 bytes long, so some frames need an extra byte; at 48 kHz it is exactly 576.
INSTANTIATE_TEST_SUITE_P(
    Encoders, EncodedLayer2,
    ::testing::Values(EncodedCase{"ffmpeg_stereo_44k_192", "ffmpeg", 44100, 2, "-b:a 192k", kPadding},
                      EncodedCase{"ffmpeg_mono_48k_64", "ffmpeg", 48000, 1, "-b:a 64k", kNothing},
                      EncodedCase{"ffmpeg_mono_44k_48", "ffmpeg", 44100, 1, "-b:a 48k", kPadding},
                      EncodedCase{"ffmpeg_stereo_32k_96", "ffmpeg", 32000, 2, "-b:a 96k", kNothing},
                      EncodedCase{"ffmpeg_stereo_48k_384", "ffmpeg", 48000, 2, "-b:a 384k", kNothing},
                      EncodedCase{"twolame_joint_48k_192", "twolame", 48000, 2, "-m j -b 192", kAllJointBounds},
                      EncodedCase{"twolame_joint_32k_128", "twolame", 32000, 2, "-m j -b 128", kNothing},
                      EncodedCase{"twolame_joint_44k_96_crc", "twolame", 44100, 2, "-m j -b 96 -p -d", kCrc | kPadding},
                      EncodedCase{"twolame_dual_48k_192", "twolame", 48000, 2, "-m d -b 192", kDualChannel},
                      EncodedCase{"twolame_stereo_44k_256_crc", "twolame", 44100, 2, "-m s -b 256 -p -d",
                                  kCrc | kPadding},
                      EncodedCase{"twolame_mono_32k_48_crc", "twolame", 32000, 1, "-m m -b 48 -p", kCrc}),
    [](const ::testing::TestParamInfo<EncodedCase>& info) { return std::string(info.param.name); });

// What the generated streams reached.
struct Coverage {
  // Header index values, not kbit/s.
  std::set<int> bitrates;
  std::set<int> modes;
  std::set<int> allocations;  // Layer I allocation values
  std::set<AllocationTableId> tables;
  std::set<int> scfsi;
};

// A stream of random frames at one rate and channel count, walking through every bit rate
// and (two channels) every mode; the first frames keep one header so that ffmpeg's demuxer
// locks on at once.
struct GeneratedStream {
  int layer;
  int samplingIndex;
  int channels;

  // Fourteen bit rates for each mode, 6 with two channels and 1 in mono, and 8 more frames: 92 or
  // 22. The extra frames return to the first mode with rates 1 to 8 and so make up for the rates
  // that the four opening frames skip. The 6 has to match the mode list in MakeGeneratedStream.
  int Frames() const { return 14 * (channels == 1 ? 1 : 6) + 8; }
  std::string Name() const {
    return "layer" + std::to_string(layer) + "_" + std::to_string(kSamplingFrequencyHz[samplingIndex]) + "_" +
           (channels == 1 ? "mono" : "stereo");
  }
};

std::vector<uint8_t> MakeGeneratedStream(const GeneratedStream& g, Coverage& coverage) {
  // Each stream has its own seed, for example 212 for Layer II, sampling index 1, stereo. The
  // coverage test and the ffmpeg test therefore see the same frames.
  std::mt19937 rng(static_cast<uint32_t>(g.layer * 100 + g.samplingIndex * 10 + g.channels));
  const std::vector<std::pair<int, int>> modes =
      g.channels == 1
          ? std::vector<std::pair<int, int>>{{kModeSingleChannel, 0}}
          : std::vector<std::pair<int, int>>{{kModeStereo, 0},      {kModeJointStereo, 0}, {kModeJointStereo, 1},
                                             {kModeJointStereo, 2}, {kModeJointStereo, 3}, {kModeDualChannel, 0}};
  std::vector<uint8_t> bytes;
  for (int i = 0; i < g.Frames(); ++i) {
    FrameRecipe recipe;
    recipe.layer = g.layer;
    recipe.samplingIndex = g.samplingIndex;
    const bool lockOn = i < 4;
    // Runs through 1 to 14 and so leaves out index 0 (free format) and 15 (forbidden). The mode
    // moves on after each full round: frame 30 has rate index 3 and the third mode in the list.
    recipe.bitrateIndex = lockOn ? 8 : 1 + (i % 14);
    const auto [mode, extension] = modes[lockOn ? 0 : (i / 14) % modes.size()];
    recipe.mode = mode;
    recipe.modeExtension = extension;
    // The opening frames take nothing from the generator here because && stops early. Recipes and
    // contents share one generator, so an added draw changes all later frames.
    recipe.crc = !lockOn && rng() % 2;
    recipe.padding = !lockOn && rng() % 2;
    // A frame must at least hold its allocation fields (not so for Layer I stereo at
    // 32 kbit/s): such a rate is taken one step higher.
    while (ContentBits(recipe, FrameContent{}) > recipe.FrameBytes() * 8) ++recipe.bitrateIndex;
    const FrameContent content = RandomContent(recipe, rng);
    const auto frame = WriteFrame(recipe, content);
    bytes.insert(bytes.end(), frame.begin(), frame.end());

    const FrameLayout layout = LayoutOf(recipe);
    coverage.bitrates.insert(recipe.bitrateIndex);
    coverage.modes.insert(mode << 2 | extension);
    for (int ch = 0; ch < g.channels; ++ch)
      for (int sb = 0; sb < layout.sblimit; ++sb) {
        const int allocation = content.allocation[ch][sb];
        // A silent subband writes no selection pattern, so the one drawn for it must not count as
        // reached.
        if (allocation == 0) continue;
        if (g.layer == 1) coverage.allocations.insert(allocation);
        if (g.layer == 2) coverage.scfsi.insert(content.scfsi[ch][sb]);
      }
    if (g.layer == 2) {
      coverage.tables.insert(CMpegAudioDecoder::SelectAllocationTable(kBitrateKbps[1][recipe.bitrateIndex], g.channels,
                                                                      kSamplingFrequencyHz[g.samplingIndex]));
    }
  }
  return bytes;
}

std::vector<GeneratedStream> AllGeneratedStreams(int layer) {
  std::vector<GeneratedStream> streams;
  for (int samplingIndex = 0; samplingIndex < 3; ++samplingIndex)
    for (const int channels : {1, 2}) streams.push_back({layer, samplingIndex, channels});
  return streams;
}

// Needs no outside program: it checks the generator alone, so that the comparisons with ffmpeg
// cannot quietly lose a case.
TEST(GeneratedStreams, ReachEveryRateModeAllocationTableAndPattern) {
  for (const int layer : {1, 2}) {
    Coverage coverage;
    // Coverage adds up over the six streams of a layer; the bytes themselves are not needed.
    for (const GeneratedStream& g : AllGeneratedStreams(layer)) MakeGeneratedStream(g, coverage);
    EXPECT_EQ(coverage.bitrates.size(), 14u) << "layer " << layer;
    // Mono, stereo, dual channel and joint stereo with its four extensions make 7.
    EXPECT_EQ(coverage.modes.size(), 7u) << "layer " << layer;
    if (layer == 1) {
      EXPECT_EQ(coverage.allocations.size(), 14u);
    } else {
      EXPECT_EQ(coverage.tables.size(), 4u);
      EXPECT_EQ(coverage.scfsi.size(), 4u);
    }
  }
}

class GeneratedStreamTest : public ::testing::TestWithParam<GeneratedStream> {};

TEST_P(GeneratedStreamTest, MatchesFfmpeg) {
  SKIP_WITHOUT("ffmpeg");
  const GeneratedStream& g = GetParam();
  Coverage coverage;
  const fs::path stream = Scratch(g.Name() + (g.layer == 1 ? ".mp1" : ".mp2"));
  WriteBytes(stream, MakeGeneratedStream(g, coverage));
  // No probing, so ffprobe need not be installed; decoding starts at byte 0 and the frame count is
  // checked against the generator below.
  const StreamReport report =
      CheckAgainstFfmpeg(stream, g.layer == 1 ? "mp1float" : "mp2float", g.layer == 1 ? "mp1" : "mp2", false);
  // Each written frame has to come out again; one lost to a wrong length or a false sync would
  // show here.
  EXPECT_EQ(report.ours.frameOffsets.size(), static_cast<size_t>(g.Frames()));
}

std::vector<GeneratedStream> EveryGeneratedStream() {
  auto streams = AllGeneratedStreams(1);
  const auto layer2 = AllGeneratedStreams(2);
  streams.insert(streams.end(), layer2.begin(), layer2.end());
  return streams;
}

// The name is also the stream's file name, and layer, rate and channels together keep the twelve
// apart.
INSTANTIATE_TEST_SUITE_P(Streams, GeneratedStreamTest, ::testing::ValuesIn(EveryGeneratedStream()),
                         [](const ::testing::TestParamInfo<GeneratedStream>& info) { return info.param.Name(); });

TEST(BroadcastAudio, MatchesFfmpeg) {
  SKIP_WITHOUT("ffmpeg");
  SKIP_WITHOUT("ffprobe");
  const fs::path capture = zun::testing::TestData("streams/sd-mpeg2-mp2.ts");
  const fs::path stream = Scratch("broadcast.mp2");
  // With -c copy the packets are taken out as they are, so the decoder meets the broadcast
  // encoder's own frames and not a new encoding.
  ASSERT_TRUE(
      RunCommand("ffmpeg -nostdin -v fatal -y -i " + Quote(capture) + " -map 0:a -c copy -f mp2 " + Quote(stream)));
  const StreamReport report = CheckAgainstFfmpeg(stream, "mp2float", "mp2", true);
  EXPECT_EQ(report.ours.sampleRate, 48000);
  EXPECT_EQ(report.ours.channels, 2);
  // Guards against a nearly empty extraction: at 1152 samples and 48 kHz a frame lasts 24 ms, so
  // 100 frames are 2.4 seconds.
  EXPECT_GT(report.ours.frameOffsets.size(), 100u);
}

}  // namespace
}  // namespace zun::audiodec
