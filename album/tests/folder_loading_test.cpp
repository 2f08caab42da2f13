// Folder loading: the items listed, their thumbnails against ImageMagick's, the cache
// reused, broken files left out; the selection and the BMP header checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "album/folder_items.h"
#include "album/thumbnail_cache.h"
#include "fixtures.h"
#include "win/paths.h"

namespace zun::album {
namespace {

using namespace zun::album::testing;

std::string WindowsFolder(const fs::path& folder) { return zun::win::WindowsPath(folder) + "\\"; }

TEST(FolderLoading, ListsFoldersThenReadablePicturesWithThumbnailsAndReusesTheCache) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is needed for the fixture pictures";
  const fs::path folder = MakePictureFolder("pictures");
  const fs::path data = GetAlbumDataFolder();
  ThumbnailCache cache;
  ASSERT_TRUE(cache.Open(data / "Image.idx", data / "Image.dat"));
  std::vector<std::string> selected;
  CFolderItemList list(&cache, selected);
  int steps = 0;
  int total = 0;
  list.LoadFolder(WindowsFolder(folder), [&](int count) { total = count; }, [&] { ++steps; });
  const FolderContents* contents = list.Contents();
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ(steps, total + 1);  // every entry of the second pass, "." included
  // "..", "Sub" (the hidden folder is left out), then the four pictures that decode.
  std::vector<std::string> folders;
  std::map<std::string, const FolderItem*> pictures;
  for (const auto& item : contents->items) {
    if (item.IsFolder()) {
      folders.push_back(item.name);
    } else {
      pictures[item.name] = &item;
    }
  }
  EXPECT_EQ(contents->folder_count, 2);
  EXPECT_EQ(folders.front(), "..");
  EXPECT_NE(std::find(folders.begin(), folders.end(), "Sub"), folders.end());
  ASSERT_EQ(pictures.size(), FixturePictures().size());
  EXPECT_EQ(contents->current_index, 0);
  for (const auto& expected : FixturePictures()) {
    SCOPED_TRACE(expected.name);
    const FolderItem* item = pictures[expected.name];
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->width, expected.width);
    EXPECT_EQ(item->height, expected.height);
    EXPECT_EQ(item->bit_count, expected.bits);
    EXPECT_EQ(item->file_size, fs::file_size(folder / expected.name));
    const auto [fit_w, fit_h] = FitThumbnailSize(expected.width, expected.height);
    EXPECT_EQ(item->thumbnail_width, fit_w);
    EXPECT_EQ(item->thumbnail_height, fit_h);
    ASSERT_TRUE(item->thumbnail_header && item->thumbnail_bits);
    const ImageHeaderBmp& header = *item->thumbnail_header;
    if (expected.width <= 240 && expected.height <= 240) {
      EXPECT_EQ(header.biWidth, expected.width);  // kept whole
    } else {
      EXPECT_LE(header.biWidth, 2 * fit_w);
    }
    const auto ours = FromPixels(
        ToTopDownRgb32(header, std::max(CacheHeaderSize(header), kImageInfoHeaderSize), item->thumbnail_bits.get()),
        header.biWidth, header.biHeight);
    const auto theirs = MagickScaled(folder / expected.name, header.biWidth, header.biHeight);
    ASSERT_TRUE(theirs.has_value());
    EXPECT_GE(Psnr(ours, *theirs), 30.0);
  }

  // The second load finds every thumbnail in the cache and adds nothing to it.
  const auto index_size = fs::file_size(data / "Image.idx");
  const auto data_size = fs::file_size(data / "Image.dat");
  EXPECT_EQ(index_size, 568u * FixturePictures().size());
  list.Clear();
  list.LoadFolder(WindowsFolder(folder), nullptr, nullptr);
  EXPECT_EQ(fs::file_size(data / "Image.idx"), index_size);
  EXPECT_EQ(fs::file_size(data / "Image.dat"), data_size);
  ASSERT_NE(list.Contents(), nullptr);
  EXPECT_EQ(list.Contents()->ItemCount(), 2 + static_cast<int>(FixturePictures().size()));

