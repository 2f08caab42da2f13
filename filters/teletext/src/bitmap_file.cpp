#include "teletext/bitmap_file.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace zun::teletext {
namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint16_t kBitsPerPixel = 24;

void Put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

}  // namespace

bool WriteBitmapFile(const QImage& image, const std::filesystem::path& path) {
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  const uint32_t width = static_cast<uint32_t>(rgb.width());
  const uint32_t height = static_cast<uint32_t>(rgb.height());
  const uint32_t stride = (width * 3 + 3) & ~3u;
  const uint32_t image_size = stride * height;
  std::vector<uint8_t> out;
  out.reserve(kFileHeaderSize + kInfoHeaderSize + image_size);
  out.push_back('B');
  out.push_back('M');
  Put32(out, image_size + kFileHeaderSize + kInfoHeaderSize);
  Put32(out, 0);
  Put32(out, kFileHeaderSize + kInfoHeaderSize);
  Put32(out, kInfoHeaderSize);
  Put32(out, width);
  Put32(out, height);
  Put16(out, 1);
  Put16(out, kBitsPerPixel);
  Put32(out, 0);  // no compression
  Put32(out, image_size);
  for (int i = 0; i < 4; ++i) Put32(out, 0);
  for (int row = static_cast<int>(height) - 1; row >= 0; --row) {
    const auto* pixels = reinterpret_cast<const QRgb*>(rgb.constScanLine(row));
    for (uint32_t column = 0; column < width; ++column) {
      out.push_back(static_cast<uint8_t>(qBlue(pixels[column])));
      out.push_back(static_cast<uint8_t>(qGreen(pixels[column])));
      out.push_back(static_cast<uint8_t>(qRed(pixels[column])));
    }
    out.resize(out.size() + (stride - width * 3), 0);
  }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return false;
  file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
  return static_cast<bool>(file);
}

}  // namespace zun::teletext
