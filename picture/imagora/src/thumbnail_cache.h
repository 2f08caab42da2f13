// The thumbnail cache files: Image.dat holds thumbnail headers and bits one after the
// other, Image.idx one 568-byte little-endian index record per thumbnail, keyed by the
// picture's path, its two file times and its size. Both files only grow.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "heap.h"
#include "imagora/imagora.h"

namespace zun::imagora {

// One of the two files, as the cache reads and appends it.
class CacheFile {
 public:
  virtual ~CacheFile() = default;
  virtual std::optional<std::uint64_t> Size() = 0;
  // Reads exactly `size` bytes at `offset`; false on an error or at the end of the file.
  virtual bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) = 0;
  // Writes all of `data` at the end of the file; false when any of it cannot be written,
  // and then the file is as it was.
  virtual bool Append(const void* data, std::size_t size) = 0;
};

inline constexpr std::size_t kIndexRecordSize = 568;
// The largest thumbnail the album makes: pictures of at most 240 x 240 are kept whole,
// larger ones are reduced to at most 80 x 80.
inline constexpr int kLargestThumbnailSide = 240;

// An index record, decoded.
struct ShortMapIndexRecord {
  char path[MAX_PATH];
  ULONGLONG creationTime;
  ULONGLONG lastWriteTime;
  DWORD fileSize;
  DWORD headerOffset;
  WORD headerSize;
  DWORD bitsOffset;
  WORD width;
  WORD height;
  BYTE bitCount;
  BYTE reserved[MAX_PATH];
};

std::array<BYTE, kIndexRecordSize> EncodeIndexRecord(const ShortMapIndexRecord& record);
ShortMapIndexRecord DecodeIndexRecord(const std::array<BYTE, kIndexRecordSize>& bytes);

// The number of header bytes the cache keeps for a thumbnail of this depth and compression:
// the whole colour table at 1, 4 and 8 bits, the masks with bit fields, else the info header.
WORD CachedHeaderSize(int bitCount, DWORD compression);

bool SaveThumbnail(const ShortMapRecord& record, CacheFile& data, CacheFile& index);
bool FindThumbnail(Heap& heap, ShortMapRecord& record, CacheFile& data, CacheFile& index);

}  // namespace zun::imagora
