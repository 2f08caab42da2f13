// The parts of the inverse DCT that the SSE2 and AVX2 kernels share: the row pass's
// multiplier vectors and the column pass in 16-bit lanes. Internal linkage, so each
// kernel file gets its own copy compiled for its own instruction set.
#pragma once

#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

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
    const int16_t c4 = static_cast<int16_t>(c[0]), c2 = static_cast<int16_t>(c[1]), c6 = static_cast<int16_t>(c[2]),
                  c1 = static_cast<int16_t>(c[3]), c3 = static_cast<int16_t>(c[4]), c5 = static_cast<int16_t>(c[5]),
                  c7 = static_cast<int16_t>(c[6]);
    const int16_t even02[8] = {c4, c2, c4, c6, c4, static_cast<int16_t>(-c6), c4, static_cast<int16_t>(-c2)};
    const int16_t even46[8] = {c4, c6, static_cast<int16_t>(-c4), static_cast<int16_t>(-c2), static_cast<int16_t>(-c4),
                               c2, c4, static_cast<int16_t>(-c6)};
    const int16_t odd13[8] = {
        c1, c3, c3, static_cast<int16_t>(-c7), c5, static_cast<int16_t>(-c1), c7, static_cast<int16_t>(-c5)};
    const int16_t odd57[8] = {c5, c7, static_cast<int16_t>(-c1), static_cast<int16_t>(-c5), c7,
                              c3, c3, static_cast<int16_t>(-c1)};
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
constexpr int16_t ZeroRowResult(int r) {
  return static_cast<int16_t>(idct::kRowRounding[r] >> 11);
}

// The 16-bit operations of the column pass, for 128-bit registers and, where the file is
// compiled for AVX2, 256-bit ones (two blocks side by side, each lane as in 128 bits).
inline __m128i Adds(__m128i a, __m128i b) {
  return _mm_adds_epi16(a, b);
}
inline __m128i Subs(__m128i a, __m128i b) {
  return _mm_subs_epi16(a, b);
}
inline __m128i MulHigh(__m128i a, __m128i b) {
  return _mm_mulhi_epi16(a, b);
}
inline __m128i ShiftRight6(__m128i a) {
  return _mm_srai_epi16(a, 6);
}
inline void Broadcast(int16_t value, __m128i& v) {
  v = _mm_set1_epi16(value);
}
#if defined(__AVX2__)
inline __m256i Adds(__m256i a, __m256i b) {
  return _mm256_adds_epi16(a, b);
}
inline __m256i Subs(__m256i a, __m256i b) {
  return _mm256_subs_epi16(a, b);
}
inline __m256i MulHigh(__m256i a, __m256i b) {
  return _mm256_mulhi_epi16(a, b);
}
inline __m256i ShiftRight6(__m256i a) {
  return _mm256_srai_epi16(a, 6);
}
inline void Broadcast(int16_t value, __m256i& v) {
  v = _mm256_set1_epi16(value);
}
#endif

// The column pass over the eight row results x[0..7], in place, with the multipliers
// kTan1, kTan2, kTan3MinusOne and kCos4 in every lane of tan1, tan2, tan3 and cos4.
template <typename Vector>
inline void IdctColumns(Vector x[8], Vector tan1, Vector tan2, Vector tan3, Vector cos4) {
  const Vector tp17 = Adds(x[1], MulHigh(x[7], tan1));
  const Vector tm17 = Subs(MulHigh(x[1], tan1), x[7]);
  const Vector tp35 = Adds(x[3], Adds(x[5], MulHigh(x[5], tan3)));
  const Vector tm35 = Subs(Adds(x[3], MulHigh(x[3], tan3)), x[5]);
  const Vector b0 = Adds(tp17, tp35);
  const Vector b3 = Subs(tm17, tm35);
  const Vector s = Subs(tp17, tp35);
  const Vector d = Adds(tm17, tm35);
  const Vector h1 = MulHigh(Adds(s, d), cos4);
  const Vector h2 = MulHigh(Subs(s, d), cos4);
  const Vector b1 = Adds(h1, h1);
  const Vector b2 = Adds(h2, h2);
  const Vector tp26 = Adds(x[2], MulHigh(x[6], tan2));
  const Vector tm26 = Subs(MulHigh(x[2], tan2), x[6]);
  const Vector tp04 = Adds(x[0], x[4]);
  const Vector tm04 = Subs(x[0], x[4]);
  const Vector a0 = Adds(tp04, tp26);
  const Vector a3 = Subs(tp04, tp26);
  const Vector a1 = Adds(tm04, tm26);
  const Vector a2 = Subs(tm04, tm26);
  x[0] = ShiftRight6(Adds(a0, b0));
  x[1] = ShiftRight6(Adds(a1, b1));
  x[2] = ShiftRight6(Adds(a2, b2));
  x[3] = ShiftRight6(Adds(a3, b3));
  x[4] = ShiftRight6(Subs(a3, b3));
  x[5] = ShiftRight6(Subs(a2, b2));
  x[6] = ShiftRight6(Subs(a1, b1));
  x[7] = ShiftRight6(Subs(a0, b0));
}

template <typename Vector>
inline void IdctColumns(Vector x[8]) {
  Vector tan1, tan2, tan3, cos4;
  Broadcast(idct::kTan1, tan1);
  Broadcast(idct::kTan2, tan2);
  Broadcast(idct::kTan3MinusOne, tan3);
  Broadcast(idct::kCos4, cos4);
  IdctColumns(x, tan1, tan2, tan3, cos4);
}

}  // namespace
}  // namespace zun::videodec
