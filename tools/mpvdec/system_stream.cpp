#include "system_stream.h"

#include <algorithm>
#include <cstddef>

namespace zun::mpvdec {

namespace {

constexpr uint8_t kPackStart = 0xBA;
constexpr uint8_t kSystemHeader = 0xBB;
constexpr uint8_t kProgramEnd = 0xB9;

// Offset of the payload inside a packet that starts at `packet` (start code included)
// and holds `length` bytes after its 6-byte prefix, or 0 when the header is malformed.
size_t PayloadOffset(std::span<const uint8_t> packet) {
  size_t at = 6;
  if (at < packet.size() && (packet[at] & 0xC0) == 0x80) {
    // MPEG-2 PES header: flags, header length, then that many bytes.
    if (at + 3 > packet.size()) return 0;
    return at + 3 + packet[at + 2];
  }
  // MPEG-1 packet header: stuffing, STD buffer fields, then the time stamps.
  while (at < packet.size() && packet[at] == 0xFF) ++at;
  if (at < packet.size() && (packet[at] & 0xC0) == 0x40) at += 2;
  if (at >= packet.size()) return 0;
  const uint8_t c = packet[at];
  if ((c & 0xF0) == 0x20) return at + 5;
  if ((c & 0xF0) == 0x30) return at + 10;
  if (c == 0x0F) return at + 1;
  return 0;
}

}  // namespace

bool IsSystemStream(std::span<const uint8_t> bytes) {
  return bytes.size() >= 4 && bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 1 && bytes[3] == kPackStart;
}

std::vector<uint8_t> ExtractVideo(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> video;
  int streamId = -1;
  size_t at = 0;
  while (at + 4 <= bytes.size()) {
    if (!(bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1)) {
      ++at;  // resynchronise on the next start code
      continue;
    }
    const uint8_t code = bytes[at + 3];
    if (code == kPackStart) {
      if (at + 5 > bytes.size()) break;
      // MPEG-2 packs ('01' marker) are 14 bytes plus stuffing; MPEG-1 packs 12 bytes.
      if ((bytes[at + 4] & 0xC0) == 0x40) {
        if (at + 14 > bytes.size()) break;
        at += 14 + (bytes[at + 13] & 0x07);
      } else {
        at += 12;
      }
      continue;
    }
    if (code == kProgramEnd) {
      at += 4;
      continue;
    }
    if (code < kSystemHeader) {
      ++at;
      continue;
    }
    if (at + 6 > bytes.size()) break;
    const size_t length = (size_t{bytes[at + 4]} << 8) | bytes[at + 5];
    const size_t end = std::min(bytes.size(), at + 6 + length);
    const bool isVideo = code >= 0xE0 && code <= 0xEF;
    if (isVideo && (streamId < 0 || streamId == code)) {
      const std::span<const uint8_t> packet = bytes.subspan(at, end - at);
      const size_t offset = PayloadOffset(packet);
      if (offset != 0 && offset <= packet.size()) {
        streamId = code;
        video.insert(video.end(), packet.begin() + static_cast<ptrdiff_t>(offset), packet.end());
      }
    }
    at = end;
  }
  return video;
}

}  // namespace zun::mpvdec
