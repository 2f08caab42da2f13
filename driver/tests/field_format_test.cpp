/*
 * Drives the field scaler, the colour and VBI formats and the video channels against a simulated
 * chip, then checks the registers they leave. ReadScaler gathers one field's split register values
 * into a Scaler, which the scaling and channel tests compare with expected numbers. Channel tests
 * build a FormatRecord with VideoFormat, create a channel through Make and take it through Open,
 * Prepare, Start, Stop and Close. Channels of one test share a ChannelSharing, through which a
 * field 1 channel makes the preview leave that field's registers alone. Calls return 0 when done
 * and 1 when refused.
 */
#include "field_format.h"
#include "chip_fixture.h"
#include "kernel/pool.h"
#include "register_map.h"
#include "video_channel.h"

namespace zun::driver {
namespace {

struct Scaler {
  ULONG hactive, vactive, hdelay, vdelay, hscale, vscale, vfilt, hfilt;
  bool operator==(const Scaler&) const = default;
};

// Lets a failed comparison print the register values by name instead of as raw bytes.
std::ostream& operator<<(std::ostream& out, const Scaler& s) {
  return out << "hactive " << s.hactive << " vactive " << s.vactive << " hdelay " << s.hdelay << " vdelay " << s.vdelay
             << " hscale " << s.hscale << " vscale " << s.vscale << " vfilt " << s.vfilt << " hfilt " << s.hfilt;
}

class FieldTest : public testing::ChipTest {
 protected:
  // The scaler of a field as the chip holds it: field 2 has its vertical delay in the
  // odd registers and the rest in the even ones, field 1 the other way round.
  Scaler ReadScaler(int field) {
    const ULONG rest = field == 1 ? reg::kOddOffset : 0;
    // One crop register holds the top two bits of four 10-bit values: bits 0-1 hactive, 2-3
    // hdelay, 4-5 vactive, 6-7 vdelay. For hactive 320 (0x140), the low register has 0x40 and the
    // crop bits hold 1.
    const ULONG crop = Peek(reg::E_CROP + rest);
    // The vertical delay's top bits sit in the crop register of the opposite parity from the other
    // three, so a second crop register has to be read.
    const ULONG vdelay_crop = Peek(field == 2 ? reg::O_CROP : reg::E_CROP);
    return Scaler{
        Peek(reg::E_HACTIVE_LO + rest) | (crop & 3) << 8,
        Peek(reg::E_VACTIVE_LO + rest) | ((crop >> 4) & 3) << 8,
        Peek(reg::E_HDELAY_LO + rest) | ((crop >> 2) & 3) << 8,
        Peek(field == 2 ? reg::O_VDELAY_LO : reg::E_VDELAY_LO) | ((vdelay_crop >> 6) & 3) << 8,
        Peek(reg::E_HSCALE_HI + rest) << 8 | Peek(reg::E_HSCALE_LO + rest),
        (Peek(reg::E_VSCALE_HI + rest) & 0x1F) << 8 | Peek(reg::E_VSCALE_LO + rest),
        Peek(reg::E_VTC + rest) & 3,
        (Peek(reg::E_SCLOOP + rest) >> 3) & 3,
    };
  }
};

// One golden row: the crop and output given to the scaler of `field`, and the registers expected
// afterwards.
struct ScalerCase {
  const char* name;
  int decoder_format;
  int field;
  Rect crop;
  Rect output;
  Scaler expected;
};

TEST_F(FieldTest, ScalerGoldenValues) {
  // The horizontal scale of the NTSC rows follows (730 / width - 1) * 4096: width 320 gives
  // 1.28125 * 4096 = 5248, and 640 gives 576. The uncropped PAL rows fit 914 in place of 730,
  // rounded down: 768 gives 778. A vertical scale is negative in 13 bits: halving 240 lines to 120
  // is -512, read back as 8192 - 512 = 7680.
  const ScalerCase cases[] = {
      {"NTSC 320x240", 1, 2, {0, 0, 320, 240}, {0, 0, 320, 240}, {320, 500, 66, 26, 5248, 0, 1, 0}},
      {"NTSC 640x240 field", 1, 1, {0, 0, 640, 240}, {0, 0, 640, 240}, {640, 500, 130, 26, 576, 0, 0, 0}},
      {"NTSC 160x120", 2, 2, {0, 0, 160, 120}, {0, 0, 160, 120}, {160, 500, 34, 28, 14592, 7680, 2, 0}},
      {"PAL 768x288", 3, 2, {0, 0, 768, 288}, {0, 0, 768, 288}, {768, 576, 160, 32, 778, 0, 0, 0}},
      {"PAL 352x288", 5, 1, {0, 0, 352, 288}, {0, 0, 352, 288}, {352, 576, 74, 32, 6539, 0, 1, 0}},
      {"PAL 176x112", 3, 1, {0, 0, 176, 112}, {0, 0, 176, 112}, {176, 576, 38, 36, 17175, 7406, 3, 0}},
      {"SECAM 80x60 cropped", 6, 2, {8, 4, 328, 244}, {0, 0, 80, 60}, {72, 576, 28, 74, 38935, 6281, 3, 3}},
  };
  for (const ScalerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts the row from power-on registers, so a value left by the previous row can't satisfy
    // this one.
    chip_.Reset();
    FieldScaler scaler(base(), c.field);
    scaler.SetDecoderFormat(c.decoder_format);
    ASSERT_EQ(scaler.SetCrop(c.crop), 0);
    ASSERT_EQ(scaler.ApplyOutput(c.output), 0);
    EXPECT_EQ(ReadScaler(c.field), c.expected);
    EXPECT_EQ(scaler.GetOutput(), c.output);
  }
}

// Width and height are exceeded separately, by two each, so either check failing on its own shows
// up. The mark is taken after SetCrop, whose own writes would otherwise be counted.
TEST_F(FieldTest, OutputLargerThanTheCropIsRefusedUntouched) {
  FieldScaler scaler(base(), 2);
  scaler.SetCrop({0, 0, 320, 240});
  const auto mark = Mark();
  EXPECT_EQ(scaler.ApplyOutput({0, 0, 322, 240}), 1);
  EXPECT_EQ(scaler.ApplyOutput({0, 0, 320, 242}), 1);
  EXPECT_EQ(WritesSince(mark), 0u);
}

struct ColorCase {
  const char* name;
  ULONG compression;
  ULONG bit_count;
  LONG index;
  ULONG code;
  ULONG byte_swap;
};

// The chip isn't reset between rows, so stale bits must be overwritten: UYVY sets the byte swap
// and Y41P, right after it, expects it clear. Some formats share a chip code, so the index is what
// tells them apart: YV12 and I420 both use code 8. An unknown format is still accepted, with index
// -1 and code 7.
TEST_F(FieldTest, ColorFormatsPickTheChipsCodeAndSwap) {
  const ColorCase cases[] = {
      {"RGB32", kCompressionRgb, 32, 0, 0, 0},  {"RGB24", kCompressionRgb, 24, 1, 1, 0},
      {"RGB555", kCompressionRgb, 16, 3, 3, 0}, {"bit fields 16", kCompressionBitFields, 16, 3, 3, 0},
      {"RGB8", kCompressionRgb, 8, 7, 7, 0},    {"YUY2", FourCc("YUY2"), 16, 4, 4, 0},
      {"UYVY", FourCc("UYVY"), 16, 13, 4, 1},   {"Y41P", FourCc("Y41P"), 12, 5, 5, 0},
      {"YVU9", FourCc("YVU9"), 9, 10, 9, 0},    {"YV12", FourCc("YV12"), 12, 11, 8, 0},
      {"I420", FourCc("I420"), 12, 15, 8, 0},   {"RAW", FourCc("RAW "), 8, 14, 14, 0},
      {"VBI", kCompressionVbi, 8, 12, 7, 0},    {"unknown", FourCc("ABCD"), 16, -1, 7, 0},
  };
  for (int field : {1, 2}) {
    for (const ColorCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " field " + std::to_string(field));
      FieldFormat format(base(), field);
      ASSERT_EQ(format.SetColorFormat(c.compression, c.bit_count), 0);
      EXPECT_EQ(format.GetFormatIndex(), c.index);
      // Both fields share the two colour registers: field 1 has the high nibble of COLOR_FMT and
      // bit 1 of COLOR_CTL, field 2 the low nibble and bit 0.
      const ULONG shift = field == 1 ? 4 : 0;
      EXPECT_EQ((Peek(reg::COLOR_FMT) >> shift) & 0xF, c.code);
      EXPECT_EQ((Peek(reg::COLOR_CTL) >> (field == 1 ? 1 : 0)) & 1, c.byte_swap);
    }
  }
}

// Construction alone sets the vertical delay of both parities, 26 for format 1 and 32 for format
// 3. The two objects write the same registers, so the latest call decides what is read.
TEST_F(FieldTest, VbiFormatSetsPacketAndDelays) {
  VbiFormat ntsc(base(), 2, 1);
  EXPECT_EQ(Peek(reg::E_VDELAY_LO), 26u);
  EXPECT_EQ(Peek(reg::O_VDELAY_LO), 26u);
  VbiFormat pal(base(), 1, 3);
  EXPECT_EQ(Peek(reg::E_VDELAY_LO), 32u);
  EXPECT_EQ(Peek(reg::O_VDELAY_LO), 32u);
  ASSERT_EQ(pal.ApplyOutput({0, 0, 2000, 18}), 0);  // 500 dwords a line
  EXPECT_EQ(Peek(reg::VBI_PACK_SIZE), 500u & 0xFF);
  EXPECT_EQ(Peek(reg::VBI_PACK_DEL), 1u);
  // Width 1600 is 400 dwords, one more bit than the 8-bit size register holds: 144 goes there and
  // the ninth bit into bit 0 of VBI_PACK_DEL. The left edge, 4, goes in from bit 2 up.
  ASSERT_EQ(ntsc.ApplyOutput({4, 0, 1604, 12}), 0);
  EXPECT_EQ(Peek(reg::VBI_PACK_SIZE), 400u & 0xFF);
  EXPECT_EQ(Peek(reg::VBI_PACK_DEL), (4u << 2) | 1u);
}

// Builds a video format with rows padded to whole dwords: 322 pixels of 24 bits are 966 bytes, so
// the stride is 968. Height may be negative, and the image size uses its magnitude; width must be
// positive.
FormatRecord VideoFormat(LONG width, LONG height, ULONG compression, ULONG bit_count) {
  FormatRecord format;
  format.kind = FormatKind::kVideoInfo;
  format.width = width;
  format.height = height;
  format.pixel_width = width;
  format.compression = compression;
  format.bit_count = bit_count;
  format.stride = (bit_count * static_cast<ULONG>(width) / 8 + 3) & ~3u;
  format.image_size = format.stride * static_cast<ULONG>(height < 0 ? -height : height);
  return format;
}

class ChannelTest : public FieldTest {
 protected:
  PoolPtr<VideoChannel> Make(ChannelKind kind, const FormatRecord& format, int stream) {
    return VideoChannel::Create(base(), sharing_, kind, format, stream, nullptr, 1);
  }
  // Holds field1_channel_exists, set while a field 1 channel lives. The channels are locals of the
  // tests, so they are gone before this member is.
  ChannelSharing sharing_;
};

TEST_F(ChannelTest, PreviewFieldPreparesBothFieldsUnlessCaptureHoldsField1) {
  const FormatRecord yuy2 = VideoFormat(320, 240, FourCc("YUY2"), 16);
  auto preview = Make(ChannelKind::kSingleField2, yuy2, 1);
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->field_flag(), 2);
  EXPECT_EQ(preview->Prepare(1), 1);  // not open yet
  ASSERT_EQ(preview->Open(), 0);
  EXPECT_EQ(preview->Open(), 1);
  ASSERT_EQ(preview->Prepare(1), 0);
  const Scaler expected{320, 500, 66, 26, 5248, 0, 1, 0};
  EXPECT_EQ(ReadScaler(2), expected);
  EXPECT_EQ(ReadScaler(1), expected);  // no capture channel: field 1 scaled the same
  // Code 4, YUY2, in both nibbles: the colour format too was set for both fields.
  EXPECT_EQ(Peek(reg::COLOR_FMT), 0x44u);

