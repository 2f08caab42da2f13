// Colour and brightness edits of pictures held as Imagora blocks. Pictures of 8 bits per
// pixel and less are edited through their colour table, deeper ones pixel by pixel; row
// padding is never touched.
#pragma once

#include "heap.h"
#include "imagora/imagora.h"

namespace zun::imagora {

// f(c, p): the component moved toward 0 (p < 0) or 255 (p > 0) by p percent, truncated.
int Percent(int component, int percent);

// The colour of one pixel or table entry as the additive brightness edit sees it.
struct YuvSample {
  BYTE y;
  BYTE u;
  BYTE v;
};
YuvSample RgbToYuv(int red, int green, int blue);
void YuvToRgb(int y, int u, int v, int& red, int& green, int& blue);

// In-place edits; false when a block is null or the header length cannot hold a header.
bool Negative(ImageBmp* bits, ImageHeaderBmp* header, DWORD headerLength);
bool Grey(ImageBmp* bits, ImageHeaderBmp* header, DWORD headerLength);
bool AddToChannel(ImageBmp* bits, ImageHeaderBmp* header, DWORD headerLength, int channel, int amount);

// Copying edits by percentages for red, green and blue.
bool CopyWithPercentages(const ImageBmp* sourceBits, ImageBmp* destinationBits, const ImageHeaderBmp* sourceHeader,
                         ImageHeaderBmp* destinationHeader, DWORD headerLength, int red, int green, int blue,
                         DWORD bitsSize);

// The number of plane bytes the picture's colours take.
std::size_t PlaneLength(const ImageHeaderBmp& header, DWORD headerLength);
void ToPlanes(const ImageBmp* bits, const ImageHeaderBmp* header, DWORD headerLength, BYTE* y, BYTE* u, BYTE* v);
void FromPlanes(ImageBmp* destinationBits, ImageHeaderBmp* destinationHeader, const ImageHeaderBmp* sourceHeader,
                DWORD headerLength, const BYTE* y, const BYTE* u, const BYTE* v);
bool CopyWithLumaAdded(Heap& heap, const ImageBmp* sourceBits, ImageBmp* destinationBits,
                       const ImageHeaderBmp* sourceHeader, ImageHeaderBmp* destinationHeader, DWORD headerLength,
                       int amount, DWORD bitsSize);

}  // namespace zun::imagora
