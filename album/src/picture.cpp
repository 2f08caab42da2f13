/*
 * Reads picture files through the image library into Picture blocks, a header with its colour
 * table plus padded bottom-up rows, and converts those blocks to top-down 32-bit pixels or back
 * into a library image. LoadPicture and LoadThumbnailSource both go through PictureOfImage, which
 * copies everything out, so the library's image can be freed straight afterwards. ToTopDownRgb32
 * decodes all accepted depths, and ToImage leans on it for pixels the library cannot take
 * directly. RowStride supplies the row length on both sides of these copies, so a change to its
 * padding affects each of them.
 */
#include "album/picture.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "win/files.h"
#include "win/paths.h"

namespace zun::album {
namespace {

constexpr DWORD kMasksSize = 12;
// The 5-6-5 layout of 16-bit pixels: bit fields, a header of exactly the info header and
// three masks, and these masks.
constexpr DWORD kRed565 = 0xF800;
constexpr DWORD kGreen565 = 0x07E0;
constexpr DWORD kBlue565 = 0x001F;

// Assembles the value byte by byte, so neither the alignment of p nor the byte order of the host
// matters. The top byte is widened to DWORD first, because 0x80 or more shifted by 24 would not
// fit a signed int.
DWORD Le32(const BYTE* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24);
}
WORD Le16(const BYTE* p) {
  return static_cast<WORD>(p[0] | (p[1] << 8));
}

bool IsDepth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

HeaderBlock NewHeader(DWORD size) {
  return HeaderBlock(static_cast<ImageHeaderBmp*>(AllocImageHeaderBmp(size)));
}
BitsBlock NewBits(DWORD size) {
  return BitsBlock(static_cast<ImageBmp*>(AllocImageBmp(size)));
}

// The masks lie directly behind the info header, so the length has to be checked before they are
// read. Any other set of masks gives false, and ToTopDownRgb32 then reads 16-bit pixels as 5-5-5.
bool Is565(const ImageHeaderBmp& header, DWORD header_length) {
  if (header.biCompression != kImageCompressionBitFields || header_length != kImageInfoHeaderSize + kMasksSize) {
    return false;
  }
  const BYTE* masks = reinterpret_cast<const BYTE*>(&header) + kImageInfoHeaderSize;
  return Le32(masks) == kRed565 && Le32(masks + 4) == kGreen565 && Le32(masks + 8) == kBlue565;
}

}  // namespace

PictureKind IsPictureFile(const std::string& name) {
  // A shorter name would make size() - 4 wrap around. Only the last four characters count, so
  // "a.jpg" is Jpeg while "a.jpeg", whose tail is "jpeg" without the dot, is None.
  if (name.size() < 4) return PictureKind::None;
  const std::string_view tail(name.data() + name.size() - 4, 4);
  if (zun::win::EqualsIgnoreCase(tail, ".BMP")) return PictureKind::Bmp;
  if (zun::win::EqualsIgnoreCase(tail, ".JPG")) return PictureKind::Jpeg;
  if (zun::win::EqualsIgnoreCase(tail, ".TIF")) return PictureKind::Tiff;
  if (zun::win::EqualsIgnoreCase(tail, ".PCX")) return PictureKind::Pcx;
  return PictureKind::None;
}

DWORD RowStride(LONG width, int bit_count) {
  // Rounds the bits of a row up to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 +
  // 31) / 32 is 4, and the row takes 16 bytes for 15 bytes of pixels. The product is formed in 64
  // bits so that a wide row cannot overflow it.
  return static_cast<DWORD>(((static_cast<std::int64_t>(width) * bit_count + 31) / 32) * 4);
}

// Up to 8 bits the full table of the depth is counted, whatever number of colours the header
// itself declares. Deeper pictures have no table, only the three masks when they use bit fields.
DWORD CacheHeaderSize(const ImageHeaderBmp& header) {
  switch (header.biBitCount) {
    case 1:
      return kImageInfoHeaderSize + 2 * 4;
    case 4:
      return kImageInfoHeaderSize + 16 * 4;
    case 8:
      return kImageInfoHeaderSize + 256 * 4;
    default:
      return header.biCompression == kImageCompressionBitFields ? kImageInfoHeaderSize + kMasksSize
                                                                : kImageInfoHeaderSize;
  }
}

