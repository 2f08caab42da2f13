// The decoder against ffmpeg: pictures of natural streams and parsed headers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <ostream>
#include <sstream>
#include <string>

#include "decode_support.h"
#include "videodec/vlc.h"
#include "zun/testing/test_paths.h"

namespace zun::videodec::testing {
namespace {

namespace fs = std::filesystem;

// Shared ground for the tests that need ffmpeg and ffprobe. The helpers pass data along through
// files in the scratch directory named after the stream, so two cases that share a stream name
// would overwrite each other's files.
class OracleTest : public ::testing::Test {
 protected:
  // GTEST_SKIP in SetUp also keeps the test body from running, so a machine without the tools
  // reports a skip and not a failure.
  void SetUp() override {
    if (!zun::testing::HaveProgram("ffmpeg") || !zun::testing::HaveProgram("ffprobe"))
      GTEST_SKIP() << "ffmpeg and ffprobe are needed as the reference decoder";
  }
  static fs::path Scratch(const std::string& name) { return zun::testing::ScratchDir() / name; }

  // Makes a 352x288 test-pattern stream with the given encoder options. The encoder runs
  // on one thread: with more, it cuts slices by the machine's core count, so the stream and
  // its quality would differ from one machine to the next.
  static fs::path MakeStream(const std::string& name, const std::string& encode, int frames = 15) {
    // The check below is non-fatal: if the encoder fails, the path still comes back and the caller
    // goes on with it. The -y option overwrites a file left by an earlier run instead of refusing.
    const fs::path path = Scratch(name);
    const std::string command = Join({"ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=352x288:rate=25 -frames:v ",
                                      std::to_string(frames), " -threads 1 ", encode, " -y '", path.string(), "'"});
    EXPECT_TRUE(RunCommand(command)) << command;
    return path;
  }

  // ffmpeg's decode as planar frames of the stream's own chroma format.
  static std::vector<uint8_t> ReferenceFrames(const fs::path& stream, const std::string& pixel_format) {
    const fs::path raw = Scratch(Join({stream.filename().string(), ".ref.yuv"}));
    // Compare pairs frames by index, so the reference must hold each decoded picture once. With
    // passthrough, ffmpeg neither repeats nor drops frames to keep a constant rate.
    const std::string command =
        Join({"ffmpeg -v quiet -nostdin -i '", stream.string(), "' -fps_mode passthrough -f rawvideo -pix_fmt ",
              pixel_format, " -y '", raw.string(), "'"});
    EXPECT_TRUE(RunCommand(command)) << command;
    return ReadFile(raw);
  }

  // Pictures ffmpeg shows before the first I picture in display order: the B pictures of
  // an open GOP at the start, whose forward reference the stream does not hold. The
  // decoder waits for its references and skips them.
  static int LeadingPicturesWithoutReference(const fs::path& stream) {
    const fs::path list = Scratch(Join({stream.filename().string(), ".types"}));
    RunCommand(Join({"ffprobe -v quiet -select_streams v -show_entries frame=pict_type -of csv=p=0 '", stream.string(),
                     "' > '", list.string(), "'"}));
    const std::vector<uint8_t> text = ReadFile(list);
    std::istringstream lines(std::string(text.begin(), text.end()));
    int leading = 0;
    for (std::string line; std::getline(lines, line);) {
      if (line.empty()) continue;  // side data lines
      // This is a prefix test, so a separator printed after the letter does not matter.
      if (line.rfind("I", 0) == 0) break;
      ++leading;
    }
    return leading;
  }

  struct Comparison {
    int frames = 0;
    int reference_frames = 0;
    // The worst value starts at a ceiling and the average at 0. When nothing is compared, worst
    // stays 99 and passes its floor, so it is the average that makes the test fail.
    double worst = 99, average = 0;
  };

