// The skin loader on skins copied into an application folder of the test's own: the named
// skin, the fall-back to blue.skn written back to the settings, a skin without the export,
// no skin at all, and bitmaps that stay whole after the skin is unloaded.
#include "tvcore/skin/skin_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <string>

#include "flat_skin_colours.h"
#include "tvcore/skin/skin_probe.h"
#include "ui/testing/qt_app.h"
#include "win/module.h"
#include "win/paths.h"
#include "win/profile.h"
#include "zun/testing/damaged_library.h"
#include "zun/testing/test_paths.h"

namespace zun::tvcore {
namespace {

namespace fs = std::filesystem;

// Skins draw with the window layer, which draws with Qt.
class SkinLoaderTest : public zun::ui::testing::QtApp {
 protected:
  void SetUp() override {
    // A folder of each case's own: a skin another case installed would be found here.
    app_ = zun::testing::ScratchDir() / "ZunTVDVBT";
    fs::remove_all(app_);
    // Written in another case than the loader asks for: names are found without regard to it.
    skins_ = app_ / "Skins";
    fs::create_directories(skins_);
    WritePrivateProfileString("APP_PATH", "PATH", app_.c_str(), kSettingsFile);
  }

  void Install(const std::string& module, const std::string& as) const {
    fs::copy_file(zun::testing::ProgramPath(module), skins_ / as, fs::copy_options::overwrite_existing);
  }
  void InstallFlat(const std::string& as) const { Install("libtvskin_flat.so", as); }
  // SHELL_FILE naming `chosen` (not loadable): the flat skin installed as blue.skn is
  // loaded, written back, and `chosen` given as the name it replaced.
  void ExpectReplacedByBlue(const std::string& chosen) {
    settings_.SetShellFile(chosen);
    std::string replaced;
    const auto bitmaps = loader_.Load(kTvWindowSkinIds, &replaced);
    ASSERT_TRUE(bitmaps.has_value());
    ExpectFlat(*bitmaps);
    EXPECT_EQ(settings_.ShellFile(), "blue.skn");
    EXPECT_EQ(replaced, chosen);
  }
  static std::string FileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  static void ExpectFlat(const SkinBitmaps& bitmaps) {
    for (const auto& expected : testing::kFlatSkinBitmaps) {
      SCOPED_TRACE(expected.id);
      ASSERT_NE(bitmaps.Get(expected.id), nullptr);
      const QImage picture = zun::ui::ImageOf(bitmaps.Get(expected.id));
      EXPECT_EQ(picture.size(), QSize(kSkinFrameBitmapWidth, kSkinFrameBitmapHeight));
      const QRgb want = qRgb(GetRValue(expected.colour), GetGValue(expected.colour), GetBValue(expected.colour));
      for (const QPoint probe : {QPoint(0, 0), QPoint(182, 141), QPoint(364, 281)}) {
        EXPECT_EQ(picture.pixel(probe) & 0xFFFFFF, want & 0xFFFFFF) << probe.x() << "," << probe.y();
      }
    }
  }

