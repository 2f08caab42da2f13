#include "teletext/renderer.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <filesystem>

#include "gui_environment.h"
#include "packet_writer.h"
#include "teletext/bitmap_file.h"
#include "teletext/charsets.h"
#include "teletext/decoder.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::teletext {
namespace {

using testing::Header;
using testing::Row;

class RendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::EnsureGuiApplication();
    renderer_.BuildFonts(kDefaultFontFace, kDefaultFontHeight, false, false);
    cw_ = renderer_.CellWidth();
    ch_ = renderer_.CellHeight();
  }
  void Feed(const testing::Packet& packet) { decoder_.DecodePacket(std::span<const uint8_t, kPacketSize>(packet)); }
  QImage Draw(std::initializer_list<std::pair<int, std::string>> rows, uint32_t header_flags = 0) {
    Feed(Header(1, 0x00, 0, header_flags));
    for (const auto& [row, text] : rows) Feed(Row(1, row, text));
    view_.ShowPage(decoder_.Store(), 0x100);
    return renderer_.Draw(view_, renderer_.PageSize());
  }
  // The colour in the middle of a cell's left quarter (clear of most glyphs' strokes).
  QColor CellColour(const QImage& image, int column, int row, int dx = 1, int dy = 1) {
    return image.pixelColor(column * cw_ + dx, row * ch_ + dy);
  }
  Decoder decoder_;
  View view_;
  PageRenderer renderer_;
  int cw_ = 0, ch_ = 0;
};

TEST_F(RendererTest, FontsComeFromTheInstalledMonospaceFaceAtTheRequestedHeight) {
  EXPECT_TRUE(QFontDatabase::families().contains(kFallbackFontFace));
  EXPECT_NEAR(ch_, kDefaultFontHeight, 1);
  EXPECT_NEAR(cw_, kDefaultFontHeight * 2 / 3, 1);
  PageRenderer narrow;
  narrow.BuildFonts(kDefaultFontFace, 20, true, false);
  EXPECT_NEAR(narrow.CellWidth(), 17, 1);
}

TEST_F(RendererTest, AttributesColourTheCells) {
  // red text, green background from a colour followed by new background, black background,
  // yellow mosaic block.
  const QImage image = Draw({{2, std::string("\x01"
                                             "AB \x02\x1d"
                                             "CD\x1c"
                                             "EF \x13\x7f",
                                             15)}});
  const QColor black(0, 0, 0), green(0, 255, 0), yellow(255, 255, 0);
  EXPECT_EQ(CellColour(image, 0, 2), black);
  EXPECT_EQ(CellColour(image, 5, 2), green);  // the 0x1D cell and after carry the new background
  EXPECT_EQ(CellColour(image, 6, 2), green);
  EXPECT_EQ(CellColour(image, 9, 2), black);    // 0x1C takes effect in its own cell
  EXPECT_EQ(CellColour(image, 13, 2), yellow);  // 0x7F lights all six sextants
  // The red text draws red pixels somewhere in its cells.
  bool red_seen = false;
  for (int x = cw_; x < 3 * cw_; ++x) {
    for (int y = 2 * ch_; y < 3 * ch_; ++y) red_seen |= image.pixelColor(x, y) == QColor(255, 0, 0);
  }
  EXPECT_TRUE(red_seen);
}

TEST_F(RendererTest, MosaicSextantGeometry) {
  EXPECT_EQ(MosaicSextants(0x7F), 0x3F);
  EXPECT_EQ(MosaicSextants(0x20), 0x00);
  EXPECT_EQ(MosaicSextants(0x60), 0x20);
  // White contiguous 0x21 (top-left) then separated 0x21.
  const QImage image = Draw({{3, "\x17!\x1a!"}});
  const QColor white(255, 255, 255), black(0, 0, 0);
  EXPECT_EQ(image.pixelColor(cw_ + 0, 3 * ch_ + 0), white);
  EXPECT_EQ(image.pixelColor(cw_ + cw_ / 2 - 1, 3 * ch_ + ch_ / 3 - 1), white);
  EXPECT_EQ(image.pixelColor(cw_ + cw_ / 2, 3 * ch_), black);
  EXPECT_EQ(image.pixelColor(cw_, 3 * ch_ + ch_ / 3 + 1), black);
  // Separated: one pixel gap at the left and the top.
  EXPECT_EQ(image.pixelColor(3 * cw_, 3 * ch_), black);
  EXPECT_EQ(image.pixelColor(3 * cw_ + 1, 3 * ch_ + 1), white);
}

