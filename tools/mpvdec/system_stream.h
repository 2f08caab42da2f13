// mpvdec's reading of MPEG-1 and MPEG-2 system streams: the video packets' payload, in order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zun::mpvdec {

// True when the bytes begin with a pack start code (an MPEG-1 or MPEG-2 system stream).
bool IsSystemStream(std::span<const uint8_t> bytes);

// The payload of every video packet (stream ids E0..EF) of the first video stream met,
// in order. Packets whose header cannot be read are dropped; a cut final packet gives
// the bytes it holds.
std::vector<uint8_t> ExtractVideo(std::span<const uint8_t> bytes);

}  // namespace zun::mpvdec
