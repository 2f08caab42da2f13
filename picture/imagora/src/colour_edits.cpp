/*
 * Edits colours in place or into a second pair of blocks, after one shared check that the blocks
 * exist and the header is long enough. Shallow pictures have their table entries changed, while
 * 16-, 24- and 32-bit ones go through a single pixel walker that takes a small edit function. The
 * additive brightness edit is the longest path: colours are split into three planes, an amount is
 * added to the first plane, and the planes are merged back. Splitting and merging must visit
 * entries or pixels in the same order, because a plane position is nothing more than a running
 * count.
 */
#include "colour_edits.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "bitmap.h"

namespace zun::imagora {
namespace {

BYTE Clamp(long long value) {
  return static_cast<BYTE>(std::clamp(value, 0LL, 255LL));
}

// Guards the unsigned subtraction of the header size from `headerLength` made for the table count:
// a shorter length would wrap to a huge number of entries.
bool HasHeader(const void* bits, const ImageHeaderBmp* header, DWORD headerLength) {
  return bits != nullptr && header != nullptr && headerLength >= sizeof(ImageHeaderBmp);
}

bool UsesColourTable(const ImageHeaderBmp& header) {
  return header.biBitCount <= 8;
}

// Calls `edit(pixel)` with the first byte of every pixel of a 16-, 24- or 32-bit picture,
// row by row, leaving the row padding alone.
template <typename Bits, typename Edit>
void ForEachPixel(Bits* bits, const ImageHeaderBmp& header, Edit&& edit) {
  const int depth = header.biBitCount;
  // Other depths are skipped silently, so an edit on them still reports success with nothing
  // changed.
  if (depth != 16 && depth != 24 && depth != 32) return;
  // A negative width or height becomes zero, so such a picture has no pixels to visit.
  const int width = std::max<LONG>(header.biWidth, 0);
  const int height = std::max<LONG>(header.biHeight, 0);
  // Rows start at multiples of four bytes. At 24 bits a width of 3 gives (72 + 31) / 32 * 4 = 12:
  // nine pixel bytes, then three of padding that `edit` never sees.
  const std::size_t stride = Stride(width, depth);
  const std::size_t bytesPerPixel = static_cast<std::size_t>(depth) / 8;
  for (int y = 0; y < height; ++y) {
    Bits* row = bits + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) edit(row + static_cast<std::size_t>(x) * bytesPerPixel);
  }
}

// Built byte by byte, so neither the host's byte order nor the pixel's alignment matters.
std::uint32_t Load16(const BYTE* pixel) {
  return pixel[0] | (static_cast<std::uint32_t>(pixel[1]) << 8);
}
void Store16(BYTE* pixel, std::uint32_t value) {
  pixel[0] = static_cast<BYTE>(value);
  pixel[1] = static_cast<BYTE>(value >> 8);
}

// Frees the colour planes of the additive brightness edit.
struct HeapBlockDeleter {
  Heap* heap;
  void operator()(BYTE* block) const { heap->Free(block); }
};

}  // namespace

// The division truncates toward zero: 200 at -25 gives 200 - 50 = 150, and 100 at 50 gives 100 +
// 7750 / 100 = 177. The end points are reached exactly, -100 giving 0 and 100 giving 255.
int Percent(int component, int percent) {
  const long long p = percent;
  if (p < 0) return static_cast<int>(component + (component * p) / 100);
  if (p > 0) return static_cast<int>(component + ((255 - component) * p) / 100);
  return component;
}

bool Negative(ImageBmp* bits, ImageHeaderBmp* header, DWORD headerLength) {
  if (!HasHeader(bits, header, headerLength)) return false;
  if (UsesColourTable(*header)) {
    // The whole colour table, reserved bytes included.
    auto* table = reinterpret_cast<BYTE*>(header);
    for (DWORD i = sizeof(ImageHeaderBmp); i < headerLength; ++i) table[i] = static_cast<BYTE>(~table[i]);
    return true;
  }
  // Every bit of the pixel flips, including the fourth byte at 32 bits and the top bit at 16, so a
  // second call restores the picture.
  const std::size_t bytesPerPixel = header->biBitCount / 8;
  ForEachPixel(bits, *header, [&](BYTE* pixel) {
    for (std::size_t i = 0; i < bytesPerPixel; ++i) pixel[i] = static_cast<BYTE>(~pixel[i]);
  });
  return true;
}

