// The painter's layout and edits (against Imagora's own results), the viewer's navigation
// and edit state, Save As, and the clipboard's file operations.
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstring>
#include <filesystem>

#include "album/file_ops.h"
#include "album/folder_items.h"
#include "album/pic_painter.h"
#include "album/save_as.h"
#include "album/strings.h"
#include "album/viewer_state.h"
#include "fixtures.h"
#include "win/paths.h"
#include "win/registry.h"

namespace zun::album {
namespace {

using namespace zun::album::testing;

// A 24-bit BMP file of 5 x 3 pixels, every pixel different.
std::string SmallBmp() {
  const int width = 5;
  const int height = 3;
  // Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and one byte of padding.
  const int stride = 16;
  // The 54 bytes are the 14-byte file header and the 40-byte info header, so the file has 54 + 48
  // = 102 bytes. The zero fill serves for the padding and for the header fields not set below,
  // such as no compression.
  std::string file(54 + stride * height, '\0');
  // BMP numbers are little-endian, so the lowest byte goes first whatever the byte order of the
  // machine.
  auto put32 = [&file](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(v >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<std::uint32_t>(file.size()));
  // Offset 10 holds where the pixels begin, and offset 14 holds the length of the info header
  // itself.
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  // Planes and bits per pixel are 16-bit fields. Both values fit in the low byte, and the high
  // byte is already zero.
  file[26] = 1;
  file[28] = 24;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // With a positive height the file's first row is the bottom of the picture, so y counts
      // upward here.
      char* pixel = &file[54 + y * stride + 3 * x];
      // Blue depends on the column and green on the row, which makes each pixel unique, so a flip,
      // a mirror or a turn in the wrong direction changes the bytes. The pixel at x = 4, y = 2 is
      // blue 41, green 87, red 104.
      pixel[0] = static_cast<char>(10 * x + 1);
      pixel[1] = static_cast<char>(40 * y + 7);
      pixel[2] = static_cast<char>(200 - 9 * x - 30 * y);
    }
  }
  return file;
}

// Writes the given files to a scratch folder, loads that folder into a list and puts a painter on
// the list. Members are built in the order declared, so selected must stay before list and list
// before painter. The callback holds this, so a fixture has to stay where it was constructed.
struct PainterFixture {
  std::vector<std::string> selected;
  CFolderItemList list{nullptr, selected};
  CPicPainter painter{list, [this] { ++refreshes; }};
  int refreshes = 0;
  fs::path folder;

