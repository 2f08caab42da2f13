// The variable-length code tables of MPEG video and their two-level lookup, shared by the
// decoder and the encoder.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "videodec/bit_reader.h"

namespace zun::videodec {

// A variable-length code table decoded by lookup: a first-level table indexed by the next
// `primary_bits` bits, whose entries either hold the symbol or point to a second-level
// table for the longer codes sharing that prefix.
class VlcTable {
 public:
  struct Code {
    const char* bits;  // '0' and '1', spaces ignored
    int16_t value;
    int8_t extra;
  };
  struct Entry {
    int16_t value;
    int8_t extra;
    uint8_t length;    // bits of the code; 0 for no code
    uint16_t sub;      // second-level table offset
    uint8_t sub_bits;  // bits indexing the second level, 0 for a leaf
    uint8_t pad;
  };

  VlcTable(std::initializer_list<Code> codes, int primary_bits);

  // The entry for the next code; the caller checks `length` (0: no such code) and skips it.
  // The reader must hold at least 16 + primary_bits unread bits... it always holds 32.
  const Entry& Lookup(const BitReader& reader) const { return LookupWindow(reader.Window()); }
  // The entry for the code at the top of `window`.
  const Entry& LookupWindow(uint64_t window) const {
    const Entry* entry = &entries_[window >> (64 - primary_bits_)];
    if (entry->sub_bits != 0) {
      const uint32_t next = static_cast<uint32_t>((window << primary_bits_) >> (64 - entry->sub_bits));
      entry = &entries_[entry->sub + next];
    }
    return *entry;
  }

 private:
  std::vector<Entry> entries_;
  int primary_bits_;
};

// Symbols of the DCT coefficient tables besides run values.
inline constexpr int16_t kEndOfBlock = 64;
inline constexpr int16_t kEscape = 65;
// The value of entries that match no code (their length is 0), above every symbol of the
// DCT coefficient tables.
inline constexpr int16_t kNoCode = 0x7FFF;

// A run/level code of a DCT coefficient table together with the sign bit that follows it,
// found with one lookup of the next kShortCoefficientBits bits. Codes too long for that
// lookup all begin with kLongCoefficientZeros zero bits, and a second lookup of the next
// kLongCoefficientBits bits (whose leading zeros leave a small index) finds them.
// The four bytes are read as one word: the length at the bottom, to shift by; the
// non-intra factor at the top, to take with one shift.
struct ShortCoefficient {
  // Bits of the code and its sign (of end of block and escape: the code); with
  // kShortThenEndOfBlock, those of the end of block that follows too. 0 for the markers
  // kShortNoCode and kShortLongCode.
  uint8_t length;
  // run + 1, what the code moves the scan position by; with kShortThenEndOfBlock when the
  // end of block follows; or one of the markers below. Every value but run + 1 moves any
  // position past 63, so one test finds them all.
  uint8_t advance;
  // The signed factors of dequantisation (ISO/IEC 13818-2, 7.4.2.3): 2 * level in intra
  // blocks, 2 * level + 1 in non-intra blocks, each negative for a negative coefficient.
  int8_t even_level;
  int8_t odd_level;
};
inline constexpr int kShortCoefficientBits = 11;
// Set in `advance` of a short code when the end of block follows it within the looked-up
// bits: the block ends without another lookup. The bits below it hold run + 1.
inline constexpr uint8_t kShortThenEndOfBlock = 0x40;
inline constexpr uint8_t kShortRunMask = 0x3F;
inline constexpr int kLongCoefficientZeros = 7;
inline constexpr int kLongCoefficientBits = 17;
inline constexpr int kFirstCoefficientBits = 4;
// The end of block alone: a following end of block with no code before it (run + 1 and
// the factors 0); `length` is its code's.
inline constexpr uint8_t kShortEndOfBlock = kShortThenEndOfBlock;
// Markers in `advance`, with kShortMarker and without kShortThenEndOfBlock.
inline constexpr uint8_t kShortMarker = 0x80;
inline constexpr uint8_t kShortNoCode = 0x80;    // no code begins with these bits
inline constexpr uint8_t kShortLongCode = 0x81;  // look the code up in the long codes
inline constexpr uint8_t kShortEscape = 0x82;    // escape; `length` is its code's

// A DCT coefficient table: the codes, and each code with its sign by one lookup of the
// short or, after kShortLongCode, the long codes.
struct CoefficientTable {
  // Implicit, so the tables are listed as the other code tables are.
  CoefficientTable(VlcTable table);  // NOLINT(google-explicit-constructor)

  // The short codes (by the next kShortCoefficientBits bits), then the long codes (by the
  // next kLongCoefficientBits bits; length 0: no code). The block reader picks its index in
  // one of them without a branch, by whether the next kLongCoefficientZeros bits are all zero.
  static constexpr size_t kShortCodeCount = size_t{1} << kShortCoefficientBits;
  static constexpr size_t kLongCodeCount = size_t{1} << (kLongCoefficientBits - kLongCoefficientZeros);
  std::span<const ShortCoefficient> ShortCodes() const { return {all_codes.data(), kShortCodeCount}; }
  std::span<const ShortCoefficient> LongCodes() const { return {all_codes.data() + kShortCodeCount, kLongCodeCount}; }

  VlcTable codes;
  std::vector<ShortCoefficient> all_codes;
  // The first code of a non-intra block when it begins with a 1 bit: "1s" (run 0, level
  // 1), with the end of block when it follows; by the next kFirstCoefficientBits bits.
  std::array<ShortCoefficient, size_t{1} << kFirstCoefficientBits> first_codes{};
};

// A scan: the raster position of the n-th coefficient, and the rows the first n + 1
// coefficients can reach (bit r: row r).
struct ScanOrder {
  uint8_t positions[64];
  uint8_t rows_up_to[64];
};
const ScanOrder& ZigzagScanOrder();
const ScanOrder& AlternateScanOrder();

// Macroblock type flags: macroblock_quant, _motion_forward, _motion_backward, _pattern,
// _intra (ISO/IEC 13818-2, 6.3.17.1, Tables B-2 to B-4).
enum MacroblockFlags : int {
  kMbIntra = 1,
  kMbPattern = 2,
  kMbBackward = 4,
  kMbForward = 8,
  kMbQuant = 16,
};

// The code tables of the macroblock and block layers (ISO/IEC 13818-2, Annex B).
struct VlcTables {
  VlcTable address_increment;  // value 1..33, 34 stuffing, 35 escape
  VlcTable macroblock_type_i, macroblock_type_p, macroblock_type_b;
  VlcTable coded_block_pattern;
  VlcTable motion_code;  // value -16..16
  VlcTable dc_size_luma, dc_size_chroma;
  CoefficientTable dct_table_zero, dct_table_one;  // value run, extra level; kEndOfBlock, kEscape
};

const VlcTables& Tables();

// Scans: raster position of the n-th coefficient.
extern const uint8_t kZigzagScan[64];
extern const uint8_t kAlternateScan[64];
// The default intra quantiser matrix, raster order.
extern const uint8_t kDefaultIntraMatrix[64];
// quantiser_scale for q_scale_type 1 by quantiser_scale_code.
extern const uint8_t kNonLinearQuantiserScale[32];

}  // namespace zun::videodec
