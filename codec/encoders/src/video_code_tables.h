// The variable-length codes an MPEG-2 video encoder writes, taken from the video decoder's
// own code tables (ISO/IEC 13818-2, Annex B) so the two sides can never disagree.
#pragma once

#include <array>
#include <cstdint>

namespace zun::encoders {

struct VlcCode {
  uint32_t bits = 0;
  uint8_t length = 0;  // 0: no code
};

inline constexpr int kMaxAddressIncrement = 33;
inline constexpr int kMaxDctRun = 31;
inline constexpr int kMaxShortLevel = 40;
inline constexpr int kMaxDcSize = 11;
inline constexpr int kMaxMotionCode = 16;
inline constexpr int kMacroblockTypes = 32;  // by the decoder's flag bits

struct DctCodeTable {
  // The code of (run, level) without its sign bit; levels above the table escape.
  std::array<std::array<VlcCode, kMaxShortLevel + 1>, kMaxDctRun + 1> run_level{};
  VlcCode end_of_block;
  VlcCode escape;
};

struct VideoCodeTables {
  std::array<VlcCode, kMaxAddressIncrement + 1> address_increment{};  // by increment 1..33
  VlcCode address_escape;
  std::array<VlcCode, kMacroblockTypes> macroblock_type_i{};  // by flags (kMbIntra, kMbQuant)
  std::array<VlcCode, kMacroblockTypes> macroblock_type_p{};
  std::array<VlcCode, 64> coded_block_pattern{};              // by pattern 1..63
  std::array<VlcCode, 2 * kMaxMotionCode + 1> motion_code{};  // by code + 16
  std::array<VlcCode, kMaxDcSize + 1> dc_size_luma{}, dc_size_chroma{};
  DctCodeTable dct_zero, dct_one;  // B-14 and B-15
};

const VideoCodeTables& CodeTables();

}  // namespace zun::encoders
