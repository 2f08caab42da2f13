// The coefficients of one block (ISO/IEC 13818-2, 7.2.2 and 7.4), read and dequantised in
// one pass: the decoder's innermost loop.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "videodec/bit_reader.h"
#include "videodec/vlc.h"

namespace zun::videodec {

// The entry's bytes (length, advance, both factors) as one word: one load instead of four.
inline uint32_t CoefficientEntry(const ShortCoefficient& code) {
  uint32_t word;
  std::memcpy(&word, &code, sizeof word);
  return word;
}
inline int EntryLength(uint32_t code) {
  return static_cast<int>(code & 0xFF);
}
inline int EntryAdvance(uint32_t code) {
  return static_cast<int>((code >> 8) & 0xFF);
}
// The signed factor of dequantisation: 2 * level (intra) or 2 * level + 1 (non-intra).
template <bool Intra>
inline int EntryFactor(uint32_t code) {
  return Intra ? static_cast<int32_t>(code << 8) >> 24 : static_cast<int32_t>(code) >> 24;
}

// Dequantises, saturates and stores the coefficient at scan position `at` by its signed
// `factor` (2 * level in intra blocks, 2 * level + 1 in non-intra blocks); returns the value
// stored. The division rounds toward zero, as the magnitude's shift does.
template <bool Mpeg1>
[[gnu::always_inline]] inline int Dequantise(int factor, int scaled) {
  int value = factor * scaled / (Mpeg1 ? 16 : 32);
  if constexpr (Mpeg1) {
    if ((value & 1) == 0 && value != 0) value += value > 0 ? -1 : 1;  // toward zero, to an odd value
  }
  // Saturation is rare: one test of the range finds both ends.
  if (static_cast<unsigned>(value + 2048) > 4095u) [[unlikely]]
    value = value < 0 ? -2048 : 2047;
  return value;
}
template <bool Mpeg1, bool Intra>
[[gnu::always_inline]] inline int StoreCoefficient(int16_t* block, const uint8_t* scan, const int32_t* scaled,
                                                   intptr_t at, int factor) {
  const int value = Dequantise<Mpeg1>(factor, scaled[at]);
  block[scan[at]] = static_cast<int16_t>(value);
  return value;
}

// Reads the AC (or, for non-intra blocks, all) coefficients of one block into `block`,
// which is zero on entry, dequantising each as it is read: `scaled` holds quantiser_scale
// times the weight of each scan position. `row_mask` receives the rows that may hold
// non-zero coefficients. Returns false on a code that matches no table entry or a run
// past the 64th coefficient; the block then holds what was read. Codes by 7.2.2 and
// Tables B-14 to B-16; inverse quantisation, saturation and mismatch control by 7.4.
// Each code takes one step: the window shifts by its length, the position moves by its
// advance, and one test of the position (past 63) finds the end of block, the rarer
// codes and the faults together.
template <bool Mpeg1, bool Intra>
[[gnu::always_inline]] inline bool ReadCoefficients(BitReader& reader, int16_t* block, const CoefficientTable& table,
                                                    const ScanOrder& order, const int32_t* scaled, int dc,
                                                    uint32_t& row_mask) {
  BitReader::Window64 r = reader.Cursor();  // the window's state alone stays in registers
  const uint8_t* scan = order.positions;
  const ShortCoefficient* all_codes = table.all_codes.data();
  intptr_t index = Intra ? 0 : -1;
  int parity = dc;  // the lowest bit of the sum of the coefficients (mismatch control)
  auto store = [&](intptr_t at, int factor) {
    parity ^= StoreCoefficient<Mpeg1, Intra>(block, scan, scaled, at, factor);
  };
  // One code: a coefficient stored, the end of the block, or a fault. The longest code
  // read by lookup takes 17 bits, so three fit in the 56 bits Fill leaves; an escape (24
  // bits, 28 in MPEG-1) tops the window up before it reads past its first 6.
  enum class Step { Next, End, Fault };
  // What moves the position past 63: the end of block, alone or after a code, an escape,
  // no code, or a run past the block's end.
  auto rare = [&](uint32_t code) {
    // Hidden from the compiler, so that it computes nothing for this path ahead of the test
    // on the common path.
    asm("" : "+r"(code));
    constexpr uint32_t kAdvance = 0xFF00;
    if ((code & (uint32_t{kShortThenEndOfBlock} << 8)) != 0) {
      // The end of block, after a last coefficient or alone, without a branch between the
      // two: alone, its run + 1 and factor are 0, so it adds 0 to the coefficient at the
      // position reached. A last coefficient is added to the 0 its position still holds.
      index += (code >> 8) & kShortRunMask;
      if (index > 63) return Step::Fault;
      const int value = Dequantise<Mpeg1>(EntryFactor<Intra>(code), scaled[index]);
      block[scan[index]] = static_cast<int16_t>(block[scan[index]] + value);
      parity ^= value;
      return Step::End;
    }
    if ((code & (uint32_t{kShortMarker} << 8)) == 0) return Step::Fault;  // a run past the end
    if ((code & kAdvance) == uint32_t{kShortEscape} << 8) {
      reader.Fill(r);
      index += static_cast<int>(r.Peek(6)) + 1;
      r.Skip(6);
      int signed_level;
      if constexpr (Mpeg1) {
        signed_level = static_cast<int>(r.Peek(8));
        r.Skip(8);
        if (signed_level == 0) {
          signed_level = static_cast<int>(r.Peek(8));
          r.Skip(8);
        } else if (signed_level == 128) {
          signed_level = static_cast<int>(r.Peek(8)) - 256;
          r.Skip(8);
        } else if (signed_level > 128) {
          signed_level -= 256;
        }
        if (signed_level == 0) return Step::Fault;
      } else {
        signed_level = static_cast<int>(r.Peek(12));
        r.Skip(12);
        if ((signed_level & 0x7FF) == 0) return Step::Fault;
        if (signed_level & 0x800) signed_level -= 4096;
      }
      if (index > 63) return Step::Fault;
      store(index, 2 * signed_level + (Intra ? 0 : signed_level < 0 ? -1 : 1));
      return Step::Next;
    }
    // No code (the long codes come by `next`, never by their marker).
    return Step::Fault;
  };
  auto step = [&](uint32_t code) {
    r.Skip(EntryLength(code));
    const intptr_t at = index + EntryAdvance(code);
    if (at > 63) [[unlikely]]
      return rare(code);
    index = at;
    store(index, EntryFactor<Intra>(code));
    return Step::Next;
  };
  // The entry of the next code, short or long: both indexes are made and one chosen, as a
  // branch on the (not rare) long codes would often be mispredicted.
  auto next = [&]() {
    size_t index = r.Peek(kShortCoefficientBits);
    // A long code's first kLongCoefficientZeros bits are zero: its kLongCoefficientBits
    // bits are below kLongLimit, a limit that fits an instruction's immediate.
    const size_t long_bits = r.Peek(kLongCoefficientBits);
    const size_t long_index = (size_t{1} << kShortCoefficientBits) + long_bits;
    constexpr size_t kLongLimit = size_t{1} << (kLongCoefficientBits - kLongCoefficientZeros);
#if defined(__x86_64__) && defined(__GNUC__)
    // A conditional move, which the compiler would make a branch.
    asm("cmpq %[limit], %[long_bits]\n\tcmovbq %[long_index], %[index]"
        : [index] "+r"(index)
        : [long_bits] "r"(long_bits), [limit] "i"(kLongLimit), [long_index] "r"(long_index)
        : "cc");
#else
    if (long_bits < kLongLimit) index = long_index;
#endif
    return CoefficientEntry(all_codes[index]);
  };
  reader.Fill(r);
  Step done;
  if constexpr (Intra) {
    done = step(next());
  } else {
    // The first code of a non-intra block: "1s" is run 0, level 1, and "10" is no end of
    // block there. It goes through the same step as the others, so that a block holding
    // only that coefficient ends with its lookup.
    uint32_t code = next();
    const uint32_t first = CoefficientEntry(table.first_codes[r.Peek(kFirstCoefficientBits)]);
    if (r.Peek(1) != 0) code = first;
    done = step(code);
  }
  if (done == Step::Next) [[likely]]
    done = step(next());
  if (done == Step::Next) [[likely]]
    done = step(next());
  while (done == Step::Next) [[likely]] {
      reader.Fill(r);
      done = step(next());
      if (done == Step::Next) [[likely]]
        done = step(next());
      if (done == Step::Next) [[likely]]
        done = step(next());
    }
  reader.Resume(r);
  if (done == Step::Fault) return false;
  // End of block.
  row_mask = index >= 0 ? order.rows_up_to[index] : 0;
  if constexpr (!Mpeg1) {
    // Mismatch control: an even sum of the coefficients toggles the last one's lowest bit.
    // Without a branch: the sum's parity is as good as random, so a branch on it would
    // be mispredicted for about every other block.
    const int even = ~parity & 1;
    block[63] = static_cast<int16_t>(block[63] ^ even);
    row_mask |= static_cast<uint32_t>(even) << 7;
  }
  return true;
}

}  // namespace zun::videodec
