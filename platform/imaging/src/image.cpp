// The image descriptor, the raster helpers and the C exports.
#include <cstring>
#include <new>
#include <string>

#include "raster.h"
#include "win/files.h"
#include "win/paths.h"

namespace zun::imaging {

std::size_t Stride(long width, int bits) {
  // Rows are padded to 4 bytes: 10 pixels of 4 bits are 40 bits, (40 + 31) / 32 = 2 words, so 8
  // bytes.
  return ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32) * 4;
}

bool IsSupportedDepth(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 24;
}

// The sides are checked before Stride runs, so a negative width is never cast to a huge unsigned
// one. The last test bounds the bytes of all rows together, not of one row.
bool FitsLimits(long width, long height, int bits) {
  if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || !IsSupportedDepth(bits)) return false;
  return Stride(width, bits) * static_cast<std::size_t>(height) <= kMaxRowBytes;
}

// Leaves the raster unchanged when the limits refuse the size. Otherwise old contents are replaced
// by zeroed rows, and running out of memory throws std::bad_alloc, which callers have to catch.
bool Raster::Allocate(long w, long h, int depth) {
  if (!FitsLimits(w, h, depth)) return false;
  width = w;
  height = h;
  bits = depth;
  rows.assign(Stride(w, depth) * static_cast<std::size_t>(h), 0);
  // The palette gets 2, 16 or 256 black entries by depth and stays empty at 24 bits, so an empty
  // palette marks true colour in the copies below.
  palette.assign(depth <= 8 ? std::size_t{1} << depth : 0, ImageColour{0, 0, 0, 0});
  return true;
}

// The leftmost pixel sits in the highest bits. At 1 bit, x = 10 is byte 1 shifted right by 5; at 4
// bits, even x takes the high half. Not meant for 24-bit rows, which hold no indexes.
int IndexAt(const std::uint8_t* row, long x, int bits) {
  switch (bits) {
    case 1:
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4:
      return (x & 1) != 0 ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    default:
      return row[x];
  }
}

// The counterpart of IndexAt. Below 8 bits it rewrites only the pixel's own bits, so neighbours in
// the same byte survive, and it drops index bits that don't fit.
void SetIndex(std::uint8_t* row, long x, int bits, int index) {
  switch (bits) {
    case 1: {
      const std::uint8_t mask = static_cast<std::uint8_t>(0x80 >> (x & 7));
      row[x >> 3] = static_cast<std::uint8_t>((row[x >> 3] & ~mask) | ((index & 1) != 0 ? mask : 0));
      break;
    }
    case 4:
      if ((x & 1) != 0) {
        row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & 0xF0) | (index & 0x0F));
      } else {
        row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & 0x0F) | ((index & 0x0F) << 4));
      }
      break;
    default:
      row[x] = static_cast<std::uint8_t>(index);
  }
}

void SetGreyPalette(Raster& raster) {
  const std::size_t count = raster.palette.size();
  for (std::size_t i = 0; i < count; ++i) {
    // Spreads the levels evenly from 0 to 255: 2 entries give 0 and 255, 16 entries go up in steps
    // of 17, and with 256 each level equals its index. The count test avoids dividing by zero for
    // a single entry.
    const auto level = static_cast<BYTE>(count > 1 ? i * 255 / (count - 1) : 0);
    raster.palette[i] = ImageColour{level, level, level, 0};
  }
}

namespace {

// Gatekeeper for descriptors handed in by callers. A missing palette is accepted, but
// bytes_per_row must equal the computed stride, because the copies below treat the buffer as one
// block of stride times height. The real size of the buffer can't be checked here.
bool IsValidImage(const ImageDescriptor* image) {
  if (image == nullptr || image->buffer == nullptr || image->header == nullptr) return false;
  const ImageInfoHeader& header = *image->header;
  if (!FitsLimits(header.biWidth, header.biHeight, header.biBitCount)) return false;
  return image->bytes_per_row == static_cast<LONG>(Stride(header.biWidth, header.biBitCount));
}

}  // namespace

