// Quarter turns, mirror and flip, and thumbnails of pictures held as Imagora blocks.
#pragma once

#include "heap.h"
#include "imagora/imagora.h"

namespace zun::imagora {

DWORD BitsSizeForBothOrientations(LONG width, LONG height, LONG bitCount);

RotateInfo* Rotate(Heap& heap, ImageBmp* bits, ImageHeaderBmp* header, DWORD headerLength, bool clockwise);
ImageBmp* Mirror(Heap& heap, ImageBmp* bits, LONG width, LONG height, LONG bitCount, bool vertical);
ImageBmp* Thumbnail(Heap& heap, const ImageHeaderBmp* sourceHeader, const ImageBmp* sourceBits,
                    ImageHeaderBmp* thumbnailHeader, bool wordWise);

}  // namespace zun::imagora
