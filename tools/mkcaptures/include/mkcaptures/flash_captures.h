// Captures whose programs carry a flash and a beep at the same time stamps every second,
// cut from a multiplex as a recording of the air is: a test tells from what a player shows
// and plays how far each beep is from its flash.
//
// Each program shows its own mark (a box of its colour and, on a black box beside it, one
// white bar per program number, across the middle rows, as the other made captures draw
// it), and once a second a flash: a whole picture of one grey. Its sound is silence with a
// 1 kHz beep starting at the flash's stamp. The seconds go round in threes so that a beep
// is paired with its own flash even a second off: in second k (0, 1, 2) the flash is of
// grey kFlashLevels[k] and the beep lasts kBeepMs[k].
//
// In the multiplex each program's pictures go out kVideoLead ahead of their stamps and its
// sound kAudioLead ahead, as a broadcaster's multiplexer buffers pictures longer than
// sound: a piece cut from it begins and ends with sound stamped earlier than its pictures,
// by a span of its own per program (up to 0.3 s).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zun::mkcaptures {

using Bytes = std::vector<std::uint8_t>;

inline constexpr int kWidth = 720;
inline constexpr int kHeight = 576;
inline constexpr int kPicturesPerSecond = 25;
inline constexpr int kSoundRate = 48000;
inline constexpr int kBeepHz = 1000;
// Seconds go round in threes: the flash's grey (luma, studio range) and the beep's length.
inline constexpr int kCycleSeconds = 3;
inline constexpr std::array<int, kCycleSeconds> kFlashLevels{235, 170, 120};
inline constexpr std::array<int, kCycleSeconds> kBeepMs{40, 80, 120};

struct FlashProgram {
  int number = 0;  // 1..3, the white bars of its mark
  std::uint16_t service_id = 0;
  const char* name = "";
  std::uint32_t colour = 0;  // 0xRRGGBB of its mark's box
  // How far ahead of their stamps its pictures and its sound begin to go out, in 90 kHz
  // units (a picture takes its period to go out, a sound frame its own length).
  std::uint64_t video_lead_90khz = 0;
  std::uint64_t audio_lead_90khz = 0;
  // The stamp of its first second (a flash and a beep), in 90 kHz units.
  std::uint64_t first_stamp_90khz = 0;
};

// The three programs: the pictures of each lead its sound by 0.1, 0.2 and 0.3 s.
inline constexpr std::array<FlashProgram, 3> kFlashPrograms{{
    {1, 0x201, "Flash One", 0xff0000, 54000, 45000, 90000},
    {2, 0x202, "Flash Two", 0x00ff00, 63000, 45000, 315000},
    {3, 0x203, "Flash Three", 0x0000ff, 54000, 27000, 558000},
}};

// The PIDs of the program at `index` (0-based): its PMT, video (with the PCR) and sound.
struct FlashPids {
  std::uint16_t pmt = 0;
  std::uint16_t video = 0;
  std::uint16_t audio = 0;
};
FlashPids FlashPidsOf(std::size_t index);

// The multiplex of the programs, `seconds` long, at a constant rate with null packets
// between; empty with `error` set when it cannot be made.
std::optional<Bytes> MakeFlashMultiplex(int seconds, std::string* error);

// The piece of `multiplex` from `from_s` seconds on, `length_s` long, cut at a byte inside
// a packet (as a recording started and stopped at any moment), chosen by `seed`.
Bytes CutCapture(const Bytes& multiplex, double from_s, double length_s, unsigned seed);

// The cuts the build makes: their lengths in seconds and file names.
struct MadeCut {
  double seconds;
  const char* file;
};
inline constexpr std::array<MadeCut, 4> kFlashCuts{{
    {1.0, "flash-cut-1.0s.ts"},
    {1.3, "flash-cut-1.3s.ts"},
    {5.0, "flash-cut-5s.ts"},
    {30.0, "flash-cut-30s.ts"},
}};

}  // namespace zun::mkcaptures
