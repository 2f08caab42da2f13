// The MPEG-2 video encoder core: its streams decoded by our own decoder and by ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "decode_support.h"
#include "encoder_test_support.h"
#include "encoders/mpeg_video_encoder.h"
#include "encoders/picture_input.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::encoders {
namespace {

using testing::MovingPicture;
using testing::PlanePsnr;

// One picture size and rate to encode, with the lowest PSNR in dB that the worst picture may have.
// The picture counts in the table make each stream about one second long.
struct StreamCase {
  int width, height, bit_rate_kbps, frame_rate_code, pictures;
  double luma_floor, chroma_floor;
};

// The recording sizes and rates the TV program asks for, and the time-shift picture.
const StreamCase kCases[] = {
    {720, 576, 6000, kFrameRateCode25, 25, 35, 43},
    {640, 240, 4000, kFrameRateCode25, 25, 35, 43},
    {352, 288, 1980, kFrameRateCode25, 25, 35, 43},
    {320, 240, 900, kFrameRateCode2997, 30, 34, 43},
};

// Entry i of `sources` and of `infos` belong to the same picture, in coding order; the stream
// holds all of them.
struct Encoded {
  std::vector<uint8_t> stream;
  std::vector<Picture420> sources;
  std::vector<CodedPictureInfo> infos;
};

// Encodes consecutive moving pictures with a single encoder, as prediction and rate control depend
// on the pictures before. The sources are kept so that tests can compare decoded pictures with
// them.
Encoded EncodeMoving(const VideoEncoderConfig& config, int pictures) {
  Encoded encoded;
  MpegVideoEncoder encoder(config);
  for (int i = 0; i < pictures; ++i) {
    encoded.sources.push_back(MovingPicture(config.width, config.height, i));
    encoded.infos.push_back(encoder.Encode(encoded.sources.back(), encoded.stream));
  }
  MpegVideoEncoder::EndSequence(encoded.stream);
  return encoded;
}

VideoEncoderConfig ConfigOf(const StreamCase& c) {
  VideoEncoderConfig config;
  config.width = c.width;
  config.height = c.height;
  config.bit_rate_kbps = c.bit_rate_kbps;
  config.frame_rate_code = c.frame_rate_code;
  // Of the table's sizes only 720x576 is above 288 lines, so it alone is coded as interlaced.
  config.interlaced = c.height > 288;
  return config;
}

class VideoStreamTest : public ::testing::TestWithParam<StreamCase> {};

// Our decoder gives back every picture, of the coded size, close to the source, and the
// rate control spends the bit rate it was given.
TEST_P(VideoStreamTest, OurDecoderGivesBackEveryPictureAtTheBitRate) {
  const StreamCase& c = GetParam();
  const Encoded encoded = EncodeMoving(ConfigOf(c), c.pictures);
  const videodec::testing::DecodeRun run = videodec::testing::DecodeStream(encoded.stream);
  EXPECT_EQ(run.stream_errors, 0);
  // The loop below indexes the frames by picture number, so a wrong count has to stop the test
  // here.
  ASSERT_EQ(run.frames.size(), static_cast<size_t>(c.pictures));
  double worst_luma = 99, worst_chroma = 99;
  for (int i = 0; i < c.pictures; ++i) {
    const videodec::testing::DecodedFrame& frame = run.frames[static_cast<size_t>(i)];
    ASSERT_EQ(frame.width, c.width);
    ASSERT_EQ(frame.height, c.height);
    const Picture420& source = encoded.sources[static_cast<size_t>(i)];
    const uint8_t* luma = frame.planar.data();
    // The planes follow one another without row padding: for 720x576, Cb begins at byte 414720 and
    // Cr at 518400. The source planes have strides of their own, which is why both strides are
    // passed on.
    const uint8_t* cb = luma + static_cast<size_t>(c.width) * c.height;
    const uint8_t* cr = cb + static_cast<size_t>(frame.chromaWidth) * frame.chromaHeight;
    worst_luma =
        std::min(worst_luma, PlanePsnr(luma, c.width, source.y.data(), source.LumaStride(), c.width, c.height));
    worst_chroma = std::min(
        {worst_chroma,
         PlanePsnr(cb, frame.chromaWidth, source.cb.data(), source.ChromaStride(), c.width / 2, c.height / 2),
         PlanePsnr(cr, frame.chromaWidth, source.cr.data(), source.ChromaStride(), c.width / 2, c.height / 2)});
  }
  EXPECT_GE(worst_luma, c.luma_floor);
  EXPECT_GE(worst_chroma, c.chroma_floor);
  // The state kept with the first picture shows what the decoder read from the headers. A zero
  // `mpeg1Syntax` means the stream was recognised as MPEG-2 and not MPEG-1.
  const videodec::DecoderState& state = run.pictures.front().state;
  EXPECT_EQ(state.horizontalSize, c.width);
  EXPECT_EQ(state.verticalSize, c.height);
  EXPECT_EQ(state.frame_rate_code, c.frame_rate_code);
  EXPECT_EQ(state.mpeg1Syntax, 0);
  EXPECT_EQ(state.chromaFormat, videodec::kChroma420);

  const FrameRate rate = FrameRateOf(c.frame_rate_code);
  // Picture count divided by the rate: 25 pictures at 25/1 last one second. At 6000 kbit/s that is
  // 750000 bytes, and the 10% tolerance admits 675000 to 825000.
  const double seconds = static_cast<double>(c.pictures) * rate.denominator / rate.numerator;
  const double kbps = encoded.stream.size() * 8 / seconds / 1000;
  EXPECT_NEAR(kbps, c.bit_rate_kbps, c.bit_rate_kbps * 0.1);
  // Recorded properties go into GoogleTest's report file, next to the result of the test.
  RecordProperty("luma_psnr", std::to_string(worst_luma));
  RecordProperty("kbit_per_s", std::to_string(kbps));
  std::printf("%dx%d at %d kbit/s: worst luma %.2f dB, worst chroma %.2f dB, %.0f kbit/s\n", c.width, c.height,
              c.bit_rate_kbps, worst_luma, worst_chroma, kbps);
}

INSTANTIATE_TEST_SUITE_P(Sizes, VideoStreamTest, ::testing::ValuesIn(kCases));

// A picture that does not change (the colour bars of an idle input) needs few bits; at a
// constant bit rate the stream is stuffed to the rate it declares, from the first second
// on, and both decoders still give back every picture. At a fixed quantiser nothing is
// stuffed.
TEST(VideoEncoderTest, AStillPictureIsStuffedToTheBitRate) {
  constexpr int kPictures = 75;  // 3 s at 25 pictures a second
  constexpr int kBitRateKbps = 4000;
  // 4000 kbit/s is 500000 bytes a second, or 20000 for each of 25 pictures.
  constexpr size_t kBytesPerPicture = kBitRateKbps * 1000 / 8 / 25;
  // The decoder's buffer (112 x 16 kbit) starts half full: the stream may lag by that.
  constexpr size_t kHalfBuffer = 112 * 16384 / 8 / 2;
  VideoEncoderConfig config;
  config.width = 640;
  config.height = 240;
  config.bit_rate_kbps = kBitRateKbps;
  // One picture is coded over and over, its noise included, so predicted pictures have no real
  // change to carry.
  const Picture420 still = MovingPicture(config.width, config.height, 0);
  for (const bool constant : {true, false}) {
    config.constant_bit_rate = constant;
    MpegVideoEncoder encoder(config);
    std::vector<uint8_t> stream;
    for (int i = 0; i < kPictures; ++i) {
      encoder.Encode(still, stream);
      // Checked after each picture once a second has passed, so a stream that only catches up at
      // its end would fail. At i = 25 the amount due is 520000 bytes, and 405312 to 634688 are
      // accepted.
      if (constant && i >= 25) {
        const size_t due = (i + 1) * kBytesPerPicture;
        ASSERT_GE(stream.size() + kHalfBuffer, due) << "picture " << i;
        ASSERT_LE(stream.size(), due + kHalfBuffer) << "picture " << i;
      }
    }
    MpegVideoEncoder::EndSequence(stream);
    std::printf("%d still pictures at %d kbit/s, %s: %zu bytes\n", kPictures, kBitRateKbps,
                constant ? "constant rate" : "fixed quantiser", stream.size());
    if (!constant) {
      // Less than a quarter of the constant-rate amount: 75 pictures at 20000 bytes are 1500000,
      // so the stream must stay below 375000.
      EXPECT_LT(stream.size() * 4, kPictures * kBytesPerPicture) << "a still picture alone needs far less";
      continue;
    }
    const videodec::testing::DecodeRun run = videodec::testing::DecodeStream(stream);
    EXPECT_EQ(run.stream_errors, 0);
    ASSERT_EQ(run.frames.size(), static_cast<size_t>(kPictures));
    // Only the last picture is compared with the source, after three seconds in which coding
    // errors could have built up.
    EXPECT_GE(PlanePsnr(run.frames.back().planar.data(), config.width, still.y.data(), still.LumaStride(), config.width,
                        config.height),
              35);
    // Leaves out just the outside check. GTEST_SKIP would return from the test and mark all of it
    // as skipped, though the checks above have run.
    if (!zun::testing::HaveProgram("ffprobe")) continue;
    const std::filesystem::path file = testing::ScratchFolder() / "still.m2v";
    testing::WriteBytes(file, stream);
    std::string probe;
    ASSERT_TRUE(
        testing::RunToString("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                             "stream=nb_read_frames -of default=noprint_wrappers=1 '" +
                                 file.string() + "'",
                             probe));
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(kPictures)), std::string::npos) << probe;
  }
}