bool Grey(ImageBmp* bits, ImageHeaderBmp* header, DWORD headerLength) {
  if (!HasHeader(bits, header, headerLength)) return false;
  if (UsesColourTable(*header)) {
    auto [entries, count] = ColourTable(header, headerLength);
    for (std::size_t i = 0; i < count; ++i) {
      ImageColourBmp& entry = entries[i];
      const auto g = static_cast<BYTE>((entry.blue + entry.green + entry.red) / 3);
      // The fourth byte of the entry takes the grey value too: 10, 20 and 60 make all four bytes
      // 30.
      entry = {g, g, g, g};
    }
    return true;
  }
  const int depth = header->biBitCount;
  const Layout16 layout = LayoutOf(*header, headerLength);
  ForEachPixel(bits, *header, [&](BYTE* pixel) {
    if (depth == 16) {
      const std::uint32_t v = Load16(pixel);
      if (layout == Layout16::k565) {
        // Weights of 3, 6 and 1 tenths on five-bit values; green gives up the lowest of its six
        // bits to match the others. Pure red 0xF800 yields 93 / 10 = 9, stored as 0x4A49.
        const std::uint32_t g5 = (3 * ((v >> 11) & 31) + 6 * ((v >> 6) & 31) + (v & 31)) / 10;
        Store16(pixel, (g5 << 11) | (g5 << 6) | g5);
      } else {
        // A plain mean here, without weights: pure red 0x7C00 yields 31 / 3 = 10, stored as
        // 0x294A. The top bit ends up clear.
        const std::uint32_t g5 = (((v >> 10) & 31) + ((v >> 5) & 31) + (v & 31)) / 3;
        Store16(pixel, (g5 << 10) | (g5 << 5) | g5);
      }
      return;
    }
    const auto g = static_cast<BYTE>((pixel[0] + pixel[1] + pixel[2]) / 3);
    std::memset(pixel, g, static_cast<std::size_t>(depth) / 8);
  });
  return true;
}

bool AddToChannel(ImageBmp* bits, ImageHeaderBmp* header, DWORD headerLength, int channel, int amount) {
  if (!HasHeader(bits, header, headerLength)) return false;
  // An unknown channel counts as a successful edit that changes nothing.
  if (channel < 0 || channel > 2) return true;
  if (UsesColourTable(*header)) {
    auto [entries, count] = ColourTable(header, headerLength);
    for (std::size_t i = 0; i < count; ++i) {
      // The channel number serves directly as a byte offset into the entry, as it does for 24- and
      // 32-bit pixels below.
      BYTE& component = reinterpret_cast<BYTE*>(&entries[i])[channel];
      component = Clamp(static_cast<long long>(component) + amount);
    }
    return true;
  }
  const bool sixteen = header->biBitCount == 16;
  ForEachPixel(bits, *header, [&](BYTE* pixel) {
    if (!sixteen) {
      pixel[channel] = Clamp(static_cast<long long>(pixel[channel]) + amount);
      return;
    }
    // Always read and written as 5-5-5 here.
    Rgb colour = Decode16(Load16(pixel), Layout16::k555);
    int& component = channel == 0 ? colour.blue : channel == 1 ? colour.green : colour.red;
    // The sum is made on the 8-bit scale, but encoding drops the low three bits. From 80, adding 7
    // gives 87 and is stored as 80 again, while adding -1 gives 79 and is stored as 72.
    component = Clamp(static_cast<long long>(component) + amount);
    Store16(pixel, Encode16(colour, Layout16::k555));
  });
  return true;
}

