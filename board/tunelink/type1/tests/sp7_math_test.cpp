/*
 * Checks the arithmetic behind the demodulator's set-up and read-out, with no card or bus
 * involved. The ratio, CRC and error-figure functions are compared with slow reference versions
 * written from the definitions, in wider or bit-by-bit arithmetic, and also with fixed numbers.
 * The register words are checked by tables that tie bit fields to their decoded values. The last
 * test feeds the words from RateWord and IfWord back through DecodeChannel, so both directions
 * have to agree.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "tunelink/type1/microcode.h"
#include "tunelink/type1/sp7_math.h"

namespace {

using namespace zun::tunelink::type1;

// The 24-bit fraction straight from its definition: the fraction of a / b scaled by 2^24,
// rounded up when the remainder is at least b / 32.
std::uint32_t ReferenceRatio(std::uint64_t a, std::uint64_t b) {
  // Taking the remainder first drops the whole part, and 64 bits hold the shift for 32-bit inputs.
  // For 427000 / 384000 the remainder 43000 scales to 1878698.67, and the leftover is above 1/32,
  // so the result is 1878699 = 0x1CAAAB.
  const std::uint64_t scaled = (a % b) << 24;
  return static_cast<std::uint32_t>(scaled / b + (32 * (scaled % b) >= b ? 1 : 0));
}

struct RatioCase {
  std::uint32_t a, b, expected;
};
class Ratio : public testing::TestWithParam<RatioCase> {};

TEST_P(Ratio, MatchesTheDefinition) {
  const RatioCase& c = GetParam();
  EXPECT_EQ(DivideToRatio(c.a, c.b), c.expected);
  EXPECT_EQ(DivideToRatio(c.a, c.b), ReferenceRatio(c.a, c.b));
}

// The first, third and fourth pairs are 7 x 61000 over 48 x the bandwidth in kHz (8000, 7000,
// 6000), the ratio behind RateWord. The pairs with 3 x an IF over 61000 are the ratio behind
// IfWord.
INSTANTIATE_TEST_SUITE_P(Words, Ratio,
                         testing::Values(RatioCase{427000, 384000, 0x1CAAAB}, RatioCase{3 * 36000, 61000, 0xC53EF4},
                                         RatioCase{427000, 336000, 0x455556}, RatioCase{427000, 288000, 0x7B8E39},
                                         RatioCase{3 * 36125, 61000, 0xC6D1D7}, RatioCase{3 * 4571, 61000, 0x398CB6},
                                         RatioCase{7 * 61100, 384000, 0x1D2223}));

TEST(RateWord, EachBandwidthWithItsRange) {
  struct Case {
    std::uint32_t bandwidth, word;
    std::uint16_t range, code;
  };
  // These codes are 0, 3 and 2 for 8, 7 and 6 MHz. DecodeChannel reports 0, 1 and 2 for the same
  // bandwidths, so the two numberings must not be mixed.
  for (const Case& c : {Case{8000, 0x1CAAAB, 1, 0}, Case{7000, 0x455556, 2, 3}, Case{6000, 0x7B8E39, 2, 2}}) {
    SCOPED_TRACE(c.bandwidth);
    EXPECT_EQ(RateWord(61000, c.bandwidth), c.word);
    EXPECT_EQ(RateRange(c.word), c.range);
    EXPECT_EQ(BandwidthCode(c.bandwidth), c.code);
  }
  // 0x111111 still counts as range 0 and 0x249249 still as range 1, so the step to range 2 lies
  // between 0x249249 and 0x455556.
  EXPECT_EQ(RateRange(0x111111), 0);
  EXPECT_EQ(RateRange(0x249249), 1);
}

TEST(IfWord, InvertedSpectrumMirrorsTheWordAndTheOffsetSignFollowsTheAlias) {
  EXPECT_EQ(IfWord(36000, 61000, false), 0xC53EF4u);
  // The mirrored word is 2^24 minus the plain one: 0xC53EF4 + 0x3AC10C = 0x1000000.
  EXPECT_EQ(IfWord(36000, 61000, true), 0x3AC10Cu);
  // The quotient is cut to a whole number: 216000 / 61000 gives 3, so the offset is subtracted,
  // while 27426 / 61000 gives 0 and it is added.
  EXPECT_EQ(AdjustedIf(36000, 61000, 50), 35950);  // 6 x IF / fs = 3: odd
  EXPECT_EQ(AdjustedIf(4571, 61000, 50), 4621);    // 0: even
}

// CRC as plain polynomial division of the word bits (no augmentation) by x^16 + 0x1021.
std::uint16_t ReferenceCrc(const std::vector<std::uint16_t>& words) {
  std::uint32_t remainder = 0;
  for (std::uint16_t word : words) {
    for (int bit = 15; bit >= 0; --bit) {
      remainder = (remainder << 1) | ((word >> bit) & 1u);
      // The remainder is held in 32 bits so that the bit shifted out of the low 16 stays visible;
      // XOR with 0x11021 clears it and applies the polynomial.
      if (remainder & 0x10000) remainder ^= 0x11021;
    }
  }
  return static_cast<std::uint16_t>(remainder);
}

TEST(MicrocodeCrc, Table) {
  const std::vector<std::vector<std::uint16_t>> cases = {
      {0x0001}, {0x0001, 0x0000}, {0xFFFF}, {0x8000, 0x0000}, {0x1234, 0xBEEF, 0x0001, 0xFFFF, 0x55AA}, {}};
  EXPECT_EQ(MicrocodeCrc(cases[0]), 0x0001);
  // The single 1 bit is shifted 16 places to 0x10000 and reduced once, which leaves 0x1021. With
  // no augmentation, the one-word case above is simply its own remainder.
  EXPECT_EQ(MicrocodeCrc(cases[1]), 0x1021);
  for (const auto& words : cases) EXPECT_EQ(MicrocodeCrc(words), ReferenceCrc(words)) << words.size();
}

TEST(TenthsRounded, HalfGoesUp) {
  EXPECT_EQ(TenthsRounded(874), 87);
  EXPECT_EQ(TenthsRounded(875), 88);
  EXPECT_EQ(TenthsRounded(4), 0);
  // Adding 5 before dividing passes 65535, so the sum has to be wider than 16 bits; otherwise the
  // result would wrap to 0.
  EXPECT_EQ(TenthsRounded(65535), 6554);
}

// The figures from their definitions with wide arithmetic: value x scale / period,
// truncated, then divided by the unit rounding half up.
std::uint32_t ReferenceFigure(unsigned __int128 value, unsigned period, unsigned scale, unsigned unit) {
  // A period of 0 divides as 1. The first cut happens here and the rounding in the next line, so
  // merging the two divisions could change a result.
  const unsigned __int128 product = value * scale / (period == 0 ? 1 : period);
  return static_cast<std::uint32_t>(product / unit + ((product % unit) * 2 >= unit ? 1 : 0));
}

TEST(ErrorFigures, Table) {
  // Words 0-5 hold three counts, each as the low 12 bits followed by the part above them; words 6
  // and 7 are the periods of the first two. The last row hits the rounding edge: 2048 x 15625 /
  // 15625 = 2048 is exactly half of 4096 and goes up to 1.
  const std::array<std::uint16_t, 8> cases[] = {
      {1200, 0, 30, 0, 2, 0, 4096, 4096},
      {0, 0, 0, 0, 0, 0, 0, 0},
      {0xFFF, 0xFFFF, 0xFFF, 0xFFFF, 0xFFF, 0xFFFF, 0, 0},  // products far beyond 32 bits
      {123, 77, 4000, 3, 5, 1, 7, 13},
      {2048, 0, 16371, 0, 0, 0, 15625, 31250},
  };
  for (const auto& w : cases) {
    const unsigned __int128 a = static_cast<unsigned>(w[1]) * 4096u + w[0];
    const unsigned __int128 b = static_cast<unsigned>(w[3]) * 4096u + w[2];
    const auto figures = ErrorFigures(w);
    EXPECT_EQ(figures[0], ReferenceFigure(a, w[6], 15625, 4096));
    EXPECT_EQ(figures[1], ReferenceFigure(b, w[7], 31250, 16371));
    EXPECT_EQ(figures[2], static_cast<std::uint32_t>(w[5]) * 4096u + w[4]);
  }
  // 1200 x 15625 / 4096 is cut to 4577, and 4577 / 4096 rounds to 1. 30 x 31250 / 4096 is cut to
  // 228, far below half of 16371, so the second figure is 0.
  EXPECT_EQ(ErrorFigures({1200, 0, 30, 0, 2, 0, 4096, 4096}), (std::array<std::uint32_t, 3>{1, 0, 2}));
  EXPECT_EQ(ErrorFigures({0xFFF, 0xFFFF, 0, 0, 0, 0, 0, 0})[0], 1023999996u);
}

struct TpsCase {
  const char* what;
  std::array<std::uint16_t, 3> words;
  std::optional<TransmissionParams> expected;
};
class Tps : public testing::TestWithParam<TpsCase> {};

TEST_P(Tps, Decodes) {
  EXPECT_EQ(DecodeTransmissionParams(GetParam().words), GetParam().expected);
}

// The first two words form a length, low 12 bits first, equal to the useful part plus the guard
// minus 1: 0x83F = 2048 + 64 - 1, and 2 x 4096 + 0xFF = 8192 + 256 - 1. In the third word, bits
// 10-11 are the constellation, 7-9 the hierarchy, 6 the priority and 3-5 the code rate, so 0x05D0
// reads as 1, 3, 1 and 2.
INSTANTIATE_TEST_SUITE_P(
    Words, Tps,
    testing::Values(TpsCase{"k2_32_16qam_23", {0x083F, 0, 0x0408}, TransmissionParams{0, 0, 1, 0, 0, 1}},
                    TpsCase{"k2_4", {0x09FF, 0, 0x0000}, TransmissionParams{0, 3, 0, 0, 0, 0}},
                    TpsCase{"k8_32_64qam_78", {0x0FF, 2, 0x0820}, TransmissionParams{1, 0, 2, 0, 0, 4}},
                    TpsCase{"k8_16", {0x1FF, 2, 0x0000}, TransmissionParams{1, 1, 0, 0, 0, 0}},
                    TpsCase{"k8_8_hier4_hp", {0x3FF, 2, 0x05D0}, TransmissionParams{1, 2, 1, 3, 1, 2}},
                    TpsCase{"k8_4", {0x7FF, 2, 0x0818}, TransmissionParams{1, 3, 2, 0, 0, 3}},
                    TpsCase{"high_w1_bits_ignored", {0x083F, 0x10, 0x0408}, TransmissionParams{0, 0, 1, 0, 0, 1}},
                    TpsCase{"unknown_length", {0x0840, 0, 0}, std::nullopt},
                    TpsCase{"constellation_3", {0x083F, 0, 0x0C00}, std::nullopt},
                    TpsCase{"hierarchy_4", {0x083F, 0, 0x0200}, std::nullopt},
                    TpsCase{"code_rate_5", {0x083F, 0, 0x0028}, std::nullopt}),
    [](const testing::TestParamInfo<TpsCase>& info) { return std::string(info.param.what); });

TEST(OfdmSetting, Table) {
  struct Case {
    int mode, constellation, hierarchy, priority, code_rate;
    bool manual;
    std::uint16_t word;
  };
  // The fields sit where the third Tps word has them, with 4 added. Priority counts only with a
  // hierarchy, so the last case gives plain 4. The case with constellation and code rate 9 falls
  // back to the word 2.
  for (const Case& c :
       {Case{0, 1, 0, 0, 1, true, 0x400 + 8 + 4}, Case{1, 2, 3, 1, 4, false, 0x800 + 0x180 + 0x40 + 32 + 4},
        Case{0, 2, 2, 0, 2, true, 0x800 + 0x100 + 16 + 4}, Case{1, 9, 0, 1, 9, false, 2},
        Case{0, 0, 0, 1, 0, true, 4}}) {
    const OfdmSetting setting = BuildOfdmSetting(c.mode, c.constellation, c.hierarchy, c.priority, c.code_rate);
    EXPECT_EQ(setting.manual, c.manual);
    EXPECT_EQ(setting.word, c.word) << c.constellation << c.hierarchy << c.code_rate;
  }
}

// Mailbox 0x71 answers with the ratios the chip settled on; decoding them must give back
// the bandwidth, the inversion and the IF offset that was applied.
TEST(DecodeChannel, RecoversBandwidthInversionAndIfOffset) {
  struct Case {
    std::uint32_t bandwidth;
    bool inverted;
    int if_offset;
  };
  for (const Case& c :
       {Case{8000, true, 0}, Case{7000, true, 0}, Case{6000, false, 0}, Case{8000, false, 30}, Case{6000, true, -40}}) {
    SCOPED_TRACE(::testing::Message() << c.bandwidth << " " << c.inverted << " " << c.if_offset);
    const std::uint32_t rate = RateWord(61000, c.bandwidth);
    const std::uint32_t if_word = IfWord(static_cast<std::uint32_t>(36000 + c.if_offset), 61000, c.inverted);
    // Both 24-bit words are handed over as the chip gives them, low 12 bits first and then the
    // high 12.
    const MeasuredChannel channel =
        DecodeChannel({static_cast<std::uint16_t>(if_word & 0xFFF), static_cast<std::uint16_t>(if_word >> 12),
                       static_cast<std::uint16_t>(rate & 0xFFF), static_cast<std::uint16_t>(rate >> 12)},
                      61000, 36000);
    EXPECT_EQ(channel.bandwidth_code, c.bandwidth == 8000 ? 0u : c.bandwidth == 7000 ? 1u : 2u);
    EXPECT_EQ(channel.inverted, c.inverted ? 1u : 0u);
    // The rate word was built for the nominal bandwidth, so nothing but rounding of the ratios can
    // remain here.
    EXPECT_LE(std::abs(channel.sampling_offset_khz), 1);
    // 36 MHz lies above half the sampling clock: the aliased word runs the other way.
    EXPECT_LE(std::abs(channel.if_offset_khz + c.if_offset), 1);
  }
}

}  // namespace
