// Stream formats: the published ranges, acceptance with every size checked, the field
// limit that picks a channel, and the data intersection.
#include <gtest/gtest.h>

#include <cstring>

#include "capture_fixture.h"
#include "decoder_scaler.h"

namespace zun::driver::testing {
namespace {

// Runs a format block through AcceptFormat and returns the record it fills. The record comes back
// even when the block is refused, so a caller who needs the verdict passes `accepted`. The
// defaults are the standard bit 1 and BobMode 0.
FormatRecord Parsed(int stream, const std::vector<UCHAR>& block, ULONG standard = 1, UCHAR bob = 0,
                    bool* accepted = nullptr) {
  FormatRecord record;
  // AcceptFormat answers with a pointer, and a null one means that the block was refused.
  const bool ok =
      AcceptFormat(stream, bob, standard, *reinterpret_cast<const KSDATAFORMAT*>(block.data()), &record) != nullptr;
  if (accepted != nullptr) *accepted = ok;
  return record;
}

// Makes the same call as Parsed but keeps only the verdict, so every size check below goes through
// the same path as the record checks.
bool Accepted(int stream, const std::vector<UCHAR>& block, ULONG standard = 1, UCHAR bob = 0) {
  bool ok = false;
  Parsed(stream, block, standard, bob, &ok);
  return ok;
}

TEST(StreamFormats, RecordsOfAcceptedFormats) {
  const FormatRecord yuy2 = Parsed(kCaptureStream, VideoFormat({Subtype::kYuy2, 320, 240}));
  // YUY2 takes two bytes a pixel: 320 * 2 = 640 bytes a line, and 640 * 240 = 153600 for the
  // image.
  EXPECT_EQ(yuy2.stride, 640u);
  EXPECT_EQ(yuy2.image_size, 153600u);
  // The format size leaves out the 64-byte KSDATAFORMAT: 48 bytes of VIDEOINFOHEADER fields plus
  // the 40-byte bitmap header make 88.
  EXPECT_EQ(yuy2.format_size, 88u);
  const FormatRecord rgb = Parsed(kCaptureStream, VideoFormat({Subtype::kRgb24, 322, 240}));
  // Lines are padded to four bytes: 322 * 3 = 966, which rounds up to 968. A width of 320 would
  // give 960 and never show the padding.
  EXPECT_EQ(rgb.stride, 968u);
  const FormatRecord alternating = Parsed(kPreviewStream, VideoFormat({Subtype::kYuy2, 640, 480, true}), 1, 1);
  // The block asks for 480 lines but the record holds 240, the lines of one field, because the
  // fields alternate here.
  EXPECT_EQ(alternating.height, 240);
  EXPECT_EQ(alternating.kind, FormatKind::kVideoInfo2);
  EXPECT_EQ(alternating.interlace_flags, kInterlaceAlternatingNtsc);
  const FormatRecord vbi = Parsed(kVbiStream, VbiFormat(true));
  // 12 lines in 19200 bytes make 1600 bytes for each VBI line.
  EXPECT_EQ(vbi.image_size, 19200u);
  EXPECT_EQ(vbi.height, 12);
}

// Blocks too short for their headers, sizes outside the range or off its grid, and a
// bit count that does not match the subtype are refused.
TEST(StreamFormats, SizesAreCheckedAgainstTheBlockAndTheRange) {
  auto block = VideoFormat({Subtype::kYuy2, 320, 240});
  EXPECT_TRUE(Accepted(kCaptureStream, block));
  auto shorter = block;
  // The headers need 64 + 48 + 40 = 152 bytes. This claims 151, one byte short of a whole bitmap
  // header.
  reinterpret_cast<KSDATAFORMAT*>(shorter.data())->FormatSize = 64 + 48 + 39;
  EXPECT_FALSE(Accepted(kCaptureStream, shorter));
  auto huge_header = block;
  // A bitmap header that claims 4000 bytes would run far past the end of the block, so its own
  // size field has to be checked too.
  reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(huge_header.data())->VideoInfoHeader.bmiHeader.biSize = 4000;
  EXPECT_FALSE(Accepted(kCaptureStream, huge_header));
  EXPECT_FALSE(Accepted(kCaptureStream, VideoFormat({Subtype::kYuy2, 322, 240})));  // YUY2 grid is 4 wide
  // 772 and 76 are both multiples of 4, so the grid cannot be the reason for these refusals: the
  // widths lie above and below the range.
  EXPECT_FALSE(Accepted(kCaptureStream, VideoFormat({Subtype::kYuy2, 772, 240})));
  EXPECT_FALSE(Accepted(kCaptureStream, VideoFormat({Subtype::kYuy2, 76, 240})));
  // RGB24 at 320x240 opens in the tests further down, so it is the 578 lines that are refused
  // here.
  EXPECT_FALSE(Accepted(kCaptureStream, VideoFormat({Subtype::kRgb24, 320, 578})));
  auto wrong_bits = block;
  reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(wrong_bits.data())->VideoInfoHeader.bmiHeader.biBitCount = 32;
  EXPECT_FALSE(Accepted(kCaptureStream, wrong_bits));
  auto wide_target = block;
  // The target rectangle is 400 wide while the image has only 320 columns, so it would reach
  // outside the image.
  reinterpret_cast<KS_DATAFORMAT_VIDEOINFOHEADER*>(wide_target.data())->VideoInfoHeader.rcTarget = {0, 0, 400, 240};
  EXPECT_FALSE(Accepted(kCaptureStream, wide_target));
  // I420 is offered on the preview pin only with BobMode 1.
  EXPECT_FALSE(Accepted(kPreviewStream, VideoFormat({Subtype::kI420, 320, 240})));
  // The block is the same as in the line before. Only the last argument, BobMode, changes the
  // answer.
  EXPECT_TRUE(Accepted(kPreviewStream, VideoFormat({Subtype::kI420, 320, 240}), 1, 1));
}

// The standard is a bit mask of the analog video standards: 0x1 is NTSC M and 0x10 is PAL B. The
// `true` block is the 12-line one checked above. It fits the first and not the second, while the
// `false` block fits PAL B.
TEST(StreamFormats, VbiLinesMustFitTheDecodersStandard) {
  EXPECT_TRUE(Accepted(kVbiStream, VbiFormat(true), 0x1));
  EXPECT_FALSE(Accepted(kVbiStream, VbiFormat(true), 0x10));
  EXPECT_TRUE(Accepted(kVbiStream, VbiFormat(true), 0x80000));  // SECAM L accepts any
  EXPECT_TRUE(Accepted(kVbiStream, VbiFormat(false), 0x10));
}

TEST(StreamFormats, IntersectionOfTheCaptureRange) {
  const RangeList ranges = StreamRanges(kCaptureStream, 0);
  // The test relies on the order of the published list: the third capture range has to stay the
  // YUY2 one. This is a reference into that list, not a copy.
  const auto& yuy2 = *reinterpret_cast<const KS_DATARANGE_VIDEO*>(ranges.ranges[2]);
  ULONG size = 0;
  ULONG bytes = 0;
  // A buffer of just four bytes is a question for the size: the call succeeds and writes the
  // needed byte count, 152, as a ULONG.
  ASSERT_EQ(IntersectFormat(kCaptureStream, 0, 1, yuy2.DataRange, &size, 4, &bytes), STATUS_SUCCESS);
  EXPECT_EQ(bytes, 4u);
  EXPECT_EQ(size, sizeof(KS_DATAFORMAT_VIDEOINFOHEADER));
  KS_DATAFORMAT_VIDEOINFOHEADER format{};
  // 151 bytes are neither the four of a size query nor enough for the result, so the call fails
  // instead of writing part of a format.
  EXPECT_EQ(IntersectFormat(kCaptureStream, 0, 1, yuy2.DataRange, &format, size - 1, &bytes), STATUS_BUFFER_TOO_SMALL);
  ASSERT_EQ(IntersectFormat(kCaptureStream, 0, 1, yuy2.DataRange, &format, sizeof(format), &bytes), STATUS_SUCCESS);
  EXPECT_EQ(bytes, sizeof(format));
  // The whole block counts here, 64 + 88 = 152, unlike the 88 in the record of an accepted format.
  // The sample size is 320 * 240 * 2 = 153600.
  EXPECT_EQ(format.DataFormat.FormatSize, 152u);
  EXPECT_EQ(format.DataFormat.SampleSize, 153600u);
  EXPECT_EQ(format.VideoInfoHeader.bmiHeader.biSizeImage, 153600u);
  EXPECT_EQ(format.VideoInfoHeader.bmiHeader.biWidth, 320);
  // The result is a format the stream accepts.
  std::vector<UCHAR> block(sizeof(format));
  // Accepted takes a byte vector, so the structure is copied into one before it goes back through
  // the acceptance checks.
  std::memcpy(block.data(), &format, sizeof(format));
  EXPECT_TRUE(Accepted(kCaptureStream, block));
  // A range whose capabilities differ matches nothing: success with no bytes.
  KS_DATARANGE_VIDEO other = yuy2;
  // Only this field of the copy differs from the published range, so it alone must be enough to
  // prevent a match.
  other.ConfigCaps.OutputGranularityX = 8;
  ASSERT_EQ(IntersectFormat(kCaptureStream, 0, 1, other.DataRange, &format, sizeof(format), &bytes), STATUS_SUCCESS);
  EXPECT_EQ(bytes, 0u);
  // The range is one that the capture stream has just matched, so the refusal can come only from
  // the stream number 4.
  EXPECT_EQ(IntersectFormat(4, 0, 1, yuy2.DataRange, &format, sizeof(format), &bytes), STATUS_NOT_IMPLEMENTED);
}

// Adds nothing to the fixture. It gives the tests that open streams on a started card a suite name
// of their own.
class StreamOpenTest : public CaptureTest {};

// Two streams can run side by side while each needs one field. A 480-line capture needs both, so
// it cannot open while the preview has one of them.
TEST_F(StreamOpenTest, FieldsDecideWhichStreamsOpenTogether) {
  StartCard();
  EXPECT_NE(Open(kPreviewStream, VideoFormat({Subtype::kYuy2, 320, 240})), nullptr);
  EXPECT_NE(Open(kCaptureStream, VideoFormat({Subtype::kRgb24, 320, 240})), nullptr);
  // The small capture goes first. Otherwise the next refusal could be due to a second capture
  // instance and would say nothing about fields.
  Close(streams_.back());
  // Starts as success, so the check below passes only when the failed open really writes its
  // error.
  NTSTATUS status = STATUS_SUCCESS;
  EXPECT_EQ(Open(kCaptureStream, VideoFormat({Subtype::kRgb24, 640, 480}), &status), nullptr);
  EXPECT_EQ(status, STATUS_INVALID_PARAMETER);
  EXPECT_EQ(Open(kPreviewStream, VideoFormat({Subtype::kYuy2, 320, 240}), &status), nullptr);  // second instance
}

// 525-line formats (NTSC, NTSC J, PAL M) hold 240 lines a field: 288 lines is a frame.
TEST_F(StreamOpenTest, FieldLimitFollowsTheLineStandard) {
  StartCard();
  ASSERT_EQ(adapter().decoder->SetStandard(0x200), 0);  // PAL M
  // 288 lines fit one field of a 625-line standard but exceed the 240 of PAL M, so the stream must
  // get the channel that interleaves two fields.
  HW_STREAM_OBJECT* capture = Open(kCaptureStream, VideoFormat({Subtype::kYuy2, 320, 288}));
  ASSERT_NE(capture, nullptr);
  EXPECT_EQ(adapter().channels[kCaptureStream]->kind(), ChannelKind::kInterleaved);
}

// A refused format change leaves the stream without a usable format. Reads and the run state fail
// until a later change is accepted, and then the stream works again without being reopened.
TEST_F(StreamOpenTest, AfterAFailedFormatChangeReadsAndRunAreRefused) {
  StartCard();
  HW_STREAM_OBJECT* preview = Open(kPreviewStream, VideoFormat({Subtype::kYuy2, 320, 240}));
  HW_STREAM_OBJECT* capture = Open(kCaptureStream, VideoFormat({Subtype::kYuy2, 320, 240}));
  ASSERT_NE(capture, nullptr);
  // Pausing first makes run the next ordinary step, so its refusal below comes from the failed
  // change and not from a skipped state.
  ASSERT_EQ(SetState(capture, KSSTATE_PAUSE), STATUS_SUCCESS);
  // 640x480 needs both fields; the preview holds field 2.
  auto frame = VideoFormat({Subtype::kYuy2, 640, 480});
  HW_STREAM_REQUEST_BLOCK srb{};
  EXPECT_EQ(host_->SendStreamRequest(*capture, SRB_SET_DATA_FORMAT, frame.data(), false).status,
            STATUS_INVALID_PARAMETER);
  // The buffer is sized for the refused 640x480 format, 614400 bytes, so the read cannot fail for
  // want of room.
  Submit(capture, NewBuffer(ImageSize({Subtype::kYuy2, 640, 480})));
  EXPECT_NE(Completions().back().status, STATUS_SUCCESS);
  EXPECT_NE(SetState(capture, KSSTATE_RUN), STATUS_SUCCESS);
  // 320x240 needs one field, and the preview leaves one free, so this change is accepted.
  auto small = VideoFormat({Subtype::kYuy2, 320, 240});
  EXPECT_EQ(host_->SendStreamRequest(*capture, SRB_SET_DATA_FORMAT, small.data(), false).status, STATUS_SUCCESS);
  EXPECT_EQ(SetState(capture, KSSTATE_RUN), STATUS_SUCCESS);
  EXPECT_EQ(SetState(capture, KSSTATE_STOP), STATUS_SUCCESS);
  (void)preview;
  (void)srb;
}

TEST_F(StreamOpenTest, PauseReportsNoDataAndFramingFollowsTheChannel) {
  StartCard();
  HW_STREAM_OBJECT* preview = Open(kPreviewStream, VideoFormat({Subtype::kYuy2, 320, 240}));
  ASSERT_EQ(SetState(preview, KSSTATE_PAUSE), STATUS_SUCCESS);
  // Starts as stop, so the pause read back below must have been written by the call, even though
  // its status is not success.
  KSSTATE state = KSSTATE_STOP;
  EXPECT_EQ(host_->GetStreamState(*preview, &state).status, STATUS_NO_DATA_DETECTED);
  EXPECT_EQ(state, KSSTATE_PAUSE);
  // The property request and the room for its answer lie in one block. The input size given below
  // covers the whole block, the output size only the six values.
  struct {
    KSPROPERTY property;
    ULONG framing[6];
  } request{};
  request.property = {zun::com::MakeGuid("{1D58C920-AC9B-11CF-A5D6-28DB04C10000}"), 3, KSPROPERTY_TYPE_GET};
  STREAM_PROPERTY_DESCRIPTOR descriptor{&request.property, 0, request.framing, sizeof(request),
                                        sizeof(request.framing)};
  EXPECT_EQ(host_->SendStreamRequest(*preview, SRB_GET_STREAM_PROPERTY, &descriptor, false).status, STATUS_SUCCESS);
  // Index 2 is the number of frames and index 3 the bytes in each: 320 * 240 * 2 = 153600 for this
  // YUY2 preview.
  EXPECT_EQ(request.framing[2], 6u);
  EXPECT_EQ(request.framing[3], 153600u);
  EXPECT_EQ(SetState(preview, KSSTATE_STOP), STATUS_SUCCESS);
}

}  // namespace
}  // namespace zun::driver::testing