// Copies the caller's picture into a raster of its own. If a low-depth image has no palette, the
// raster keeps the black entries from Allocate.
int FromImage(const ImageDescriptor* image, Raster* raster) {
  if (!IsValidImage(image)) return IMAGE_BAD_ARGUMENT;
  const ImageInfoHeader& header = *image->header;
  try {
    if (!raster->Allocate(header.biWidth, header.biHeight, header.biBitCount)) return IMAGE_NO_MEMORY;
    std::memcpy(raster->rows.data(), image->buffer, raster->rows.size());
    if (!raster->palette.empty() && image->palette != nullptr) {
      // Copies the full 2, 16 or 256 entries for the depth, whatever the descriptor's colour count
      // says, so the caller's palette must be that long.
      std::memcpy(raster->palette.data(), image->palette, raster->palette.size() * sizeof(ImageColour));
    }
  } catch (const std::bad_alloc&) {
    return IMAGE_NO_MEMORY;
  }
  return IMAGE_OK;
}

// The descriptor must already have exactly the raster's width, height and depth; nothing is scaled
// or reallocated. Equal geometry means equal strides, so a single copy moves all rows.
int ToImage(const Raster& raster, ImageDescriptor* image) {
  if (!IsValidImage(image)) return IMAGE_BAD_ARGUMENT;
  if (image->header->biWidth != raster.width || image->header->biHeight != raster.height ||
      image->header->biBitCount != raster.bits) {
    return IMAGE_BAD_SIZE;
  }
  std::memcpy(image->buffer, raster.rows.data(), raster.rows.size());
  if (!raster.palette.empty() && image->palette != nullptr) {
    std::memcpy(image->palette, raster.palette.data(), raster.palette.size() * sizeof(ImageColour));
  }
  return IMAGE_OK;
}

namespace {

using ProbeFunction = int (*)(Bytes, ImageFileInfo*);
using DecodeFunction = int (*)(Bytes, Raster*);

// Turns every outcome into a result code. Memory shortage is caught ahead of the catch-all to keep
// its own code, and the system error value is not passed on.
int ReadFile(const char* path, std::string* contents) {
  if (path == nullptr || *path == '\0') return IMAGE_BAD_ARGUMENT;
  try {
    DWORD error = 0;
    auto read = zun::win::ReadWholeFile(zun::win::HostPath(path), error);
    if (!read) return IMAGE_FILE_ERROR;
    *contents = std::move(*read);
  } catch (const std::bad_alloc&) {
    return IMAGE_NO_MEMORY;
  } catch (...) {
    return IMAGE_FILE_ERROR;
  }
  return IMAGE_OK;
}

Bytes AsBytes(const std::string& text) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// The result is cleared before the file is read, so a missing or unreadable file leaves zeros
// instead of old values.
int Info(const char* path, ImageFileInfo* info, ProbeFunction probe) {
  if (info == nullptr) return IMAGE_BAD_ARGUMENT;
  *info = ImageFileInfo{};
  std::string contents;
  if (const int result = ReadFile(path, &contents); result != IMAGE_OK) return result;
  try {
    return probe(AsBytes(contents), info);
  } catch (...) {
    return IMAGE_BAD_FORMAT;
  }
}

// Fills an image the caller has already allocated at the file's size and depth, typically from the
// matching info call and allocimage; otherwise ToImage answers IMAGE_BAD_SIZE. Decoding goes to a
// private raster, so a damaged file leaves the caller's pixels as they were.
int Load(const char* path, ImageDescriptor* image, DecodeFunction decode) {
  if (!IsValidImage(image)) return IMAGE_BAD_ARGUMENT;
  std::string contents;
  if (const int result = ReadFile(path, &contents); result != IMAGE_OK) return result;
  try {
    Raster raster;
    if (const int result = decode(AsBytes(contents), &raster); result != IMAGE_OK) return result;
    return ToImage(raster, image);
  } catch (const std::bad_alloc&) {
    return IMAGE_NO_MEMORY;
  } catch (...) {
    return IMAGE_BAD_FORMAT;
  }
}

// `encode` takes the raster and an output string and returns a result code. The whole file is
// built in memory first, so an encoder that refuses the picture leaves an existing target file
// alone.
template <class Encode>
int Save(const char* path, const ImageDescriptor* image, Encode encode) {
  if (path == nullptr || *path == '\0') return IMAGE_BAD_ARGUMENT;
  try {
    Raster raster;
    if (const int result = FromImage(image, &raster); result != IMAGE_OK) return result;
    std::string bytes;
    if (const int result = encode(raster, &bytes); result != IMAGE_OK) return result;
    // A temporary file beside the target and a rename: a failed save leaves no half file.
    return zun::win::ReplaceFileContents(zun::win::HostPath(path), bytes) == ERROR_SUCCESS ? IMAGE_OK
                                                                                           : IMAGE_FILE_ERROR;
  } catch (const std::bad_alloc&) {
    return IMAGE_NO_MEMORY;
  } catch (...) {
    return IMAGE_FILE_ERROR;
  }
}

// Works on private copies of both pictures, so source and target may share a buffer, and a failing
// transform leaves the target untouched.
template <class Transform>
int Apply(const ImageDescriptor* source, ImageDescriptor* target, Transform transform) {
  if (!IsValidImage(source) || !IsValidImage(target)) return IMAGE_BAD_ARGUMENT;
  try {
    Raster from;
    if (const int result = FromImage(source, &from); result != IMAGE_OK) return result;
    Raster to;
    // The target's own header decides the size and depth of the result. The new raster starts with
    // zeroed rows and a black palette, and ToImage writes both back, so a transform with low-depth
    // output has to set the palette too.
    if (!to.Allocate(target->header->biWidth, target->header->biHeight, target->header->biBitCount)) {
      return IMAGE_NO_MEMORY;
    }
    if (const int result = transform(from, &to); result != IMAGE_OK) return result;
    return ToImage(to, target);
  } catch (const std::bad_alloc&) {
    return IMAGE_NO_MEMORY;
  }
}

}  // namespace
}  // namespace zun::imaging

