// The album used as a person uses it on a virtual X server (album_test_scenes): folders of
// pictures as ImageMagick makes them, a picture turned and saved under a typed name (then
// held against ImageMagick's turn), the Options kept
// over a restart and the TV program's hand-off. The screenshots stay in the test output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fixtures.h"
#include "win/paths.h"
#include "win/profile.h"
#include "xvfb.h"
#include "zun/testing/test_paths.h"

namespace zun::album {
namespace {

using namespace zun::album::testing;

const std::string kScenes = zun::testing::ProgramPath("album_test_scenes").string();
const std::string kSender = zun::testing::ProgramPath("album_test_sender").string();

fs::path OutputDir() {
  return zun::testing::TestOutputDir("album");
}

class AlbumScenes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick makes the pictures";
    ZUN_NEED_VIRTUAL_X(x_);
  }
  // The scene runs with a profile of its own (the registry under its configuration folder),
  // kept across the runs of one test, so what it changes leaves the other tests alone.
  int Run(const std::vector<std::string>& args) const {
    const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const fs::path config = zun::testing::ScratchDir() / ("scene-config-" + name);
    fs::create_directories(config);
    const char* before = std::getenv("XDG_CONFIG_HOME");
    const std::string kept = before != nullptr ? before : "";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const int result = x_.Run(kScenes, args);
    setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
    return result;
  }
  zun::ui::testing::VirtualX x_;
};

// The file in `folder` named `name` without regard to letter case.
fs::path FindIgnoringCase(const fs::path& folder, const std::string& name) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (zun::win::EqualsIgnoreCase(entry.path().filename().string(), name)) return entry.path();
  }
  return {};
}

TEST_F(AlbumScenes, EveryReadablePictureShowsAndATurnedPictureIsSavedAsImageMagickTurnsIt) {
  const fs::path folder = zun::testing::ScratchDir() / "scene-browse";
  fs::remove_all(folder);
  fs::create_directories(folder);
  const std::vector<std::pair<std::string, std::string>> made = {
      {"photo.jpg", "-size 400x300 gradient:red-blue -swirl 90 -quality 92 JPG:"},
      {"default.bmp", "-size 200x150 gradient:green-yellow BMP:"},
      {"old.bmp", "-size 180x120 gradient:orange-navy BMP3:"},
      {"scan.tif", "-size 260x180 gradient:white-purple -compress lzw TIFF:"},
      {"paint.pcx", "-size 150x150 gradient:cyan-maroon -colors 32 -type palette PCX:"},
      {"caf\xC3\xA9 \xE6\x97\xA5.jpg", "-size 120x160 gradient:gold-black JPG:"},
  };
  for (const auto& [name, how] : made) ASSERT_TRUE(Magick(how + Quote(folder / name))) << name;
  WriteBytes(folder / "corrupt.jpg", std::string("\xFF\xD8\xFF\xE0 this is not a picture", 26));
  WriteBytes(folder / "empty.bmp", "");

  EXPECT_EQ(Run({"browse", OutputDir().string(), zun::win::WindowsPath(folder)}), 0);
  for (const char* name : {"album_scene_folder.png", "album_scene_viewer.png", "album_scene_turned.png",
                           "album_scene_save_as.png", "album_scene_reopened.png"}) {
    EXPECT_TRUE(fs::exists(OutputDir() / name)) << name;
  }
  // The saved picture (a JPEG at the album's quality 100) is ImageMagick's clockwise quarter
  // turn of the photo.
  const fs::path saved = FindIgnoringCase(folder, "turned by the user.jpg");
  ASSERT_FALSE(saved.empty()) << "nothing saved";
  const fs::path theirs = zun::testing::ScratchDir() / "scene-turned.ppm";
  ASSERT_TRUE(Magick(Quote(folder / "photo.jpg") + " -rotate 90 -depth 8 PPM:" + Quote(theirs)));
  const fs::path ours = zun::testing::ScratchDir() / "scene-saved.ppm";
  ASSERT_TRUE(Magick(Quote(saved) + " -depth 8 PPM:" + Quote(ours)));
  const auto a = ReadPpm(ours);
  const auto b = ReadPpm(theirs);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->width, 300);
  EXPECT_EQ(a->height, 400);
  EXPECT_GE(Psnr(*a, *b), 38.0);
}

// A folder of large JPEGs: the progress box paints and counts and the grid fills while they
// load, whether the user opens the folder or the album starts on it.
TEST_F(AlbumScenes, TheProgressBoxAndTheGridFillWhileLargePicturesLoad) {
  const fs::path folder = zun::testing::ScratchDir() / "scene-loading";
  fs::remove_all(folder);
  fs::create_directories(folder / "many");
  const fs::path large = folder / "many" / "large 00.jpg";
  ASSERT_TRUE(Magick("-size 4000x3000 gradient:navy-gold -swirl 120 -quality 95 JPG:" + Quote(large)));
  for (int i = 1; i < 50; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "large %02d.jpg", i);
    fs::copy_file(large, folder / "many" / name);
  }
  EXPECT_EQ(Run({"loading", OutputDir().string(), zun::win::WindowsPath(folder)}), 0);
  for (const char* name : {"album_scene_loading_early.png", "album_scene_loading_later.png",
                           "album_scene_loading_done.png", "album_scene_start_loading.png"}) {
    EXPECT_TRUE(fs::exists(OutputDir() / name)) << name;
  }
}

TEST_F(AlbumScenes, OptionsChangedWithTheMouseAreKeptAfterARestart) {
  const fs::path folder = MakePictureFolder("scene-options");
  const std::string windows = zun::win::WindowsPath(folder);
  EXPECT_EQ(Run({"options", OutputDir().string(), windows}), 0);
  // A new process: the profile is read again.
  EXPECT_EQ(Run({"options-kept", OutputDir().string(), windows}), 0);
  EXPECT_TRUE(fs::exists(OutputDir() / "album_scene_options_kept.png"));
}

TEST_F(AlbumScenes, TheTvProgramsHandOffOpensTheCaptureFolder) {
  const fs::path folder = MakePictureFolder("scene-handoff");
  const fs::path capture = zun::testing::ScratchDir() / "scene-captures";
  fs::remove_all(capture);
  fs::create_directories(capture);
  fs::copy_file(folder / "gradient.bmp", capture / "still0001.bmp");
  // The TV program saves stills under automatic names into the folder it names.
  const std::string settings = "ZunDVBT.ini";
  WritePrivateProfileString("CAPTUREIMAGE", "IsSaveFileNameAuto", "1", settings.c_str());
  WritePrivateProfileString("CAPTUREIMAGE", "SaveDrive", (zun::win::WindowsPath(capture) + "\\").c_str(),
                            settings.c_str());
  EXPECT_EQ(Run({"handoff", OutputDir().string(), zun::win::WindowsPath(folder),
                 zun::win::WindowsPath(capture / "still0001.bmp"), kSender}),
            0);
  EXPECT_TRUE(fs::exists(OutputDir() / "album_scene_handoff.png"));
  fs::remove(zun::win::WindowsDirectory() / settings);
}

}  // namespace
}  // namespace zun::album
