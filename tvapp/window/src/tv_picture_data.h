// The TV window's own pictures that the skin generator writes ("mkskin pictures"): bitmaps
// 155 and 164 as rows of runs of one colour, laid out as the generator writes skins.
#pragma once

#include "tvcore/skin/skin_data.h"

extern const SkinBitmapData kTvPictures[];
extern const int kTvPictureCount;