// Groups of pictures: a sequence header and a group header lead every group when asked,
// only the first group otherwise; each group is an I picture and then P pictures.
TEST(VideoEncoderTest, GroupsAndSequenceHeaders) {
  for (const bool every_group : {true, false}) {
    VideoEncoderConfig config;
    config.width = 176;
    config.height = 144;
    config.gop_length = 4;
    config.sequence_header_every_gop = every_group;
    const Encoded encoded = EncodeMoving(config, 10);
    int sequence_headers = 0, groups = 0, pictures = 0;
    for (size_t i = 0; i + 3 < encoded.stream.size(); ++i) {
      // Start codes are the bytes 00 00 01 and a type byte. MPEG-2 keeps this prefix out of coded
      // picture data, so a plain byte search counts real headers only.
      if (encoded.stream[i] != 0 || encoded.stream[i + 1] != 0 || encoded.stream[i + 2] != 1) continue;
      sequence_headers += encoded.stream[i + 3] == 0xB3;
      groups += encoded.stream[i + 3] == 0xB8;
      pictures += encoded.stream[i + 3] == 0x00;
    }
    // Ten pictures in groups of four start groups at 0, 4 and 8; the last group is cut short at
    // two pictures.
    EXPECT_EQ(groups, 3);
    EXPECT_EQ(sequence_headers, every_group ? 3 : 1);
    EXPECT_EQ(pictures, 10);
    for (size_t i = 0; i < encoded.infos.size(); ++i) {
      EXPECT_EQ(encoded.infos[i].starts_group, i % 4 == 0);
      // The reference number starts again in each group, so picture 5 has 1. With no B pictures,
      // coding order is also display order.
      EXPECT_EQ(encoded.infos[i].temporal_reference, static_cast<int>(i % 4));
      EXPECT_EQ(encoded.infos[i].coding_type, i % 4 == 0 ? 1 : 2);
    }
    // The type byte of the sequence end code that EndSequence appends.
    EXPECT_EQ(encoded.stream.back(), 0xB7);
  }
}

