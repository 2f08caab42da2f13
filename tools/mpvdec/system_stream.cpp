/*
 * Recognises a system stream by its leading pack start code and gathers the payload of one video
 * stream from it. ExtractVideo walks the input with a single offset: it steps over pack headers
 * and end codes, takes packets by their stated length, and creeps forward byte by byte where no
 * usable start code stands.
 */
#include "system_stream.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "systems/pes_header.h"
#include "systems/program_stream.h"

namespace zun::mpvdec {

bool IsSystemStream(std::span<const uint8_t> bytes) {
  return systems::IsStartCodeAt(bytes, 0) && bytes[3] == systems::kPackStartCode;
}

std::vector<uint8_t> ExtractVideo(std::span<const uint8_t> bytes) {
  std::vector<uint8_t> video;
  int stream_id = -1;
  size_t at = 0;
  while (at + 4 <= bytes.size()) {
    if (!systems::IsStartCodeAt(bytes, at)) {
      ++at;  // resynchronise on the next start code
      continue;
    }
    const uint8_t code = bytes[at + 3];
    if (code == systems::kPackStartCode) {
      // The pack header's size by its form; a start code of neither form is passed over.
      const std::optional<size_t> size = systems::PackHeaderSize(bytes.subspan(at));
      // A pack header without a size, or one running past the input, ends the walk; the video
      // gathered so far is still returned.
      if (!size || at + *size > bytes.size()) break;
      at += *size != 0 ? *size : 4;
      continue;
    }
    if (code == systems::kProgramEndCode) {
      at += 4;
      continue;
    }
    if (code < systems::kSystemHeaderStartCode) {
      ++at;
      continue;
    }
    const auto prefix = systems::ReadPesPrefix(bytes.subspan(at));
    if (!prefix) break;
    // The stated length may reach past the input, so the end is clamped and a cut packet keeps the
    // bytes it has.
    const size_t end = std::min(bytes.size(), at + systems::kPesPrefixSize + prefix->packet_length);
    if (systems::IsVideoStreamId(code) && (stream_id < 0 || stream_id == code)) {
      const std::span<const uint8_t> packet = bytes.subspan(at, end - at);
      if (const auto header = systems::ParsePesHeader(packet)) {
        // Set only once a header has parsed, so an unreadable packet cannot decide which stream is
        // followed.
        stream_id = code;
        video.insert(video.end(), packet.begin() + static_cast<ptrdiff_t>(header->payload_offset), packet.end());
      }
    }
    at = end;
  }
  return video;
}

}  // namespace zun::mpvdec
