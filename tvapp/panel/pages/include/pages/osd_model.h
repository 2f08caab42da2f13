// The volume display's model without a window: the areas each kind shows (their union is
// the window's shape), what is drawn in them, and the display time with its first tick.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tvcore/layout/play_mode.h"
#include "win/bitmap.h"
#include "win/types.h"

namespace zun::pages {

inline constexpr int kOsdKindText = 0;
inline constexpr int kOsdKindVolume = 1;
inline constexpr int kOsdKindTextAndVolume = 3;
inline constexpr int kOsdKindIndicator = 4;

inline constexpr int kOsdDots = 32;
inline constexpr UINT kOsdTimer = 1;
inline constexpr int kOsdFontHeight = 30;

// Channel modes of the sound and their texts (strings 6006..6009).
inline constexpr int kChannelLeft = 0;
inline constexpr int kChannelRight = 1;
inline constexpr int kChannelMute = 2;
inline constexpr int kChannelBoth = 3;

// A rounded rectangle, an ellipse (its bounding rectangle) or a plain rectangle.
struct OsdShape {
  enum class Kind { kRoundRect, kEllipse } kind;
  RECT rect;
  int corner = 0;  // the rounded rectangle's corner ellipse, both ways
};

struct OsdGeometry {
  OsdShape text;                        // kinds 0 and 3
  std::array<OsdShape, kOsdDots> dots;  // kinds 1 and 3
  OsdShape label;                       // kinds 1 and 3, under the dots
  OsdShape indicator;                   // kind 4
};

// The areas of a display of `width` x `height` (its window's client size).
OsdGeometry OsdGeometryFor(int width, int height);
// The shapes whose union is the window's region for `kind`.
std::vector<OsdShape> OsdRegionShapes(const OsdGeometry& geometry, int kind);
bool ShowsText(int kind);
bool ShowsVolume(int kind);
// Timer 1's period: 1000 ms for the text and the indicator, 3000 ms with the volume.
UINT OsdTimerPeriod(int kind);

// The text area's text: "Ext." and "S-Video" for the analog sources, otherwise the stored
// text or "Searching..." when it is empty (texts from the string table).
UINT OsdSourceTextId(tvcore::VideoSource video_source);  // 0 when the stored text shows
inline constexpr UINT kStrExt = 6022;
inline constexpr UINT kStrSVideo = 6023;
inline constexpr UINT kStrSearching = 61225;
// The string id of a channel mode's text (6006..6009); other modes show none (0).
UINT ChannelModeTextId(int mode);

// Timer 1: the first tick only clears the first-tick flag; later ticks blink the indicator
// or end the display.
enum class OsdTick { kNothing, kToggleIndicator, kEnd };
class OsdTimerState {
 public:
  OsdTick Tick(int kind);
  // A new showing of the same kind waits anew.
  void Restart() { first_tick_ = true; }
  bool FirstTick() const { return first_tick_; }

 private:
  bool first_tick_ = true;
};

}  // namespace zun::pages
