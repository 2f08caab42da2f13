#pragma once

// Walks an MPEG audio elementary stream, held in memory whole or read piece by piece: finds
// each Layer I or Layer II frame and decodes it with one CMpegAudioDecoder. A last frame cut
// short by the end of the stream is decoded as far as it goes (the decoder reads zeros past
// the end).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "audiodec/mpeg_audio_decoder.h"

namespace zun::audiodec {

// The offset of the next frame at or after `from`: a decodable MPEG-1 Layer I or II header
// whose whole frame lies in `data` and is followed either by the end of `data` or by another
// decodable header of the same layer. Bytes that fail this (junk, tags, Layer III, broken
// frames) are stepped over one at a time.
std::optional<size_t> FindNextFrame(std::span<const uint8_t> data, size_t from);

// The longest Layer I or II frame: Layer II at 384 kbit/s and 32 kHz, padded.
inline constexpr size_t kLargestFrameBytes = 144 * 384000 / 32000 + 1;

struct DecodedFrame {
  size_t offset = 0;  // where the frame starts in the stream
  FrameHeader header;
  std::span<const int16_t> samples;  // interleaved, valid until the next call
  int channels = 0;
  int sampleRate = 0;
};

class ElementaryStreamDecoder {
 public:
  explicit ElementaryStreamDecoder(std::span<const uint8_t> data) : data_(data) {}

  // Decodes the next frame; false once no frame is left, or, while more of the stream is to
  // come, once the data holds no further frame that can be told whole.
  bool Next(DecodedFrame& frame);

  // For a stream read piece by piece: `data` goes on from Position() of the data before it,
  // and `more` says whether further bytes follow it. While they do, a frame is decoded only
  // when it and the next frame's header lie in `data`, and Next returning false asks for the
  // next piece. Offsets stay those of the whole stream.
  void Continue(std::span<const uint8_t> data, bool more) {
    base_ += position_;
    data_ = data;
    position_ = 0;
    more_ = more;
  }

  // Where the next frame is looked for in the current data: bytes before it are done with.
  size_t Position() const { return position_; }

  // Starts again at the first byte; the decoder keeps its state (its filter history), as
  // when the same stream follows itself.
  void Rewind() {
    base_ = 0;
    position_ = 0;
    skipped_ = 0;
    lastLayer_ = 0;
  }

  // Bytes stepped over between frames so far.
  size_t SkippedBytes() const { return skipped_; }

 private:
  std::span<const uint8_t> data_;
  size_t base_ = 0;  // the stream offset of data_'s first byte
  size_t position_ = 0;
  bool more_ = false;  // bytes of the stream follow data_
  size_t skipped_ = 0;
  int lastLayer_ = 0;  // layer of the frame decoded last, 0 before the first
  CMpegAudioDecoder decoder_;
};

}  // namespace zun::audiodec
