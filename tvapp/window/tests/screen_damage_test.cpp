// ZunTVDVBT fed damaged files as a user's disk holds them, on a virtual X server with the
// device host, the tray program and the splash as `./zun run` starts them, driven by real
// keys and clicks: a settings file of binary bytes, a disk that takes no more while the
// program runs, and a file to play that is no recording. Each says in a box what is wrong
// (probed on the screen: a box of several lines of text, not a bare number), and the
// program goes on: screenshots in test-output/tvwindow.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "devicehost/testing/host_process.h"
#include "tv_run_fixture.h"
#include "ui/window.h"
#include "win/profile.h"
#include "x_cursor.h"
#include "zun/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kBoxCaption = "ZunDTV DVB-T";
// The remote control's key code of the digit 7.
constexpr int kRemoteSeven = 154;
constexpr UINT kCloseTvMessage = 0x0400 + 20;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// `size` bytes of noise, the same at every run.
std::string Noise(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2463534242u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<char>(state);
  }
  return bytes;
}

std::string Setting(const char* section, const char* key) {
  char value[300] = {};
  GetPrivateProfileString(section, key, "(absent)", value, sizeof(value), "ZunDVBT.ini");
  return value;
}

// The lines of text a box shows: runs of pixel rows with dark ink, right of the box's icon
// and above its button.
int TextLines(const QImage& shot, const XPlace& box) {
  const int left = box.left + box.width / 5;
  const int right = box.left + box.width - 8;
  const int bottom = box.top + box.height * 2 / 3;
  int lines = 0;
  bool in_line = false;
  for (int y = box.top + 4; y < bottom && y < shot.height(); ++y) {
    int ink = 0;
    for (int x = left; x < right && x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      if (c.red() < 110 && c.green() < 110 && c.blue() < 110) ++ink;
    }
    const bool inked = ink >= 2;
    if (inked && !in_line) ++lines;
    in_line = inked;
  }
  return lines;
}

// The run's TV program (the program file started from the install folder); -1 when none.
pid_t TvProcess() {
  const fs::path program = fs::canonical(zun::testing::BinaryDir() / "bin" / "ZunTVDVBT");
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) == program && !error) return std::stoi(name);
  }
  return -1;
}

class TvDamageScreens : public TvRunScreens {
 protected:
  void SetUp() override { StartScreen(); }

  // The box that shows next, drawn whole; its screenshot is kept as `shot_name`.
  std::optional<XPlace> NextBox(const std::string& shot_name, QImage* shot) {
    std::optional<XPlace> box;
    const bool shown = user_->WaitFor(
        [&] {
          if (!(box = XWindowPlace(kBoxCaption)).has_value()) {
            user_->Pause(300);
            return false;
          }
          user_->Pause(700);
          *shot = user_->Screenshot(out_, shot_name);
          return true;
        },
        60000);
    return shown ? box : std::nullopt;
  }

  // Ends the TV program as the uninstaller does and waits for the run to end.
  void EndRun() {
    if (const HWND tv = FindWindow(nullptr, kTvTitle)) PostMessage(tv, kCloseTvMessage, 0, 0);
    ASSERT_TRUE(user_->WaitFor(
        [&] {
          if (XWindowPlace(kBoxCaption).has_value()) user_->Key("Return");
          return Ended(run_pid_, 500ms);
        },
        60000))
        << "the run ends";
    run_pid_ = -1;
  }
};

// A settings file of binary bytes: the box names it and the name it is kept under; the
// program starts as on its first run (the hardware test, the first scan, whose Exit keeps
// the programs) and shows the TV window; the next start shows it at once, the file kept.
TEST_F(TvDamageScreens, ADamagedSettingsFileIsNamedKeptAsideAndTheProgramStartsAsOnItsFirstRun) {
  if (IsSkipped()) return;
  const std::string garbage = Noise(4096);
  const fs::path damaged = zun::testing::ScratchDir() / "damaged.ini";
  std::ofstream(damaged, std::ios::binary) << garbage;
  StartRun({"--ini", damaged.string()});

  QImage shot;
  const std::optional<XPlace> box = NextBox("damage_settings_box.png", &shot);
  ASSERT_TRUE(box.has_value()) << "a box says that the settings could not be read";
  EXPECT_GE(TextLines(shot, *box), 3) << "it says what is wrong in words";
  EXPECT_TRUE(fs::exists(run_ / "windows" / "ZunDVBT.ini.unreadable")) << "the file is kept aside";
  user_->Key("Return");

  // The first run: the hardware test starts the program again, which opens the first scan.
  std::optional<XPlace> scan;
  ASSERT_TRUE(user_->WaitFor(
      [&] {
        if ((scan = XWindowPlace("Scan")).has_value()) return true;
        if (XWindowPlace(kBoxCaption).has_value()) user_->Key("Return");
        user_->Pause(500);
        return false;
      },
      60000))
      << "the first-run scan dialog opens";
  user_->Screenshot(out_, "damage_settings_first_scan.png");
  user_->Pause(1000);
  user_->Click({scan->left + scan->width * 66 / 100, scan->top + scan->height * 90 / 100});  // Exit
  EXPECT_TRUE(Started()) << "the TV window shows";
  user_->Screenshot(out_, "damage_settings_started.png");
  EXPECT_EQ(ReadFile(run_ / "windows" / "ZunDVBT.ini.unreadable"), garbage) << "kept as it was";
  EXPECT_EQ(Setting("SHOW_WELCOM", "FIRSTRUN"), "1");

  // The next start: the TV window at once, nothing more set aside.
  EndRun();
  ASSERT_FALSE(HasFatalFailure());
  StartRun();
  EXPECT_TRUE(Started()) << "the TV window shows at the next start";
  EXPECT_FALSE(XWindowPlace("Scan").has_value());
  EXPECT_FALSE(fs::exists(run_ / "windows" / "ZunDVBT.ini.unreadable-2"));
}

