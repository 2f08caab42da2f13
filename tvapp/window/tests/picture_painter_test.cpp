// The TV window's own pictures painted into its picture area (5, 5, W - 10, H - 40): the
// no-video picture 155 for a scrambled program in live DVB-T viewing (black otherwise), the
// top 638 x 447 of 164 with the banner's text over the band at its foot for sound only,
// and the still frame kept from the graph's picture (its info header followed by unpadded
// rows, bottom row first) the right way up.
#include "picture_painter.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <vector>

#include "painted_surface.h"
#include "tv_pictures.h"
#include "ui/resources.h"
#include "ui/testing/qt_app.h"
#include "win/bitmap.h"

namespace zun::tvwindow {
namespace {

constexpr int kWidth = 652;
constexpr int kHeight = 522;
constexpr int kAreaWidth = kWidth - 10;
constexpr int kAreaHeight = kHeight - 40;

class PicturePainterTest : public zun::ui::testing::QtApp {
 protected:
  PicturePainterTest() {
    state_.width = kWidth;
    state_.height = kHeight;
  }

  QImage Painted(bool live_dvbt) const {
    return PaintedOver(kWidth, kHeight, [&](HDC dc) {
      painter_.Paint(dc, state_, {5, 5, kAreaWidth, kAreaHeight}, live_dvbt);
    });
  }

  static QImage Own(int id) {
    HBITMAP bitmap = LoadBitmap(TvPictureModule(), MAKEINTRESOURCE(id));
    QImage picture = zun::ui::ImageOf(bitmap);
    DeleteObject(bitmap);
    return picture;
  }

  // The area's pixel that shows source point (x, y) of a picture shown at width x height.
  static QRgb Showing(const QImage& painted, int x, int y, int width, int height) {
    return painted.pixel(5 + (2 * x + 1) * kAreaWidth / (2 * width), 5 + (2 * y + 1) * kAreaHeight / (2 * height)) &
           0xFFFFFF;
  }

  PicturePainter painter_;
  zun::tvcore::WindowState state_;
};

TEST_F(PicturePainterTest, TheNoVideoPictureFillsTheAreaInLiveDvbtViewingAndBlackOtherwise) {
  const QImage picture = Own(kBitmapNoVideo);
  ASSERT_EQ(picture.size(), QSize(640, 480));
  state_.no_video = true;
  const QImage live = Painted(true);
  for (const QPoint probe : {QPoint(40, 40), QPoint(600, 440), QPoint(200, 300), QPoint(320, 265), QPoint(320, 240)}) {
    EXPECT_EQ(Showing(live, probe.x(), probe.y(), 640, 480), picture.pixel(probe) & 0xFFFFFF)
        << probe.x() << "," << probe.y();
  }
  EXPECT_EQ(live.pixel(4, 4) & 0xFFFFFF, kUntouched) << "outside the area";
  EXPECT_EQ(live.pixel(5 + kAreaWidth, 5 + kAreaHeight) & 0xFFFFFF, kUntouched);
  const QImage not_live = Painted(false);
  EXPECT_EQ(Showing(not_live, 320, 265, 640, 480), 0u) << "black outside live DVB-T viewing";
}

TEST_F(PicturePainterTest, SoundOnlyShowsTheTopOfItsBackgroundWithTheBannerOverTheBand) {
  const QImage picture = Own(kBitmapAudioOnly);
  ASSERT_EQ(picture.size(), QSize(638, 480));
  state_.audio_only = true;
  state_.no_video = true;  // the banner wins
  state_.banner_text = "3: Zun News";
  const QImage painted = Painted(true);
  for (const QPoint probe : {QPoint(40, 40), QPoint(225, 205), QPoint(290, 205), QPoint(20, 430)}) {
    EXPECT_EQ(Showing(painted, probe.x(), probe.y(), 638, 447), picture.pixel(probe) & 0xFFFFFF)
        << probe.x() << "," << probe.y();
  }
  const QRgb band = picture.pixel(20, 430) & 0xFFFFFF;
  const RECT banner = BannerArea(kWidth, kHeight);
  EXPECT_EQ(banner.top, kHeight - 65);
  EXPECT_EQ(banner.bottom, kHeight - 40);
  int text = 0;
  int beside = 0;
  for (int y = banner.top; y < banner.bottom; ++y) {
    for (int x = 10; x < kWidth - 10; ++x) {
      if ((painted.pixel(x, y) & 0xFFFFFF) == band) continue;
      (std::abs(x - kWidth / 2) < 100 ? text : beside) += 1;
    }
  }
  EXPECT_GT(text, 30) << "the banner's text, centred";
  EXPECT_EQ(beside, 0) << "nothing else written over the band";
}

TEST_F(PicturePainterTest, TheStillFrameIsTheGraphsPictureTheRightWayUp) {
  // A 3 x 2 picture as the graph hands it over: the header, then unpadded rows, bottom first
  // (blue, green, red bytes): the bottom row blue, green, red; the top row white, black, grey.
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = 3;
  header.biHeight = 2;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biSizeImage = 18;
  const std::vector<BYTE> rows = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 128, 128, 128};
  std::vector<BYTE> graph_picture(sizeof(header) + rows.size());
  std::memcpy(graph_picture.data(), &header, sizeof(header));
  std::memcpy(graph_picture.data() + sizeof(header), rows.data(), rows.size());
  state_.still_frame = true;
  state_.still_picture = zun::tvcore::KeptStill(graph_picture.data());
  ASSERT_EQ(state_.still_picture.width, 3);
  ASSERT_EQ(state_.still_picture.height, 2);
  const QImage painted = Painted(false);
  struct Probe {
    int x;
    int y;
    QRgb colour;
  };
  for (const Probe probe : {Probe{0, 0, 0xFFFFFF}, Probe{1, 0, 0x000000}, Probe{2, 0, 0x808080}, Probe{0, 1, 0x0000FF},
                            Probe{1, 1, 0x00FF00}, Probe{2, 1, 0xFF0000}}) {
    EXPECT_EQ(Showing(painted, probe.x, probe.y, 3, 2), probe.colour) << probe.x << "," << probe.y;
  }
  EXPECT_TRUE(zun::tvcore::KeptStill(nullptr).Empty());
  header.biBitCount = 32;
  std::memcpy(graph_picture.data(), &header, sizeof(header));
  EXPECT_TRUE(zun::tvcore::KeptStill(graph_picture.data()).Empty()) << "only 24-bit pictures are kept";
}

}  // namespace
}  // namespace zun::tvwindow