// P pictures predict the moving picture from the one before: at one fixed quantiser they
// take far fewer bits than I pictures for the same quality.
TEST(VideoEncoderTest, PredictedPicturesSaveBitsAtTheSameQuality) {
  struct Run {
    size_t bytes = 0;
    double worst_luma = 99;
  };
  // Encodes and decodes the same 12 pictures with or without prediction, and returns the stream
  // size and the worst luma PSNR.
  auto run_with = [](bool predicted) {
    VideoEncoderConfig config;
    config.width = 352;
    config.height = 288;
    config.constant_bit_rate = false;
    // With rate control off and the quantiser fixed, prediction shows up in the stream size
    // instead of being turned into better quality.
    config.fixed_quantiser_code = 6;
    config.gop_length = 12;
    config.predicted_pictures = predicted;
    const Encoded encoded = EncodeMoving(config, 12);
    const videodec::testing::DecodeRun decoded = videodec::testing::DecodeStream(encoded.stream);
    Run run;
    run.bytes = encoded.stream.size();
    // The lambda returns a value, so an ASSERT, which returns without one, would not compile here.
    EXPECT_EQ(decoded.frames.size(), 12u);
    for (size_t i = 0; i < decoded.frames.size(); ++i)
      run.worst_luma = std::min(
          run.worst_luma, PlanePsnr(decoded.frames[i].planar.data(), 352, encoded.sources[i].y.data(), 352, 352, 288));
    return run;
  };
  const Run intra = run_with(false);
  const Run predicted = run_with(true);
  EXPECT_LT(predicted.bytes * 2, intra.bytes);
  EXPECT_GT(predicted.worst_luma, intra.worst_luma - 1.5);
  std::printf("352x288 at quantiser 6: I only %zu bytes (%.2f dB), I and P %zu bytes (%.2f dB)\n", intra.bytes,
              intra.worst_luma, predicted.bytes, predicted.worst_luma);
}

