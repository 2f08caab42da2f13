/*
 * Works out the bytes that set a tuner to a frequency, and the frequency those bytes really give.
 * A caller finds the row with FindTunerType, takes a band from BandOf and hands both to
 * BuildTunerFrames. Most types get one five-byte PLL frame, which ReadBack decodes again for the
 * reported frequency; type 14 gets two frames, and types 1 and 2 get none and report the request
 * itself.
 */
#include "tunelink/type1/tuners.h"

namespace zun::tunelink::type1 {
namespace {

// Rows must stay in type order without gaps, because FindTunerType uses type - 1 as the index.
constexpr TunerType kTuners[] = {
    {1, "DIRECT_IF1", 0, 0, 2000000, 167, 36125, 0, 0},
    {2, "DIRECT_IF2", 0, 0, 2000000, 167, 4571, 0, 0},
    {3, "TEMIC", 5, 40000, 2000000, 166, 4571, 0, 0},
    {4, "TEMIC8", 5, 40000, 2000000, 125, 4571, 0, 0},
    {5, "MICROTUNE", 5, 50500, 858000, 167, 36125, 2, 0},
    {6, "MICROTUNE36", 5, 50500, 858000, 167, 36000, 2, 0},
    {7, "ALPS_IF1", 5, 470000, 2000000, 166, 36125, 0, 0},
    {8, "ALPS_IF2", 5, 470000, 2000000, 166, 4612, 0, 0},
    {9, "THOMSON", 5, 51000, 860000, 166, 4571, 1, 0},
    {10, "PHILIPS", 5, 450000, 860000, 166, 36125, 1, 128},
    {11, "SIEL", 5, 470000, 862000, 166, 36167, 0, 0},
    {12, "FORWARD", 5, 45250, 863250, 50, 36125, 0, 0},
    {13, "SONY", 5, 470000, 862000, 166, 4571, 0, 0},
    {14, "RWT", 10, 470000, 862000, 167, 4571, 0, 0},
    {15, "ALPS_TDLE7_X005A", 5, 470000, 860000, 166, 36166, 0, 0},
};

// The synthesizer of the single-frame PLL tuners.
struct Pll {
  // The divider is (f + pll_if) * n / r, so one step is r / n kHz: 1000 / 6 is about 166.7. pll_if
  // can differ from if_khz in kTuners, 36167 against 4571 for type 3; only this one enters the
  // divider.
  std::uint64_t pll_if;
  std::uint64_t n;
  std::uint64_t r;
  // Bits 5 and 6 must stay clear, since PllFrame puts divider bits there and ReadBack takes them
  // out again.
  std::uint8_t control;
};

Pll PllOf(int type) {
  switch (type) {
    case 3:
      return {36167, 6, 1000, 0x88};
    case 4:
      return {36125, 8, 1000, 0x85};
    case 5:
      return {36125, 6, 1000, 0x88};
    case 6:
      return {36000, 6, 1000, 0x88};
    case 7:
    case 8:
      return {36125, 6, 1000, 0x85};
    case 9:
      return {36000, 6, 1000, 0x93};
    case 10:
      return {36125, 4680, 779939, 0x88};
    case 11:
      return {36167, 6, 1000, 0x8C};
    case 12:
      return {36125, 20, 1000, 0x88};
    case 13:
      return {36167, 6, 1000, 0x8B};
    default:
      return {36166, 6, 1000, 0x85};  // 15
  }
}

// Round-half-up of num / den.
std::uint64_t RoundDiv(std::uint64_t num, std::uint64_t den) {
  // Doubling both sides keeps the half exact when den is odd, as with 779939.
  return (2 * num + den) / (2 * den);
}

int Switch(int type, std::uint32_t f) {
  switch (type) {
    case 3:
      return f < 141000 ? 0xE : f < 464000 ? 5 : 3;
    case 4:
      return f < 144000 ? 0xE : f < 467000 ? 5 : 3;
    case 5:
    case 6:
      return f < 175000 ? 0xE : f < 470000 ? 5 : 3;
    case 9: {
      const std::uint32_t g = f + 36000;
      return g < 182000 ? 5 : g < 466000 ? 6 : 3;
    }
    case 10:
      return 11;
    case 15:
      return f < 474000 ? 4 : 9;
    default:
      return 0;
  }
}

// low and mid are the limits at which Switch changes its nibble for the same type, so the two must
// change together.
int TemicBand(std::uint32_t f, std::uint32_t low, std::uint32_t mid) {
  if (f < low) return 2;
  if (f < 174000) return 0;
  if (f < 324000) return 1;
  if (f < 416000) return 2;
  if (f < mid) return 3;
  if (f < 754000) return 1;
  if (f < 826000) return 2;
  return 3;
}

// Splits a 17-bit divider: bits 8 to 14, then 0 to 7, with bits 15 and 16 in the control byte.
// Type 6 at 474000 kHz has divider 510000 * 6 / 1000 = 3060, or 0x0BF4, and with band 1 and nibble
// 3 the frame is C0 0B F4 88 43.
std::array<std::uint8_t, 5> PllFrame(std::uint32_t divider, std::uint8_t control, int band, int nibble) {
  return {0xC0, static_cast<std::uint8_t>((divider >> 8) & 0x7F), static_cast<std::uint8_t>(divider & 0xFF),
          static_cast<std::uint8_t>(control | ((divider >> 10) & 0x60)),
          static_cast<std::uint8_t>((band << 6) | (nibble & 0x0F))};
}

}  // namespace

const TunerType* FindTunerType(int type) {
  if (type < 1 || type > 15) return nullptr;
  return &kTuners[type - 1];
}

TunerProperties PropertiesOf(const TunerType& tuner) {
  return {tuner.if_khz, tuner.type != 1 && tuner.if_khz > 9000 ? 1 : 0, tuner.agc_selector == 0 ? 2 : 1,
          tuner.agc_flags};
}

int BandOf(const TunerType& tuner, std::uint32_t f) {
  switch (tuner.type) {
    case 3:
      return TemicBand(f, 141000, 464000);
    case 4:
      return TemicBand(f, 144000, 467000);
    case 5:
    case 6:
      return f < 175000 ? 2 : f < 390000 ? 1 : f < 470000 ? 2 : f < 750000 ? 1 : 3;
    case 7:
    case 8:
    case 15:
      return f < 786000 ? 1 : 2;
    case 9: {
      // Type 9 compares the oscillator frequency, which lies 36000 kHz above the channel.
      const std::uint32_t g = f + 36000;
      return g < 169000   ? 0
             : g < 182000 ? 1
             : g < 386000 ? 0
             : g < 434000 ? 1
             : g < 466000 ? 2
             : g < 696000 ? 0
             : g < 832000 ? 1
                          : 2;
    }
    case 10:
      return f < 550000 ? 2 : 3;
    case 11:
    case 12:
      return 1;
    case 13:
      return 3;
    case 14:
      return f > 702000 ? 1 : 0;
    default:
      return 0;
  }
}

std::uint32_t ReadBack(const TunerType& tuner, const std::array<std::uint8_t, 5>& frame) {
  const Pll pll = PllOf(tuner.type);
  std::uint64_t divider = static_cast<std::uint64_t>(frame[1] & 0x7F) << 8 | frame[2];
  // Type 12 keeps its band in the top bits of this byte; band 1 would otherwise read as divider
  // bit 16.
  if (tuner.type != 12) divider |= static_cast<std::uint64_t>(frame[3] & 0x60) << 10;
  return static_cast<std::uint32_t>(RoundDiv(divider * pll.r, pll.n) - pll.pll_if);
}

int BuildTunerFrames(const TunerType& tuner, std::uint32_t f, int band, TunerFrames* out) {
  // Both limits are inclusive, and the band must fit its two bits. A refusal leaves *out as it
  // was.
  if (f < tuner.lowest_khz || f > tuner.highest_khz || band < 0 || band > 3) return -1;
  out->frames.clear();
  switch (tuner.type) {
    case 1:
    case 2:
      out->frequency_khz = f;
      return 1;
    // Two oscillators: a counts steps of 4000 kHz up to the first IF, b steps of 3833.3 kHz down
    // to the final one. Moving both by one shifts the result by only 166.7 kHz. At 474000 kHz a is
    // 393 and b is 277, which gives 1572000 - (1061833 + 36167) = 474000.
    case 14: {
      constexpr std::int64_t kFirstIf = 1098000;
      constexpr std::int64_t kFinalIf = 36167;
      std::int64_t a = static_cast<std::int64_t>(RoundDiv((f + kFirstIf) * 6, 24000));
      std::int64_t b = static_cast<std::int64_t>(RoundDiv((kFirstIf - kFinalIf) * 6, 23000));
      const std::int64_t c = static_cast<std::int64_t>(RoundDiv(a * 24000, 6)) - kFirstIf;
      const std::int64_t miss = static_cast<std::int64_t>(f) - c;
      if (miss > 83) {
        ++a;
        ++b;
      } else if (miss < -83) {
        --a;
        --b;
      }
      out->frames.push_back({0xC0, static_cast<std::uint8_t>(a >> 8), static_cast<std::uint8_t>(a & 0xFF), 0x80, 0xC0});
      out->frames.push_back({0xC6, static_cast<std::uint8_t>(b >> 8), static_cast<std::uint8_t>(b & 0xFF), 0x80, 0xC0});
      out->frequency_khz = static_cast<std::uint32_t>(static_cast<std::int64_t>(RoundDiv(a * 24000, 6)) -
                                                      (static_cast<std::int64_t>(RoundDiv(b * 23000, 6)) + kFinalIf));
      return 1;
    }
    case 12: {
      // IF and step repeat the type 12 row of PllOf, which ReadBack uses, so change both together.
      // At 474000 kHz the divider 10202.5 rounds to 10203, and ReadBack reports 474025.
      const auto divider = static_cast<std::uint32_t>(RoundDiv((f + 36125ull) * 20, 1000));
      std::array<std::uint8_t, 5> frame = PllFrame(divider, 0, 0, 0);
      frame[3] = static_cast<std::uint8_t>((band << 6) | 0x88);
      frame[4] = f < 144000 ? 1 : f < 467000 ? 2 : 8;
      out->frames.push_back(frame);
      break;
    }
    default: {
      const Pll pll = PllOf(tuner.type);
      const auto divider = static_cast<std::uint32_t>(RoundDiv((f + pll.pll_if) * pll.n, pll.r));
      out->frames.push_back(PllFrame(divider, pll.control, band, Switch(tuner.type, f)));
    }
  }
  out->frequency_khz = ReadBack(tuner, out->frames.front());
  return 1;
}

}  // namespace zun::tunelink::type1
