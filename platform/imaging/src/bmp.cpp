// BMP files: BITMAPFILEHEADER, a 40-byte (or larger) info header, the colour table and
// uncompressed or run-length rows of 1, 4, 8, 16, 24 or 32 bits; 16 and 32 bits (5-5-5, or
// any channel masks given as bit fields) load as 24.
#include <bit>
#include <cstring>

#include "imaging/bmp_file.h"
#include "raster.h"

namespace zun::imaging {
namespace {

// Turns the bytes of a BMP file into a `Raster` and a `Raster` back into file bytes, all in
// memory. `ReadLayout` checks the headers and fills a `FileLayout`, which both the probe and the
// decoder start from, so they agree on size and depth. The decoder then checks the layout against
// the file's length, allocates, fills the palette, and either hands the rows to `DecodeRunLength`
// or copies or converts them one by one. Rasters hold their rows bottom first with padding, as BMP
// files do, so encoding needs no reordering.
constexpr std::size_t kFileHeaderBytes = kBmpFileHeaderBytes;
constexpr std::size_t kInfoHeaderBytes = kBmpInfoHeaderBytes;
// 72 / 0.0254 is 2834.6, rounded up.
constexpr std::uint32_t kPelsPerMetre72Dpi = 2835;
constexpr std::uint16_t kBmpMagic = 0x4D42;  // "BM"
constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionRle8 = 1;
constexpr std::uint32_t kCompressionRle4 = 2;
constexpr std::uint32_t kCompressionBitFields = 3;
// The red, green and blue masks follow the 40 bytes of the info header: inside the larger
// headers, or behind a 40-byte one.
constexpr std::size_t kMasksBytes = 12;

// Built byte by byte, so neither alignment nor the machine's byte order matters; the caller must
// make sure four bytes are there. Each byte is widened before its shift, as a plain int could
// overflow at 24.
std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint16_t Le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// What the headers of a file read say.
struct FileLayout {
  long width;
  long height;  // absolute
  bool top_down;
  int file_bits;
  std::uint32_t compression;
  // As the file gives it, without the 14 bytes of the file header; the colour table starts behind
  // it.
  std::size_t header_bytes;
  // Counted from the start of the file.
  std::size_t offset;
  // Zero above 8 bits per pixel.
  std::size_t colours;
  std::uint32_t masks[3];  // red, green, blue of 16 and 32-bit pixels
};

// One channel of a 16 or 32-bit pixel scaled to 8 bits.
std::uint8_t Channel(std::uint32_t pixel, std::uint32_t mask) {
  // Without this a zero mask would shift by 32 and then divide by zero.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const std::uint32_t top = mask >> shift;
  const std::uint32_t value = (pixel & mask) >> shift;
  // Scales so that a full channel gives 255. With mask 0x03E0 the shift is 5 and `top` 31, so a
  // value of 16 becomes 16 * 255 / 31 = 131. The product is 64 bits wide because a broad mask
  // would overflow 32.
  return static_cast<std::uint8_t>(std::uint64_t{value} * 255 / top);
}

// Checks the header fields against each other, and the header sizes against the file. The row
// offset and colour table are only recorded; `DecodeBmp` holds them against the file's length
// before using them.
int ReadLayout(Bytes bytes, FileLayout* layout) {
  if (bytes.size() < kFileHeaderBytes + kInfoHeaderBytes || Le16(bytes.data()) != kBmpMagic) return IMAGE_BAD_FORMAT;
  const std::uint8_t* info = bytes.data() + kFileHeaderBytes;
  layout->header_bytes = Le32(info);
  // The upper bound also keeps `bytes.size() - table` in `DecodeBmp` from wrapping below zero.
  if (layout->header_bytes < kInfoHeaderBytes || layout->header_bytes > bytes.size() - kFileHeaderBytes) {
    return IMAGE_BAD_FORMAT;
  }
  const auto width = static_cast<std::int32_t>(Le32(info + 4));
  const auto height = static_cast<std::int32_t>(Le32(info + 8));
  layout->file_bits = Le16(info + 14);
  layout->compression = Le32(info + 16);
  if (layout->compression != kCompressionNone && layout->compression != kCompressionRle8 &&
      layout->compression != kCompressionRle4 && layout->compression != kCompressionBitFields) {
    return IMAGE_BAD_FORMAT;
  }
  // INT32_MIN has no positive counterpart in 32 bits, so it could not be negated below.
  if (width <= 0 || height == 0 || height == INT32_MIN) return IMAGE_BAD_FORMAT;
  layout->width = width;
  layout->height = height < 0 ? -static_cast<long>(height) : height;
  layout->top_down = height < 0;
  const int bits = layout->file_bits;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return IMAGE_BAD_DEPTH;
  const std::uint32_t used = Le32(info + 32);
  // A count of zero or one too large for the depth means a full table: at 8 bits, 0 and 300 both
  // give 256, while 16 stays 16.
  layout->colours = bits <= 8 ? (used != 0 && used < (1u << bits) ? used : (1u << bits)) : 0;
  layout->offset = Le32(bytes.data() + 10);
  if ((layout->compression == kCompressionRle8 && bits != 8) ||
      (layout->compression == kCompressionRle4 && bits != 4) ||
      (layout->compression == kCompressionBitFields && bits != 16 && bits != 32)) {
    return IMAGE_BAD_FORMAT;
  }
  if (layout->compression == kCompressionBitFields) {
    // The length check at the top covers only 40 bytes of info header, and the masks reach to the
    // 52nd.
    if (bytes.size() - kFileHeaderBytes < kInfoHeaderBytes + kMasksBytes) return IMAGE_BAD_FORMAT;
    for (int i = 0; i < 3; ++i) layout->masks[i] = Le32(info + kInfoHeaderBytes + 4 * i);
  } else if (bits == 16) {
    layout->masks[0] = 0x7C00;
    layout->masks[1] = 0x03E0;
    layout->masks[2] = 0x001F;
  } else {
    // Also set for 24 bits and below, where the masks are not used.
    layout->masks[0] = 0x00FF0000;
    layout->masks[1] = 0x0000FF00;
    layout->masks[2] = 0x000000FF;
  }
  return IMAGE_OK;
}

// Run-length coded rows of 8 or 4 bits, bottom row first: (count, index) runs, and after a
// zero byte an end of line (0), the end (1), a move (2, dx, dy) or literal indices.
int DecodeRunLength(Bytes bytes, const FileLayout& layout, Raster* raster) {
  const int bits = layout.file_bits;
  std::size_t at = layout.offset;
  long x = 0;
  long y = 0;  // from the bottom
  // Pixels outside the picture are dropped but still advance `x`, so a run that is too long is cut
  // at the right edge and does not spill into the next row.
  auto put = [&](int index) {
    if (x < raster->width && y < raster->height) {
      SetIndex(raster->rows.data() + raster->RowBytes() * static_cast<std::size_t>(y), x, bits, index);
    }
    ++x;
  };
  // Each code takes two bytes. Data that ends without an end code still counts as success, and so
  // does reaching the last row.
  while (at + 1 < bytes.size() && y < raster->height) {
    const std::uint8_t count = bytes[at];
    const std::uint8_t value = bytes[at + 1];
    at += 2;
    if (count > 0) {
      // At 4 bits the byte holds two indices used in turn: count 5 with 0x3A gives 3, 10, 3, 10,
      // 3.
      for (int i = 0; i < count; ++i) put(bits == 8 ? value : (i % 2 == 0 ? value >> 4 : value & 0x0F));
      continue;
    }
    if (value == 0) {
      x = 0;
      ++y;
    } else if (value == 1) {
      return IMAGE_OK;
    } else if (value == 2) {
      if (at + 1 >= bytes.size()) return IMAGE_BAD_FORMAT;
      // A move may leave the picture: `put` then drops the pixels, and the loop ends once `y`
      // passes the last row.
      x += bytes[at];
      y += bytes[at + 1];
      at += 2;
    } else {
      // Two 4-bit indices share a byte, rounded up: 5 literals take 3 bytes, and the alignment
      // below skips 4.
      const std::size_t literal_bytes = bits == 8 ? value : (value + 1u) / 2;
      // `at` is at most the size here, so the subtraction cannot wrap.
      if (literal_bytes > bytes.size() - at) return IMAGE_BAD_FORMAT;
      for (int i = 0; i < value; ++i) {
        const std::uint8_t b = bytes[at + (bits == 8 ? static_cast<std::size_t>(i) : static_cast<std::size_t>(i / 2))];
        put(bits == 8 ? b : (i % 2 == 0 ? b >> 4 : b & 0x0F));
      }
      at += (literal_bytes + 1) & ~std::size_t{1};  // runs of literals are word aligned
    }
  }
  return IMAGE_OK;
}

}  // namespace

// Reports the depth the decoder will produce, so an image allocated from this answer matches: 16
// and 32 bits are given as 24, with no colours.
int ProbeBmp(Bytes bytes, ImageFileInfo* info) {
  FileLayout layout{};
  if (const int result = ReadLayout(bytes, &layout); result != IMAGE_OK) return result;
  info->width = layout.width;
  info->length = layout.height;
  info->bits_per_pixel = layout.file_bits > 8 ? 24 : layout.file_bits;
  info->colours = static_cast<int>(layout.colours);
  return IMAGE_OK;
}

// Length checks come before the allocation, so a header promising more than the file holds costs
// no memory. A failure after it can leave the raster partly filled.
int DecodeBmp(Bytes bytes, Raster* raster) {
  FileLayout layout{};
  if (const int result = ReadLayout(bytes, &layout); result != IMAGE_OK) return result;
  const int bits = layout.file_bits > 8 ? 24 : layout.file_bits;
  if (!FitsLimits(layout.width, layout.height, bits)) return IMAGE_NO_MEMORY;
  const std::size_t file_stride = Stride(layout.width, layout.file_bits);
  const std::size_t table = kFileHeaderBytes + layout.header_bytes;
  // The offset check must precede the subtractions of `layout.offset` below, which would otherwise
  // wrap.
  if (layout.colours * 4 > bytes.size() - table || layout.offset > bytes.size()) return IMAGE_BAD_FORMAT;
  const bool coded = layout.compression == kCompressionRle8 || layout.compression == kCompressionRle4;
  // Padding counts too: 3 x 2 pixels at 24 bits need two rows of 12 bytes.
  if (!coded && file_stride * static_cast<std::size_t>(layout.height) > bytes.size() - layout.offset) {
    return IMAGE_BAD_FORMAT;
  }
  // A coded picture of more pixels than its bytes can describe (a run codes at most 255).
  if (coded && static_cast<std::size_t>(layout.width) / 255 * static_cast<std::size_t>(layout.height) >
                   bytes.size() - layout.offset) {
    return IMAGE_BAD_FORMAT;
  }
  if (!raster->Allocate(layout.width, layout.height, bits)) return IMAGE_NO_MEMORY;
  for (std::size_t i = 0; i < layout.colours; ++i) {
    const std::uint8_t* entry = bytes.data() + table + 4 * i;
    raster->palette[i] = ImageColour{entry[0], entry[1], entry[2], 0};
  }
  if (coded) {
    // The run decoder counts its rows from the bottom only.
    if (layout.top_down) return IMAGE_BAD_FORMAT;
    return DecodeRunLength(bytes, layout, raster);
  }
  for (long y = 0; y < layout.height; ++y) {
    // File row y counted from the bottom (or from the top for a top-down file).
    const std::uint8_t* from = bytes.data() + layout.offset + file_stride * static_cast<std::size_t>(y);
    std::uint8_t* to =
        layout.top_down ? raster->TopRow(y) : raster->rows.data() + raster->RowBytes() * static_cast<std::size_t>(y);
    if (layout.file_bits == 16 || layout.file_bits == 32) {
      const int bytes_per_pixel = layout.file_bits / 8;
      for (long x = 0; x < layout.width; ++x) {
        const std::uint8_t* at = from + bytes_per_pixel * x;
        const std::uint32_t pixel = bytes_per_pixel == 2 ? Le16(at) : Le32(at);
        // Pixels are stored blue, green, red, while the masks are kept red first, hence the
        // reversed indices.
        to[3 * x] = Channel(pixel, layout.masks[2]);
        to[3 * x + 1] = Channel(pixel, layout.masks[1]);
        to[3 * x + 2] = Channel(pixel, layout.masks[0]);
      }
    } else {
      // At these depths the raster has the file's own depth and padding, so a row can be copied
      // whole.
      std::memcpy(to, from, raster->RowBytes());
    }
  }
  return IMAGE_OK;
}

int EncodeBmp(const Raster& raster, std::string* out) {
  const BmpLayout layout{.width = static_cast<std::uint32_t>(raster.width),
                         .height = static_cast<std::uint32_t>(raster.height),
                         .bits = static_cast<std::uint16_t>(raster.bits),
                         .colours = static_cast<std::uint32_t>(raster.palette.size()),
                         .pels_per_metre = kPelsPerMetre72Dpi};
  out->assign(layout.PixelOffset(), '\0');
  // Must come before any pointer into the string is taken, as growing may move the buffer; it also
  // spares the append at the end a second allocation.
  out->reserve(layout.FileBytes());
  PutBmpHeaders(layout, std::span<std::uint8_t, kBmpHeadersBytes>(reinterpret_cast<std::uint8_t*>(out->data()),
                                                                  kBmpHeadersBytes));
  // The default info header is 40 bytes, so the table follows the headers directly; 256 colours
  // fill 1024 bytes.
  char* table = out->data() + kBmpHeadersBytes;
  for (const ImageColour& c : raster.palette) {
    *table++ = static_cast<char>(c.blue);
    *table++ = static_cast<char>(c.green);
    *table++ = static_cast<char>(c.red);
    *table++ = 0;
  }
  out->append(reinterpret_cast<const char*>(raster.rows.data()), raster.rows.size());
  return IMAGE_OK;
}

}  // namespace zun::imaging