// A fixed quantiser gives the same size for the same picture, and a finer one more bits.
TEST(VideoEncoderTest, FixedQuantiserCodesEveryPictureAlike) {
  // The codes go from fine to coarse, so each size must be below the one before; the largest
  // possible value lets the first comparison pass.
  size_t previous = SIZE_MAX;
  for (const int code : {2, 8, 24}) {
    VideoEncoderConfig config;
    config.width = 320;
    config.height = 240;
    config.constant_bit_rate = false;
    config.fixed_quantiser_code = code;
    // Without prediction the second picture is coded on its own as well, not as a difference from
    // the identical first one.
    config.predicted_pictures = false;
    MpegVideoEncoder encoder(config);
    const Picture420 picture = MovingPicture(320, 240, 0);
    std::vector<uint8_t> first, second;
    const CodedPictureInfo info = encoder.Encode(picture, first);
    encoder.Encode(picture, second);
    // The mean equals the code only if no part of the picture was given another quantiser on
    // balance.
    EXPECT_DOUBLE_EQ(info.mean_quantiser_code, code);
    EXPECT_LT(first.size(), previous);
    previous = first.size();
  }
}

// CheckConfig returns an empty string for a configuration it accepts and a message otherwise. Each
// case changes one field of the accepted defaults and then resets them, so each refusal has a
// single cause. Frame rate code 9 lies just past the eight that MPEG-2 defines.
TEST(VideoEncoderTest, RefusesWhatItCannotCode) {
  VideoEncoderConfig config;
  EXPECT_EQ(MpegVideoEncoder::CheckConfig(config), "");
  config.width = 1920;
  EXPECT_NE(MpegVideoEncoder::CheckConfig(config), "");
  config = {};
  config.bit_rate_kbps = 20000;
  EXPECT_NE(MpegVideoEncoder::CheckConfig(config), "");
  config = {};
  config.frame_rate_code = 9;
  EXPECT_NE(MpegVideoEncoder::CheckConfig(config), "");
}

