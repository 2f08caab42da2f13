/*
 * Turns rows of YUY2 video, where four bytes Y0 U Y1 V hold two pixels, into blue-green-red bytes
 * with 16-bit fixed-point integer arithmetic. The 32-bit row converter picks the SSE4.1 or the
 * scalar path by a processor check made once; the 24-bit converters use the scalar arithmetic
 * only. Both paths compute the same sums, so the picture does not depend on the processor. Pixels
 * are written in pairs, so the last pixel of an odd width is left untouched.
 */
#include "av/color_convert.h"

#include <algorithm>

#include <immintrin.h>

namespace zun::av {

namespace {

// The factors are scaled by 65536: 76284 is about 1.164, which stretches luma 16..235 to nearly
// 0..255.
constexpr int kLumaScale = 76284;
constexpr int kRedFromV = 104595;
constexpr int kGreenFromV = 53281;
constexpr int kGreenFromU = 25624;
constexpr int kBlueFromU = 132252;
constexpr int kLumaOffset = 16;
constexpr int kChromaOffset = 128;
constexpr int kFixedShift = 16;

std::uint8_t Clamp(int value) {
  return static_cast<std::uint8_t>(std::clamp(value, 0, 255));
}

struct Bgr {
  std::uint8_t b, g, r;
};

// Y = 235 with U = V = 128 gives 76284 * 219 = 16706196, which the shift turns into 254. Sums stay
// below about 36 million in size, so int cannot overflow; negative ones stay negative through the
// shift and clamp to 0.
Bgr Pixel(int y, int u, int v) {
  const int luma = kLumaScale * (y - kLumaOffset);
  const int du = u - kChromaOffset;
  const int dv = v - kChromaOffset;
  return Bgr{Clamp((luma + kBlueFromU * du) >> kFixedShift),
             Clamp((luma - kGreenFromV * dv - kGreenFromU * du) >> kFixedShift),
             Clamp((luma + kRedFromV * dv) >> kFixedShift)};
}

// Eight pixels (16 bytes of YUY2) per round.
__attribute__((target("sse4.1"))) void Yuy2RowToRgb32Sse41(const std::uint8_t* yuy2, std::uint8_t* rgb32, int width) {
  const __m128i luma_mask = _mm_set1_epi16(0x00FF);
  const __m128i luma_offset = _mm_set1_epi32(kLumaOffset);
  const __m128i chroma_offset = _mm_set1_epi32(kChromaOffset);
  const __m128i luma_scale = _mm_set1_epi32(kLumaScale);
  const __m128i red_v = _mm_set1_epi32(kRedFromV);
  const __m128i green_v = _mm_set1_epi32(kGreenFromV);
  const __m128i green_u = _mm_set1_epi32(kGreenFromU);
  const __m128i blue_u = _mm_set1_epi32(kBlueFromU);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(yuy2 + 2 * x));
    const __m128i luma16 = _mm_and_si128(block, luma_mask);  // Y0..Y7 as words
    const __m128i chroma16 = _mm_srli_epi16(block, 8);       // U0 V0 U1 V1 U2 V2 U3 V3
    // U and V of each pixel pair, as words: u = U0 U0 U1 U1 ..., v = V0 V0 V1 V1 ...
    const __m128i u_only = _mm_shufflelo_epi16(_mm_shufflehi_epi16(chroma16, 0xA0), 0xA0);
    // 0xF5 doubles words 1 and 3 of each half, the V values, where 0xA0 doubles words 0 and 2.
    const __m128i v_only = _mm_shufflelo_epi16(_mm_shufflehi_epi16(chroma16, 0xF5), 0xF5);
    const __m128i zero = _mm_setzero_si128();
    __m128i out[2];
    for (int half = 0; half < 2; ++half) {
      // The products need 32 bits, so eight pixels are worked as two halves of four: pixels 0..3,
      // then 4..7.
      const __m128i y32 = half == 0 ? _mm_unpacklo_epi16(luma16, zero) : _mm_unpackhi_epi16(luma16, zero);
      const __m128i u32 = half == 0 ? _mm_unpacklo_epi16(u_only, zero) : _mm_unpackhi_epi16(u_only, zero);
      const __m128i v32 = half == 0 ? _mm_unpacklo_epi16(v_only, zero) : _mm_unpackhi_epi16(v_only, zero);
      const __m128i luma = _mm_mullo_epi32(_mm_sub_epi32(y32, luma_offset), luma_scale);
      const __m128i du = _mm_sub_epi32(u32, chroma_offset);
      const __m128i dv = _mm_sub_epi32(v32, chroma_offset);
      const __m128i r = _mm_srai_epi32(_mm_add_epi32(luma, _mm_mullo_epi32(red_v, dv)), kFixedShift);
      const __m128i g = _mm_srai_epi32(
          _mm_sub_epi32(_mm_sub_epi32(luma, _mm_mullo_epi32(green_v, dv)), _mm_mullo_epi32(green_u, du)), kFixedShift);
      const __m128i b = _mm_srai_epi32(_mm_add_epi32(luma, _mm_mullo_epi32(blue_u, du)), kFixedShift);
      // Clamp to 0..255 in 32-bit lanes, then place B | G << 8 | R << 16 | alpha.
      const __m128i max = _mm_set1_epi32(255);
      // Without the clamp, a negative or too large channel would spill into its neighbours when
      // the bytes are merged.
      const __m128i rc = _mm_min_epi32(_mm_max_epi32(r, zero), max);
      const __m128i gc = _mm_min_epi32(_mm_max_epi32(g, zero), max);
      const __m128i bc = _mm_min_epi32(_mm_max_epi32(b, zero), max);
      out[half] = _mm_or_si128(_mm_or_si128(bc, _mm_slli_epi32(gc, 8)), _mm_or_si128(_mm_slli_epi32(rc, 16), alpha));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb32 + 4 * x), out[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb32 + 4 * x + 16), out[1]);
  }
  // Width 13 leaves 5 pixels here, of which the scalar loop writes 4. The rounds advance by 8, so
  // the rest starts on a whole pair.
  if (x < width) Yuy2RowToRgb32Scalar(yuy2 + 2 * x, rgb32 + 4 * x, width - x);
}

