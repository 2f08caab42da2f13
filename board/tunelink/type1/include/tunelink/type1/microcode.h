// The demodulator's microcode file: 16-bit words stored high byte first. Word 0 counts
// the blocks; each block is flags (bits 13-14 type, bit 15 "may not be loaded"), the
// number n of data words, a CRC flag, the CRC, then the n data words.
//
// The block walk and the CRC never look past the words actually read: a block whose
// header or data would run beyond them ends the walk with no block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <vector>

namespace zun::tunelink::type1 {

inline constexpr std::size_t kMicrocodeBufferBytes = 32768;
inline constexpr const char* kMicrocodeFileName = "sp7code.mc";
// The block flags: the block type, and the bit of a block that may not be loaded.
inline constexpr std::uint16_t kMicrocodeTypeMask = 0x6000;
inline constexpr std::uint16_t kMicrocodeNotLoadable = 0x8000;

// CRC-16 with polynomial 0x1021 and initial value 0 over the words, most significant bit
// first, the way the demodulator checks it.
std::uint16_t MicrocodeCrc(std::span<const std::uint16_t> words);

struct MicrocodeBlock {
  std::uint16_t flags;
  std::span<const std::uint16_t> data;
};

// The first block of `type` (the flags masked with kMicrocodeTypeMask) whose CRC, when flagged,
// matches; none when a matching block fails its CRC, or the image is cut short.
std::optional<MicrocodeBlock> FindMicrocodeBlock(std::span<const std::uint16_t> image, std::uint16_t type);

// Reads the whole file into `image` (native words) and reports its size in bytes,
// rounded up to an even number. 1; -1 without a file or without any output; -2 when
// the file cannot be measured or read, is empty, odd in length or larger than the
// 32768-byte buffer. Either output may be null, not both.
int ReadMicrocode(std::FILE* file, std::size_t* length, std::vector<std::uint16_t>* image);

// Words the file would hold for these blocks, for tests and tools that make one.
struct MicrocodeBlockSpec {
  std::uint16_t flags;
  std::vector<std::uint16_t> data;
  bool with_crc = true;
};
std::vector<std::uint8_t> EncodeMicrocodeFile(const std::vector<MicrocodeBlockSpec>& blocks);

}  // namespace zun::tunelink::type1