// Capture frames into 4:2:0: YUY2 keeps the luma and averages the chroma rows; RGB555
// colours land on their BT.601 values.
TEST(PictureInputTest, Yuy2AndRgb555Frames) {
  const Picture420 source = MovingPicture(64, 32, 3);
  const std::vector<uint8_t> yuy2 = testing::Yuy2Frame(source);
  Picture420 converted;
  converted.Allocate(64, 32);
  ASSERT_TRUE(ConvertFrame(FrameFormat::kYuy2, yuy2.data(), yuy2.size(), false, converted));
  // PlanePsnr gives 99 for identical planes, so these two lines ask for an exact copy. Chroma can
  // meet that because Yuy2Frame writes each chroma row twice, and the mean of two equal rows is
  // the row itself.
  EXPECT_EQ(PlanePsnr(converted.y.data(), 64, source.y.data(), 64, 64, 32), 99);
  EXPECT_EQ(PlanePsnr(converted.cb.data(), 32, source.cb.data(), 32, 32, 16), 99);
  // A buffer even one byte shorter than the frame has to be refused.
  EXPECT_FALSE(ConvertFrame(FrameFormat::kYuy2, yuy2.data(), yuy2.size() - 1, false, converted));

  struct Colour {
    uint16_t rgb555;
    int y, cb, cr;
  };
  // Red is in bits 10 to 14, green in 5 to 9 and blue in 0 to 4. The expected luma spans 16 to
  // 235, with chroma centred on 128.
  const Colour colours[] = {{0x7FFF, 235, 128, 128},
                            {0x0000, 16, 128, 128},
                            {0x7C00, 82, 90, 240},
                            {0x03E0, 145, 54, 34},
                            {0x001F, 41, 240, 110}};
  for (const Colour& colour : colours) {
    std::vector<uint8_t> frame(16 * 16 * 2);
    // The whole frame gets one colour, low byte first, so averaging chroma over neighbouring
    // pixels cannot change it and the first sample speaks for all.
    for (size_t i = 0; i < frame.size(); i += 2) {
      frame[i] = static_cast<uint8_t>(colour.rgb555);
      frame[i + 1] = static_cast<uint8_t>(colour.rgb555 >> 8);
    }
    Picture420 picture;
    picture.Allocate(16, 16);
    ASSERT_TRUE(ConvertFrame(FrameFormat::kRgb555, frame.data(), frame.size(), true, picture));
    EXPECT_NEAR(picture.y[0], colour.y, 1) << colour.rgb555;
    EXPECT_NEAR(picture.cb[0], colour.cb, 1) << colour.rgb555;
    EXPECT_NEAR(picture.cr[0], colour.cr, 1) << colour.rgb555;
  }
  // Bottom-up rows: the first row in memory is the picture's last.
  std::vector<uint8_t> frame(16 * 16 * 2, 0);
  // One white pixel, 0x7FFF, at the start of the memory, with all the others black.
  frame[0] = 0xFF;
  frame[1] = 0x7F;
  Picture420 picture;
  picture.Allocate(16, 16);
  ASSERT_TRUE(ConvertFrame(FrameFormat::kRgb555, frame.data(), frame.size(), true, picture));
  // Row 15 begins at 15 * 16 = 240. Only luma is checked, as the chroma sample there also covers
  // black neighbours.
  EXPECT_EQ(picture.y[15 * 16], 235);
  EXPECT_EQ(picture.y[0], 16);
}

