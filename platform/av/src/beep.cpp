// Beep on the sound output (av/beep.h).
#include "av/beep.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "av/sound_output.h"
#include "win/types.h"

namespace zun::av {
namespace {

// Frequencies outside these two limits are refused by PlayTone, not clamped.
constexpr DWORD kLowestFrequency = 37;
constexpr DWORD kHighestFrequency = 32767;
constexpr int kToneRate = 48000;
// Longer tones are cut to this, so a wrong duration cannot hold the caller for minutes.
constexpr DWORD kLongestToneMs = 10000;

}  // namespace

// Makes a mono sine wave at half of full scale. At 48000, 100 ms gives 4800 samples; the product
// is taken in size_t, so it does not overflow a DWORD.
std::vector<std::int16_t> ToneSamples(DWORD frequency, DWORD duration_ms, int rate) {
  const std::size_t count =
      static_cast<std::size_t>(std::min(duration_ms, kLongestToneMs)) * static_cast<std::size_t>(rate) / 1000;
  std::vector<std::int16_t> samples(count);
  // The tone rises and falls over 1 ms (48 samples at 48000) to avoid clicks, and at most over
  // half its length. For fewer than two samples the fade is zero, and the tests below then skip
  // the division.
  const std::size_t fade = std::min<std::size_t>(static_cast<std::size_t>(rate) / 1000, count / 2);
  const double step = 2.0 * std::numbers::pi * static_cast<double>(frequency) / rate;
  for (std::size_t i = 0; i < count; ++i) {
    double gain = 0.5;
    if (fade > 0 && i < fade) gain *= static_cast<double>(i) / static_cast<double>(fade);
    if (fade > 0 && count - 1 - i < fade) gain *= static_cast<double>(count - 1 - i) / static_cast<double>(fade);
    samples[i] = static_cast<std::int16_t>(std::lround(gain * 32767.0 * std::sin(step * static_cast<double>(i))));
  }
  return samples;
}

// Blocks the caller until the tone has been played. A bad frequency, or an output that cannot be
// opened or configured, gives false.
bool PlayTone(const std::string& device, DWORD frequency, DWORD duration_ms) {
  if (frequency < kLowestFrequency || frequency > kHighestFrequency) return false;
  const std::unique_ptr<SoundOutput> output = SoundOutput::Open(device);
  if (!output || !output->Configure(PcmFormat{1, kToneRate, 16})) return false;
  const std::vector<std::int16_t> samples = ToneSamples(frequency, duration_ms, kToneRate);
  return output->Write(reinterpret_cast<const BYTE*>(samples.data()), samples.size() * sizeof(std::int16_t)) &&
         output->WaitUntilPlayed();
}

}  // namespace zun::av

BOOL Beep(DWORD frequency, DWORD duration_ms) {
  return zun::av::PlayTone("default", frequency, duration_ms) ? TRUE : FALSE;
}
