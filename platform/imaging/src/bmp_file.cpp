/*
 * Lays out a BMP file in memory and writes its headers field by field, lowest byte first.
 * EncodeBmp24 sizes a zero-filled string from the layout, has PutBmpHeaders fill the front, then
 * lets the caller's row writer fill each pixel row in place. Header values and pixel positions
 * come from the same BmpLayout, so it must be complete before either is written.
 */
#include "imaging/bmp_file.h"

namespace zun::imaging {
namespace {

constexpr std::uint16_t kBmpMagic = 0x4D42;  // "BM"

// Little-endian fields at a moving position.
class FieldWriter {
 public:
  // Keeps no end pointer: the caller provides the room, and the calls must follow the file's field
  // order.
  explicit FieldWriter(std::uint8_t* at) : at_(at) {}
  void Put16(std::uint32_t value) { Put(value, 2); }
  void Put32(std::uint32_t value) { Put(value, 4); }

 private:
  void Put(std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) *at_++ = static_cast<std::uint8_t>(value >> (8 * i));
  }
  std::uint8_t* at_;
};

}  // namespace

std::size_t BmpLayout::RowBytes() const {
  // Rounds up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, so 3 words or 12 bytes.
  return (std::size_t{width} * bits + 31) / 32 * 4;
}

std::size_t BmpLayout::ImageBytes() const {
  return RowBytes() * height;
}

std::size_t BmpLayout::PixelOffset() const {
  return kBmpFileHeaderBytes + info_bytes + std::size_t{4} * colours;
}

std::size_t BmpLayout::FileBytes() const {
  return PixelOffset() + ImageBytes();
}

void PutBmpHeaders(const BmpLayout& layout, std::span<std::uint8_t, kBmpHeadersBytes> out) {
  FieldWriter fields(out.data());
  fields.Put16(kBmpMagic);
  fields.Put32(static_cast<std::uint32_t>(layout.FileBytes()));
  fields.Put32(0);  // reserved
  fields.Put32(static_cast<std::uint32_t>(layout.PixelOffset()));
  fields.Put32(layout.info_bytes);
  fields.Put32(layout.width);
  fields.Put32(layout.height);  // positive: bottom row first
  fields.Put16(1);              // planes
  fields.Put16(layout.bits);
  fields.Put32(layout.compression);
  fields.Put32(static_cast<std::uint32_t>(layout.ImageBytes()));
  fields.Put32(layout.pels_per_metre);
  fields.Put32(layout.pels_per_metre);
  fields.Put32(layout.colours);  // colours used
  fields.Put32(0);               // all of them important
}

std::string EncodeBmp24(std::uint32_t width, std::uint32_t height, const BmpRowWriter& row) {
  const BmpLayout layout{.width = width, .height = height};
  std::string file(layout.FileBytes(), '\0');
  auto* bytes = reinterpret_cast<std::uint8_t*>(file.data());
  PutBmpHeaders(layout, std::span<std::uint8_t, kBmpHeadersBytes>(bytes, kBmpHeadersBytes));
  for (std::uint32_t line = 0; line < height; ++line)
    row(line, bytes + layout.PixelOffset() + layout.RowBytes() * line);
  return file;
}

}  // namespace zun::imaging
