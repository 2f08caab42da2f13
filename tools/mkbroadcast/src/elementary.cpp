/*
 * Cuts raw MPEG video and Layer II audio into access units and measures each unit's period in 90
 * kHz ticks, so that a repeated pass can be timed in whole numbers. ReadVideo and ReadAudio work
 * independently on byte spans; CutToLoop then takes both results and picks a stretch of video that
 * the audio frames fill exactly. Nothing is shared between calls. A failure returns an empty
 * optional and puts the reason in the caller's error string, which must not be null.
 */
#include "mkbroadcast/elementary.h"

#include <array>

namespace zun::mkbroadcast {
namespace {

// Start codes (ISO/IEC 13818-2 Table 6-1).
constexpr std::uint8_t kPictureStart = 0x00;
constexpr std::uint8_t kLastSliceStart = 0xAF;
constexpr std::uint8_t kSequenceHeader = 0xB3;
constexpr std::uint8_t kSequenceEnd = 0xB7;
constexpr std::uint8_t kGroupStart = 0xB8;

// 90 kHz picture periods by frame_rate_code (ISO/IEC 13818-2 Table 6-4); 0 where the
// period is not a whole number of ticks.
constexpr std::array<std::uint64_t, 9> kPicturePeriods = {0, 0, 3750, 3600, 3003, 3000, 1800, 0, 1500};

// The offset is that of the 00 00 01 prefix, so the fields of a header begin at offset + 4.
struct StartCode {
  std::size_t offset = 0;
  std::uint8_t code = 0;
};

std::vector<StartCode> StartCodes(std::span<const std::uint8_t> stream) {
  std::vector<StartCode> codes;
  for (std::size_t i = 0; i + 3 < stream.size(); ++i) {
    if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
      codes.push_back({i, stream[i + 3]});
      // With the loop's own increment, the scan resumes at the code byte, just past the prefix.
      i += 2;
    }
  }
  return codes;
}

// Layer II bit rates in kbit/s by index, MPEG-1 and MPEG-2 low sampling rates
// (ISO/IEC 11172-3 2.4.2.3, ISO/IEC 13818-3 2.4.2.3).
constexpr std::array<int, 15> kLayer2Rates = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr std::array<int, 15> kLayer2LowRates = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
constexpr std::array<int, 3> kSampleRates = {44100, 48000, 32000};
constexpr int kSamplesPerFrame = 1152;
constexpr int kLayer2 = 2;  // layer bits "10"

struct FrameHeader {
  std::size_t length = 0;
  int sample_rate = 0;
};

// Empty when fewer than four bytes are left or the header is not one of MPEG-1 or MPEG-2 Layer II.
std::optional<FrameHeader> ParseFrameHeader(std::span<const std::uint8_t> at) {
  if (at.size() < 4 || at[0] != 0xFF || (at[1] & 0xE0) != 0xE0) return std::nullopt;
  const int version = (at[1] >> 3) & 3;  // 3 MPEG-1, 2 MPEG-2
  const int layer = (at[1] >> 1) & 3;
  const int rate_index = at[2] >> 4;
  const int rate_code = (at[2] >> 2) & 3;
  const int padding = (at[2] >> 1) & 1;
  // Besides naming no usable rate, index 15 and rate code 3 would read past the ends of the tables
  // below.
  if ((version != 3 && version != 2) || layer != kLayer2 || rate_index == 0 || rate_index == 15 || rate_code == 3) {
    return std::nullopt;
  }
  const int sample_rate = kSampleRates[static_cast<std::size_t>(rate_code)] / (version == 3 ? 1 : 2);
  const int kbits = (version == 3 ? kLayer2Rates : kLayer2LowRates)[static_cast<std::size_t>(rate_index)];
  // A frame of 1152 samples takes 144 * bit rate / sampling rate bytes, rounded down: 192 kbit/s
  // at 48000 Hz gives 576, and at 44100 Hz 626, or 627 with padding.
  return FrameHeader{static_cast<std::size_t>(144 * kbits * 1000 / sample_rate + padding), sample_rate};
}

}  // namespace

