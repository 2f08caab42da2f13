/*
 * Lays out the on-screen display and decides what it shows and for how long. OsdGeometryFor places
 * every shape for a window size, and OsdRegionShapes then picks the ones the display kind needs.
 * The same kind sets the timer period and what a tick does.
 */
#include "pages/osd_model.h"

namespace zun::pages {
namespace {

constexpr int kTextLeftFromRight = 200;
constexpr int kTextRightFromRight = 10;
constexpr int kTextTop = 25;
constexpr int kTextBottom = 55;
constexpr int kTextCorner = 40;
constexpr int kDotWidth = 8;
constexpr int kDotPitch = 10;
constexpr int kDotsWidth = 320;
constexpr int kDotsTopFromBottom = 45;
constexpr int kDotsBottomFromBottom = 24;
constexpr int kLabelWidth = 190;
constexpr int kLabelTopFromBottom = 80;
constexpr int kLabelBottomFromBottom = 50;
constexpr int kLabelCorner = 38;
constexpr int kIndicatorInset = 18;

}  // namespace

// At 720 x 576 the text box spans 520 to 710 across, the dots start at 200 and the label spans 265
// to 455. All shapes are computed whatever the kind, so one geometry serves them all.
OsdGeometry OsdGeometryFor(int width, int height) {
  OsdGeometry g{};
  g.text = {OsdShape::Kind::kRoundRect,
            {width - kTextLeftFromRight, kTextTop, width - kTextRightFromRight, kTextBottom},
            kTextCorner};
  const int x0 = (width - kDotsWidth) / 2;
  for (int i = 0; i < kOsdDots; ++i) {
    const int left = x0 + kDotPitch * i;
    g.dots[static_cast<size_t>(i)] = {
        OsdShape::Kind::kEllipse,
        {left, height - kDotsTopFromBottom, left + kDotWidth, height - kDotsBottomFromBottom},
        0};
  }
  const int label_left = (width - kLabelWidth) / 2;
  g.label = {OsdShape::Kind::kRoundRect,
             {label_left, height - kLabelTopFromBottom, label_left + kLabelWidth, height - kLabelBottomFromBottom},
             kLabelCorner};
  g.indicator = {OsdShape::Kind::kEllipse,
                 {kIndicatorInset, kIndicatorInset, width - kIndicatorInset, height - kIndicatorInset},
                 0};
  return g;
}

bool ShowsText(int kind) {
  return kind == kOsdKindText || kind == kOsdKindTextAndVolume;
}
bool ShowsVolume(int kind) {
  return kind == kOsdKindVolume || kind == kOsdKindTextAndVolume;
}

// A kind that matches none of the tests gives an empty list.
std::vector<OsdShape> OsdRegionShapes(const OsdGeometry& geometry, int kind) {
  std::vector<OsdShape> shapes;
  if (ShowsText(kind)) shapes.push_back(geometry.text);
  if (ShowsVolume(kind)) {
    shapes.insert(shapes.end(), geometry.dots.begin(), geometry.dots.end());
    shapes.push_back(geometry.label);
  }
  if (kind == kOsdKindIndicator) shapes.push_back(geometry.indicator);
  return shapes;
}

// OsdTimerState ignores the first tick, so a display with volume ends on the second one, after two
// periods of 3000.
UINT OsdTimerPeriod(int kind) {
  return ShowsVolume(kind) ? 3000 : 1000;
}

// 0 means that the source has no text of its own.
UINT OsdSourceTextId(tvcore::VideoSource video_source) {
  if (video_source == tvcore::VideoSource::kComposite) return kStrExt;
  if (video_source == tvcore::VideoSource::kSVideo) return kStrSVideo;
  return 0;
}

// The mode is added to 6006, so the ids 6006 to 6009 in the string table must stay consecutive and
// in the order of the modes.
UINT ChannelModeTextId(int mode) {
  return mode >= kChannelLeft && mode <= kChannelBoth ? static_cast<UINT>(6006 + mode) : 0;
}

// The first call is swallowed whatever the kind. After that the indicator toggles on each tick and
// is never ended from here, while the other kinds end.
OsdTick OsdTimerState::Tick(int kind) {
  if (first_tick_) {
    first_tick_ = false;
    return OsdTick::kNothing;
  }
  return kind == kOsdKindIndicator ? OsdTick::kToggleIndicator : OsdTick::kEnd;
}

}  // namespace zun::pages
