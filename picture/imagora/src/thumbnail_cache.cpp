/*
 * Saving appends a thumbnail's header and bits to the data file and then one fixed-size record to
 * the index file; a lookup scans the index from its start, compares keys and reads the blocks back
 * at the offsets the record gives. The index record goes last, so a save that fails part-way
 * leaves unused bytes in the data file but no entry pointing at them. Both directions apply
 * IsThumbnailHeader and CachedHeaderSize, so the reader accepts the layout the writer produces. A
 * found thumbnail reaches the caller as two heap blocks that the caller then owns.
 */
#include "thumbnail_cache.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>

#include "bitmap.h"

namespace zun::imagora {
namespace {

// Field offsets of an index record.
constexpr std::size_t kPathAt = 0;
constexpr std::size_t kCreationAt = 264;
constexpr std::size_t kLastWriteAt = 272;
constexpr std::size_t kFileSizeAt = 280;
constexpr std::size_t kHeaderOffsetAt = 284;
constexpr std::size_t kHeaderSizeAt = 288;
// The header size before this is a WORD, so bytes 290 and 291 belong to no field and stay zero.
constexpr std::size_t kBitsOffsetAt = 292;
constexpr std::size_t kWidthAt = 296;
constexpr std::size_t kHeightAt = 298;
constexpr std::size_t kBitCountAt = 300;
constexpr std::size_t kReservedAt = 301;
// An info header of 40 bytes and 256 colour table entries of 4 bytes: 40 + 1024.
constexpr std::size_t kLargestHeaderSize = 1064;

// Least significant byte first, whatever the host's order: a header size of 1064 (0x0428) is
// stored as 0x28, 0x04.
template <typename T>
void Put(std::array<BYTE, kIndexRecordSize>& bytes, std::size_t at, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i)
    bytes[at + i] = static_cast<BYTE>(static_cast<std::uint64_t>(value) >> (8 * i));
}

// The inverse of Put. T sets how many bytes are read, so it must be the type the field was stored
// with.
template <typename T>
T Get(const std::array<BYTE, kIndexRecordSize>& bytes, std::size_t at) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) value |= static_cast<std::uint64_t>(bytes[at + i]) << (8 * i);
  return static_cast<T>(value);
}

// Paths are equal byte for byte up to the terminator, and never read past their field.
bool SamePath(const char* a, const char* b) {
  for (std::size_t i = 0; i < MAX_PATH; ++i) {
    if (a[i] != b[i]) return false;
    if (a[i] == '\0') return true;
  }
  // Two paths that fill the whole field without a terminator are equal once all their bytes have
  // matched.
  return true;
}

// The times and the size are part of the key, so a picture changed since its thumbnail was saved
// no longer matches the old entry.
bool SameKey(const ShortMapIndexRecord& entry, const ShortMapRecord& request) {
  return entry.creationTime == request.creationTime && entry.lastWriteTime == request.lastWriteTime &&
         entry.fileSize == request.fileSize && SamePath(entry.path, request.path);
}

// A thumbnail header as the album makes them: a depth the library addresses, a size within
// a thumbnail's bounds and an image size of exactly its padded rows.
bool IsThumbnailHeader(const ImageHeaderBmp& header) {
  const int depth = header.biBitCount;
  if (!IsAddressableDepth(depth)) return false;
  // Both sides are known to be positive before the product below, where a negative height would
  // turn into a huge unsigned number. At 24 bits, 80 x 60 needs an image size of 240 * 60 = 14400.
  if (header.biWidth < 1 || header.biWidth > kLargestThumbnailSide) return false;
  if (header.biHeight < 1 || header.biHeight > kLargestThumbnailSide) return false;
  return header.biSizeImage == Stride(header.biWidth, depth) * static_cast<std::size_t>(header.biHeight);
}

struct BlockDeleter {
  Heap* heap;
  void operator()(void* block) const { heap->Free(block); }
};
using Block = std::unique_ptr<void, BlockDeleter>;