using namespace zun::imaging;

extern "C" {

int bmpinfo(const char* path, ImageFileInfo* info) {
  return Info(path, info, &ProbeBmp);
}
int jpeginfo(const char* path, ImageFileInfo* info) {
  return Info(path, info, &ProbeJpeg);
}
int tiffinfo(const char* path, ImageFileInfo* info) {
  return Info(path, info, &ProbeTiff);
}
int pcxinfo(const char* path, ImageFileInfo* info) {
  return Info(path, info, &ProbePcx);
}

// Overwrites the descriptor without freeing it, so one that still owns memory must go through
// freeimage first. An unsupported depth has its own code, while zero, negative or too large sides
// give IMAGE_NO_MEMORY.
int allocimage(ImageDescriptor* image, int width, int height, int bits_per_pixel) {
  if (image == nullptr) return IMAGE_BAD_ARGUMENT;
  *image = ImageDescriptor{};
  if (!IsSupportedDepth(bits_per_pixel)) return IMAGE_BAD_DEPTH;
  if (!FitsLimits(width, height, bits_per_pixel)) return IMAGE_NO_MEMORY;
  const std::size_t stride = Stride(width, bits_per_pixel);
  const std::size_t colours = bits_per_pixel <= 8 ? std::size_t{1} << bits_per_pixel : 0;
  // Header and palette share one block: at 8 bits, 256 entries follow the header directly. The
  // palette pointer therefore must not be freed by itself.
  auto* header = static_cast<ImageInfoHeader*>(std::calloc(1, sizeof(ImageInfoHeader) + colours * sizeof(ImageColour)));
  auto* buffer = static_cast<BYTE*>(std::calloc(stride, static_cast<std::size_t>(height)));
  // Either allocation may have failed alone; free accepts null, so both can be released without
  // asking which.
  if (header == nullptr || buffer == nullptr) {
    std::free(header);
    std::free(buffer);
    return IMAGE_NO_MEMORY;
  }
  header->biSize = sizeof(ImageInfoHeader);
  header->biWidth = width;
  header->biHeight = height;
  header->biPlanes = 1;
  header->biBitCount = static_cast<WORD>(bits_per_pixel);
  header->biSizeImage = static_cast<DWORD>(stride * static_cast<std::size_t>(height));
  header->biClrUsed = static_cast<DWORD>(colours);
  image->buffer = buffer;
  // The last valid column and row, not counts: a width of 640 gives 639.
  image->end_column = width - 1;
  image->end_row = height - 1;
  image->bytes_per_row = static_cast<LONG>(stride);
  image->palette = colours > 0 ? reinterpret_cast<ImageColour*>(header + 1) : nullptr;
  image->colours = static_cast<int>(colours);
  image->header = header;
  // Only the palette of this raster is used, since SetGreyPalette looks at nothing else. New
  // images thus start with a grey ramp instead of all black.
  if (colours > 0) {
    Raster grey;
    grey.palette.resize(colours);
    SetGreyPalette(grey);
    std::memcpy(image->palette, grey.palette.data(), colours * sizeof(ImageColour));
  }
  return IMAGE_OK;
}

// Only for memory obtained through allocimage. Freeing the header releases the palette with it,
// and the cleared descriptor makes a second call harmless.
void freeimage(ImageDescriptor* image) {
  if (image == nullptr) return;
  std::free(image->buffer);
  std::free(image->header);
  *image = ImageDescriptor{};
}

int loadbmp(const char* path, ImageDescriptor* image) {
  return Load(path, image, &DecodeBmp);
}
int loadjpg(const char* path, ImageDescriptor* image) {
  return Load(path, image, &DecodeJpeg);
}
int loadtif(const char* path, ImageDescriptor* image) {
  return Load(path, image, &DecodeTiff);
}
int loadpcx(const char* path, ImageDescriptor* image) {
  return Load(path, image, &DecodePcx);
}

// Unlike the other loaders it allocates the image itself, so the caller must not pass one that
// still owns memory and has to call freeimage afterwards. The result may be larger than the
// minimum sides, and `info` receives the size of the full picture, not the reduced one.
int loadjpgreduced(const char* path, int min_width, int min_height, ImageDescriptor* image, ImageFileInfo* info) {
  if (image == nullptr || info == nullptr) return IMAGE_BAD_ARGUMENT;
  *image = ImageDescriptor{};
  *info = ImageFileInfo{};
  std::string contents;
  if (const int result = ReadFile(path, &contents); result != IMAGE_OK) return result;
  try {
    Raster raster;
    if (const int result = DecodeJpegReduced(AsBytes(contents), min_width, min_height, &raster, info);
        result != IMAGE_OK) {
      return result;
    }
    // The reduced size is known only after decoding, so allocation has to wait until here.
    if (const int result =
            allocimage(image, static_cast<int>(raster.width), static_cast<int>(raster.height), raster.bits);
        result != IMAGE_OK) {
      return result;
    }
    return ToImage(raster, image);
  } catch (const std::bad_alloc&) {
    // The descriptor was cleared at the start, so this is also harmless when nothing was allocated
    // yet.
    freeimage(image);
    return IMAGE_NO_MEMORY;
  } catch (...) {
    freeimage(image);
    return IMAGE_BAD_FORMAT;
  }
}

int resize(const ImageDescriptor* source, ImageDescriptor* target) {
  return Apply(source, target, [](const Raster& from, Raster* to) { return ResizeRaster(from, to); });
}

int rotate(double angle, const ImageDescriptor* source, ImageDescriptor* target) {
  return Apply(source, target, [angle](const Raster& from, Raster* to) { return RotateRaster(angle, from, to); });
}

// The target should be allocated at the wanted palette depth beforehand. Any nonzero mode counts
// as true.
int convertrgbtopalex(int colours, const ImageDescriptor* source, ImageDescriptor* target, int mode) {
  return Apply(source, target, [colours, mode](const Raster& from, Raster* to) {
    return ReduceToPalette(from, colours, mode != 0, to);
  });
}

int savebmp(const char* path, const ImageDescriptor* image, int compression) {
  // Only 0 is accepted, and it is checked before the image is looked at.
  if (compression != 0) return IMAGE_BAD_ARGUMENT;
  return Save(path, image, [](const Raster& raster, std::string* out) { return EncodeBmp(raster, out); });
}

// EncodeJpeg checks the quality: outside 1 to 100 the call ends with IMAGE_BAD_ARGUMENT and no
// file is written.
int savejpg(const char* path, const ImageDescriptor* image, int quality) {
  return Save(path, image,
              [quality](const Raster& raster, std::string* out) { return EncodeJpeg(raster, quality, out); });
}

int savetif(const char* path, const ImageDescriptor* image, int compression) {
  return Save(path, image,
              [compression](const Raster& raster, std::string* out) { return EncodeTiff(raster, compression, out); });
}

// A 4-bit image is refused by EncodePcx with IMAGE_BAD_DEPTH, before the target file is touched.
int savepcx(const char* path, const ImageDescriptor* image) {
  return Save(path, image, [](const Raster& raster, std::string* out) { return EncodePcx(raster, out); });
}

}  // extern "C"
