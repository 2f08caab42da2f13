// The imaging library the album and the TV program's stills use: JPEG, TIFF, PCX and BMP
// files loaded into and saved from image descriptors, scaling with depth conversion,
// rotation by any angle and reduction of 24-bit pictures to a palette.
//
// An image descriptor carries its pixels as rows bottom row first, each padded to a
// multiple of four bytes, and an info header followed at once by its colour table (for
// 1, 4 and 8 bits per pixel). allocimage makes both; freeimage frees them. A loader fills
// an image allocated with the file's size and depth (as the information calls give them);
// a saver writes a whole file through a temporary file and a rename, so a failed save
// leaves no half-written file. Paths are Windows paths (drive letters mapped by the
// platform). Every call returns 0 on success and a negative IMAGE_* result otherwise;
// bad input never crashes a call.
#pragma once

#include "win/types.h"

extern "C" {

enum {
  IMAGE_OK = 0,
  IMAGE_NO_MEMORY = -1,     // the image cannot be allocated (also: dimensions too large)
  IMAGE_FILE_ERROR = -2,    // the file cannot be opened, read or written
  IMAGE_BAD_FORMAT = -3,    // not a file of this format, or a damaged one
  IMAGE_BAD_DEPTH = -4,     // a depth the call does not handle
  IMAGE_BAD_SIZE = -5,      // the image does not have the size or depth the call needs
  IMAGE_BAD_ARGUMENT = -6,  // a null or empty argument
};

// The info header of an image, as in a BMP file.
struct ImageInfoHeader {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: bottom row first
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;  // bytes of the pixel rows
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(ImageInfoHeader) == 40);

struct ImageColour {
  BYTE blue;
  BYTE green;
  BYTE red;
  BYTE reserved;
};

struct ImageDescriptor {
  BYTE* buffer;       // the first byte of the bottom row
  LONG start_column;  // the area of the picture the image covers: all of it
  LONG start_row;
  LONG end_column;          // width - 1
  LONG end_row;             // height - 1
  LONG bytes_per_row;       // padded to four bytes
  ImageColour* palette;     // the colour table behind the header; null for 24 bits
  int colours;              // entries of the colour table
  int image_type;           // 0
  ImageInfoHeader* header;  // followed by the colour table
  void* bitmap;             // no bitmap handle: null
};

// What the information calls report of a file.
struct ImageFileInfo {
  LONG width;
  LONG length;         // the height
  int bits_per_pixel;  // the depth its loader gives: 1, 4, 8 or 24
  int colours;         // palette entries (0 for 24 bits)
  int compression;     // the file's own compression code (0: none)
};

int bmpinfo(const char* path, ImageFileInfo* info);
int jpeginfo(const char* path, ImageFileInfo* info);
int tiffinfo(const char* path, ImageFileInfo* info);
int pcxinfo(const char* path, ImageFileInfo* info);

int allocimage(ImageDescriptor* image, int width, int height, int bits_per_pixel);
void freeimage(ImageDescriptor* image);

int loadbmp(const char* path, ImageDescriptor* image);
int loadjpg(const char* path, ImageDescriptor* image);
int loadtif(const char* path, ImageDescriptor* image);
int loadpcx(const char* path, ImageDescriptor* image);
// Decodes a JPEG file at a reduced size, for thumbnails: the smallest of the sizes the
// JPEG decoder makes directly (1/8, 2/8, ... 8/8 of each side, rounded up) that is at
// least min_width x min_height, or the whole picture when no smaller one is. The call
// allocates `image` (free it with freeimage; on failure it stays empty); `info` gets the
// file's own size and depth, as jpeginfo gives them.
int loadjpgreduced(const char* path, int min_width, int min_height, ImageDescriptor* image, ImageFileInfo* info);

// Scales `source` into `target`'s size: area averaging when shrinking, bilinear when
// enlarging. The target is 24 bits (any source depth is converted), or has the source's
// own depth and size (a copy).
int resize(const ImageDescriptor* source, ImageDescriptor* target);
// Turns `source` by `angle` degrees counter-clockwise about its centre into the middle of
// `target` (black where the source does not reach). Multiples of 90 degrees are exact.
// The target is 24 bits, or has the source's depth.
int rotate(double angle, const ImageDescriptor* source, ImageDescriptor* target);
// Reduces a 24-bit image to an 8-bit one of the same size with at most `colours` palette
// colours (median cut); `mode` 0 maps each pixel to its nearest colour, any other value
// also diffuses the error (Floyd-Steinberg).
int convertrgbtopalex(int colours, const ImageDescriptor* source, ImageDescriptor* target, int mode);

// `compression` 0 writes BMP and TIFF uncompressed (TIFF: 1 LZW, 2 PackBits); `quality`
// is the JPEG quality from 1 to 100.
int savebmp(const char* path, const ImageDescriptor* image, int compression);
int savejpg(const char* path, const ImageDescriptor* image, int quality);
int savetif(const char* path, const ImageDescriptor* image, int compression);
int savepcx(const char* path, const ImageDescriptor* image);

}  // extern "C"