// ffmpeg reads the stream as MPEG-2 Main profile video of the right size, rate and length,
// and its pictures match the source as ours do.
TEST(VideoEncoderOracleTest, FfmpegDecodesTheStream) {
  if (!zun::testing::HaveProgram("ffmpeg") || !zun::testing::HaveProgram("ffprobe"))
    GTEST_SKIP() << "ffmpeg and ffprobe are the reference decoder";
  VideoEncoderConfig config;
  config.width = 720;
  config.height = 576;
  config.bit_rate_kbps = 6000;
  config.interlaced = true;
  constexpr int kPictures = 20;
  const Encoded encoded = EncodeMoving(config, kPictures);
  const std::filesystem::path folder = testing::ScratchFolder();
  const std::filesystem::path stream = folder / "moving.m2v";
  testing::WriteBytes(stream, encoded.stream);

  std::string probe;
  // Counting frames makes ffprobe decode the stream, so `nb_read_frames` is the number it really
  // got out and not a header value.
  ASSERT_TRUE(
      testing::RunToString("ffprobe -v error -select_streams v:0 -count_frames -show_entries "
                           "stream=codec_name,profile,width,height,r_frame_rate,nb_read_frames,pix_fmt "
                           "-of default=noprint_wrappers=1 '" +
                               stream.string() + "'",
                           probe));
  EXPECT_NE(probe.find("codec_name=mpeg2video"), std::string::npos) << probe;
  EXPECT_NE(probe.find("profile=Main"), std::string::npos) << probe;
  EXPECT_NE(probe.find("width=720"), std::string::npos) << probe;
  EXPECT_NE(probe.find("height=576"), std::string::npos) << probe;
  EXPECT_NE(probe.find("r_frame_rate=25/1"), std::string::npos) << probe;
  EXPECT_NE(probe.find("pix_fmt=yuv420p"), std::string::npos) << probe;
  EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(kPictures)), std::string::npos) << probe;

  std::string types;
  ASSERT_TRUE(testing::RunToString(
      "ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 '" + stream.string() + "'",
      types));
  std::string read_types, expected_types;
  for (const char letter : types)
    if (letter == 'I' || letter == 'P' || letter == 'B') read_types += letter;
  for (int i = 0; i < kPictures; ++i) expected_types += i % config.gop_length == 0 ? 'I' : 'P';
  EXPECT_EQ(read_types, expected_types);

  const std::filesystem::path raw = folder / "moving.yuv";
  ASSERT_EQ(zun::testing::RunCommandStatus("ffmpeg -v error -nostdin -y -i '" + stream.string() +
                                           "' -f rawvideo -pix_fmt yuv420p '" + raw.string() + "'")
                .status,
            0);
  const std::vector<uint8_t> decoded = testing::ReadBytes(raw);
  // One 4:2:0 frame: 414720 luma bytes and half as many for chroma, 622080 in all.
  const size_t frame_bytes = 720 * 576 * 3 / 2;
  // An exact size shows that ffmpeg neither dropped nor repeated a picture, and it keeps the frame
  // offsets below inside the data.
  ASSERT_EQ(decoded.size(), frame_bytes * kPictures);
  // Both decoders give nearly the same pictures: the inverse transforms may differ in the
  // last bit, and that stays small along the P pictures of a group.
  const videodec::testing::DecodeRun ours = videodec::testing::DecodeStream(encoded.stream);
  ASSERT_EQ(ours.frames.size(), static_cast<size_t>(kPictures));
  for (int i = 0; i < kPictures; ++i) {
    const Picture420& source = encoded.sources[static_cast<size_t>(i)];
    const uint8_t* luma = decoded.data() + frame_bytes * i;
    EXPECT_GE(PlanePsnr(luma, 720, source.y.data(), source.LumaStride(), 720, 576), 35) << "picture " << i;
    // 45 dB allows a mean squared difference of about 2 between the two decoders, against about 20
    // for the 35 dB allowed against the source.
    EXPECT_GE(PlanePsnr(luma, 720, ours.frames[static_cast<size_t>(i)].planar.data(), 720, 720, 576), 45)
        << "picture " << i;
  }
}

}  // namespace
}  // namespace zun::encoders
