// The frame's layout, shared by the hit tests and the skin generator: the pieces of the
// skin bitmaps (365 x 282) and the images of the bottom bar's buttons in them, and the four
// segments of the circular control. Plain numbers, so a build-time tool can use them.
#pragma once

#include <cstdlib>

namespace zun::tvcore::frame {

struct Box {
  int x;
  int y;
  int width;
  int height;
};

inline constexpr int kSkinWidth = 365;
inline constexpr int kSkinHeight = 282;
inline constexpr Box kTopStrip{0, 0, 365, 6};
inline constexpr Box kLeftStrip{0, 6, 6, 240};
inline constexpr Box kRightStrip{359, 6, 6, 240};
inline constexpr Box kBottomBar{0, 246, 365, 36};
inline constexpr Box kPowerImage{340, 254, 21, 22};
inline constexpr Box kControlPanelImage{7, 255, 67, 20};
inline constexpr Box kDialImage{289, 250, 50, 30};

enum class DialSegment { kProgramUp, kVolumeUp, kVolumeDown, kProgramDown };

// The segment of the circular control at (x, y) inside its 50 x 30 block: four wedges
// around the centre, the programs above and below, the volume right and left.
constexpr DialSegment DialSegmentAt(int x, int y) {
  const int width = kDialImage.width;
  const int height = kDialImage.height;
  const int dx = x * height - width * height / 2;
  const int dy = y * width - width * height / 2;
  if ((dy < 0 ? -dy : dy) >= (dx < 0 ? -dx : dx)) return dy < 0 ? DialSegment::kProgramUp : DialSegment::kProgramDown;
  return dx > 0 ? DialSegment::kVolumeUp : DialSegment::kVolumeDown;
}

}  // namespace zun::tvcore::frame
