/*
 * Unpacks the four header bytes of an MPEG audio frame and derives its rates and length. Parsing
 * tests only the size and the sync bits, so reserved values get through; the getters answer 0 for
 * what they cannot resolve, and IsDecodableHeader builds on that.
 */
#include "audiodec/frame_header.h"

#include "audiodec/mpeg_audio_tables.h"

namespace zun::audiodec {

int FrameHeader::SamplingFrequencyHz() const {
  return samplingIndex < 3 ? kSamplingFrequencyHz[samplingIndex] : 0;
}

int FrameHeader::BitrateKbps() const {
  if (layer < 1 || layer > 2 || bitrateIndex >= 15) return 0;
  return kBitrateKbps[layer - 1][bitrateIndex];
}

int FrameHeader::FrameBytes() const {
  const int kbps = BitrateKbps();
  const int hz = SamplingFrequencyHz();
  if (kbps == 0 || hz == 0) return 0;
  if (layer == 1) return (12 * kbps * 1000 / hz + padding) * 4;
  return 144 * kbps * 1000 / hz + padding;
}

std::optional<FrameHeader> ReadFrameHeader(const uint8_t* bytes, size_t size) {
  if (size < kHeaderBytes || bytes[0] != 0xFF || (bytes[1] & 0xF0) != 0xF0) return std::nullopt;
  FrameHeader h;
  h.id = (bytes[1] >> 3) & 1;
  // The code runs backwards: 3 is Layer I, 1 is Layer III, and the reserved 0 becomes 4.
  h.layer = 4 - ((bytes[1] >> 1) & 3);
  h.protectionBit = bytes[1] & 1;
  h.bitrateIndex = bytes[2] >> 4;
  h.samplingIndex = (bytes[2] >> 2) & 3;
  h.padding = (bytes[2] >> 1) & 1;
  h.privateBit = bytes[2] & 1;
  h.mode = bytes[3] >> 6;
  h.modeExtension = (bytes[3] >> 4) & 3;
  h.copyright = (bytes[3] >> 3) & 1;
  h.originalOrCopy = (bytes[3] >> 2) & 1;
  h.emphasis = bytes[3] & 3;
  return h;
}

bool IsDecodableHeader(const FrameHeader& header) {
  return header.id == 1 && (header.layer == 1 || header.layer == 2) && header.FrameBytes() > 0;
}

}  // namespace zun::audiodec
