/*
 * Reads a microcode file into native words, finds a block in it by type and checks its CRC, and
 * can encode such a file from block specifications. The returned block is a view into the caller's
 * image, so the image must outlive it.
 */
#include "tunelink/type1/microcode.h"

namespace zun::tunelink::type1 {

// The upper half of reg is the remainder and the lower half feeds in the current word. No zero
// bits are appended at the end, so {1} gives 0x0001 and {1, 0} gives 0x1021.
std::uint16_t MicrocodeCrc(std::span<const std::uint16_t> words) {
  std::uint32_t reg = 0;
  for (std::uint16_t word : words) {
    reg = (reg & 0xFFFF0000u) | word;
    for (int bit = 0; bit < 16; ++bit) {
      const bool out = (reg & 0x80000000u) != 0;
      reg <<= 1;
      if (out) reg ^= 0x10210000u;
    }
  }
  return static_cast<std::uint16_t>(reg >> 16);
}

std::optional<MicrocodeBlock> FindMicrocodeBlock(std::span<const std::uint16_t> image, std::uint16_t type) {
  if (image.empty()) return std::nullopt;
  const std::size_t count = image[0];
  std::size_t pos = 1;
  for (std::size_t block = 0; block < count; ++block) {
    // pos never passes image.size(), so these unsigned subtractions cannot wrap. With 7 words and
    // a 2-word block at pos 1, 6 words remain, 2 after the header, and pos ends at 7.
    if (image.size() - pos < 4) return std::nullopt;
    const std::uint16_t flags = image[pos];
    const std::size_t words = image[pos + 1];
    if (image.size() - pos - 4 < words) return std::nullopt;
    const auto data = image.subspan(pos + 4, words);
    // Bit 15 is outside the mask, so a block that may not be loaded is still returned;
    // LoadMicrocode checks that bit.
    if ((flags & kMicrocodeTypeMask) == type) {
      if (image[pos + 2] != 0 && MicrocodeCrc(data) != image[pos + 3]) return std::nullopt;
      return MicrocodeBlock{flags, data};
    }
    pos += 4 + words;
  }
  return std::nullopt;
}

int ReadMicrocode(std::FILE* file, std::size_t* length, std::vector<std::uint16_t>* image) {
  if (file == nullptr || (length == nullptr && image == nullptr)) return -1;
  if (std::fseek(file, 0, SEEK_END) != 0) return -2;
  const long end = std::ftell(file);
  if (end <= 0) return -2;
  // An odd file fails at the read below: 5 bytes round up to 6, but fread delivers 5.
  const auto size = (static_cast<std::size_t>(end) + 1) & ~std::size_t{1};
  if (size > kMicrocodeBufferBytes) return -2;
  if (std::fseek(file, 0, SEEK_SET) != 0) return -2;
  std::vector<std::uint8_t> bytes(size);
  if (std::fread(bytes.data(), 1, size, file) != size) return -2;
  if (image != nullptr) {
    image->resize(size / 2);
    for (std::size_t i = 0; i < size / 2; ++i) {
      (*image)[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    }
  }
  if (length != nullptr) *length = size;
  return 1;
}

// Both counts are stored in 16 bits, so the number of blocks and the words per block must each
// stay within 65535.
std::vector<std::uint8_t> EncodeMicrocodeFile(const std::vector<MicrocodeBlockSpec>& blocks) {
  std::vector<std::uint16_t> words = {static_cast<std::uint16_t>(blocks.size())};
  for (const MicrocodeBlockSpec& block : blocks) {
    words.push_back(block.flags);
    words.push_back(static_cast<std::uint16_t>(block.data.size()));
    words.push_back(block.with_crc ? 1 : 0);
    words.push_back(block.with_crc ? MicrocodeCrc(block.data) : 0);
    words.insert(words.end(), block.data.begin(), block.data.end());
  }
  std::vector<std::uint8_t> bytes;
  for (std::uint16_t word : words) {
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFF));
  }
  return bytes;
}

}  // namespace zun::tunelink::type1
