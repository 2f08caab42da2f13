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
#include "ui/testing/qt_app.h"
#include "win/profile.h"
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
