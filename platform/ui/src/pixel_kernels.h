// The inner loops of drawing pictures: DIB pixels made into the surfaces' 32-bit pixels
// (blue, green, red, 0xFF in memory), nearest-pixel picking and bilinear blending by tables.
//
// A blend of two pixels a and b with weight w (0..255, the share of b in 256ths) is, per
// channel, (a (256 - w) + b w + 128) >> 8: exact in 16 bits, so every form of a kernel
// gives the same bytes. The scalar table runs everywhere; the AVX2 one is used where the
// processor has AVX2.
#pragma once

#include <cstdint>

namespace zun::ui::detail {

// A bilinear weight as the kernels read it: w in each of four 16-bit fields, one per
// channel of a pixel.
constexpr std::uint64_t SpreadWeight(std::uint16_t w) {
  return 0x0001000100010001ull * w;
}

struct PixelKernels {
  // `count` 24-bit pixels (blue, green, red) into opaque 32-bit pixels.
  void (*bgr24_to_rgb32)(const std::uint8_t* in, std::uint32_t* out, int count);
  // `count` 32-bit pixels (any alignment, the fourth byte unused) made opaque.
  void (*rgb32_opaque)(const std::uint8_t* in, std::uint32_t* out, int count);
  // out[i] = row[index[i]] made opaque, `row` 32-bit pixels at any alignment.
  void (*pick)(const std::uint8_t* row, const std::int32_t* index, std::uint32_t* out, int count);
  // out[i] = the blend of row[index[i]] and row[index[i] + 1] by weight[i] (SpreadWeight);
  // row[index[i] + 1] must be readable.
  void (*blend_pairs)(const std::uint32_t* row, const std::int32_t* index, const std::uint64_t* weight,
                      std::uint32_t* out, int count);
  // out[i] = the blend of a[i] and b[i] by one weight.
  void (*blend_rows)(const std::uint32_t* a, const std::uint32_t* b, int weight, std::uint32_t* out, int count);
};

const PixelKernels& ScalarPixelKernels();
// The AVX2 table, or null where this build has none or the processor lacks AVX2.
const PixelKernels* Avx2PixelKernels();
// The fastest table this processor runs.
const PixelKernels& DefaultPixelKernels();

// Built in the file compiled for AVX2; only handed out once the processor is known to have it.
const PixelKernels* Avx2PixelKernelTable();

}  // namespace zun::ui::detail