  // Decodes the stream twice, with the decoder under test and with ffmpeg, and measures luma PSNR
  // frame by frame. Chroma is not measured; it counts only towards the frame size that locates
  // each reference frame.
  static Comparison Compare(const fs::path& stream, const std::string& pixel_format) {
    const std::vector<uint8_t> bytes = ReadFile(stream);
    const DecodeRun run = DecodeStream(bytes);
    const std::vector<uint8_t> reference = ReferenceFrames(stream, pixel_format);
    Comparison result;
    result.frames = static_cast<int>(run.frames.size());
    // front() below needs a frame. Both counts are still 0 here and so compare equal, which leaves
    // the average of 0 to fail the caller.
    if (run.frames.empty()) return result;
    const DecodedFrame& first = run.frames.front();
    // The first frame's size serves as the step through the whole reference file, so the stream
    // must keep one size and pixel_format must match its chroma format. At 352x288 it is 152064
    // bytes for 4:2:0 and 202752 for 4:2:2.
    const size_t frame_bytes = first.planar.size();
    const size_t luma_bytes = static_cast<size_t>(first.width) * static_cast<size_t>(first.height);
    const int skipped = LeadingPicturesWithoutReference(stream);
    // The division drops an incomplete frame at the end of the file. The pictures the decoder
    // skips at the start are taken off, so that the two counts can be compared directly.
    result.reference_frames = static_cast<int>(reference.size() / frame_bytes) - skipped;
    double sum = 0;
    // The shorter side sets the loop, which keeps both reads in bounds when the counts differ. The
    // callers report the difference itself.
    const int count = std::min(result.frames, result.reference_frames);
    for (int i = 0; i < count; ++i) {
      // The decoder's frame 0 pairs with the reference frame that follows the skipped ones: with
      // two skipped, its frame 0 meets reference frame 2.
      const uint8_t* theirs = reference.data() + (static_cast<size_t>(i + skipped)) * frame_bytes;
      const double psnr = LumaPsnr(run.frames[static_cast<size_t>(i)].planar.data(), theirs, luma_bytes);
      result.worst = std::min(result.worst, psnr);
      sum += psnr;
    }
    result.average = count > 0 ? sum / count : 0;
    return result;
  }
};

// One encoder setup with its expected quality. The name doubles as stream file name and test name,
// so it must be unique and use only letters, digits and underscores.
struct NaturalCase {
  const char* name;
  const char* encode;
  const char* pixel_format;
  double worst_floor;    // measured lowest frame PSNR, rounded down
  double average_floor;  // measured average PSNR, rounded down
};

// Test names show the case name.
void PrintTo(const NaturalCase& c, std::ostream* out) {
  *out << c.name;
}

class NaturalStreamTest : public OracleTest, public ::testing::WithParamInterface<NaturalCase> {};

TEST_P(NaturalStreamTest, MatchesTheReferenceDecode) {
  const NaturalCase& c = GetParam();
  const fs::path stream = MakeStream(Join({c.name, ".m2v"}), c.encode);
  const Comparison result = Compare(stream, c.pixel_format);
  EXPECT_EQ(result.frames, result.reference_frames);
  // The constants are a lower bound for cases added with low floors of their own. In the present
  // list the measured floors are higher and decide.
  EXPECT_GE(result.worst, std::max(45.0, c.worst_floor));
  EXPECT_GE(result.average, std::max(50.0, c.average_floor));
  std::printf("%s: %d frames, luma PSNR worst %.2f dB, average %.2f dB\n", c.name, result.frames, result.worst,
              result.average);
}

// Each case turns on different coding tools, and the floors belong to exactly these options: a
// changed quantiser or GOP length needs new measurements. The mpeg1 case names its output format
// because the file name ends in .m2v for each case.
INSTANTIATE_TEST_SUITE_P(
    Streams, NaturalStreamTest,
    ::testing::Values(
        NaturalCase{"mpeg2_progressive", "-c:v mpeg2video -g 12 -bf 2 -q:v 4", "yuv420p", 67, 68},
        NaturalCase{"mpeg2_interlaced", "-c:v mpeg2video -flags +ildct+ilme -g 12 -bf 2 -q:v 3", "yuv420p", 67, 69},
        NaturalCase{"mpeg2_bottom_first", "-c:v mpeg2video -flags +ildct+ilme -top 0 -g 12 -bf 2 -q:v 5", "yuv420p", 68,
                    69},
        NaturalCase{"mpeg2_tools",
                    "-c:v mpeg2video -flags +ildct+ilme -alternate_scan 1 -intra_vlc 1 -non_linear_quant 1 -qmax 28 "
                    "-dc 10 -g 12 -bf 2 -q:v 3",
                    "yuv420p", 67, 68},
        NaturalCase{"mpeg2_fine", "-c:v mpeg2video -g 6 -bf 2 -q:v 1 -qmin 1", "yuv420p", 69, 70},
        NaturalCase{"mpeg2_422", "-pix_fmt yuv422p -c:v mpeg2video -flags +ildct+ilme -g 12 -bf 2 -q:v 3", "yuv422p",
                    67, 69},
        NaturalCase{"mpeg1", "-c:v mpeg1video -g 12 -bf 2 -q:v 4 -f mpeg1video", "yuv420p", 68, 69}),
    [](const ::testing::TestParamInfo<NaturalCase>& info) { return std::string(info.param.name); });

// Covers a real broadcast capture in place of a generated pattern. The video is copied out of the
// transport stream without re-encoding, so the decoder gets the broadcaster's own bits, including
// the open GOP at the start and the cut at the end.
TEST_F(OracleTest, BroadcastCaptureMatchesTheReferenceDecode) {
  const fs::path stream = Scratch("sd.m2v");
  ASSERT_TRUE(
      RunCommand(Join({"ffmpeg -v quiet -nostdin -i '", zun::testing::TestData("streams/sd-mpeg2-mp2.ts").string(),
                       "' -map 0:v -c copy -f mpeg2video -y '", stream.string(), "'"})));
  const Comparison result = Compare(stream, "yuv420p");
  // 61 pictures; ffmpeg shows the two open-GOP B pictures before the first I picture,
  // which the decoder skips for want of their forward reference. The last picture is
  // cut short by the end of the capture and concealed.
  EXPECT_EQ(result.frames, 59);
  // The reference count already has the leading pictures taken off, so 61 - 2 = 59 must come out
  // on this side as well.
  EXPECT_EQ(result.frames, result.reference_frames);
  EXPECT_GE(result.worst, 46.0);
  EXPECT_GE(result.average, 62.0);
  std::printf("broadcast capture: %d frames, luma PSNR worst %.2f dB, average %.2f dB\n", result.frames, result.worst,
              result.average);
}

// The syntax elements ffmpeg's header trace gives for each picture, with the sequence
// and extension values in force.
std::vector<std::map<std::string, int>> TracePictures(const std::string& trace) {
  std::vector<std::map<std::string, int>> pictures;
  // Values are overwritten but never cleared, which is how sequence values carry over to later
  // pictures. An element that a picture lacks therefore shows the last value seen, so a caller
  // must check that the picture type carries the element.
  std::map<std::string, int> values;
  bool in_picture = false;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    const size_t tag = line.find("[trace_headers");
    if (tag == std::string::npos) continue;
    // What follows the bracket has the form: position, name, bits, equals sign, value, as in "42
    // picture_coding_type 001 = 1". Lines of another form, such as section titles, fail the
    // extraction or the test for "=" and are passed over.
    std::istringstream fields(line.substr(line.find(']', tag) + 1));
    std::string position, name, bits, equals;
    int value = 0;
    if (!(fields >> position >> name >> bits >> equals >> value) || equals != "=") continue;
    // temporal_reference is the first element of a picture header, so it marks a new picture. The
    // previous one is stored only now because its remaining elements and its extension come after
    // its own temporal_reference.
    if (name == "temporal_reference") {
      if (in_picture) pictures.push_back(values);
      in_picture = true;
    }
    values[name] = value;
  }
  // No further temporal_reference follows the last picture, so it is stored here. A trace without
  // pictures gives an empty result.
  if (in_picture) pictures.push_back(values);
  return pictures;
}

struct HeaderCase {
  const char* name;
  const char* encode;
};

// Test names show the case name.
void PrintTo(const HeaderCase& c, std::ostream* out) {
  *out << c.name;
}

class HeaderTest : public OracleTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(HeaderTest, ParsedHeadersEqualTheReferenceTrace) {
  const HeaderCase& c = GetParam();
  const fs::path stream = MakeStream(Join({c.name, ".m2v"}), c.encode, 8);
  // ffmpeg writes its trace to the error output, hence the redirection of stream 2. The streams
  // are copied, not encoded again, so the trace describes the same headers the decoder reads.
  const fs::path trace = Scratch(Join({c.name, ".trace"}));
  // The header trace reads MPEG-1 streams too when told they are MPEG-2 video.
  ASSERT_TRUE(RunCommand(Join({"ffmpeg -v trace -nostdin -c:v mpeg2video -i '", stream.string(),
                               "' -c copy -bsf:v trace_headers -f null - 2> '", trace.string(), "'"})));
  const std::vector<uint8_t> trace_bytes = ReadFile(trace);
  const auto expected = TracePictures(std::string(trace_bytes.begin(), trace_bytes.end()));
  const DecodeRun run = DecodeStream(ReadFile(stream));
  // This is fatal on a mismatch because the loop indexes both lists with one counter. Both are in
  // coded order.
  ASSERT_EQ(run.pictures.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const auto& e = expected[i];
    const DecoderState& s = run.pictures[i].state;
    // A fallback of -1 turns an element missing from the trace into a mismatch. The fallback is 0
    // where absence is normal, as with the size extensions and the matrix load flags.
    auto value = [&](const std::string& name, int fallback) {
      const auto found = e.find(name);
      return found == e.end() ? fallback : found->second;
    };
    SCOPED_TRACE(Join({"picture ", std::to_string(i)}));
    // The header carries the low 12 bits of a size and the extension the bits above them, so an
    // extension of 1 would add 4096. MPEG-1 has no extension and takes the fallback 0.
    EXPECT_EQ(s.horizontalSize, value("horizontal_size_value", 0) | (value("horizontal_size_extension", 0) << 12));
    EXPECT_EQ(s.verticalSize, value("vertical_size_value", 0) | (value("vertical_size_extension", 0) << 12));
    EXPECT_EQ(s.aspect_ratio_information, value("aspect_ratio_information", -1));
    EXPECT_EQ(s.frame_rate_code, value("frame_rate_code", -1));
    EXPECT_EQ(s.temporal_reference, value("temporal_reference", -1));
    EXPECT_EQ(s.pictureCodingType, value("picture_coding_type", -1));
    // picture_structure occurs in the picture coding extension, which MPEG-1 does not have, so its
    // presence tells the two syntaxes apart.
    const bool mpeg2 = e.count("picture_structure") != 0;
    EXPECT_EQ(s.mpeg1Syntax, mpeg2 ? 0 : 1);
    if (s.pictureCodingType >= 2 && !mpeg2) {
      EXPECT_EQ(s.forwardRSize, value("forward_f_code", 1) - 1);
      EXPECT_EQ(s.fullPelForwardVector, value("full_pel_forward_vector", -1));
    }
    if (mpeg2) {
      EXPECT_EQ(s.progressiveSequence, value("progressive_sequence", -1));
      EXPECT_EQ(s.chromaFormat, value("chroma_format", -1));
      for (int d = 0; d < 2; ++d)
        for (int t = 0; t < 2; ++t)
          EXPECT_EQ(s.fCode[d][t], value(Join({"f_code[", std::to_string(d), "][", std::to_string(t), "]"}), -1));
      EXPECT_EQ(s.intraDcPrecision, value("intra_dc_precision", -1));
      EXPECT_EQ(s.pictureStructure, value("picture_structure", -1));
      EXPECT_EQ(s.topFieldFirst, value("top_field_first", -1));
      EXPECT_EQ(s.framePredFrameDct, value("frame_pred_frame_dct", -1));
      EXPECT_EQ(s.concealmentMotionVectors, value("concealment_motion_vectors", -1));
      EXPECT_EQ(s.qScaleType, value("q_scale_type", -1));
      EXPECT_EQ(s.intraVlcFormat, value("intra_vlc_format", -1));
      EXPECT_EQ(s.alternateScan, value("alternate_scan", -1));
      EXPECT_EQ(s.repeatFirstField, value("repeat_first_field", -1));
      EXPECT_EQ(s.progressive_frame, value("progressive_frame", -1));
    }
    // The trace numbers matrix entries in the order sent, which is zigzag, while the decoder
    // stores them in raster order. Entry 2, for example, belongs at raster position 8.
    for (int k = 0; k < 64; ++k) {
      const std::string index = Join({"[", std::to_string(k), "]"});
      const int raster = kZigzagScan[k];
      EXPECT_EQ(s.intraMatrix[raster], value("load_intra_quantiser_matrix", 0)
                                           ? value(Join({"intra_quantiser_matrix", index}), -1)
                                           : kDefaultIntraMatrix[raster]);
      // Without a loaded matrix, the non-intra default is a flat 16 in all positions, so no table
      // is needed.
      EXPECT_EQ(s.nonIntraMatrix[raster], value("load_non_intra_quantiser_matrix", 0)
                                              ? value(Join({"non_intra_quantiser_matrix", index}), -1)
                                              : 16);
    }
  }
}

// The two custom matrices are rising runs, 8 to 71 and 16 to 79, in which no value repeats, so an
// entry stored at the wrong position shows up. The chroma_422 case also changes the frame rate,
// and mpeg1 reaches the branch without extensions.
INSTANTIATE_TEST_SUITE_P(
    Streams, HeaderTest,
    ::testing::Values(
        HeaderCase{"interlaced", "-c:v mpeg2video -flags +ildct+ilme -top 0 -g 4 -bf 2 -q:v 4"},
        HeaderCase{"tools",
                   "-c:v mpeg2video -alternate_scan 1 -intra_vlc 1 -non_linear_quant 1 -qmax 28 -dc 10 -g 4 -bf 1 "
                   "-q:v 4"},
        HeaderCase{"matrices_16x9",
                   "-c:v mpeg2video -aspect 16:9 -g 4 -bf 2 -q:v 4 -intra_matrix "
                   "8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,"
                   "41,42,43,44,45,46,47,48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64,65,66,67,68,69,70,71 "
                   "-inter_matrix "
                   "16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35,36,37,38,39,40,41,42,43,44,45,46,47,"
                   "48,49,50,51,52,53,54,55,56,57,58,59,60,61,62,63,64,65,66,67,68,69,70,71,72,73,74,75,76,77,78,79"},
        HeaderCase{"chroma_422", "-pix_fmt yuv422p -c:v mpeg2video -g 4 -bf 2 -q:v 4 -r 30000/1001"},
        HeaderCase{"mpeg1", "-c:v mpeg1video -g 4 -bf 2 -q:v 4 -f mpeg1video"}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zun::videodec::testing
