/*
 * Builds pictures that depend only on their size, depth, seed and 16-bit layout, copies them into
 * and out of library blocks, and writes them as BMP files. RowBytes defines the padded row layout
 * the other functions rely on, with its own arithmetic instead of a call into the library.
 * MakePicture starts from MakeHeader and fills in the table or masks and then the rows.
 */
#include "bmp_fixture.h"

#include <cstring>
#include <fstream>
#include <random>

namespace zun::imagora::testing {

// Rounds up to whole 32-bit words: 5 pixels at 24 bits are 120 bits, so 4 words or 16 bytes.
std::size_t RowBytes(int width, int depth) {
  return (static_cast<std::size_t>(width) * depth + 31) / 32 * 4;
}

std::uint32_t Picture::Pixel(int x, int y) const {
  const BYTE* row = bits.data() + static_cast<std::size_t>(y) * RowBytes(width, depth);
  if (depth >= 8) {
    std::uint32_t value = 0;
    for (int i = 0; i < depth / 8; ++i) value |= static_cast<std::uint32_t>(row[x * (depth / 8) + i]) << (8 * i);
    return value;
  }
  // Below 8 bits the leftmost pixel sits in the highest bits: at 4 bits column 0 is shifted down
  // by 4 and column 1 by 0.
  const int perByte = 8 / depth;
  const int shift = (perByte - 1 - x % perByte) * depth;
  return (row[x / perByte] >> shift) & ((1u << depth) - 1);
}

// Fields not set here stay zero, the compression among them, so callers that add masks must set it
// themselves.
std::vector<BYTE> MakeHeader(int width, int height, int depth, std::size_t entries) {
  std::vector<BYTE> header(40 + 4 * entries, 0);
  ImageHeaderBmp info{};
  info.biSize = 40;
  info.biWidth = width;
  info.biHeight = height;
  info.biPlanes = 1;
  info.biBitCount = static_cast<WORD>(depth);
  info.biSizeImage = static_cast<DWORD>(RowBytes(width, depth) * height);
  std::memcpy(header.data(), &info, sizeof info);
  return header;
}

Picture MakePicture(int width, int height, int depth, std::uint32_t seed, Sixteen layout) {
  std::mt19937 random(seed);
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.depth = depth;
  const std::size_t entries = depth <= 8 ? (std::size_t{1} << depth) : 0;
  picture.header = MakeHeader(width, height, depth, entries);
  // The table is drawn before the rows from one generator; another order would change the picture
  // a seed gives.
  for (std::size_t i = 40; i < picture.header.size(); ++i) picture.header[i] = static_cast<BYTE>(random());
  if (depth == 16 && layout == Sixteen::k565) {
    picture.header.resize(52);
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(picture.header.data() + 40, masks, sizeof masks);
    reinterpret_cast<ImageHeaderBmp*>(picture.header.data())->biCompression = kImageCompressionBitFields;
  }
  const std::size_t stride = RowBytes(width, depth);
  picture.bits.assign(stride * height, 0);
  const std::size_t used = (static_cast<std::size_t>(width) * depth + 7) / 8;
  for (int y = 0; y < height; ++y) {
    BYTE* row = picture.bits.data() + y * stride;
    for (std::size_t i = 0; i < used; ++i) row[i] = static_cast<BYTE>(random());
    // Bits after the last pixel of a row stay clear, as a writer leaves them.
    const std::size_t tail = static_cast<std::size_t>(width) * depth % 8;
    // With 5 pixels at 1 bit the tail is 5 and the mask 0xF8, which keeps the top five bits.
    if (tail != 0) row[used - 1] &= static_cast<BYTE>(0xFF << (8 - tail));
    // The second byte holds the top bit of the pixel, which 5-5-5 does not use.
    if (depth == 16 && layout == Sixteen::k555)
      for (int x = 0; x < width; ++x) row[2 * x + 1] &= 0x7F;
  }
  return picture;
}

// A larger `size` gives the block room beyond the copied bytes; a smaller one has no effect.
Block CopyToBlock(const std::vector<BYTE>& bytes, std::size_t size) {
  Block block(static_cast<BYTE*>(AllocImageBmp(static_cast<DWORD>(std::max(size, bytes.size())))));
  std::memcpy(block.get(), bytes.data(), bytes.size());
  return block;
}

// The row size comes from the header's width and height, so they must describe `bits` as it is
// now, after a turn for example.
Picture FromBlocks(const ImageHeaderBmp* header, DWORD headerLength, const ImageBmp* bits) {
  Picture picture;
  picture.header.assign(reinterpret_cast<const BYTE*>(header), reinterpret_cast<const BYTE*>(header) + headerLength);
  picture.width = header->biWidth;
  picture.height = header->biHeight;
  picture.depth = header->biBitCount;
  picture.bits.assign(bits, bits + RowBytes(picture.width, picture.depth) * picture.height);
  return picture;
}

void WriteBmp(const std::filesystem::path& path, const Picture& picture) {
  std::vector<BYTE> file(14, 0);
  // A full 8-bit table puts the rows at 14 + 1064 = 1078.
  const auto offset = static_cast<DWORD>(14 + picture.header.size());
  const auto size = static_cast<DWORD>(offset + picture.bits.size());
  file[0] = 'B';
  file[1] = 'M';
  std::memcpy(file.data() + 2, &size, 4);
  std::memcpy(file.data() + 10, &offset, 4);
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  // The image-size field may hold a turned picture's old value; the file gets the true one.
  std::vector<BYTE> header = picture.header;
  const auto imageSize = static_cast<DWORD>(picture.bits.size());
  std::memcpy(header.data() + 20, &imageSize, 4);
  out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
  out.write(reinterpret_cast<const char*>(picture.bits.data()), static_cast<std::streamsize>(picture.bits.size()));
}

}  // namespace zun::imagora::testing
