#include "zun/testing/beep_flash.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "mkcaptures/flash_captures.h"

namespace zun::testing {
namespace {

using zun::mkcaptures::kBeepMs;
using zun::mkcaptures::kCycleSeconds;
using zun::mkcaptures::kFlashLevels;

// A beep is sound above a quarter of its level, after a tenth of a second without.
constexpr int kBeepThreshold = 3000;
constexpr double kQuietBeforeS = 0.1;
// A flash is a picture brighter than the marks' pictures can be.
constexpr double kFlashGrey = 100;
// A whole beep lasts its second's length within this much; one that does not was cut (a
// looped capture's seam cuts into a beep), and its onset and second are not its own.
constexpr double kBeepLengthSlackMs = 10;

// The second of the round whose beep lasts `length_ms`; none for a beep of no such length.
std::optional<int> SecondOfBeep(double length_ms) {
  int best = 0;
  for (int k = 1; k < kCycleSeconds; ++k) {
    if (std::abs(length_ms - kBeepMs[static_cast<std::size_t>(k)]) <
        std::abs(length_ms - kBeepMs[static_cast<std::size_t>(best)]))
      best = k;
  }
  if (std::abs(length_ms - kBeepMs[static_cast<std::size_t>(best)]) > kBeepLengthSlackMs) return std::nullopt;
  return best;
}

// The second of the round whose flash's grey is nearest to `grey` (the flash levels in
// studio-range luma, drawn in full-range grey).
int SecondOfFlash(double grey) {
  int best = 0;
  auto distance = [&](int k) {
    return std::abs(grey - (kFlashLevels[static_cast<std::size_t>(k)] - 16) * 255.0 / 219.0);
  };
  for (int k = 1; k < kCycleSeconds; ++k) {
    if (distance(k) < distance(best)) best = k;
  }
  return best;
}

struct Found {
  double at_s;
  int second;
};

std::vector<Found> Beeps(const std::vector<PlayedSound>& sound) {
  std::vector<Found> beeps;
  std::optional<double> onset;
  double last_loud = -1e9;
  for (const PlayedSound& block : sound) {
    const int channels = std::max(block.channels, 1);
    const std::size_t frames = block.pcm.size() / static_cast<std::size_t>(channels);
    for (std::size_t n = 0; n < frames; ++n) {
      const double at = block.at_s + static_cast<double>(n) / block.rate;
      if (std::abs(static_cast<int>(block.pcm[n * static_cast<std::size_t>(channels)])) < kBeepThreshold) continue;
      if (onset && at - last_loud > kQuietBeforeS) {
        if (const auto second = SecondOfBeep((last_loud - *onset) * 1000)) beeps.push_back({*onset, *second});
        onset.reset();
      }
      if (!onset && at - last_loud > kQuietBeforeS) onset = at;
      last_loud = at;
    }
  }
  if (onset) {
    if (const auto second = SecondOfBeep((last_loud - *onset) * 1000)) beeps.push_back({*onset, *second});
  }
  return beeps;
}

std::vector<Found> Flashes(const std::vector<DrawnPicture>& pictures) {
  std::vector<Found> flashes;
  bool in_flash = false;
  for (const DrawnPicture& picture : pictures) {
    const bool flash = picture.grey > kFlashGrey;
    if (flash && !in_flash) flashes.push_back({picture.at_s, SecondOfFlash(picture.grey)});
    in_flash = flash;
  }
  return flashes;
}

}  // namespace

std::vector<BeepAndFlash> PairBeepsWithFlashes(const std::vector<PlayedSound>& sound,
                                               const std::vector<DrawnPicture>& pictures) {
  const std::vector<Found> flashes = Flashes(pictures);
  std::vector<BeepAndFlash> pairs;
  for (const Found& beep : Beeps(sound)) {
    const Found* nearest = nullptr;
    for (const Found& flash : flashes) {
      if (flash.second != beep.second || std::abs(flash.at_s - beep.at_s) > kCycleSeconds / 2.0) continue;
      if (nearest == nullptr || std::abs(flash.at_s - beep.at_s) < std::abs(nearest->at_s - beep.at_s))
        nearest = &flash;
    }
    if (nearest != nullptr) pairs.push_back({beep.at_s, nearest->at_s, beep.second});
  }
  return pairs;
}

}  // namespace zun::testing