Picture Picture::Clone() const {
  Picture copy;
  if (!*this) return copy;
  copy.header = NewHeader(header_size);
  copy.bits = NewBits(bits_size);
  // The check comes before the copying, so a failed allocation yields an empty Picture and never a
  // half-filled one.
  if (!copy) return Picture{};
  std::memcpy(copy.header.get(), header.get(), header_size);
  std::memcpy(copy.bits.get(), bits.get(), bits_size);
  copy.header_length = header_length;
  copy.header_size = header_size;
  copy.bits_size = bits_size;
  return copy;
}

namespace {

// The library's image in Imagora's blocks: the info header with its colour table, and the
// padded rows.
std::optional<Picture> PictureOfImage(const ImageDescriptor& image) {
  const ImageInfoHeader& header = *image.header;
  const int bits = header.biBitCount;
  // One table entry of four bytes for each possible index, so 4 bits give 16 entries; deeper
  // pixels hold their colours themselves.
  const DWORD table_entries = bits <= 8 ? (1u << bits) : 0;
  Picture picture;
  picture.header_length = kImageInfoHeaderSize + 4 * table_entries;
  picture.header_size = picture.header_length;
  picture.bits_size = CalcSizeBmp(header.biWidth, header.biHeight, bits);
  picture.header = NewHeader(picture.header_size);
  picture.bits = NewBits(picture.bits_size);
  if (!picture) return std::nullopt;
  std::memcpy(picture.header.get(), &header, kImageInfoHeaderSize);
  if (table_entries > 0 && image.palette != nullptr) {
    // The library may deliver fewer colours than the table has room for, or more. The smaller
    // number is copied, and a negative count is taken as zero before it becomes unsigned.
    const DWORD entries = std::min<DWORD>(table_entries, static_cast<DWORD>(std::max(image.colours, 0)));
    std::memcpy(reinterpret_cast<BYTE*>(picture.header.get()) + kImageInfoHeaderSize, image.palette, 4 * entries);
  }
  // Counts the padded rows exactly, 3 rows of 16 bytes being 48. The block sized by CalcSizeBmp
  // must hold at least this much for the copy below.
  const DWORD rows_bytes = RowStride(header.biWidth, bits) * static_cast<DWORD>(header.biHeight);
  picture.header->biSizeImage = rows_bytes;
  std::memcpy(picture.bits.get(), image.buffer, rows_bytes);
  return picture;
}

}  // namespace

std::optional<Picture> LoadPicture(const std::string& windows_path, PictureKind kind, Undecoded undecoded) {
  struct Reader {
    int (*info)(const char*, ImageFileInfo*);
    int (*load)(const char*, ImageDescriptor*);
  };
  Reader reader{};
  switch (kind) {
    case PictureKind::Bmp:
      reader = {bmpinfo, loadbmp};
      break;
    case PictureKind::Jpeg:
      reader = {jpeginfo, loadjpg};
      break;
    case PictureKind::Tiff:
      reader = {tiffinfo, loadtif};
      break;
    case PictureKind::Pcx:
      reader = {pcxinfo, loadpcx};
      break;
    default:
      return std::nullopt;
  }
  ImageFileInfo file_info{};
  // The file's size and depth are needed first, because the image that the loader fills is
  // allocated from them.
  if (reader.info(windows_path.c_str(), &file_info) != IMAGE_OK) return std::nullopt;
  ImageDescriptor image{};
  if (allocimage(&image, file_info.width, file_info.length, file_info.bits_per_pixel) != IMAGE_OK) {
    return std::nullopt;
  }
  std::optional<Picture> result;
  const bool decoded = reader.load(windows_path.c_str(), &image) == IMAGE_OK;
  // With Undecoded::kBlank a file whose header was read but whose pixels failed still gives a
  // picture of the right size. Otherwise a failed load leaves result empty.
  if (decoded || undecoded == Undecoded::kBlank) result = PictureOfImage(image);
  freeimage(&image);
  return result;
}

