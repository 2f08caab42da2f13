#include "transforms.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "bitmap.h"

namespace zun::imagora {
namespace {

// The bytes a picture of this size needs in one orientation, 0 for no picture.
std::size_t RowsSize(std::int64_t width, std::int64_t height, std::int64_t bitCount) {
  if (height <= 0) return 0;
  return Stride(width, bitCount) * static_cast<std::size_t>(height);
}

// The bytes that hold the picture in either orientation, without the export's 32-bit limit.
std::size_t BothOrientationsSize(LONG width, LONG height, LONG bitCount) {
  return std::max(RowsSize(width, height, bitCount), RowsSize(height, width, bitCount));
}

}  // namespace

DWORD BitsSizeForBothOrientations(LONG width, LONG height, LONG bitCount) {
  const std::size_t size = BothOrientationsSize(width, height, bitCount);
  return size > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max() : static_cast<DWORD>(size);
}

RotateInfo* Rotate(Heap& heap, ImageBmp* bits, ImageHeaderBmp* header, DWORD headerLength, bool clockwise) {
  if (bits == nullptr || header == nullptr || headerLength < sizeof(ImageHeaderBmp)) return nullptr;
  auto* record = static_cast<RotateInfo*>(heap.Allocate(sizeof(RotateInfo)));
  if (record == nullptr) return nullptr;
  record->bits = bits;
  record->header = header;

  const int width = std::max<LONG>(header->biWidth, 0);
  const int height = std::max<LONG>(header->biHeight, 0);
  const int depth = header->biBitCount;
  // Both new blocks are had before anything changes, so a failure leaves the picture whole.
  auto* turnedHeader = static_cast<ImageHeaderBmp*>(heap.Allocate(headerLength));
  auto* turnedBits = static_cast<ImageBmp*>(heap.Allocate(BothOrientationsSize(height, width, depth)));
  if (turnedHeader == nullptr || turnedBits == nullptr) {
    heap.Free(turnedHeader);
    heap.Free(turnedBits);
    return record;
  }

  std::memcpy(turnedHeader, header, headerLength);
  std::swap(turnedHeader->biWidth, turnedHeader->biHeight);

  // The turned picture is `height` pixels wide and `width` rows high.
  const PixelRows source{bits, width, height, Stride(width, depth)};
  const PixelRows turned{turnedBits, height, width, Stride(height, depth)};
  WithPixels(depth, [&](auto pixels) {
    using P = decltype(pixels);
    for (int i = 0; i < turned.height; ++i) {
      BYTE* row = turned.Row(i);
      for (int j = 0; j < turned.width; ++j) {
        // Clockwise the top-left corner goes to the top-right on screen.
        const std::uint32_t value =
            clockwise ? P::Get(source.Row(j), width - 1 - i) : P::Get(source.Row(height - 1 - j), i);
        P::Set(row, j, value);
      }
    }
  });

  heap.Free(header);
  heap.Free(bits);
  record->header = turnedHeader;
  record->bits = turnedBits;
  return record;
}

ImageBmp* Mirror(Heap& heap, ImageBmp* bits, LONG width, LONG height, LONG bitCount, bool vertical) {
  if (bits == nullptr) return nullptr;
  auto* result = static_cast<ImageBmp*>(heap.Allocate(BothOrientationsSize(width, height, bitCount)));
  if (result == nullptr) return bits;

  const int w = std::max<LONG>(width, 0);
  const int h = std::max<LONG>(height, 0);
  const PixelRows source{bits, w, h, Stride(w, bitCount)};
  const PixelRows mirrored{result, w, h, source.stride};
  if (vertical) {
    for (int y = 0; y < h; ++y) std::memcpy(mirrored.Row(y), source.Row(h - 1 - y), source.stride);
  } else {
    WithPixels(bitCount, [&](auto pixels) {
      using P = decltype(pixels);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) P::Set(mirrored.Row(y), x, P::Get(source.Row(y), w - 1 - x));
    });
  }
  heap.Free(bits);
  return result;
}