  // Clears what the first Prepare left in the field 1 registers, so power-on values afterwards
  // prove that the second one skipped them. The capture channel is neither opened nor prepared;
  // its existence is enough.
  chip_.Reset();
  auto capture = Make(ChannelKind::kSingleField1, VideoFormat(160, 120, kCompressionRgb, 24), 0);
  ASSERT_NE(capture, nullptr);
  EXPECT_TRUE(sharing_.field1_channel_exists);
  ASSERT_EQ(preview->Prepare(1), 0);
  EXPECT_EQ(ReadScaler(2), expected);
  EXPECT_EQ(Peek(reg::O_HACTIVE_LO), zun::sim::Bt878::PowerOnValue(reg::O_HACTIVE_LO));  // field 1 left alone
  capture.reset();
  EXPECT_FALSE(sharing_.field1_channel_exists);
}

// Video uses the low two bits of CAP_CTL and VBI the next two. Stopping returns the channel to
// open, not closed; once closed, another Close or Stop is refused.
TEST_F(ChannelTest, StartAndStopDriveTheCaptureBits) {
  auto preview = Make(ChannelKind::kSingleField2, VideoFormat(320, 240, FourCc("YUY2"), 16), 1);
  ASSERT_EQ(preview->Open(), 0);
  ASSERT_EQ(preview->Prepare(1), 0);
  ASSERT_EQ(preview->Start(), 0);
  EXPECT_EQ(preview->state(), ChannelState::kRunning);
  EXPECT_EQ(Peek(reg::CAP_CTL), 0x3u);  // the chip captures both fields
  ASSERT_EQ(preview->Stop(), 0);
  EXPECT_EQ(Peek(reg::CAP_CTL), 0x0u);
  EXPECT_EQ(preview->state(), ChannelState::kOpen);
  ASSERT_EQ(preview->Close(), 0);
  EXPECT_EQ(preview->Close(), 1);
  EXPECT_EQ(preview->Stop(), 1);

  auto vbi_format = VideoFormat(1600, 12, kCompressionVbi, 8);
  // VideoFormat marks its result as video, so the kind has to be changed for a VBI channel.
  vbi_format.kind = FormatKind::kVbi;
  auto vbi = Make(ChannelKind::kVbi, vbi_format, 2);
  ASSERT_EQ(vbi->Open(), 0);
  ASSERT_EQ(vbi->Prepare(1), 0);
  EXPECT_EQ(Peek(reg::VBI_PACK_SIZE), 400u & 0xFF);
  ASSERT_EQ(vbi->Start(), 0);
  EXPECT_EQ(Peek(reg::CAP_CTL), 0xCu);
  EXPECT_TRUE(vbi->vbi_header_changed());
  vbi->CompleteField(1);
  EXPECT_EQ(vbi->field_flag(), 1);
}

