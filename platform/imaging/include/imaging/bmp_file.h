// The one BMP writer of the suite: the file header and the 40-byte info header of an
// uncompressed (or bit-field) bottom-up BMP file, and whole 24-bit files made of rows the
// caller gives. The imaging library's saver, the video decoder's still images, the
// renderer's and the teletext page's still files and the window layer's icon resources
// all write their headers here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace zun::imaging {

inline constexpr std::size_t kBmpFileHeaderBytes = 14;
inline constexpr std::size_t kBmpInfoHeaderBytes = 40;
inline constexpr std::size_t kBmpHeadersBytes = kBmpFileHeaderBytes + kBmpInfoHeaderBytes;
inline constexpr std::uint32_t kBmpNoCompression = 0;
inline constexpr std::uint32_t kBmpBitFields = 3;

// What the headers describe; rows are stored bottom row first, each padded to four bytes.
struct BmpLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t bits = 24;
  std::uint32_t compression = kBmpNoCompression;
  // The info header's size: a larger header (108 bytes for one naming an alpha mask) is
  // written by PutBmpHeaders up to its 40th byte and by the caller from there.
  std::uint32_t info_bytes = kBmpInfoHeaderBytes;
  std::uint32_t colours = 0;         // colour table entries between the info header and the rows
  std::uint32_t pels_per_metre = 0;  // the resolution both ways; 0 when not given

  std::size_t RowBytes() const;
  std::size_t ImageBytes() const;
  std::size_t PixelOffset() const;  // where the rows start
  std::size_t FileBytes() const;
};

// Writes the file header and the first 40 bytes of the info header.
void PutBmpHeaders(const BmpLayout& layout, std::span<std::uint8_t, kBmpHeadersBytes> out);

// Fills one row of a 24-bit picture: `line` counted from the bottom, `pixels` width * 3
// bytes of blue, green and red.
using BmpRowWriter = std::function<void(std::uint32_t line, std::uint8_t* pixels)>;

// A whole 24-bit BMP file without a resolution, its rows filled by `row` and padded with
// zero bytes.
std::string EncodeBmp24(std::uint32_t width, std::uint32_t height, const BmpRowWriter& row);

}  // namespace zun::imaging