bool CopyWithPercentages(const ImageBmp* sourceBits, ImageBmp* destinationBits, const ImageHeaderBmp* sourceHeader,
                         ImageHeaderBmp* destinationHeader, DWORD headerLength, int red, int green, int blue,
                         DWORD bitsSize) {
  if (!HasHeader(sourceBits, sourceHeader, headerLength) || destinationBits == nullptr || destinationHeader == nullptr)
    return false;
  // Both blocks are copied first and then edited in the destination, so the depth and layout below
  // are read from the copied header. Row padding, palette indices and fourth bytes arrive through
  // this copy. `memmove` lets source and destination be the same block.
  std::memmove(destinationBits, sourceBits, bitsSize);
  std::memmove(destinationHeader, sourceHeader, headerLength);
  // The results stay within 0..255 for percentages within -100..100; nothing clamps them.
  if (UsesColourTable(*destinationHeader)) {
    auto [entries, count] = ColourTable(destinationHeader, headerLength);
    for (std::size_t i = 0; i < count; ++i) {
      ImageColourBmp& entry = entries[i];
      entry.blue = static_cast<BYTE>(Percent(entry.blue, blue));
      entry.green = static_cast<BYTE>(Percent(entry.green, green));
      entry.red = static_cast<BYTE>(Percent(entry.red, red));
    }
    return true;
  }
  const bool sixteen = destinationHeader->biBitCount == 16;
  const Layout16 layout = LayoutOf(*destinationHeader, headerLength);
  ForEachPixel(destinationBits, *destinationHeader, [&](BYTE* pixel) {
    if (sixteen) {
      const Rgb c = Decode16(Load16(pixel), layout);
      Store16(pixel, Encode16({Percent(c.red, red), Percent(c.green, green), Percent(c.blue, blue)}, layout));
      return;
    }
    pixel[0] = static_cast<BYTE>(Percent(pixel[0], blue));
    pixel[1] = static_cast<BYTE>(Percent(pixel[1], green));
    pixel[2] = static_cast<BYTE>(Percent(pixel[2], red));
  });
  return true;
}

// Fixed-point weights scaled by 32768. The U and V weights each sum to zero, so any grey gets 128
// in both. Pure red gives Y 76, U 91 and a V of 285 that is cut to 255.
YuvSample RgbToYuv(int red, int green, int blue) {
  // V leaves the byte's range for strongly red and strongly cyan colours: saturated.
  return {Clamp((9798 * red + 19235 * green + 3736 * blue) / 32768),
          Clamp((14221 * blue - 4784 * red - 9437 * green) / 32768 + 128),
          Clamp((20218 * red - 16941 * green - 3277 * blue) / 32768 + 128)};
}

// Undoes RgbToYuv only approximately, because of truncation and clamping: 76, 91, 255 comes back
// as red 254, green 0, blue 10.
void YuvToRgb(int y, int u, int v, int& red, int& green, int& blue) {
  blue = Clamp((100000 * y + 177200 * (u - 128)) / 100000);
  green = Clamp((100000 * y - 34414 * (u - 128) - 71714 * (v - 128)) / 100000);
  red = Clamp((100000 * y + 140200 * (v - 128)) / 100000);
}

// Each of the three planes needs this many bytes: one per table entry, or one per pixel without
// row padding. It has to cover every step of the counter in ToPlanes and FromPlanes.
std::size_t PlaneLength(const ImageHeaderBmp& header, DWORD headerLength) {
  if (UsesColourTable(header)) return (headerLength - sizeof(ImageHeaderBmp)) / sizeof(ImageColourBmp);
  return static_cast<std::size_t>(std::max<LONG>(header.biWidth, 0)) *
         static_cast<std::size_t>(std::max<LONG>(header.biHeight, 0));
}

void ToPlanes(const ImageBmp* bits, const ImageHeaderBmp* header, DWORD headerLength, BYTE* y, BYTE* u, BYTE* v) {
  std::size_t n = 0;
  auto put = [&](int red, int green, int blue) {
    const YuvSample s = RgbToYuv(red, green, blue);
    y[n] = s.y;
    u[n] = s.u;
    v[n] = s.v;
    ++n;
  };
  if (UsesColourTable(*header)) {
    // The cast only satisfies ColourTable's signature; the entries are just read. `bits` is not
    // used for such pictures.
    const auto [entries, count] = ColourTable(const_cast<ImageHeaderBmp*>(header), headerLength);
    for (std::size_t i = 0; i < count; ++i) put(entries[i].red, entries[i].green, entries[i].blue);
    return;
  }
  const bool sixteen = header->biBitCount == 16;
  ForEachPixel(bits, *header, [&](const BYTE* pixel) {
    if (sixteen) {
      // 5-5-5 whatever the masks say.
      const Rgb c = Decode16(Load16(pixel), Layout16::k555);
      put(c.red, c.green, c.blue);
    } else {
      put(pixel[2], pixel[1], pixel[0]);
    }
  });
}

