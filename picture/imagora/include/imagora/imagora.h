// Imagora: pictures in memory as device-independent bitmap blocks, their geometric and
// colour edits, thumbnails and the thumbnail cache files.
//
// A picture is two blocks: the header block (ImageHeaderBmp: the 40-byte info header
// followed by the colour table for depths of 8 bits and less, or by the three bit masks
// red, green, blue when the compression field is 3) and the bits block (ImageBmp: bottom
// row first, every row padded to a multiple of four bytes). The header's length in bytes
// travels beside it as the header length.
//
// Every block and record handed out here comes from the library's own heap and is freed
// only through the library. A transform that returns a new block has freed the block it
// replaced. The library keeps no state between calls and runs on its caller's thread.
// The exports use the C calling convention and are imported by name.
#pragma once

#include <cstddef>

#include "win/types.h"

extern "C" {

// The info header at the start of every header block, little-endian.
struct ImageHeaderBmp {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: rows are stored bottom row first
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
  // The colour table (ImageColourBmp entries) or the three bit masks follow in the block.
};
static_assert(sizeof(ImageHeaderBmp) == 40);

// One colour table entry.
struct ImageColourBmp {
  BYTE blue;
  BYTE green;
  BYTE red;
  BYTE reserved;
};
static_assert(sizeof(ImageColourBmp) == 4);

// The pixel rows of a picture.
using ImageBmp = BYTE;

// The result of a rotation or an in-place colour edit: the bits block first, the header
// block second. Freed with FreeRotateInfoBmp, which leaves the blocks alone.
struct RotateInfo {
  ImageBmp* bits;
  ImageHeaderBmp* header;
};

inline constexpr DWORD kImageCompressionBitFields = 3;
inline constexpr DWORD kImageInfoHeaderSize = 40;

// Blocks: zero-filled, or null when memory is exhausted. Freeing null does nothing.
void* AllocImageBmp(DWORD size);
void* AllocImageHeaderBmp(DWORD size);
void FreeImageBmp(void* block);
void FreeImageHeaderBmp(void* block);
void FreeThumbnailPicData(void* block);

// The larger of height x stride(width) and width x stride(height): a bits block of this
// size holds the picture in either orientation.
DWORD CalcSizeBmp(LONG width, LONG height, LONG bitCount);
DWORD CalcSizeHeaderBmp(DWORD headerLength);

// Turns the picture a quarter turn (clockwise when nonzero). The record holds the turned
// bits and header, both new blocks; the given blocks are freed. When the new blocks cannot
// be had the record holds the given blocks unchanged. Null when bits or header is null,
// when the header length is shorter than the info header, or when no record can be had.
RotateInfo* RotateImageBmp(ImageBmp* bits, ImageHeaderBmp* header, DWORD headerLength, BYTE clockwise);
void FreeRotateInfoBmp(RotateInfo* record);

// Flips top to bottom (vertical nonzero) or mirrors left to right into a new block and
// frees the given one. Null when bits is null; the given block itself when no new block
// can be had.
ImageBmp* InverseImageBmp(ImageBmp* bits, LONG width, LONG height, LONG bitCount, BYTE vertical);

// Samples the source down to the size written in the thumbnail header (a copy of the
// source header), updating its width, height and image size. A nonzero implementation
// choice selects the word-wise implementation, which gives the same thumbnail. Null when
// an argument is null, the wanted size is 0 or larger than the source, or no block can
// be had.
ImageBmp* CreateThumbnailImage(const ImageHeaderBmp* sourceHeader, const ImageBmp* sourceBits,
                               ImageHeaderBmp* thumbnailHeader, BYTE wordWise);

// In-place colour edits; the record holds the blocks given.
RotateInfo* InversePictureColorBmp(ImageBmp* bits, ImageHeaderBmp* header, DWORD headerLength);
RotateInfo* GrayedPictureColorBmp(ImageBmp* bits, ImageHeaderBmp* header, DWORD headerLength);
// Adds the amount to one channel (0 blue, 1 green, 2 red), limited to 0..255.
RotateInfo* AdjustPictureColorBmp(ImageBmp* bits, ImageHeaderBmp* header, DWORD headerLength, int channel, int amount);

// Copying edits by percentages (-100..100): the source is copied into the destination
// blocks (bitsSize and headerLength bytes) and the copy changed. 0 when the source bits or
// header is null.
BOOL AdjustBmpBrightness(const ImageBmp* sourceBits, ImageBmp* destinationBits, const ImageHeaderBmp* sourceHeader,
                         ImageHeaderBmp* destinationHeader, DWORD headerLength, int reserved, int percent,
                         DWORD bitsSize);
BOOL AdjustBmpColor(const ImageBmp* sourceBits, ImageBmp* destinationBits, const ImageHeaderBmp* sourceHeader,
                    ImageHeaderBmp* destinationHeader, DWORD headerLength, int reserved, int redPercent,
                    int greenPercent, int bluePercent, DWORD bitsSize);

// Copies the picture with the amount added to its luma.
BOOL AdjustPictureBrightnessBmp(const ImageBmp* sourceBits, ImageBmp* destinationBits,
                                const ImageHeaderBmp* sourceHeader, ImageHeaderBmp* destinationHeader,
                                DWORD headerLength, int reserved, int amount, DWORD bitsSize);

// Luma and colour-difference planes: one byte per colour table entry at 8 bits and less,
// else one per pixel in row order.
BOOL InvertBmpToYUV(const ImageBmp* bits, const ImageHeaderBmp* header, BYTE* y, BYTE* u, BYTE* v, DWORD headerLength);
BOOL InvertYUVToBmp(ImageBmp* destinationBits, ImageHeaderBmp* destinationHeader, const ImageHeaderBmp* sourceHeader,
                    const BYTE* y, const BYTE* u, const BYTE* v, DWORD headerLength);

// The request record of the thumbnail cache: key (times, size, path), the thumbnail's
// blocks and the picture's size and depth. Packed, as it is laid out field after field.
#pragma pack(push, 1)
struct ShortMapRecord {
  ULONGLONG creationTime;   // opaque packed file time
  ULONGLONG lastWriteTime;  // opaque packed file time
  DWORD fileSize;
  char path[MAX_PATH];  // zero-terminated, compared case-sensitively
  ImageHeaderBmp* header;
  ImageBmp* bits;
  WORD width;  // of the picture, not of the thumbnail
  WORD height;
  BYTE bitCount;
  BYTE reserved[MAX_PATH];  // carried into the index and back unchanged
};
#pragma pack(pop)

// The cache files Image.dat (thumbnail headers and bits) and Image.idx (568-byte index
// records) are passed as open POSIX file descriptors with read and write access; the
// functions move their positions and never close them.
//
// Appends the thumbnail that the record points to; the caller keeps both blocks, which are
// blocks of this library (a colour table shorter than the header size the cache keeps for
// the depth is written out with zero entries). Only thumbnails a lookup accepts are
// written: 1 to 240 pixels each way, a depth of 1, 2, 4, 8, 16, 24 or 32 bits and an image
// size of exactly the padded rows; false for any other, and when a write fails.
bool SaveShortMap(const ShortMapRecord* record, int dataFile, int indexFile);
// Looks the record's key up (path, both times and size, all of them exactly); entries that
// the writer could not have made are passed over. On success the record points to two new blocks (freed with
// FreeImageBmp) and carries the picture's width, height, bit count and reserved bytes.
bool GetShortMap(ShortMapRecord* record, int dataFile, int indexFile);

}  // extern "C"
