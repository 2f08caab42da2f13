/*
 * Reads and writes the pack header and the system header of MPEG program streams. A pack header
 * comes in an MPEG-1 or an MPEG-2 layout, told apart by the top bits of the byte after the start
 * code. Both parsers check the marker bits before they accept a header, and both writers set those
 * bits and cut most values to their field's width. PackHeaderSize and SystemHeaderSize find a
 * header's extent from its first bytes alone.
 */
#include "systems/program_stream.h"

#include "systems/fields.h"
#include "systems/time_stamp.h"

namespace zun::systems {
namespace {

constexpr std::size_t kStartCodeSize = 4;
constexpr std::size_t kSystemHeaderLengthEnd = 6;  // start code and header_length
constexpr std::uint32_t kRateMask = (1u << 22) - 1;
constexpr std::uint8_t kStuffingByte = 0xFF;

// False for fewer than four bytes, so a true result also lets callers read the start code.
bool StartsWith(std::span<const std::uint8_t> bytes, std::uint8_t code) {
  return bytes.size() >= kStartCodeSize && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == code;
}

// Byte by byte: gcc 12 at -O3 misreads a range insert after reserve() as an overflow.
void AppendStartCode(std::vector<std::uint8_t>& out, std::uint8_t code) {
  for (const std::uint8_t byte : {std::uint8_t{0x00}, std::uint8_t{0x00}, std::uint8_t{0x01}, code}) {
    out.push_back(byte);
  }
}

// A marker bit, 22 bits, a marker bit: MPEG-1's mux_rate and every rate_bound.
void AppendMarkedRate(std::vector<std::uint8_t>& out, std::uint32_t rate) {
  rate &= kRateMask;
  // The 22 bits are split 7, 8 and 7 around the markers: a rate of 25200 becomes 80 C4 E1.
  out.push_back(static_cast<std::uint8_t>(0x80 | (rate >> 15)));
  out.push_back(static_cast<std::uint8_t>(rate >> 7));
  out.push_back(static_cast<std::uint8_t>((rate << 1) | 1));
}

// Undoes AppendMarkedRate; a missing marker bit at either end gives nothing. The caller must make
// sure three bytes are there.
std::optional<std::uint32_t> ReadMarkedRate(const std::uint8_t* field) {
  if ((field[0] & 0x80) == 0 || (field[2] & 1) == 0) return std::nullopt;
  return static_cast<std::uint32_t>(field[0] & 0x7F) << 15 | static_cast<std::uint32_t>(field[1]) << 7 |
         static_cast<std::uint32_t>(field[2] >> 1);
}

std::optional<PackHeader> ParseMpeg2Pack(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kMpeg2PackHeaderSize) return std::nullopt;
  const std::uint8_t* p = bytes.data();
  if (!Mpeg2PackMarkersSet(p)) return std::nullopt;
  PackHeader header;
  const PackClock clock = ReadMpeg2PackClock(p);
  header.scr_base = clock.base;
  header.scr_extension = clock.extension;
  // Here the 22 bits are split 8, 8 and 6, with both marker bits at the end, unlike the MPEG-1
  // rate.
  header.mux_rate = static_cast<std::uint32_t>(p[10]) << 14 | static_cast<std::uint32_t>(p[11]) << 6 |
                    static_cast<std::uint32_t>(p[12] >> 2);
  // Only the count is read. The stuffing bytes themselves need not have arrived, so parsing can
  // succeed on the fixed part alone.
  header.stuffing = static_cast<std::uint8_t>(p[13] & 0x07);
  return header;
}

std::optional<PackHeader> ParseMpeg1Pack(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kMpeg1PackHeaderSize) return std::nullopt;
  const std::uint8_t* p = bytes.data();
  // '0010' and the SCR in three parts, each followed by a marker bit; then the mux rate.
  if (!TimeStampMarkersSet(p + kStartCodeSize)) return std::nullopt;
  const auto rate = ReadMarkedRate(p + 9);
  if (!rate) return std::nullopt;
  PackHeader header;
  // This layout has no clock extension and no stuffing count, so those fields keep their initial
  // values.
  header.mpeg2 = false;
  header.scr_base = ReadTimeStamp(p + kStartCodeSize);
  header.mux_rate = *rate;
  return header;
}

}  // namespace