  // A picture that changes gets exactly one new entry.
  fs::last_write_time(folder / "gradient.bmp", fs::last_write_time(folder / "gradient.bmp") + std::chrono::hours(1));
  list.Clear();
  list.LoadFolder(WindowsFolder(folder), nullptr, nullptr);
  EXPECT_EQ(fs::file_size(data / "Image.idx"), index_size + 568u);
}

TEST(FolderLoading, ThumbnailSizesAndPictureKinds) {
  struct Case {
    LONG width, height;
    int w, h;
  };
  for (const Case& c : {Case{1600, 1200, 80, 60}, Case{200, 100, 80, 40}, Case{1000, 5, 80, 1}, Case{5, 1000, 1, 80},
                        Case{64, 64, 80, 80}}) {
    EXPECT_EQ(FitThumbnailSize(c.width, c.height), std::make_pair(c.w, c.h)) << c.width << "x" << c.height;
  }
  struct Kind {
    const char* name;
    PictureKind kind;
  };
  for (const Kind& k : {Kind{"a.bmp", PictureKind::Bmp}, Kind{"B.JPG", PictureKind::Jpeg}, Kind{"c.Tif", PictureKind::Tiff},
                        Kind{"d.pcx", PictureKind::Pcx}, Kind{"e.jpeg", PictureKind::None},
                        Kind{"f.tiff", PictureKind::None}, Kind{"bmp", PictureKind::None}}) {
    EXPECT_EQ(IsPictureFile(k.name), k.kind) << k.name;
  }
  // Year 2004, 2 March, 10:20:30 local time.
  std::tm local{};
  local.tm_year = 104;
  local.tm_mon = 2;
  local.tm_mday = 2;
  local.tm_hour = 10;
  local.tm_min = 20;
  local.tm_sec = 30;
  local.tm_isdst = -1;
  const ULONGLONG packed = PackLocalTime(std::mktime(&local));
  EXPECT_EQ(packed >> 53, 2004u);
  EXPECT_EQ((packed >> 49) & 0xF, 3u);
  EXPECT_EQ((packed >> 27) & 0x3F, 30u);
  EXPECT_EQ(packed & ((1u << 27) - 1), 0u);
}

// A 24-bit BMP file image of width x height whose header fields can be spoiled.
std::vector<BYTE> BmpFile(int width, int height, int bits = 24, DWORD compression = 0, DWORD offset = 54,
                          DWORD info_size = 40) {
  const int stride = ((std::abs(width) * bits + 31) / 32) * 4;
  std::vector<BYTE> file(offset + static_cast<std::size_t>(stride) * std::abs(height), 0x40);
  auto put32 = [&file](std::size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<BYTE>(v >> (8 * i));
  };
  std::fill(file.begin(), file.begin() + std::min<std::size_t>(offset, file.size()), 0);
  file[0] = 'B';
  file[1] = 'M';
  put32(2, static_cast<DWORD>(file.size()));
  put32(10, offset);
  put32(14, info_size);
  put32(18, static_cast<DWORD>(width));
  put32(22, static_cast<DWORD>(height));
  file[26] = 1;
  file[28] = static_cast<BYTE>(bits);
  put32(30, compression);
  return file;
}

TEST(BmpDecoding, HeadersAreCheckedBeforeAnythingIsAllocated) {
  EXPECT_TRUE(DecodeBmp(BmpFile(3, 2)).has_value());
  struct Bad {
    const char* what;
    std::vector<BYTE> file;
  };
  std::vector<BYTE> truncated = BmpFile(100, 100);
  truncated.pop_back();
  const std::vector<Bad> bad = {
      {"a core header", BmpFile(3, 2, 24, 0, 54, 12)},
      {"a bits offset inside the header", BmpFile(3, 2, 24, 0, 20)},
      {"a bits offset behind the file", [] { auto f = BmpFile(3, 2); f[10] = 0xFF; f[11] = 0xFF; return f; }()},
      {"2 bits per pixel", BmpFile(3, 2, 2)},
      {"run-length compression", BmpFile(3, 2, 8, 1, 54 + 1024)},
      {"bit fields at 24 bits", BmpFile(3, 2, 24, 3, 66)},
      {"rows the file does not hold", truncated},
      {"a width of 0", BmpFile(0, 2)},
      {"a huge height", [] { auto f = BmpFile(3, 2); f[25] = 0x7F; return f; }()},
      {"no signature", [] { auto f = BmpFile(3, 2); f[0] = 'X'; return f; }()},
  };
  for (const Bad& b : bad) EXPECT_FALSE(DecodeBmp(b.file).has_value()) << b.what;
}

