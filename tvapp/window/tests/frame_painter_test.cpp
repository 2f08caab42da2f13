// The TV window's frame painted from the flat test skin, whose bitmaps are one colour
// each: at the three fixed sizes every pixel of the frame comes from the bitmap the blit
// table names for it, the video area is left alone, and the buttons' hover and pressed
// looks cover their button (the circular control's segment and nothing of the others).
#include "frame_painter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <map>

#include "painted_surface.h"
#include "tvcore/layout/frame_layout.h"
#include "tvcore/settings.h"
#include "ui/testing/qt_app.h"
#include "win/profile.h"
#include "zun/testing/test_paths.h"

namespace zun::tvwindow {
namespace {

namespace fs = std::filesystem;
using zun::tvcore::FrameButton;

struct Size {
  int width;
  int height;
};
constexpr Size kFixedSizes[] = {{364, 330}, {652, 522}, {732, 618}};

class FramePainterTest : public zun::ui::testing::QtApp {
 protected:
  void SetUp() override {
    const fs::path app = zun::testing::ScratchDir() / "ZunTVDVBT";
    fs::create_directories(app / "skins");
    fs::copy_file(zun::testing::BinaryDir() / "test-programs" / "skins" / "flat.skn", app / "skins" / "flat.skn",
                  fs::copy_options::overwrite_existing);
    WritePrivateProfileString("APP_PATH", "PATH", app.c_str(), zun::tvcore::kSettingsFile);
    WritePrivateProfileString("MAINFRM_INFO", "SHELL_FILE", "flat.skn", zun::tvcore::kSettingsFile);
    auto loaded = zun::tvcore::SkinLoader(zun::tvcore::TvSettings()).Load(zun::tvcore::kTvWindowSkinIds);
    ASSERT_TRUE(loaded.has_value());
    skin_ = std::move(*loaded);
    for (const int id : zun::tvcore::kTvWindowSkinIds)
      colours_[id] = zun::ui::ImageOf(skin_.Get(id)).pixel(0, 0) & 0xFFFFFF;
  }

  // The frame of a client area painted over the untouched colour.
  QImage Painted(int width, int height, bool panel_hidden, FrameButton button = FrameButton::kNone,
                 ButtonLook look = ButtonLook::kNormal) {
    return PaintedOver(width, height,
                       [&](HDC dc) { PaintFrame(dc, skin_, width, height, panel_hidden, button, look); });
  }

  QRgb Colour(int id) const { return colours_.at(id); }
  static QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

  zun::tvcore::SkinBitmaps skin_;
  std::map<int, QRgb> colours_;  // each bitmap's one colour
};

TEST_F(FramePainterTest, EachFramePixelComesFromTheBitmapTheBlitTableNamesAndTheVideoAreaStaysUntouched) {
  for (const Size size : kFixedSizes) {
    for (const bool panel_hidden : {true, false}) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                   (panel_hidden ? " panel hidden" : " panel shown"));
      const QImage image = Painted(size.width, size.height, panel_hidden);
      if (!panel_hidden) {
        zun::ui::testing::KeepPicture(image, "frame_" + std::to_string(size.width) + ".png", "tvwindow");
      }
      // What each pixel should show: the last blit over it, else untouched.
      QImage expected(size.width, size.height, QImage::Format_RGB32);
      expected.fill(kUntouched);
      for (const FrameBlit& blit : FrameBlits(size.width, size.height, panel_hidden)) {
        for (int y = blit.y; y < blit.y + blit.height; ++y) {
          for (int x = blit.x; x < blit.x + blit.width; ++x) expected.setPixel(x, y, Colour(blit.bitmap));
        }
      }
      int holes = 0;
      int over_video = 0;
      int wrong = 0;
      for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
          const bool frame = y < 6 || x < 6 || x >= size.width - 6 || y >= size.height - 36;
          holes += frame && At(expected, x, y) == kUntouched;
          over_video += !frame && At(expected, x, y) != kUntouched;
          wrong += At(image, x, y) != At(expected, x, y);
        }
      }
      EXPECT_EQ(holes, 0) << "frame pixels no blit covers";
      EXPECT_EQ(over_video, 0) << "blits into the video area";
      EXPECT_EQ(wrong, 0) << "pixels painted from another bitmap than the table names";
      // The bottom-left piece is the alternate look while the control panel is shown.
      EXPECT_EQ(At(image, 100, size.height - 10),
                Colour(panel_hidden ? zun::tvcore::kSkinFrameNormal : zun::tvcore::kSkinFrameAlternate));
      EXPECT_EQ(At(image, 100, 2), Colour(zun::tvcore::kSkinFrameAlternate));
      EXPECT_EQ(At(image, size.width - 100, 2), Colour(zun::tvcore::kSkinFrameNormal));
    }
  }
}

TEST_F(FramePainterTest, HoverAndPressedLooksCoverTheirButtonAndTheDialSegmentAlone) {
  const int width = 652;
  const int height = 522;
  struct Case {
    FrameButton button;
    POINT inside;  // a client point of the button
    int hover;
    int pressed;
  };
  const int dial_left = width - 75;
  const int dial_top = height - 32;
  const Case cases[] = {
      {FrameButton::kPower, {width - 14, height - 17}, zun::tvcore::kSkinButtonHover, zun::tvcore::kSkinButtonPressed},
      {FrameButton::kControlPanel, {40, height - 17}, zun::tvcore::kSkinButtonHover, zun::tvcore::kSkinButtonPressed},
      {FrameButton::kProgramUp,
       {dial_left + 25, dial_top + 3},
       zun::tvcore::kSkinButtonHover,
       zun::tvcore::kSkinButtonPressed},
      {FrameButton::kProgramDown,
       {dial_left + 25, dial_top + 27},
       zun::tvcore::kSkinButtonHover,
       zun::tvcore::kSkinButtonPressed},
      {FrameButton::kVolumeUp,
       {dial_left + 46, dial_top + 15},
       zun::tvcore::kSkinDialHover,
       zun::tvcore::kSkinFrameAlternate},
      {FrameButton::kVolumeDown,
       {dial_left + 3, dial_top + 15},
       zun::tvcore::kSkinDialHover,
       zun::tvcore::kSkinFrameAlternate},
  };
  for (const Case& c : cases) {
    for (const ButtonLook look : {ButtonLook::kHover, ButtonLook::kPressed}) {
      SCOPED_TRACE(static_cast<int>(c.button) * 10 + static_cast<int>(look));
      const QImage image = Painted(width, height, true, c.button, look);
      EXPECT_EQ(At(image, c.inside.x, c.inside.y), Colour(look == ButtonLook::kHover ? c.hover : c.pressed));
      // The other buttons keep the normal look.
      for (const Case& other : cases) {
        if (other.button == c.button) continue;
        EXPECT_EQ(At(image, other.inside.x, other.inside.y), Colour(zun::tvcore::kSkinFrameNormal))
            << "button " << static_cast<int>(other.button);
      }
    }
  }
}

}  // namespace
}  // namespace zun::tvwindow