std::optional<ThumbnailSource> LoadThumbnailSource(const std::string& windows_path, PictureKind kind, LONG whole_side) {
  if (kind == PictureKind::Jpeg) {
    // The decoder makes a smaller picture directly; one that it would not reduce below
    // whole_side + 1 pixels each way comes whole, as thumbnails of small pictures are.
    ImageDescriptor image{};
    ImageFileInfo info{};
    // On success the size and depth returned come from info and not from the picture, which may be
    // a reduced one.
    if (loadjpgreduced(windows_path.c_str(), whole_side + 1, whole_side + 1, &image, &info) == IMAGE_OK) {
      std::optional<Picture> picture = PictureOfImage(image);
      freeimage(&image);
      if (!picture) return std::nullopt;
      return ThumbnailSource{std::move(*picture), info.width, info.length, info.bits_per_pixel};
    }
    // A header the reduced reading refuses, or pixels it cannot decode: the whole reading
    // tells the two apart.
  }
  std::optional<Picture> picture = LoadPicture(windows_path, kind, Undecoded::kBlank);
  if (!picture) return std::nullopt;
  // These are read before the picture is moved: the braces below are evaluated from left to right,
  // so afterwards it would already have been emptied.
  const LONG width = picture->Width();
  const LONG height = picture->Height();
  const int bits = picture->BitCount();
  return ThumbnailSource{std::move(*picture), width, height, bits};
}

// The area is given in top-down coordinates and clipped to the picture, and the result holds just
// the clipped part. An area from -10 to 50 across and 0 to 20 down in a 40 by 30 picture gives 40
// * 20 = 800 values. Null bits, an unknown depth, a size that is not positive or an area outside
// the picture give an empty vector.
std::vector<DWORD> ToTopDownRgb32(const ImageHeaderBmp& header, DWORD header_length, const BYTE* bits,
                                  const RECT& area) {
  const LONG width = header.biWidth;
  const LONG height = header.biHeight;
  const int depth = header.biBitCount;
  if (bits == nullptr || width <= 0 || height <= 0 || !IsDepth(depth)) return {};
  const LONG left = std::max<LONG>(area.left, 0);
  const LONG top = std::max<LONG>(area.top, 0);
  const LONG right = std::min<LONG>(area.right, width);
  const LONG bottom = std::min<LONG>(area.bottom, height);
  if (left >= right || top >= bottom) return {};
  const DWORD stride = RowStride(width, depth);
  const BYTE* table = reinterpret_cast<const BYTE*>(&header) + kImageInfoHeaderSize;
  // Bounds the table by what the header really holds. The max keeps the unsigned subtraction from
  // wrapping when header_length is too short, and an index past the last entry comes out black.
  const DWORD table_entries =
      depth <= 8
          ? std::min<DWORD>(1u << depth, (std::max(header_length, kImageInfoHeaderSize) - kImageInfoHeaderSize) / 4)
          : 0;
  const bool five_six_five = depth == 16 && Is565(header, header_length);
  const LONG out_width = right - left;
  std::vector<DWORD> out(static_cast<std::size_t>(out_width) * static_cast<std::size_t>(bottom - top));
  for (LONG y = top; y < bottom; ++y) {
    // Rows are stored bottom-up: with a height of 10, y = 0 is read from stored row 9.
    const BYTE* row = bits + static_cast<std::size_t>(height - 1 - y) * stride;
    DWORD* target = out.data() + static_cast<std::size_t>(y - top) * static_cast<std::size_t>(out_width);
    for (LONG x = left; x < right; ++x) {
      BYTE r = 0;
      BYTE g = 0;
      BYTE b = 0;
      if (depth <= 8) {
        int index = 0;
        if (depth == 8) index = row[x];
        // The left pixel of a pair is in the high half of the byte, so x = 5 takes the low half of
        // byte 2.
        if (depth == 4) index = (x & 1) != 0 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, bit 5.
        if (depth == 1) index = (row[x >> 3] >> (7 - (x & 7))) & 1;
        if (static_cast<DWORD>(index) < table_entries) {
          b = table[4 * index];
          g = table[4 * index + 1];
          r = table[4 * index + 2];
        }
      } else if (depth == 16) {
        const WORD v = Le16(row + 2 * x);
        if (five_six_five) {
          // Each channel is moved to the top of its byte and the low bits stay zero, so 0xFFFF
          // becomes F8, FC, F8 and not full white.
          r = static_cast<BYTE>((v >> 8) & 0xF8);
          g = static_cast<BYTE>((v >> 3) & 0xFC);
        } else {
          r = static_cast<BYTE>((v >> 7) & 0xF8);
          g = static_cast<BYTE>((v >> 2) & 0xF8);
        }
        b = static_cast<BYTE>((v << 3) & 0xFF);
      } else {
        // Steps by 3 or 4 bytes; the fourth byte of a 32-bit pixel is skipped.
        const BYTE* pixel = row + static_cast<std::size_t>(x) * (depth / 8);
        b = pixel[0];
        g = pixel[1];
        r = pixel[2];
      }
      target[x - left] = (static_cast<DWORD>(r) << 16) | (static_cast<DWORD>(g) << 8) | b;
    }
  }
  return out;
}