TEST(BmpDecoding, TopDownRowsAreStoredBottomUp) {
  std::vector<BYTE> file = BmpFile(1, -2);
  // Top row blue 0x11, bottom row blue 0x22 (rows of four bytes).
  file[54] = 0x11;
  file[58] = 0x22;
  const auto picture = DecodeBmp(file);
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->Height(), 2);
  EXPECT_EQ(picture->bits.get()[0], 0x22);
  EXPECT_EQ(picture->bits.get()[4], 0x11);
}

// A list of `pictures` picture items after `folders` folder items, without files.
struct SelectionFixture {
  std::vector<std::string> selected;
  CFolderItemList list{nullptr, selected};
  SelectionFixture(int folders, int pictures) {
    FoundFile file;
    for (int i = 0; i < folders; ++i) {
      file.name = "folder" + std::to_string(i);
      list.AddFile(PictureKind::Folder, file, "C:\\p\\");
    }
    for (int i = 0; i < pictures; ++i) {
      file.name = "p" + std::to_string(i + 1) + ".txt";
      list.AddFile(PictureKind::None, file, "C:\\p\\");
      list.Contents()->items.back().kind = PictureKind::Bmp;
    }
  }
  std::vector<int> Selected() const {
    std::vector<int> out;
    for (const auto& item : list.Contents()->items) {
      if (item.selected) out.push_back(item.index);
    }
    return out;
  }
};

TEST(Selection, ModesTable) {
  struct Case {
    const char* what;
    int folders;
    int pictures;
    std::vector<std::pair<int, SelectMode>> steps;
    std::vector<int> selected;
    int current;
  };
  const std::vector<Case> cases = {
      {"single", 0, 5, {{3, SelectMode::Single}}, {3}, 3},
      {"block from 2 to 9 with 4 columns is a rectangle", 0, 12, {{2, SelectMode::Single}, {9, SelectMode::Block}},
       {1, 2, 5, 6, 9, 10}, 2},
      {"toggle adds and removes", 0, 5, {{1, SelectMode::Single}, {3, SelectMode::Toggle}, {1, SelectMode::Toggle}},
       {3}, 1},
      {"a folder cannot be toggled", 2, 3, {{3, SelectMode::Single}, {1, SelectMode::Toggle}}, {3}, 3},
      {"all selects every picture and no folder", 2, 3, {{0, SelectMode::All}}, {3, 4, 5}, 5},
      {"left on the first cell of a row stays", 0, 8, {{5, SelectMode::Single}, {5, SelectMode::Left}}, {5}, 5},
      {"right on the last item stays", 0, 6, {{6, SelectMode::Single}, {6, SelectMode::Right}}, {6}, 6},
      {"down moves a row", 0, 8, {{2, SelectMode::Single}, {2, SelectMode::Down}}, {6}, 6},
      {"down without an item below stays", 0, 6, {{3, SelectMode::Single}, {3, SelectMode::Down}}, {3}, 3},
      {"a move without a current item selects the first", 0, 4, {{0, SelectMode::Right}}, {1}, 1},
  };
  for (const Case& c : cases) {
    SelectionFixture fixture(c.folders, c.pictures);
    for (const auto& [index, mode] : c.steps) fixture.list.Select(index, mode, 4);
    EXPECT_EQ(fixture.Selected(), c.selected) << c.what;
    EXPECT_EQ(fixture.list.Contents()->current_index, c.current) << c.what;
    for (const std::string& path : fixture.selected) EXPECT_EQ(path.find("folder"), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace zun::album
