// The fifteen tuners a card of type 1 may carry behind its SP7 demodulator: for each,
// its range, the IF and AGC settings it tells the demodulator, and how a frequency
// becomes the PLL frame(s) written to it and what frequency that frame really selects.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace zun::tunelink::type1 {

struct TunerType {
  int type;  // 1..15
  const char* name;
  int frame_length;  // bytes: 0 (direct IF), 5, or 10 (two frames)
  std::uint32_t lowest_khz;
  std::uint32_t highest_khz;
  std::uint32_t step_khz;
  std::uint32_t if_khz;  // as reported to the demodulator
  int agc_selector;
  int agc_flags;
};

// The driver record of `type`, or null for a type outside 1..15.
const TunerType* FindTunerType(int type);

// What SP7_Tune_properties reports.
struct TunerProperties {
  std::uint32_t if_khz;
  int inversion;  // 1 when the reported IF is above 9000 kHz, except type 1
  int agc_type;   // 2 when the AGC selector is 0, else 1
  int agc_flags;
};
TunerProperties PropertiesOf(const TunerType& tuner);

// The band code for `frequency_khz`.
int BandOf(const TunerType& tuner, std::uint32_t frequency_khz);

// A programming: the frame bytes (one or two 5-byte frames, each beginning with the
// tuner's I2C address) and the frequency they really select.
struct TunerFrames {
  std::vector<std::array<std::uint8_t, 5>> frames;
  std::uint32_t frequency_khz;
};
// -1 when the frequency lies outside the range or the band code exceeds 3.
int BuildTunerFrames(const TunerType& tuner, std::uint32_t frequency_khz, int band, TunerFrames* out);

// The frequency a 5-byte PLL frame of `tuner` selects (the read-back).
std::uint32_t ReadBack(const TunerType& tuner, const std::array<std::uint8_t, 5>& frame);

}  // namespace zun::tunelink::type1
