// The tools' transport-stream file reader: whole packets in pieces of any size, stray
// bytes passed over and counted, and the inputs it refuses.
#include "tools/ts_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "zun/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using zun::tools::kTsPacketSize;

// Packet `n`: the sync byte, then `n` in the next two bytes, then bytes that never
// hold a sync byte.
Bytes Packet(int n) {
  Bytes packet(kTsPacketSize, 0x11);
  packet[0] = zun::tools::kTsSyncByte;
  packet[1] = static_cast<std::uint8_t>(n >> 8);
  packet[2] = static_cast<std::uint8_t>(n & 0xFF);
  return packet;
}

// `tail` after `bytes` (grown with resize and memcpy: gcc 12 warns falsely about range
// inserts into a byte vector).
void Append(Bytes& bytes, const Bytes& tail) {
  const std::size_t at = bytes.size();
  bytes.resize(at + tail.size());
  std::memcpy(bytes.data() + at, tail.data(), tail.size());
}

// `count` bytes of `value` put in at `at`.
void Splice(Bytes& bytes, std::size_t at, std::size_t count, std::uint8_t value) {
  bytes.resize(bytes.size() + count);
  std::memmove(bytes.data() + at + count, bytes.data() + at, bytes.size() - at - count);
  std::memset(bytes.data() + at, value, count);
}

Bytes Packets(int first, int count) {
  Bytes out;
  for (int n = first; n < first + count; ++n) Append(out, Packet(n));
  return out;
}

fs::path WriteFile(const std::string& name, const Bytes& bytes) {
  const fs::path path = zun::testing::ScratchDir() / name;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// The packet numbers read, in pieces of `piece_packets` packets.
std::vector<int> ReadNumbers(zun::tools::TsFileReader& reader, std::size_t piece_packets) {
  std::vector<int> numbers;
  Bytes piece(piece_packets * kTsPacketSize + 17);  // room that is not a whole packet stays unused
  while (const std::size_t got = reader.Read(piece)) {
    EXPECT_EQ(got % kTsPacketSize, 0u);
    for (std::size_t at = 0; at < got; at += kTsPacketSize) {
      EXPECT_EQ(piece[at], zun::tools::kTsSyncByte);
      numbers.push_back(piece[at + 1] << 8 | piece[at + 2]);
    }
  }
  return numbers;
}

std::vector<int> Range(int first, int count) {
  std::vector<int> numbers;
  for (int n = first; n < first + count; ++n) numbers.push_back(n);
  return numbers;
}

TEST(TsFileReader, RealignsAfterStrayBytesAndCountsThem) {
  Bytes stray_between = Packets(0, 1000);
  Splice(stray_between, 500 * kTsPacketSize, 5, 0x00);
  Bytes stray_inside = Packets(0, 1000);
  // Five bytes inside packet 500: its tail moves on, so it is taken with them in it.
  Splice(stray_inside, 500 * kTsPacketSize + 90, 5, 0x00);
  Bytes leading = Bytes(300, 0x00);
  leading[100] = zun::tools::kTsSyncByte;  // a lone sync byte without a packet behind it
  Append(leading, Packets(0, 1000));
  Bytes cut_tail = Packets(0, 1000);
  cut_tail.resize(cut_tail.size() - 100);  // the last packet is 88 bytes long
  Bytes every_kind = Packets(0, 400);
  for (std::size_t n = 1; n < 40; ++n) Splice(every_kind, n * 10 * kTsPacketSize + n * 3, 3, 0xFF);

  const struct {
    const char* name;
    Bytes bytes;
    std::vector<int> numbers;
    std::uint64_t skipped;
  } cases[] = {
      {"aligned", Packets(0, 1000), Range(0, 1000), 0},
      {"stray between packets", stray_between, Range(0, 1000), 5},
      {"stray inside a packet", stray_inside, Range(0, 1000), 5},
      {"leading garbage", leading, Range(0, 1000), 300},
      {"cut last packet", cut_tail, Range(0, 999), 88},
      {"many stray runs", every_kind, Range(0, 400), 39 * 3},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{348}, std::size_t{4000}}) {
      zun::tools::TsFileReader reader;
      std::string reason;
      ASSERT_TRUE(reader.Open(WriteFile("stream.ts", c.bytes), reason)) << reason;
      EXPECT_EQ(ReadNumbers(reader, piece), c.numbers) << c.name << ", pieces of " << piece;
      EXPECT_EQ(reader.SkippedBytes(), c.skipped) << c.name << ", pieces of " << piece;
      EXPECT_EQ(reader.PacketsRead(), c.numbers.size()) << c.name;
      EXPECT_FALSE(reader.failed()) << c.name;
      // A second run reads the same and counts afresh.
      ASSERT_TRUE(reader.Rewind());
      EXPECT_EQ(ReadNumbers(reader, piece).size(), c.numbers.size()) << c.name;
      EXPECT_EQ(reader.SkippedBytes(), c.skipped) << c.name;
    }
  }
}

TEST(TsFileReader, FindsNoPacketInRandomBytes) {
  std::mt19937 random(42);
  Bytes noise(200000);
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
  zun::tools::TsFileReader reader;
  std::string reason;
  ASSERT_TRUE(reader.Open(WriteFile("noise.bin", noise), reason)) << reason;
  const std::vector<int> numbers = ReadNumbers(reader, 348);
  // Now and then two sync bytes lie a packet apart by chance; nearly everything is skipped.
  EXPECT_LT(numbers.size(), 10u);
  EXPECT_EQ(reader.SkippedBytes() + reader.PacketsRead() * kTsPacketSize, noise.size());
}

TEST(TsFileReader, RefusesWhatIsNotAFileWithTheReason) {
  const fs::path dir = zun::testing::ScratchDir();
  // The scratch folder outlives a test: a fifo an earlier one made is made again.
  fs::remove(dir / "fifo");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const struct {
    fs::path path;
    const char* words;
  } refused[] = {{dir, "is a folder"},
                 {dir / "fifo", "not a regular file"},
                 {dir / "missing.ts", "No such file"},
                 {WriteFile("empty.ts", {}), "is empty"}};
  for (const auto& c : refused) {
    zun::tools::TsFileReader reader;
    std::string reason;
    EXPECT_FALSE(reader.Open(c.path, reason)) << c.path;
    EXPECT_NE(reason.find(c.words), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.path.string()), std::string::npos) << reason;
    Bytes piece(kTsPacketSize);
    EXPECT_EQ(reader.Read(piece), 0u);
  }
}

}  // namespace
