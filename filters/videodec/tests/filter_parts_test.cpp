// The video decoder filter's parts that need no graph: packet headers, the quality
// ladder, the stamp smoother and the media types.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "media/results.h"
#include "quality.h"
#include "timestamp_smoother.h"
#include "videodec/packet_parser.h"
#include "videodec/video_formats.h"

namespace zun::videodec {
namespace {

struct PacketCase {
  const char* name;
  std::vector<uint8_t> bytes;
  bool pes;  // parsed with the PES rules (else MPEG-1 packet rules)
  bool found;
  size_t offset, length;
};

TEST(PacketParser, FindsThePayloadOrRefusesTheHeader) {
  const PacketCase cases[] = {
      {"mpeg1 PTS after stuffing and STD",
       {0, 0, 1, 0xE0, 0, 12, 0xFF, 0xFF, 0x40, 0x20, 0x21, 0, 1, 0, 1, 0xAA, 0xBB, 0xCC},
       false,
       true,
       15,
       3},
      {"mpeg1 no stamps (0x0F)", {0, 0, 1, 0xE0, 0, 4, 0x0F, 0xAA, 0xBB, 0xCC}, false, true, 7, 3},
      {"mpeg1 PTS and DTS", {0, 0, 1, 0xE0, 0, 12, 0x31, 0, 1, 0, 1, 0x11, 0, 1, 0, 1, 0xAA, 0xBB}, false, true, 16, 2},
      {"mpeg1 bad marker byte", {0, 0, 1, 0xE0, 0, 4, 0x50, 0xAA, 0xBB, 0xCC}, false, false, 0, 0},
      {"mpeg1 cut by the sample", {0, 0, 1, 0xE0, 0, 40, 0x0F, 0xAA}, false, true, 7, 1},
      {"no start code", {1, 0, 1, 0xE0, 0, 4, 0x0F, 0xAA, 0xBB, 0xCC}, false, false, 0, 0},
      {"mpeg1 header past the packet", {0, 0, 1, 0xE0, 0, 2, 0x21, 0, 1, 0, 1}, false, false, 0, 0},
      {"mpeg2 PES with PTS", {0, 0, 1, 0xE0, 0, 10, 0x80, 0x80, 5, 0x21, 0, 1, 0, 1, 0xAA, 0xBB}, true, true, 14, 2},
      {"mpeg2 PES unbounded", {0, 0, 1, 0xE0, 0, 0, 0x80, 0x00, 0, 0xAA, 0xBB, 0xCC}, true, true, 9, 3},
      {"mpeg2 PES header beyond the sample", {0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 20, 0xAA}, true, false, 0, 0},
      {"PES of an MPEG-1 packet", {0, 0, 1, 0xE0, 0, 4, 0x0F, 0xAA, 0xBB, 0xCC}, true, true, 7, 3},
      {"padding stream", {0, 0, 1, 0xBE, 0, 2, 0xFF, 0xFF}, true, true, 6, 2},
  };
  for (const PacketCase& c : cases) {
    const auto payload = c.pes ? ParsePesPacketHeader(c.bytes) : ParseMpeg1PacketHeader(c.bytes);
    ASSERT_EQ(payload.has_value(), c.found) << c.name;
    if (!c.found) continue;
    EXPECT_EQ(payload->offset, c.offset) << c.name;
    EXPECT_EQ(payload->length, c.length) << c.name;
  }
}

TEST(QualityLadder, DropsPicturesAfterTwentyFiveLateReportsAndStepsBack) {
  struct Step {
    REFERENCE_TIME late;
    int repeat;
    int32_t mask, lateCount;
    HRESULT result;
  };
  const Step steps[] = {
      {3'000'000, 25, 7, 25, S_FALSE},  // 25 reports only count
      {3'000'000, 1, 1, 25, S_FALSE},   // the 26th: I pictures only
      {0, 1, 3, 25, S_OK},              // on time: I and P
      {0, 1, 7, 0, S_OK},               // on time again: the registry mask, count cleared
      {1'500'000, 1, 7, 1, S_FALSE},    // 0.15 s late goes upstream
      {500'001, 25, 3, 25, S_OK},       // 50 ms late, 24 more reports: B pictures dropped
      {100'000, 1, 3, 25, S_OK},        // a little late: unchanged
      {-1'500'000, 1, 7, 0, S_FALSE},   // early: back to full, and upstream
  };
  QualityState state{0, 7};
  for (const Step& step : steps) {
    HRESULT result = S_OK;
    for (int i = 0; i < step.repeat; ++i) result = ApplyLateness(step.late, 7, state);
    EXPECT_EQ(state.pictureMask, step.mask) << step.late;
    EXPECT_EQ(state.lateCount, step.lateCount) << step.late;
    EXPECT_EQ(result, step.result) << step.late;
  }
}

TEST(TimestampSmoother, FollowsRegularStampsAndGeneratesACadenceOverJitter) {
  constexpr int64_t kPeriod = 400000;
  TimestampSmoother smoother;
  smoother.SetPeriod(kPeriod);
  int64_t t = 10 * kPeriod;
  // The first frame passes as it is; regular stamps follow.
  EXPECT_EQ(smoother.Smooth(t), t);
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(smoother.Smooth(t + i * kPeriod), t + i * kPeriod);
  t += 5 * kPeriod;
  // Stamps jittering by 10 ms: the cadence goes on; after 16 the smoother generates.
  for (int i = 1; i <= 16; ++i) {
    const int64_t jitter = (i % 2 != 0) ? 100000 : -100000;
    EXPECT_EQ(smoother.Smooth(t + i * kPeriod + jitter), t + i * kPeriod) << i;
  }
  EXPECT_TRUE(smoother.generating());
  t += 16 * kPeriod;
  // 16 regular deltas switch back to following.
  for (int i = 1; i <= 17; ++i) smoother.Smooth(t + i * kPeriod);
  EXPECT_FALSE(smoother.generating());
  EXPECT_EQ(smoother.Smooth(t + 18 * kPeriod), t + 18 * kPeriod);
}

// While the renderer is late the decoder drops pictures (the B pictures, then all but the I
// pictures), and the output's stamps come a varying number of periods apart: the cadence
// the smoother generates then must still move on by every picture of the stream, dropped
// or not, or the pictures are stamped ever further behind the sound. Whatever the drops,
// each output picture keeps its own stamp to within a frame.
TEST(TimestampSmoother, KeepsTheStreamsTimeWhilePicturesAreDropped) {
  constexpr int64_t kPeriod = 400000;
  TimestampSmoother smoother;
  smoother.SetPeriod(kPeriod);
  int64_t t = 10 * kPeriod;
  // Jittering stamps first, so the smoother generates its cadence.
  for (int i = 0; i < 20; ++i) smoother.Smooth(t += kPeriod + ((i % 2 != 0) ? 100000 : -100000));
  ASSERT_TRUE(smoother.generating());
  t += kPeriod - 100000;
  // Ten minutes of pictures, whole groups of twelve at a time: all shown, the B pictures
  // dropped (I and P shown), or only the I picture shown.
  const std::vector<std::vector<bool>> groups = {
      std::vector<bool>(12, true),
      {true, false, false, true, false, false, true, false, false, true, false, false},
      {true, false, false, false, false, false, false, false, false, false, false, false}};
  int64_t worst = 0;
  for (int group = 0; group < 10 * 60 * 25 / 12; ++group) {
    for (const bool shown : groups[static_cast<std::size_t>(group * 7 / 5) % groups.size()]) {
      if (shown) {
        worst = std::max(worst, std::abs(smoother.Smooth(t) - t));
      } else {
        smoother.Skipped();
      }
      t += kPeriod;
    }
  }
  EXPECT_LE(worst, kPeriod) << "the cadence fell " << worst / 10000 << " ms from the stream's stamps";
}

// Pictures missing from the stream (a gap in its stamps, as where a looped capture lacks
// them): the pictures after the gap keep their own times, however many are missing, and the
// cadence goes on from them; a picture shown a gap early would leave the still after it.
TEST(TimestampSmoother, LetsAGapInThePicturesStand) {
  constexpr int64_t kPeriod = 400000;
  for (const int missing : {1, 2, 3, 7}) {
    TimestampSmoother smoother;
    smoother.SetPeriod(kPeriod);
    int64_t t = 10 * kPeriod;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(smoother.Smooth(t += kPeriod), t) << missing;
    t += missing * kPeriod;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(smoother.Smooth(t += kPeriod), t) << missing << " missing, picture " << i;
    EXPECT_FALSE(smoother.generating());
  }
}

TEST(TimestampSmoother, PassesStampsUntilThePeriodIsKnown) {
  TimestampSmoother smoother;
  EXPECT_EQ(smoother.Smooth(5), 5);
  EXPECT_EQ(smoother.Smooth(123456789), 123456789);
}

CMediaType Mpeg2Input(std::vector<uint8_t> sequence_header) {
  CMediaType type(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
  type.SetFormatType(FORMAT_MPEG2Video);
  std::vector<uint8_t> block(SizeOfMpeg2VideoInfo(sequence_header.size()));
  auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block.data());
  info->hdr.dwPictAspectRatioX = 4;
  info->hdr.dwPictAspectRatioY = 3;
  info->hdr.AvgTimePerFrame = 400000;
  info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->hdr.bmiHeader.biWidth = 640;
  info->hdr.bmiHeader.biHeight = 480;
  info->cbSequenceHeader = static_cast<DWORD>(sequence_header.size());
  std::copy(sequence_header.begin(), sequence_header.end(), reinterpret_cast<uint8_t*>(info->dwSequenceHeader));
  type.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return type;
}

// 720x576, aspect 16:9 (3), 25 frames/s (3), marker bit set.
std::vector<uint8_t> SequenceHeader(uint8_t aspect_and_rate = 0x33, uint8_t byte10 = 0x20) {
  return {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, aspect_and_rate, 0xFF, 0xFF, byte10, 0x00};
}

TEST(VideoFormats, InputTypesAndTheirSequenceHeaders) {
  InputFormat format;
  EXPECT_EQ(CheckInputType(CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Video), format), E_INVALIDARG);
  EXPECT_EQ(CheckInputType(CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_YUY2), format), E_INVALIDARG);

  ASSERT_EQ(CheckInputType(Mpeg2Input(SequenceHeader()), format), S_OK);
  EXPECT_EQ(format.width, 720);
  EXPECT_EQ(format.height, 576);
  EXPECT_EQ(format.aspectX, 16);
  EXPECT_EQ(format.aspectY, 9);
  for (auto header : {SequenceHeader(0x30), SequenceHeader(0x03), SequenceHeader(0x33, 0x00)}) {
    InputFormat refused;
    EXPECT_EQ(CheckInputType(Mpeg2Input(header), refused), E_INVALIDARG);
  }
  InputFormat cut;
  EXPECT_EQ(CheckInputType(Mpeg2Input({0x00, 0x00, 0x01, 0xB3, 0x2D}), cut), E_INVALIDARG);
  // Without a sequence header the picture header gives the size.
  ASSERT_EQ(CheckInputType(Mpeg2Input({}), format), S_OK);
  EXPECT_EQ(format.width, 640);
  EXPECT_EQ(format.height, 480);

  // An MPEG-2 connection after an MPEG-1 one starts from MPEG-2 syntax.
  format.mpeg1Syntax = 1;
  ASSERT_EQ(CheckInputType(CMediaType(MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_VIDEO), format), S_OK);
  EXPECT_EQ(format.mpeg1Syntax, 0);
  EXPECT_EQ(format.width, 768);
  EXPECT_EQ(format.height, -576);
}

TEST(VideoFormats, OfferedOutputTypes) {
  InputFormat format;
  const CMediaType input(MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO);
  ASSERT_EQ(CheckInputType(input, format), S_OK);
  CMediaType yuy2;
  ASSERT_EQ(OfferedOutputType(0, input, format, true, &yuy2), S_OK);
  EXPECT_EQ(yuy2.subtype, MEDIASUBTYPE_YUY2);
  ASSERT_EQ(yuy2.formattype, FORMAT_VideoInfo2);
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER2*>(yuy2.Format());
  EXPECT_EQ(info->AvgTimePerFrame, 333667);
  EXPECT_EQ(info->dwBitRate, 0u);
  EXPECT_EQ(info->bmiHeader.biWidth, 768);
  EXPECT_EQ(info->bmiHeader.biHeight, -576);
  EXPECT_EQ(info->bmiHeader.biSizeImage, 768u * 2 * 576);
  EXPECT_EQ(yuy2.lSampleSize, 768u * 2 * 576);
  EXPECT_EQ(CheckOutputType(yuy2), S_OK);

  CMediaType rgb;
  ASSERT_EQ(OfferedOutputType(1, input, format, true, &rgb), S_OK);
  EXPECT_EQ(rgb.subtype, MEDIASUBTYPE_RGB24);
  EXPECT_EQ(OfferedOutputType(1, input, format, false, &rgb), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(OfferedOutputType(2, input, format, true, &rgb), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(OfferedOutputType(-1, input, format, true, &rgb), E_INVALIDARG);

  OutputFormat chosen{};
  int32_t stride = 0;
  ASSERT_TRUE(OutputFormatOf(yuy2, &chosen, &stride));
  EXPECT_EQ(chosen, OutputFormat::Yuy2);
  EXPECT_EQ(stride, 1536);
}

TEST(VideoFormats, BitRateIsSixtyFourBitAndZeroWithoutAPeriod) {
  EXPECT_EQ(BitRate(720 * 576 * 2, 400000), 165'888'000u);
  EXPECT_EQ(BitRate(1920 * 1088 * 3, 400000), 1'253'376'000u);  // past 32 bits on the way
  EXPECT_EQ(BitRate(1920 * 1088 * 3, 10000), 0xFFFFFFFFu);      // beyond 32 bits: the largest value
  EXPECT_EQ(BitRate(720 * 576 * 2, 0), 0u);
}

}  // namespace
}  // namespace zun::videodec
