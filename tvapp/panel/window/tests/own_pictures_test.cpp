// The control panel's own pictures as the program loads them: each bitmap at its size, the
// audio icons' masks covering exactly what their pictures draw (so AND then OR leaves the
// panel elsewhere untouched), the signal icon showing one more bar at each width by
// strength, the on look only inside the two toggles, and the hand cursor with its hot spot
// on the fingertip.
#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "panel/panel_resources.h"
#include "panel/panel_rules.h"
#include "tvcore/layout/panel_layout.h"
#include "ui/resources.h"
#include "ui/testing/qt_app.h"

namespace zun::panel {
namespace {

namespace layout = zun::panel::layout;

class OwnPictures : public zun::ui::testing::QtApp {
 protected:
  QImage Load(int id) {
    HBITMAP bitmap = LoadBitmap(PanelResourceModule(), MAKEINTRESOURCE(id));
    if (bitmap == nullptr) return {};
    QImage image = zun::ui::ImageOf(bitmap).convertToFormat(QImage::Format_RGB32);
    DeleteObject(bitmap);
    return image;
  }
};

TEST_F(OwnPictures, EveryBitmapComesAtItsSize) {
  EXPECT_EQ(Load(kBitmapOnLook).size(), QSize(layout::kWidth, layout::kHeight));
  EXPECT_EQ(Load(kBitmapSignal).size(), QSize(56, 18));
  for (int id = 177; id <= 188; ++id) EXPECT_EQ(Load(id).size(), QSize(32, 18)) << id;
  EXPECT_TRUE(Load(189).isNull());
}

TEST_F(OwnPictures, AudioIconMasksCoverExactlyWhatTheirPicturesDraw) {
  struct Case {
    int state;
    bool muted;
  };
  std::set<QRgb> first_rows;
  std::set<int> pictures;
  for (const Case& c :
       {Case{0, false}, Case{0, true}, Case{1, false}, Case{1, true}, Case{3, false}, Case{3, true}, Case{2, true}}) {
    SCOPED_TRACE(::testing::Message() << "state " << c.state << " muted " << c.muted);
    const AudioIconIds ids = AudioIcon(c.state, c.muted);
    const QImage mask = Load(ids.mask);
    const QImage picture = Load(ids.picture);
    ASSERT_FALSE(mask.isNull());
    ASSERT_FALSE(picture.isNull());
    int drawn = 0;
    for (int y = 0; y < mask.height(); ++y) {
      for (int x = 0; x < mask.width(); ++x) {
        const QRgb m = mask.pixel(x, y) & 0xFFFFFF;
        const QRgb p = picture.pixel(x, y) & 0xFFFFFF;
        ASSERT_TRUE(m == 0xFFFFFF || m == 0) << x << "," << y;
        if (m == 0xFFFFFF) {
          EXPECT_EQ(p, 0u) << x << "," << y;
        } else {
          EXPECT_NE(p, 0u) << x << "," << y;
          ++drawn;
        }
      }
    }
    EXPECT_GT(drawn, 40);
    pictures.insert(ids.picture);
  }
  EXPECT_EQ(pictures.size(), 6u);  // muted both and mute share a picture
  EXPECT_EQ(AudioIcon(2, false).mask, 0);
  // The channel boxes tell the states apart: the left one filled for left, the right one
  // for right, both for both.
  const QRgb filled = 0x50E050;
  EXPECT_EQ(Load(181).pixel(17, 8) & 0xFFFFFF, filled);
  EXPECT_NE(Load(181).pixel(27, 8) & 0xFFFFFF, filled);
  EXPECT_NE(Load(185).pixel(17, 8) & 0xFFFFFF, filled);
  EXPECT_EQ(Load(185).pixel(27, 8) & 0xFFFFFF, filled);
  EXPECT_EQ(Load(177).pixel(17, 8) & 0xFFFFFF, filled);
  EXPECT_EQ(Load(177).pixel(27, 8) & 0xFFFFFF, filled);
}

TEST_F(OwnPictures, SignalIconShowsOneMoreBarAtEachWidthByStrength) {
  const QImage icon = Load(kBitmapSignal);
  ASSERT_FALSE(icon.isNull());
  auto bars_within = [&](int width) {
    int bars = 0;
    bool in_bar = false;
    for (int x = 15; x < width; ++x) {
      const bool dark = (icon.pixel(x, 16) & 0xFFFFFF) != 0xFFFFFF;
      if (dark && !in_bar) ++bars;
      in_bar = dark;
    }
    return bars;
  };
  int expected = 0;
  for (int percent : {0, 20, 40, 60, 80, 100}) {
    EXPECT_EQ(bars_within(SignalIconWidth(percent)), expected) << percent;
    ++expected;
  }
  // The antenna is drawn in the first 15 columns.
  int antenna = 0;
  for (int y = 0; y < 18; ++y) {
    for (int x = 0; x < 15; ++x) antenna += (icon.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
  }
  EXPECT_GT(antenna, 10);
}

TEST_F(OwnPictures, OnLookLightsOnlyTheTwoToggles) {
  const QImage on = Load(kBitmapOnLook);
  ASSERT_FALSE(on.isNull());
  for (int y = 0; y < layout::kHeight; y += 3) {
    for (int x = 0; x < layout::kWidth; x += 3) {
      const bool toggle =
          layout::InPartShape(layout::kPartProgramPanel, x, y) || layout::InPartShape(layout::kPartMute, x, y);
      EXPECT_EQ((on.pixel(x, y) & 0xFFFFFF) != 0, toggle) << x << "," << y;
    }
  }
  // The arrow stands out from the rest of the program-panel button.
  EXPECT_NE(on.pixel(589, 68), on.pixel(584, 60));
}

TEST_F(OwnPictures, HandCursorPointsWithItsFingertip) {
  HCURSOR hand = LoadCursor(PanelResourceModule(), MAKEINTRESOURCE(kCursorHand));
  ASSERT_NE(hand, nullptr);
  const QCursor shape = zun::ui::ShapeOf(hand);
  EXPECT_EQ(shape.shape(), Qt::BitmapCursor);
  const QImage picture = shape.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(picture.size(), QSize(32, 32));
  const QPoint hot = shape.hotSpot();
  EXPECT_EQ(qAlpha(picture.pixel(hot)), 255);
  ASSERT_GT(hot.y(), 0);
  EXPECT_EQ(qAlpha(picture.pixel(hot.x(), hot.y() - 1)), 0);  // nothing above the fingertip
  EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
  EXPECT_EQ(qAlpha(picture.pixel(31, 31)), 0);
}

}  // namespace
}  // namespace zun::panel