  fs::path app_;
  fs::path skins_;
  TvSettings settings_;
  SkinLoader loader_{settings_};
};

TEST_F(SkinLoaderTest, LoadsTheNamedSkinAndOnlyTheIdsItHas) {
  InstallFlat("flat.skn");
  settings_.SetShellFile("flat.skn");
  const int ids[] = {138, 139, 140, 151, 152, 132, 999};
  const auto bitmaps = loader_.Load(ids);
  ASSERT_TRUE(bitmaps.has_value());
  ExpectFlat(*bitmaps);
  EXPECT_EQ(bitmaps->Get(132), nullptr);
  EXPECT_EQ(bitmaps->Get(999), nullptr);
  EXPECT_EQ(settings_.ShellFile(), "flat.skn");
}

// A skin the setting names that cannot be loaded (absent, not a library, or a name that
// reaches out of the skins folder) falls back to blue.skn, written back to the setting.
TEST_F(SkinLoaderTest, FallsBackToBlueAndWritesItBack) {
  InstallFlat("blue.skn");
  InstallFlat("outside.skn");
  fs::copy_file(skins_ / "outside.skn", app_ / "outside.skn");
  { std::ofstream(skins_ / "broken.skn") << "not a library"; }
  for (const std::string named : {"missing.skn", "broken.skn", "..\\outside.skn", "../outside.skn", ""}) {
    SCOPED_TRACE(named);
    settings_.SetShellFile(named);
    const auto bitmaps = loader_.Load(kTvWindowSkinIds);
    ASSERT_TRUE(bitmaps.has_value());
    ExpectFlat(*bitmaps);
    EXPECT_EQ(settings_.ShellFile(), "blue.skn");
  }
}

// A skin file cut short (a copy broken off, a full disk) would fault in the loader on the
// pages it lacks: every cut is refused before loading and the skin falls back to blue.skn.
TEST_F(SkinLoaderTest, ATruncatedSkinFallsBackToBlue) {
  InstallFlat("blue.skn");
  const fs::path black = zun::testing::BinaryDir() / "bin" / "skins" / "black.skn";
  std::ifstream in(black, std::ios::binary);
  const std::string whole{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GT(whole.size(), 150000u);
  for (const std::size_t cut : {1000u, 4096u, 10000u, 30000u, 65536u, 100000u, 150000u}) {
    SCOPED_TRACE(cut);
    std::ofstream(skins_ / "black.skn", std::ios::binary | std::ios::trunc) << whole.substr(0, cut);
    settings_.SetShellFile("black.skn");
    const auto bitmaps = loader_.Load(kTvWindowSkinIds);
    ASSERT_TRUE(bitmaps.has_value());
    ExpectFlat(*bitmaps);
    EXPECT_EQ(settings_.ShellFile(), "blue.skn");
  }
}

// A skin whose bytes are all there but with three flipped bits in its relocation table
// (a place outside the image, a symbol past the table, a pointer aimed outside the image):
// refused before the loader maps it, where it would fault, and blue.skn is used; the name
// that was replaced is given for the user's notice.
TEST_F(SkinLoaderTest, ASkinWithDamagedRelocationsFallsBackToBlue) {
  using zun::testing::RelocationField;
  InstallFlat("blue.skn");
  const std::string whole = FileBytes(zun::testing::BinaryDir() / "bin" / "skins" / "black.skn");
  const struct {
    RelocationField field;
    int bit;
  } kDamage[] = {{RelocationField::Place, 44}, {RelocationField::Symbol, 20}, {RelocationField::Addend, 40}};
  for (const auto& damage : kDamage) {
    SCOPED_TRACE(static_cast<int>(damage.field));
    const std::string damaged = zun::testing::WithFlippedRelocationBits(whole, damage.field, damage.bit);
    ASSERT_EQ(damaged.size(), whole.size());
    std::ofstream(skins_ / "sunset.skn", std::ios::binary | std::ios::trunc) << damaged;
    ExpectReplacedByBlue("sunset.skn");
  }
}

// A skin that passes the library-file check but faults once loaded (its code or a pointer
// damaged within the image) is loaded first in a child process: the caller lives on, the
// skin is not used, and the verdict is kept until the file changes. The notice names the
// skin and says that blue is used.
TEST_F(SkinLoaderTest, ASkinThatFaultsIsFoundInAChildProcessAndReplacedByBlue) {
  InstallFlat("blue.skn");
  Install("libtvskin_faulting.so", "sunset.skn");
  const fs::path sunset = skins_ / "sunset.skn";
  EXPECT_TRUE(zun::win::IsWholeLibraryFile(sunset));
  EXPECT_FALSE(SkinLoadsSafely(sunset));
  EXPECT_TRUE(SkinLoadsSafely(skins_ / "blue.skn"));
  ExpectReplacedByBlue("sunset.skn");
  const std::string notice = SkinReplacedNotice("sunset.skn");
  EXPECT_NE(notice.find("\"sunset.skn\""), std::string::npos) << notice;
  EXPECT_NE(notice.find("blue.skn"), std::string::npos) << notice;
  EXPECT_NE(notice.find("could not be loaded"), std::string::npos) << notice;

  // The verdict is kept: without the checker's answer it stands as long as the file does.
  const fs::path verdicts = zun::win::RuntimeDirectory() / "skin-checks";
  std::size_t kept = 0;
  for (const auto& entry : fs::directory_iterator(verdicts)) kept += entry.path().extension() == ".damaged" ? 1 : 0;
  EXPECT_GE(kept, 1u);
  // The file changed on the disk (a whole skin copied over it) is checked again.
  Install("libtvskin_flat.so", "sunset.skn");
  EXPECT_TRUE(SkinLoadsSafely(sunset));
  settings_.SetShellFile("sunset.skn");
  std::string replaced;
  EXPECT_TRUE(loader_.Load(kTvWindowSkinIds, &replaced).has_value());
  EXPECT_EQ(settings_.ShellFile(), "sunset.skn");
  EXPECT_TRUE(replaced.empty());
}

TEST_F(SkinLoaderTest, NoLoadableSkinGivesNothingAndTheSettingStaysBlue) {
  settings_.SetShellFile("missing.skn");
  EXPECT_FALSE(loader_.Load(kTvWindowSkinIds).has_value());
  EXPECT_EQ(settings_.ShellFile(), "blue.skn");
}

TEST_F(SkinLoaderTest, SkinWithoutTheExportGivesNothingAndChangesNoSetting) {
  Install("libtvskin_no_export.so", "plain.skn");
  InstallFlat("blue.skn");
  settings_.SetShellFile("plain.skn");
  EXPECT_FALSE(loader_.Load(kTvWindowSkinIds).has_value());
  EXPECT_EQ(settings_.ShellFile(), "plain.skn");
}

// The skin is unloaded before the bitmaps are used: they live in the drawing layer, not in
// the skin's image (run under AddressSanitizer, a bitmap that kept the skin's memory faults).
TEST_F(SkinLoaderTest, BitmapsOutliveTheUnloadedSkin) {
  InstallFlat("blue.skn");
  auto bitmaps = loader_.Load(kTvWindowSkinIds);
  ASSERT_TRUE(bitmaps.has_value());
  const fs::path skin = skins_ / "blue.skn";
  EXPECT_EQ(dlopen(skin.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the skin is still loaded";
  ExpectFlat(*bitmaps);
  // Drawing with them works too: each copied into a bitmap of the caller's.
  HDC source = CreateCompatibleDC(nullptr);
  HDC dest = CreateCompatibleDC(nullptr);
  HBITMAP copy = CreateCompatibleBitmap(nullptr, 10, 10);
  HGDIOBJ previous_dest = SelectObject(dest, copy);
  for (const auto& expected : testing::kFlatSkinBitmaps) {
    HGDIOBJ previous_source = SelectObject(source, bitmaps->Get(expected.id));
    ASSERT_TRUE(BitBlt(dest, 0, 0, 10, 10, source, 300, 250, SRCCOPY));
    EXPECT_EQ(GetPixel(dest, 5, 5), expected.colour) << expected.id;
    SelectObject(source, previous_source);
  }
  SelectObject(dest, previous_dest);
  DeleteObject(copy);
  DeleteDC(dest);
  DeleteDC(source);
  bitmaps.reset();  // every bitmap released through the drawing layer
}

}  // namespace
}  // namespace zun::tvcore