// Keeps the pictures from the first sequence header up to, but not including, the one that opens
// at the last, so the result ends where a new sequence could begin.
std::optional<VideoStream> ReadVideo(std::span<const std::uint8_t> stream, std::string* error) {
  const std::vector<StartCode> codes = StartCodes(stream);
  // A picture begins at the first header that follows the previous picture's slices (a
  // sequence header, a group start or the picture start itself).
  std::vector<Picture> pictures;
  std::vector<std::size_t> begins;
  // Starts true so that the first header of the stream opens a picture without slices before it.
  bool in_slices = true;
  std::uint64_t period = 0;
  for (const StartCode& code : codes) {
    const bool slice = code.code > kPictureStart && code.code <= kLastSliceStart;
    if (slice) {
      in_slices = true;
      continue;
    }
    // The first nonzero period holds for the whole stream. The low four bits of byte 7 are the
    // frame rate code: 3 gives 3600 ticks, 25 pictures a second.
    if (code.code == kSequenceHeader && code.offset + 8 <= stream.size() && period == 0) {
      period = kPicturePeriods[std::min<std::size_t>(stream[code.offset + 7] & 0x0F, kPicturePeriods.size() - 1)];
    }
    if (in_slices && (code.code == kSequenceHeader || code.code == kGroupStart || code.code == kPictureStart ||
                      code.code == kSequenceEnd)) {
      begins.push_back(code.offset);
      Picture picture;
      picture.starts_sequence = code.code == kSequenceHeader;
      pictures.push_back(std::move(picture));
      in_slices = false;
    }
    // Set apart from the opening code, since a group start after a sequence header belongs to the
    // picture already opened.
    if (code.code == kGroupStart && !pictures.empty()) pictures.back().starts_group = true;
    if (code.code == kPictureStart && !pictures.empty() && code.offset + 6 <= stream.size()) {
      Picture& picture = pictures.back();
      picture.temporal_reference = stream[code.offset + 4] << 2 | stream[code.offset + 5] >> 6;
      const int type = (stream[code.offset + 5] >> 3) & 7;
      if (type < 1 || type > 3) {
        *error = "a picture of a type other than I, P or B";
        return std::nullopt;
      }
      picture.type = static_cast<PictureType>(type);
    }
  }
  // The end of the stream closes the last picture, so begins[i + 1] exists for each.
  begins.push_back(stream.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    pictures[i].data.assign(stream.begin() + static_cast<std::ptrdiff_t>(begins[i]),
                            stream.begin() + static_cast<std::ptrdiff_t>(begins[i + 1]));
  }
  std::size_t first = pictures.size(), last = pictures.size();
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (!pictures[i].starts_sequence) continue;
    if (first == pictures.size()) first = i;
    last = i;
  }
  if (first == pictures.size() || first == last) {
    *error = "fewer than two sequence headers";
    return std::nullopt;
  }
  if (period == 0) {
    *error = "a frame rate without a whole 90 kHz picture period";
    return std::nullopt;
  }
  VideoStream video;
  video.picture_period_90khz = period;
  video.pictures.assign(std::make_move_iterator(pictures.begin() + static_cast<std::ptrdiff_t>(first)),
                        std::make_move_iterator(pictures.begin() + static_cast<std::ptrdiff_t>(last)));
  return video;
}

// Tries each pair of sequence starts and keeps the longest fitting run, the earliest on a tie.
// With 3600-tick pictures and 2160-tick audio frames, 10 pictures do not fit, but 30 last 108000
// ticks, exactly 50 frames.
std::optional<VideoStream> CutToLoop(const VideoStream& video, const AudioStream& audio, std::string* error) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < video.pictures.size(); ++i) {
    if (video.pictures[i].starts_sequence) starts.push_back(i);
  }
  // The end of the video also counts as a boundary, so a run may reach the last picture.
  starts.push_back(video.pictures.size());
  const std::uint64_t frame_period = audio.frame_period_90khz;
  std::size_t best_first = 0, best_length = 0;
  for (std::size_t a = 0; a < starts.size(); ++a) {
    for (std::size_t b = a + 1; b < starts.size(); ++b) {
      const std::size_t length = starts[b] - starts[a];
      const std::uint64_t duration = length * video.picture_period_90khz;
      // The zero test must stay ahead of the remainder and the division, which would otherwise
      // divide by zero.
      if (length <= best_length || frame_period == 0 || duration % frame_period != 0 ||
          duration / frame_period > audio.frames.size()) {
        continue;
      }
      best_first = starts[a];
      best_length = length;
    }
  }
  if (best_length == 0) {
    *error = "no run of whole groups of pictures lasts a whole number of audio frames within the audio's length";
    return std::nullopt;
  }
  VideoStream cut;
  cut.picture_period_90khz = video.picture_period_90khz;
  cut.pictures.assign(video.pictures.begin() + static_cast<std::ptrdiff_t>(best_first),
                      video.pictures.begin() + static_cast<std::ptrdiff_t>(best_first + best_length));
  return cut;
}

std::optional<AudioStream> ReadAudio(std::span<const std::uint8_t> stream, std::string* error) {
  AudioStream audio;
  int sample_rate = 0;
  std::size_t at = 0;
  while (at < stream.size() && !ParseFrameHeader(stream.subspan(at))) ++at;
  while (at < stream.size()) {
    const auto header = ParseFrameHeader(stream.subspan(at));
    // Reading ends quietly at the first bytes that are no frame or at a frame cut short; the
    // frames before them are kept.
    if (!header || header->length == 0 || at + header->length > stream.size()) break;
    if (sample_rate != 0 && header->sample_rate != sample_rate) {
      *error = "the sampling rate changes";
      return std::nullopt;
    }
    sample_rate = header->sample_rate;
    audio.frames.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(at),
                              stream.begin() + static_cast<std::ptrdiff_t>(at + header->length));
    at += header->length;
  }
  if (audio.frames.empty()) {
    *error = "no Layer II audio frame";
    return std::nullopt;
  }
  // Must follow the empty check, which guarantees a nonzero rate. 48000 Hz gives 2160 ticks and
  // 32000 Hz 3240, but 44100 Hz leaves a remainder and is refused.
  if (kClock90kHz * kSamplesPerFrame % static_cast<std::uint64_t>(sample_rate) != 0) {
    *error = "a sampling rate without a whole 90 kHz frame period";
    return std::nullopt;
  }
  audio.frame_period_90khz = kClock90kHz * kSamplesPerFrame / static_cast<std::uint64_t>(sample_rate);
  return audio;
}

}  // namespace zun::mkbroadcast
