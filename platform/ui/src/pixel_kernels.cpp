// The scalar pixel kernels and the choice of the table at run time.
#include "pixel_kernels.h"

#include <cstring>

namespace zun::ui::detail {
namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

// Copies the bytes because the address may not be aligned for a 32-bit read.
std::uint32_t Load32(const std::uint8_t* at) {
  std::uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Adding 128 before the shift rounds to nearest: 10 and 20 with weight 64 give (1920 + 1280 + 128)
// >> 8 = 13. Weight 0 returns a unchanged.
std::uint32_t Blend(std::uint32_t a, std::uint32_t b, unsigned weight) {
  std::uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const unsigned from = (a >> shift) & 0xFF;
    const unsigned to = (b >> shift) & 0xFF;
    result |= (((from * (256 - weight) + to * weight + 128) >> 8) & 0xFF) << shift;
  }
  return result;
}

void Bgr24ToRgb32Scalar(const std::uint8_t* in, std::uint32_t* out, int count) {
  for (int i = 0; i < count; ++i, in += 3) {
    out[i] = kOpaque | (std::uint32_t{in[2]} << 16) | (std::uint32_t{in[1]} << 8) | in[0];
  }
}

void Rgb32OpaqueScalar(const std::uint8_t* in, std::uint32_t* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = Load32(in + 4 * i) | kOpaque;
}

void PickScalar(const std::uint8_t* row, const std::int32_t* index, std::uint32_t* out, int count) {
  // Widened before the pointer arithmetic, so that four times a large index does not overflow 32
  // bits.
  for (int i = 0; i < count; ++i) out[i] = Load32(row + 4 * static_cast<std::ptrdiff_t>(index[i])) | kOpaque;
}

void BlendPairsScalar(const std::uint32_t* row, const std::int32_t* index, const std::uint64_t* weight,
                      std::uint32_t* out, int count) {
  for (int i = 0; i < count; ++i) {
    const std::uint32_t* pair = row + index[i];
    // SpreadWeight repeats the weight in four 16-bit fields, so the lowest one is enough here.
    out[i] = Blend(pair[0], pair[1], static_cast<unsigned>(weight[i] & 0xFFFF));
  }
}

void BlendRowsScalar(const std::uint32_t* a, const std::uint32_t* b, int weight, std::uint32_t* out, int count) {
  for (int i = 0; i < count; ++i) out[i] = Blend(a[i], b[i], static_cast<unsigned>(weight));
}

}  // namespace

const PixelKernels& ScalarPixelKernels() {
  static constexpr PixelKernels kernels{&Bgr24ToRgb32Scalar, &Rgb32OpaqueScalar, &PickScalar, &BlendPairsScalar,
                                        &BlendRowsScalar};
  return kernels;
}

// Needs both a table in this build and a processor with AVX2; on other architectures the answer is
// null.
const PixelKernels* Avx2PixelKernels() {
#if defined(__x86_64__) || defined(__i386__)
  if (Avx2PixelKernelTable() != nullptr && __builtin_cpu_supports("avx2")) return Avx2PixelKernelTable();
#endif
  return nullptr;
}

const PixelKernels& DefaultPixelKernels() {
  // Chosen on the first call and kept, so later calls do not test the processor again.
  // Initialising a local static is thread-safe.
  static const PixelKernels& chosen = Avx2PixelKernels() != nullptr ? *Avx2PixelKernels() : ScalarPixelKernels();
  return chosen;
}

}  // namespace zun::ui::detail