// Checks no size: the caller must provide at least ten bytes from the start code on. Base and
// extension are filled in even when a marker is missing, so markers_set has to be tested before
// they are relied on.
PackClock ReadMpeg2PackClock(const std::uint8_t* pack) {
  // The SCR base in three parts and its extension, each followed by a marker bit.
  const std::uint8_t* p = pack;
  PackClock clock;
  // The terms give bits 32-30, 29-28, 27-20, 19-15, 14-13, 12-5 and 4-0 of the base. Bytes 4 and 6
  // each need two terms because a marker bit splits their value.
  clock.base = static_cast<std::uint64_t>(p[4] & 0x38) << 27 | static_cast<std::uint64_t>(p[4] & 0x03) << 28 |
               static_cast<std::uint64_t>(p[5]) << 20 | static_cast<std::uint64_t>(p[6] & 0xF8) << 12 |
               static_cast<std::uint64_t>(p[6] & 0x03) << 13 | static_cast<std::uint64_t>(p[7]) << 5 |
               static_cast<std::uint64_t>(p[8] >> 3);
  clock.extension = static_cast<std::uint16_t>((p[8] & 0x03) << 7 | p[9] >> 1);
  clock.markers_set = (p[4] & 0x04) != 0 && (p[6] & 0x04) != 0 && (p[8] & 0x04) != 0 && (p[9] & 0x01) != 0;
  return clock;
}

bool Mpeg2PackMarkersSet(const std::uint8_t* pack) {
  // '01', the clock's marker bits, then the mux rate and two marker bits.
  return (pack[4] & 0xC0) == 0x40 && ReadMpeg2PackClock(pack).markers_set && (pack[12] & 0x03) == 0x03;
}

// Nothing means more bytes are needed, while 0 means this is no pack header. Up to four bytes give
// nothing whatever they hold, because the fifth decides the layout.
std::optional<std::size_t> PackHeaderSize(std::span<const std::uint8_t> bytes) {
  if (bytes.size() <= kStartCodeSize) return std::nullopt;
  if (!StartsWith(bytes, kPackStartCode)) return 0;
  if ((bytes[4] & 0xC0) == 0x40) {
    if (bytes.size() < kMpeg2PackHeaderSize) return std::nullopt;
    // The low three bits of the last fixed byte count the stuffing: 0xFB gives 14 + 3 = 17.
    return kMpeg2PackHeaderSize + (bytes[13] & 0x07);
  }
  if ((bytes[4] & 0xF0) == 0x20) return kMpeg1PackHeaderSize;
  return 0;
}

// Gives nothing both for a foreign start code and for a cut header; PackHeaderSize tells those
// cases apart.
std::optional<PackHeader> PackHeader::Parse(std::span<const std::uint8_t> bytes) {
  if (!StartsWith(bytes, kPackStartCode) || bytes.size() <= kStartCodeSize) return std::nullopt;
  if ((bytes[4] & 0xC0) == 0x40) return ParseMpeg2Pack(bytes);
  if ((bytes[4] & 0xF0) == 0x20) return ParseMpeg1Pack(bytes);
  return std::nullopt;
}

std::vector<std::uint8_t> PackHeader::Write() const {
  std::vector<std::uint8_t> out;
  out.reserve(Size());
  AppendStartCode(out, kPackStartCode);
  const std::uint64_t base = scr_base & kTimeStampMask;
  if (!mpeg2) {
    // The MPEG-1 clock has the same five-byte shape as a lone PTS, '0010' prefix included, so the
    // time stamp encoder serves for it.
    for (const std::uint8_t byte : EncodeTimeStamp(kPrefixPtsOnly, base)) out.push_back(byte);
    AppendMarkedRate(out, mux_rate);
    return out;
  }
  const std::uint32_t extension = scr_extension & 0x1FFu;
  // Mirrors ReadMpeg2PackClock bit for bit, with 0x04 as the marker. A base of 90000 with
  // extension 0 gives 44 00 16 FC 84 01.
  out.push_back(static_cast<std::uint8_t>(0x40 | ((base >> 27) & 0x38) | 0x04 | ((base >> 28) & 0x03)));
  out.push_back(static_cast<std::uint8_t>(base >> 20));
  out.push_back(static_cast<std::uint8_t>(((base >> 12) & 0xF8) | 0x04 | ((base >> 13) & 0x03)));
  out.push_back(static_cast<std::uint8_t>(base >> 5));
  out.push_back(static_cast<std::uint8_t>(((base << 3) & 0xF8) | 0x04 | (extension >> 7)));
  out.push_back(static_cast<std::uint8_t>((extension << 1) | 1));
  const std::uint32_t rate = mux_rate & kRateMask;
  out.push_back(static_cast<std::uint8_t>(rate >> 14));
  out.push_back(static_cast<std::uint8_t>(rate >> 6));
  out.push_back(static_cast<std::uint8_t>((rate << 2) | 0x03));
  // The count field has three bits, so at most 7 stuffing bytes follow; the same masked count
  // drives the loop below.
  const std::uint8_t count = stuffing & 0x07;
  out.push_back(static_cast<std::uint8_t>(0xF8 | count));
  for (std::uint8_t i = 0; i < count; ++i) out.push_back(kStuffingByte);
  return out;
}

