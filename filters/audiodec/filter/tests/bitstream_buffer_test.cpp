#include "qeladec/bitstream_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using zun::audiodec::BitstreamBuffer;
using zun::audiodec::Mpeg1FrameLength;
using zun::audiodec::ParseMpeg1PacketHeader;
using Bytes = std::vector<std::uint8_t>;

// A frame of `length` bytes behind a header whose second byte is `form` and third `rate`.
Bytes Frame(std::uint8_t form, std::uint8_t rate_byte) {
  const std::uint8_t header[3] = {0xFF, form, rate_byte};
  Bytes frame(static_cast<std::size_t>(Mpeg1FrameLength(header)), 0x11);
  frame[0] = 0xFF;
  frame[1] = form;
  frame[2] = rate_byte;
  return frame;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(BitstreamBufferTest, FrameLengthOfTheThreeSearchedForms) {
  struct Case {
    std::uint8_t form;
    std::uint8_t rate_byte;
    int length;
  };
  for (const Case c : {Case{0xFD, 0xA4, 576},   // Layer II, 192 kbit/s, 48 kHz
                       Case{0xFC, 0x80, 417},   // Layer II with CRC, 128 kbit/s, 44.1 kHz
                       Case{0xFC, 0x82, 418},   // the same with padding
                       Case{0xFF, 0x84, 256},   // Layer I, 256 kbit/s, 48 kHz
                       Case{0xFF, 0x86, 260},   // Layer I with padding: one slot of four bytes
                       Case{0xFE, 0x84, 0},     // Layer I with CRC is not searched for
                       Case{0xFB, 0x84, 0},     // Layer III
                       Case{0xF5, 0x84, 0},     // MPEG-2
                       Case{0xFD, 0x04, 0},     // free format
                       Case{0xFD, 0xF4, 0},     // forbidden bit rate
                       Case{0xFD, 0x8C, 0}}) {  // reserved sampling frequency
    const std::uint8_t header[3] = {0xFF, c.form, c.rate_byte};
    EXPECT_EQ(Mpeg1FrameLength(header), c.length) << std::hex << int{c.form} << " " << int{c.rate_byte};
  }
}

TEST(BitstreamBufferTest, FindsOnlyFramesConfirmedByTheNextHeader) {
  const Bytes a = Frame(0xFD, 0xA4);
  const Bytes b = Frame(0xFC, 0xA4);
  BitstreamBuffer buffer;
  // Junk, a frame whose successor is not at its length, then two good frames.
  const Bytes broken(100, 0x00);
  Bytes stream = Join({Bytes{0x12, 0xFF, 0x34}, Bytes(a.begin(), a.begin() + 200), broken, a, b, a});
  buffer.Append(stream);
  ASSERT_TRUE(buffer.FindFrame());
  EXPECT_EQ(buffer.Buffered(), stream.size() - 3 - 200 - 100);
  EXPECT_EQ(buffer.FrameLength(), 576u);
  buffer.ConsumeFrame();
  ASSERT_TRUE(buffer.FindFrame());
  buffer.ConsumeFrame();
  // The last frame waits for a header after it...
  EXPECT_FALSE(buffer.FindFrame());
  EXPECT_EQ(buffer.Buffered(), a.size());
  // ...or for the end of the stream.
  ASSERT_TRUE(buffer.FindLastFrame());
  buffer.ConsumeFrame();
  EXPECT_EQ(buffer.Buffered(), 0u);
}

TEST(BitstreamBufferTest, AppendTakesWhatFitsAndKeepsTheUnreadBytes) {
  BitstreamBuffer buffer;
  const Bytes big(zun::audiodec::kBitstreamBufferBytes + 500, 0x00);
  EXPECT_EQ(buffer.Append(big), zun::audiodec::kBitstreamBufferBytes);
  EXPECT_EQ(buffer.Append(big), 0u);
  // Nothing is a frame: the search drops all but the last two bytes.
  EXPECT_FALSE(buffer.FindFrame());
  EXPECT_EQ(buffer.Buffered(), 2u);
  EXPECT_EQ(buffer.Append(big), zun::audiodec::kBitstreamBufferBytes - 2);
}

TEST(BitstreamBufferTest, PacketHeaderFieldsAndBounds) {
  struct Case {
    const char* name;
    Bytes packet;
    std::size_t payload_offset;  // 0: refused
    std::size_t payload_size;
  };
  const Bytes payload = {0xFF, 0xFD, 0xC4, 0x00};
  auto packet = [&](const Bytes& fields, std::size_t length_extra = 0) {
    const std::size_t length = fields.size() + payload.size() + length_extra;
    Bytes bytes = {0x00, 0x00, 0x01, 0xC0, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    for (const std::uint8_t byte : fields) bytes.push_back(byte);
    for (const std::uint8_t byte : payload) bytes.push_back(byte);
    return bytes;
  };
  const std::vector<Case> cases = {
      {"no time stamp", packet({0x0F}), 7, 4},
      {"stuffing, STD buffer and PTS", packet({0xFF, 0xFF, 0x40, 0x20, 0x21, 0, 1, 0, 1}), 15, 4},
      {"PTS and DTS", packet({0x31, 0, 1, 0, 1, 0x11, 0, 1, 0, 1}), 16, 4},
      {"bad field", packet({0x50}), 0, 0},
      {"length past the sample", packet({0x0F}, 100), 7, 4},
      {"PTS cut short", Bytes{0x00, 0x00, 0x01, 0xC0, 0x00, 0x03, 0x21, 0x00, 0x01}, 0, 0},
      {"only stuffing", Bytes{0x00, 0x00, 0x01, 0xC0, 0x00, 0x02, 0xFF, 0xFF}, 0, 0},
      {"shorter than a header", Bytes{0x00, 0x00, 0x01}, 0, 0},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseMpeg1PacketHeader(c.packet);
    if (c.payload_offset == 0) {
      EXPECT_FALSE(parsed) << c.name;
      continue;
    }
    ASSERT_TRUE(parsed) << c.name;
    EXPECT_EQ(parsed->data(), c.packet.data() + c.payload_offset) << c.name;
    EXPECT_EQ(parsed->size(), c.payload_size) << c.name;
  }
}

}  // namespace
