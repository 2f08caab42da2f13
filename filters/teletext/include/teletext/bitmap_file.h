// Writes a picture as a 24-bit bottom-up BMP file (rows padded to 4 bytes).
#pragma once

#include <QImage>
#include <filesystem>

namespace zun::teletext {

// The file is replaced whole (win/files.h), so a failed write leaves the old file or none;
// false when it cannot be written.
bool WriteBitmapFile(const QImage& image, const std::filesystem::path& path);

}  // namespace zun::teletext
