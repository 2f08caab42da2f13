/*
 * Finds the stream parameters a muxer needs by scanning the first bytes of MPEG video and audio
 * elementary streams. The video functions record findings in a VideoAnalysis whose flags mark what
 * is settled, so AnalyseMpeg2Video can be called again with a longer preroll and looks just for
 * what is still open. FindStartCode carries the video scans, while the audio side decodes frame
 * headers through the rate tables and confirms a sync by looking for the next one.
 * AudioFramePattern then predicts frame sizes for rates that do not give a whole number of bytes
 * per frame.
 */
#include "mux/stream_analysis.h"

namespace zun::mux {
namespace {

constexpr std::uint32_t kSamplesPerFrame = 1152;
constexpr std::size_t kSequenceHeaderBytes = 12;  // up to bit_rate_value
// Bytes that must follow the start of a header or extension before FindRate reads its fields.
constexpr std::size_t kSequenceExtensionMargin = 21;
constexpr std::uint32_t kRateUnit = 50;  // bit_rate_value counts 400 bit/s

// ISO/IEC 11172-3, Table 2.4.2.3: bit rates in kbit/s by layer (I, II, III) and index.
constexpr std::uint32_t kBitRateKbps[3][16] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
};
constexpr std::uint32_t kSampleRates[4] = {44100, 48000, 32000, 0};

constexpr std::uint8_t kAudioSyncByte = 0xFF;
constexpr std::uint8_t kAudioSecondByteMin = 0xF0;

bool IsAnchor(int type) {
  return type == kPictureCodingTypeI || type == kPictureCodingTypeP;
}

// Bit rate (bit/s) and sample rate of a header; zero when a field is unusable.
std::uint32_t HeaderBitRate(const std::uint8_t* header) {
  const int layer_bits = (header[1] >> 1) & 0x03;  // 3 layer I, 2 layer II, 1 layer III
  // Layer bits 0 are reserved, and the return also keeps the row index 3 - layer_bits within the
  // table. Bit rate indexes 0 and 15 come out as zero through the table itself.
  if (layer_bits == 0) return 0;
  return kBitRateKbps[3 - layer_bits][header[2] >> 4] * 1000;
}
std::uint32_t HeaderSampleRate(const std::uint8_t* header) {
  return kSampleRates[(header[2] >> 2) & 0x03];
}

// Sets the byte rate and frame rate from the first sequence header with a valid frame rate code
// and its extension. Every early return leaves rate_known unset, so the next call with more bytes
// starts the search afresh.
void FindRate(ByteView bytes, VideoAnalysis& analysis, bool preroll_full) {
  std::size_t header = FindStartCode(bytes, kSequenceHeaderCode);
  while (header != kNotFound && header + kSequenceExtensionMargin < bytes.size()) {
    // The sequence extension that follows this header (extension id in the high nibble).
    std::size_t extension = FindStartCode(bytes, kExtensionStartCode, header + 4);
    while (extension != kNotFound && extension + kSequenceExtensionMargin < bytes.size() &&
           (bytes[extension + 4] >> 4) != kSequenceExtensionId) {
      extension = FindStartCode(bytes, kExtensionStartCode, extension + 4);
    }
    // Without a complete sequence extension the upper bits of the bit rate are missing, so nothing
    // is recorded yet.
    if (extension == kNotFound || extension + kSequenceExtensionMargin >= bytes.size()) return;
    const std::uint32_t f = FrameRateMilli(bytes[header + 7] & 0x0F);
    if (f == 0) {
      header = FindStartCode(bytes, kSequenceHeaderCode, header + 4);
      continue;
    }
    // The 18-bit bit_rate_value spans two whole bytes and the top two bits of a third. Bytes 0x13
    // 0x88 0x00 give 19 * 1024 + 136 * 4 = 20000, which is 1000000 bytes per second when the
    // extension is 0.
    const std::uint32_t value =
        (std::uint32_t{bytes[header + 8]} << 10) | (std::uint32_t{bytes[header + 9]} << 2) | (bytes[header + 10] >> 6);
    // bit_rate_extension: 12 bits after profile/level (8), progressive (1), chroma (2),
    // horizontal and vertical size extensions (2 + 2).
    const std::uint32_t ext = ((std::uint32_t{bytes[extension + 6]} & 0x1F) << 7) | (bytes[extension + 7] >> 1);
    // The extension supplies bits 18 to 29, and the multiplication by 50 then needs more than 32
    // bits.
    const std::uint64_t v = (std::uint64_t{value} + (std::uint64_t{ext} << 18)) * kRateUnit;
    if (v > kMaxTrustedVideoRate) {
      // Measured instead: the bytes that hold ceil(F / 1000) pictures.
      std::uint32_t k = (f + 999) / 1000;
      std::size_t picture = FindStartCode(bytes, kPictureStartCode);
      std::size_t last = picture;
      std::uint32_t seen = picture == kNotFound ? 0 : 1;
      // The start of picture k + 1 marks the end of k pictures, hence one more start code than
      // pictures. At 29970 k is 30, so the 31st start code is wanted.
      while (picture != kNotFound && seen < k + 1) {
        picture = FindStartCode(bytes, kPictureStartCode, picture + 4);
        if (picture != kNotFound) {
          ++seen;
          last = picture;
        }
      }
      if (picture == kNotFound) {
        // A full preroll will not bring more pictures, so a shorter measurement is accepted from
        // three start codes on, which enclose two whole pictures. Otherwise the rate stays open.
        if (!preroll_full || seen < 3) return;
        picture = last;
        k = seen - 1;
      }
      // Bytes divided by playing time, where k pictures last k * 1000 / f seconds. If the 31st
      // picture starts at 600000 and f is 29970, the result is 600000 * 29970 / 30000 = 599400.
      analysis.byte_rate = static_cast<std::uint32_t>(std::uint64_t{picture} * f / (std::uint64_t{k} * 1000));
    } else {
      analysis.byte_rate = static_cast<std::uint32_t>(v);
    }
    analysis.frame_rate_milli = f;
    analysis.rate_known = analysis.byte_rate > 0;
    return;
  }
}

void CountBPictures(ByteView bytes, VideoAnalysis& analysis) {
  bool first_anchor_seen = false;
  bool directly_after_first = false;
  std::uint32_t b_count = 0;
  for (std::size_t picture = FindStartCode(bytes, kPictureStartCode); picture != kNotFound;
       picture = FindStartCode(bytes, kPictureStartCode, picture + 4)) {
    const int type = PictureCodingType(bytes, picture);
    // Type 0 is also what PictureCodingType returns when the buffer ends inside the picture
    // header.
    if (type == 0) return;
    if (!first_anchor_seen) {
      if (IsAnchor(type)) {
        first_anchor_seen = true;
        directly_after_first = true;
      }
      continue;
    }
    if (type == kPictureCodingTypeB) {
      ++b_count;
    } else if (IsAnchor(type)) {
      if (b_count > 0) {
        analysis.b_pictures = b_count;
        analysis.b_count_known = true;
        return;
      }
      if (directly_after_first) analysis.two_anchors_first = true;
    }
    directly_after_first = false;
  }
}

}  // namespace

