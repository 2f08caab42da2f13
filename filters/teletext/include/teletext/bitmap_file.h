// Writes a picture as a 24-bit bottom-up BMP file (rows padded to 4 bytes).
#pragma once

#include <QImage>
#include <filesystem>

namespace zun::teletext {

// False when the file cannot be created or written.
bool WriteBitmapFile(const QImage& image, const std::filesystem::path& path);

}  // namespace zun::teletext