std::vector<DWORD> ToTopDownRgb32(const ImageHeaderBmp& header, DWORD header_length, const BYTE* bits) {
  return ToTopDownRgb32(header, header_length, bits, RECT{0, 0, header.biWidth, header.biHeight});
}

std::vector<DWORD> ToTopDownRgb32(const Picture& picture) {
  if (!picture) return {};
  return ToTopDownRgb32(*picture.header, picture.header_length, picture.bits.get());
}

// On IMAGE_OK the image has been allocated here and is the caller's to free.
int ToImage(const Picture& picture, ImageDescriptor& image) {
  if (!picture) return IMAGE_BAD_ARGUMENT;
  const LONG width = picture.Width();
  const LONG height = picture.Height();
  const int depth = picture.BitCount();
  if (depth == 1 || depth == 4 || depth == 8 || depth == 24) {
    const int result = allocimage(&image, width, height, depth);
    if (result != IMAGE_OK) return result;
    // Exactly the padded rows of the target, and only the info header with its palette.
    std::memcpy(image.buffer, picture.bits.get(), RowStride(width, depth) * static_cast<std::size_t>(height));
    const DWORD entries =
        depth <= 8 ? std::min<DWORD>(1u << depth, (picture.header_length - kImageInfoHeaderSize) / 4) : 0;
    if (entries > 0 && image.palette != nullptr) {
      std::memcpy(image.palette, reinterpret_cast<const BYTE*>(picture.header.get()) + kImageInfoHeaderSize,
                  4 * entries);
    }
    return IMAGE_OK;
  }
  // Deeper pixels than the library keeps go over as 24 bits.
  const std::vector<DWORD> rgb = ToTopDownRgb32(picture);
  // The decoder returns nothing for a depth or size it does not accept, which is caught before
  // anything is allocated.
  if (rgb.empty()) return IMAGE_BAD_DEPTH;
  const int result = allocimage(&image, width, height, 24);
  if (result != IMAGE_OK) return result;
  const DWORD stride = RowStride(width, 24);
  for (LONG y = 0; y < height; ++y) {
    // Turns the top-down pixels back into bottom-up rows, with blue in the first byte.
    BYTE* row = image.buffer + static_cast<std::size_t>(height - 1 - y) * stride;
    for (LONG x = 0; x < width; ++x) {
      const DWORD pixel = rgb[static_cast<std::size_t>(y) * width + x];
      row[3 * x] = static_cast<BYTE>(pixel);
      row[3 * x + 1] = static_cast<BYTE>(pixel >> 8);
      row[3 * x + 2] = static_cast<BYTE>(pixel >> 16);
    }
  }
  return IMAGE_OK;
}

}  // namespace zun::album
