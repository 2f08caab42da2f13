// Uncompressed capture frames (YUY2, RGB555, RGB24) into the 4:2:0 pictures the MPEG-2
// video encoder codes: ITU-R BT.601 studio range, chroma averaged over each 2x2 (or, from
// YUY2, each vertical pair of) samples.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoders/mpeg_video_encoder.h"

namespace zun::encoders {

enum class FrameFormat { kYuy2, kRgb555, kRgb24 };

// Bytes of one row of a frame `width` pixels wide (rows of RGB frames are 4-byte aligned).
size_t FrameStride(FrameFormat format, int width);

// Converts one frame of the picture's visible size and pads the picture. `bottom_up`: the
// first row in memory is the bottom one (RGB bitmaps of positive height). False when
// `size` bytes do not hold the frame.
bool ConvertFrame(FrameFormat format, const uint8_t* data, size_t size, bool bottom_up, Picture420& picture);

}  // namespace zun::encoders