// Gives 0 when the start code or the length is not there. The result is what the header claims and
// may exceed the bytes given, so callers must compare the two.
std::size_t SystemHeaderSize(std::span<const std::uint8_t> bytes) {
  if (!StartsWith(bytes, kSystemHeaderStartCode) || bytes.size() < kSystemHeaderLengthEnd) return 0;
  return kSystemHeaderLengthEnd + static_cast<std::size_t>(Read16(&bytes[kStartCodeSize]));
}

std::optional<SystemHeader> SystemHeader::Parse(std::span<const std::uint8_t> bytes) {
  const std::size_t size = SystemHeaderSize(bytes);
  // The first test also catches the 0 from SystemHeaderSize and keeps the subtraction from
  // wrapping. The remainder must divide into whole stream entries, so the loop below never reads a
  // partial one.
  if (size < kSystemHeaderFixedSize || size > bytes.size() ||
      (size - kSystemHeaderFixedSize) % kSystemHeaderStreamSize != 0) {
    return std::nullopt;
  }
  const std::uint8_t* p = bytes.data();
  const auto rate = ReadMarkedRate(p + 6);
  // Bit 0x20 is the marker between the two lock flags and video_bound.
  if (!rate || (p[10] & 0x20) == 0) return std::nullopt;
  SystemHeader header;
  header.rate_bound = *rate;
  header.audio_bound = static_cast<std::uint8_t>(p[9] >> 2);
  header.fixed = (p[9] & 0x02) != 0;
  header.csps = (p[9] & 0x01) != 0;
  header.system_audio_lock = (p[10] & 0x80) != 0;
  header.system_video_lock = (p[10] & 0x40) != 0;
  header.video_bound = static_cast<std::uint8_t>(p[10] & 0x1F);
  header.packet_rate_restriction = (p[11] & 0x80) != 0;
  for (std::size_t at = kSystemHeaderFixedSize; at < size; at += kSystemHeaderStreamSize) {
    // Each entry starts with a stream id, whose first bit is 1.
    if ((p[at] & 0x80) == 0) return std::nullopt;
    // After the id come two bits that are not checked, the scale bit and a 13-bit size: E0 E0 E6
    // is stream 0xE0 with scale 1 and bound 230.
    header.streams.push_back({p[at], (p[at + 1] & 0x20) != 0, static_cast<std::uint16_t>(Read16(&p[at + 1]) & 0x1FFF)});
  }
  return header;
}

std::vector<std::uint8_t> SystemHeader::Write() const {
  std::vector<std::uint8_t> out;
  out.reserve(Size());
  AppendStartCode(out, kSystemHeaderStartCode);
  // The length field leaves out the start code and itself. It comes from Size(), which therefore
  // has to match the bytes appended below.
  const std::size_t length = Size() - kSystemHeaderLengthEnd;
  out.push_back(static_cast<std::uint8_t>(length >> 8));
  out.push_back(static_cast<std::uint8_t>(length));
  AppendMarkedRate(out, rate_bound);
  out.push_back(static_cast<std::uint8_t>((audio_bound & 0x3F) << 2 | (fixed ? 2 : 0) | (csps ? 1 : 0)));
  out.push_back(static_cast<std::uint8_t>((system_audio_lock ? 0x80 : 0) | (system_video_lock ? 0x40 : 0) | 0x20 |
                                          (video_bound & 0x1F)));
  out.push_back(static_cast<std::uint8_t>((packet_rate_restriction ? 0x80 : 0) | 0x7F));
  for (const Stream& stream : streams) {
    // Written unmasked; Parse accepts only ids of 0x80 and above.
    out.push_back(stream.stream_id);
    out.push_back(static_cast<std::uint8_t>(0xC0 | (stream.buffer_bound_scale ? 0x20 : 0) |
                                            ((stream.buffer_size_bound >> 8) & 0x1F)));
    out.push_back(static_cast<std::uint8_t>(stream.buffer_size_bound));
  }
  return out;
}

}  // namespace zun::systems