namespace {

// Pixel by pixel through the depth's accessors.
void SamplePortable(const PixelRows& source, const PixelRows& thumbnail, int depth, int columnStep, int rowStep) {
  WithPixels(depth, [&](auto pixels) {
    using P = decltype(pixels);
    for (int y = 0; y < thumbnail.height; ++y) {
      const BYTE* from = source.Row(y * rowStep);
      BYTE* to = thumbnail.Row(y);
      for (int x = 0; x < thumbnail.width; ++x) P::Set(to, x, P::Get(from, x * columnStep));
    }
  });
}

// Whole bytes a pixel at a time with one 4-byte store each; the block has 4 spare bytes
// after the picture, and the row padding the stores run into is cleared afterwards.
void SampleWordWise(const PixelRows& source, const PixelRows& thumbnail, int depth, int columnStep, int rowStep) {
  if (depth < 8 || !IsAddressableDepth(depth)) {
    SamplePortable(source, thumbnail, depth, columnStep, rowStep);
    return;
  }
  const std::size_t bytesPerPixel = static_cast<std::size_t>(depth) / 8;
  const std::size_t used = static_cast<std::size_t>(thumbnail.width) * bytesPerPixel;
  for (int y = 0; y < thumbnail.height; ++y) {
    const BYTE* from = source.Row(y * rowStep);
    BYTE* to = thumbnail.Row(y);
    for (int x = 0; x < thumbnail.width; ++x) {
      std::uint32_t word = 0;
      std::memcpy(&word, from + static_cast<std::size_t>(x) * columnStep * bytesPerPixel, bytesPerPixel);
      std::memcpy(to + static_cast<std::size_t>(x) * bytesPerPixel, &word, sizeof word);
    }
    std::memset(to + used, 0, thumbnail.stride - used + (y + 1 == thumbnail.height ? sizeof(std::uint32_t) : 0));
  }
}

}  // namespace

ImageBmp* Thumbnail(Heap& heap, const ImageHeaderBmp* sourceHeader, const ImageBmp* sourceBits,
                    ImageHeaderBmp* thumbnailHeader, bool wordWise) {
  if (sourceHeader == nullptr || sourceBits == nullptr || thumbnailHeader == nullptr) return nullptr;
  const LONG sourceWidth = sourceHeader->biWidth;
  const LONG sourceHeight = sourceHeader->biHeight;
  const LONG wantedWidth = thumbnailHeader->biWidth;
  const LONG wantedHeight = thumbnailHeader->biHeight;
  // A size of 0, or larger than the source, has no step to sample with.
  if (wantedWidth <= 0 || wantedHeight <= 0 || wantedWidth > sourceWidth || wantedHeight > sourceHeight) return nullptr;

  const int depth = sourceHeader->biBitCount;
  const int columnStep = sourceWidth / wantedWidth;
  const int rowStep = sourceHeight / wantedHeight;
  const PixelRows source{const_cast<BYTE*>(sourceBits), sourceWidth, sourceHeight, Stride(sourceWidth, depth)};
  const int width = sourceWidth / columnStep;
  const int height = sourceHeight / rowStep;
  const std::size_t stride = Stride(width, depth);
  const std::size_t imageSize = stride * static_cast<std::size_t>(height);
  thumbnailHeader->biWidth = width;
  thumbnailHeader->biHeight = height;
  thumbnailHeader->biSizeImage = static_cast<DWORD>(imageSize);

  auto* bits = static_cast<ImageBmp*>(heap.Allocate(imageSize + (wordWise ? sizeof(std::uint32_t) : 0)));
  if (bits == nullptr) return nullptr;
  const PixelRows thumbnail{bits, width, height, stride};
  if (columnStep == 1 && rowStep == 1) {
    // The source's own size: the rows as they are.
    std::memcpy(bits, sourceBits, imageSize);
  } else if (wordWise) {
    SampleWordWise(source, thumbnail, depth, columnStep, rowStep);
  } else {
    SamplePortable(source, thumbnail, depth, columnStep, rowStep);
  }
  return bits;
}

}  // namespace zun::imagora
