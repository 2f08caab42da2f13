#pragma once

// The coefficients of one block (ISO/IEC 13818-2, 7.2.2 and 7.4), read and dequantised in
// one pass: the decoder's innermost loop.
#include <algorithm>
#include <cstdint>

#include "bit_reader.h"
#include "vlc.h"

namespace zun::videodec {

// Reads the AC (or, for non-intra blocks, all) coefficients of one block into `block`,
// which is zero on entry, dequantising each as it is read: `scaled` holds quantiser_scale
// times the weight of each scan position. `rowMask` receives the rows that may hold
// non-zero coefficients. Returns false on a code that matches no table entry or a run
// past the 64th coefficient; the block then holds what was read. Codes by 7.2.2 and
// Tables B-14 to B-16; inverse quantisation, saturation and mismatch control by 7.4.
template <bool Mpeg1, bool Intra>
inline bool ReadCoefficients(BitReader& reader, int16_t* block, const CoefficientTable& table, const ScanOrder& order,
                             const int32_t* scaled, int dc, uint32_t& rowMask) {
  BitReader r = reader;  // a local copy keeps the reader's state in registers
  const uint8_t* scan = order.positions;
  const ShortCoefficient* shortCodes = table.shortCodes.data();
  int index = Intra ? 0 : -1;
  int parity = dc;  // the lowest bit of the sum of the coefficients (mismatch control)
  // Dequantises, saturates and stores the coefficient at scan position `at`.
  auto store = [scan, scaled, block](int at, int level, int negative) {
    int magnitude;
    if constexpr (Mpeg1) {
      magnitude = Intra ? (level * scaled[at]) >> 3 : ((2 * level + 1) * scaled[at]) >> 4;
      if ((magnitude & 1) == 0 && magnitude != 0) --magnitude;  // toward zero, to an odd value
    } else {
      magnitude = Intra ? (level * scaled[at]) >> 4 : ((2 * level + 1) * scaled[at]) >> 5;
    }
    // -min(magnitude, 2048) or min(magnitude, 2047), without a branch on the sign.
    const int sign = -negative;
    const int value = (std::min(magnitude, 2047 + negative) ^ sign) - sign;
    block[scan[at]] = static_cast<int16_t>(value);
    return value;
  };
  auto fail = [&]() {
    reader = r;
    return false;
  };
  // One code: a coefficient stored, the end of the block, or a fault. The longest code
  // (an escape) takes 24 bits, 28 in MPEG-1, so two codes fit in the 56 bits Fill leaves.
  enum class Step { Next, End, Fault };
  auto step = [&](ShortCoefficient code) {
    if (code.run >= kShortNoCode) [[unlikely]] {
      if (code.run == kShortEndOfBlock) {
        r.Skip(code.length);
        return Step::End;
      }
      if (code.run == kShortEscape) {
        r.Skip(code.length);
        index += static_cast<int>(r.Peek(6)) + 1;
        r.Skip(6);
        int signedLevel;
        if constexpr (Mpeg1) {
          signedLevel = static_cast<int>(r.Peek(8));
          r.Skip(8);
          if (signedLevel == 0) {
            signedLevel = static_cast<int>(r.Peek(8));
            r.Skip(8);
          } else if (signedLevel == 128) {
            signedLevel = static_cast<int>(r.Peek(8)) - 256;
            r.Skip(8);
          } else if (signedLevel > 128) {
            signedLevel -= 256;
          }
          if (signedLevel == 0) return Step::Fault;
        } else {
          signedLevel = static_cast<int>(r.Peek(12));
          r.Skip(12);
          if ((signedLevel & 0x7FF) == 0) return Step::Fault;
          if (signedLevel & 0x800) signedLevel -= 4096;
        }
        if (index > 63) return Step::Fault;
        const int negative = signedLevel < 0 ? 1 : 0;
        parity ^= store(index, negative != 0 ? -signedLevel : signedLevel, negative);
        return Step::Next;
      }
      if (code.run != kShortLongCode) return Step::Fault;
      code = table.longCodes[r.Peek(kLongCoefficientBits)];
      if (code.length == 0) return Step::Fault;
    }
    // The mask costs nothing: the shift of the bit window masks its count so.
    r.Skip(code.length & kShortLengthMask);
    index += code.run + 1;
    if (index > 63) return Step::Fault;
    parity ^= store(index, code.level, code.negative);
    return (code.length & kShortThenEndOfBlock) != 0 ? Step::End : Step::Next;
  };
  auto next = [&]() { return shortCodes[r.Peek(kShortCoefficientBits)]; };
  r.Fill();
  Step done;
  if constexpr (Intra) {
    done = step(next());
  } else {
    // The first code of a non-intra block: "1s" is run 0, level 1, and "10" is no end of
    // block there. It goes through the same step as the others, so that a block holding
    // only that coefficient ends with its lookup.
    ShortCoefficient code = next();
    const ShortCoefficient first = table.firstCodes[r.Peek(kFirstCoefficientBits)];
    if (r.Peek(1) != 0) code = first;
    done = step(code);
  }
  if (done == Step::Next) [[likely]] done = step(next());
  while (done == Step::Next) [[likely]] {
    r.Fill();
    done = step(next());
    if (done == Step::Next) [[likely]] done = step(next());
  }
  if (done == Step::Fault) return fail();
  // End of block.
  rowMask = index >= 0 ? order.rowsUpTo[index] : 0;
  if constexpr (!Mpeg1) {
    // Mismatch control: an even sum of the coefficients toggles the last one's lowest bit.
    // Without a branch: the sum's parity is as good as random, so a branch on it would
    // be mispredicted for about every other block.
    const int even = ~parity & 1;
    block[63] = static_cast<int16_t>(block[63] ^ even);
    rowMask |= static_cast<uint32_t>(even) << 7;
  }
  reader = r;
  return true;
}

}  // namespace zun::videodec
