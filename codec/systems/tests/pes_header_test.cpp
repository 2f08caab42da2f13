// PES and MPEG-1 packet headers read: each form with and without time stamps, where the
// payload starts, and the headers refused because a field runs past the bytes or disagrees.
#include "systems/pes_header.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "systems/time_stamp.h"

namespace zun::systems {
namespace {

using ByteVector = std::vector<std::uint8_t>;

constexpr std::uint64_t kPts = 0x123456789ull;
constexpr std::uint64_t kDts = 0x012345678ull;

void Append(ByteVector& out, const TimeStampField& field) {
  out.insert(out.end(), field.begin(), field.end());
}

// An MPEG-2 PES packet of `stream_id`: the flags of its time stamps, `extra` header bytes
// (stuffing) after them, then `payload` bytes of 0xAA.
ByteVector Mpeg2Packet(std::uint8_t stream_id, int pts_dts_flags, std::size_t extra = 0, std::size_t payload = 10) {
  ByteVector out = {0x00, 0x00, 0x01, stream_id, 0x00, 0x00, 0x84, static_cast<std::uint8_t>(pts_dts_flags << 6), 0};
  if (pts_dts_flags == 2) Append(out, EncodeTimeStamp(kPrefixPtsOnly, kPts));
  if (pts_dts_flags == 3) {
    Append(out, EncodeTimeStamp(kPrefixPtsWithDts, kPts));
    Append(out, EncodeTimeStamp(kPrefixDts, kDts));
  }
  out.resize(out.size() + extra, 0xFF);
  out[8] = static_cast<std::uint8_t>(out.size() - kPesMpeg2HeaderStart);
  out.resize(out.size() + payload, 0xAA);
  const std::size_t length = out.size() - kPesPrefixSize;
  out[4] = static_cast<std::uint8_t>(length >> 8);
  out[5] = static_cast<std::uint8_t>(length);
  return out;
}

// An MPEG-1 packet: `stuffing` bytes, the STD buffer fields when `buffer`, then the time
// stamps of `flags` (2, 3, or 0 for the byte 0x0F) and 10 payload bytes.
ByteVector Mpeg1Packet(std::uint8_t stream_id, std::size_t stuffing, bool buffer, int flags) {
  ByteVector out = {0x00, 0x00, 0x01, stream_id, 0x00, 0x00};
  out.resize(out.size() + stuffing, 0xFF);
  if (buffer) out.insert(out.end(), {0x60, 0x2E});
  if (flags == 2) Append(out, EncodeTimeStamp(kPrefixPtsOnly, kPts));
  if (flags == 3) {
    Append(out, EncodeTimeStamp(kPrefixPtsWithDts, kPts));
    Append(out, EncodeTimeStamp(kPrefixDts, kDts));
  }
  if (flags == 0) out.push_back(0x0F);
  out.resize(out.size() + 10, 0xAA);
  out[5] = static_cast<std::uint8_t>(out.size() - kPesPrefixSize);
  return out;
}

TEST(PesHeader, ReadsEachFormWithItsTimeStampsAndPayload) {
  struct Case {
    std::string name;
    ByteVector packet;
    PesForm form;
    int flags;
    std::optional<std::uint64_t> pts, dts;
    std::size_t payload_offset;
  } cases[] = {
      {"MPEG-2 video, no stamps", Mpeg2Packet(0xE0, 0), PesForm::kMpeg2, 0, {}, {}, 9},
      {"MPEG-2 video, PTS", Mpeg2Packet(0xE0, 2), PesForm::kMpeg2, 2, kPts, {}, 14},
      {"MPEG-2 video, PTS and DTS", Mpeg2Packet(0xE1, 3), PesForm::kMpeg2, 3, kPts, kDts, 19},
      {"MPEG-2 audio, PTS and header stuffing", Mpeg2Packet(0xC0, 2, 3), PesForm::kMpeg2, 2, kPts, {}, 17},
      {"MPEG-2 private stream 1", Mpeg2Packet(0xBD, 2), PesForm::kMpeg2, 2, kPts, {}, 14},
      {"MPEG-2, the payload empty", Mpeg2Packet(0xE0, 2, 0, 0), PesForm::kMpeg2, 2, kPts, {}, 14},
      {"MPEG-1, 0x0F", Mpeg1Packet(0xE0, 0, false, 0), PesForm::kMpeg1, 0, {}, {}, 7},
      {"MPEG-1, buffer and PTS", Mpeg1Packet(0xC0, 0, true, 2), PesForm::kMpeg1, 2, kPts, {}, 13},
      {"MPEG-1, stuffing, buffer, PTS and DTS", Mpeg1Packet(0xE0, 3, true, 3), PesForm::kMpeg1, 3, kPts, kDts, 21},
      {"padding", {0x00, 0x00, 0x01, 0xBE, 0x00, 0x02, 0xFF, 0xFF}, PesForm::kHeaderless, 0, {}, {}, 6},
      {"private stream 2", {0x00, 0x00, 0x01, 0xBF, 0x00, 0x01, 0x80}, PesForm::kHeaderless, 0, {}, {}, 6},
  };
  for (const Case& c : cases) {
    const auto header = ParsePesHeader(c.packet);
    ASSERT_TRUE(header) << c.name;
    EXPECT_EQ(header->stream_id, c.packet[3]) << c.name;
    EXPECT_EQ(header->packet_length, (c.packet[4] << 8 | c.packet[5])) << c.name;
    EXPECT_EQ(header->form, c.form) << c.name;
    EXPECT_EQ(header->pts_dts_flags, c.flags) << c.name;
    EXPECT_EQ(header->pts, c.pts) << c.name;
    EXPECT_EQ(header->dts, c.dts) << c.name;
    EXPECT_EQ(header->payload_offset, c.payload_offset) << c.name;
  }
}

TEST(PesHeader, RefusesFieldsPastTheBytesAndDisagreeingStamps) {
  auto changed = [](ByteVector packet, std::size_t at, std::uint8_t value) {
    packet[at] = value;
    return packet;
  };
  const ByteVector pts = Mpeg2Packet(0xE0, 2);
  const ByteVector both = Mpeg2Packet(0xE0, 3);
  const ByteVector mpeg1 = Mpeg1Packet(0xE0, 0, true, 2);
  struct Case {
    std::string name;
    ByteVector packet;
  } cases[] = {
      {"no start code prefix", changed(pts, 2, 0x02)},
      {"cut in the prefix", ByteVector(pts.begin(), pts.begin() + 5)},
      {"cut before the data length", ByteVector(pts.begin(), pts.begin() + 8)},
      {"cut in the header data", ByteVector(pts.begin(), pts.begin() + 12)},
      {"the forbidden stamp flags", changed(pts, 7, 0x40)},
      {"a PTS flag over a short header", changed(Mpeg2Packet(0xE0, 0, 3), 7, 0x80)},
      {"a PTS with the PTS-and-DTS prefix", changed(pts, 9, static_cast<std::uint8_t>(pts[9] | 0x10))},
      {"a DTS with a PTS prefix", changed(both, 14, static_cast<std::uint8_t>(both[14] | 0x20))},
      {"PTS and DTS flags over room for one", changed(pts, 7, 0xC0)},
      {"MPEG-1 cut in its PTS", ByteVector(mpeg1.begin(), mpeg1.begin() + 11)},
      {"MPEG-1 stamp past its packet length", changed(mpeg1, 5, 4)},
      {"MPEG-2 header data past its packet length", changed(pts, 5, 6)},
      {"MPEG-1 only stuffing", ByteVector{0x00, 0x00, 0x01, 0xE0, 0x00, 0x03, 0xFF, 0xFF, 0xFF}},
      {"MPEG-1 neither a stamp nor 0x0F", changed(Mpeg1Packet(0xE0, 0, false, 0), 6, 0x1F)},
  };
  for (const Case& c : cases) EXPECT_FALSE(ParsePesHeader(c.packet)) << c.name;
}

TEST(PesHeader, AStampWithAClearedMarkerIsNotRead) {
  for (const std::size_t marker : {9u, 11u, 13u}) {
    ByteVector packet = Mpeg2Packet(0xE0, 3);
    packet[marker] &= 0xFE;
    const auto header = ParsePesHeader(packet);
    ASSERT_TRUE(header) << marker;
    EXPECT_FALSE(header->pts) << marker;
    EXPECT_EQ(header->dts, kDts) << marker;
    EXPECT_EQ(header->payload_offset, 19u);
  }
}

}  // namespace
}  // namespace zun::systems