// The disk takes no more while the program runs (a file-size limit given to the running TV
// program stands in for a full disk): a program change and Alt+X leave the old settings and
// tables, and one box at the end names what could not be saved and what is lost.
TEST_F(TvDamageScreens, SavesOntoAFullDiskAreToldOnceAtTheEnd) {
  if (IsSkipped()) return;
  StartRun();
  ASSERT_TRUE(Started()) << "the TV program starts";
  const std::string settings_before = ReadFile(run_ / "windows" / "ZunDVBT.ini");
  const std::string table_before = ReadFile(run_ / "c" / "ZunTVDVBT" / "Chanvault.tbl");
  const pid_t tv = TvProcess();
  ASSERT_GT(tv, 0);
  const rlimit full{100, RLIM_INFINITY};
  ASSERT_EQ(prlimit(tv, RLIMIT_FSIZE, &full, nullptr), 0);

  ASSERT_EQ(zun::devicehost::testing::Control("key " + std::to_string(kRemoteSeven)), "ok");
  user_->Pause(4000);  // the change to program 7 on the other multiplex
  const std::optional<XPlace> tv_window = XWindowPlace(kTvTitle);
  ASSERT_TRUE(tv_window.has_value());
  user_->Click({tv_window->left + tv_window->width / 2, tv_window->top + tv_window->height / 2});
  user_->Key("Alt+x");
  QImage shot;
  const std::optional<XPlace> box = NextBox("damage_full_disk_box.png", &shot);
  ASSERT_TRUE(box.has_value()) << "the end says what could not be saved";
  EXPECT_GE(TextLines(shot, *box), 4) << "the files and what is lost, in words";
  user_->Key("Return");
  EXPECT_TRUE(user_->WaitFor([&] { return Ended(run_pid_, 500ms); }, 30000)) << "the program ends, one box only";
  run_pid_ = -1;
  EXPECT_EQ(ReadFile(run_ / "windows" / "ZunDVBT.ini"), settings_before) << "the old settings stay";
  EXPECT_EQ(ReadFile(run_ / "c" / "ZunTVDVBT" / "Chanvault.tbl"), table_before) << "the old table stays";
}

// Play of a file that is no recording (200,000 bytes of noise, named by the settings as
// the last one played): the invalid-file box names it, the settings forget it, and the
// next Play offers the dialog to choose a file.
TEST_F(TvDamageScreens, AFileThatIsNoRecordingIsNamedAndTheNextPlayOffersTheDialog) {
  if (IsSkipped()) return;
  StartRun();
  ASSERT_TRUE(Started()) << "the TV program starts";
  std::ofstream(run_ / "c" / "noise.mpg", std::ios::binary) << Noise(200000);
  ASSERT_TRUE(WritePrivateProfileString("HW_INFO", "PlaybackFile", "C:\\noise.mpg", "ZunDVBT.ini"));

  const std::optional<XPlace> tv_window = XWindowPlace(kTvTitle);
  ASSERT_TRUE(tv_window.has_value());
  user_->Click({tv_window->left + tv_window->width / 2, tv_window->top + tv_window->height / 2});
  user_->Key("Alt+p");
  QImage shot;
  std::optional<XPlace> box = NextBox("damage_play_noise_box.png", &shot);
  ASSERT_TRUE(box.has_value()) << "the file is named as unusable";
  user_->Key("Return");
  ASSERT_TRUE(user_->WaitFor([] { return !XWindowPlace(kBoxCaption).has_value(); }));
  EXPECT_EQ(Setting("HW_INFO", "PlaybackFile"), "") << "not kept for the next Play";

  // The next Play asks for a file.
  user_->Click({tv_window->left + tv_window->width / 2, tv_window->top + tv_window->height / 2});
  user_->Key("Alt+p");
  EXPECT_TRUE(
      user_->WaitFor([] { return XWindowPlace("Open").has_value() && !XWindowPlace(kBoxCaption).has_value(); }, 20000))
      << "the dialog to choose a file opens";
  user_->Screenshot(out_, "damage_play_dialog.png");
  user_->Key("Escape");
  EXPECT_TRUE(user_->WaitFor([] { return !XWindowPlace("Open").has_value(); }));
}

}  // namespace
