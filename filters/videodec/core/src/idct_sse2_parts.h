#pragma once

// The parts of the inverse DCT that the SSE2 and AVX2 kernels share: the row pass's
// multiplier vectors and the column pass in 16-bit lanes. Internal linkage, so each
// kernel file gets its own copy compiled for its own instruction set.
#include <emmintrin.h>

#include <array>
#include <cstdint>

#include "idct_constants.h"

namespace zun::videodec {
namespace {  // NOLINT(google-build-namespaces): one copy per instruction set

// Multiplier vectors of the row pass, per row: the even part against (x0, x2) and
// (x4, x6), the odd part against (x1, x3) and (x5, x7); each 32-bit lane yields one of
// a0..a3 or b0..b3.
struct RowCoefficients {
  alignas(16) int16_t even02[8];
  alignas(16) int16_t even46[8];
  alignas(16) int16_t odd13[8];
  alignas(16) int16_t odd57[8];
  alignas(16) int32_t rounding[4];
};

constexpr std::array<RowCoefficients, 8> MakeRowCoefficients() {
  std::array<RowCoefficients, 8> rows{};
  for (int r = 0; r < 8; ++r) {
    const int32_t* c = idct::kRowSets[idct::kRowSetOfRow[r]];
    const int16_t c4 = static_cast<int16_t>(c[0]), c2 = static_cast<int16_t>(c[1]),
                  c6 = static_cast<int16_t>(c[2]), c1 = static_cast<int16_t>(c[3]),
                  c3 = static_cast<int16_t>(c[4]), c5 = static_cast<int16_t>(c[5]),
                  c7 = static_cast<int16_t>(c[6]);
    const int16_t even02[8] = {c4, c2, c4, c6, c4, static_cast<int16_t>(-c6), c4, static_cast<int16_t>(-c2)};
    const int16_t even46[8] = {c4, c6, static_cast<int16_t>(-c4), static_cast<int16_t>(-c2),
                               static_cast<int16_t>(-c4), c2, c4, static_cast<int16_t>(-c6)};
    const int16_t odd13[8] = {c1, c3, c3, static_cast<int16_t>(-c7), c5, static_cast<int16_t>(-c1), c7, static_cast<int16_t>(-c5)};
    const int16_t odd57[8] = {c5, c7, static_cast<int16_t>(-c1), static_cast<int16_t>(-c5), c7, c3, c3, static_cast<int16_t>(-c1)};
    for (int i = 0; i < 8; ++i) {
      rows[r].even02[i] = even02[i];
      rows[r].even46[i] = even46[i];
      rows[r].odd13[i] = odd13[i];
      rows[r].odd57[i] = odd57[i];
    }
    for (int i = 0; i < 4; ++i) rows[r].rounding[i] = idct::kRowRounding[r];
  }
  return rows;
}

// The transform of a row that is all zero: the row pass gives its rounding alone.
constexpr int16_t ZeroRowResult(int r) { return static_cast<int16_t>(idct::kRowRounding[r] >> 11); }

// The column pass over the eight row results x[0..7], in place.
inline void IdctColumns(__m128i x[8]) {
  const __m128i tan1 = _mm_set1_epi16(idct::kTan1);
  const __m128i tan2 = _mm_set1_epi16(idct::kTan2);
  const __m128i tan3 = _mm_set1_epi16(idct::kTan3MinusOne);
  const __m128i cos4 = _mm_set1_epi16(idct::kCos4);

  const __m128i tp17 = _mm_adds_epi16(x[1], _mm_mulhi_epi16(x[7], tan1));
  const __m128i tm17 = _mm_subs_epi16(_mm_mulhi_epi16(x[1], tan1), x[7]);
  const __m128i tp35 = _mm_adds_epi16(x[3], _mm_adds_epi16(x[5], _mm_mulhi_epi16(x[5], tan3)));
  const __m128i tm35 = _mm_subs_epi16(_mm_adds_epi16(x[3], _mm_mulhi_epi16(x[3], tan3)), x[5]);
  const __m128i b0 = _mm_adds_epi16(tp17, tp35);
  const __m128i b3 = _mm_subs_epi16(tm17, tm35);
  const __m128i s = _mm_subs_epi16(tp17, tp35);
  const __m128i d = _mm_adds_epi16(tm17, tm35);
  const __m128i h1 = _mm_mulhi_epi16(_mm_adds_epi16(s, d), cos4);
  const __m128i h2 = _mm_mulhi_epi16(_mm_subs_epi16(s, d), cos4);
  const __m128i b1 = _mm_adds_epi16(h1, h1);
  const __m128i b2 = _mm_adds_epi16(h2, h2);
  const __m128i tp26 = _mm_adds_epi16(x[2], _mm_mulhi_epi16(x[6], tan2));
  const __m128i tm26 = _mm_subs_epi16(_mm_mulhi_epi16(x[2], tan2), x[6]);
  const __m128i tp04 = _mm_adds_epi16(x[0], x[4]);
  const __m128i tm04 = _mm_subs_epi16(x[0], x[4]);
  const __m128i a0 = _mm_adds_epi16(tp04, tp26);
  const __m128i a3 = _mm_subs_epi16(tp04, tp26);
  const __m128i a1 = _mm_adds_epi16(tm04, tm26);
  const __m128i a2 = _mm_subs_epi16(tm04, tm26);
  x[0] = _mm_srai_epi16(_mm_adds_epi16(a0, b0), 6);
  x[1] = _mm_srai_epi16(_mm_adds_epi16(a1, b1), 6);
  x[2] = _mm_srai_epi16(_mm_adds_epi16(a2, b2), 6);
  x[3] = _mm_srai_epi16(_mm_adds_epi16(a3, b3), 6);
  x[4] = _mm_srai_epi16(_mm_subs_epi16(a3, b3), 6);
  x[5] = _mm_srai_epi16(_mm_subs_epi16(a2, b2), 6);
  x[6] = _mm_srai_epi16(_mm_subs_epi16(a1, b1), 6);
  x[7] = _mm_srai_epi16(_mm_subs_epi16(a0, b0), 6);
}

}  // namespace
}  // namespace zun::videodec
