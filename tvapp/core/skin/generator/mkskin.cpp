// Writes the pictures of a skin as C++ data, run by the build: mkskin <skin> <output.cpp>.
// Each bitmap is drawn from the layout its window's hit tests use (the TV window's pieces,
// button images and circular control; the control panel's parts, each inside its shape)
// into 32-bit pixels and written as runs of one colour per row, so the same build always
// writes the same bytes. Skins: blue and black (installed) and flat (one colour per bitmap,
// for the tests). "resources" writes the TV program's own pictures of the control panel
// (149, 176 to 188 and the hand cursor 167), which the panel registers as its resources;
// "pictures" the TV window's own pictures shown instead of video (155 and 164).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tvcore/layout/frame_layout.h"
#include "tvcore/layout/panel_layout.h"
#include "tvcore/layout/program_panel_geometry.h"

namespace {

namespace frame = zun::tvcore::frame;
namespace panel = zun::panel::layout;

// The looks one bitmap shows: the TV window's five, the control panel's four (each over the
// whole panel) and the program panel's four.
enum class Look {
  kNormal,
  kAlternate,
  kHover,
  kPressed,
  kDialHover,
  kPanelNormal,
  kPanelLit,
  kPanelPressed,
  kPanelDisabled,
  kListNormal,
  kListPressed,
  kListLit,
  kListOther,
};

// The TV window's pictures have one row below the frame's layout: the skin page shows 138
// whole as its 365 x 283 preview.
constexpr int kTvPictureHeight = frame::kSkinHeight + 1;
constexpr int kProgramPanelWidth = 252;
constexpr int kProgramPanelHeight = 239;

struct SkinBitmapPlan {
  int id;
  Look look;
  int width;
  int height;
};
constexpr SkinBitmapPlan kSkinBitmapPlans[] = {
    {138, Look::kNormal, frame::kSkinWidth, kTvPictureHeight},
    {151, Look::kAlternate, frame::kSkinWidth, kTvPictureHeight},
    {139, Look::kHover, frame::kSkinWidth, kTvPictureHeight},
    {140, Look::kPressed, frame::kSkinWidth, kTvPictureHeight},
    {152, Look::kDialHover, frame::kSkinWidth, kTvPictureHeight},
    {132, Look::kPanelNormal, panel::kWidth, panel::kHeight},
    {134, Look::kPanelLit, panel::kWidth, panel::kHeight},
    {135, Look::kPanelPressed, panel::kWidth, panel::kHeight},
    {197, Look::kPanelDisabled, panel::kWidth, panel::kHeight},
    {137, Look::kListNormal, kProgramPanelWidth, kProgramPanelHeight},
    {136, Look::kListPressed, kProgramPanelWidth, kProgramPanelHeight},
    {141, Look::kListLit, kProgramPanelWidth, kProgramPanelHeight},
    {193, Look::kListOther, kProgramPanelWidth, kProgramPanelHeight},
};

using Pixel = std::uint32_t;  // 0x00RRGGBB

class Picture {
 public:
  Picture(int width, int height) : width_(width), height_(height), pixels_(width * height, 0) {}
  void Fill(const frame::Box& box, const std::function<Pixel(int x, int y)>& colour) {
    for (int y = box.y; y < box.y + box.height; ++y) {
      for (int x = box.x; x < box.x + box.width; ++x) pixels_[y * width_ + x] = colour(x, y);
    }
  }
  void Fill(const frame::Box& box, Pixel colour) {
    Fill(box, [colour](int, int) { return colour; });
  }
  int Width() const { return width_; }
  int Height() const { return height_; }
  Pixel At(int x, int y) const { return pixels_[y * width_ + x]; }

