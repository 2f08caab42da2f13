/*
 * Turns the decoder's lookup tables round into tables an encoder can index by value. EachCode
 * recovers each code by probing a decoder table, BuildTables and DctCodes file it under the value
 * it stands for, and CodeTables builds the set on the first call and then hands out the same
 * constant object. A slot that no code was found for keeps length 0.
 */
#include "video_code_tables.h"

#include "videodec/vlc.h"

namespace zun::encoders {
namespace {

// Codes of the decoder's tables are at most 16 bits long.
constexpr int kLongestCode = 16;

// Calls `take(value, extra, code)` once for each code of a decoder table, found by
// looking every 16-bit window up.
template <typename Take>
void EachCode(const videodec::VlcTable& table, Take take) {
  for (uint32_t window = 0; window < (1u << kLongestCode); ++window) {
    // LookupWindow takes its bits left-aligned in 64, so the 16-bit window moves up by 48.
    const videodec::VlcTable::Entry& entry = table.LookupWindow(uint64_t{window} << (64 - kLongestCode));
    if (entry.length == 0) continue;
    const int spare = kLongestCode - entry.length;
    // Each code is met at the first window that starts with it.
    if ((window & ((1u << spare) - 1)) != 0) continue;
    // A 3-bit code 101 leaves 13 spare bits: of its 8192 windows only 0xA000 has them all zero,
    // and 0xA000 >> 13 gives back 5.
    take(entry.value, entry.extra, VlcCode{window >> spare, entry.length});
  }
}

DctCodeTable DctCodes(const videodec::VlcTable& table) {
  DctCodeTable codes;
  EachCode(table, [&](int value, int level, VlcCode code) {
    if (value == videodec::kEndOfBlock) {
      codes.end_of_block = code;
    } else if (value == videodec::kEscape) {
      codes.escape = code;
    } else if (value <= kMaxDctRun && level <= kMaxShortLevel) {
      codes.run_level[value][level] = code;
    }
  });
  return codes;
}

VideoCodeTables BuildTables() {
  const videodec::VlcTables& decoder = videodec::Tables();
  VideoCodeTables tables;
  EachCode(decoder.address_increment, [&](int value, int, VlcCode code) {
    if (value >= 1 && value <= kMaxAddressIncrement) tables.address_increment[value] = code;
    // Value 35 is kept as the escape; 34 matches neither test and is dropped.
    if (value == kMaxAddressIncrement + 2) tables.address_escape = code;
  });
  EachCode(decoder.macroblock_type_i, [&](int value, int, VlcCode code) { tables.macroblock_type_i[value] = code; });
  EachCode(decoder.macroblock_type_p, [&](int value, int, VlcCode code) { tables.macroblock_type_p[value] = code; });
  EachCode(decoder.coded_block_pattern, [&](int value, int, VlcCode code) {
    if (value >= 0 && value < 64) tables.coded_block_pattern[value] = code;
  });
  // Motion codes run from -16 to 16, so adding 16 puts them at 0..32, with code 0 at 16.
  EachCode(decoder.motion_code,
           [&](int value, int, VlcCode code) { tables.motion_code[value + kMaxMotionCode] = code; });
  EachCode(decoder.dc_size_luma, [&](int value, int, VlcCode code) { tables.dc_size_luma[value] = code; });
  EachCode(decoder.dc_size_chroma, [&](int value, int, VlcCode code) { tables.dc_size_chroma[value] = code; });
  tables.dct_zero = DctCodes(decoder.dct_table_zero.codes);
  tables.dct_one = DctCodes(decoder.dct_table_one.codes);
  return tables;
}

}  // namespace

const VideoCodeTables& CodeTables() {
  static const VideoCodeTables tables = BuildTables();
  return tables;
}

}  // namespace zun::encoders
