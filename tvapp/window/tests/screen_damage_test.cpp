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
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "broadcast_oracle.h"
#include "devicehost/testing/host_process.h"
#include "tv_run_fixture.h"
#include "ui/window.h"
#include "win/profile.h"
#include "x_cursor.h"
#include "zun/testing/test_paths.h"
#include "zun/testing/write_protected.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kBoxCaption = "ZunDTV DVB-T";
// The remote control's key code of the digit 7.
constexpr int kRemoteSeven = 154;
constexpr UINT kCloseTvMessage = 0x0400 + 20;
// A box of several lines of text is at least this high; a box of one line is lower.
constexpr int kSettingsBoxHeight = 120;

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

// The process that started `pid`; -1 when it has ended.
pid_t ParentOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return -1;
  // "pid (name) state ppid ...": the name may hold spaces and parentheses, so the fields
  // are read after the last ')'.
  const std::size_t name_end = line.rfind(')');
  if (name_end == std::string::npos) return -1;
  std::istringstream fields(line.substr(name_end + 1));
  char state = 0;
  pid_t parent = -1;
  fields >> state >> parent;
  return fields ? parent : -1;
}

// The TV program of the run `run` (the program file started from the install folder, a
// descendant of the run's process); -1 when none. A TV program of another run on the same
// machine, one of another test program's, is not taken.
pid_t TvProcess(pid_t run) {
  const fs::path program = fs::canonical(zun::testing::BinaryDir() / "bin" / "ZunTVDVBT");
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    if (fs::read_symlink(entry.path() / "exe", error) != program || error) continue;
    const pid_t pid = std::stoi(name);
    for (pid_t up = ParentOf(pid); up > 1; up = ParentOf(up)) {
      if (up == run) return pid;
    }
  }
  return -1;
}

// The processes of the first run's hand-over in the run's install folder: the TV program
// and the hardware test, each started there, whoever started them.
std::set<pid_t> HandOverProcesses(const fs::path& install) {
  std::set<pid_t> found;
  const fs::path bin = zun::testing::BinaryDir() / "bin";
  const fs::path programs[] = {fs::canonical(bin / "ZunTVDVBT"), fs::canonical(bin / "Verivane")};
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code error;
    const fs::path exe = fs::read_symlink(entry.path() / "exe", error);
    if (error || (exe != programs[0] && exe != programs[1])) continue;
    if (fs::equivalent(entry.path() / "cwd", install, error) && !error) found.insert(std::stoi(name));
  }
  return found;
}

// One key of the settings: its section, its name and its value.
struct SettingKey {
  const char* section;
  const char* key;
  const char* value;
};

// The settings file of the runs below, as `./zun run` writes it, with `changes` in place of
// its own values (or in sections of their own after it).
std::string RunSettings(const std::vector<SettingKey>& changes) {
  std::string text =
      "[APP_PATH]\nPATH=C:\\ZunTVDVBT\n[SHOW_WELCOM]\nFIRSTRUN=1\nRemoteCall=0\n[MAINFRM_INFO]\n"
      "SHELL_FILE=blue.skn\nMainFrmPos_left=40\nMainFrmPos_top=40\nMainFrmPos_right=652\n"
      "MainFrmPos_bottom=522\n[SATE_INFO]\nProgram=1\nnPage=1\n[CAPTUREIMAGE]\nSaveDrive=C:\\\n";
  for (const SettingKey& change : changes) {
    const std::string line = std::string(change.key) + "=";
    const std::size_t at = text.find("\n" + line);
    if (at == std::string::npos) {
      text += "[" + std::string(change.section) + "]\n" + line + change.value + "\n";
    } else {
      const std::size_t value = at + 1 + line.size();
      text.replace(value, text.find('\n', value) - value, change.value);
    }
  }
  return text;
}

class TvDamageScreens : public TvRunScreens {
 protected:
  void SetUp() override { StartScreen(); }

