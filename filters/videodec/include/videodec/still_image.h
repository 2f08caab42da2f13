// Still pictures: a delivered output picture as a whole 24-bit BMP file in one
// task-memory block (the SnapshotImage), and the conversion of a 24-bit test picture into
// the YUY2 the decoder delivers.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "imaging/bmp_file.h"
#include "videodec/mpeg_video_decoder.h"
#include "win/types.h"

namespace zun::videodec {

// BITMAPFILEHEADER and BITMAPINFOHEADER
inline constexpr uint32_t kBmpHeadersBytes = static_cast<uint32_t>(imaging::kBmpHeadersBytes);
inline constexpr uint32_t kSnapshotSlack = 16;  // allocated after the file, meaning nothing

// Where a picture lies in an output buffer and how it is laid out.
struct OutputPicture {
  std::span<const uint8_t> bytes;  // the whole output buffer
  OutputFormat format = OutputFormat::Yuy2;
  int32_t stride = 0;
  int32_t width = 0;   // pixels of each line wanted in the image
  int32_t height = 0;  // lines wanted
};

// The SnapshotImage of a picture, rows bottom-up, or null when memory runs out or the
// buffer holds no whole line. Only what the buffer holds is read: the image is cut to
// the lines and columns that fit it. The caller frees the block with CoTaskMemFree.
BYTE* MakeSnapshotImage(const OutputPicture& picture);

// The length of the BMP file a SnapshotImage holds (its bfSize).
uint32_t SnapshotFileSize(const BYTE* image);

// A YUY2 picture converted from a 24-bit bottom-up DIB: BT.601 weights, chroma taken from
// the first pixel of each pair on every other line and interpolated on the lines between.
struct Yuy2Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;  // width * 2 bytes a line, top line first
};
// Null `dib` or a size beyond the decoder's limits gives an empty picture.
Yuy2Picture ConvertTestPicture(const BYTE* dib);

}  // namespace zun::videodec