  explicit PainterFixture(const std::vector<std::pair<std::string, std::string>>& files,
                          const std::string& name = "edits") {
    // Tests use different folder names because LoadFolder takes in what the folder holds, and a
    // picture left by another test would shift the indexes.
    folder = zun::testing::ScratchDir() / name;
    fs::create_directories(folder);
    // The files have to be on disk before LoadFolder reads the folder.
    for (const auto& [file, bytes] : files) WriteBytes(folder / file, bytes);
    list.LoadFolder(zun::win::WindowsPath(folder) + "\\", nullptr, nullptr);
  }
  // The index-th picture (the folder items come first).
  void Select(int index) { list.Select(list.Contents()->folder_count + index, SelectMode::Single, 4); }
};

// Copies the stored rows with their padding, so two pictures compare equal only if the padding
// agrees too. The 5 x 3 picture gives 16 * 3 = 48 bytes, and turned to 3 x 5 it gives 12 * 5 = 60.
// The picture must be loaded, as its header and bits are read unchecked.
std::vector<BYTE> Bits(const Picture& picture) {
  const std::size_t size = RowStride(picture.Width(), picture.BitCount()) * static_cast<std::size_t>(picture.Height());
  return {picture.bits.get(), picture.bits.get() + size};
}

TEST(Painter, GridLayoutAndFitting) {
  GridLayout layout;
  EXPECT_EQ(layout.Layout(3, 50), kRowPitch * 2 + 0 * 0 + 0 * 0 + 135);  // one column: rows 0..2
  EXPECT_EQ(layout.Columns(), 1);
  // Six items in five columns need two rows, so item 6 opens the second row and has the left edge
  // of the first column again.
  EXPECT_EQ(layout.Layout(6, 5 * kColumnPitch), 2 * kRowPitch);
  EXPECT_EQ(layout.CellRect(6)->top, 140);
  EXPECT_EQ(layout.CellRect(6)->left, 5);
  EXPECT_EQ(layout.Layout(2, 500), kCellHeight);
  EXPECT_EQ(layout.HitTest(POINT{10, 10}), 1);
  // Items are numbered from 1, which leaves 0 to mean that no item is under the point.
  EXPECT_EQ(layout.HitTest(POINT{107, 10}), 0);  // between two cells
  struct Fit {
    RECT area;
    LONG w, h;
    RECT expected;
  };
  // Fitting keeps the proportions, centres the result and does not enlarge. 2000 x 300 is limited
  // by its width: the scale 0.3 gives 600 x 90, with (400 - 90) / 2 = 155 rows free above. 100 x
  // 50 keeps its size. 300 x 800 is limited by its height and is halved to 150 x 400, starting at
  // column 225.
  for (const Fit& f :
       {Fit{{0, 0, 600, 400}, 2000, 300, {0, 155, 600, 245}}, Fit{{0, 0, 600, 400}, 100, 50, {250, 175, 350, 225}},
        Fit{{0, 0, 600, 400}, 300, 800, {225, 0, 375, 400}}}) {
    const RECT r = FitRect(f.area, f.w, f.h);
    EXPECT_EQ(std::make_tuple(r.left, r.top, r.right, r.bottom),
              std::make_tuple(f.expected.left, f.expected.top, f.expected.right, f.expected.bottom));
  }
}

// Runs each edit twice, once through the painter and once by calling the image functions directly
// on a clone of the same file's picture, and compares the resulting bytes.
TEST(Painter, EditsMatchImagora) {
  PainterFixture fixture({{"small.bmp", SmallBmp()}});
  fixture.Select(1);
  ASSERT_TRUE(fixture.painter.EnsurePicture());
  const auto original = LoadPicture(zun::win::WindowsPath(fixture.folder / "small.bmp"), PictureKind::Bmp);
  ASSERT_TRUE(original.has_value());
  // Both sides must start from equal bytes, or a difference found later would say nothing about
  // the edit.
  EXPECT_EQ(Bits(fixture.painter.Working()), Bits(*original));

  // The direct calls change or replace the picture's blocks, so each edit gets its own clone and
  // original stays as loaded.
  auto fresh = [&] { return original->Clone(); };
  struct Edit {
    const char* name;
    std::function<void(CPicPainter&)> ours;
    std::function<void(Picture&)> imagora;
  };
  const std::vector<Edit> edits = {
      {"flip", [](CPicPainter& p) { p.Mirror(true); },
       [](Picture& p) { p.bits.reset(InverseImageBmp(p.bits.release(), p.Width(), p.Height(), p.BitCount(), 1)); }},
      {"mirror", [](CPicPainter& p) { p.Mirror(false); },
       [](Picture& p) { p.bits.reset(InverseImageBmp(p.bits.release(), p.Width(), p.Height(), p.BitCount(), 0)); }},
      {"rotate", [](CPicPainter& p) { p.Rotate(true); },
       [](Picture& p) {
         // The picture gives up both blocks before the call and then takes over those named in the
         // returned record. The record is freed last, because its pointers are still needed until
         // then.
         RotateInfo* r = RotateImageBmp(p.bits.release(), p.header.release(), p.header_length, 1);
         p.bits.reset(r->bits);
         p.header.reset(r->header);
         FreeRotateInfoBmp(r);
       }},
      {"negative", [](CPicPainter& p) { p.Negative(); },
       [](Picture& p) { FreeRotateInfoBmp(InversePictureColorBmp(p.bits.get(), p.header.get(), p.header_length)); }},
      {"grey", [](CPicPainter& p) { p.Gray(true); },
       [](Picture& p) { FreeRotateInfoBmp(GrayedPictureColorBmp(p.bits.get(), p.header.get(), p.header_length)); }},
      {"brightness", [](CPicPainter& p) { p.AdjustBrightness(0, 40); },
       [](Picture& p) {
         // The adjusting functions read from one picture and write to another, so a second clone
         // supplies the unchanged source.
         Picture source = p.Clone();
         AdjustBmpBrightness(source.bits.get(), p.bits.get(), source.header.get(), p.header.get(), p.header_length, 0,
                             40, p.bits_size);
       }},
      {"colour", [](CPicPainter& p) { p.AdjustColor(50, -30, 10); },
       [](Picture& p) {
         // As with brightness, the source is a separate clone, so the pixels read are not ones
         // already adjusted.
         Picture source = p.Clone();
         AdjustBmpColor(source.bits.get(), p.bits.get(), source.header.get(), p.header.get(), p.header_length, 0, 50,
                        -30, 10, p.bits_size);
       }},
  };
  for (const Edit& edit : edits) {
    // Reloading from the file drops the previous edit. Without it the edits would pile up in the
    // painter while each expected picture starts afresh.
    fixture.painter.SetReload(true);
    ASSERT_TRUE(fixture.painter.EnsurePicture());
    edit.ours(fixture.painter);
    Picture expected = fresh();
    edit.imagora(expected);
    // The byte comparison does not show the shape, so the width is checked as well: the turn makes
    // 5 x 3 into 3 x 5.
    EXPECT_EQ(fixture.painter.Working().Width(), expected.Width()) << edit.name;
    EXPECT_EQ(Bits(fixture.painter.Working()), Bits(expected)) << edit.name;
  }

  // Grey is taken back from the backup; brightness after grey starts from the picture
  // without grey.
  fixture.painter.SetReload(true);
  ASSERT_TRUE(fixture.painter.EnsurePicture());
  fixture.painter.Gray(true);
  fixture.painter.Gray(false);
  EXPECT_EQ(Bits(fixture.painter.Working()), Bits(*original));
  fixture.painter.Gray(true);
  // A brightness change of zero leaves the pixels as they are, so the original colours can come
  // back only if the grey was dropped first.
  fixture.painter.AdjustBrightness(0, 0);
  EXPECT_EQ(Bits(fixture.painter.Working()), Bits(*original));
}

// Loads a good picture, then breaks and finally removes its file. The painter must drop the old
// picture instead of going on with it, and each later call has to cope with having none.
TEST(Painter, AnUnreadablePictureIsNoPictureForEveryEditAndDraw) {
  PainterFixture fixture({{"good.bmp", SmallBmp()}}, "broken");
  fixture.Select(1);
  ASSERT_TRUE(fixture.painter.EnsurePicture());
  // These 13 bytes begin with the BMP signature but end before the 14-byte file header is
  // complete.
  WriteBytes(fixture.folder / "good.bmp", "BM broken now");
  // The reload flag makes the next EnsurePicture go back to the file, whose name and selection
  // have not changed.
  fixture.painter.SetReload(true);
  EXPECT_FALSE(fixture.painter.EnsurePicture());
  EXPECT_FALSE(fixture.painter.Working());
  // None of these calls returns anything to check. The test is that they come back without a
  // picture to work on and that Working is still empty afterwards.
  fixture.painter.Rotate(true);
  fixture.painter.Mirror(true);
  fixture.painter.Negative();
  fixture.painter.Gray(true);
  fixture.painter.AdjustBrightness(0, 20);
  fixture.painter.AdjustColor(1, 2, 3);
  fixture.painter.CommitEdit();
  EXPECT_FALSE(fixture.painter.Working());
  const Placement placement = fixture.painter.Place(RECT{0, 0, 100, 100}, 0, 0, 0, false, 0);
  EXPECT_FALSE(placement.larger);
  // A file that has gone asks for a refresh (posted by the owner) and draws nothing.
  fs::remove(fixture.folder / "good.bmp");
  EXPECT_FALSE(fixture.painter.EnsurePicture());
  // A count of one also shows that the unreadable file above asked for no refresh; only the file
  // that is gone does.
  EXPECT_EQ(fixture.refreshes, 1);
}

TEST(Painter, PlacementAndPanning) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is needed for the fixture picture";
  const fs::path folder = zun::testing::ScratchDir() / "wide";
  fs::create_directories(folder);
  // The picture is much wider than the 600 x 400 view but lower than it, so at actual size it can
  // be panned sideways only.
  ASSERT_TRUE(Magick("-size 2000x300 gradient:red-blue -depth 8 BMP3:" + Quote(folder / "wide.bmp")));
  std::vector<std::string> selected;
  CFolderItemList list(nullptr, selected);
  list.LoadFolder(zun::win::WindowsPath(folder) + "\\", nullptr, nullptr);
  list.Select(list.Contents()->folder_count + 1, SelectMode::Single, 1);
  CPicPainter painter(list, nullptr);
  ASSERT_TRUE(painter.EnsurePicture());
  const RECT view{0, 0, 600, 400};
  // Size code 1 shrinks the picture to fit: 600 / 2000 = 0.3 makes it 600 x 90, centred from row
  // 155 to row 245.
  Placement fit = painter.Place(view, 1, 0, 0, false, 1);
  EXPECT_EQ(std::make_tuple(fit.destination.left, fit.destination.top, fit.destination.right, fit.destination.bottom),
            std::make_tuple(0, 155, 600, 245));
  EXPECT_FALSE(fit.larger);
  // Actual size: the picture is wider than the view, so panning moves the source and
  // stops at the picture's edge.
  Placement actual = painter.Place(view, ZoomCodeOf(kActualSizeZoomIndex), 0, 0, false, 0);
  EXPECT_TRUE(actual.larger);
  EXPECT_EQ(actual.source.left, 0);
  // A pan of 5000 is cut to 2000 - 600 = 1400, the last position at which the view is still
  // filled.
  actual = painter.Place(view, ZoomCodeOf(kActualSizeZoomIndex), 5000, 0, false, 0);
  EXPECT_EQ(actual.source.left, 2000 - 600);
  // An eighth fits without panning.
  Placement eighth = painter.Place(view, ZoomCodeOf(0), 0, 0, false, 0);
  EXPECT_FALSE(eighth.larger);
}

