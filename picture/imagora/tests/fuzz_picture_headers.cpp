// Fuzz target: the edits and the thumbnail on header blocks of arbitrary content. The
// input's first bytes are the header block (its length chosen by the input, colour table
// or bit masks included); the bits block is as large as the library says a picture of the
// header's width, height and depth needs, as the album allocates it. Pictures whose bits
// would not fit in memory are skipped, as the album cannot load them either.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imagora/imagora.h"

namespace {

constexpr DWORD kLargestBits = 1u << 20;

struct Blocks {
  ImageBmp* bits = nullptr;
  ImageHeaderBmp* header = nullptr;
  DWORD header_length = 0;
  DWORD bits_size = 0;
};

// New library blocks from the input, or false when the picture is too large to hold.
bool MakeBlocks(const std::uint8_t* data, std::size_t size, Blocks& blocks) {
  if (size < 2 + sizeof(ImageHeaderBmp)) return false;
  const DWORD wanted_length = sizeof(ImageHeaderBmp) + (data[0] | (data[1] & 0x03) << 8);
  data += 2;
  size -= 2;
  const DWORD header_length = std::min<DWORD>(wanted_length, static_cast<DWORD>(size));
  ImageHeaderBmp header{};
  std::memcpy(&header, data, sizeof header);
  const DWORD bits_size = CalcSizeBmp(header.biWidth, header.biHeight, header.biBitCount);
  if (bits_size == 0 || bits_size > kLargestBits) return false;
  blocks.header = static_cast<ImageHeaderBmp*>(AllocImageHeaderBmp(header_length));
  blocks.bits = static_cast<ImageBmp*>(AllocImageBmp(bits_size));
  if (blocks.header == nullptr || blocks.bits == nullptr) return false;
  std::memcpy(blocks.header, data, header_length);
  const std::size_t pixels = size - header_length;
  std::memcpy(blocks.bits, data + header_length, std::min<std::size_t>(pixels, bits_size));
  blocks.header_length = header_length;
  blocks.bits_size = bits_size;
  return true;
}

void Free(Blocks& blocks) {
  FreeImageBmp(blocks.bits);
  FreeImageHeaderBmp(blocks.header);
  blocks = {};
}

// An edit that returns a record of the blocks it was given or of new ones.
void Take(RotateInfo* record, Blocks& blocks) {
  if (record == nullptr) return;
  blocks.bits = record->bits;
  blocks.header = record->header;
  FreeRotateInfoBmp(record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Blocks blocks;
  if (!MakeBlocks(data, size, blocks)) {
    Free(blocks);
    return 0;
  }
  Take(InversePictureColorBmp(blocks.bits, blocks.header, blocks.header_length), blocks);
  Take(GrayedPictureColorBmp(blocks.bits, blocks.header, blocks.header_length), blocks);
  Take(AdjustPictureColorBmp(blocks.bits, blocks.header, blocks.header_length, data[2] % 3, 40), blocks);

  // A thumbnail of a quarter of the size, as the album's browser asks for.
  std::vector<std::uint8_t> thumbnail_header(blocks.header_length);
  std::memcpy(thumbnail_header.data(), blocks.header, blocks.header_length);
  auto* wanted = reinterpret_cast<ImageHeaderBmp*>(thumbnail_header.data());
  wanted->biWidth = std::max<LONG>(blocks.header->biWidth / 4, 1);
  wanted->biHeight = std::max<LONG>(blocks.header->biHeight / 4, 1);
  FreeThumbnailPicData(CreateThumbnailImage(blocks.header, blocks.bits, wanted, data[3] & 1));

  // Copying edits into blocks of the same sizes.
  std::vector<std::uint8_t> copy_bits(blocks.bits_size);
  std::vector<std::uint8_t> copy_header(blocks.header_length);
  auto* destination_header = reinterpret_cast<ImageHeaderBmp*>(copy_header.data());
  AdjustBmpBrightness(blocks.bits, copy_bits.data(), blocks.header, destination_header, blocks.header_length, 0, 30,
                      blocks.bits_size);
  AdjustPictureBrightnessBmp(blocks.bits, copy_bits.data(), blocks.header, destination_header, blocks.header_length, 0,
                             -20, blocks.bits_size);

  Take(RotateImageBmp(blocks.bits, blocks.header, blocks.header_length, data[4] & 1), blocks);
  if (blocks.header != nullptr) {
    blocks.bits = InverseImageBmp(blocks.bits, blocks.header->biWidth, blocks.header->biHeight,
                                  blocks.header->biBitCount, data[5] & 1);
  }
  Free(blocks);
  return 0;
}
