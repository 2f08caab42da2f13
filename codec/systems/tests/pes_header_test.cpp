// PES and MPEG-1 packet headers read: each form with and without time stamps, where the
// payload starts, and the headers refused because a field runs past the bytes or disagrees.
#include "systems/pes_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "systems/time_stamp.h"

namespace zun::systems {
namespace {

using ByteVector = std::vector<std::uint8_t>;

// Bit 32 is set, so the 33rd and highest bit of a time stamp is exercised. A reader that kept only
// 32 bits would return 0x23456789.
constexpr std::uint64_t kPts = 0x123456789ull;
// Smaller than kPts, as a decoding time before its presentation time is, and different from it, so
// that swapped stamps show up in the checks.
constexpr std::uint64_t kDts = 0x012345678ull;

void Append(ByteVector& out, const TimeStampField& field) {
  out.insert(out.end(), field.begin(), field.end());
}

// An MPEG-2 PES packet of `stream_id`: the flags of its time stamps, `extra` header bytes
// (stuffing) after them, then `payload` bytes of 0xAA.
ByteVector Mpeg2Packet(std::uint8_t stream_id, int pts_dts_flags, std::size_t extra = 0, std::size_t payload = 10) {
  // Byte 6 is the '10' marker with the alignment flag 0x04, and byte 7 holds the stamp flags in
  // its top two bits: 2 gives 0x80, 3 gives 0xC0. Bytes 4, 5 and 8 are lengths, left 0 until the
  // sizes are known.
  ByteVector out = {0x00, 0x00, 0x01, stream_id, 0x00, 0x00, 0x84, static_cast<std::uint8_t>(pts_dts_flags << 6), 0};
  if (pts_dts_flags == 2) Append(out, EncodeTimeStamp(kPrefixPtsOnly, kPts));
  if (pts_dts_flags == 3) {
    Append(out, EncodeTimeStamp(kPrefixPtsWithDts, kPts));
    Append(out, EncodeTimeStamp(kPrefixDts, kDts));
  }
  out.resize(out.size() + extra, 0xFF);
  // The header data length counts the stamps and the stuffing, so it has to be taken before the
  // payload is added. With a PTS and 3 extra bytes the vector holds 17 bytes here, and 17 - 9 = 8
  // is stored.
  out[8] = static_cast<std::uint8_t>(out.size() - kPesMpeg2HeaderStart);
  out.resize(out.size() + payload, 0xAA);
  // The packet length counts what follows the six prefix bytes. A packet with a PTS and 10 payload
  // bytes is 9 + 5 + 10 = 24 bytes long, so it stores 18.
  const std::size_t length = out.size() - kPesPrefixSize;
  out[4] = static_cast<std::uint8_t>(length >> 8);
  out[5] = static_cast<std::uint8_t>(length);
  return out;
}

// An MPEG-1 packet: `stuffing` bytes, the STD buffer fields when `buffer`, then the time
// stamps of `flags` (2, 3, or 0 for the byte 0x0F) and 10 payload bytes.
ByteVector Mpeg1Packet(std::uint8_t stream_id, std::size_t stuffing, bool buffer, int flags) {
  // Made at its full stuffed size first: gcc 12 at -O3 warns falsely about growing a
  // six-byte vector.
  ByteVector out(kPesPrefixSize + stuffing, 0xFF);
  const std::uint8_t prefix[] = {0x00, 0x00, 0x01, stream_id, 0x00, 0x00};
  // Only the first six bytes are overwritten; the 0xFF bytes after them remain as the stuffing.
  std::copy(std::begin(prefix), std::end(prefix), out.begin());
  // These are the bytes the writer makes of the buffer value 0x202E, with '01' in the top two
  // bits: 0x4000 | 0x202E = 0x602E.
  if (buffer) out.insert(out.end(), {0x60, 0x2E});
  if (flags == 2) Append(out, EncodeTimeStamp(kPrefixPtsOnly, kPts));
  if (flags == 3) {
    Append(out, EncodeTimeStamp(kPrefixPtsWithDts, kPts));
    Append(out, EncodeTimeStamp(kPrefixDts, kDts));
  }
  if (flags == 0) out.push_back(0x0F);
  out.resize(out.size() + 10, 0xAA);
  // Only the low length byte is set and byte 4 stays 0, so the packet must keep to 255 bytes after
  // its prefix. The largest one built here has 3 + 2 + 10 + 10 = 25.
  out[5] = static_cast<std::uint8_t>(out.size() - kPesPrefixSize);
  return out;
}

TEST(PesHeader, ReadsEachFormWithItsTimeStampsAndPayload) {
  struct Case {
    std::string name;
    ByteVector packet;
    PesForm form;
    // The stamp flags expected from the parser. An MPEG-1 packet has no such field, yet it reports
    // the same numbers: 2 for a PTS, 3 for both stamps, 0 for the byte 0x0F.
    int flags;
    std::optional<std::uint64_t> pts, dts;
    // Counted from the first byte of the start code. MPEG-2 with a PTS and 3 stuffing bytes gives
    // 9 + 5 + 3 = 17; MPEG-1 with 3 stuffing bytes, the buffer fields and two stamps gives 6 + 3 +
    // 2 + 10 = 21; the headerless forms stop at the prefix, 6.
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
  // The packet is taken by value, so each case damages its own copy and the shared valid packets
  // below stay intact.
  auto changed = [](ByteVector packet, std::size_t at, std::uint8_t value) {
    packet[at] = value;
    return packet;
  };
  // The PTS lies in bytes 9 to 13, the header data length is 5 and the packet length 18. Setting
  // the flags to 3 therefore asks for 10 bytes where 5 are declared, and a packet length of 6 ends
  // at byte 12, before the header data ends at 14.
  const ByteVector pts = Mpeg2Packet(0xE0, 2);
  // The PTS starts at byte 9 and the DTS at byte 14, so setting 0x20 in byte 14 turns the DTS
  // prefix '0001' into '0011'.
  const ByteVector both = Mpeg2Packet(0xE0, 3);
  // The buffer fields are bytes 6 and 7 and the PTS bytes 8 to 12. Cutting at 11 bytes splits the
  // stamp, and a packet length of 4 ends the packet at byte 10, also inside it, although the bytes
  // themselves are there.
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

// A reader with its own rules for damaged headers gets the fields as written where the
// header as a whole is refused.
TEST(PesHeader, ThePrefixAndFlagBytesOfARefusedHeaderReadAsWritten) {
  ByteVector forbidden = Mpeg2Packet(0xC0, 2);
  // Stamp flags of '01' would mean a DTS without a PTS, which the full parser refuses; the other
  // bytes stay valid.
  forbidden[7] = 0x40;
  ASSERT_FALSE(ParsePesHeader(forbidden));
  const auto prefix = ReadPesPrefix(forbidden);
  ASSERT_TRUE(prefix);
  EXPECT_EQ(prefix->stream_id, 0xC0);
  EXPECT_EQ(prefix->packet_length, forbidden.size() - kPesPrefixSize);
  const auto flags = ReadMpeg2PesFlags(forbidden);
  ASSERT_TRUE(flags);
  EXPECT_TRUE(flags->has_mpeg2_marker);
  EXPECT_EQ(flags->pts_dts_flags, 1);
  EXPECT_EQ(flags->header_data_length, kTimeStampBytes);

  ByteVector mpeg1_form = Mpeg2Packet(0xE0, 0);
  // The top two bits are now '00' instead of '10'. The flag reader still returns the fields and
  // reports the missing marker, leaving the decision to its caller.
  mpeg1_form[6] = 0x0F;
  mpeg1_form[8] = 200;  // past the packet
  const auto as_written = ReadMpeg2PesFlags(mpeg1_form);
  ASSERT_TRUE(as_written);
  EXPECT_FALSE(as_written->has_mpeg2_marker);
  EXPECT_EQ(as_written->header_data_length, 200u);

  ByteVector no_prefix = Mpeg2Packet(0xE0, 2);
  no_prefix[2] = 0x02;
  EXPECT_FALSE(ReadPesPrefix(no_prefix));
  // The prefix reader needs exactly its six bytes: five give nothing, six are enough even with no
  // header behind them. The flag reader likewise needs the header data length in byte 8, so eight
  // bytes give nothing.
  EXPECT_FALSE(ReadPesPrefix(std::span(forbidden).first(kPesPrefixSize - 1)));
  EXPECT_TRUE(ReadPesPrefix(std::span(forbidden).first(kPesPrefixSize)));
  EXPECT_FALSE(ReadMpeg2PesFlags(std::span(forbidden).first(kPesMpeg2HeaderStart - 1)));
  // The prefix is read from the stamp's own first byte, whatever the flags in byte 7 say.
  EXPECT_EQ(TimeStampPrefix(&forbidden[kPesMpeg2HeaderStart]), kPrefixPtsOnly);
}

TEST(PesHeader, AStampWithAClearedMarkerIsNotRead) {
  // Each of these PTS bytes has a marker in its lowest bit, which the mask 0xFE clears.
  for (const std::size_t marker : {9u, 11u, 13u}) {
    ByteVector packet = Mpeg2Packet(0xE0, 3);
    packet[marker] &= 0xFE;
    const auto header = ParsePesHeader(packet);
    // A damaged marker costs only the stamp it belongs to: the header is still accepted, the DTS
    // is read, and the payload offset still counts both stamps, 9 + 10 = 19.
    ASSERT_TRUE(header) << marker;
    EXPECT_FALSE(header->pts) << marker;
    EXPECT_EQ(header->dts, kDts) << marker;
    EXPECT_EQ(header->payload_offset, 19u);
  }
}

// Headers written and read back: every form, with and without time stamps, stuffing and
// buffer fields, bounded and unbounded; the reader finds the fields written and the payload
// right after the header.
TEST(PesHeaderWriter, ReadsBackWhatItWrites) {
  struct Case {
    std::string name;
    PesHeaderFields fields;
    bool bounded;  // the packet length measured over the header and the payload
  };
  const PesHeaderFields mpeg2_video{.stream_id = kStreamIdFirstVideo, .form = PesForm::kMpeg2};
  const PesHeaderFields mpeg1_video{.stream_id = kStreamIdFirstVideo, .form = PesForm::kMpeg1};
  const PesHeaderFields mpeg1_audio{.stream_id = kStreamIdFirstAudio, .form = PesForm::kMpeg1};
  // Works on a copy of the fields, so the three base headers can be reused from case to case.
  auto with = [](PesHeaderFields fields, std::optional<std::uint64_t> pts, std::optional<std::uint64_t> dts,
                 std::size_t stuffing = 0, std::optional<std::uint16_t> buffer = std::nullopt) {
    fields.pts = pts;
    fields.dts = dts;
    fields.stuffing = stuffing;
    fields.buffer_scale_and_size = buffer;
    return fields;
  };
  // The stuffing of 245 is the most that fits beside two stamps: 10 + 245 = 255, the largest value
  // of the one-byte header data length.
  const std::vector<Case> cases = {
      {"MPEG-2 video, no stamps", mpeg2_video, true},
      {"MPEG-2 video, PTS", with(mpeg2_video, kPts, {}), true},
      {"MPEG-2 video, PTS and DTS, unbounded", with(mpeg2_video, kPts, kDts), false},
      {"MPEG-2 audio, aligned, PTS, stuffing",
       {.stream_id = kStreamIdFirstAudio, .pts = kPts, .data_alignment = true, .stuffing = 7},
       true},
      {"MPEG-2 private, most header data",
       {.stream_id = kStreamIdPrivate1, .pts = kPts, .dts = kDts, .stuffing = 245},
       true},
      {"MPEG-1 video, no stamps, buffer", with(mpeg1_video, {}, {}, 9, 0x202E), true},
      {"MPEG-1 video, PTS and DTS, buffer", with(mpeg1_video, kPts, kDts, 3, 0x202E), true},
      {"MPEG-1 audio, PTS, buffer", with(mpeg1_audio, kPts, {}, 5, 0x0020), true},
      {"MPEG-1 audio, PTS, nothing else", with(mpeg1_audio, kPts, {}), true},
      {"padding", {.stream_id = kStreamIdPadding, .form = PesForm::kHeaderless}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PesHeaderFields fields = c.fields;
    constexpr std::size_t kPayload = 12;
    ByteVector bytes = {0x47};  // what comes before in the pack is left alone
    const std::size_t size = PesHeaderSize(fields);
    // The size has to be known first, since the length covers the rest of the header and the
    // payload. For MPEG-2 with a PTS it is 14 - 6 + 12 = 20. The unbounded case keeps the default
    // of 0.
    if (c.bounded) fields.packet_length = static_cast<std::uint16_t>(size - kPesPrefixSize + kPayload);
    WritePesHeader(fields, bytes);
    ASSERT_EQ(bytes.size(), 1 + size);
    EXPECT_EQ(bytes[0], 0x47);
    bytes.insert(bytes.end(), kPayload, 0xAA);
    // The leading 0x47 is skipped, so the payload offset is compared with the header size alone.
    const auto header = ParsePesHeader(std::span<const std::uint8_t>(bytes).subspan(1));
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->stream_id, fields.stream_id);
    EXPECT_EQ(header->packet_length, fields.packet_length);
    EXPECT_EQ(header->form, fields.form);
    EXPECT_EQ(header->pts, fields.pts);
    EXPECT_EQ(header->dts, fields.dts);
    EXPECT_EQ(header->pts_dts_flags, !fields.pts ? 0 : fields.dts ? 3 : 2);
    EXPECT_EQ(header->payload_offset, size);
  }
}

// The bytes the readers pass over: the alignment flag, the buffer fields and the stuffing
// bytes are where they belong.
TEST(PesHeaderWriter, WritesFlagsBufferFieldsAndStuffing) {
  ByteVector mpeg2;
  WritePesHeader({.stream_id = kStreamIdFirstAudio, .packet_length = 0x1234, .data_alignment = true, .stuffing = 2},
                 mpeg2);
  // The packet length 0x1234 is written as given, though no payload follows. Byte 6 is 0x80 with
  // the alignment flag 0x04, and the header data length 2 covers just the stuffing.
  EXPECT_EQ(mpeg2, (ByteVector{0x00, 0x00, 0x01, 0xC0, 0x12, 0x34, 0x84, 0x00, 0x02, 0xFF, 0xFF}));
  ByteVector mpeg1;
  WritePesHeader(
      {.stream_id = kStreamIdFirstVideo, .form = PesForm::kMpeg1, .stuffing = 2, .buffer_scale_and_size = 0x202E},
      mpeg1);
  // In MPEG-1 the stuffing comes before the buffer fields, and 0x0F closes a header without
  // stamps.
  EXPECT_EQ(mpeg1, (ByteVector{0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0xFF, 0xFF, 0x60, 0x2E, 0x0F}));
}

// Headers no reader would take are refused before a byte is written.
TEST(PesHeaderWriter, RefusesHeadersNoReaderTakes) {
  // A DTS alone has no valid flag value, and a headerless packet has no place for a stamp. In the
  // last case 10 + 246 = 256 no longer fits the one-byte header data length.
  const std::vector<PesHeaderFields> refused = {
      {.stream_id = kStreamIdFirstVideo, .form = PesForm::kMpeg2, .dts = kDts},
      {.stream_id = kStreamIdFirstVideo, .form = PesForm::kMpeg1, .dts = kDts},
      {.stream_id = kStreamIdPadding, .form = PesForm::kHeaderless, .pts = kPts},
      {.stream_id = kStreamIdFirstVideo, .form = PesForm::kMpeg2, .pts = kPts, .dts = kDts, .stuffing = 246},
  };
  for (std::size_t i = 0; i < refused.size(); ++i) {
    SCOPED_TRACE(i);
    ByteVector bytes;
    EXPECT_THROW(WritePesHeader(refused[i], bytes), std::invalid_argument);
    EXPECT_TRUE(bytes.empty());
  }
}

}  // namespace
}  // namespace zun::systems
