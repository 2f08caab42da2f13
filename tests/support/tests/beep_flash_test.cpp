// The beeps and flashes of the flash-and-beep captures told from played sound and drawn
// pictures: a beep and its flash apart by a known offset read that offset, either way and
// more than half a second off (each beep is paired with the flash of its own second).
#include "zun/testing/beep_flash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "mkcaptures/flash_captures.h"

namespace zun::testing {
namespace {

using zun::mkcaptures::kBeepMs;
using zun::mkcaptures::kCycleSeconds;
using zun::mkcaptures::kFlashLevels;

// `seconds` of what a player put out: a flash at the start of every second (pictures 40 ms
// apart), and the beep of that second `offset_s` after it, in blocks of 20 ms; the beep of
// second `cut_second` loses its first `cut_ms`.
void Played(int seconds, double offset_s, std::vector<PlayedSound>& sound, std::vector<DrawnPicture>& pictures,
            int cut_second = -1, int cut_ms = 0) {
  constexpr int kRate = 48000;
  for (int n = 0; n < seconds * 25; ++n) {
    const int second = n / 25;
    const double grey =
        n % 25 == 0 ? (kFlashLevels[static_cast<std::size_t>(second % kCycleSeconds)] - 16) * 255.0 / 219.0 : 60;
    pictures.push_back({n * 0.04, grey});
  }
  const int total = seconds * kRate + kRate;
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(total) * 2, 0);
  for (int second = 0; second < seconds; ++second) {
    const int onset = static_cast<int>(std::lround((second + offset_s) * kRate)) + kRate / 2;
    const int length = kBeepMs[static_cast<std::size_t>(second % kCycleSeconds)] * kRate / 1000;
    const int cut = second == cut_second ? cut_ms * kRate / 1000 : 0;
    for (int i = cut; i < length; ++i) {
      if (onset + i < 0 || onset + i >= total) continue;
      const auto value = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 1000 * i / kRate));
      pcm[static_cast<std::size_t>(onset + i) * 2] = value;
      pcm[static_cast<std::size_t>(onset + i) * 2 + 1] = value;
    }
  }
  // The sound's time line starts half a second before the pictures'.
  for (int block = 0; block * 960 < total; ++block) {
    PlayedSound played;
    played.at_s = block * 0.02 - 0.5;
    played.pcm.assign(pcm.begin() + block * 1920, pcm.begin() + std::min(total, (block + 1) * 960) * 2);
    sound.push_back(std::move(played));
  }
}

TEST(BeepFlash, EachBeepIsReadAgainstTheFlashOfItsSecond) {
  for (const double offset_ms : {0.0, 200.0, -20.0, 550.0, -550.0}) {
    SCOPED_TRACE(offset_ms);
    std::vector<PlayedSound> sound;
    std::vector<DrawnPicture> pictures;
    Played(6, offset_ms / 1000, sound, pictures);
    const std::vector<BeepAndFlash> pairs = PairBeepsWithFlashes(sound, pictures);
    EXPECT_GE(pairs.size(), 5u);
    for (const BeepAndFlash& pair : pairs) EXPECT_NEAR(pair.OffsetMs(), offset_ms, 0.1) << pair.second;
  }
}

// A beep cut short, as a looped capture's seam cuts into one, reads as no second's beep: it
// is left out, rather than paired with a flash of the second its length is nearest to (the
// third second's beep of 120 ms, its first 50 ms cut, lasts as long as the second's).
TEST(BeepFlash, ABeepCutShortIsLeftOut) {
  std::vector<PlayedSound> sound;
  std::vector<DrawnPicture> pictures;
  Played(6, 0, sound, pictures, 2, 50);
  const std::vector<BeepAndFlash> pairs = PairBeepsWithFlashes(sound, pictures);
  EXPECT_EQ(pairs.size(), 5u);
  for (const BeepAndFlash& pair : pairs) EXPECT_NEAR(pair.OffsetMs(), 0, 0.1) << pair.second;
}

}  // namespace
}  // namespace zun::testing
