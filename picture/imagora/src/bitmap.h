// The layout of a picture's bits: row strides, packed pixels and the 16-bit layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "imagora/imagora.h"

namespace zun::imagora {

// Bytes of one row of `width` pixels of `bitCount` bits, padded to four bytes; 0 for
// sizes that make no picture.
inline std::size_t Stride(std::int64_t width, std::int64_t bitCount) {
  if (width <= 0 || bitCount <= 0) return 0;
  return static_cast<std::size_t>((width * bitCount + 31) / 32 * 4);
}

// Depths whose pixels the library can address one by one.
inline bool IsAddressableDepth(int bitCount) {
  switch (bitCount) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      return true;
    default:
      return false;
  }
}

// The rows of a picture, bottom row first as stored (row 0 is the first in memory).
struct PixelRows {
  BYTE* data;
  int width;
  int height;
  std::size_t stride;

  BYTE* Row(int y) const { return data + static_cast<std::size_t>(y) * stride; }
};

// Reads and writes pixels of one depth. Sub-byte pixels are packed with the leftmost pixel
// in the most significant bits; deeper pixels are their little-endian bytes.
template <int Depth>
struct Pixels {
  static std::uint32_t Get(const BYTE* row, int x) {
    if constexpr (Depth < 8) {
      const std::size_t bit = static_cast<std::size_t>(x) * Depth;
      const int shift = 8 - Depth - static_cast<int>(bit % 8);
      return (row[bit / 8] >> shift) & ((1u << Depth) - 1);
    } else {
      std::uint32_t value = 0;
      const BYTE* pixel = row + static_cast<std::size_t>(x) * (Depth / 8);
      for (int i = 0; i < Depth / 8; ++i) value |= static_cast<std::uint32_t>(pixel[i]) << (8 * i);
      return value;
    }
  }
  static void Set(BYTE* row, int x, std::uint32_t value) {
    if constexpr (Depth < 8) {
      const std::size_t bit = static_cast<std::size_t>(x) * Depth;
      const int shift = 8 - Depth - static_cast<int>(bit % 8);
      const unsigned mask = ((1u << Depth) - 1) << shift;
      BYTE& byte = row[bit / 8];
      byte = static_cast<BYTE>((byte & ~mask) | ((value << shift) & mask));
    } else {
      BYTE* pixel = row + static_cast<std::size_t>(x) * (Depth / 8);
      for (int i = 0; i < Depth / 8; ++i) pixel[i] = static_cast<BYTE>(value >> (8 * i));
    }
  }
};

// Calls `work` with Pixels<Depth> for an addressable depth; returns false for any other.
template <typename Work>
bool WithPixels(int bitCount, Work&& work) {
  switch (bitCount) {
    case 1:
      work(Pixels<1>{});
      return true;
    case 2:
      work(Pixels<2>{});
      return true;
    case 4:
      work(Pixels<4>{});
      return true;
    case 8:
      work(Pixels<8>{});
      return true;
    case 16:
      work(Pixels<16>{});
      return true;
    case 24:
      work(Pixels<24>{});
      return true;
    case 32:
      work(Pixels<32>{});
      return true;
    default:
      return false;
  }
}

// An 8-bit colour taken from or put into a 16-bit pixel.
struct Rgb {
  int red;
  int green;
  int blue;
};

enum class Layout16 { k555, k565 };

// 5-6-5 only with the bit-field compression, a header of exactly 52 bytes and the masks
// red 0xF800, green 0x07E0, blue 0x001F; every other 16-bit picture is 5-5-5.
inline Layout16 LayoutOf(const ImageHeaderBmp& header, DWORD headerLength) {
  if (header.biCompression != kImageCompressionBitFields || headerLength != 52) return Layout16::k555;
  DWORD masks[3];
  std::memcpy(masks, reinterpret_cast<const BYTE*>(&header) + sizeof(ImageHeaderBmp), sizeof masks);
  return masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F ? Layout16::k565 : Layout16::k555;
}

// The components as 8-bit values whose low bits are zero.
inline Rgb Decode16(std::uint32_t v, Layout16 layout) {
  if (layout == Layout16::k565)
    return {static_cast<int>((v >> 8) & 0xF8), static_cast<int>((v >> 3) & 0xF8), static_cast<int>((v << 3) & 0xFF)};
  return {static_cast<int>((v >> 7) & 0xF8), static_cast<int>((v >> 2) & 0xF8), static_cast<int>((v << 3) & 0xFF)};
}

inline std::uint32_t Encode16(Rgb c, Layout16 layout) {
  const auto r = static_cast<std::uint32_t>(c.red) & 0xF8;
  const auto g = static_cast<std::uint32_t>(c.green) & 0xF8;
  const auto b = static_cast<std::uint32_t>(c.blue) & 0xFF;
  if (layout == Layout16::k565) return ((b >> 3) | (g << 3) | (r << 8)) & 0xFFFF;
  return ((b >> 3) | (g << 2) | (r << 7)) & 0x7FFF;
}

// The colour table of a header block of `headerLength` bytes.
inline std::pair<ImageColourBmp*, std::size_t> ColourTable(ImageHeaderBmp* header, DWORD headerLength) {
  auto* entries = reinterpret_cast<ImageColourBmp*>(reinterpret_cast<BYTE*>(header) + sizeof(ImageHeaderBmp));
  return {entries, (headerLength - sizeof(ImageHeaderBmp)) / sizeof(ImageColourBmp)};
}

}  // namespace zun::imagora
