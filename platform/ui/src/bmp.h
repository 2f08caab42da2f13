// Reads BMP files: 1, 4, 8, 24 and 32 bits per pixel, uncompressed (and 32-bit
// BI_BITFIELDS with the usual masks), bottom-up or top-down. A 32-bit file whose header
// (BITMAPV4HEADER or larger) names an alpha mask carries an alpha channel, which icons keep.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zun::ui::detail {

enum class BmpAlpha { Drop, Keep };

// The picture in Format_RGB32 (Format_ARGB32 when `alpha` is Keep and the file has an alpha
// channel), or nothing when the bytes are not a BMP file this reads.
std::optional<QImage> DecodeBmp(std::span<const std::uint8_t> file, BmpAlpha alpha = BmpAlpha::Drop);
// `picture` as a 32-bit bottom-up BMP file with a BITMAPV4HEADER naming its alpha mask.
std::vector<std::uint8_t> EncodeBmpWithAlpha(const QImage& picture);

}  // namespace zun::ui::detail
