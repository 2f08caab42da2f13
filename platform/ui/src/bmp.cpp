/*
 * Turns BMP file bytes into a QImage and a QImage back into BMP bytes. DecodeBmp reads the header
 * fields, refuses what it cannot handle with nullopt, and touches palette and pixels only after
 * checking that they lie inside the file. EncodeBmpWithAlpha goes the other way, appending
 * headers, masks, padding and pixels strictly in file order. The two meet at the alpha mask: the
 * encoder writes the value that DecodeBmp looks for before it keeps an alpha channel.
 */
#include "bmp.h"

#include <cstring>
#include <vector>

#include "imaging/bmp_file.h"

namespace zun::ui::detail {
namespace {

// BITMAPFILEHEADER (14 bytes) then BITMAPINFOHEADER (at least 40 bytes).
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint16_t kBmpMagic = 0x4D42;  // "BM"
constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
// A BITMAPV4HEADER or larger holds the alpha mask at this offset of the info header.
constexpr std::size_t kAlphaMaskAt = 52;
constexpr std::uint32_t kAlphaMask = 0xFF000000u;
constexpr std::uint32_t kV4HeaderSize = 108;
constexpr std::uint32_t kLcsSrgb = 0x73524742;  // the colour space "sRGB"
// Larger pictures are refused rather than allocated.
constexpr std::int64_t kMaxPixels = 1 << 26;

// Builds the value byte by byte, lowest byte first, so neither alignment nor the host's byte order
// matters: 28 00 00 00 (hex) gives 40. There is no bounds check, so the caller must know that at +
// 4 bytes exist.
std::uint32_t Read32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint32_t>(bytes[at]) | (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[at + 2]) << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}
std::uint16_t Read16(std::span<const std::uint8_t> bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

}  // namespace

std::optional<QImage> DecodeBmp(std::span<const std::uint8_t> file, BmpAlpha alpha) {
  // The size test comes first because it covers each fixed-offset read below, up to the end of the
  // 40-byte info header.
  if (file.size() < kFileHeaderSize + kInfoHeaderSize || Read16(file, 0) != kBmpMagic) return std::nullopt;
  const std::uint32_t pixel_offset = Read32(file, 10);
  const std::uint32_t header_size = Read32(file, kFileHeaderSize);
  if (header_size < kInfoHeaderSize || kFileHeaderSize + header_size > file.size()) return std::nullopt;
  const auto width = static_cast<std::int32_t>(Read32(file, kFileHeaderSize + 4));
  const auto raw_height = static_cast<std::int32_t>(Read32(file, kFileHeaderSize + 8));
  const std::uint16_t bit_count = Read16(file, kFileHeaderSize + 14);
  const std::uint32_t compression = Read32(file, kFileHeaderSize + 16);
  std::uint32_t colours_used = Read32(file, kFileHeaderSize + 32);
  if (width <= 0 || raw_height == 0 || raw_height == INT32_MIN) return std::nullopt;
  const bool bottom_up = raw_height > 0;
  // A negative height marks a top-down file: -480 means 480 rows, the first one at the top.
  const std::int64_t height = bottom_up ? raw_height : -static_cast<std::int64_t>(raw_height);
  if (static_cast<std::int64_t>(width) * height > kMaxPixels) return std::nullopt;
  if (bit_count != 1 && bit_count != 4 && bit_count != 8 && bit_count != 24 && bit_count != 32) return std::nullopt;
  if (!(compression == kBiRgb || (compression == kBiBitfields && bit_count == 32))) return std::nullopt;

  // The palette follows the header (or the three masks of BI_BITFIELDS).
  std::size_t palette_at = kFileHeaderSize + header_size;
  if (compression == kBiBitfields && header_size == kInfoHeaderSize) palette_at += 12;
  std::vector<QRgb> palette;
  if (bit_count <= 8) {
    const std::uint32_t full = 1u << bit_count;
    // Zero stands for a full palette, and a larger count is cut to it, so a 4-bit file has at most
    // 16 entries.
    if (colours_used == 0 || colours_used > full) colours_used = full;
    if (palette_at + std::size_t{colours_used} * 4 > file.size()) return std::nullopt;
    for (std::uint32_t i = 0; i < colours_used; ++i) {
      const std::size_t at = palette_at + std::size_t{i} * 4;
      // Entries are stored blue, green, red and one byte that is ignored.
      palette.push_back(qRgb(file[at + 2], file[at + 1], file[at]));
    }
  }
  // Rows are padded to a multiple of 4 bytes: 3 pixels of 24 bits are 72 bits, (72 + 31) / 32 = 3
  // words, so 12 bytes for 9 of pixels.
  const std::size_t stride = ((static_cast<std::size_t>(width) * bit_count + 31) / 32) * 4;
  // The first test keeps the unsigned subtraction from wrapping. Dividing by the stride, which is
  // at least 4 here, avoids a product that could overflow.
  if (pixel_offset > file.size() || (file.size() - pixel_offset) / stride < static_cast<std::size_t>(height)) {
    return std::nullopt;
  }
  // The header must reach past the mask (52 + 4 bytes) before it is read; otherwise those bytes
  // would be palette or pixels.
  const bool with_alpha = alpha == BmpAlpha::Keep && bit_count == 32 && header_size >= kAlphaMaskAt + 4 &&
                          Read32(file, kFileHeaderSize + kAlphaMaskAt) == kAlphaMask;
  QImage image(width, static_cast<int>(height), with_alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (image.isNull()) return std::nullopt;
  for (std::int64_t row = 0; row < height; ++row) {
    const std::uint8_t* source = file.data() + pixel_offset + static_cast<std::size_t>(row) * stride;
    const int y = static_cast<int>(bottom_up ? height - 1 - row : row);
    auto* target = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      switch (bit_count) {
        case 32:
          target[x] = with_alpha ? qRgba(source[x * 4 + 2], source[x * 4 + 1], source[x * 4], source[x * 4 + 3])
                                 : qRgb(source[x * 4 + 2], source[x * 4 + 1], source[x * 4]);
          break;
        case 24:
          target[x] = qRgb(source[x * 3 + 2], source[x * 3 + 1], source[x * 3]);
          break;
        default: {
          const int per_byte = 8 / bit_count;
          // The leftmost pixel sits in the highest bits. At 4 bits, x = 2 reads byte 1 with shift
          // 4, and x = 3 the same byte with shift 0.
          const int shift = (per_byte - 1 - x % per_byte) * bit_count;
          const unsigned index = (source[x / per_byte] >> shift) & ((1u << bit_count) - 1);
          // A short palette can leave indexes without an entry; they become black.
          target[x] = index < palette.size() ? palette[index] : qRgb(0, 0, 0);
          break;
        }
      }
    }
  }
  return image;
}

std::vector<std::uint8_t> EncodeBmpWithAlpha(const QImage& picture) {
  // After this each pixel is a QRgb with plain, not premultiplied, alpha, which the row loop
  // relies on.
  const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
  const imaging::BmpLayout layout{.width = static_cast<std::uint32_t>(argb.width()),
                                  .height = static_cast<std::uint32_t>(argb.height()),
                                  .bits = 32,
                                  .compression = imaging::kBmpBitFields,
                                  .info_bytes = kV4HeaderSize};
  const std::uint32_t width = layout.width;
  std::vector<std::uint8_t> file(imaging::kBmpHeadersBytes, 0);
  file.reserve(layout.FileBytes());
  imaging::PutBmpHeaders(layout, std::span<std::uint8_t, imaging::kBmpHeadersBytes>(file.data(), file.size()));
  auto put32 = [&](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  put32(0x00FF0000u);  // red, green, blue and alpha masks
  put32(0x0000FF00u);
  put32(0x000000FFu);
  put32(kAlphaMask);
  put32(kLcsSrgb);
  // Must run before any pixel is appended, since the headers announce the pixels at this offset.
  file.resize(layout.PixelOffset(), 0);  // end points and gammas
  // The last row goes first, as a bottom-up file wants. Four-byte pixels need no row padding.
  for (int y = argb.height() - 1; y >= 0; --y) {
    const auto* row = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
    for (std::uint32_t x = 0; x < width; ++x) {
      file.push_back(static_cast<std::uint8_t>(qBlue(row[x])));
      file.push_back(static_cast<std::uint8_t>(qGreen(row[x])));
      file.push_back(static_cast<std::uint8_t>(qRed(row[x])));
      file.push_back(static_cast<std::uint8_t>(qAlpha(row[x])));
    }
  }
  return file;
}

}  // namespace zun::ui::detail
