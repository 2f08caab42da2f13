// Reads BMP files: 1, 4, 8, 24 and 32 bits per pixel, uncompressed (and 32-bit
// BI_BITFIELDS with the usual masks), bottom-up or top-down.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <span>

namespace zun::ui::detail {

// The picture in Format_RGB32, or nothing when the bytes are not a BMP file this reads.
std::optional<QImage> DecodeBmp(std::span<const std::uint8_t> file);

}  // namespace zun::ui::detail
