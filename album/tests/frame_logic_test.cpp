// The main frame's decisions: the command line, the hand-off's capture folder, the folder
// history, the status texts and the profile's first-run defaults.
#include <gtest/gtest.h>

#include "album/frame_logic.h"
#include "album/profile.h"
#include "album/strings.h"
#include "fixtures.h"
#include "win/paths.h"
#include "win/profile.h"
#include "win/strings.h"

namespace zun::album {
namespace {

using namespace zun::album::testing;

// CommandLineArgument gets the raw line, skips the quoted program path and returns what follows
// without its own quotes. A space inside either pair of quotes doesn't end the text, as the rows
// with my zun and My Pictures show.
TEST(CommandLine, ArgumentTable) {
  struct Case {
    std::string line;
    std::string argument;
  };
  const std::vector<Case> cases = {
      {R"("/opt/zun/ZunAlbum" C:\Pictures\a.bmp)", R"(C:\Pictures\a.bmp)"},
      {R"("/opt/zun/ZunAlbum" "C:\My Pictures\a b.bmp")", R"(C:\My Pictures\a b.bmp)"},
      {R"("/opt/zun/ZunAlbum")", ""},
      {R"("/opt/my zun/ZunAlbum" /V)", "/V"},
      // Without any quote the first word is taken: the album's own command line always
      // quotes its program path, so this never names the program.
      {R"(ZunAlbum C:\x.bmp)", "ZunAlbum"},
  };
  for (const Case& c : cases) EXPECT_EQ(CommandLineArgument(c.line), c.argument) << c.line;

  // BuildCommandLine quotes each argument here, even the program path that has no space, so the
  // line has the form CommandLineArgument expects and the path comes back unchanged.
  const char* argv[] = {"/opt/zun/ZunAlbum", "C:\\My Pictures\\a.bmp"};
  const std::string line = BuildCommandLine(2, argv);
  EXPECT_EQ(line, "\"/opt/zun/ZunAlbum\" \"C:\\My Pictures\\a.bmp\"");
  EXPECT_EQ(CommandLineArgument(line), "C:\\My Pictures\\a.bmp");
  const char* bare[] = {"ZunAlbum"};
  EXPECT_EQ(CommandLineArgument(BuildCommandLine(1, bare)), "");

  // The switch counts only as the single argument, in capitals and in full: a second argument, a
  // lower-case v or a trailing letter turns it off.
  EXPECT_TRUE(IsCompactSwitch({"/V"}));
  EXPECT_FALSE(IsCompactSwitch({"/v"}));
  EXPECT_FALSE(IsCompactSwitch({"/V", "x"}));
  EXPECT_FALSE(IsCompactSwitch({"/Vx"}));
}

TEST(HandOff, CaptureFolderTable) {
  const auto ini = zun::testing::ScratchDir() / "ZunDVBT.ini";
  const std::string file = ini.string();
  struct Case {
    const char* auto_name;
    const char* save_drive;
    const char* bmp_file;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {"0", nullptr, nullptr, "C:\\"},
      {"0", nullptr, "C:\\capture.bmp", "C:\\"},
      {"0", nullptr, "D:\\Stills\\shot.bmp", "D:\\Stills"},
      {"1", "E:\\Captures\\", nullptr, "E:\\Captures"},
      {"1", "E:\\", nullptr, "E:\\"},
      {"1", nullptr, nullptr, "C:\\"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(ini);
    WritePrivateProfileString("CAPTUREIMAGE", "IsSaveFileNameAuto", c.auto_name, file.c_str());
    if (c.save_drive != nullptr) WritePrivateProfileString("CAPTUREIMAGE", "SaveDrive", c.save_drive, file.c_str());
    if (c.bmp_file != nullptr) WritePrivateProfileString("CAPTUREIMAGE", "BMPFile", c.bmp_file, file.c_str());
    EXPECT_EQ(CaptureFolder(file), c.folder) << c.auto_name << " " << (c.bmp_file ? c.bmp_file : "");
  }
  // An unknown hand-off number gives an empty file name, and an empty file name gives C:\, so the
  // two calls chained still end in a folder.
  EXPECT_EQ(CaptureFolder(""), "C:\\");
  EXPECT_EQ(HandOffSettingsFile(7), "");
}

TEST(HandOff, ReadsTheCaptureFolderFromTheFileTheTvProgramWrites) {
  // The TV program names its settings file without a folder: the Windows directory's.
  const fs::path written = zun::win::WindowsDirectory() / "ZunDVBT.ini";
  fs::remove(written);
  WritePrivateProfileString("CAPTUREIMAGE", "IsSaveFileNameAuto", "1", "ZunDVBT.ini");
  WritePrivateProfileString("CAPTUREIMAGE", "SaveDrive", "E:\\Stills\\", "ZunDVBT.ini");
  ASSERT_TRUE(fs::exists(written));
  EXPECT_EQ(CaptureFolder(HandOffSettingsFile(CDS_PICTURE_DVBT)), "E:\\Stills");
  fs::remove(written);
  // The satellite sibling's file lies in the same folder.
  WritePrivateProfileString("CAPTUREIMAGE", "IsSaveFileNameAuto", "1", "ZunDVBS.ini");
  WritePrivateProfileString("CAPTUREIMAGE", "SaveDrive", "F:\\Sat\\", "ZunDVBS.ini");
  EXPECT_EQ(CaptureFolder(HandOffSettingsFile(CDS_PICTURE_DVBS)), "F:\\Sat");
  fs::remove(zun::win::WindowsDirectory() / "ZunDVBS.ini");
}

TEST(Drop, WhatADroppedPathIs) {
  const fs::path folder = zun::testing::ScratchDir() / "drops";
  fs::create_directories(folder / "Sub");
  for (const char* name : {"a.BMP", "b.jpg", "c.Tif", "d.pcx", "e.jpeg", "f.txt", "noext"})
    WriteBytes(folder / name, "x");
  struct Case {
    std::string path;
    DropKind kind;
  };
  // The kind depends on the extension, compared without regard to case, and on what is on the
  // disk: gone.bmp has a picture's extension but was never written, so it is Nothing. The
  // extension must match exactly, so jpg counts and jpeg does not.
  const Case cases[] = {
      {(folder / "Sub").string(), DropKind::Folder},     {(folder / "Sub").string() + "//", DropKind::Folder},
      {(folder / "a.BMP").string(), DropKind::Picture},  {(folder / "b.jpg").string(), DropKind::Picture},
      {(folder / "c.Tif").string(), DropKind::Picture},  {(folder / "d.pcx").string(), DropKind::Picture},
      {(folder / "e.jpeg").string(), DropKind::Nothing}, {(folder / "f.txt").string(), DropKind::Nothing},
      {(folder / "noext").string(), DropKind::Nothing},  {(folder / "gone.bmp").string(), DropKind::Nothing},
  };
  for (const Case& c : cases) {
    const DroppedPath dropped = ClassifyDrop(c.path);
    EXPECT_EQ(dropped.kind, c.kind) << c.path;
  }
  // The album's form of the path, without the trailing separators; nothing for a path that
  // is not there.
  EXPECT_EQ(ClassifyDrop((folder / "Sub").string() + "/").path, zun::win::WindowsPath(folder / "Sub"));
  EXPECT_TRUE(ClassifyDrop((folder / "gone.bmp").string()).path.empty());
  // f.txt is also of kind Nothing, yet it keeps its path. An empty path therefore tells a missing
  // file from one the album can't show.
  EXPECT_FALSE(ClassifyDrop((folder / "f.txt").string()).path.empty());
}

TEST(History, BackAndNextFlags) {
  FolderHistory history;
  history.Visit("C:\\a\\");
  EXPECT_FALSE(history.CanGoBack());
  EXPECT_FALSE(history.CanGoNext());
  history.Visit("C:\\b\\");
  history.Visit("C:\\c\\");
  EXPECT_TRUE(history.CanGoBack());
  EXPECT_FALSE(history.CanGoNext());
  EXPECT_EQ(history.Neighbour("C:\\c\\", false), "C:\\b");
  // Visiting a folder already in the history moves the position to it and adds nothing. With a, b,
  // c stored, b becomes current, so a lies behind it and c ahead; that is why the list still holds
  // three paths at the end.
  history.Visit("C:\\b\\");
  EXPECT_TRUE(history.CanGoBack());
  EXPECT_TRUE(history.CanGoNext());
  history.Visit("C:\\a\\");
  EXPECT_FALSE(history.CanGoBack());
  EXPECT_TRUE(history.CanGoNext());
  EXPECT_EQ(history.Neighbour("C:\\a\\", true), "C:\\b");
  EXPECT_EQ(history.Neighbour("C:\\a\\", false), "");
  EXPECT_EQ(history.Paths().size(), 3u);  // never cut short
}

TEST(StatusTexts, PanesForAFolder) {
  zun::win::SetUiLanguage(LANG_ENGLISH_US);
  FolderContents contents;
  contents.folder_path = "C:\\p\\";
  contents.total_size = 1536;
  // The reference stays valid because no further item is added to the vector, so later changes
  // through it show in the next PictureInfo call.
  FolderItem& item = contents.items.emplace_back();
  item.index = 1;
  item.name = "a.bmp";
  item.kind = PictureKind::Bmp;
  item.width = 640;
  item.height = 480;
  item.bit_count = 8;
  item.file_size = 1536;
  StatusTexts texts = PictureInfo(&contents);
  EXPECT_EQ(texts.total, "Total 1 item  1.50 KB");
  EXPECT_TRUE(texts.picture.empty());  // no current item
  contents.current_index = 1;
  texts = PictureInfo(&contents);
  EXPECT_EQ(texts.picture, "640x480x256 bmp");
  EXPECT_EQ(texts.file.rfind("1.50 KB ", 0), 0u);
  EXPECT_EQ(texts.name, "a.bmp");
  item.bit_count = 24;
  item.kind = PictureKind::Tiff;
  EXPECT_EQ(PictureInfo(&contents).picture, "640x480x24b");
  EXPECT_EQ(PictureInfo(nullptr).total, "Total 0 item  0 Bytes");
  struct Size {
    std::uint64_t bytes;
    const char* text;
  };
  // The unit changes exactly at each power of 1024: 1023 is still given in bytes and 1024 becomes
  // 1.00 KB.
  for (const Size& s :
       {Size{1023, "1023 Bytes"}, Size{1024, "1.00 KB"}, Size{1048576, "1.00 MB"}, Size{1073741824, "1.00 GB"}}) {
    EXPECT_EQ(FormatSize(s.bytes), s.text);
  }
}

TEST(Strings, EveryLanguageVariantHasTheAlbumTexts) {
  for (LANGID language : {LANG_ENGLISH_US, LANG_GERMAN_GERMANY, LANG_GERMAN_SWITZERLAND, LANG_GERMAN_AUSTRIA,
                          LANG_SPANISH_SPAIN_TRADITIONAL, LANG_SPANISH_MEXICO, LANG_SPANISH_SPAIN_MODERN,
                          LANG_PORTUGUESE_BRAZIL, LANG_PORTUGUESE_PORTUGAL}) {
    zun::win::SetUiLanguage(language);
    for (UINT id : {kIdsDirectoryNotFound, kIdsOverwrite, kIdsSaveChanges, kIdsTotalItems, kIdsFolderList}) {
      EXPECT_FALSE(LoadAlbumString(id).empty()) << language << " " << id;
    }
    // The name has to be the same in every language, since a mutex is found by its name and a
    // translated one would be a different mutex.
    EXPECT_EQ(LoadAlbumString(kIdsMutexName), "ZunAlbum");
  }
  zun::win::SetUiLanguage(LANG_GERMAN_AUSTRIA);
  EXPECT_EQ(LoadAlbumString(kIdsFolderList), "Ordnerliste");
  // The forced language outlasts the test, so it is taken back here to keep Austrian German out of
  // tests run later in the same process.
  zun::win::SetUiLanguage(std::nullopt);
}

TEST(Profile, FirstRunAndVersionWriteTheDefaults) {
  CheckProfile();
  EXPECT_EQ(ReadProfileString("VersionNumber"), std::optional<std::string>(kVersionText));
  EXPECT_EQ(ReadProfileInt("SliderIntervalTime"), std::optional<DWORD>(3000));
  // The profile value is read as an unsigned number, so -1 comes back as 0xFFFFFFFF and the
  // expected value needs the cast.
  EXPECT_EQ(ReadProfileInt("WarpAroundSlider"), std::optional<DWORD>(static_cast<DWORD>(-1)));
  EXPECT_EQ(ReadProfileInt("VertCY", "SizeInfo\\@Default\\SizeInfo-1001"), std::optional<DWORD>(322));
  EXPECT_EQ(ReadProfileInt("Bars", "SizeInfo\\@Default\\SizeInfo-Summary"), std::optional<DWORD>(6));
  EXPECT_FALSE(ReadProfileInt("IsRun").has_value());
  // The user's options survive a normal start...
  WriteProfileInt("IsRun", 1);
  // 2 differs from the default 0, so the two reads below can tell a kept profile from a rewritten
  // one.
  WriteProfileInt("FillImage", 2);
  CheckProfile();
  EXPECT_EQ(AlbumOptions::Read().fill_image, 2);
  // ...but another version's profile is replaced.
  WriteProfileString("VersionNumber", "Ver 1.0");
  CheckProfile();
  EXPECT_EQ(AlbumOptions::Read().fill_image, 0);
}

}  // namespace
}  // namespace zun::album