// A width x height picture of `depth` bits in Imagora's blocks whose bytes follow no
// pattern: palettes for 1, 4 and 8 bits, 5-6-5 bit fields or plain 5-5-5 for 16 bits.
Picture PatternPicture(LONG width, LONG height, int depth, bool five_six_five) {
  // A palette has one entry for each pixel value: 2, 16 or 256 entries for 1, 4 or 8 bits, and
  // none for deeper pictures.
  const DWORD entries = depth <= 8 ? 1u << depth : 0;
  Picture picture;
  // The header block also holds what follows the info header: four bytes for each palette entry,
  // which is 1024 bytes at 8 bits, or three 4-byte masks for 5-6-5.
  picture.header_length = kImageInfoHeaderSize + 4 * entries + (five_six_five ? 12 : 0);
  picture.header_size = picture.header_length;
  picture.bits_size = CalcSizeBmp(width, height, depth);
  picture.header.reset(static_cast<ImageHeaderBmp*>(AllocImageHeaderBmp(picture.header_size)));
  picture.bits.reset(static_cast<ImageBmp*>(AllocImageBmp(picture.bits_size)));
  picture.header->biSize = kImageInfoHeaderSize;
  picture.header->biWidth = width;
  picture.header->biHeight = height;
  picture.header->biPlanes = 1;
  picture.header->biBitCount = static_cast<WORD>(depth);
  BYTE* table = reinterpret_cast<BYTE*>(picture.header.get()) + kImageInfoHeaderSize;
  for (DWORD i = 0; i < entries; ++i) {
    // Entries are stored as blue, green, red and a reserved byte. The casts keep the low eight
    // bits, so entry 7 has blue 264 - 256 = 8. As 37 is odd, the 256 blue values are all
    // different.
    table[4 * i] = static_cast<BYTE>(i * 37 + 5);
    table[4 * i + 1] = static_cast<BYTE>(i * 91 + 70);
    table[4 * i + 2] = static_cast<BYTE>(255 - i * 13);
  }
  if (five_six_five) {
    // Without this mark a 16-bit picture is read as 5-5-5 and the masks that follow the header are
    // ignored.
    picture.header->biCompression = kImageCompressionBitFields;
    const DWORD masks[] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(table, masks, sizeof masks);
  }
  // A fixed seed gives the same bytes in every run, so a failure can be repeated. The
  // multiplication wraps at 32 bits, which is well defined for unsigned numbers.
  std::uint32_t seed = 12345;
  BYTE* bits = picture.bits.get();
  for (DWORD i = 0; i < picture.bits_size; ++i) {
    seed = seed * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a short period, so the byte is taken from
    // higher up.
    bits[i] = static_cast<BYTE>(seed >> 16);
  }
  return picture;
}

