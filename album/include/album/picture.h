// A picture in memory as the album keeps it: Imagora's header and bits blocks with their
// sizes, and reading picture files into it (BMP by the album itself, JPEG, TIFF and PCX
// through the imaging library).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagora/imagora.h"
#include "imaging/imaging.h"

namespace zun::album {

// The kinds of items of a folder.
enum class PictureKind : int { None = 0, Bmp = 1, Jpeg = 2, Folder = 3, Tiff = 4, Pcx = 5 };

// The kind by the last four characters of a file name, without regard to letter case.
PictureKind IsPictureFile(const std::string& name);

struct ImagoraFree {
  void operator()(void* block) const { FreeImageBmp(block); }
};
using HeaderBlock = std::unique_ptr<ImageHeaderBmp, ImagoraFree>;
using BitsBlock = std::unique_ptr<ImageBmp, ImagoraFree>;

// Bytes of one row of `width` pixels of `bit_count` bits, padded to four bytes.
DWORD RowStride(LONG width, int bit_count);

// The header length the thumbnail cache writes for a header: a full colour table for 1, 4
// and 8 bits, the masks for bit fields, the bare info header otherwise.
DWORD CacheHeaderSize(const ImageHeaderBmp& header);

struct Picture {
  HeaderBlock header;
  BitsBlock bits;
  DWORD header_length = 0;  // the info header and its table or masks
  DWORD header_size = 0;    // bytes of the header block (at least header_length)
  DWORD bits_size = 0;      // bytes of the bits block: CalcSizeBmp of the picture
  LONG Width() const { return header ? header->biWidth : 0; }
  LONG Height() const { return header ? header->biHeight : 0; }
  int BitCount() const { return header ? header->biBitCount : 0; }
  explicit operator bool() const { return header != nullptr && bits != nullptr; }
  // A copy in new blocks; empty when memory is exhausted.
  Picture Clone() const;
};

// Reads a BMP file image. The headers are checked before anything is allocated: an info
// header of 40 bytes, the bits' offset inside the file and behind the header and its
// table, a depth of 1, 4, 8, 16, 24 or 32 bits, no compression (bit fields only at 16 and
// 32 bits), a size the file holds. Rows stored top row first are turned to the bottom-up
// order. Empty for anything else.
std::optional<Picture> DecodeBmp(const std::vector<BYTE>& file);

// Reads the picture file `windows_path` of `kind`; empty when it cannot be read or decoded.
std::optional<Picture> LoadPicture(const std::string& windows_path, PictureKind kind);

// The picture as 32-bit pixels, top row first (what the drawing surface takes); empty for
// a depth it cannot show.
std::vector<DWORD> ToTopDownRgb32(const Picture& picture);
std::vector<DWORD> ToTopDownRgb32(const ImageHeaderBmp& header, DWORD header_length, const BYTE* bits);

// The imaging library's image of the picture: the padded rows of the target and the info
// header with its palette copied in. IMAGE_OK or the library's failure.
int ToImage(const Picture& picture, ImageDescriptor& image);

}  // namespace zun::album
