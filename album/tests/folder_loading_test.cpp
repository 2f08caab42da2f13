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

// Runs CFolderItemList against real files in scratch folders, and its selection against items made
// up in memory. A load test writes its files, calls LoadFolder with a Windows-style path and then
// walks Contents(); a later visit is made with Clear() and another LoadFolder on the same list.
// Thumbnails are judged by converting them to RGB and measuring the PSNR against ImageMagick's
// scaling of the same file, so those tests skip without it. One test also passes a ThumbnailCache
// and follows the growth of its two files, while the others pass a null cache.
std::string WindowsFolder(const fs::path& folder) {
  return zun::win::WindowsPath(folder) + "\\";
}

TEST(FolderLoading, ListsFoldersThenReadablePicturesWithThumbnailsAndReusesTheCache) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is needed for the fixture pictures";
  const fs::path folder = MakePictureFolder("pictures");
  const fs::path data = GetAlbumDataFolder();
  ThumbnailCache cache;
  // The size check further down counts entries from zero, so the index must hold none when this
  // test starts.
  ASSERT_TRUE(cache.Open(data / "Image.idx", data / "Image.dat"));
  std::vector<std::string> selected;
  CFolderItemList list(&cache, selected);
  int steps = 0;
  int total = 0;
  // The first callback delivers the entry count and the second runs once per step, so the two
  // counters can be compared after the load.
  list.LoadFolder(
      WindowsFolder(folder), [&](int count) { total = count; }, [&] { ++steps; });
  const FolderContents* contents = list.Contents();
  ASSERT_NE(contents, nullptr);
  EXPECT_EQ(steps, total + 1);  // every entry of the second pass, "." included
  // "..", "Sub" (the hidden folder is left out), then the four pictures that decode and the
  // cut one; the files whose headers the library refuses are left out.
  std::vector<std::string> folders;
  // The pointers refer to elements of contents->items, so they are used only before the list is
  // cleared below.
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
  // Five fixture pictures and the cut one make 6. broken.jpg, empty.pcx, notes.txt and photo.jpeg
  // must all be missing for the count to hold.
  ASSERT_EQ(pictures.size(), FixturePictures().size() + 1);
  EXPECT_EQ(pictures.count(kCutPicture), 1u);
  // Item indexes start at 1, so 0 means that no item is current after a load.
  EXPECT_EQ(contents->current_index, 0);
  for (const auto& expected : FixturePictures()) {
    SCOPED_TRACE(expected.name);
    // For a missing name, operator[] inserts a null pointer, which the next check turns into a
    // failure that names the picture.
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
    // Of the fixtures only small.tif (200x100) takes this branch. palette.pcx, at 256x256, is
    // already over the limit: it fits to 80x80, so its stored picture may be at most 160 wide.
    if (expected.width <= 240 && expected.height <= 240) {
      EXPECT_EQ(header.biWidth, expected.width);  // kept whole
    } else {
      EXPECT_LE(header.biWidth, 2 * fit_w);
    }
    const auto ours = FromPixels(
        ToTopDownRgb32(header, std::max(CacheHeaderSize(header), kImageInfoHeaderSize), item->thumbnail_bits.get()),
        header.biWidth, header.biHeight);
    // The reference is scaled to the stored picture's size, not to the fitted one, because Psnr
    // returns 0 when the sizes differ. Each call overwrites the same scratch file, but the pixels
    // are in memory by then.
    const auto theirs = MagickScaled(folder / expected.name, header.biWidth, header.biHeight);
    ASSERT_TRUE(theirs.has_value());
    // 30 dB allows a mean squared error of about 65 (255 * 255 / 1000), which is roughly 8 levels
    // per colour channel. That leaves room for different scaling filters but not for swapped
    // channels or a flipped picture.
    EXPECT_GE(Psnr(ours, *theirs), 30.0);
  }

  // The second load finds every thumbnail in the cache and adds nothing to it.
  const auto index_size = fs::file_size(data / "Image.idx");
  const auto data_size = fs::file_size(data / "Image.dat");
  // Each picture takes one index entry of 568 bytes, the cut one included: 6 * 568 = 3408.
  EXPECT_EQ(index_size, 568u * (FixturePictures().size() + 1));
  list.Clear();
  // The null callbacks also check that a load works without progress reporting.
  list.LoadFolder(WindowsFolder(folder), nullptr, nullptr);
  EXPECT_EQ(fs::file_size(data / "Image.idx"), index_size);
  EXPECT_EQ(fs::file_size(data / "Image.dat"), data_size);
  ASSERT_NE(list.Contents(), nullptr);
  // The two folders, the five fixture pictures and the cut one: 8 items.
  EXPECT_EQ(list.Contents()->ItemCount(), 2 + static_cast<int>(FixturePictures().size()) + 1);

  // A picture that changes gets exactly one new entry.
  fs::last_write_time(folder / "gradient.bmp", fs::last_write_time(folder / "gradient.bmp") + std::chrono::hours(1));
  list.Clear();
  list.LoadFolder(WindowsFolder(folder), nullptr, nullptr);
  // Only the file's time was moved, not its bytes, so the time alone must make the old entry
  // stale. The index grows from 3408 to 3976 bytes: the new entry is added and the old one keeps
  // its space.
  EXPECT_EQ(fs::file_size(data / "Image.idx"), index_size + 568u);
}

