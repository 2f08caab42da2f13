/*
 * Encodes a picture as a 24-bit BMP in memory, then writes the finished bytes to the given path in
 * one call.
 */
#include "teletext/bitmap_file.h"

#include <cstdint>

#include "imaging/bmp_file.h"
#include "win/files.h"

namespace zun::teletext {

bool WriteBitmapFile(const QImage& image, const std::filesystem::path& path) {
  // Fixes 32 bits a pixel, so the scan lines can be read as QRgb whatever format came in.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const auto width = static_cast<std::uint32_t>(rgb.width());
  const auto height = static_cast<std::uint32_t>(rgb.height());
  const std::string file = imaging::EncodeBmp24(width, height, [&](std::uint32_t line, std::uint8_t* out) {
    const auto* pixels = reinterpret_cast<const QRgb*>(rgb.constScanLine(static_cast<int>(height - 1 - line)));
    for (std::uint32_t column = 0; column < width; ++column) {
      *out++ = static_cast<std::uint8_t>(qBlue(pixels[column]));
      *out++ = static_cast<std::uint8_t>(qGreen(pixels[column]));
      *out++ = static_cast<std::uint8_t>(qRed(pixels[column]));
    }
  });
  return win::ReplaceFileContents(path, file) == ERROR_SUCCESS;
}

}  // namespace zun::teletext
