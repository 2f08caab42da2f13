/*
 * Holds the CRC, the 33-bit time stamps and the packet header to literal bytes, not merely to each
 * other. Time stamps and headers go both ways against the same literal, so an encoder and a
 * decoder that shared one mistake would still fail. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "systems/crc32.h"
#include "systems/time_stamp.h"
#include "systems/ts_packet.h"

namespace zun::systems {
namespace {

// The span does not own the characters, so the text must outlive it; string literals do.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(Crc32Mpeg2, MatchesTheCheckValueAndClosesASection) {
  EXPECT_EQ(Crc32Mpeg2(Bytes("123456789")), 0x0376E6E7u);
  EXPECT_EQ(Crc32Mpeg2({}), 0xFFFFFFFFu);
  // A PAT of one program with its CRC appended: the CRC over all of it is 0, and any
  // flipped bit makes it nonzero.
  std::vector<std::uint8_t> section{0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE1, 0x00};
  const std::uint32_t crc = Crc32Mpeg2(section);
  // The CRC goes in most significant byte first. Only in that order does running the CRC on over
  // its own four bytes bring it to 0.
  for (int shift = 24; shift >= 0; shift -= 8) section.push_back(static_cast<std::uint8_t>(crc >> shift));
  EXPECT_TRUE(SectionCrcValid(section));
  for (std::size_t i = 0; i < section.size(); ++i) {
    // The same XOR below restores the byte, so each pass has exactly one wrong bit.
    section[i] ^= 0x10;
    EXPECT_FALSE(SectionCrcValid(section)) << "byte " << i;
    section[i] ^= 0x10;
  }
}

TEST(TimeStamp, EncodesAndReadsBack) {
  struct Case {
    std::uint8_t prefix;
    std::uint64_t value;
    TimeStampField field;
  };
  // 90000 is 0x15F90. Its top three bits are 0, giving 0x21 with prefix 2 and the marker; the
  // middle fifteen are 2, giving 0x0005; the low fifteen are 0x5F90, giving 0xBF21. Each group is
  // shifted left by one to make room for its marker bit.
  const Case cases[] = {
      {kPrefixPtsOnly, 0, {0x21, 0x00, 0x01, 0x00, 0x01}},
      {kPrefixPtsOnly, 0x100000001ull, {0x29, 0x00, 0x01, 0x00, 0x03}},
      {kPrefixPtsWithDts, kTimeStampMask, {0x3F, 0xFF, 0xFF, 0xFF, 0xFF}},
      {kPrefixDts, 0x40008000ull, {0x13, 0x00, 0x03, 0x00, 0x01}},
      {kPrefixPtsOnly, 90000, {0x21, 0x00, 0x05, 0xBF, 0x21}},
  };
  for (const Case& c : cases) {
    const TimeStampField field = EncodeTimeStamp(c.prefix, c.value);
    EXPECT_EQ(field, c.field) << c.value;
    EXPECT_EQ(ReadTimeStamp(field.data()), c.value);
    EXPECT_TRUE(TimeStampMarkersSet(field.data()));
    EXPECT_EQ(field[0] >> 4, c.prefix);
  }
  // Values wrap at 2^33, as the clock does.
  EXPECT_EQ(ReadTimeStamp(EncodeTimeStamp(kPrefixPtsOnly, kTimeStampMask + 5).data()), 4u);
}

TEST(TimeStamp, ReadIgnoresPrefixAndMarkersAndChecksMarkers) {
  TimeStampField field = EncodeTimeStamp(kPrefixPtsOnly, 0x123456789ull & kTimeStampMask);
  const std::uint64_t value = ReadTimeStamp(field.data());
  // The three marker bits are bit 0 of bytes 0, 2 and 4.
  for (const std::size_t marker : {0u, 2u, 4u}) {
    TimeStampField cleared = field;
    cleared[marker] &= 0xFE;
    EXPECT_FALSE(TimeStampMarkersSet(cleared.data())) << marker;
    EXPECT_EQ(ReadTimeStamp(cleared.data()), value);
  }
  field[0] = static_cast<std::uint8_t>((field[0] & 0x0F) | 0xF0);
  EXPECT_EQ(ReadTimeStamp(field.data()), value);
}

TEST(TsPacket, HeaderWritesAndParsesBack) {
  TsHeader all;
  all.transport_error = true;
  all.payload_unit_start = true;
  all.priority = true;
  all.pid = 0x1FFF;
  all.scrambling = 3;
  all.adaptation_control = kAfcBoth;
  all.continuity = 15;
  TsHeader section_start;
  section_start.payload_unit_start = true;
  section_start.pid = kPidSdt;
  section_start.continuity = 10;
  TsHeader adaptation;
  adaptation.pid = 0x100;
  adaptation.adaptation_control = kAfcAdaptationOnly;
  adaptation.scrambling = 2;
  // In the last case 0xA0 is scrambling 2 in the top two bits, adaptation control 2 in the next
  // two and continuity 0.
  const std::pair<TsHeader, std::array<std::uint8_t, 4>> cases[] = {
      {TsHeader{}, {0x47, 0x00, 0x00, 0x10}},
      {all, {0x47, 0xFF, 0xFF, 0xFF}},
      {section_start, {0x47, 0x40, 0x11, 0x1A}},
      {adaptation, {0x47, 0x01, 0x00, 0xA0}},
  };
  for (const auto& [header, bytes] : cases) {
    std::array<std::uint8_t, 4> written{};
    WriteTsHeader(header, written.data());
    EXPECT_EQ(written, bytes) << header.pid;
    EXPECT_EQ(ParseTsHeader(bytes.data()), header) << header.pid;
  }
}

TEST(TsPacket, PayloadFollowsTheAdaptationField) {
  struct Case {
    int adaptation_control;
    std::uint8_t adaptation_length;
    std::size_t offset;  // 0: no payload
  };
  // With an adaptation field the payload starts at 4 + 1 + length: length 7 gives 12, and 182
  // gives 187, which leaves one byte. Length 183 fills the packet exactly, and 255 would run past
  // its end; both give an empty payload.
  const Case cases[] = {
      {kAfcPayloadOnly, 0xFF, 4},  // the byte after the header is payload, whatever it holds
      {kAfcBoth, 0, 5},
      {kAfcBoth, 7, 12},
      {kAfcBoth, 182, 187},
      {kAfcBoth, 183, 0},
      {kAfcBoth, 255, 0},
      {kAfcAdaptationOnly, 183, 0},
      {0, 0, 0},
  };
  for (const Case& c : cases) {
    std::array<std::uint8_t, kTsPacketSize> packet{};
    TsHeader header;
    header.adaptation_control = c.adaptation_control;
    WriteTsHeader(header, packet.data());
    packet[kTsHeaderSize] = c.adaptation_length;
    const std::span<const std::uint8_t> payload = TsPayload(packet.data(), ParseTsHeader(packet.data()));
    if (c.offset == 0) {
      EXPECT_TRUE(payload.empty()) << c.adaptation_control << " " << int{c.adaptation_length};
    } else {
      // Comparing addresses shows that the payload is a view into the packet, not a copy.
      EXPECT_EQ(payload.data(), packet.data() + c.offset) << int{c.adaptation_length};
      EXPECT_EQ(payload.size(), kTsPacketSize - c.offset);
    }
  }
}

}  // namespace
}  // namespace zun::systems
