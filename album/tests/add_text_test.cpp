// Add Text: where the text goes in the picture, and the stamp in the private copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <QGuiApplication>

#include "album/add_text.h"

namespace zun::album {
namespace {

// Checks two parts of adding text. The model turns a clicked point into a text rectangle in
// picture pixels, and stops following the mouse after a click until Accepted is called. StampText
// then draws into a picture built by hand, whose bytes are scanned row by row to see where the
// drawing landed. The stamp's time text is checked for its shape alone.
TEST(AddText, TheClickedPointMapsIntoThePicture) {
  AddTextModel model(640, 480);
  model.SetFontHeight(20);
  model.Click(POINT{220, 200});
  const RECT rect = model.TextRect();
  EXPECT_EQ(rect.left, 320);
  EXPECT_EQ(rect.bottom, 284);  // from 172 down the text stands above the point
  EXPECT_EQ(rect.top, 264);
  EXPECT_EQ(rect.right, 640);
  EXPECT_TRUE(model.Cross());
  EXPECT_FALSE(model.Guides());
  // No more tracking until the next Accept.
  model.MouseMove(POINT{100, 100});
  EXPECT_EQ(model.UserPoint().x, 220);
  model.Accepted();
  model.MouseMove(POINT{100, 100});
  EXPECT_EQ(model.UserPoint().x, 100);
  // Vertical positions lose 25 and are scaled by 480/295: 100 gives 75 and then row 122, and the
  // 200 clicked above gives row 284.
  EXPECT_EQ(model.TextRect().top, static_cast<int>(75 / (295.0 / 480)));
  // The fixed alignments use the picture's bottom.
  model.SetAlignment(TextAlignment::Right);
  EXPECT_EQ(model.Format(), static_cast<UINT>(DT_RIGHT));
  const RECT bottom = model.TextRect();
  EXPECT_EQ(std::make_tuple(bottom.left, bottom.top, bottom.right, bottom.bottom), std::make_tuple(0, 455, 640, 480));
}

TEST(AddText, StampingChangesOnlyTheTextsRectangleOfTheCopy) {
  int argc = 1;
  char name[] = "album_tests";
  // QGuiApplication keeps references to argc and argv, so both must outlive app.
  char* argv[] = {name, nullptr};
  // The platform plugin is chosen while the application object is constructed, so the variable has
  // to be set before it.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  Picture picture;
  picture.header_length = kImageInfoHeaderSize;
  picture.header_size = kImageInfoHeaderSize;
  picture.bits_size = CalcSizeBmp(64, 32, 24);
  picture.header.reset(static_cast<ImageHeaderBmp*>(AllocImageHeaderBmp(picture.header_size)));
  picture.bits.reset(static_cast<ImageBmp*>(AllocImageBmp(picture.bits_size)));
  picture.header->biSize = kImageInfoHeaderSize;
  picture.header->biWidth = 64;
  picture.header->biHeight = 32;
  picture.header->biPlanes = 1;
  picture.header->biBitCount = 24;
  // The fill of 0x80 is neither the white nor the black passed to StampText, so a byte changed to
  // either colour shows.
  std::memset(picture.bits.get(), 0x80, RowStride(64, 24) * 32);
  LOGFONT font{};
  font.lfHeight = -14;
  std::strcpy(font.lfFaceName, "Arial");
  ASSERT_TRUE(StampText(picture, "XX", RECT{0, 0, 64, 16}, font, RGB(255, 255, 255), RGB(0, 0, 0), true, DT_LEFT));
  const auto stride = RowStride(64, 24);
  int white_top = 0;
  int changed_bottom = 0;
  for (int y = 0; y < 32; ++y) {
    // A positive biHeight stores the bottom row first, so picture row 0 is stored row 31.
    const BYTE* row = picture.bits.get() + static_cast<std::size_t>(31 - y) * stride;
    for (int x = 0; x < 64 * 3; ++x) {
      if (y < 16 && row[x] == 0xFF) ++white_top;
      if (y >= 16 && row[x] != 0x80) ++changed_bottom;
    }
  }
  EXPECT_GT(white_top, 0);
  EXPECT_EQ(changed_bottom, 0);
  const std::string stamp = StampTime(0);
  EXPECT_EQ(std::count(stamp.begin(), stamp.end(), '/'), 2);
  EXPECT_EQ(std::count(stamp.begin(), stamp.end(), ':'), 2);
  EXPECT_NE(stamp.find("  "), std::string::npos);
}

}  // namespace
}  // namespace zun::album
