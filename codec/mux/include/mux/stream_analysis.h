// What the multiplexer learns from the first bytes of its elementary streams: the video
// frame rate, byte rate and B-picture pattern, the audio format, and the audio frame-size
// pattern. Everything here reads only the bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zun::mux {

using ByteView = std::span<const std::uint8_t>;

// MPEG video start codes (ISO/IEC 13818-2, Table 6-1).
inline constexpr std::uint8_t kPictureStartCode = 0x00;
inline constexpr std::uint8_t kSequenceHeaderCode = 0xB3;
inline constexpr std::uint8_t kExtensionStartCode = 0xB5;
inline constexpr std::uint8_t kGroupStartCode = 0xB8;
inline constexpr std::uint8_t kSequenceExtensionId = 1;

// picture_coding_type (ISO/IEC 13818-2, Table 6-12).
inline constexpr int kPictureCodingTypeI = 1;
inline constexpr int kPictureCodingTypeP = 2;
inline constexpr int kPictureCodingTypeB = 3;

inline constexpr std::uint32_t kMaxTrustedVideoRate = 1'048'576;
inline constexpr std::size_t kGiveUpBCountAfter = 2'097'152;

// Offset of the next 00 00 01 `code` at or after `from`, or npos.
inline constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);
std::size_t FindStartCode(ByteView bytes, std::uint8_t code, std::size_t from = 0);
// The coding type of the picture whose start code is at `offset`, or 0 when the bytes
// that hold it are not there.
int PictureCodingType(ByteView bytes, std::size_t offset);
// Frames per second x 1000 for frame_rate_code (ISO/IEC 13818-2, Table 6-4); 0 outside 1..8.
std::uint32_t FrameRateMilli(int frame_rate_code);

struct VideoAnalysis {
  bool rate_known = false;
  std::uint32_t frame_rate_milli = 0;  // F
  std::uint32_t byte_rate = 0;         // V
  bool picture_present = false;
  bool b_count_known = false;
  std::uint32_t b_pictures = 0;  // B
  bool two_anchors_first = false;

  bool Complete() const { return rate_known && picture_present && b_count_known; }
};

// Runs the MPEG-2 analysis over the pre-roll; results found earlier are kept. A rate that
// has to be measured needs a second's pictures; with `preroll_full` (no more bytes fit)
// it is measured over the pictures held, at least two.
void AnalyseMpeg2Video(ByteView preroll, VideoAnalysis& analysis, bool preroll_full = false);
// The MPEG-1 analysis: a sequence header with a usable frame rate gives F and V.
void AnalyseMpeg1Video(ByteView preroll, VideoAnalysis& analysis);

// An accepted MPEG audio header.
struct AudioFormat {
  std::size_t offset = 0;         // of the header in the bytes analysed
  std::uint32_t byte_rate = 0;    // A
  std::uint32_t sample_rate = 0;  // S
  std::uint8_t header_byte = 0;   // the second header byte, recognised from now on
  std::uint32_t frame_size = 0;
};

// Looks for a header confirmed by a second sync one frame (or one frame plus a padding
// byte) later.
std::optional<AudioFormat> FindAudioFormat(ByteView bytes);
// Whether `bytes[offset]` starts an audio frame sync: 0xFF and the recognised byte, or
// before one is recognised (0) any byte of 0xF0 or more.
bool IsAudioSync(ByteView bytes, std::size_t offset, std::uint8_t header_byte);
// Length in bytes of the frame whose header starts at `header` (three bytes at least),
// or 0 when the header gives none.
std::uint32_t AudioFrameLength(const std::uint8_t* header);

// Frame sizes of an audio stream of a constant byte rate, as runs that repeat: q or q + 1
// bytes per frame.
class AudioFramePattern {
 public:
  AudioFramePattern() = default;
  AudioFramePattern(std::uint32_t byte_rate, std::uint32_t sample_rate);
  // Size of frame `index` (0-based, from the start of the stream).
  std::uint32_t FrameSize(std::uint64_t index) const;
  std::uint32_t FirstFrameSize() const { return first_count_ > 0 ? first_size_ : second_size_; }
  // The two runs of one period: `first_count` frames of `first_size`, then the others.
  std::uint32_t FirstCount() const { return first_count_; }
  std::uint32_t FirstSize() const { return first_size_; }
  std::uint32_t SecondCount() const { return second_count_; }
  std::uint32_t SecondSize() const { return second_size_; }

 private:
  std::uint32_t first_count_ = 0;
  std::uint32_t first_size_ = 0;
  std::uint32_t second_count_ = 0;
  std::uint32_t second_size_ = 0;
};

}  // namespace zun::mux