// Reads and checks the entry's header; nullopt when the entry is not one the writer makes.
std::optional<std::array<BYTE, kLargestHeaderSize>> ReadCheckedHeader(const ShortMapIndexRecord& entry, CacheFile& data,
                                                                      std::uint64_t dataSize, bool& readFailed) {
  // Summed in 64 bits, since an offset near 4 GB would wrap in 32 and could pass the check against
  // the file size.
  const std::uint64_t headerEnd = std::uint64_t{entry.headerOffset} + entry.headerSize;
  // The upper bound keeps the read inside the fixed array, the lower one guarantees a complete
  // info header to copy out.
  if (entry.headerSize > kLargestHeaderSize || entry.headerSize < sizeof(ImageHeaderBmp)) return std::nullopt;
  if (entry.bitsOffset != headerEnd || headerEnd > dataSize) return std::nullopt;
  std::array<BYTE, kLargestHeaderSize> bytes{};
  if (!data.ReadAt(entry.headerOffset, bytes.data(), entry.headerSize)) {
    // Tells a failed read, which ends the lookup, from a malformed entry, which the scan skips.
    readFailed = true;
    return std::nullopt;
  }
  ImageHeaderBmp header;
  std::memcpy(&header, bytes.data(), sizeof header);
  // The depth in the data file must agree with the size in the index: 1064 goes with 8 bits, 104
  // with 4.
  if (CachedHeaderSize(header.biBitCount, header.biCompression) != entry.headerSize) return std::nullopt;
  if (!IsThumbnailHeader(header)) return std::nullopt;
  if (std::uint64_t{entry.bitsOffset} + header.biSizeImage > dataSize) return std::nullopt;
  return bytes;
}

}  // namespace

std::array<BYTE, kIndexRecordSize> EncodeIndexRecord(const ShortMapIndexRecord& record) {
  std::array<BYTE, kIndexRecordSize> bytes{};
  std::memcpy(bytes.data() + kPathAt, record.path, MAX_PATH);
  Put(bytes, kCreationAt, record.creationTime);
  Put(bytes, kLastWriteAt, record.lastWriteTime);
  Put(bytes, kFileSizeAt, record.fileSize);
  Put(bytes, kHeaderOffsetAt, record.headerOffset);
  Put(bytes, kHeaderSizeAt, record.headerSize);
  Put(bytes, kBitsOffsetAt, record.bitsOffset);
  Put(bytes, kWidthAt, record.width);
  Put(bytes, kHeightAt, record.height);
  Put(bytes, kBitCountAt, record.bitCount);
  std::memcpy(bytes.data() + kReservedAt, record.reserved, MAX_PATH);
  return bytes;
}

ShortMapIndexRecord DecodeIndexRecord(const std::array<BYTE, kIndexRecordSize>& bytes) {
  ShortMapIndexRecord record{};
  std::memcpy(record.path, bytes.data() + kPathAt, MAX_PATH);
  record.creationTime = Get<ULONGLONG>(bytes, kCreationAt);
  record.lastWriteTime = Get<ULONGLONG>(bytes, kLastWriteAt);
  record.fileSize = Get<DWORD>(bytes, kFileSizeAt);
  record.headerOffset = Get<DWORD>(bytes, kHeaderOffsetAt);
  record.headerSize = Get<WORD>(bytes, kHeaderSizeAt);
  record.bitsOffset = Get<DWORD>(bytes, kBitsOffsetAt);
  record.width = Get<WORD>(bytes, kWidthAt);
  record.height = Get<WORD>(bytes, kHeightAt);
  record.bitCount = Get<BYTE>(bytes, kBitCountAt);
  std::memcpy(record.reserved, bytes.data() + kReservedAt, MAX_PATH);
  return record;
}

WORD CachedHeaderSize(int bitCount, DWORD compression) {
  if (bitCount == 1) return 48;
  if (bitCount == 4) return 104;
  if (bitCount == 8) return 1064;
  if (compression == kImageCompressionBitFields) return 52;
  return 40;
}