// Geometry and depth come from the source header. Only table pictures write the destination
// header, and they leave the destination bits alone.
void FromPlanes(ImageBmp* destinationBits, ImageHeaderBmp* destinationHeader, const ImageHeaderBmp* sourceHeader,
                DWORD headerLength, const BYTE* y, const BYTE* u, const BYTE* v) {
  std::size_t n = 0;
  auto take = [&](int& red, int& green, int& blue) {
    YuvToRgb(y[n], u[n], v[n], red, green, blue);
    ++n;
  };
  if (UsesColourTable(*sourceHeader)) {
    // Copying the whole header block first keeps each entry's fourth byte, which the planes do not
    // carry.
    std::memmove(destinationHeader, sourceHeader, headerLength);
    auto [entries, count] = ColourTable(destinationHeader, headerLength);
    for (std::size_t i = 0; i < count; ++i) {
      int red = 0, green = 0, blue = 0;
      take(red, green, blue);
      entries[i].red = static_cast<BYTE>(red);
      entries[i].green = static_cast<BYTE>(green);
      entries[i].blue = static_cast<BYTE>(blue);
    }
    return;
  }
  const bool sixteen = sourceHeader->biBitCount == 16;
  ForEachPixel(destinationBits, *sourceHeader, [&](BYTE* pixel) {
    int red = 0, green = 0, blue = 0;
    take(red, green, blue);
    if (sixteen) {
      Store16(pixel, Encode16({red, green, blue}, Layout16::k555));
    } else {
      // A 32-bit pixel keeps the fourth byte already in the destination, so a caller wanting the
      // source's must copy the bits beforehand.
      pixel[0] = static_cast<BYTE>(blue);
      pixel[1] = static_cast<BYTE>(green);
      pixel[2] = static_cast<BYTE>(red);
    }
  });
}

bool CopyWithLumaAdded(Heap& heap, const ImageBmp* sourceBits, ImageBmp* destinationBits,
                       const ImageHeaderBmp* sourceHeader, ImageHeaderBmp* destinationHeader, DWORD headerLength,
                       int amount, DWORD bitsSize) {
  if (!HasHeader(sourceBits, sourceHeader, headerLength) || destinationBits == nullptr || destinationHeader == nullptr)
    return false;
  // Supplies what FromPlanes does not write: palette indices, row padding and fourth bytes. It
  // runs before the allocations, so a failure there returns false with the destination bits
  // already replaced.
  std::memmove(destinationBits, sourceBits, bitsSize);
  const std::size_t n = PlaneLength(*sourceHeader, headerLength);
  // An empty picture still asks for one byte, so a null plane always means a failed allocation.
  const std::size_t planeBytes = std::max<std::size_t>(n, 1);
  std::unique_ptr<BYTE, HeapBlockDeleter> y(static_cast<BYTE*>(heap.Allocate(planeBytes)), {&heap});
  std::unique_ptr<BYTE, HeapBlockDeleter> u(static_cast<BYTE*>(heap.Allocate(planeBytes)), {&heap});
  std::unique_ptr<BYTE, HeapBlockDeleter> v(static_cast<BYTE*>(heap.Allocate(planeBytes)), {&heap});
  if (!y || !u || !v) return false;
  ToPlanes(sourceBits, sourceHeader, headerLength, y.get(), u.get(), v.get());
  // Only the first plane changes, clamped to the byte range: 250 plus 20 becomes 255.
  for (std::size_t i = 0; i < n; ++i) y.get()[i] = Clamp(static_cast<long long>(y.get()[i]) + amount);
  FromPlanes(destinationBits, destinationHeader, sourceHeader, headerLength, y.get(), u.get(), v.get());
  return true;
}

}  // namespace zun::imagora
