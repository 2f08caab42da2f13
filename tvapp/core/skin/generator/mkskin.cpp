// Writes the pictures of a skin as C++ data, run by the build: mkskin <skin> <output.cpp>.
// Each bitmap is drawn from the layout its window's hit tests use (the TV window's pieces,
// button images and circular control; the control panel's parts, each inside its shape)
// into 32-bit pixels and written as runs of one colour per row, so the same build always
// writes the same bytes. Skins: blue and black (installed) and flat (one colour per bitmap,
// for the tests).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "panel/panel_layout.h"
#include "tvcore/window/frame_layout.h"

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

// The program panel's looks: a shaded body and a list field.
Picture DrawList(Look look, const PanelColours& colours) {
  Picture picture(kProgramPanelWidth, kProgramPanelHeight);
  const Pixel field = look == Look::kListPressed ? colours.pressed
                      : look == Look::kListLit   ? colours.lit
                                                 : colours.display;
  picture.Fill({0, 0, kProgramPanelWidth, kProgramPanelHeight}, colours.body_bottom);
  picture.Fill({4, 4, kProgramPanelWidth - 8, 24}, look == Look::kListOther ? colours.disabled : colours.button);
  picture.Fill({4, 32, kProgramPanelWidth - 8, kProgramPanelHeight - 36}, field);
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkskin blue|black|flat <output.cpp>\n");
    return 2;
  }
  const std::string skin = argv[1];
  if (skin != "blue" && skin != "black" && skin != "flat") {
    std::fprintf(stderr, "mkskin: unknown skin %s\n", skin.c_str());
    return 2;
  }
  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  std::fprintf(out, "// Written by mkskin %s; do not edit.\n#include \"skin_data.h\"\n\n", skin.c_str());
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
