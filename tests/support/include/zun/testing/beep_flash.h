// Lip-sync told from what a player put out of the flash-and-beep captures
// (mkcaptures/flash_captures.h): the sound as the output played it and the pictures as the
// window drew them. Each beep is found in the sound (its onset and, from its length, its
// second of the round) and each flash among the pictures (a picture of one grey, whose level
// tells its second of the round); each beep is paired with the nearest flash of its second.
#pragma once

#include <cstdint>
#include <vector>

namespace zun::testing {

// Sound as the output played it: interleaved 16-bit PCM whose first frame played at `at_s`
// (seconds on any clock the pictures share).
struct PlayedSound {
  double at_s = 0;
  int channels = 2;
  int rate = 48000;
  std::vector<std::int16_t> pcm;
};

// A picture as the window drew it: when, and the mean grey (0..255) of its middle rows.
struct DrawnPicture {
  double at_s = 0;
  double grey = 0;
};

struct BeepAndFlash {
  double beep_s = 0;
  double flash_s = 0;
  int second = 0;  // its second of the round
  // Positive when the beep came after its flash (the sound behind the picture).
  double OffsetMs() const { return (beep_s - flash_s) * 1000; }
};

// Every beep of `sound` with the flash it belongs to; a beep without a flash of its second
// within a round's length is left out, and so is a beep that lasts no second's length (cut
// short, as a looped capture's seam cuts one).
std::vector<BeepAndFlash> PairBeepsWithFlashes(const std::vector<PlayedSound>& sound,
                                               const std::vector<DrawnPicture>& pictures);

}  // namespace zun::testing
