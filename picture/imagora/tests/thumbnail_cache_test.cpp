// The thumbnail cache files: their bytes for two entries, lookups that match only the
// whole key, and cache files that are damaged in every way the reader checks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bmp_fixture.h"
#include "fd_cache_file.h"
#include "imagora/imagora.h"
#include "thumbnail_cache.h"
#include "zun/testing/test_paths.h"

namespace zun::imagora {
namespace {

using testing::Block;
using testing::CopyToBlock;
namespace fs = std::filesystem;
using Bytes = std::vector<BYTE>;

// Bytes from "offset: hex hex ..." lines over a zero-filled buffer of `size` bytes.
Bytes Dump(std::size_t size, const std::string& lines) {
  Bytes bytes(size, 0);
  std::istringstream in(lines);
  std::string line;
  while (std::getline(in, line)) {
    // Skips the empty first line that the raw string literals begin with.
    if (line.find(':') == std::string::npos) continue;
    std::istringstream fields(line);
    std::size_t at = 0;
    char colon = 0;
    // The offset is read as decimal, before std::hex is set for the values. "264: 08 07" puts 0x08
    // at 264 and 0x07 at 265; an offset past the buffer throws from at().
    fields >> at >> colon;
    unsigned value = 0;
    while (fields >> std::hex >> value) bytes.at(at++) = static_cast<BYTE>(value);
  }
  return bytes;
}

Bytes Slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates first, so a shorter content leaves no tail of the old one. The stream closes on
// return, which flushes the bytes before the caller reopens the file.
void Spill(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Image.idx and Image.dat in the scratch folder, opened for reading and writing.
class CacheFiles {
 public:
  // Both descriptors are still -1 when the body runs, so Replace closes nothing and just creates
  // two empty files.
  CacheFiles() : index_(zun::testing::ScratchDir() / "Image.idx"), data_(zun::testing::ScratchDir() / "Image.dat") {
    Replace({}, {});
  }
  ~CacheFiles() { Close(); }
  int Index() const { return indexFd_; }
  int Data() const { return dataFd_; }
  Bytes IndexBytes() const { return Slurp(index_); }
  Bytes DataBytes() const { return Slurp(data_); }
  // Swaps the content of both files and opens them afresh, so descriptors taken from Index() or
  // Data() earlier must not be used afterwards. Testing one descriptor is enough because the two
  // are opened and closed together.
  void Replace(const Bytes& index, const Bytes& data) {
    if (indexFd_ >= 0) Close();
    Spill(index_, index);
    Spill(data_, data);
    Open();
  }

 private:
  // Opens without O_TRUNC, to keep what Spill just wrote. The ASSERT macros need a function that
  // returns void, and on failure they leave only this function.
  void Open() {
    indexFd_ = open(index_.c_str(), O_RDWR | O_CREAT, 0644);
    dataFd_ = open(data_.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(indexFd_, 0);
    ASSERT_GE(dataFd_, 0);
  }
  // The members keep their old numbers, so a call must be followed by Open or by the end of the
  // object.
  void Close() {
    close(indexFd_);
    close(dataFd_);
  }
  fs::path index_;
  fs::path data_;
  int indexFd_ = -1;
  int dataFd_ = -1;
};

// The record's header and bits point into the two Blocks, which own the memory. The record's
// pointers are therefore good only while the Entry lives, and must be set again when a Block is
// replaced.
struct Entry {
  ShortMapRecord record{};
  Block header;
  Block bits;
};

// Entry A: a 640 x 480 1-bit picture with a 3 x 2 thumbnail (header of 48 bytes).
Entry EntryA() {
  Entry e;
  std::strcpy(e.record.path, "C:\\Pictures\\a.bmp");
  // Every byte of the two times differs, so a wrong byte order or a swapped pair would show in the
  // golden index.
  e.record.creationTime = 0x0102030405060708ull;
  e.record.lastWriteTime = 0x1112131415161718ull;
  e.record.fileSize = 0x12345;
  e.record.width = 640;
  e.record.height = 480;
  e.record.bitCount = 1;
  // Marks both ends of the reserved bytes: they land at 301 and 560 of the index record, which is
  // then padded with zeros to 568.
  e.record.reserved[0] = 'R';
  e.record.reserved[1] = '1';
  e.record.reserved[259] = 0xEE;
  Bytes header = testing::MakeHeader(3, 2, 1, 2);
  // The second of two colours, at bytes 44 to 47, becomes white; the first stays black.
  header[44] = header[45] = header[46] = 0xFF;
  e.header = CopyToBlock(header);
  // Three 1-bit pixels fit in one byte, padded to a row of 4, so two rows take 8 bytes. 0xA0
  // starts with the bits 101 and 0x40 with 010.
  e.bits = CopyToBlock({0xA0, 0, 0, 0, 0x40, 0, 0, 0});
  e.record.header = reinterpret_cast<ImageHeaderBmp*>(e.header.get());
  e.record.bits = e.bits.get();
  return e;
}

// Entry B: a 1000 x 600 24-bit picture with a 2 x 2 thumbnail (header of 40 bytes).
Entry EntryB() {
  Entry e;
  std::strcpy(e.record.path, "C:\\Pictures\\b.bmp");
  e.record.creationTime = 1;
  e.record.lastWriteTime = 2;
  e.record.fileSize = 3;
  e.record.width = 1000;
  e.record.height = 600;
  e.record.bitCount = 24;
  e.header = CopyToBlock(testing::MakeHeader(2, 2, 24, 0));
  // Two 24-bit pixels are 6 bytes, padded to a row of 8, so two rows take 16 bytes.
  e.bits = CopyToBlock({1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0});
  e.record.header = reinterpret_cast<ImageHeaderBmp*>(e.header.get());
  e.record.bits = e.bits.get();
  return e;
}

// A request carrying only the key of an entry, with marker pointers a failed lookup keeps.
ShortMapRecord KeyOf(const ShortMapRecord& entry) {
  ShortMapRecord request{};
  std::memcpy(request.path, entry.path, sizeof request.path);
  request.creationTime = entry.creationTime;
  request.lastWriteTime = entry.lastWriteTime;
  request.fileSize = entry.fileSize;
  // The address serves only as a recognisable value that is not null. It may be compared, but
  // never followed or freed.
  request.header = reinterpret_cast<ImageHeaderBmp*>(&request);
  request.bits = reinterpret_cast<ImageBmp*>(&request);
  return request;
}

// Call this only after a successful lookup; after a failed one the pointers may still be the
// markers from KeyOf.
void FreeFound(ShortMapRecord& record) {
  FreeImageBmp(record.header);
  FreeImageBmp(record.bits);
}

// From 284 on, a record holds the header's offset in the data file, its size, the offset of the
// bits, then width, height, depth and the reserved bytes. Entry B's record starts at 568. Its
// header lies at 0x38 = 56, after the 48 + 8 bytes of entry A, and its bits at 0x60 = 96, which is
// 56 + 40.
const char* const kGoldenIndex = R"(
0: 43 3a 5c 50 69 63 74 75 72 65 73 5c 61 2e 62 6d 70
264: 08 07 06 05 04 03 02 01 18 17 16 15 14 13 12 11 45 23 01 00
284: 00 00 00 00 30 00 00 00 30 00 00 00 80 02 e0 01 01 52 31
560: ee
568: 43 3a 5c 50 69 63 74 75 72 65 73 5c 62 2e 62 6d 70
832: 01 00 00 00 00 00 00 00 02 00 00 00 00 00 00 00 03 00 00 00
852: 38 00 00 00 28 00 00 00 60 00 00 00 e8 03 58 02 18
)";

// Each header is followed at once by its bits, and entries follow each other without a gap: 48 + 8
// + 40 + 16 = 112 bytes.
const char* const kGoldenData = R"(
0: 28 00 00 00 03 00 00 00 02 00 00 00 01 00 01 00 00 00 00 00 08 00 00 00
44: ff ff ff 00
48: a0 00 00 00 40 00 00 00
56: 28 00 00 00 02 00 00 00 02 00 00 00 01 00 18 00 00 00 00 00 10 00 00 00
96: 01 02 03 04 05 06 00 00 07 08 09 0a 0b 0c 00 00
)";

TEST(ThumbnailCache, TwoEntriesGiveTheGoldenFiles) {
  CacheFiles files;
  Entry a = EntryA();
  Entry b = EntryB();
  // The data file comes before the index file, here and in GetShortMap. Both are plain ints, so a
  // swapped pair would still compile.
  ASSERT_TRUE(SaveShortMap(&a.record, files.Data(), files.Index()));
  ASSERT_TRUE(SaveShortMap(&b.record, files.Data(), files.Index()));
  EXPECT_EQ(files.IndexBytes(), Dump(2 * 568, kGoldenIndex));
  EXPECT_EQ(files.DataBytes(), Dump(112, kGoldenData));
}

TEST(ThumbnailCache, LookupMatchesTheWholeKeyOnly) {
  CacheFiles files;
  Entry a = EntryA();
  Entry b = EntryB();
  ASSERT_TRUE(SaveShortMap(&a.record, files.Data(), files.Index()));
  ASSERT_TRUE(SaveShortMap(&b.record, files.Data(), files.Index()));

  struct Miss {
    const char* name;
    std::function<void(ShortMapRecord&)> change;
  };
  // Each case alters one field of entry A's key. The creation time changes in bit 40, which a
  // comparison of the low 32 bits alone would overlook.
  const Miss misses[] = {
      {"letter case", [](ShortMapRecord& r) { r.path[3] = 'p'; }},
      {"shorter path", [](ShortMapRecord& r) { r.path[16] = '\0'; }},
      {"longer path", [](ShortMapRecord& r) { std::strcat(r.path, "x"); }},
      {"creation time", [](ShortMapRecord& r) { r.creationTime ^= 1ull << 40; }},
      {"last-write time", [](ShortMapRecord& r) { r.lastWriteTime += 1; }},
      {"file size", [](ShortMapRecord& r) { r.fileSize += 1; }},
      {"key of A with the times of B", [](ShortMapRecord& r) { r.creationTime = 1; }},
  };
  for (const Miss& miss : misses) {
    ShortMapRecord request = KeyOf(a.record);
    miss.change(request);
    const ShortMapRecord before = request;
    EXPECT_FALSE(GetShortMap(&request, files.Data(), files.Index())) << miss.name;
    // Compares the whole record, so a miss may not touch the marker pointers or the picture fields
    // either.
    EXPECT_EQ(0, std::memcmp(&request, &before, sizeof request)) << miss.name << ": the record was changed";
  }

  // Finding B shows that the search goes on past a record whose key differs.
  for (Entry* entry : {&a, &b}) {
    ShortMapRecord request = KeyOf(entry->record);
    ASSERT_TRUE(GetShortMap(&request, files.Data(), files.Index())) << entry->record.path;
    const ImageHeaderBmp& saved = *entry->record.header;
    // The compared length includes the colour table: 48 bytes for A, 40 for B.
    EXPECT_EQ(0, std::memcmp(request.header, &saved, CachedHeaderSize(saved.biBitCount, saved.biCompression)));
    EXPECT_EQ(0, std::memcmp(request.bits, entry->record.bits, saved.biSizeImage));
    EXPECT_EQ(request.width, entry->record.width);
    EXPECT_EQ(request.height, entry->record.height);
    EXPECT_EQ(request.bitCount, entry->record.bitCount);
    EXPECT_EQ(0, std::memcmp(request.reserved, entry->record.reserved, sizeof request.reserved));
    FreeFound(request);
  }
}

TEST(ThumbnailCache, TheOldestOfOneKeyWinsAndAnEmptyIndexFindsNothing) {
  CacheFiles files;
  ShortMapRecord request = KeyOf(EntryA().record);
  EXPECT_FALSE(GetShortMap(&request, files.Data(), files.Index()));

  Entry first = EntryA();
  Entry second = EntryA();
  // Same key but different pixels, so the first byte tells which record was found.
  second.bits.get()[0] = 0x20;
  ASSERT_TRUE(SaveShortMap(&first.record, files.Data(), files.Index()));
  ASSERT_TRUE(SaveShortMap(&second.record, files.Data(), files.Index()));
  // Saving a key twice appends a second record rather than replacing the first.
  EXPECT_EQ(files.IndexBytes().size(), 2u * 568);
  ASSERT_TRUE(GetShortMap(&request, files.Data(), files.Index()));
  EXPECT_EQ(request.bits[0], 0xA0);
  FreeFound(request);
}

TEST(ThumbnailCache, AShortColourTableIsWrittenWholeWithZeros) {
  // An 8-bit picture whose file lists only four colours: a header block of 56 bytes.
  CacheFiles files;
  Entry e = EntryB();
  Bytes header = testing::MakeHeader(1, 1, 8, 4);
  // Marks the first and last byte of the four colours, which fill 40 to 55, so a table copied
  // short or shifted is noticed.
  header[40] = 0x11;
  header[55] = 0x44;
  e.header = CopyToBlock(header);
  e.bits = CopyToBlock({3, 0, 0, 0});
  // The old blocks of entry B went with the assignments above, so the record must point to the new
  // ones before it is saved.
  e.record.header = reinterpret_cast<ImageHeaderBmp*>(e.header.get());
  e.record.bits = e.bits.get();
  ASSERT_TRUE(SaveShortMap(&e.record, files.Data(), files.Index()));
  Bytes expected = header;
  // A full 8-bit header takes 40 + 256 * 4 = 1064 bytes; the 252 colours not listed are zeros.
  expected.resize(1064, 0);
  expected.insert(expected.end(), {3, 0, 0, 0});
  EXPECT_EQ(files.DataBytes(), expected);
  EXPECT_EQ(files.IndexBytes()[288], 0x28);  // 1064 = 0x0428
  EXPECT_EQ(files.IndexBytes()[289], 0x04);
}

TEST(ThumbnailCache, SavingRefusesWhatNoLookupWouldAccept) {
  CacheFiles files;
  // One width just too large and one height of zero, each with the other dimension acceptable.
  for (const auto& [width, height] : {std::pair{241, 2}, {3, 0}}) {
    Entry e = EntryA();
    e.record.header->biWidth = width;
    e.record.header->biHeight = height;
    EXPECT_FALSE(SaveShortMap(&e.record, files.Data(), files.Index())) << width << " x " << height;
  }
  Entry e = EntryA();
  // The 3 x 2 picture at 1 bit needs 8 bytes, so a stated size of 12 contradicts its rows.
  e.record.header->biSizeImage = 12;
  EXPECT_FALSE(SaveShortMap(&e.record, files.Data(), files.Index()));
  e.record.bits = nullptr;
  EXPECT_FALSE(SaveShortMap(&e.record, files.Data(), files.Index()));
  // A refused save must write to neither file, or later offsets would no longer match.
  EXPECT_TRUE(files.IndexBytes().empty());
  EXPECT_TRUE(files.DataBytes().empty());
}

template <typename T>
void Poke(Bytes& bytes, std::size_t at, T value) {
  // The template argument fixes how many bytes change: Poke<WORD> writes two even for an int
  // literal. Nothing checks the range, so `at` plus the size must lie inside the buffer.
  std::memcpy(bytes.data() + at, &value, sizeof value);
}

TEST(ThumbnailCache, DamagedFilesAreNotFound) {
  CacheFiles files;
  Entry a = EntryA();
  ASSERT_TRUE(SaveShortMap(&a.record, files.Data(), files.Index()));
  const Bytes goodIndex = files.IndexBytes();
  const Bytes goodData = files.DataBytes();

  struct Damage {
    const char* name;
    std::function<void(Bytes& index, Bytes& data)> apply;
  };
  // In the index, 284 is the header's offset, 288 its size and 292 the offset of the bits. In the
  // data file, 4 is the width, 8 the height, 14 the bit count and 20 the image size. Where one
  // change would break two rules, a second field is adjusted, so that the intended check has to
  // catch it.
  const Damage damages[] = {
      {"header size of no form", [](Bytes& i, Bytes&) { Poke<WORD>(i, 288, 1000); }},
      {"header size of another depth",
       [](Bytes& i, Bytes&) {
         // 40 is a valid size for 24 bits, but a 1-bit header needs 48. The bits offset moves
         // along, so the bits still follow the header.
         Poke<WORD>(i, 288, 40);
         Poke<DWORD>(i, 292, 40);
       }},
      {"header size of 8 bits",
       [](Bytes& i, Bytes&) {
         Poke<WORD>(i, 288, 1064);
         Poke<DWORD>(i, 292, 1064);
       }},
      {"bits not right after the header", [](Bytes& i, Bytes&) { Poke<DWORD>(i, 292, 49); }},
      {"header beyond the file",
       [](Bytes& i, Bytes&) {
         // The offsets agree with each other, 1000 + 48 = 1048, but the data file has only 56
         // bytes.
         Poke<DWORD>(i, 284, 1000);
         Poke<DWORD>(i, 292, 1048);
       }},
      {"offsets that wrap",
       [](Bytes& i, Bytes&) {
         // 0xFFFFFFF0 + 0x30 is 0x20 in 32-bit arithmetic, so the bits would seem to follow the
         // header unless the sum is made in a wider type.
         Poke<DWORD>(i, 284, 0xFFFFFFF0u);
         Poke<DWORD>(i, 292, 0x20);
       }},
      {"bits cut short", [](Bytes&, Bytes& d) { d.resize(50); }},
      {"no data at all", [](Bytes&, Bytes& d) { d.clear(); }},
      {"index record cut short", [](Bytes& i, Bytes&) { i.resize(567); }},
      {"width 0", [](Bytes&, Bytes& d) { Poke<LONG>(d, 4, 0); }},
      {"width beyond a thumbnail", [](Bytes&, Bytes& d) { Poke<LONG>(d, 4, 241); }},
      {"negative height", [](Bytes&, Bytes& d) { Poke<LONG>(d, 8, -2); }},
      {"bit count 3", [](Bytes&, Bytes& d) { Poke<WORD>(d, 14, 3); }},
      {"bit count 8 in a 48-byte header", [](Bytes&, Bytes& d) { Poke<WORD>(d, 14, 8); }},
      {"image size beyond 4 GB", [](Bytes&, Bytes& d) { Poke<DWORD>(d, 20, 0xFFFFFFF0u); }},
      {"image size other than the rows", [](Bytes&, Bytes& d) { Poke<DWORD>(d, 20, 4); }},
  };
  for (const Damage& damage : damages) {
    // Fresh copies each time, so damages do not add up.
    Bytes index = goodIndex;
    Bytes data = goodData;
    damage.apply(index, data);
    files.Replace(index, data);
    ShortMapRecord request = KeyOf(a.record);
    const ShortMapRecord before = request;
    EXPECT_FALSE(GetShortMap(&request, files.Data(), files.Index())) << damage.name;
    // Damage counts as not found, so the markers must survive, unlike in the case of a failing
    // read further down.
    EXPECT_EQ(request.header, before.header) << damage.name;
    EXPECT_EQ(request.bits, before.bits) << damage.name;
  }
}

TEST(ThumbnailCache, ADamagedEntryIsPassedOverForALaterGoodOne) {
  CacheFiles files;
  Entry a = EntryA();
  ASSERT_TRUE(SaveShortMap(&a.record, files.Data(), files.Index()));
  Bytes index = files.IndexBytes();
  // Spoils only the header size; the key still matches, so the lookup has to reject this record
  // and go on.
  Poke<WORD>(index, 288, 1000);
  files.Replace(index, files.DataBytes());
  ASSERT_TRUE(SaveShortMap(&a.record, files.Data(), files.Index()));  // the album rebuilds it
  ShortMapRecord request = KeyOf(a.record);
  ASSERT_TRUE(GetShortMap(&request, files.Data(), files.Index()));
  // First byte of the second row, so the bits were read from the right place in the rebuilt entry.
  EXPECT_EQ(request.bits[4], 0x40);
  FreeFound(request);
}

// Cache files in memory; reads of the data file can be made to fail.
class MemoryFile final : public CacheFile {
 public:
  Bytes bytes;
  bool failReads = false;
  // Still answers while failReads is set, so checks against the file size pass and only the
  // reading itself fails.
  std::optional<std::uint64_t> Size() override { return bytes.size(); }
  bool ReadAt(std::uint64_t offset, void* buffer, std::size_t size) override {
    // A read that would pass the end fails as a whole; the buffer is left alone.
    if (failReads || offset + size > bytes.size()) return false;
    std::memcpy(buffer, bytes.data() + offset, size);
    return true;
  }
  bool Append(const void* data, std::size_t size) override {
    bytes.insert(bytes.end(), static_cast<const BYTE*>(data), static_cast<const BYTE*>(data) + size);
    return true;
  }
};

TEST(ThumbnailCache, AnEntryFoundButUnreadableLeavesBothPointersNull) {
  MemoryFile data;
  MemoryFile index;
  Entry a = EntryA();
  ASSERT_TRUE(SaveThumbnail(a.record, data, index));
  // The index stays readable, so the key is found and the failure comes only when the thumbnail is
  // read.
  data.failReads = true;
  ShortMapRecord request = KeyOf(a.record);
  EXPECT_FALSE(FindThumbnail(LibraryHeap(), request, data, index));
  // Null instead of the markers tells this case from a plain miss, and leaves the caller no
  // pointer to a half-read block.
  EXPECT_EQ(request.header, nullptr);
  EXPECT_EQ(request.bits, nullptr);
}

// A record written only in part (a full disk) is cut off again, so the next record starts
// where the index will look for it.
TEST(ThumbnailCache, AFullDiskLeavesNoPartOfARecordInTheFile) {
  const fs::path path = zun::testing::ScratchDir() / "partial.dat";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  FdCacheFile file(fd);
  const Bytes record(100, 0x5A);
  ASSERT_TRUE(file.Append(record.data(), record.size()));
  // The file size limit applies to a whole process, so it is set in a child and the other tests
  // keep theirs.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process; when it is ignored, the write fails with an error
    // that Append can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // The soft limit may be raised again up to the hard one without special rights.
    const rlim_t unlimited = limit.rlim_max;
    limit.rlim_cur = 150;  // room for half a record
    setrlimit(RLIMIT_FSIZE, &limit);
    // Of the second 100 bytes only 50 fit below 150. Append must report failure and bring the file
    // back to 100.
    const bool refused = !file.Append(record.data(), record.size()) && file.Size() == 100u;
    limit.rlim_cur = unlimited;
    setrlimit(RLIMIT_FSIZE, &limit);
    // With the limit lifted, 10 more bytes must end at 110, so the next record starts directly
    // after the first.
    const bool appended = file.Append(record.data(), 10) && file.Size() == 110u;
    // _exit skips the test framework's cleanup in the child; the exit status carries the result to
    // the parent.
    _exit(refused && appended ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child ended by a signal counts as a failure too.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a partial record stayed in the file";
  close(fd);
}

}  // namespace
}  // namespace zun::imagora
