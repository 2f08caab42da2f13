// The header of a PES packet (ISO/IEC 13818-1 2.4.3.6) and of an MPEG-1 system-stream packet
// (ISO/IEC 11172-1 2.4.3.3): the start code prefix, stream_id and packet length, then the
// form the stream id and the next bytes give, with the time stamps and where the payload
// starts. Every length is checked against the bytes held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zun::systems {

inline constexpr std::size_t kPesPrefixSize = 6;        // start code prefix, stream_id, packet length
inline constexpr std::size_t kPesMpeg2HeaderStart = 9;  // to PES_header_data_length
inline constexpr std::uint8_t kStreamIdProgramStreamMap = 0xBC;
inline constexpr std::uint8_t kStreamIdPrivate1 = 0xBD;
inline constexpr std::uint8_t kStreamIdPadding = 0xBE;
inline constexpr std::uint8_t kStreamIdPrivate2 = 0xBF;
inline constexpr std::uint8_t kStreamIdFirstAudio = 0xC0;
inline constexpr std::uint8_t kStreamIdLastAudio = 0xDF;
inline constexpr std::uint8_t kStreamIdFirstVideo = 0xE0;
inline constexpr std::uint8_t kStreamIdLastVideo = 0xEF;
inline constexpr std::uint8_t kStreamIdEcm = 0xF0;
inline constexpr std::uint8_t kStreamIdEmm = 0xF1;
inline constexpr std::uint8_t kStreamIdDsmcc = 0xF2;
inline constexpr std::uint8_t kStreamIdH2221TypeE = 0xF8;
inline constexpr std::uint8_t kStreamIdDirectory = 0xFF;
// The lowest stream id; the start codes below it are the pack's, the system header's and
// the video stream's own.
inline constexpr std::uint8_t kFirstStreamId = kStreamIdProgramStreamMap;

inline bool IsAudioStreamId(std::uint8_t id) {
  return id >= kStreamIdFirstAudio && id <= kStreamIdLastAudio;
}
inline bool IsVideoStreamId(std::uint8_t id) {
  return id >= kStreamIdFirstVideo && id <= kStreamIdLastVideo;
}
// The streams whose packets carry their data right after the packet length, with no header
// of flags and time stamps (ISO/IEC 13818-1 2.4.3.6, the stream ids of Table 2-18 named
// there).
bool IsHeaderlessStreamId(std::uint8_t id);

// Whether `bytes` holds a packet start code prefix (0x000001) and a code after it at `at`.
inline bool IsStartCodeAt(std::span<const std::uint8_t> bytes, std::size_t at) {
  return at + 4 <= bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1;
}

// The six bytes every PES packet starts with: the stream id and the packet length after the
// start code prefix. Nothing when fewer bytes are held or the prefix is missing.
struct PesPrefix {
  std::uint8_t stream_id = 0;
  std::uint16_t packet_length = 0;  // as written: 0 for an unbounded video packet
};
std::optional<PesPrefix> ReadPesPrefix(std::span<const std::uint8_t> packet);

// The three bytes an MPEG-2 PES header puts after the prefix, as written and not yet judged
// against each other or the bytes held: whether they begin with '10', the PTS_DTS_flags and
// the length of the header data after them. Nothing when fewer than kPesMpeg2HeaderStart
// bytes are held. ParsePesHeader judges them; a reader with rules of its own for damaged
// headers starts from them.
struct Mpeg2PesFlags {
  bool has_mpeg2_marker = false;  // '10'
  int pts_dts_flags = 0;
  std::size_t header_data_length = 0;
};
std::optional<Mpeg2PesFlags> ReadMpeg2PesFlags(std::span<const std::uint8_t> packet);

enum class PesForm {
  kHeaderless,  // an IsHeaderlessStreamId stream: the payload follows the packet length
  kMpeg2,       // '10', the flags, PES_header_data_length and that many bytes
  kMpeg1,       // stuffing, the STD buffer fields, the time stamps or 0x0F
};

struct PesHeader {
  std::uint8_t stream_id = 0;
  std::uint16_t packet_length = 0;  // the bytes after the length field; 0 for an unbounded video packet
  PesForm form = PesForm::kMpeg2;
  // The flags as written: 2 a PTS, 3 a PTS and a DTS, 0 none (1, forbidden, is refused).
  int pts_dts_flags = 0;
  // The time stamps, when their marker bits are set; a stamp with a marker bit cleared
  // leaves its value unread and the header readable.
  std::optional<std::uint64_t> pts;
  std::optional<std::uint64_t> dts;
  std::size_t payload_offset = 0;  // from the start code prefix to the first payload byte

  bool operator==(const PesHeader&) const = default;
};

// The header at the start of `packet` (a PES packet or a part of one that holds the header);
// nothing when the prefix is missing, a field runs past the bytes held or past the packet's
// length where it is given (the MPEG-2 header's data length, an MPEG-1 time stamp), a time stamp's flags and prefix
// disagree, a time stamp does not fit the header data, or an MPEG-1 header's byte after its buffer fields is neither a
// time-stamp prefix nor 0x0F. Stuffing is bounded only by the bytes held.
std::optional<PesHeader> ParsePesHeader(std::span<const std::uint8_t> packet);

// A header to write: the stream id and packet length, the form, the time stamps and the
// stuffing and flag bytes the readers pass over.
struct PesHeaderFields {
  std::uint8_t stream_id = 0;
  std::uint16_t packet_length = 0;  // as written; 0 for an unbounded packet or one measured afterwards
  PesForm form = PesForm::kMpeg2;
  std::optional<std::uint64_t> pts = std::nullopt;  // 33 bits, 90 kHz
  std::optional<std::uint64_t> dts = std::nullopt;  // only with a pts
  bool data_alignment = false;                      // MPEG-2: the payload starts with an access unit
  // 0xFF bytes: in an MPEG-2 header after the time stamps (counted in the header data
  // length); in an MPEG-1 header before the buffer fields.
  std::size_t stuffing = 0;
  // MPEG-1: the decoder buffer's scale (bit 13) and size (bits 12..0), written after '01';
  // nothing writes no buffer fields.
  std::optional<std::uint16_t> buffer_scale_and_size = std::nullopt;
};

// The bytes WritePesHeader appends for `fields`: where the payload starts.
std::size_t PesHeaderSize(const PesHeaderFields& fields);

// Appends the header of `fields` to `out`; ParsePesHeader reads it back with the same stream
// id, length, form and time stamps and the payload right after it. Throws
// std::invalid_argument for a header no reader takes: a DTS without a PTS, time stamps on a
// headerless stream, or MPEG-2 header data over 255 bytes.
void WritePesHeader(const PesHeaderFields& fields, std::vector<std::uint8_t>& out);

}  // namespace zun::systems