// A 480-line frame is two fields of 240 lines, so both must match the golden NTSC 640x240 row.
TEST_F(ChannelTest, InterleavedFramePreparesHalfHeightFields) {
  auto frame = Make(ChannelKind::kInterleaved, VideoFormat(640, 480, kCompressionRgb, 24), 0);
  ASSERT_EQ(frame->Open(), 0);
  ASSERT_EQ(frame->Prepare(1), 0);
  const Scaler expected{640, 500, 130, 26, 576, 0, 0, 0};
  EXPECT_EQ(ReadScaler(1), expected);
  EXPECT_EQ(ReadScaler(2), expected);
  EXPECT_EQ(frame->field_flag(), 0);
  ASSERT_EQ(frame->Start(), 0);
  EXPECT_EQ(Peek(reg::CAP_CTL), 0x3u);
}

// Fails the first, second and third allocation of a creation in turn. A field 1 flag left set by a
// failed creation would make later previews leave that field unprepared.
TEST_F(ChannelTest, AllocationFailureLeavesNothingBehind) {
  for (std::uint64_t n = 1; n <= 3; ++n) {
    zun::kernel::FailNthPoolAllocation(n);
    EXPECT_EQ(Make(ChannelKind::kSingleField1, VideoFormat(320, 240, kCompressionRgb, 24), 0), nullptr) << n;
    EXPECT_FALSE(sharing_.field1_channel_exists);
  }
  // Zero matches no allocation, so no failure stays armed for later tests.
  zun::kernel::FailNthPoolAllocation(0);
}

}  // namespace
}  // namespace zun::driver