std::size_t FindStartCode(ByteView bytes, std::uint8_t code, std::size_t from) {
  for (std::size_t i = from; i + 3 < bytes.size(); ++i) {
    // A third byte above 1 cannot belong to the 00 00 01 prefix in any position, so the scan moves
    // on three bytes: two here and one in the loop.
    if (bytes[i + 2] > 1) {
      i += 2;
      continue;
    }
    // The result is the offset of the first zero byte, so header fields begin at offset + 4.
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1 && bytes[i + 3] == code) return i;
  }
  return kNotFound;
}

int PictureCodingType(ByteView bytes, std::size_t offset) {
  // temporal_reference (10 bits), then picture_coding_type (3 bits).
  if (offset + 5 >= bytes.size()) return 0;
  return (bytes[offset + 5] >> 3) & 0x07;
}

std::uint32_t FrameRateMilli(int code) {
  // ISO/IEC 13818-2, Table 6-4.
  constexpr std::uint32_t kRates[9] = {0, 23976, 24000, 25000, 29970, 30000, 50000, 59940, 60000};
  return code >= 1 && code <= 8 ? kRates[code] : 0;
}

void AnalyseMpeg2Video(ByteView preroll, VideoAnalysis& analysis, bool preroll_full) {
  if (!analysis.rate_known) FindRate(preroll, analysis, preroll_full);
  if (!analysis.picture_present) {
    const std::size_t picture = FindStartCode(preroll, kPictureStartCode);
    const int type = picture == kNotFound ? 0 : PictureCodingType(preroll, picture);
    analysis.picture_present = type >= kPictureCodingTypeI && type <= kPictureCodingTypeB;
  }
  if (!analysis.b_count_known) {
    // A stream without B pictures would never settle the count, so beyond this size it is taken as
    // having none.
    if (preroll.size() > kGiveUpBCountAfter) {
      analysis.b_pictures = 0;
      analysis.b_count_known = true;
    } else {
      CountBPictures(preroll, analysis);
    }
  }
}

void AnalyseMpeg1Video(ByteView preroll, VideoAnalysis& analysis) {
  for (std::size_t header = FindStartCode(preroll, kSequenceHeaderCode);
       header != kNotFound && header + kSequenceHeaderBytes <= preroll.size();
       header = FindStartCode(preroll, kSequenceHeaderCode, header + 4)) {
    const std::uint32_t f = FrameRateMilli(preroll[header + 7] & 0x0F);
    const std::uint32_t value = (std::uint32_t{preroll[header + 8]} << 10) | (std::uint32_t{preroll[header + 9]} << 2) |
                                (preroll[header + 10] >> 6);
    // The loop step moves on to the next sequence header when this one lacks a usable rate.
    if (f == 0 || value == 0) continue;
    analysis.frame_rate_milli = f;
    analysis.byte_rate = value * kRateUnit;
    analysis.rate_known = true;
    // One usable header settles all of the flags here, without a search for pictures or a count of
    // B pictures.
    analysis.picture_present = true;
    analysis.b_count_known = true;
    return;
  }
}

