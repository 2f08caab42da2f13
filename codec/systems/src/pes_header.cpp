/*
 * Writes and parses the header at the start of a PES packet in its three forms: headerless, MPEG-2
 * and MPEG-1. Parsing reads the six-byte prefix, limits the packet to its stated length, picks the
 * form from the stream id and the next byte, and hands over to that form's reader. Writing checks
 * the fields first and then appends them in the order the form asks for. PesHeaderSize counts the
 * same bytes without writing them, so the two must change together.
 */
#include "systems/pes_header.h"

#include <algorithm>
#include <stdexcept>

#include "systems/fields.h"
#include "systems/time_stamp.h"

namespace zun::systems {
namespace {

// ISO/IEC 13818-1 2.4.3.6 (Table 2-21) and ISO/IEC 11172-1 2.4.3.3.
constexpr std::uint8_t kMpeg2MarkerMask = 0xC0;
constexpr std::uint8_t kMpeg2MarkerBits = 0x80;  // '10' before the flags
constexpr int kFlagsPts = 2;
constexpr int kFlagsPtsDts = 3;
constexpr int kFlagsForbidden = 1;
constexpr std::uint8_t kMpeg1Stuffing = 0xFF;
constexpr std::uint8_t kMpeg1StdBufferMask = 0xC0;
constexpr std::uint8_t kMpeg1StdBufferBits = 0x40;  // '01' and 14 bits of buffer scale and size
constexpr std::size_t kMpeg1StdBufferBytes = 2;
constexpr std::uint8_t kMpeg1NoTimeStamps = 0x0F;
constexpr std::uint8_t kMpeg2DataAlignment = 0x04;
constexpr std::size_t kMpeg2MaxHeaderData = 0xFF;

// No MPEG-1 header that ReadMpeg1 accepts has '10' on top of the byte after the prefix: stuffing
// starts with '11', the buffer field with '01', and the stamps and the no-stamp byte with '00'.
// That makes these two bits enough to tell the forms apart.
bool HasMpeg2Marker(std::uint8_t byte) {
  return (byte & kMpeg2MarkerMask) == kMpeg2MarkerBits;
}

// Empty when a marker bit is missing. The readers below still accept such a header, so
// pts_dts_flags can announce a stamp that pts or dts does not hold.
std::optional<std::uint64_t> StampOf(const std::uint8_t* field) {
  if (!TimeStampMarkersSet(field)) return std::nullopt;
  return ReadTimeStamp(field);
}

bool ReadMpeg2(std::span<const std::uint8_t> packet, PesHeader& header) {
  const auto flags = ReadMpeg2PesFlags(packet);
  if (!flags) return false;
  // The length byte counts stamps and stuffing alike, so the stuffing needs no scan: with a length
  // of 10 the payload starts at 9 + 10 = 19. An offset equal to the packet's size is allowed and
  // means no payload bytes are present.
  header.payload_offset = kPesMpeg2HeaderStart + flags->header_data_length;
  if (header.payload_offset > packet.size()) return false;
  header.pts_dts_flags = flags->pts_dts_flags;
  if (header.pts_dts_flags == kFlagsForbidden) return false;
  const std::uint8_t* field = packet.data() + kPesMpeg2HeaderStart;
  if (header.pts_dts_flags == kFlagsPts) {
    // The length is tested before the prefix is read. Together with the offset check above, it
    // keeps the stamp's bytes inside the packet.
    if (flags->header_data_length < kTimeStampBytes || TimeStampPrefix(field) != kPrefixPtsOnly) return false;
    header.pts = StampOf(field);
  } else if (header.pts_dts_flags == kFlagsPtsDts) {
    if (flags->header_data_length < 2 * kTimeStampBytes || TimeStampPrefix(field) != kPrefixPtsWithDts ||
        TimeStampPrefix(field + kTimeStampBytes) != kPrefixDts)
      return false;
    header.pts = StampOf(field);
    header.dts = StampOf(field + kTimeStampBytes);
  }
  return true;
}

// Walks the optional parts in their fixed order: stuffing, buffer field, then stamps or the single
// byte 0x0F. After the prefix, FF FF 0F moves `at` from 6 to 8 and puts the payload at 9.
bool ReadMpeg1(std::span<const std::uint8_t> packet, PesHeader& header) {
  std::size_t at = kPesPrefixSize;
  while (at < packet.size() && packet[at] == kMpeg1Stuffing) ++at;
  if (at < packet.size() && (packet[at] & kMpeg1StdBufferMask) == kMpeg1StdBufferBits) at += kMpeg1StdBufferBytes;
  // Skipping the buffer field can step past the end of a cut packet, so this test has to come
  // before the next byte is read.
  if (at >= packet.size()) return false;
  const std::uint8_t* field = packet.data() + at;
  if (packet[at] == kMpeg1NoTimeStamps) {
    header.payload_offset = at + 1;
    return true;
  }
  if (TimeStampPrefix(field) == kPrefixPtsOnly) {
    if (at + kTimeStampBytes > packet.size()) return false;
    header.pts_dts_flags = kFlagsPts;
    header.pts = StampOf(field);
    header.payload_offset = at + kTimeStampBytes;
    return true;
  }
  if (TimeStampPrefix(field) == kPrefixPtsWithDts) {
    // The first prefix promises a DTS, so a PTS without a well-prefixed DTS behind it fails the
    // whole header.
    if (at + 2 * kTimeStampBytes > packet.size() || TimeStampPrefix(field + kTimeStampBytes) != kPrefixDts)
      return false;
    header.pts_dts_flags = kFlagsPtsDts;
    header.pts = StampOf(field);
    header.dts = StampOf(field + kTimeStampBytes);
    header.payload_offset = at + 2 * kTimeStampBytes;
    return true;
  }
  return false;
}

// Gives 0, 5 or 10 bytes. A DTS without a PTS counts as 0 here; Check refuses that pair before
// anything is written.
std::size_t StampBytes(const PesHeaderFields& fields) {
  if (!fields.pts) return 0;
  return fields.dts ? 2 * kTimeStampBytes : kTimeStampBytes;
}

void Check(const PesHeaderFields& fields) {
  if (fields.dts && !fields.pts) throw std::invalid_argument("PES header: a DTS needs a PTS");
  if (fields.form == PesForm::kHeaderless && fields.pts) {
    throw std::invalid_argument("PES header: a headerless stream carries no time stamps");
  }
  // The header data length is a single byte. With both stamps present, 245 bytes of stuffing still
  // fit.
  if (fields.form == PesForm::kMpeg2 && StampBytes(fields) + fields.stuffing > kMpeg2MaxHeaderData) {
    throw std::invalid_argument("PES header: header data over 255 bytes");
  }
}

void AppendStamps(const PesHeaderFields& fields, std::vector<std::uint8_t>& out) {
  if (!fields.pts) return;
  // The PTS prefix tells a reader whether a DTS follows, so it depends on both fields.
  const TimeStampField pts = EncodeTimeStamp(fields.dts ? kPrefixPtsWithDts : kPrefixPtsOnly, *fields.pts);
  out.insert(out.end(), pts.begin(), pts.end());
  if (!fields.dts) return;
  const TimeStampField dts = EncodeTimeStamp(kPrefixDts, *fields.dts);
  out.insert(out.end(), dts.begin(), dts.end());
}

}  // namespace

// For these stream ids the payload follows the packet length directly, with no flags, stamps or
// stuffing.
bool IsHeaderlessStreamId(std::uint8_t id) {
  switch (id) {
    case kStreamIdProgramStreamMap:
    case kStreamIdPadding:
    case kStreamIdPrivate2:
    case kStreamIdEcm:
    case kStreamIdEmm:
    case kStreamIdDsmcc:
    case kStreamIdH2221TypeE:
    case kStreamIdDirectory:
      return true;
    default:
      return false;
  }
}

std::size_t PesHeaderSize(const PesHeaderFields& fields) {
  switch (fields.form) {
    case PesForm::kHeaderless:
      return kPesPrefixSize;
    case PesForm::kMpeg2:
      // A PTS alone with 3 stuffing bytes makes 9 + 5 + 3 = 17.
      return kPesMpeg2HeaderStart + StampBytes(fields) + fields.stuffing;
    case PesForm::kMpeg1:
      break;
  }
  const std::size_t buffer = fields.buffer_scale_and_size ? kMpeg1StdBufferBytes : 0;
  // Without a PTS, the 1 is the byte 0x0F that takes the stamps' place.
  return kPesPrefixSize + fields.stuffing + buffer + (fields.pts ? StampBytes(fields) : 1);
}

void WritePesHeader(const PesHeaderFields& fields, std::vector<std::uint8_t>& out) {
  // Runs before the first insert, so a refused header leaves `out` as it was.
  Check(fields);
  // The packet length is written as the caller gives it; nothing here derives it from the header
  // or payload.
  out.insert(out.end(), {0x00, 0x00, 0x01, fields.stream_id, static_cast<std::uint8_t>(fields.packet_length >> 8),
                         static_cast<std::uint8_t>(fields.packet_length)});
  if (fields.form == PesForm::kHeaderless) return;
  if (fields.form == PesForm::kMpeg2) {
    const int flags = !fields.pts ? 0 : fields.dts ? kFlagsPtsDts : kFlagsPts;
    out.push_back(static_cast<std::uint8_t>(kMpeg2MarkerBits | (fields.data_alignment ? kMpeg2DataAlignment : 0)));
    out.push_back(static_cast<std::uint8_t>(flags << 6));
    out.push_back(static_cast<std::uint8_t>(StampBytes(fields) + fields.stuffing));
    AppendStamps(fields, out);
    // MPEG-2 stuffing comes after the stamps, MPEG-1 stuffing before everything else, as the two
    // readers expect.
    out.insert(out.end(), fields.stuffing, kMpeg1Stuffing);
    return;
  }
  out.insert(out.end(), fields.stuffing, kMpeg1Stuffing);
  if (const auto buffer = fields.buffer_scale_and_size) {
    // The top six of the 14 bits share a byte with '01': 0x2020 is written as 60 20.
    out.push_back(static_cast<std::uint8_t>(kMpeg1StdBufferBits | ((*buffer >> 8) & 0x3F)));
    out.push_back(static_cast<std::uint8_t>(*buffer));
  }
  if (fields.pts) {
    AppendStamps(fields, out);
  } else {
    out.push_back(kMpeg1NoTimeStamps);
  }
}

std::optional<PesPrefix> ReadPesPrefix(std::span<const std::uint8_t> packet) {
  if (packet.size() < kPesPrefixSize || !IsStartCodeAt(packet, 0)) return std::nullopt;
  return PesPrefix{packet[3], static_cast<std::uint16_t>(Read16(&packet[4]))};
}

// Reads the three bytes after the prefix without judging them. The marker is handed back as a flag
// for the caller to test.
std::optional<Mpeg2PesFlags> ReadMpeg2PesFlags(std::span<const std::uint8_t> packet) {
  if (packet.size() < kPesMpeg2HeaderStart) return std::nullopt;
  return Mpeg2PesFlags{HasMpeg2Marker(packet[kPesPrefixSize]), packet[kPesPrefixSize + 1] >> 6,
                       packet[kPesMpeg2HeaderStart - 1]};
}

// Needs only the header to be present, so a packet whose payload is cut short still parses. A
// length of 0 sets no limit beyond the bytes given.
std::optional<PesHeader> ParsePesHeader(std::span<const std::uint8_t> packet) {
  const auto prefix = ReadPesPrefix(packet);
  if (!prefix) return std::nullopt;
  PesHeader header;
  header.stream_id = prefix->stream_id;
  header.packet_length = prefix->packet_length;
  // The header's fields lie within the packet's length where it is given.
  if (header.packet_length != 0) packet = packet.first(std::min(packet.size(), kPesPrefixSize + header.packet_length));
  if (IsHeaderlessStreamId(header.stream_id)) {
    header.form = PesForm::kHeaderless;
    header.payload_offset = kPesPrefixSize;
    return header;
  }
  // A packet that ends right after the prefix falls to ReadMpeg1, which refuses it.
  const bool mpeg2 = packet.size() > kPesPrefixSize && HasMpeg2Marker(packet[kPesPrefixSize]);
  header.form = mpeg2 ? PesForm::kMpeg2 : PesForm::kMpeg1;
  if (!(mpeg2 ? ReadMpeg2(packet, header) : ReadMpeg1(packet, header))) return std::nullopt;
  return header;
}

}  // namespace zun::systems
