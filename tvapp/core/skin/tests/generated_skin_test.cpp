// The skins the build draws: blue.skn exports ZunLoadBitmap unmangled and alone, gives the
// TV window's five bitmaps with their looks where the frame's layout puts the buttons, and
// the generator writes the same bytes every time it runs.
#include <gtest/gtest.h>

#include <QImage>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tvcore/skin/skin_loader.h"
#include "tvcore/window/frame_layout.h"
#include "ui/testing/qt_app.h"
#include "win/profile.h"
#include "zun/testing/test_paths.h"

namespace zun::tvcore {
namespace {

namespace fs = std::filesystem;

fs::path BlueSkin() {
  return zun::testing::ProgramDir() / "skins" / "blue.skn";
}

std::string OutputOf(const std::string& command) {
  std::string output;
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  pclose(pipe);
  return output;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

TEST(GeneratedSkin, ExportsZunLoadBitmapUnmangledAndNothingElseOfItsOwn) {
  const std::string symbols = OutputOf("nm -D --defined-only " + BlueSkin().string());
  EXPECT_NE(symbols.find(" T ZunLoadBitmap\n"), std::string::npos) << symbols;
  EXPECT_EQ(symbols.find("_Z"), std::string::npos) << symbols;
}

TEST(GeneratedSkin, TheGeneratorWritesTheSameBytesEveryTime) {
  const fs::path mkskin = zun::testing::ProgramDir() / "mkskin";
  for (const std::string skin : {"blue", "flat"}) {
    SCOPED_TRACE(skin);
    const fs::path first = zun::testing::ScratchDir() / (skin + "1.cpp");
    const fs::path second = zun::testing::ScratchDir() / (skin + "2.cpp");
    ASSERT_EQ(std::system((mkskin.string() + " " + skin + " " + first.string()).c_str()), 0);
    ASSERT_EQ(std::system((mkskin.string() + " " + skin + " " + second.string()).c_str()), 0);
    const std::string written = ReadFile(first);
    EXPECT_GT(written.size(), 1000u);
    EXPECT_EQ(written, ReadFile(second));
    EXPECT_EQ(written, ReadFile(zun::testing::BinaryDir() / "tvapp/core/skin" / (skin + "_skin_data.cpp")));
  }
}

class BlueSkinTest : public zun::ui::testing::QtApp {
 protected:
  void SetUp() override {
    const fs::path app = zun::testing::ScratchDir() / "ZunTVDVBT";
    fs::create_directories(app / "skins");
    fs::copy_file(BlueSkin(), app / "skins" / "blue.skn");
    WritePrivateProfileString("APP_PATH", "PATH", app.c_str(), kSettingsFile);
  }
  static QRgb At(const SkinBitmaps& bitmaps, int id, int x, int y) {
    return zun::ui::ImageOf(bitmaps.Get(id)).pixel(x, y) & 0xFFFFFF;
  }
};

TEST_F(BlueSkinTest, GivesTheFiveBitmapsWithTheirLooksWhereTheButtonsAre) {
  const int ids[] = {138, 139, 140, 151, 152, 132, 137};
  TvSettings settings;
  const auto bitmaps = SkinLoader(settings).Load(ids);
  ASSERT_TRUE(bitmaps.has_value());
  for (const int id : kTvWindowSkinIds) {
    ASSERT_NE(bitmaps->Get(id), nullptr) << id;
    EXPECT_EQ(zun::ui::ImageOf(bitmaps->Get(id)).size(), QSize(frame::kSkinWidth, frame::kSkinHeight)) << id;
  }
  EXPECT_EQ(bitmaps->Get(132), nullptr);
  EXPECT_EQ(bitmaps->Get(137), nullptr);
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
