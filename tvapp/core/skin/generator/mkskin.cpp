// Writes the pictures of a skin as C++ data, run by the build: mkskin <skin> <output.cpp>.
// Each bitmap is drawn from the frame's layout (the pieces and button images the TV window
// blits, the circular control's segments the hit tests use) into 32-bit pixels and written
// as runs of one colour per row, so the same build always writes the same bytes.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tvcore/window/frame_layout.h"

namespace {

namespace frame = zun::tvcore::frame;

// The looks one bitmap of the TV window shows.
enum class Look { kNormal, kAlternate, kHover, kPressed, kDialHover };

struct SkinBitmapPlan {
  int id;
  Look look;
};
// The TV window's bitmaps; the control panel's and the program panel's join this table.
constexpr SkinBitmapPlan kTvWindowBitmaps[] = {
    {138, Look::kNormal}, {151, Look::kAlternate}, {139, Look::kHover}, {140, Look::kPressed}, {152, Look::kDialHover},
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
Picture DrawBlue(Look look) {
  Picture picture(frame::kSkinWidth, frame::kSkinHeight);
  const int tint = look == Look::kAlternate ? 24 : 0;
  auto shade = [tint](int, int y) { return Rgb(20 + tint, 60 + y / 8, 150 + y / 4 - tint); };
  for (const frame::Box& piece : {frame::kTopStrip, frame::kLeftStrip, frame::kRightStrip, frame::kBottomBar}) {
    picture.Fill(piece, shade);
  }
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

// The flat skin of the tests: every bitmap one colour of its own all over.
Picture DrawFlat(Look look) {
  Picture picture(frame::kSkinWidth, frame::kSkinHeight);
  const int index = static_cast<int>(look);
  picture.Fill({0, 0, frame::kSkinWidth, frame::kSkinHeight}, Rgb(40 + index * 40, 200 - index * 30, 90));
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
    std::fprintf(stderr, "usage: mkskin blue|flat <output.cpp>\n");
    return 2;
  }
  const std::string skin = argv[1];
  if (skin != "blue" && skin != "flat") {
    std::fprintf(stderr, "mkskin: unknown skin %s\n", skin.c_str());
    return 2;
  }
  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  std::fprintf(out, "// Written by mkskin %s; do not edit.\n#include \"skin_data.h\"\n\n", skin.c_str());
  for (const SkinBitmapPlan& plan : kTvWindowBitmaps) {
    WriteRuns(out, plan.id, skin == "blue" ? DrawBlue(plan.look) : DrawFlat(plan.look));
  }
  std::fprintf(out, "\nconst SkinBitmapData kSkinBitmaps[] = {\n");
  for (const SkinBitmapPlan& plan : kTvWindowBitmaps) {
    std::fprintf(out, "{%d, %d, %d, kRuns%d, sizeof(kRuns%d) / sizeof(SkinRun)},\n", plan.id, frame::kSkinWidth,
                 frame::kSkinHeight, plan.id, plan.id);
  }
  std::fprintf(out, "};\nconst int kSkinBitmapCount = %zu;\n", std::size(kTvWindowBitmaps));
  return std::fclose(out) == 0 ? 0 : 1;
}