bool IsAudioSync(ByteView bytes, std::size_t offset, std::uint8_t header_byte) {
  if (offset + 1 >= bytes.size() || bytes[offset] != kAudioSyncByte) return false;
  // A header_byte of 0 accepts any second byte from 0xF0 up; another value demands that exact
  // byte, which ties the match to a known format.
  return header_byte != 0 ? bytes[offset + 1] == header_byte : bytes[offset + 1] >= kAudioSecondByteMin;
}

std::uint32_t AudioFrameLength(const std::uint8_t* header) {
  const std::uint32_t bit_rate = HeaderBitRate(header);
  const std::uint32_t sample_rate = HeaderSampleRate(header);
  if (bit_rate == 0 || sample_rate == 0) return 0;
  const std::uint32_t padding = (header[2] >> 1) & 1;
  const int layer_bits = (header[1] >> 1) & 0x03;
  if (layer_bits == 3) return (12 * bit_rate / sample_rate + padding) * 4;  // layer I: 4-byte slots
  // Layer II at 256 kbit/s and 48 kHz gives 144 * 256000 / 48000 = 768 bytes, plus one when the
  // padding bit is set.
  return kSamplesPerFrame / 8 * bit_rate / sample_rate + padding;
}

std::optional<AudioFormat> FindAudioFormat(ByteView bytes) {
  for (std::size_t i = 0; i + 3 <= bytes.size(); ++i) {
    if (!IsAudioSync(bytes, i, 0)) continue;
    const std::uint8_t* header = bytes.data() + i;
    const std::uint32_t bit_rate = HeaderBitRate(header);
    const std::uint32_t sample_rate = HeaderSampleRate(header);
    if (bit_rate == 0 || sample_rate == 0) continue;
    const std::uint32_t frame = bit_rate / 8 * kSamplesPerFrame / sample_rate;
    // An 0xFF byte inside audio data can look like a sync, so a second sync must follow at the
    // computed distance, or one byte later if the frame is padded.
    for (std::uint32_t extra = 0; extra <= 1; ++extra) {
      const std::size_t next = i + frame + extra;
      if (next + 1 < bytes.size() && IsAudioSync(bytes, next, 0)) {
        return AudioFormat{i, bit_rate / 8, sample_rate, bytes[i + 1], frame};
      }
    }
  }
  return std::nullopt;
}

// Splits the fractional frame size into a repeating run of two sizes, q and q + 1, whose average
// is exact. For 32000 bytes per second at 44100 Hz, q is 835 and r / s reduces from 40500 / 44100
// to 45 / 49. The period is then 4 frames of 835 and 45 of 836, together 40960 bytes.
AudioFramePattern::AudioFramePattern(std::uint32_t byte_rate, std::uint32_t sample_rate) {
  if (sample_rate == 0) return;
  const std::uint64_t total = std::uint64_t{byte_rate} * kSamplesPerFrame;
  const auto q = static_cast<std::uint32_t>(total / sample_rate);
  std::uint32_t r = static_cast<std::uint32_t>(total % sample_rate);
  std::uint32_t s = sample_rate;
  // The size is whole, as with 768 bytes at 48000 Hz, so a period of one frame is enough.
  if (r == 0) {
    second_count_ = 1;
    second_size_ = q;
    return;
  }
  // Reduce r / s by common factors.
  for (bool reduced = true; reduced;) {
    // The search restarts at 2 after each division because the same factor may divide both numbers
    // again.
    reduced = false;
    for (std::uint32_t factor = 2; factor < r / 2; ++factor) {
      if (r % factor == 0 && s % factor == 0) {
        r /= factor;
        s /= factor;
        reduced = true;
        break;
      }
    }
  }
  // Both branches hold r frames of q + 1 and s - r of q per period; they differ in which size
  // comes first.
  if (q / 2 < r) {
    first_count_ = r;
    first_size_ = q + 1;
    second_count_ = s - r;
    second_size_ = q;
  } else {
    first_count_ = s - r;
    first_size_ = q;
    second_count_ = r;
    second_size_ = q + 1;
  }
}

std::uint32_t AudioFramePattern::FrameSize(std::uint64_t index) const {
  const std::uint32_t period = first_count_ + second_count_;
  // A zero period arises when the constructor got no sample rate, and the check keeps the modulo
  // from dividing by zero.
  if (period == 0) return 0;
  return index % period < first_count_ ? first_size_ : second_size_;
}

}  // namespace zun::mux
