// The pack header and the system header of program streams (ISO/IEC 13818-1 2.5.3.3 and
// 2.5.3.5) and of MPEG-1 system streams (ISO/IEC 11172-1 2.4.3.2), start codes included.
// Parse reads a header at the start of the bytes and gives nothing when its form, a marker
// bit or its length is wrong; Write makes the header with its marker and reserved bits set.
// Parse(Write(h)) == h for every header whose fields fit their widths.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zun::systems {

inline constexpr std::uint8_t kPackStartCode = 0xBA;
inline constexpr std::uint8_t kSystemHeaderStartCode = 0xBB;
inline constexpr std::uint8_t kProgramEndCode = 0xB9;
inline constexpr std::size_t kMpeg2PackHeaderSize = 14;  // without its stuffing bytes
inline constexpr std::size_t kMpeg1PackHeaderSize = 12;
inline constexpr std::size_t kSystemHeaderFixedSize = 12;  // start code to the reserved byte
inline constexpr std::size_t kSystemHeaderStreamSize = 3;  // one stream's id and buffer bound
inline constexpr std::uint32_t kScrExtensionLimit = 300;   // 27 MHz = 300 x 90 kHz

struct PackHeader {
  bool mpeg2 = true;
  std::uint64_t scr_base = 0;       // 33 bits, 90 kHz
  std::uint16_t scr_extension = 0;  // 9 bits, 27 MHz (MPEG-2 only)
  std::uint32_t mux_rate = 0;       // 22 bits, in units of 50 bytes a second
  std::uint8_t stuffing = 0;        // 0..7 bytes of 0xFF after the header (MPEG-2 only)

  // The bytes the header takes, its stuffing included.
  std::size_t Size() const { return mpeg2 ? kMpeg2PackHeaderSize + stuffing : kMpeg1PackHeaderSize; }
  // The header's fixed part is read; the stuffing bytes Size() counts after it are not.
  static std::optional<PackHeader> Parse(std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> Write() const;
  bool operator==(const PackHeader&) const = default;
};

// The system clock reference of an MPEG-2 pack header, read from the kMpeg2PackClockEnd
// bytes from its start code at `pack`: the base and the extension as written, and whether the
// four marker bits among them are set. The '01' before the clock is not looked at.
inline constexpr std::size_t kMpeg2PackClockEnd = 10;
struct PackClock {
  std::uint64_t base = 0;       // 33 bits, 90 kHz
  std::uint16_t extension = 0;  // 9 bits, 27 MHz
  bool markers_set = false;
};
PackClock ReadMpeg2PackClock(const std::uint8_t* pack);

// Whether the 13 bytes at `pack` (a start code to the mux rate) hold an MPEG-2 pack
// header's '01' and its marker bits; the stuffing length after them is not looked at.
bool Mpeg2PackMarkersSet(const std::uint8_t* pack);

// The bytes the pack header at the start of `bytes` takes, read from its form alone (its
// marker bits unchecked): 14 and its stuffing for an MPEG-2 pack ('01' after the start
// code), 12 for an MPEG-1 pack ('0010'); 0 when the bytes do not start with a pack start
// code followed by either form; nothing when too few bytes are there to tell.
std::optional<std::size_t> PackHeaderSize(std::span<const std::uint8_t> bytes);

struct SystemHeader {
  struct Stream {
    std::uint8_t stream_id = 0;
    bool buffer_bound_scale = false;      // 1: units of 1024 bytes, 0: of 128 bytes
    std::uint16_t buffer_size_bound = 0;  // 13 bits
    bool operator==(const Stream&) const = default;
  };
  std::uint32_t rate_bound = 0;  // 22 bits
  std::uint8_t audio_bound = 0;  // 6 bits
  bool fixed = false;
  bool csps = false;
  bool system_audio_lock = false;
  bool system_video_lock = false;
  std::uint8_t video_bound = 0;  // 5 bits
  // MPEG-2's packet_rate_restriction_flag; the first bit of MPEG-1's reserved byte, set.
  bool packet_rate_restriction = true;
  std::vector<Stream> streams;

  std::size_t Size() const { return kSystemHeaderFixedSize + kSystemHeaderStreamSize * streams.size(); }
  static std::optional<SystemHeader> Parse(std::span<const std::uint8_t> bytes);
  std::vector<std::uint8_t> Write() const;
  bool operator==(const SystemHeader&) const = default;
};

// The bytes the system header at the start of `bytes` takes by its header_length (6 more
// than it); 0 when the bytes do not start with a system header start code and its length.
std::size_t SystemHeaderSize(std::span<const std::uint8_t> bytes);

}  // namespace zun::systems