 private:
  int width_;
  int height_;
  std::vector<Pixel> pixels_;
};

Pixel Rgb(int red, int green, int blue) {
  return static_cast<Pixel>((red << 16) | (green << 8) | blue);
}

// The blue skin: a frame shaded from light to dark blue, grey-blue buttons that light up
// under the pointer and darken when pressed.
Picture DrawBlueFrame(Look look) {
  Picture picture(frame::kSkinWidth, kTvPictureHeight);
  const int tint = look == Look::kAlternate ? 24 : 0;
  auto shade = [tint](int, int y) { return Rgb(20 + tint, 60 + y / 8, 150 + y / 4 - tint); };
  for (const frame::Box& piece : {frame::kTopStrip, frame::kLeftStrip, frame::kRightStrip, frame::kBottomBar}) {
    picture.Fill(piece, shade);
  }
  picture.Fill({0, frame::kSkinHeight, frame::kSkinWidth, 1}, shade);
  const Pixel button = look == Look::kHover     ? Rgb(120, 180, 255)
                       : look == Look::kPressed ? Rgb(10, 30, 90)
                                                : Rgb(60, 110, 200);
  const frame::Box& power = frame::kPowerImage;
  picture.Fill(power, button);
  picture.Fill({power.x + 8, power.y + 4, 5, 14}, Rgb(230, 60, 60));
  picture.Fill(frame::kControlPanelImage, button);
  const frame::Box& dial = frame::kDialImage;
  picture.Fill(dial, [&](int x, int y) {
    const frame::DialSegment segment = frame::DialSegmentAt(x - dial.x, y - dial.y);
    const bool volume = segment == frame::DialSegment::kVolumeUp || segment == frame::DialSegment::kVolumeDown;
    const int part = static_cast<int>(segment) * 12;
    if (look == Look::kDialHover) return Rgb(120 + part, 190, 255);
    if (look == Look::kAlternate && volume) return Rgb(10, 30, 90 + part);
    if (look == Look::kHover) return Rgb(120 + part, 180, 255);
    if (look == Look::kPressed) return Rgb(10, 30, 90 + part);
    return Rgb(60 + part, 110, 200);
  });
  return picture;
}

// The colours of a panel skin: the body, the display windows, and each look's buttons.
struct PanelColours {
  Pixel body_top;
  Pixel body_bottom;
  Pixel display;
  Pixel button;
  Pixel lit;
  Pixel pressed;
  Pixel disabled;
};

constexpr PanelColours kBluePanel{0x2C5AA0, 0x10306A, 0xB8D0E8, 0x3C78D0, 0x8CC8FF, 0x0A1E5A, 0x7C8894};
constexpr PanelColours kBlackPanel{0x3A3A3A, 0x0C0C0C, 0x9AA890, 0x505050, 0xE0A020, 0x202020, 0x6A6A6A};

// The control panel in one look: the outline's body shaded top to bottom, the display
// windows, and every part with a look drawn inside its shape in the look's colour (the
// volume arc and the bars lit in the lit look, where the panel draws its levels from).
Picture DrawPanel(Look look, const PanelColours& colours) {
  Picture picture(panel::kWidth, panel::kHeight);
  const Pixel part_colour = look == Look::kPanelLit        ? colours.lit
                            : look == Look::kPanelPressed  ? colours.pressed
                            : look == Look::kPanelDisabled ? colours.disabled
                                                           : colours.button;
  const Pixel level = look == Look::kPanelNormal ? colours.display : part_colour;
  auto blend = [](Pixel top, Pixel bottom, int y) {
    auto channel = [&](int shift) {
      const int a = static_cast<int>((top >> shift) & 0xFF);
      const int b = static_cast<int>((bottom >> shift) & 0xFF);
      return a + (b - a) * y / (panel::kHeight - 1);
    };
    return Rgb(channel(16), channel(8), channel(0));
  };
  constexpr panel::Rect kDisplays[] = {panel::kTimeArea, panel::kSourceArea, panel::kSignalArea,
                                       panel::kNameArea, panel::kModeArea,   panel::kAudioIconArea};
  picture.Fill({0, 0, panel::kWidth, panel::kHeight}, [&](int x, int y) -> Pixel {
    if (!panel::InOutline(x, y)) return 0;
    for (const panel::PartInfo& part : panel::kParts) {
      if (part.look.width == 0 || !panel::InPartShape(part.id, x, y)) continue;
      // A part's edge is drawn dark, so neighbouring parts stand apart.
      const bool edge = !panel::InPartShape(part.id, x - 1, y) || !panel::InPartShape(part.id, x + 1, y) ||
                        !panel::InPartShape(part.id, x, y - 1) || !panel::InPartShape(part.id, x, y + 1);
      return edge ? colours.body_bottom : part_colour;
    }
    if (panel::InPartShape(panel::kPartVolume, x, y)) return level;
    if (panel::InRect(panel::kUpperBar, x, y) || panel::InRect(panel::kLowerBar, x, y)) return level;
    for (const panel::Rect& area : kDisplays) {
      if (panel::InRect(area, x, y)) return colours.display;
    }
    return blend(colours.body_top, colours.body_bottom, y);
  });
  return picture;
}

// The program panel's looks: a shaded body and a list field, and below the list its
// buttons, each inside its hit shape in the look's colour with its sign on it: Add a plus,
// Delete a minus, Program Loop a ring, the round button's halves an arrow up and down.
Picture DrawList(Look look, const PanelColours& colours) {
  Picture picture(kProgramPanelWidth, kProgramPanelHeight);
  const Pixel field = look == Look::kListPressed ? colours.pressed
                      : look == Look::kListLit   ? colours.lit
                                                 : colours.display;
  picture.Fill({0, 0, kProgramPanelWidth, kProgramPanelHeight}, colours.body_bottom);
  picture.Fill({4, 4, kProgramPanelWidth - 8, 24}, look == Look::kListOther ? colours.disabled : colours.button);
  picture.Fill({4, 32, kProgramPanelWidth - 8, kProgramPanelHeight - 36}, field);
  const Pixel face = look == Look::kListPressed ? colours.pressed
                     : look == Look::kListLit   ? colours.lit
                     : look == Look::kListOther ? colours.disabled
                                                : colours.button;
  const Pixel sign = look == Look::kListPressed ? colours.display : colours.body_bottom;
  const zun::guide::PanelLayout layout(0);
  for (const int part : {zun::guide::kPartAdd, zun::guide::kPartDelete, zun::guide::kPartLoop, zun::guide::kPartUp,
                         zun::guide::kPartDown}) {
    const RECT box = layout.PartRect(part);
    const int cx = (box.left + box.right) / 2;
    const int cy = part == zun::guide::kPartUp     ? box.bottom - 8
                   : part == zun::guide::kPartDown ? box.top + 7
                                                   : (box.top + box.bottom) / 2;
    picture.Fill({box.left, box.top, box.right - box.left, box.bottom - box.top}, [&](int x, int y) -> Pixel {
      if (!layout.Contains(part, x, y)) return picture.At(x, y);
      const int dx = std::abs(x - cx);
      const int dy = y - cy;
      bool marked = false;
      switch (part) {
        case zun::guide::kPartAdd:
          marked = (dx <= 1 && std::abs(dy) <= 7) || (std::abs(dy) <= 1 && dx <= 7);
          break;
        case zun::guide::kPartDelete:
          marked = std::abs(dy) <= 1 && dx <= 7;
          break;
        case zun::guide::kPartLoop: {
          const int r2 = dx * dx + dy * dy;
          marked = r2 >= 25 && r2 <= 49;
          break;
        }
        case zun::guide::kPartUp:
          marked = dy >= -6 && dy <= 0 && dx <= dy + 6;
          break;
        case zun::guide::kPartDown:
          marked = dy >= 0 && dy <= 6 && dx <= 6 - dy;
          break;
      }
      return marked ? sign : face;
    });
  }
  return picture;
}

// The black skin's TV window: the blue frame's layout in greys with amber highlights.
Picture DrawBlackFrame(Look look) {
  Picture picture = DrawBlueFrame(look);
  Picture grey(picture.Width(), picture.Height());
  grey.Fill({0, 0, picture.Width(), picture.Height()}, [&](int x, int y) {
    const Pixel p = picture.At(x, y);
    const int luma =
        (static_cast<int>((p >> 16) & 0xFF) * 3 + static_cast<int>((p >> 8) & 0xFF) * 6 + static_cast<int>(p & 0xFF)) /
        10;
    return look == Look::kHover || look == Look::kDialHover ? Rgb(luma, luma * 3 / 4, luma / 4) : Rgb(luma, luma, luma);
  });
  return grey;
}

bool IsPanelLook(Look look) {
  return look >= Look::kPanelNormal && look <= Look::kPanelDisabled;
}
bool IsListLook(Look look) {
  return look >= Look::kListNormal;
}

Picture DrawBlue(Look look) {
  if (IsPanelLook(look)) return DrawPanel(look, kBluePanel);
  if (IsListLook(look)) return DrawList(look, kBluePanel);
  return DrawBlueFrame(look);
}

Picture DrawBlack(Look look) {
  if (IsPanelLook(look)) return DrawPanel(look, kBlackPanel);
  if (IsListLook(look)) return DrawList(look, kBlackPanel);
  return DrawBlackFrame(look);
}

// The flat skin of the tests: every bitmap one colour of its own all over.
Picture DrawFlat(const SkinBitmapPlan& plan) {
  Picture picture(plan.width, plan.height);
  const int index = static_cast<int>(plan.look);
  picture.Fill({0, 0, plan.width, plan.height}, Rgb(40 + index * 15, 200 - index * 12, 90 + index * 5));
  return picture;
}

// ---- the TV program's own pictures of the control panel ----
//
// Not a skin's: 149, the on look of the mute and program-panel buttons over the whole
// panel; 176, the signal icon ANDed onto the panel (white keeps the panel, the antenna and
// bars darken it); 177 to 188, the audio state icons as mask (ANDed: white keeps the panel)
// and picture (ORed: black adds nothing) pairs; and the hand cursor 167, whose transparent
// pixels are kTransparent.
constexpr Pixel kWhite = 0xFFFFFF;
constexpr Pixel kBlack = 0x000000;
constexpr Pixel kTransparent = 0xFF00FF;
constexpr int kSignalIconWidth = 56;
constexpr int kIconHeight = 18;
constexpr int kAudioIconWidth = 32;
constexpr int kCursorSide = 32;
constexpr int kCursorHotX = 9;
constexpr int kCursorHotY = 1;

// The on look: the two toggles glow green inside their shapes, the program panel's arrow
// brightest, everything else black (never taken: the panel clips to the toggles).
Picture DrawOnLook() {
  Picture picture(panel::kWidth, panel::kHeight);
  picture.Fill({0, 0, panel::kWidth, panel::kHeight}, [](int x, int y) -> Pixel {
    if (panel::InProgramPanelArrow(x, y)) return 0xB0FF70;
    if (panel::InPartShape(panel::kPartProgramPanel, x, y)) return 0x2E8A2E;
    if (panel::InPartShape(panel::kPartMute, x, y)) {
      // A red bar across the mute button's green.
      return y >= 142 && y < 146 ? 0xE03030 : 0x3CB43C;
    }
    return kBlack;
  });
  return picture;
}

// The signal icon: an antenna in the first 15 columns and five bars of rising height, each
// ending where the panel's width by strength ends (24, 32, 40, 48, 56).
Picture DrawSignalIcon() {
  Picture picture(kSignalIconWidth, kIconHeight);
  picture.Fill({0, 0, kSignalIconWidth, kIconHeight}, [](int x, int y) -> Pixel {
    const bool mast = x >= 6 && x <= 7 && y >= 4;
    const bool dish = y >= 1 && y <= 4 && x >= 1 + y && x <= 12 - y && (y == 1 || x == 1 + y || x == 12 - y);
    if (x < 15) return mast || dish ? 0x103010 : kWhite;
    const int bar = (x - 16) / 8;  // 0..4
    const int column = (x - 16) % 8;
    if (x < 16 || column > 5) return kWhite;
    const int top = kIconHeight - 1 - 3 * (bar + 1);
    return y >= top && y < kIconHeight - 1 ? 0x207020 : kWhite;
  });
  return picture;
}

// One audio icon: a speaker and the two channel boxes, the playing ones filled; muted, a
// red cross over all. `mask` gives the AND mask of the same shapes, else the picture.
Picture DrawAudioIcon(bool left, bool right, bool muted, bool mask) {
  Picture picture(kAudioIconWidth, kIconHeight);
  picture.Fill({0, 0, kAudioIconWidth, kIconHeight}, [&](int x, int y) -> Pixel {
    const int d1 = x - 2 * y + 2;
    const int d2 = x + 2 * y - 38;
    const bool cross = muted && ((d1 >= -1 && d1 <= 1) || (d2 >= -1 && d2 <= 1)) && y >= 1 && y <= 16;
    const bool speaker = (x >= 1 && x <= 4 && y >= 6 && y <= 11) || (x >= 5 && x <= 10 && y >= 10 - x && y <= x + 7);
    auto box = [&](int left_x, bool on) -> int {  // 0 outside, 1 edge, 2 filled inside
      if (x < left_x || x > left_x + 8 || y < 4 || y > 13) return 0;
      const bool edge = x == left_x || x == left_x + 8 || y == 4 || y == 13;
      return edge ? 1 : (on ? 2 : 0);
    };
    const int left_box = box(13, left);
    const int right_box = box(23, right);
    const bool drawn = cross || speaker || left_box != 0 || right_box != 0;
    if (mask) return drawn ? kBlack : kWhite;
    if (cross) return 0xF03C3C;
    if (speaker) return 0xF0F0F0;
    if (left_box == 2 || right_box == 2) return 0x50E050;
    if (left_box == 1 || right_box == 1) return 0xC8C8C8;
    return kBlack;
  });
  return picture;
}

// The hand cursor: a pointing finger over a fist, black outline, white inside; its hot spot
// is the fingertip.
Picture DrawHandCursor() {
  Picture picture(kCursorSide, kCursorSide);
  auto body = [](int x, int y) {
    const bool finger = x >= 8 && x <= 11 && y >= 1 && y <= 14;
    const bool fist = x >= 4 && x <= 20 && y >= 12 && y <= 24;
    const bool knuckles = x >= 12 && x <= 20 && y >= 10 && y <= 12;
    const bool wrist = x >= 7 && x <= 17 && y >= 25 && y <= 28;
    return finger || fist || knuckles || wrist;
  };
  picture.Fill({0, 0, kCursorSide, kCursorSide}, [&](int x, int y) -> Pixel {
    if (!body(x, y)) return kTransparent;
    const bool edge = !body(x - 1, y) || !body(x + 1, y) || !body(x, y - 1) || !body(x, y + 1);
    return edge ? kBlack : kWhite;
  });
  return picture;
}

// ---- the TV window's own pictures ----
//
// 155, shown instead of the video of a scrambled program (640 x 480), and 164, the
// background of a program with sound only (638 x 480, of which the window shows the top 447
// rows). Both in the blue skin's colours: a deep blue shaded from top to bottom, an emblem
// in the middle, and for 164 a darker band at the foot of its shown part, where the window
// writes the program's number and name.
constexpr int kNoVideoWidth = 640;
constexpr int kNoVideoHeight = 480;
constexpr int kAudioOnlyWidth = 638;
constexpr int kAudioOnlyHeight = 480;
constexpr int kAudioOnlyShownHeight = 447;
constexpr int kBannerBandHeight = 56;

Pixel Shaded(int y, int height, Pixel top, Pixel bottom) {
  auto channel = [&](int shift) {
    const int a = static_cast<int>((top >> shift) & 0xFF);
    const int b = static_cast<int>((bottom >> shift) & 0xFF);
    return a + (b - a) * y / (height - 1);
  };
  return Rgb(channel(16), channel(8), channel(0));
}

bool InBox(int x, int y, int left, int top, int right, int bottom) {
  return x >= left && x < right && y >= top && y < bottom;
}

// A television set whose screen is crossed out by a padlock: the program is scrambled.
Picture DrawNoVideo() {
  Picture picture(kNoVideoWidth, kNoVideoHeight);
  picture.Fill({0, 0, kNoVideoWidth, kNoVideoHeight}, [](int x, int y) -> Pixel {
    // The set's cabinet, its screen (five grey bars) and its stand.
    const bool cabinet = InBox(x, y, 160, 100, 480, 340);
    const bool screen = InBox(x, y, 176, 116, 464, 324);
    const bool stand = InBox(x, y, 280, 340, 360, 356) || InBox(x, y, 240, 356, 400, 364);
    // The padlock: a body and a shackle (a half ring) above it, with a key hole.
    const int dx = x - 320;
    const int dy = y - 200;
    const int ring = dx * dx + dy * dy;
    const bool shackle = y < 204 && ring >= 30 * 30 && ring < 42 * 42;
    const bool body = InBox(x, y, 268, 200, 372, 280);
    const bool key_hole = InBox(x, y, 314, 226, 326, 256);
    if (key_hole) return 0x1A2E50;
    if (body || shackle) return 0xE0A020;
    if (screen) {
      constexpr Pixel kBars[] = {0x5A6478, 0x4C5668, 0x3E4858, 0x303A48, 0x242C38};
      return kBars[(x - 176) * 5 / 288];
    }
    if (cabinet || stand) return 0x8CC8FF;
    return Shaded(y, kNoVideoHeight, 0x0A1E5A, 0x2C5AA0);
  });
  return picture;
}

// A loudspeaker sending three waves: the program has sound and no picture.
Picture DrawAudioOnly() {
  Picture picture(kAudioOnlyWidth, kAudioOnlyHeight);
  picture.Fill({0, 0, kAudioOnlyWidth, kAudioOnlyHeight}, [](int x, int y) -> Pixel {
    const bool magnet = InBox(x, y, 200, 160, 250, 250);
    // The cone widens from the magnet to the right.
    const bool cone = x >= 250 && x < 310 && y >= 160 - (x - 250) && y < 250 + (x - 250);
    const int dx = x - 300;
    const int dy = y - 205;
    const int distance = dx * dx + dy * dy;
    bool wave = false;
    for (const int radius : {50, 80, 110}) {
      wave = wave || (dx > 0 && std::abs(dy) * 3 < dx * 4 && distance >= radius * radius &&
                      distance < (radius + 12) * (radius + 12));
    }
    if (magnet) return 0x3C78D0;
    if (cone) return 0x8CC8FF;
    if (wave) return 0xB8D0E8;
    if (y >= kAudioOnlyShownHeight - kBannerBandHeight && y < kAudioOnlyShownHeight) return 0x08183C;
    return Shaded(y, kAudioOnlyHeight, 0x10306A, 0x2C5AA0);
  });
  return picture;
}

struct ResourcePlan {
  int id;
  std::function<Picture()> draw;
};

std::vector<ResourcePlan> ResourcePlans() {
  return {
      {149, DrawOnLook},
      {176, DrawSignalIcon},
      // (mask, picture) pairs: left 180/181, muted 182/183; right 184/185, muted 186/187;
      // both 188/177, muted 178/179.
      {177, [] { return DrawAudioIcon(true, true, false, false); }},
      {178, [] { return DrawAudioIcon(true, true, true, true); }},
      {179, [] { return DrawAudioIcon(true, true, true, false); }},
      {180, [] { return DrawAudioIcon(true, false, false, true); }},
      {181, [] { return DrawAudioIcon(true, false, false, false); }},
      {182, [] { return DrawAudioIcon(true, false, true, true); }},
      {183, [] { return DrawAudioIcon(true, false, true, false); }},
      {184, [] { return DrawAudioIcon(false, true, false, true); }},
      {185, [] { return DrawAudioIcon(false, true, false, false); }},
      {186, [] { return DrawAudioIcon(false, true, true, true); }},
      {187, [] { return DrawAudioIcon(false, true, true, false); }},
      {188, [] { return DrawAudioIcon(true, true, false, true); }},
      {167, DrawHandCursor},
  };
}

void WriteRuns(std::FILE* out, int id, const Picture& picture) {
  std::fprintf(out, "const SkinRun kRuns%d[] = {\n", id);
  for (int y = 0; y < picture.Height(); ++y) {
    int x = 0;
    while (x < picture.Width()) {
      const Pixel colour = picture.At(x, y);
      int count = 1;
      while (x + count < picture.Width() && picture.At(x + count, y) == colour) ++count;
      std::fprintf(out, "{%d,0x%06X},", count, static_cast<unsigned>(colour));
      x += count;
    }
    std::fputc('\n', out);
  }
  std::fprintf(out, "};\n");
}

// Pictures of the program's own, written as the skins are under names of their own: the
// runs of each, then the table `table` of them and its length `count`.
void WritePictureTable(std::FILE* out, const char* header, const std::vector<ResourcePlan>& plans, const char* table,
                       const char* count) {
  std::fprintf(out, "#include \"%s\"\n\nnamespace {\n", header);
  std::vector<Picture> pictures;
  for (const ResourcePlan& plan : plans) {
    pictures.push_back(plan.draw());
    WriteRuns(out, plan.id, pictures.back());
  }
  std::fprintf(out, "}  // namespace\n\nconst SkinBitmapData %s[] = {\n", table);
  for (std::size_t i = 0; i < plans.size(); ++i) {
    std::fprintf(out, "{%d, %d, %d, kRuns%d, sizeof(kRuns%d) / sizeof(SkinRun)},\n", plans[i].id, pictures[i].Width(),
                 pictures[i].Height(), plans[i].id, plans[i].id);
  }
  std::fprintf(out, "};\nconst int %s = %zu;\n", count, plans.size());
}

// The TV window's own pictures.
int WritePictures(std::FILE* out) {
  std::fprintf(out, "// Written by mkskin pictures; do not edit.\n");
  WritePictureTable(out, "tv_picture_data.h", {{155, DrawNoVideo}, {164, DrawAudioOnly}}, "kTvPictures",
                    "kTvPictureCount");
  return 0;
}

// The program's own pictures of the control panel, with the cursor's hot spot and
// transparent colour.
int WriteResources(std::FILE* out) {
  std::fprintf(out, "// Written by mkskin resources; do not edit.\n");
  WritePictureTable(out, "panel_resource_data.h", ResourcePlans(), "kPanelResources", "kPanelResourceCount");
  std::fprintf(out, "const int kPanelCursorId = 167;\nconst int kPanelCursorHotX = %d;\n", kCursorHotX);
  std::fprintf(out, "const int kPanelCursorHotY = %d;\nconst std::uint32_t kPanelTransparent = 0x%06X;\n", kCursorHotY,
               static_cast<unsigned>(kTransparent));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkskin blue|black|flat|resources|pictures <output.cpp>\n");
    return 2;
  }
  const std::string skin = argv[1];
  if (skin != "blue" && skin != "black" && skin != "flat" && skin != "resources" && skin != "pictures") {
    std::fprintf(stderr, "mkskin: unknown skin %s\n", skin.c_str());
    return 2;
  }
  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  if (skin == "resources" || skin == "pictures") {
    if (skin == "resources") {
      WriteResources(out);
    } else {
      WritePictures(out);
    }
    return std::fclose(out) == 0 ? 0 : 1;
  }
  std::fprintf(out, "// Written by mkskin %s; do not edit.\n#include \"tvcore/skin/skin_data.h\"\n\n", skin.c_str());
  for (const SkinBitmapPlan& plan : kSkinBitmapPlans) {
    WriteRuns(out, plan.id,
              skin == "blue"    ? DrawBlue(plan.look)
              : skin == "black" ? DrawBlack(plan.look)
                                : DrawFlat(plan));
  }
  std::fprintf(out, "\nconst SkinBitmapData kSkinBitmaps[] = {\n");
  for (const SkinBitmapPlan& plan : kSkinBitmapPlans) {
    std::fprintf(out, "{%d, %d, %d, kRuns%d, sizeof(kRuns%d) / sizeof(SkinRun)},\n", plan.id, plan.width, plan.height,
                 plan.id, plan.id);
  }
  std::fprintf(out, "};\nconst int kSkinBitmapCount = %zu;\n", std::size(kSkinBitmapPlans));
  return std::fclose(out) == 0 ? 0 : 1;
}