TEST_F(RendererTest, DoubleHeightHidesTheRowBelowAndConcealNeedsReveal) {
  const QImage image = Draw({{4, "\x0d\x13\x7f"}, {5, "\x13\x7f\x7f\x7f"}, {8, "\x18\x7fSECRET"}});
  const QColor yellow(255, 255, 0), black(0, 0, 0);
  EXPECT_EQ(image.pixelColor(2 * cw_ + 1, 5 * ch_ + ch_ / 2), yellow);  // the tall mosaic reaches row 5
  EXPECT_EQ(image.pixelColor(3 * cw_ + 1, 5 * ch_ + ch_ / 2), black);   // row 5's own cells are not drawn
  auto row_has_light = [&](const QImage& picture, int row) {
    for (int x = 0; x < 40 * cw_; ++x) {
      for (int y = row * ch_; y < (row + 1) * ch_; ++y) {
        if (picture.pixelColor(x, y) != black) return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(row_has_light(image, 8));
  view_.flags |= kViewReveal;
  EXPECT_TRUE(row_has_light(renderer_.Draw(view_, renderer_.PageSize()), 8));
}

// Hold Mosaics as EN 300 706 (12.2) has it, one row per case, read at each cell: '#' a lit
// contiguous top-left sextant, 's' a lit separated one (its cell's left edge dark), '.' a
// dark cell, '?' not read (a letter).
struct HoldCase {
  const char* what;
  std::string row;
  std::string cells;
};

const HoldCase kHoldCases[] = {
    {"a held mosaic fills the spacing attributes' cells of a mosaic row", "\x11\x7f\x1e\x12\x13\x7f", ".#####"},
    {"spaces after a held mosaic stay dark (no bar)", "\x17\x7f\x1e   \x7f  ", ".##...#.."},
    {"a mosaic space becomes the held character", "\x11\x7f \x1e\x12\x7f", ".#...#"},
    {"an alphanumeric colour code shows it in its own cell, not after it", "\x11\x7f\x1e\x01\x02\x03", ".###.."},
    {"a change to alphanumerics and back resets it", "\x11\x7f\x1e\x01\x11\x12\x7f", ".###..#"},
    {"hold set before mosaic mode holds once in mosaics", "\x1e\x11\x7f\x12", "..##"},
    {"release is set-after and keeps mosaic mode", "\x11\x7f\x1e\x1f\x12\x7f", ".###.#"},
    {"a blast-through capital is not held",
     "\x11\x7f\x1e"
     "A\x12",
     ".##?#"},
    {"a held separated mosaic stays separated", "\x11\x1a\x7f\x1e\x19\x12\x7f", "..ssss#"},
    {"double height resets it, its reinforcement does not", "\x11\x7f\x1e\x0d\x12\x7f\x0d\x12", ".###.###"},
    {"normal size after double height resets it", "\x11\x0d\x7f\x1e\x0c\x12\x7f", "..##..#"},
};

TEST_F(RendererTest, HeldMosaicsShowOnlyInAttributeCellsOfAMosaicRunWithHoldOn) {
  for (const HoldCase& c : kHoldCases) {
    SCOPED_TRACE(c.what);
    // Row 2 stays empty, so a double-height row 1 hides nothing.
    const QImage image = Draw({{1, c.row}});
    const QColor black(0, 0, 0);
    std::string cells;
    for (int column = 0; column < static_cast<int>(c.cells.size()); ++column) {
      const int x = column * cw_, y = ch_;
      if (c.cells[static_cast<size_t>(column)] == '?') {
        cells += '?';
      } else if (image.pixelColor(x + cw_ / 4, y + ch_ / 6) == black) {
        cells += '.';
      } else {
        cells += image.pixelColor(x, y + ch_ / 6) == black ? 's' : '#';
      }
    }
    EXPECT_EQ(cells, c.cells);
    // A mosaic cell draws no character.
    EXPECT_EQ(renderer_.DrawnText()[1].find_first_not_of(U" A"), std::u32string::npos);
  }
}

TEST_F(RendererTest, HoldRepeatsNoLetterInAlphanumerics) {
  Draw({{3,
         "\x1e"
         "AB  CD\x1f  EF"}});
  EXPECT_EQ(renderer_.DrawnText()[3].substr(0, 13), U" AB  CD   EF ");
}

TEST_F(RendererTest, NationalCharactersDrawLikeTheirUnicodeCharacter) {
  constexpr uint32_t kGermanSubset = 1u << 13;  // C12 C13 C14 = 0 0 1
  const QImage page = Draw({{6, "[x"}}, kGermanSubset);
  EXPECT_EQ(renderer_.DrawnText()[6].substr(0, 3), U"\u00C4x ");
  EXPECT_EQ(renderer_.DrawnText()[0].substr(0, 6), U" P100 ");
  EXPECT_EQ(CharacterOf(4, '['), U'\u00C4');
  EXPECT_EQ(CharacterOf(13, 'A'), U'\u0410');
  EXPECT_EQ(CharacterOf(13, '&'), U'\u044B');
  EXPECT_EQ(CharacterOf(0, '#'), U'\u00A3');
  EXPECT_EQ(CharacterOf(0, 'A'), U'A');
  // The glyph drawn differs from the arrow of the English set.
  const QImage english = Draw({{6, "[x"}});
  EXPECT_EQ(renderer_.DrawnText()[6].substr(0, 2), U"\u2190x");
  EXPECT_NE(page.copy(0, 6 * ch_, cw_, ch_), english.copy(0, 6 * ch_, cw_, ch_));
}

TEST_F(RendererTest, LabelBlankPageAndBitmapFile) {
  view_.ShowPage(decoder_.Store(), 0x099);
  QImage blank = renderer_.Draw(view_, renderer_.PageSize());
  EXPECT_EQ(renderer_.DrawnExtent(), QSize(0, 0));
  // A page not received yet says that it is awaited, in white after its label, and shows
  // nothing else.
  EXPECT_EQ(renderer_.DrawnText()[0].substr(0, 19), U" P899 Searching... ");
  auto lit_columns = [&](const QImage& image, int row) {
    std::string lit;
    for (int column = 0; column < 40; ++column) {
      bool any = false;
      for (int x = column * cw_; x < (column + 1) * cw_; ++x) {
        for (int y = row * ch_; y < (row + 1) * ch_; ++y) any |= image.pixelColor(x, y) != QColor(0, 0, 0);
      }
      lit += any ? '#' : '.';
    }
    return lit;
  };
  // The label is drawn as one text, so its letters need not keep to the cells exactly.
  const std::string header = lit_columns(blank, 0);
  EXPECT_EQ(header.substr(0, 5), ".####") << header;
  EXPECT_EQ(header.substr(7, 8), "########") << header;
  EXPECT_EQ(header.substr(20), std::string(20, '.')) << header;
  for (int row = 1; row < 25; ++row) EXPECT_EQ(lit_columns(blank, row), std::string(40, '.')) << row;
  const QImage page = Draw({{1, "Hello"}});
  EXPECT_EQ(renderer_.DrawnText()[0].substr(0, 7), U" P100  ");  // a received page is not awaited
  EXPECT_EQ(renderer_.DrawnExtent().width(), 40 * cw_);
  EXPECT_EQ(renderer_.DrawnExtent().height(), 24 * ch_);
  const std::filesystem::path path = zun::testing::ScratchDir() / "ttx_page.bmp";
  ASSERT_TRUE(WriteBitmapFile(page, path));
  EXPECT_EQ(std::filesystem::file_size(path),
            54 + static_cast<uintmax_t>((page.width() * 3 + 3) / 4 * 4 * page.height()));
  const std::string command =
      "ffprobe -v error -show_entries stream=codec_name,width,height -of csv=p=0 '" + path.string() + "'";
  const std::string output = zun::testing::RunCommand(command);
  ASSERT_FALSE(output.empty());
  EXPECT_EQ(output.substr(0, output.find('\n') + 1),
            "bmp," + std::to_string(page.width()) + "," + std::to_string(page.height()) + "\n");
  (void)blank;
}

}  // namespace
}  // namespace zun::teletext

namespace zun::teletext {
namespace {

// A page of colour and mosaic cells only (no glyphs, so no font rendering in the picture),
// kept as a small golden image: contiguous and separated sextants, a held mosaic, the new
// and black background codes and a double-height mosaic row.
TEST_F(RendererTest, MosaicPageMatchesItsGolden) {
  const QImage page = Draw({{1, "\x11\x7f\x7f\x1a\x7f\x7f\x12\x23\x2c\x70\x1d\x14 \x35\x1c\x16\x6a"},
                            {2, "\x13\x1e\x7f\x10\x20\x20\x19\x15\x7f\x7b\x1f\x20"},
                            {3, "\x0d\x17\x3f\x6f\x7f\x1a\x3f\x6f"}});
  const QImage picture = page.copy(0, ch_, 20 * cw_, 4 * ch_).convertToFormat(QImage::Format_RGB32);
  const std::string golden = (zun::testing::SourceDir() / "filters/teletext/tests/golden/mosaic_rows_").string() +
                             std::to_string(cw_) + "x" + std::to_string(ch_) + ".png";
  QImage expected(QString::fromStdString(golden));
  if (expected.isNull()) {
    picture.save(QString::fromStdString((zun::testing::TestOutputDir("teletext") / "mosaic_rows.png").string()));
    GTEST_SKIP() << "no golden for a " << cw_ << "x" << ch_ << " cell: " << golden;
  }
  EXPECT_EQ(picture, expected.convertToFormat(QImage::Format_RGB32));
}

}  // namespace
}  // namespace zun::teletext
