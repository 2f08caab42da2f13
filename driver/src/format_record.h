// What the driver keeps of a stream's format once it has been parsed: the picture's
// size and layout, its compression, timing and, for VBI, the VBI information header.
#pragma once

#include <array>

#include "kernel/ntdef.h"
#include "kinoport/media_formats.h"

namespace zun::driver {

struct Rect {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;

  LONG Width() const { return right - left; }
  LONG Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  bool operator==(const Rect&) const = default;
};

enum class FormatKind { kOther = 0, kVideoInfo = 1, kVideoInfo2 = 2, kVbi = 3 };

struct FormatRecord {
  LONG width = 0;
  LONG height = 0;  // negative: top-down
  ULONG bit_count = 0;
  ULONG compression = kCompressionRgb;
  ULONG image_size = 0;
  Rect target;
  LONGLONG frame_period = 0;  // 100-ns units
  ULONG interlace_flags = 0;
  FormatKind kind = FormatKind::kOther;
  ULONG format_size = 0;
  std::array<ULONG, 11> vbi_information{};
  ULONG stride = 0;      // bytes per line, a multiple of 4
  LONG pixel_width = 0;  // the target's width when it has one, else the width
};

}  // namespace zun::driver
