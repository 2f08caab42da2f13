// Test pictures: headers and rows laid out as the library keeps them, filled from a seed,
// with helpers to hand them to the library and to write them as BMP files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "imagora/imagora.h"

namespace zun::imagora::testing {

enum class Sixteen { k555, k565 };

struct Picture {
  std::vector<BYTE> header;  // the info header with its colour table or masks
  std::vector<BYTE> bits;
  int width = 0;
  int height = 0;
  int depth = 0;

  DWORD HeaderLength() const { return static_cast<DWORD>(header.size()); }
  const ImageHeaderBmp& Info() const { return *reinterpret_cast<const ImageHeaderBmp*>(header.data()); }
  // The pixel value at column x of memory row y, read plainly from the packed rows.
  std::uint32_t Pixel(int x, int y) const;
};

std::size_t RowBytes(int width, int depth);

// A picture of random pixels (and, up to 8 bits, a random full colour table).
Picture MakePicture(int width, int height, int depth, std::uint32_t seed, Sixteen layout = Sixteen::k555);
// A header of the given size and depth with `entries` zero colour table entries.
std::vector<BYTE> MakeHeader(int width, int height, int depth, std::size_t entries);

// Blocks of the library's heap, freed through the library.
struct ImagoraFree {
  void operator()(void* block) const { FreeImageBmp(block); }
};
using Block = std::unique_ptr<BYTE, ImagoraFree>;
Block CopyToBlock(const std::vector<BYTE>& bytes, std::size_t size = 0);

// The picture rebuilt from library blocks: `header` of `headerLength` bytes, rows of the
// header's own size.
Picture FromBlocks(const ImageHeaderBmp* header, DWORD headerLength, const ImageBmp* bits);

// A BMP file: the 14-byte file header, the header and the rows.
void WriteBmp(const std::filesystem::path& path, const Picture& picture);

}  // namespace zun::imagora::testing