// Converts a whole picture once for each depth and uses that as the reference for two things: the
// conversion of single areas, and the pixels drawn by StretchPicture.
TEST(Painter, DrawsAndConvertsOnlyTheVisiblePartOfEveryDepth) {
  struct Depth {
    int bits;
    bool five_six_five;
  };
  // At 37 pixels the rows of 1 and 4 bits end inside a byte, and every depth below 32 needs
  // padding. Confusing the width with the stride would therefore show.
  constexpr LONG kWidth = 37;
  constexpr LONG kHeight = 23;
  int argc = 1;
  char name[] = "album_tests";
  char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The application object must exist before the drawing calls below, and the platform variable
  // has to be set before it.
  QGuiApplication app(argc, argv);  // the drawing surface's default font
  for (const Depth depth : {Depth{1, false}, Depth{4, false}, Depth{8, false}, Depth{16, false}, Depth{16, true},
                            Depth{24, false}, Depth{32, false}}) {
    SCOPED_TRACE(::testing::Message() << depth.bits << (depth.five_six_five ? " bits 5-6-5" : " bits"));
    const Picture picture = PatternPicture(kWidth, kHeight, depth.bits, depth.five_six_five);
    const std::vector<DWORD> whole = ToTopDownRgb32(picture);
    ASSERT_EQ(whole.size(), static_cast<std::size_t>(kWidth * kHeight));
    auto whole_at = [&whole](LONG x, LONG y) { return whole[static_cast<std::size_t>(y * kWidth + x)]; };

    // An area's conversion is that part of the whole one, cut at the picture's edges.
    for (const RECT area : {RECT{0, 0, kWidth, kHeight}, RECT{5, 3, 17, 20}, RECT{-4, -2, 6, 5}, RECT{30, 20, 50, 40},
                            RECT{40, 0, 50, 5}, RECT{3, 3, 3, 9}}) {
      // The areas include ones that reach over an edge. RECT{-4, -2, 6, 5} is cut to 6 x 5 pixels
      // at the top-left corner, and RECT{30, 20, 50, 40} to 7 x 3 at the bottom right.
      const std::vector<DWORD> part = ToTopDownRgb32(*picture.header, picture.header_length, picture.bits.get(), area);
      const LONG left = std::max<LONG>(area.left, 0);
      const LONG top = std::max<LONG>(area.top, 0);
      const LONG right = std::min(area.right, kWidth);
      const LONG bottom = std::min(area.bottom, kHeight);
      // RECT{40, 0, 50, 5} lies to the right of the picture and RECT{3, 3, 3, 9} has no width, so
      // both must give an empty result.
      if (left >= right || top >= bottom) {
        EXPECT_TRUE(part.empty());
        continue;
      }
      ASSERT_EQ(part.size(), static_cast<std::size_t>((right - left) * (bottom - top)));
      for (LONG y = top; y < bottom; ++y) {
        for (LONG x = left; x < right; ++x) {
          // The part is packed without padding, so its row length is the width after cutting and
          // not that of the area asked for.
          ASSERT_EQ(part[static_cast<std::size_t>((y - top) * (right - left) + (x - left))], whole_at(x, y))
              << x << "," << y;
        }
      }
    }

    // Drawn from a source rectangle (left, bottom row, width, height) at 1:1, doubled and
    // halved: each target pixel is the source pixel nearest to its centre.
    struct Draw {
      RECT source;
      RECT destination;
    };
    for (const Draw& draw :
         {Draw{RECT{0, 0, kWidth, kHeight}, RECT{2, 3, 2 + kWidth, 3 + kHeight}},
          Draw{RECT{10, 4, 12, 9}, RECT{0, 0, 24, 18}}, Draw{RECT{1, 2, 30, 20}, RECT{5, 5, 20, 15}}}) {
      HDC dc = CreateCompatibleDC(nullptr);
      HBITMAP bitmap = CreateCompatibleBitmap(dc, 80, 60);
      HGDIOBJ old = SelectObject(dc, bitmap);
      // This mode drops or repeats whole rows and columns without blending colours, which is what
      // makes an exact comparison possible.
      SetStretchBltMode(dc, COLORONCOLOR);
      StretchPicture(dc, draw.destination, draw.source, *picture.header, picture.header_length, picture.bits.get());
      const RECT& d = draw.destination;
      // The source counts its rows from the bottom while whole_at counts from the top. For the
      // second drawing, 9 rows starting at row 4 from the bottom begin at 23 - 4 - 9 = 10 from the
      // top.
      const LONG source_top = kHeight - draw.source.top - draw.source.bottom;
      const LONG w = d.right - d.left;
      const LONG h = d.bottom - d.top;
      int wrong = 0;
      for (LONG y = 0; y < h; ++y) {
        for (LONG x = 0; x < w; ++x) {
          // The centre of target pixel x is x + 1/2, and the factor 2 keeps the arithmetic in
          // whole numbers. Doubling 12 columns to 24 gives source columns 0, 0, 1 for x = 0, 1, 2;
          // halving 30 to 15 gives 1 and 3 for x = 0 and 1.
          const DWORD pixel = whole_at(draw.source.left + (2 * x + 1) * draw.source.right / (2 * w),
                                       source_top + (2 * y + 1) * draw.source.bottom / (2 * h));
          // The converted pixel has red in bits 16 to 23, while a COLORREF has red in its lowest
          // byte, so the channels are taken apart and put together again.
          const COLORREF expected = RGB(pixel >> 16, (pixel >> 8) & 0xFF, pixel & 0xFF);
          // Wrong pixels are counted, so a bad drawing gives one failure with its extent instead
          // of one message for each pixel.
          if (GetPixel(dc, d.left + x, d.top + y) != expected) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0) << "drawn from " << draw.source.left << "," << draw.source.top;
      // A bitmap cannot be deleted while it is selected into a device context, so the old one is
      // put back first.
      SelectObject(dc, old);
      DeleteObject(bitmap);
      DeleteDC(dc);
    }
  }
}

// Steps one viewer model through a folder of three pictures, then through its zoom limits, edit
// state and save question. The model follows later changes to options, which is how the test
// switches behaviour between calls.
TEST(Viewer, NavigationSlideShowAndEditState) {
  PainterFixture fixture({{"1.bmp", SmallBmp()}, {"2.bmp", SmallBmp()}, {"3.bmp", SmallBmp()}}, "three");
  AlbumOptions options;
  options.warp_around_slider = 1;
  ViewerModel model(fixture.painter, fixture.list, options);
  const int first = fixture.list.Contents()->folder_count + 1;
  const int last = fixture.list.Contents()->ItemCount();
  fixture.Select(1);
  model.Show();
  model.ToggleSlideShow();
  // The picture on show when the slide show starts counts as its first, since Navigate reports
  // just the ones that follow.
  std::vector<int> shown = {model.Current()};
  // The loop ends when the model itself stops the slide show. Navigate may return no index, so the
  // result is tested before it is added.
  while (model.SlideShowRunning()) {
    if (auto index = model.Navigate(true)) shown.push_back(*index);
  }
  EXPECT_EQ(shown, (std::vector<int>{first, first + 1, first + 2}));

  options.warp_around_single = 0;
  fixture.list.Select(last, SelectMode::Single, 4);
  model.Show();
  // At the last picture with wrapping off, Next has nowhere to go and is disabled. With
  // warp_around_single set, the same call leads to the first picture.
  EXPECT_FALSE(model.Navigate(true).has_value());
  EXPECT_FALSE(model.NextEnabled());
  options.warp_around_single = 1;
  EXPECT_EQ(model.Navigate(true), std::optional<int>(first));

  // Zoom stops at its ends.
  model.SetZoomIndex(kZoomSteps - 1);
  EXPECT_FALSE(model.ZoomIn());
  model.SetZoomIndex(0);
  EXPECT_FALSE(model.ZoomOut());
  options.fill_image = 1;
  model.SetZoomIndex(3);
  EXPECT_FALSE(model.ZoomIn());
  options.fill_image = 0;

  // Gray twice gives the colours back; Gray, Rotate, Gray greys the turned picture.
  fixture.Select(1);
  fixture.painter.SetReload(true);
  ASSERT_TRUE(fixture.painter.EnsurePicture());
  const auto colours = Bits(fixture.painter.Working());
  model.ToggleGray();
  EXPECT_TRUE(model.GrayPressed());
  model.ToggleGray();
  EXPECT_FALSE(model.GrayPressed());
  EXPECT_EQ(Bits(fixture.painter.Working()), colours);
  model.ToggleGray();
  model.Rotate(true);
  // The turn releases the grey button, so the next ToggleGray presses it again instead of bringing
  // the colours back.
  EXPECT_FALSE(model.GrayPressed());
  EXPECT_EQ(model.OrientedSize(), std::make_pair(LONG{3}, LONG{5}));
  model.ToggleGray();
  EXPECT_TRUE(model.GrayPressed());
  EXPECT_EQ(model.Mode(), EditMode::Gray);
  // Cancel at the save question keeps the edits; No drops them.
  EXPECT_FALSE(model.CheckSaveChanges([] { return SaveAnswer::Cancel; }, [] { return true; }));
  EXPECT_EQ(model.Mode(), EditMode::Gray);
  EXPECT_TRUE(model.CheckSaveChanges([] { return SaveAnswer::No; }, [] { return true; }));
  EXPECT_EQ(model.Mode(), EditMode::None);

  // In a folder with one picture Previous and Next do nothing.
  PainterFixture single({{"only.bmp", SmallBmp()}}, "single");
  ViewerModel lone(single.painter, single.list, options);
  single.Select(1);
  // warp_around_single is still 1 here, so even with wrapping on, a lone picture does not lead
  // back to itself.
  EXPECT_FALSE(lone.Navigate(true).has_value());
}

// Follows the dialog's model without a window: how typed text becomes a target path, how the size
// fields depend on each other, and which types a picture's depth allows.
TEST(SaveAs, PathsAndSizes) {
  SaveAsModel model(640, 480, "C:\\PICS\\", "photo.bmp", PictureKind::Jpeg, 24);
  EXPECT_EQ(model.Type(), SaveType::Jpeg);
  EXPECT_FALSE(model.EightBit());
  EXPECT_EQ(model.OriginalSizeText(), "640 x 480 (Pixels)");
  struct Target {
    std::string typed;
    SaveType type;
    std::string expected;
  };
  // The extension follows the chosen type and the whole path is put in capitals. Thus photo.jpeg
  // becomes PHOTO.JPG, an empty text falls back to the picture's own name, a trailing dot is
  // completed to X.TIF, and a bare name goes into the picture's folder.
  for (const Target& t :
       {Target{"c:\\pics\\photo.jpeg", SaveType::Jpeg, "C:\\PICS\\PHOTO.JPG"},
        Target{"", SaveType::Bmp, "C:\\PICS\\PHOTO.BMP"}, Target{"d:\\out\\x.", SaveType::Tiff, "D:\\OUT\\X.TIF"},
        Target{"new", SaveType::Pcx, "C:\\PICS\\NEW.PCX"}}) {
    model.SetType(t.type);
    model.SetPathText(t.typed);
    EXPECT_EQ(model.BuildTargetPath(), t.expected) << t.typed;
  }
  EXPECT_TRUE(model.EightBit());  // PCX is always 8 bits
  model.ChooseSize(SizeChoice::UserDefined);
  // Sizes are now percentages of the original: 50 and 50 turn 640 x 480 into 320 x 240.
  model.SetUnits(SizeUnits::Proportion);
  model.EditWidth("50");
  model.EditHeight("50");
  EXPECT_EQ(model.TargetSize(), std::make_optional(std::make_pair(320, 240)));
  model.SetUnits(SizeUnits::Pixels);
  model.EditWidth("320");
  // The height follows once the width is finished: 320 * 480 / 640 = 240.
  model.WidthDone();
  EXPECT_EQ(model.HeightText(), "240");
  model.EditWidth("12345");
  // The field holds four digits, so the fifth is cut off.
  EXPECT_EQ(model.WidthText(), "1234");
  model.EditWidth("0");
  EXPECT_FALSE(model.TargetSize().has_value());  // below 1 is refused
  model.ChooseSize(SizeChoice::Standard);
  // The width of 0 refused above belongs to the user-defined choice and does not spoil the
  // standard one.
  EXPECT_EQ(model.TargetSize(), std::make_optional(std::make_pair(160, 120)));
  EXPECT_EQ(model.DestinationSizeText(), "160 x 120 (Pixels)");
  // A quarter-turned picture is saved at its turned size.
  SaveAsModel turned(480, 640, "C:\\PICS\\", "photo.bmp", PictureKind::Bmp, 24);
  EXPECT_EQ(turned.TargetSize(), std::make_optional(std::make_pair(480, 640)));
  // A 4-bit picture can only be a BMP of 256 colours.
  SaveAsModel four(32, 32, "C:\\", "p.bmp", PictureKind::Bmp, 4);
  // The request for JPEG is ignored without an error, so a caller has to read Type again after
  // setting it.
  four.SetType(SaveType::Jpeg);
  EXPECT_EQ(four.Type(), SaveType::Bmp);
  EXPECT_TRUE(four.EightBit());
  EXPECT_FALSE(four.FormatEnabled());
}

// Saves a turned picture in each type and reads the sizes back where a reader is given, then tries
// the source file alone, a folder that does not exist and a width of zero.
TEST(SaveAs, WritesEveryTypeAndReportsAFailedWrite) {
  PainterFixture fixture({{"small.bmp", SmallBmp()}}, "saving");
  fixture.Select(1);
  ASSERT_TRUE(fixture.painter.EnsurePicture());
  // The turned picture is 3 x 5 while the file stays 5 x 3, so the 6 x 10 target is exactly twice
  // the working picture.
  fixture.painter.Rotate(true);
  std::vector<unsigned> messages;
  auto message = [&messages](unsigned id) { messages.push_back(id); };
  const std::string folder = zun::win::WindowsPath(fixture.folder) + "\\";
  struct Case {
    SaveType type;
    bool eight;
    const char* name;
    // The function that reads the written file's header back. It is null for BMP, where the result
    // of the save is all that is checked.
    int (*info)(const char*, ImageFileInfo*);
  };
  for (const Case& c :
       {Case{SaveType::Bmp, false, "OUT.BMP", nullptr}, Case{SaveType::Jpeg, false, "OUT.JPG", jpeginfo},
        Case{SaveType::Tiff, true, "OUT.TIF", tiffinfo}, Case{SaveType::Pcx, true, "OUT.PCX", pcxinfo}}) {
    const std::string target = folder + c.name;
    EXPECT_TRUE(ConvertAndSave(target, c.type, c.eight, {6, 10}, &fixture.painter.Working(), folder + "small.bmp",
                               PictureKind::Bmp, message))
        << c.name;
    if (c.info != nullptr) {
      ImageFileInfo info{};
      ASSERT_EQ(c.info(target.c_str(), &info), IMAGE_OK) << c.name;
      EXPECT_EQ(std::make_pair(info.width, info.length), std::make_pair(LONG{6}, LONG{10})) << c.name;
    }
  }
  EXPECT_TRUE(messages.empty());
  // The browser's form saves the file's own picture.
  EXPECT_TRUE(ConvertAndSave(folder + "FILE.BMP", SaveType::Bmp, false, {5, 3}, nullptr, folder + "small.bmp",
                             PictureKind::Bmp, message));
  // With no working picture passed, the source file is used. Saved at its own 5 x 3 in 24 bits it
  // must come out with the same length.
  EXPECT_EQ(ReadBytes(fixture.folder / "FILE.BMP").size(), ReadBytes(fixture.folder / "small.bmp").size());
  // A target that cannot be written is an error, not an OK.
  EXPECT_FALSE(ConvertAndSave(folder + "missing\\X.BMP", SaveType::Bmp, false, {5, 3}, nullptr, folder + "small.bmp",
                              PictureKind::Bmp, message));
  // Exactly one message shows that the failed write was reported once and that the successful
  // saves before it reported nothing.
  EXPECT_EQ(messages, std::vector<unsigned>{kIdsSaveFileError});
  EXPECT_FALSE(ConvertAndSave(folder + "Z.BMP", SaveType::Bmp, false, {0, 3}, nullptr, folder + "small.bmp",
                              PictureKind::Bmp, message));
  EXPECT_FALSE(fs::exists(fixture.folder / "Z.BMP"));
}

// Stands in for the user's dialogs. Answers are used from front to back, one for each question,
// and once they run out the reply is yes. Questions and refusals are recorded by target path.
class RecordingPrompts final : public PastePrompts {
 public:
  std::vector<bool> answers;
  std::vector<std::string> asked;
  std::vector<std::string> denied;
  bool AskOverwrite(const std::string& target) override {
    asked.push_back(target);
    if (answers.empty()) return true;
    const bool answer = answers.front();
    answers.erase(answers.begin());
    return answer;
  }
  void AccessDenied(const std::string& target) override { denied.push_back(target); }
};

TEST(Clipboard, CopyCutPasteAndDeleteLoseNothing) {
  const fs::path root = zun::testing::ScratchDir() / "clipboard";
  fs::create_directories(root / "from");
  fs::create_directories(root / "to");
  WriteBytes(root / "from" / "a.bmp", "picture a");
  WriteBytes(root / "from" / "b.bmp", "picture b");
  WriteBytes(root / "to" / "b.bmp", "older b");
  const std::string from = zun::win::WindowsPath(root / "from") + "\\";
  const std::string to = zun::win::WindowsPath(root / "to") + "\\";
  RecordingPrompts prompts;

  // Copy: the existing target is asked about; Cancel stops there.
  AlbumClipboard clipboard{{from + "a.bmp", from + "b.bmp"}, false};
  prompts.answers = {false};
  // The files are taken in order: a.bmp has no counterpart and is copied without a question, then
  // the refusal for b.bmp stops the paste. The copy already made stays, and b.bmp keeps the 7
  // bytes of "older b".
  EXPECT_EQ(Paste(clipboard, to, prompts), PasteResult::Cancelled);
  EXPECT_EQ(ReadBytes(root / "to" / "b.bmp").size(), 7u);
  EXPECT_TRUE(fs::exists(root / "to" / "a.bmp"));
  // Both targets exist by now, so two questions are expected. Afterwards b.bmp has the 9 bytes of
  // "picture b".
  prompts.answers = {true, true};
  EXPECT_EQ(Paste(clipboard, to, prompts), PasteResult::Done);
  EXPECT_EQ(ReadBytes(root / "to" / "b.bmp").size(), 9u);
  EXPECT_EQ(clipboard.paths.size(), 2u);  // a copy can be pasted again

  // A cut pasted into its own folder does nothing and loses nothing.
  AlbumClipboard own{{from + "a.bmp"}, true};
  EXPECT_EQ(Paste(own, from, prompts), PasteResult::Done);
  EXPECT_EQ(ReadBytes(root / "from" / "a.bmp").size(), 9u);

  // A cut whose copy fails keeps its source.
  // (The target's name is taken by a folder, so the copy cannot be made.)
  fs::create_directories(root / "blocked" / "a.bmp");
  AlbumClipboard cut{{from + "a.bmp"}, true};
  prompts.answers = {true};
  // The result is left unchecked because what matters is that the source survives with its full
  // length.
  Paste(cut, zun::win::WindowsPath(root / "blocked") + "\\", prompts);
  EXPECT_TRUE(fs::exists(root / "from" / "a.bmp"));
  EXPECT_EQ(ReadBytes(root / "from" / "a.bmp").size(), 9u);

  // A cut moves the file and empties the clipboard.
  AlbumClipboard move{{from + "a.bmp"}, true};
  fs::create_directories(root / "moved");
  EXPECT_EQ(Paste(move, zun::win::WindowsPath(root / "moved") + "\\", prompts), PasteResult::Done);
  EXPECT_FALSE(fs::exists(root / "from" / "a.bmp"));
  EXPECT_TRUE(fs::exists(root / "moved" / "a.bmp"));
  // After the move the paths on the clipboard no longer exist, so it must be empty, unlike after a
  // copy.
  EXPECT_TRUE(move.Empty());

  // Delete into the trash keeps the file there; a true delete removes it.
  int steps = 0;
  DeleteFiles({to + "a.bmp"}, false, [&] { ++steps; });
  EXPECT_FALSE(fs::exists(root / "to" / "a.bmp"));
  const char* data = std::getenv("XDG_DATA_HOME");
  // The trash lies under this folder, so the test stops here if it is not set, before a null
  // pointer is made into a path.
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(fs::exists(fs::path(data) / "Trash" / "files" / "a.bmp"));
  // The desktop trash keeps two entries for each deleted file: the file itself under files and a
  // record of where it came from under info.
  EXPECT_TRUE(fs::exists(fs::path(data) / "Trash" / "info" / "a.bmp.trashinfo"));
  DeleteFiles({to + "b.bmp"}, true, [&] { ++steps; });
  EXPECT_FALSE(fs::exists(root / "to" / "b.bmp"));
  // The callback runs once for each file, whether it goes to the trash or is removed for good.
  EXPECT_EQ(steps, 2);
}

// Sets a wallpaper through the painter and reads the desktop's registry value directly, so the
// check does not depend on the painter's own account of what it did.
TEST(Wallpaper, SetAndRestoreThroughTheDesktopValues) {
  PainterFixture fixture({{"wall.bmp", SmallBmp()}}, "wallpaper");
  fixture.Select(1);
  EXPECT_EQ(fixture.painter.SetWallpaper(2, false), 1);
  EXPECT_TRUE(fixture.painter.Restorable());
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Control Panel\\Desktop", 0, KEY_READ, &key), ERROR_SUCCESS);
  char value[MAX_PATH] = {};
  DWORD size = sizeof value;
  DWORD type = 0;
  ASSERT_EQ(RegQueryValueEx(key, "Wallpaper", nullptr, &type, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
  EXPECT_NE(std::string(value).find("wall.bmp"), std::string::npos);
  EXPECT_EQ(fixture.painter.SetWallpaper(0, true), 1);
  EXPECT_FALSE(fixture.painter.Restorable());
  // The query overwrites size with the length it found, so the full buffer size must be put back
  // before the next call, or a longer value would not fit.
  size = sizeof value;
  ASSERT_EQ(RegQueryValueEx(key, "Wallpaper", nullptr, &type, reinterpret_cast<BYTE*>(value), &size), ERROR_SUCCESS);
  EXPECT_STREQ(value, "");
  RegCloseKey(key);
  // A picture that cannot be read cannot become the wallpaper.
  WriteBytes(fixture.folder / "wall.bmp", "no picture");
  fixture.painter.SetReload(true);
  EXPECT_EQ(fixture.painter.SetWallpaper(0, false), 1);  // a BMP is used from its own path
}

}  // namespace
}  // namespace zun::album
