// The elementary streams a multiplex is built from, cut into access units: the pictures of
// an MPEG-2 video stream (ISO/IEC 13818-2) and the frames of an MPEG-1 Layer II audio
// stream (ISO/IEC 11172-3), with what a multiplexer needs to time them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zun::mkbroadcast {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint64_t kClock90kHz = 90000;

enum class PictureType { kI = 1, kP = 2, kB = 3 };

struct Picture {
  Bytes data;  // headers in front of the picture included
  PictureType type = PictureType::kI;
  int temporal_reference = 0;    // display position within its group of pictures
  bool starts_sequence = false;  // begins with a sequence header
  bool starts_group = false;     // begins a group of pictures (temporal references restart)
};

struct VideoStream {
  std::vector<Picture> pictures;  // in coded order
  std::uint64_t picture_period_90khz = 0;
};

struct AudioStream {
  std::vector<Bytes> frames;
  std::uint64_t frame_period_90khz = 0;
};

// The pictures of a video stream from its first sequence header to its last one: whole
// groups of pictures that loop cleanly. Empty with `error` set when the stream has fewer
// than two sequence headers or a frame rate without a whole 90 kHz picture period.
std::optional<VideoStream> ReadVideo(std::span<const std::uint8_t> stream, std::string* error);

// The longest run of whole groups of pictures of `video`, from one sequence start to
// another (or to the end of `video`), that lasts a whole number of `audio`'s frames and no
// longer than `audio`: what an encoder makes (its first group shorter than the others, B
// pictures, groups of any length) loops with the sound that way. Empty with `error` set
// when no such run exists.
std::optional<VideoStream> CutToLoop(const VideoStream& video, const AudioStream& audio, std::string* error);

// The whole frames of a Layer II stream, from the first frame header on; a cut last frame
// is dropped. Empty with `error` set when no frame is found or the rate changes.
std::optional<AudioStream> ReadAudio(std::span<const std::uint8_t> stream, std::string* error);

}  // namespace zun::mkbroadcast
