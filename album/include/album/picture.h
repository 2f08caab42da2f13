// A picture in memory as the album keeps it: Imagora's header and bits blocks with their
// sizes, and reading picture files into it through the imaging library.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imaging/imaging.h"
#include "imagora/imagora.h"
#include "win/bitmap.h"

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

// What `LoadPicture` gives for a file whose header the imaging library takes but whose
// pixels it cannot decode: nothing, or a blank picture of the header's size and depth (what
// the library's image holds then).
enum class Undecoded { kNoPicture, kBlank };

// Reads the picture file `windows_path` of `kind` with the imaging library's reader of the
// format; empty when the library refuses its header (or, with kNoPicture, its pixels).
std::optional<Picture> LoadPicture(const std::string& windows_path, PictureKind kind,
                                   Undecoded undecoded = Undecoded::kNoPicture);

// A picture read to make its thumbnail from, with the size and depth of the file's own
// picture.
struct ThumbnailSource {
  Picture picture;  // a JPEG larger than whole_side each way comes at a reduced size
  LONG width = 0;
  LONG height = 0;
  int bit_count = 0;
};

// Reads a picture file for its thumbnail: a JPEG at the smallest size the decoder makes
// directly that is still more than `whole_side` pixels each way (else whole), any other
// picture as `LoadPicture` does with Undecoded::kBlank. Empty when the library refuses its
// header.
std::optional<ThumbnailSource> LoadThumbnailSource(const std::string& windows_path, PictureKind kind, LONG whole_side);

// The picture as 32-bit pixels, top row first (what the drawing surface takes); empty for
// a depth it cannot show.
std::vector<DWORD> ToTopDownRgb32(const Picture& picture);
std::vector<DWORD> ToTopDownRgb32(const ImageHeaderBmp& header, DWORD header_length, const BYTE* bits);
// Only the pixels of `area` (left, top, right, bottom counted from the picture's top left
// corner, cut to the picture), top row first; empty when nothing of it lies in the picture.
std::vector<DWORD> ToTopDownRgb32(const ImageHeaderBmp& header, DWORD header_length, const BYTE* bits,
                                  const RECT& area);

// The imaging library's image of the picture: the padded rows of the target and the info
// header with its palette copied in. IMAGE_OK or the library's failure.
int ToImage(const Picture& picture, ImageDescriptor& image);

}  // namespace zun::album
