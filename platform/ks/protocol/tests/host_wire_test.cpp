// The device host's frames byte by byte: every frame's encoding, decoders reading back what
// the encoders wrote, and decoders refusing what is not a frame.
#include "ks/host_wire.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using zun::ks::FrameHeader;

// Each row sets an encoder's output beside bytes written out by hand. Four of the frames begin
// with their own four letters and go on with 32-bit fields, lowest byte first; the bare length has
// no letters, so 0x0A0B0C0D is just 0D 0C 0B 0A. A negative status travels as its two's
// complement: -2 becomes FE FF FF FF.
TEST(HostWireTest, EveryFrameIsLittleEndianByteForByte) {
  const struct {
    const char* frame;
    Bytes encoded;
    Bytes expected;
  } cases[] = {
      {"request",
       zun::ks::EncodeRequestHeader({2, 0x28, 0x01020304}),
       {'Z', 'K', 'S', 'P', 2, 0, 0, 0, 0x28, 0, 0, 0, 4, 3, 2, 1}},
      {"reply",
       zun::ks::EncodeReplyHeader({static_cast<LONG>(0xC000009Du), 7, 0x148}),
       {'Z', 'K', 'S', 'R', 0x9D, 0, 0, 0xC0, 7, 0, 0, 0, 0x48, 1, 0, 0}},
      {"capture request",
       zun::ks::EncodeCaptureRequest({zun::ks::kCaptureRequestStream, 1, 0x90}),
       {'Z', 'K', 'S', 'C', 1, 0, 0, 0, 1, 0, 0, 0, 0x90, 0, 0, 0}},
      {"capture reply", zun::ks::EncodeCaptureReply(-2), {'Z', 'K', 'S', 'D', 0xFE, 0xFF, 0xFF, 0xFF}},
      {"length", zun::ks::EncodeLength(0x0A0B0C0D), {0x0D, 0x0C, 0x0B, 0x0A}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.encoded, c.expected) << c.frame;

  // The frame header carries no letters and mixes widths: four 32-bit fields, then four 64-bit
  // ones, 48 bytes in all. Fields made of different byte values, such as 0x11223344, would show a
  // swapped byte order.
  FrameHeader frame;
  frame.data_used = 0x11223344;
  frame.options = 0x110;
  frame.frame_flags = 2;
  frame.reserved = 0;
  frame.presentation_time = 0x0102030405060708;
  // 333667 is 0x051763, so the field starts with 63 17 05 and the other five bytes are zero.
  frame.duration = 333667;
  // -1 sets all eight bytes to FF; the drop count below puts 01 in the first byte and 7F in the
  // last, which checks both ends of a 64-bit field.
  frame.picture_number = -1;
  frame.drop_count = 0x7F00000000000001;
  const Bytes expected = {0x44, 0x33, 0x22, 0x11, 0x10, 0x01, 0,    0,    2,    0,    0,    0, 0, 0, 0, 0,
                          8,    7,    6,    5,    4,    3,    2,    1,    0x63, 0x17, 0x05, 0, 0, 0, 0, 0,
                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 1,    0,    0,    0, 0, 0, 0, 0x7F};
  EXPECT_EQ(zun::ks::EncodeFrameHeader(frame), expected);
}

// Every decode is an ASSERT, because the field checks after it mean nothing when the decoder
// refused the bytes.
TEST(HostWireTest, DecodersReadBackWhatTheEncodersWrote) {
  zun::ks::RequestHeader request;
  ASSERT_TRUE(zun::ks::DecodeRequestHeader(zun::ks::EncodeRequestHeader({1, 24, 328}), &request));
  EXPECT_EQ(request.device, 1u);
  EXPECT_EQ(request.property_length, 24u);
  EXPECT_EQ(request.data_length, 328u);

  zun::ks::ReplyHeader reply;
  // The negative status shows that the sign survives the trip through unsigned bytes.
  ASSERT_TRUE(zun::ks::DecodeReplyHeader(zun::ks::EncodeReplyHeader({-5, 40, 40}), &reply));
  EXPECT_EQ(reply.status, -5);
  EXPECT_EQ(reply.bytes, 40u);
  EXPECT_EQ(reply.data_length, 40u);

  zun::ks::CaptureRequest capture;
  ASSERT_TRUE(zun::ks::DecodeCaptureRequest(zun::ks::EncodeCaptureRequest({3, 2, 0}), &capture));
  EXPECT_EQ(capture.kind, 3u);
  EXPECT_EQ(capture.argument, 2u);
  EXPECT_EQ(capture.format_length, 0u);

  NTSTATUS status = 0;
  // -1073741811 is 0xC000000D, the value of STATUS_INVALID_PARAMETER, so a real failure code is
  // read back.
  ASSERT_TRUE(zun::ks::DecodeCaptureReply(zun::ks::EncodeCaptureReply(-1073741811), &status));
  EXPECT_EQ(status, -1073741811);

  FrameHeader frame;
  frame.data_used = 153600;
  frame.presentation_time = -7;
  // 1 << 40 has its only bit in the upper half of the field and would come back as 0 if just 32
  // bits were carried.
  frame.picture_number = 1LL << 40;
  frame.drop_count = 3;
  FrameHeader read;
  ASSERT_TRUE(zun::ks::DecodeFrameHeader(zun::ks::EncodeFrameHeader(frame), &read));
  EXPECT_EQ(read.data_used, frame.data_used);
  EXPECT_EQ(read.presentation_time, -7);
  EXPECT_EQ(read.picture_number, 1LL << 40);
  EXPECT_EQ(read.drop_count, 3);
}

// Bytes that are not a frame: cut short, a byte too many, another frame's magic, lengths
// beyond the bounds.
TEST(HostWireTest, DecodersRefuseWhatIsNotAFrame) {
  // Takes its argument by value, so the shared request stays whole for the other rows.
  auto cut = [](Bytes bytes) {
    bytes.pop_back();
    return bytes;
  };
  auto longer = [](Bytes bytes) {
    bytes.push_back(0);
    return bytes;
  };
  const Bytes request = zun::ks::EncodeRequestHeader({1, 24, 24});
  // A reply header is 16 bytes, as a request header is, so passing one for the other leaves the
  // magic as the mismatch.
  const Bytes reply = zun::ks::EncodeReplyHeader({0, 0, 24});
  zun::ks::RequestHeader request_header;
  zun::ks::ReplyHeader reply_header;
  zun::ks::CaptureRequest capture_request;
  FrameHeader frame;
  NTSTATUS status = 0;
  ULONG length = 0;
  const struct {
    const char* what;
    // The rows only store the calls. They hold references to the locals above and run in the loop
    // at the end of the test, while those locals still exist.
    std::function<bool()> decode;
  } refused[] = {
      {"short request", [&] { return zun::ks::DecodeRequestHeader(cut(request), &request_header); }},
      {"long request", [&] { return zun::ks::DecodeRequestHeader(longer(request), &request_header); }},
      {"reply as request", [&] { return zun::ks::DecodeRequestHeader(reply, &request_header); }},
      {"request as reply", [&] { return zun::ks::DecodeReplyHeader(request, &reply_header); }},
      {"property beyond the bound",
       [&] {
         // One more than the bound is the smallest length that has to be refused; the encoder
         // writes it without complaint, so the check lies with the decoder.
         return zun::ks::DecodeRequestHeader(zun::ks::EncodeRequestHeader({1, zun::ks::kMaxBufferLength + 1, 0}),
                                             &request_header);
       }},
      {"data beyond the bound",
       [&] {
         // The property length of 24 is the size of a KSPROPERTY and is acceptable, which leaves
         // the data length as the reason for the refusal.
         return zun::ks::DecodeRequestHeader(zun::ks::EncodeRequestHeader({1, 24, zun::ks::kMaxBufferLength + 1}),
                                             &request_header);
       }},
      {"reply data beyond the bound",
       [&] {
         return zun::ks::DecodeReplyHeader(zun::ks::EncodeReplyHeader({0, 0, zun::ks::kMaxBufferLength + 1}),
                                           &reply_header);
       }},
      {"format beyond the bound",
       [&] {
         return zun::ks::DecodeCaptureRequest(
             zun::ks::EncodeCaptureRequest({1, 0, zun::ks::kMaxCaptureFormatLength + 1}), &capture_request);
       }},
      {"analog input data beyond the bound",
       [&] {
         // In an analog input request the argument is the length of the data that follows the
         // format, so it has a bound of its own. The format length of 64 is one KSDATAFORMAT and
         // passes.
         return zun::ks::DecodeCaptureRequest(zun::ks::EncodeCaptureRequest({zun::ks::kCaptureRequestAnalogInput,
                                                                             zun::ks::kMaxAnalogInputLength + 1, 64}),
                                              &capture_request);
       }},
      {"capture reply as capture request",
       [&] { return zun::ks::DecodeCaptureRequest(zun::ks::EncodeCaptureReply(0), &capture_request); }},
      {"short capture reply",
       [&] { return zun::ks::DecodeCaptureReply(cut(zun::ks::EncodeCaptureReply(0)), &status); }},
      {"property reply as capture reply",
       [&] { return zun::ks::DecodeCaptureReply(Bytes(reply.begin(), reply.begin() + 8), &status); }},
      {"frame beyond the bound",
       [&] {
         FrameHeader huge;
         huge.data_used = zun::ks::kMaxCaptureFrameLength + 1;
         return zun::ks::DecodeFrameHeader(zun::ks::EncodeFrameHeader(huge), &frame);
       }},
      {"short frame header", [&] { return zun::ks::DecodeFrameHeader(cut(zun::ks::EncodeFrameHeader({})), &frame); }},
      {"too many ranges",
       [&] { return zun::ks::DecodeRangeCount(zun::ks::EncodeLength(zun::ks::kMaxCaptureRanges + 1), &length); }},
      {"range shorter than its header",
       [&] { return zun::ks::DecodeRangeLength(zun::ks::EncodeLength(63), 64, &length); }},
      {"range beyond the bound",
       [&] {
         return zun::ks::DecodeRangeLength(zun::ks::EncodeLength(zun::ks::kMaxCaptureFormatLength + 1), 64, &length);
       }},
  };
  for (const auto& c : refused) EXPECT_FALSE(c.decode()) << c.what;
  // The bounds themselves are accepted: the largest count, and a range of exactly 64 bytes where
  // 63 was refused above.
  EXPECT_TRUE(zun::ks::DecodeRangeCount(zun::ks::EncodeLength(zun::ks::kMaxCaptureRanges), &length));
  EXPECT_TRUE(zun::ks::DecodeRangeLength(zun::ks::EncodeLength(64), 64, &length));
}

}  // namespace
