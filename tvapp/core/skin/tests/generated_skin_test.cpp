// The skins the build draws: blue.skn exports ZunLoadBitmap unmangled and alone, gives the
// TV window's five bitmaps with their looks where the frame's layout puts the buttons, and
// the generator writes the same bytes every time it runs (the skins and the control panel's
// own pictures).
#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tvcore/layout/frame_layout.h"
#include "tvcore/skin/skin_loader.h"
#include "ui/testing/qt_app.h"
#include "win/profile.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::tvcore {
namespace {

namespace fs = std::filesystem;

fs::path BlueSkin() {
  return zun::testing::ProgramDir() / "skins" / "blue.skn";
}

fs::path InstalledSkin(const std::string& file) {
  return zun::testing::ProgramDir() / "skins" / file;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(GeneratedSkin, ExportsZunLoadBitmapUnmangledAndNothingElseOfItsOwn) {
  for (const fs::path& skin : {BlueSkin(), InstalledSkin("black.skn"), zun::testing::ProgramPath("skins/flat.skn")}) {
    const std::string symbols = zun::testing::RunCommand("nm -D --defined-only " + skin.string());
    EXPECT_NE(symbols.find(" T ZunLoadBitmap\n"), std::string::npos) << skin << symbols;
    EXPECT_EQ(symbols.find("_Z"), std::string::npos) << skin << symbols;
  }
}

TEST(GeneratedSkin, TheGeneratorWritesTheSameBytesEveryTime) {
  const fs::path mkskin = zun::testing::ProgramDir() / "mkskin";
  struct Written {
    std::string skin;
    fs::path by_build;
  };
  const fs::path skins = zun::testing::BinaryDir() / "tvapp/core/skin";
  for (const auto& [skin, by_build] :
       {Written{"blue", skins / "blue_skin_data.cpp"}, Written{"black", skins / "black_skin_data.cpp"},
        Written{"flat", skins / "flat_skin_data.cpp"},
        Written{"resources", zun::testing::BinaryDir() / "tvapp/panel/window/panel_resource_data.cpp"},
        Written{"pictures", zun::testing::BinaryDir() / "tvapp/window/tv_picture_data.cpp"}}) {
    SCOPED_TRACE(skin);
    const fs::path first = zun::testing::ScratchDir() / (skin + "1.cpp");
    const fs::path second = zun::testing::ScratchDir() / (skin + "2.cpp");
    ASSERT_EQ(zun::testing::RunCommandStatus(mkskin.string() + " " + skin + " " + first.string()).status, 0);
    ASSERT_EQ(zun::testing::RunCommandStatus(mkskin.string() + " " + skin + " " + second.string()).status, 0);
    const std::string written = ReadFile(first);
    EXPECT_GT(written.size(), 1000u);
    EXPECT_EQ(written, ReadFile(second));
    EXPECT_EQ(written, ReadFile(by_build));
  }
}

class BlueSkinTest : public zun::ui::testing::QtApp {
 protected:
  void SetUp() override {
    const fs::path app = zun::testing::ScratchDir() / "ZunTVDVBT";
    fs::create_directories(app / "skins");
    fs::copy_file(BlueSkin(), app / "skins" / "blue.skn", fs::copy_options::overwrite_existing);
    WritePrivateProfileString("APP_PATH", "PATH", app.c_str(), kSettingsFile);
  }
  static QRgb At(const SkinBitmaps& bitmaps, int id, int x, int y) {
    return zun::ui::ImageOf(bitmaps.Get(id)).pixel(x, y) & 0xFFFFFF;
  }
};

// Each installed skin gives the thirteen bitmaps at their sizes (the TV window's with the
// preview's 283rd row, the control panel's 720 x 196, the program panel's 252 x 239) and
// nothing for other ids; the pictures are read after the skin was unloaded.
TEST_F(BlueSkinTest, EverySkinGivesTheThirteenBitmapsAtTheirSizes) {
  struct Expected {
    int id;
    QSize size;
  };
  const Expected expected[] = {{138, {365, 283}}, {139, {365, 283}}, {152, {365, 283}}, {140, {365, 283}},
                               {151, {365, 283}}, {132, {720, 196}}, {134, {720, 196}}, {135, {720, 196}},
                               {197, {720, 196}}, {137, {252, 239}}, {136, {252, 239}}, {141, {252, 239}},
                               {193, {252, 239}}};
  const fs::path app = zun::testing::ScratchDir() / "ZunTVDVBT";
  fs::copy_file(InstalledSkin("black.skn"), app / "skins" / "black.skn", fs::copy_options::overwrite_existing);
  fs::copy_file(zun::testing::ProgramPath("skins/flat.skn"), app / "skins" / "flat.skn",
                fs::copy_options::overwrite_existing);
  for (const char* skin : {"blue.skn", "black.skn", "flat.skn"}) {
    SCOPED_TRACE(skin);
    TvSettings settings;
    settings.SetShellFile(skin);
    std::vector<int> ids;
    for (const Expected& bitmap : expected) ids.push_back(bitmap.id);
    ids.push_back(133);
    ids.push_back(149);
    const auto bitmaps = SkinLoader(settings).Load(ids);
    ASSERT_TRUE(bitmaps.has_value());
    EXPECT_EQ(settings.ShellFile(), skin);
    for (const Expected& bitmap : expected) {
      ASSERT_NE(bitmaps->Get(bitmap.id), nullptr) << bitmap.id;
      const QImage image = zun::ui::ImageOf(bitmaps->Get(bitmap.id));
      EXPECT_EQ(image.size(), bitmap.size) << bitmap.id;
      EXPECT_NE(image.pixel(image.width() / 2, image.height() / 2), 0u) << bitmap.id;
    }
    EXPECT_EQ(bitmaps->Get(133), nullptr);
    EXPECT_EQ(bitmaps->Get(149), nullptr);
    zun::ui::testing::KeepPicture(zun::ui::ImageOf(bitmaps->Get(132)), std::string(skin) + "_132.png", "tvskin");
  }
}

TEST_F(BlueSkinTest, GivesTheFiveBitmapsWithTheirLooksWhereTheButtonsAre) {
  const int ids[] = {138, 139, 140, 151, 152};
  TvSettings settings;
  const auto bitmaps = SkinLoader(settings).Load(ids);
  ASSERT_TRUE(bitmaps.has_value());
  for (const int id : kTvWindowSkinIds) {
    ASSERT_NE(bitmaps->Get(id), nullptr) << id;
    EXPECT_EQ(zun::ui::ImageOf(bitmaps->Get(id)).size(), QSize(frame::kSkinWidth, frame::kSkinHeight + 1)) << id;
  }
  zun::ui::testing::KeepPicture(zun::ui::ImageOf(bitmaps->Get(138)), "blue_138.png", "tvskin");
  // Hover and pressed looks differ from the normal look on each button and agree with it
  // on the frame between them.
  const frame::Box& power = frame::kPowerImage;
  const frame::Box& panel = frame::kControlPanelImage;
  for (const int id : {kSkinButtonHover, kSkinButtonPressed}) {
    SCOPED_TRACE(id);
    EXPECT_NE(At(*bitmaps, id, power.x + 2, power.y + 2), At(*bitmaps, 138, power.x + 2, power.y + 2));
    EXPECT_NE(At(*bitmaps, id, panel.x + 30, panel.y + 10), At(*bitmaps, 138, panel.x + 30, panel.y + 10));
    EXPECT_EQ(At(*bitmaps, id, 150, 250), At(*bitmaps, 138, 150, 250));
  }
  // The circular control: each segment's hover colour differs from the normal look, and
  // the four segments differ from each other where the hit tests put them.
  const frame::Box& dial = frame::kDialImage;
  const QPoint centres[] = {{25, 3}, {46, 15}, {3, 15}, {25, 27}};  // up, volume up, volume down, down
  for (int segment = 0; segment < 4; ++segment) {
    const QPoint at = centres[segment];
    ASSERT_EQ(static_cast<int>(frame::DialSegmentAt(at.x(), at.y())), segment);
    EXPECT_NE(At(*bitmaps, kSkinDialHover, dial.x + at.x(), dial.y + at.y()),
              At(*bitmaps, 138, dial.x + at.x(), dial.y + at.y()));
    for (int other = segment + 1; other < 4; ++other) {
      EXPECT_NE(At(*bitmaps, 138, dial.x + at.x(), dial.y + at.y()),
                At(*bitmaps, 138, dial.x + centres[other].x(), dial.y + centres[other].y()));
    }
  }
}

}  // namespace
}  // namespace zun::tvcore
