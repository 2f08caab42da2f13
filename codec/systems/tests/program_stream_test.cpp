// The pack and system headers of program streams and MPEG-1 system streams: written and
// read back, their sizes known from their first bytes, and every cleared marker bit, cut
// length or other start code refused.
#include "systems/program_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zun::systems {
namespace {

using Bytes = std::vector<std::uint8_t>;

const std::vector<PackHeader>& Packs() {
  static const std::vector<PackHeader> packs = {
      {.mpeg2 = true, .scr_base = 0, .scr_extension = 0, .mux_rate = 0, .stuffing = 0},
      {.mpeg2 = true, .scr_base = 0x1FFFFFFFF, .scr_extension = 299, .mux_rate = 0x3FFFFF, .stuffing = 7},
      {.mpeg2 = true, .scr_base = 0x123456789, .scr_extension = 0x155, .mux_rate = 25200, .stuffing = 2},
      {.mpeg2 = false, .scr_base = 0, .mux_rate = 0},
      {.mpeg2 = false, .scr_base = 0x1FFFFFFFF, .mux_rate = 0x3FFFFF},
      {.mpeg2 = false, .scr_base = 0x0AAAAAAAA, .mux_rate = 0x155555},
  };
  return packs;
}

TEST(PackHeader, WritesAndReadsBackWithItsSize) {
  // The smallest MPEG-2 pack as the standard lays it out: '01', marker bits, reserved bits.
  EXPECT_EQ(PackHeader{}.Write(), (Bytes{0, 0, 1, 0xBA, 0x44, 0, 0x04, 0, 0x04, 0x01, 0, 0, 0x03, 0xF8}));
  EXPECT_EQ((PackHeader{.mpeg2 = false}.Write()), (Bytes{0, 0, 1, 0xBA, 0x21, 0, 0x01, 0, 0x01, 0x80, 0, 0x01}));
  for (const PackHeader& pack : Packs()) {
    SCOPED_TRACE(std::to_string(pack.scr_base) + (pack.mpeg2 ? " MPEG-2" : " MPEG-1"));
    Bytes bytes = pack.Write();
    ASSERT_EQ(bytes.size(), pack.Size());
    EXPECT_EQ(PackHeaderSize(bytes), pack.Size());
    EXPECT_EQ(PackHeader::Parse(bytes), pack);
    // Bytes after the header are not its own.
    bytes.insert(bytes.end(), {0, 0, 1, 0xE0});
    EXPECT_EQ(PackHeader::Parse(bytes), pack);
  }
}

TEST(PackHeader, RefusesAClearedMarkerACutHeaderAndOtherCodes) {
  for (const PackHeader& pack : Packs()) {
    SCOPED_TRACE(std::to_string(pack.scr_base) + (pack.mpeg2 ? " MPEG-2" : " MPEG-1"));
    const Bytes bytes = pack.Write();
    // The marker bits by byte and mask.
    const std::vector<std::pair<std::size_t, std::uint8_t>> markers =
        pack.mpeg2
            ? std::vector<std::pair<std::size_t, std::uint8_t>>{{6, 0x04},  {8, 0x04},  {9, 0x01},
                                                                {12, 0x01}, {12, 0x02}, {4, 0x04}}
            : std::vector<std::pair<std::size_t, std::uint8_t>>{{4, 0x01}, {6, 0x01}, {8, 0x01}, {9, 0x80}, {11, 0x01}};
    for (const auto& [at, mask] : markers) {
      Bytes damaged = bytes;
      damaged[at] &= static_cast<std::uint8_t>(~mask);
      EXPECT_FALSE(PackHeader::Parse(damaged)) << "marker in byte " << at;
    }
    // The fixed part cut short; the stuffing after it is not the header's to read.
    const std::size_t fixed = pack.mpeg2 ? kMpeg2PackHeaderSize : kMpeg1PackHeaderSize;
    for (std::size_t size = 0; size < fixed; ++size) {
      EXPECT_FALSE(PackHeader::Parse(std::span(bytes).first(size))) << size;
    }
    EXPECT_EQ(PackHeader::Parse(std::span(bytes).first(fixed)), pack);
    EXPECT_EQ(Mpeg2PackMarkersSet(bytes.data()), pack.mpeg2);
    Bytes other = bytes;
    other[3] = 0xBB;
    EXPECT_FALSE(PackHeader::Parse(other));
    EXPECT_EQ(PackHeaderSize(other), 0u);
    other = bytes;
    other[4] = static_cast<std::uint8_t>(0x80 | (other[4] & 0x3F));  // neither '01' nor '0010'
    EXPECT_FALSE(PackHeader::Parse(other));
    EXPECT_EQ(PackHeaderSize(other), 0u);
  }
  // Too few bytes to tell the size: the form's byte, and an MPEG-2 pack's stuffing length.
  EXPECT_FALSE(PackHeaderSize(Bytes{0, 0, 1, 0xBA}));
  EXPECT_FALSE(PackHeaderSize(Bytes{0, 0, 1, 0xBA, 0x44, 0, 0x04}));
  EXPECT_EQ(PackHeaderSize(Bytes{0, 0, 1, 0xBA, 0x21}), kMpeg1PackHeaderSize);
}

TEST(PackHeader, TheClockOfAnMpeg2PackReadsWithItsMarkersAndWithoutItsForm) {
  for (const PackHeader& pack : Packs()) {
    if (!pack.mpeg2) continue;
    SCOPED_TRACE(std::to_string(pack.scr_base));
    Bytes bytes = pack.Write();
    const PackClock clock = ReadMpeg2PackClock(bytes.data());
    EXPECT_EQ(clock.base, pack.scr_base);
    EXPECT_EQ(clock.extension, pack.scr_extension);
    EXPECT_TRUE(clock.markers_set);
    // The '01' before the clock is not looked at; the mux rate after it is not the clock's.
    bytes[4] = static_cast<std::uint8_t>(0x80 | (bytes[4] & 0x3F));
    bytes[12] = 0;
    EXPECT_TRUE(ReadMpeg2PackClock(bytes.data()).markers_set);
    EXPECT_EQ(ReadMpeg2PackClock(bytes.data()).base, pack.scr_base);
    for (const auto& [at, mask] :
         std::vector<std::pair<std::size_t, std::uint8_t>>{{4, 0x04}, {6, 0x04}, {8, 0x04}, {9, 0x01}}) {
      Bytes damaged = pack.Write();
      damaged[at] &= static_cast<std::uint8_t>(~mask);
      EXPECT_FALSE(ReadMpeg2PackClock(damaged.data()).markers_set) << "marker in byte " << at;
    }
  }
}

TEST(SystemHeader, WritesAndReadsBackAndRefusesDamage) {
  SystemHeader mpeg2{.rate_bound = 25200,
                     .audio_bound = 1,
                     .video_bound = 1,
                     .packet_rate_restriction = false,
                     .streams = {{0xC0, false, 8191}, {0xE0, true, 8191}}};
  // A program stream's header for one audio and one video stream.
  EXPECT_EQ(mpeg2.Write(),
            (Bytes{0, 0, 1, 0xBB, 0x00, 0x0C, 0x80, 0xC4, 0xE1, 0x04, 0x21, 0x7F, 0xC0, 0xDF, 0xFF, 0xE0, 0xFF, 0xFF}));
  SystemHeader mpeg1{.rate_bound = 0x3FFFFF,
                     .audio_bound = 63,
                     .fixed = true,
                     .csps = true,
                     .system_audio_lock = true,
                     .system_video_lock = true,
                     .video_bound = 31,
                     .streams = {{0xC0, false, 32}, {0xE0, true, 46}, {0xBD, true, 0x1ABC}}};
  for (const SystemHeader& header : {mpeg2, mpeg1, SystemHeader{}}) {
    SCOPED_TRACE(header.streams.size());
    const Bytes bytes = header.Write();
    ASSERT_EQ(bytes.size(), header.Size());
    EXPECT_EQ(SystemHeaderSize(bytes), header.Size());
    EXPECT_EQ(SystemHeader::Parse(bytes), header);
    for (const auto& [at, mask] : std::vector<std::pair<std::size_t, std::uint8_t>>{{6, 0x80}, {8, 0x01}, {10, 0x20}}) {
      Bytes damaged = bytes;
      damaged[at] &= static_cast<std::uint8_t>(~mask);
      EXPECT_FALSE(SystemHeader::Parse(damaged)) << "marker in byte " << at;
    }
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      EXPECT_FALSE(SystemHeader::Parse(std::span(bytes).first(size))) << size;
    }
  }
  // A length that does not hold whole stream entries, and an entry whose first bit is 0.
  Bytes bytes = mpeg2.Write();
  bytes[5] = 0x0B;
  EXPECT_EQ(SystemHeaderSize(bytes), 17u);
  EXPECT_FALSE(SystemHeader::Parse(bytes));
  bytes = mpeg2.Write();
  bytes[12] = 0x40;
  EXPECT_FALSE(SystemHeader::Parse(bytes));
  EXPECT_EQ(SystemHeaderSize(Bytes{0, 0, 1, 0xBA, 0, 6}), 0u);
  EXPECT_EQ(SystemHeaderSize(Bytes{0, 0, 1, 0xBB, 0}), 0u);
}

}  // namespace
}  // namespace zun::systems