bool DetectSimd() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse4.1");
}

}  // namespace

bool HasSimdColourConversion() {
  // Detection runs on the first call only; initialising a local static is thread-safe.
  static const bool has = DetectSimd();
  return has;
}

void Yuy2RowToRgb32Scalar(const std::uint8_t* yuy2, std::uint8_t* rgb32, int width) {
  for (int x = 0; x + 1 < width; x += 2, yuy2 += 4) {
    for (int k = 0; k < 2; ++k) {
      // Both pixels of a pair share U and V; only the luma byte, 0 or 2, differs.
      const Bgr pixel = Pixel(yuy2[2 * k], yuy2[1], yuy2[3]);
      *rgb32++ = pixel.b;
      *rgb32++ = pixel.g;
      *rgb32++ = pixel.r;
      *rgb32++ = 0xFF;
    }
  }
}

void Yuy2RowToRgb32(const std::uint8_t* yuy2, std::uint8_t* rgb32, int width) {
  if (HasSimdColourConversion()) {
    Yuy2RowToRgb32Sse41(yuy2, rgb32, width);
  } else {
    Yuy2RowToRgb32Scalar(yuy2, rgb32, width);
  }
}

void Yuy2RowToBgr24(const std::uint8_t* yuy2, std::uint8_t* bgr24, int width) {
  for (int x = 0; x + 1 < width; x += 2, yuy2 += 4) {
    for (int k = 0; k < 2; ++k) {
      const Bgr pixel = Pixel(yuy2[2 * k], yuy2[1], yuy2[3]);
      *bgr24++ = pixel.b;
      *bgr24++ = pixel.g;
      *bgr24++ = pixel.r;
    }
  }
}

void ConvertYuy2ToRgb24(std::uint8_t* destination, const std::uint8_t* source, std::size_t source_stride, int width,
                        int height) {
  const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
  // The last source row is written first, giving a bottom-up picture; a height of zero or less
  // writes nothing.
  for (int row = height - 1; row >= 0; --row) {
    Yuy2RowToBgr24(source + static_cast<std::size_t>(row) * source_stride, destination, width);
    destination += row_bytes;
  }
}

}  // namespace zun::av
