// Clarivo: sharpening and resampling of true-colour pictures.
//
// A picture is `width` x `height` pixels of three bytes, rows of exactly 3 x width bytes
// one after the other, row 0 first. The three bytes of a pixel are treated alike and
// independently. Pictures are at most 640 pixels across and 480 rows; the library works
// in fixed work planes of that size, kept for its whole lifetime.
//
// The exports are plain C functions taking 32-bit sizes and returning 1 in every case. On
// 32-bit Windows they were callee-clears ("standard") calls; x86-64 Linux has one calling
// convention, so nothing marks them here. Calls from several threads are serialised.
#pragma once

#include "win/types.h"

extern "C" {

inline constexpr int kClarivoMaxWidth = 640;
inline constexpr int kClarivoMaxHeight = 480;

// Sharpens the picture in place. A picture larger than the work planes, or with a width
// or height of 0, is left as it is.
INT Enhancement(BYTE* pixels, INT width, INT height);

// Resamples the source to destinationWidth x destinationHeight with quadratic B-spline
// interpolation into the destination (which may be the source's memory when it is large
// enough). Nothing is written when a size is 0 or larger than the work planes.
INT Zoom(const BYTE* source, INT sourceWidth, INT sourceHeight, BYTE* destination, INT destinationWidth,
         INT destinationHeight);

}  // extern "C"