  // The box that shows next, drawn whole (its text shows, and two screenshots in a row show
  // it alike); its screenshot is kept as `shot_name`.
  std::optional<XPlace> NextBox(const std::string& shot_name, QImage* shot) {
    std::optional<XPlace> box;
    QImage last;
    const bool shown = user_->WaitFor(
        [&] {
          if (!(box = XWindowPlace(kBoxCaption)).has_value()) {
            last = QImage();
            user_->Pause(300);
            return false;
          }
          const QImage now = user_->Screenshot();
          const RECT area{box->left, box->top, box->left + box->width, box->top + box->height};
          const bool whole =
              !last.isNull() && TextLines(now, *box) > 0 && !zun::ui::testing::AreaChanged(last, now, area);
          last = now;
          if (!whole) user_->Pause(300);
          return whole;
        },
        60000);
    if (!shown) return std::nullopt;
    *shot = last;
    shot->save(QString::fromStdString(out_ + "/" + shot_name));
    return box;
  }

  // The name the control panel shows, of the run's programs `numbers`; empty while it
  // shows none.
  std::string ShownName(const std::vector<int>& numbers) {
    std::vector<std::string> names;
    for (const int number : numbers) {
      if (const auto program = FindTableProgram(run_ / "c" / "ZunTVDVBT" / "Chanvault.tbl", 1, number)) {
        names.push_back(program->name);
      }
    }
    const std::optional<XPlace> panel = XWindowPlace(kControlPanelTitle);
    if (!panel.has_value()) return {};
    return ReadNameArea(user_->Screenshot(), POINT{panel->left, panel->top}, names).name;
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
  // Exit, clicked again while a dialog not yet ready for input stays.
  EXPECT_TRUE(user_->WaitFor(
      [&] {
        user_->Click({scan->left + scan->width * 66 / 100, scan->top + scan->height * 90 / 100});
        return user_->WaitFor([] { return !XWindowPlace("Scan").has_value(); }, 5000);
      },
      60000))
      << "Exit closes the scan dialog";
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
  const pid_t tv = TvProcess(run_pid_);
  ASSERT_GT(tv, 0);
  const rlimit full{100, RLIM_INFINITY};
  ASSERT_EQ(prlimit(tv, RLIMIT_FSIZE, &full, nullptr), 0);

  // The change to program 7 on the other multiplex, done once the panel names it.
  const fs::path table = run_ / "c" / "ZunTVDVBT" / "Chanvault.tbl";
  const std::optional<TableProgram> first = FindTableProgram(table, 1, 1);
  const std::optional<TableProgram> seventh = FindTableProgram(table, 1, 7);
  ASSERT_TRUE(first.has_value() && seventh.has_value());
  ASSERT_NE(first->name, seventh->name);
  std::string shown;
  ASSERT_TRUE(user_->WaitFor(
      [&] {
        return (shown = ShownName({1, 7})) == first->name;
      },
      30000))
      << "the panel names " << shown << ", not " << first->name;
  ASSERT_EQ(zun::devicehost::testing::Control("key " + std::to_string(kRemoteSeven)), "ok");
  EXPECT_TRUE(user_->WaitFor(
      [&] {
        return (shown = ShownName({1, 7})) == seventh->name;
      },
      60000))
      << "the panel names " << shown << ", not " << seventh->name;
  const std::optional<XPlace> tv_window = XWindowPlace(kTvTitle);
  ASSERT_TRUE(tv_window.has_value());
  user_->Click({tv_window->left + tv_window->width / 2, tv_window->top + tv_window->height / 2});
  user_->Key("Alt+x");
  QImage shot;
  const std::optional<XPlace> box = NextBox("damage_full_disk_box.png", &shot);
  ASSERT_TRUE(box.has_value()) << "the end says what could not be saved";
  EXPECT_GE(TextLines(shot, *box), 4) << "the files and what is lost, in words";
  user_->Key("Return");
  EXPECT_TRUE(user_->WaitFor([&] { return Ended(run_pid_, 500ms); }, 60000)) << "the program ends, one box only";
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

// Settings that cannot be written on a first run, as a run under another user leaves them:
// a settings file the program may read but not write, and a damaged one it can neither
// read nor set aside, each in a folder it may not write. One box names the file, and the
// TV program runs its first scan and shows its window without handing over to the
// hardware test: one TV program all along, no hardware test, nothing left when the run
// ends, and nothing more said at the end.
TEST_F(TvDamageScreens, SettingsThatCannotBeWrittenAreToldOnceAndTheProgramsDoNotStartEachOther) {
  if (IsSkipped()) return;
  const struct {
    const char* what;
    std::string contents;
    const char* shot;
  } cases[] = {
      {"settings of another user", "[APP_PATH]\nPATH=C:\\ZunTVDVBT\n[SATE_INFO]\nProgram=1\nnPage=1\n",
       "unwritable_settings_box.png"},
      {"damaged settings that cannot be set aside", Noise(4096), "unwritable_damaged_settings_box.png"},
  };
  const fs::path install = run_ / "c" / "ZunTVDVBT";
  const fs::path file = run_ / "windows" / "ZunDVBT.ini";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.contents;
    std::set<pid_t> seen;
    // The boxes about the settings, told from the one-line notice that the run has no mixer
    // by their several lines.
    int boxes = 0;
    {
      // Whatever a failure leaves running goes with the case.
      struct EndLeftovers {
        fs::path install;
        ~EndLeftovers() {
          for (const pid_t pid : HandOverProcesses(install)) kill(pid, SIGKILL);
        }
      } const leftovers{install};
      const zun::testing::WriteProtected protect(file);
      if (!protect.Holds())
        GTEST_SKIP() << "the superuser here may not make a file immutable, so no file is kept from it";
      StartRun();
      const auto watch = [&] {
        const std::set<pid_t> now = HandOverProcesses(install);
        seen.insert(now.begin(), now.end());
      };
      QImage shot;
      watch();
      const std::optional<XPlace> box = NextBox(c.shot, &shot);
      watch();
      ASSERT_TRUE(box.has_value()) << "a box names the settings file";
      ++boxes;
      EXPECT_GE(TextLines(shot, *box), 4) << "the file, why, what is lost and what to do, in words";
      user_->Key("Return");
      // The first scan, without another box on the way.
      std::optional<XPlace> scan;
      bool box_shown = true;
      const bool scanned = user_->WaitFor(
          [&] {
            watch();
            const std::optional<XPlace> box_place = XWindowPlace(kBoxCaption);
            const bool box_now = box_place.has_value();
            if (box_now && !box_shown && box_place->height >= kSettingsBoxHeight) ++boxes;
            box_shown = box_now;
            if (box_now) user_->Key("Return");
            if ((scan = XWindowPlace("Scan")).has_value()) return true;
            user_->Pause(200);
            return false;
          },
          60000);
      EXPECT_TRUE(scanned) << "the first-run scan dialog opens";
      if (scanned) {
        EXPECT_TRUE(user_->WaitFor(
            [&] {
              watch();
              user_->Click({scan->left + scan->width * 66 / 100, scan->top + scan->height * 90 / 100});
              return user_->WaitFor([] { return !XWindowPlace("Scan").has_value(); }, 5000);
            },
            60000))
            << "Exit closes the scan dialog";
        EXPECT_TRUE(user_->WaitFor(
            [&] {
              watch();
              return XWindowPlace(kTvTitle).has_value() && XWindowPlace(kControlPanelTitle).has_value();
            },
            60000))
            << "the TV window shows";
        user_->Screenshot(out_, std::string("started_") + c.shot);
      }
      watch();
      EXPECT_EQ(seen.size(), 1u) << "one TV program and no hardware test: " << ::testing::PrintToString(seen);
      // The end says nothing more about the settings.
      if (const HWND tv = FindWindow(nullptr, kTvTitle)) PostMessage(tv, kCloseTvMessage, 0, 0);
      box_shown = false;
      EXPECT_TRUE(user_->WaitFor(
          [&] {
            watch();
            const std::optional<XPlace> box_place = XWindowPlace(kBoxCaption);
            const bool box_now = box_place.has_value();
            if (box_now && !box_shown && box_place->height >= kSettingsBoxHeight) ++boxes;
            box_shown = box_now;
            if (box_now) user_->Key("Return");
            return Ended(run_pid_, 200ms);
          },
          60000))
          << "the run ends";
      run_pid_ = -1;
      EXPECT_EQ(boxes, 1) << "the settings are named once";
      EXPECT_TRUE(HandOverProcesses(install).empty()) << "nothing of the run goes on after it";
    }
    EXPECT_EQ(ReadFile(file), c.contents) << "left as it was";
    EXPECT_FALSE(fs::exists(run_ / "windows" / "ZunDVBT.ini.unreadable"));
  }
}

// Settings that read but hold values out of range: a lock time below zero, a program and a
// page the table does not have, and window sizes of 2^31 (which read as negative numbers).
// Each start plays the first program of the table's first page in a window on the screen:
// the control panel names it and its picture shows.
TEST_F(TvDamageScreens, SettingsOutOfRangeStartTheFirstProgramOnTheScreen) {
  if (IsSkipped()) return;
  const struct {
    const char* what;
    std::vector<SettingKey> changes;
  } cases[] = {
      {"lock time", {{"LockTime", "LockTime", "-5"}}},
      {"program", {{"SATE_INFO", "Program", "99999999999"}}},
      {"page", {{"SATE_INFO", "nPage", "-7"}}},
      {"sizes",
       {{"MAINFRM_INFO", "MainFrmPos_right", "2147483648"}, {"MAINFRM_INFO", "MainFrmPos_bottom", "2147483650"}}},
  };
  const fs::path table = run_ / "c" / "ZunTVDVBT" / "Chanvault.tbl";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path ini = zun::testing::ScratchDir() / (std::string("out_of_range_") + c.what + ".ini");
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << RunSettings(c.changes);
    StartRun({"--ini", ini.string()});
    ASSERT_TRUE(Started()) << "the TV program starts";
    const std::optional<TableProgram> first = FindTableProgram(table, 1, 1);
    const std::optional<TableProgram> second = FindTableProgram(table, 1, 2);
    ASSERT_TRUE(first.has_value() && second.has_value());
    std::string shown;
    EXPECT_TRUE(user_->WaitFor(
        [&] {
          return (shown = ShownName({1, 2})) == first->name;
        },
        30000))
        << "the panel names " << shown << ", not " << first->name;
    const std::optional<XPlace> tv = XWindowPlace(kTvTitle);
    ASSERT_TRUE(tv.has_value());
    const RECT video = VideoAreaOf(*tv);
    EXPECT_TRUE(video.left >= 0 && video.top >= 0 && video.right <= screen_width_ && video.bottom <= screen_height_)
        << "the picture is on the screen: " << Where(*tv);
    // A black video area is dark all over; a picture leaves most of it lighter, whatever
    // the on-screen display draws over it.
    const int area = (video.right - video.left) * (video.bottom - video.top);
    int dark = 0;
    EXPECT_TRUE(user_->WaitFor(
        [&] { return (dark = zun::ui::testing::DarkPixels(user_->Screenshot(), video)) < area / 2; }, 30000))
        << "the picture shows: " << dark << " of " << area << " pixels dark";
    user_->Screenshot(out_, std::string("out_of_range_") + c.what + ".png");
    EndRun();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(Setting("SATE_INFO", "nPage"), "1") << "the page played is kept";
  }
}

}  // namespace
