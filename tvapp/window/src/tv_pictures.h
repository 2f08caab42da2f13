// The TV window's own pictures, resources of its module: 155, shown stretched into the
// picture area instead of the video of a scrambled program, and 164, whose top 638 x 447 is
// the background of a program with sound only. Drawn by the skin generator at build time.
#pragma once

#include "ui/resources.h"

namespace zun::tvwindow {

inline constexpr int kBitmapNoVideo = 155;
inline constexpr int kBitmapAudioOnly = 164;
// The part of 164 the window shows.
inline constexpr int kAudioOnlyShownWidth = 638;
inline constexpr int kAudioOnlyShownHeight = 447;

// The module holding bitmaps 155 and 164 (its resources registered on the first call).
HMODULE TvPictureModule();

}  // namespace zun::tvwindow
