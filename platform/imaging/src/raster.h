// The library's working form of a picture and the codecs between it and file bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "imaging/imaging.h"

namespace zun::imaging {

using Bytes = std::span<const std::uint8_t>;

// The largest picture the library makes: 32768 pixels a side and 1 GiB of rows.
inline constexpr long kMaxSide = 32768;
inline constexpr std::size_t kMaxRowBytes = std::size_t{1} << 30;

// Bytes of one row of `width` pixels at `bits` per pixel, padded to four bytes.
std::size_t Stride(long width, int bits);
bool IsSupportedDepth(int bits);
// Whether a picture of this size and depth may be made.
bool FitsLimits(long width, long height, int bits);

struct Raster {
  long width = 0;
  long height = 0;
  int bits = 24;
  std::vector<ImageColour> palette;  // 2^bits entries for 1, 4 and 8 bits
  std::vector<std::uint8_t> rows;    // bottom row first, Stride() bytes each

  std::size_t RowBytes() const { return Stride(width, bits); }
  // Row y counted from the top.
  std::uint8_t* TopRow(long y) { return rows.data() + static_cast<std::size_t>(height - 1 - y) * RowBytes(); }
  const std::uint8_t* TopRow(long y) const {
    return rows.data() + static_cast<std::size_t>(height - 1 - y) * RowBytes();
  }
  // Sizes the rows and the palette; false when the limits refuse it.
  bool Allocate(long w, long h, int depth);
};

// The palette index of pixel x in a row of 1, 4 or 8 bits.
int IndexAt(const std::uint8_t* row, long x, int bits);
void SetIndex(std::uint8_t* row, long x, int bits, int index);
void SetGreyPalette(Raster& raster);

// A read-only view of an image descriptor as a raster (rows and palette copied).
int FromImage(const ImageDescriptor* image, Raster* raster);
// Copies a raster into an allocated image of the same size and depth.
int ToImage(const Raster& raster, ImageDescriptor* image);

// Codecs: Probe fills the information of file bytes, Decode makes the raster, Encode the
// file bytes. Each returns an IMAGE_* result.
int ProbeBmp(Bytes bytes, ImageFileInfo* info);
int DecodeBmp(Bytes bytes, Raster* raster);
int EncodeBmp(const Raster& raster, std::string* out);
int ProbePcx(Bytes bytes, ImageFileInfo* info);
int DecodePcx(Bytes bytes, Raster* raster);
int EncodePcx(const Raster& raster, std::string* out);
int ProbeJpeg(Bytes bytes, ImageFileInfo* info);
int DecodeJpeg(Bytes bytes, Raster* raster);
int EncodeJpeg(const Raster& raster, int quality, std::string* out);
// The JPEG at the smallest of its scaled sizes (1/8 to 8/8 of each side) that is at least
// min_width x min_height, or whole; `info` gets the file's own size and depth.
int DecodeJpegReduced(Bytes bytes, long min_width, long min_height, Raster* raster, ImageFileInfo* info);
int ProbeTiff(Bytes bytes, ImageFileInfo* info);
int DecodeTiff(Bytes bytes, Raster* raster);
int EncodeTiff(const Raster& raster, int compression, std::string* out);

// Transforms on rasters.
int ResizeRaster(const Raster& source, Raster* target);
int RotateRaster(double angle, const Raster& source, Raster* target);
int ReduceToPalette(const Raster& source, int colours, bool dither, Raster* target);
// The 24-bit form of any raster.
Raster ToTrueColour(const Raster& source);

}  // namespace zun::imaging
