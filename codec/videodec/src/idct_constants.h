// The fixed-point constants of the inverse DCT, shared by its scalar and SIMD forms so all
// give the same bits.
#pragma once

#include <cstdint>

namespace zun::videodec::idct {

// Row pass: per row set the constants c4, c2, c6, c1, c3, c5, c7 (16384 x sqrt(2) x
// cos(k pi / 16), scaled for rows 1 and 7, 2 and 6, 3 and 5 by sqrt(2) x cos(row pi / 16)
// so the column pass needs no multiplier for them).
inline constexpr int32_t kRowSets[4][7] = {
    {16384, 21407, 8867, 22725, 19266, 12873, 4520},
    {22725, 29692, 12299, 31521, 26722, 17855, 6270},
    {21407, 27969, 11585, 29692, 25172, 16819, 5906},
    {19266, 25172, 10426, 26722, 22654, 15137, 5315},
};
inline constexpr int kRowSetOfRow[8] = {0, 1, 2, 3, 0, 3, 2, 1};
// Per-row rounding; row 0 carries the rounding of the final shift by 6.
inline constexpr int32_t kRowRounding[8] = {65536, 3597, 2260, 1203, 0, 120, 512, 512};

// Column pass multipliers: tan(pi/16), tan(2 pi/16) and tan(3 pi/16) - 1 in units of
// 1/65536, cos(pi/4) in units of 1/32768.
inline constexpr int16_t kTan1 = 13036;
inline constexpr int16_t kTan2 = 27146;
inline constexpr int16_t kTan3MinusOne = -21746;
inline constexpr int16_t kCos4 = 23170;

}  // namespace zun::videodec::idct