bool SaveThumbnail(const ShortMapRecord& record, CacheFile& data, CacheFile& index) {
  const ImageHeaderBmp* header = record.header;
  const ImageBmp* bits = record.bits;
  if (header == nullptr || bits == nullptr) return false;
  // Only what a lookup would accept is written, so no entry is stored that is never found.
  if (BlockSize(header) < sizeof(ImageHeaderBmp) || !IsThumbnailHeader(*header)) return false;
  if (BlockSize(bits) < header->biSizeImage) return false;
  const WORD headerSize = CachedHeaderSize(header->biBitCount, header->biCompression);
  const std::optional<std::uint64_t> dataSize = data.Size();
  // Offsets are stored as DWORDs, so a data file that would grow past that range is refused before
  // anything is written.
  if (!dataSize || *dataSize + headerSize + header->biSizeImage > std::numeric_limits<DWORD>::max()) return false;

  ShortMapIndexRecord entry{};
  std::memcpy(entry.path, record.path, MAX_PATH);
  entry.creationTime = record.creationTime;
  entry.lastWriteTime = record.lastWriteTime;
  entry.fileSize = record.fileSize;
  // The next Append lands at the size just read, so nothing else may append to the data file in
  // between.
  entry.headerOffset = static_cast<DWORD>(*dataSize);
  entry.headerSize = headerSize;
  entry.bitsOffset = entry.headerOffset + headerSize;
  entry.width = record.width;
  entry.height = record.height;
  entry.bitCount = record.bitCount;
  std::memcpy(entry.reserved, record.reserved, MAX_PATH);

  // A header block may hold a shorter colour table than the cache keeps (a picture file
  // whose table lists only the colours it uses): the missing entries are written as zeros.
  std::array<BYTE, kLargestHeaderSize> headerBytes{};
  // With 10 colours at 4 bits an 80-byte block is copied and the other 24 of the 104 bytes stay
  // zero; a longer block is cut at headerSize.
  std::memcpy(headerBytes.data(), header, std::min<std::size_t>(BlockSize(header), headerSize));
  if (!data.Append(headerBytes.data(), headerSize)) return false;
  if (!data.Append(bits, header->biSizeImage)) return false;
  const auto indexBytes = EncodeIndexRecord(entry);
  return index.Append(indexBytes.data(), indexBytes.size());
}

bool FindThumbnail(Heap& heap, ShortMapRecord& record, CacheFile& data, CacheFile& index) {
  const std::optional<std::uint64_t> dataSize = data.Size();
  std::array<BYTE, kIndexRecordSize> bytes{};
  // The scan ends at the first record that cannot be read whole, be it the end of the file or an
  // error. Of several usable entries with the same key the oldest is returned.
  for (std::uint64_t at = 0; index.ReadAt(at, bytes.data(), bytes.size()); at += kIndexRecordSize) {
    const ShortMapIndexRecord entry = DecodeIndexRecord(bytes);
    if (!SameKey(entry, record)) continue;
    if (!dataSize) return false;
    bool readFailed = false;
    const auto headerBytes = ReadCheckedHeader(entry, data, *dataSize, readFailed);
    if (readFailed) {
      record.header = nullptr;
      record.bits = nullptr;
      return false;
    }
    // An entry that is not of the writer's making is passed over as if its key differed.
    if (!headerBytes) continue;

    // The Block owns the memory from here, so the early returns below free it.
    Block header(heap.Allocate(entry.headerSize), {&heap});
    if (!header) {
      record.header = nullptr;
      record.bits = nullptr;
      return false;
    }
    std::memcpy(header.get(), headerBytes->data(), entry.headerSize);
    const DWORD imageSize = static_cast<ImageHeaderBmp*>(header.get())->biSizeImage;
    Block bits(heap.Allocate(imageSize), {&heap});
    if (!bits || !data.ReadAt(entry.bitsOffset, bits.get(), imageSize)) {
      record.header = nullptr;
      record.bits = nullptr;
      return false;
    }
    // Ownership passes to the record after both blocks are filled, so a failure cannot hand out
    // half a thumbnail.
    record.header = static_cast<ImageHeaderBmp*>(header.release());
    record.bits = static_cast<ImageBmp*>(bits.release());
    record.width = entry.width;
    record.height = entry.height;
    record.bitCount = entry.bitCount;
    std::memcpy(record.reserved, entry.reserved, MAX_PATH);
    return true;
  }
  return false;
}

}  // namespace zun::imagora