TEST(FolderLoading, ThumbnailSizesAndPictureKinds) {
  struct Case {
    LONG width, height;
    int w, h;
  };
  // The longer side becomes 80 and the other follows in proportion: 200x100 gives 80 * 100 / 200 =
  // 40. For 1000x5 the short side would be 0.4, so it is held at 1. A picture smaller than the
  // limit is enlarged, as 64x64 shows.
  for (const Case& c : {Case{1600, 1200, 80, 60}, Case{200, 100, 80, 40}, Case{1000, 5, 80, 1}, Case{5, 1000, 1, 80},
                        Case{64, 64, 80, 80}}) {
    EXPECT_EQ(FitThumbnailSize(c.width, c.height), std::make_pair(c.w, c.h)) << c.width << "x" << c.height;
  }
  struct Kind {
    const char* name;
    PictureKind kind;
  };
  // The extension matches in either case, but only the three-letter forms count, and a bare "bmp"
  // without a dot is no picture.
  for (const Kind& k :
       {Kind{"a.bmp", PictureKind::Bmp}, Kind{"B.JPG", PictureKind::Jpeg}, Kind{"c.Tif", PictureKind::Tiff},
        Kind{"d.pcx", PictureKind::Pcx}, Kind{"e.jpeg", PictureKind::None}, Kind{"f.tiff", PictureKind::None},
        Kind{"bmp", PictureKind::None}}) {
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
  // A negative value lets mktime work out whether daylight saving applies, so the hour stays 10 in
  // whatever zone the test runs.
  local.tm_isdst = -1;
  const ULONGLONG packed = PackLocalTime(std::mktime(&local));
  // The year sits in the bits from 53 up, the month in four bits from 49 and the seconds in six
  // bits from 27; the bits below stay zero. The month is stored counting from 1, so tm_mon 2 comes
  // out as 3.
  EXPECT_EQ(packed >> 53, 2004u);
  EXPECT_EQ((packed >> 49) & 0xF, 3u);
  EXPECT_EQ((packed >> 27) & 0x3F, 30u);
  EXPECT_EQ(packed & ((1u << 27) - 1), 0u);
}

// A 24-bit BMP file image of width x height whose header fields can be spoiled.
std::vector<BYTE> BmpFile(int width, int height, int bits = 24, DWORD compression = 0, DWORD offset = 54,
                          DWORD info_size = 40) {
  // Rows are padded to a multiple of 4 bytes: 2 pixels at 24 bits are 48 bits, (48 + 31) / 32 = 2
  // words, so 8 bytes. The sizes use absolute values, while the header below keeps the sign it was
  // given.
  const int stride = ((std::abs(width) * bits + 31) / 32) * 4;
  std::vector<BYTE> file(offset + static_cast<std::size_t>(stride) * std::abs(height), 0x40);
  // Stores the value low byte first, as BMP fields are, and does not check bounds: the last field
  // ends at byte 33, so the file must be at least 34 bytes long.
  auto put32 = [&file](std::size_t at, DWORD v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<BYTE>(v >> (8 * i));
  };
  // Clears everything before the pixels, so fields not set below read as zero. It has to come
  // before the field writes, which it would otherwise erase.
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

// Bytes this process has read through read() so far.
std::uint64_t BytesRead() {
  // The rchar counter includes reads served from the page cache, so reading a file again counts
  // even when the disk is not touched.
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  // Without the counter both readings are 0 and so is their difference, which fails the "at least"
  // checks of the test that uses it instead of passing unnoticed.
  return 0;
}

TEST(FolderLoading, EveryBmpImageMagickWritesShowsAndABrokenFileStopsNothing) {
  if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick is the oracle";
  const fs::path folder = zun::testing::ScratchDir() / "bmp-kinds";
  fs::remove_all(folder);
  fs::create_directories(folder);
  // ImageMagick's default BMP (108 and 124-byte headers; bit fields at 16 and 32 bits), the
  // older one, and a name outside ASCII.
  const std::vector<std::pair<std::string, std::string>> made = {
      {"default24.bmp", "-size 300x200 gradient:red-blue -type truecolor BMP:"},
      {"alpha32.bmp", "-size 120x90 gradient:green-yellow -alpha on BMP:"},
      {"palette4.bmp", "-size 64x48 gradient:orange-purple -colors 16 -type palette BMP:"},
      {"grey.bmp", "-size 50x70 gradient:white-black -type grayscale BMP:"},
      {"rgb565.bmp", "-size 90x60 gradient:cyan-maroon -define bmp:subtype=RGB565 BMP:"},
      {"bmp3.bmp", "-size 40x30 gradient:red-white BMP3:"},
      {"caf\xC3\xA9 \xE6\x97\xA5.bmp", "-size 30x30 gradient:blue-white BMP:"},
  };
  for (const auto& [name, how] : made) ASSERT_TRUE(Magick(how + Quote(folder / name))) << name;
  // A header the library takes with rows the file does not hold; a zero-byte file; a file
  // that is no BMP at all. They come first by name and must not stop the rest.
  const std::vector<BYTE> whole = BmpFile(16, 16);
  // The whole file is 54 + 16 * 48 = 822 bytes. The first 80 keep the header and 26 bytes of
  // pixels, less than one row.
  WriteBytes(folder / "0-cut.bmp", std::string(whole.begin(), whole.begin() + 80));
  WriteBytes(folder / "0-empty.bmp", "");
  WriteBytes(folder / "0-junk.bmp", "this is no picture at all");

  std::vector<std::string> selected;
  // With no cache given, every thumbnail here has to come from decoding the file itself.
  CFolderItemList list(nullptr, selected);
  list.LoadFolder(WindowsFolder(folder), nullptr, nullptr);
  ASSERT_NE(list.Contents(), nullptr);
  std::map<std::string, const FolderItem*> items;
  for (const auto& item : list.Contents()->items) items[item.name] = &item;
  for (const auto& [name, how] : made) {
    SCOPED_TRACE(name);
    // The lookup is by exact bytes, so the name outside ASCII must come back from the Windows path
    // handling as the same UTF-8 it was created with.
    const FolderItem* item = items[name];
    ASSERT_NE(item, nullptr) << "left out";
    ASSERT_TRUE(item->thumbnail_header && item->thumbnail_bits);
    const ImageHeaderBmp& header = *item->thumbnail_header;
    const auto ours = FromPixels(
        ToTopDownRgb32(header, std::max(CacheHeaderSize(header), kImageInfoHeaderSize), item->thumbnail_bits.get()),
        header.biWidth, header.biHeight);
    const auto theirs = MagickScaled(folder / name, header.biWidth, header.biHeight);
    ASSERT_TRUE(theirs.has_value());
    EXPECT_GE(Psnr(ours, *theirs), 30.0);
  }
  // The cut file shows blank at its header's size, as the library's image holds it.
  const FolderItem* cut = items["0-cut.bmp"];
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->width, 16);
  const auto blank = ToTopDownRgb32(*cut->thumbnail_header, kImageInfoHeaderSize, cut->thumbnail_bits.get());
  // The 26 pixel bytes left in the file are 0x40, so all-zero pixels also show that the partial
  // row was not drawn.
  EXPECT_TRUE(std::all_of(blank.begin(), blank.end(), [](DWORD pixel) { return pixel == 0; }));
  // count() is used because operator[] would itself add the name being tested for.
  EXPECT_EQ(items.count("0-empty.bmp"), 0u);
  EXPECT_EQ(items.count("0-junk.bmp"), 0u);
}

TEST(FolderLoading, ARefusedFileIsNotReadAgainUntilItChanges) {
  const fs::path folder = zun::testing::ScratchDir() / "refused";
  fs::remove_all(folder);
  fs::create_directories(folder);
  constexpr std::size_t kJunkBytes = 2u << 20;
  WriteBytes(folder / "junk.jpg", std::string(kJunkBytes, 'x'));
  std::vector<std::string> selected;
  // There is no thumbnail cache here, so the memory of a refused file must lie elsewhere and must
  // outlast the Clear() in each load.
  CFolderItemList list(nullptr, selected);
  // The counter covers the whole process, including the reading of the counter itself, so the
  // checks below use generous bounds rather than exact amounts.
  auto read_by_load = [&] {
    const std::uint64_t before = BytesRead();
    list.Clear();
    list.LoadFolder(WindowsFolder(folder), nullptr, nullptr);
    return BytesRead() - before;
  };
  EXPECT_GE(read_by_load(), kJunkBytes);
  // A quarter of the 2 MiB leaves 512 KiB for incidental reads, still far below what reading the
  // file again would add.
  EXPECT_LT(read_by_load(), kJunkBytes / 4) << "read again on the second visit";
  // A new version of the file is tried again.
  WriteBytes(folder / "junk.jpg", std::string(kJunkBytes + 1, 'x'));
  // The new version is one byte longer, so it differs in size even if both writes get the same
  // time stamp.
  EXPECT_GE(read_by_load(), kJunkBytes);
}

TEST(FolderLoading, ListsFoldersThenPicturesByNameWithoutRegardToCase) {
  const fs::path folder = zun::testing::ScratchDir() / "by-name";
  fs::remove_all(folder);
  // Created out of order; the host's own listing order is arbitrary.
  const std::vector<std::string> folders = {"zeta", "Alpha", "mid", "Beta", "delta", "Omega"};
  // The mix of cases tells the orders apart: by plain byte values "B.bmp" would come before
  // "a.bmp". "B.bmp" and "b2.bmp" check that the dot sorts before a digit once case is ignored.
  const std::vector<std::string> pictures = {"q.bmp", "B.bmp", "x.bmp", "a.bmp", "M.bmp",  "c.bmp", "k.bmp",
                                             "Z.bmp", "e.bmp", "H.bmp", "g.bmp", "b2.bmp", "aa.bmp"};
  for (const auto& name : folders) fs::create_directories(folder / name);
  for (const auto& name : pictures) {
    // The files must be real pictures, since one whose header is refused would be left out of the
    // list.
    const std::vector<BYTE> file = BmpFile(2, 2);
    WriteBytes(folder / name, std::string(file.begin(), file.end()));
  }
  std::vector<std::string> selected;
  CFolderItemList list(nullptr, selected);
  list.LoadFolder(WindowsFolder(folder), nullptr, nullptr);
  ASSERT_NE(list.Contents(), nullptr);
  std::vector<std::string> names;
  for (const auto& item : list.Contents()->items) names.push_back(item.name);
  const std::vector<std::string> expected = {"..",    "Alpha",  "Beta",  "delta",  "mid",   "Omega", "zeta",
                                             "a.bmp", "aa.bmp", "B.bmp", "b2.bmp", "c.bmp", "e.bmp", "g.bmp",
                                             "H.bmp", "k.bmp",  "M.bmp", "q.bmp",  "x.bmp", "Z.bmp"};
  EXPECT_EQ(names, expected);
}

// A list of `pictures` picture items after `folders` folder items, without files.
struct SelectionFixture {
  // Declared before the list so that it already exists when the list's initializer uses it.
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
      // The item goes in as None and becomes a Bmp only afterwards, so AddFile is never handed a
      // picture kind for a file that does not exist. The next line relies on the new item being
      // the last one.
      list.AddFile(PictureKind::None, file, "C:\\p\\");
      list.Contents()->items.back().kind = PictureKind::Bmp;
    }
  }
  // Returns item indexes in list order. They count from 1 with the folders first, so with 2
  // folders the pictures start at 3.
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
  // With 4 columns, item n is in row (n - 1) / 4 and column (n - 1) % 4. Items 2 and 9 are at row
  // 0, column 1 and row 2, column 0, so the block covers rows 0 to 2 of columns 0 and 1. The
  // block's starting item stays current, and in the toggle case item 1 stays current even after it
  // is deselected.
  const std::vector<Case> cases = {
      {"single", 0, 5, {{3, SelectMode::Single}}, {3}, 3},
      {"block from 2 to 9 with 4 columns is a rectangle",
       0,
       12,
       {{2, SelectMode::Single}, {9, SelectMode::Block}},
       {1, 2, 5, 6, 9, 10},
       2},
      {"toggle adds and removes",
       0,
       5,
       {{1, SelectMode::Single}, {3, SelectMode::Toggle}, {1, SelectMode::Toggle}},
       {3},
       1},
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
    // The steps run in order on one list, so each starts from the selection and current item left
    // by the step before.
    for (const auto& [index, mode] : c.steps) fixture.list.Select(index, mode, 4);
    EXPECT_EQ(fixture.Selected(), c.selected) << c.what;
    EXPECT_EQ(fixture.list.Contents()->current_index, c.current) << c.what;
    // The items' directory does not contain "folder", so a match could only come from a folder
    // item's own name.
    for (const std::string& path : fixture.selected) EXPECT_EQ(path.find("folder"), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace zun::album
