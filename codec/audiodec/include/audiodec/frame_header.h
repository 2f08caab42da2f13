#pragma once

// The 32-bit header of an MPEG audio frame: its fields, and what follows from them for the
// MPEG-1 Layer I and Layer II frames this decoder reads.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zun::audiodec {

inline constexpr int kHeaderBytes = 4;

enum ChannelMode { kModeStereo = 0, kModeJointStereo = 1, kModeDualChannel = 2, kModeSingleChannel = 3 };

// The twelve header fields in the order they are coded. `layer` is 4 minus the two-bit
// layer code: 1 Layer I, 2 Layer II, 3 Layer III, 4 the reserved code.
struct FrameHeader {
  int id = 0;
  int layer = 0;
  int protectionBit = 0;
  int bitrateIndex = 0;
  int samplingIndex = 0;
  int padding = 0;
  int privateBit = 0;
  int mode = 0;
  int modeExtension = 0;
  int copyright = 0;
  int originalOrCopy = 0;
  int emphasis = 0;

  // 1 for single channel, else 2.
  int Channels() const { return mode == kModeSingleChannel ? 1 : 2; }
  // A 16-bit CRC word follows the header.
  bool HasCrc() const { return protectionBit == 0; }
  // PCM samples per channel: 384 for Layer I, else 1152.
  int SamplesPerFrame() const { return layer == 1 ? 384 : 1152; }
  // Sampling frequency in Hz, 0 for the reserved index.
  int SamplingFrequencyHz() const;
  // Bit rate of a Layer I or II frame in kbit/s; 0 for free format, the forbidden index 15
  // and other layers.
  int BitrateKbps() const;
  // Length of a Layer I or II frame in bytes, padding included; 0 when the header does not
  // give one (free format, forbidden or reserved fields, Layer III).
  int FrameBytes() const;
};

// Splits the four header bytes at `bytes` into their fields, or nothing when they do not
// start with the 12-bit sync word.
std::optional<FrameHeader> ReadFrameHeader(const uint8_t* bytes, size_t size);

// True for a header of an MPEG-1 Layer I or Layer II frame with a known length: the frames
// this decoder reads.
bool IsDecodableHeader(const FrameHeader& header);

}  // namespace zun::audiodec
