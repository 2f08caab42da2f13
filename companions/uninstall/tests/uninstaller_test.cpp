// The uninstaller's scenarios: the suite's programs as windows under their titles, an
// install folder on drive C, scripted message boxes and a recorded uninstall command.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/message_loop.h"
#include "ui/program_messages.h"
#include "ui/window.h"
#include "uninstall/uninstaller.h"
#include "win/clock.h"
#include "win/msgbox.h"
#include "win/paths.h"
#include "win/profile.h"
#include "win/registry.h"
#include "win/strings.h"
#include "zun/testing/test_paths.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// These must equal the titles the uninstaller gets from the title functions, or FindWindow misses
// the test windows and the programs count as not running.
constexpr char kTray[] = "Quillorex Remote Control ZunTV DVB-T";
constexpr char kTv[] = "ZunTV DVB-T";
constexpr char kAlbum[] = "Browser - Zun Album";

// What the programs received, in order, across their threads.
struct Log {
  // Guards lines, because each Program logs from its own thread while the test reads from another.
  std::mutex mutex;
  std::vector<std::string> lines;
  void Add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  // Returns a copy made under the lock, so a test can compare it while programs are still logging.
  std::vector<std::string> Lines() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// One of the suite's programs: a window on its own thread that logs its messages and,
// unless stubborn, goes away on its close message.
class Program {
 public:
  // Returns only once the window exists, so RunUninstall cannot search too early. The wait also
  // keeps the local promise alive for as long as the thread needs it; the log is held by reference
  // and must outlive the program.
  Program(std::string title, UINT close_message, Log& log, bool stubborn = false) {
    std::promise<void> made;
    thread_ = std::thread([=, this, &log, &made] {
      window_.title = title;
      window_.close_message = close_message;
      window_.stubborn = stubborn;
      window_.log = &log;
      window_.Create(title);
      made.set_value();
      // Runs on the thread that created the window, as window messages are delivered to that
      // thread's queue. It ends when WM_DESTROY posts the quit message.
      zun::ui::RunMessageLoop();
      window_.Destroy();
    });
    made.get_future().wait();
    hwnd_ = FindWindow(nullptr, title.c_str());
  }
  ~Program() {
    // A stubborn program, or one the test never closed, is still in its message loop and would
    // block the join below. WM_CLOSE ends it; a program that has already gone is skipped.
    if (IsWindow(hwnd_)) PostMessage(hwnd_, WM_CLOSE, 0, 0);
    thread_.join();
  }

 private:
  struct ProgramWindow : zun::ui::Window {
    std::string title;
    UINT close_message = 0;
    bool stubborn = false;
    Log* log = nullptr;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      if (message == close_message) {
        // Logs the message as its distance from WM_USER, which is where the numbers 500, 20 and 3
        // in the expected order come from.
        log->Add(title + " got " + std::to_string(message - WM_USER));
        // Destroying the window inside the handler means it is already gone when SendMessage
        // returns, so the uninstaller's first look finds it closed.
        if (!stubborn) DestroyWindow(Handle());
        return 1;
      }
      if (message == WM_DESTROY) PostQuitMessage(0);
      return Window::WindowProc(message, wParam, lParam);
    }
  };
  ProgramWindow window_;
  HWND hwnd_ = nullptr;
  std::thread thread_;
};

// Records the calls with the tick count in front, so a test checks both their order and how long
// each text stayed up. The title carries no time.
class RecordingStatus : public zun::uninstall::StatusView {
 public:
  std::vector<std::string> events;
  void SetTitle(const std::string& title) override { events.push_back("title " + title); }
  void Show(const std::string& text) override { events.push_back(At() + "show " + text); }
  void Hide() override { events.push_back(At() + "hide"); }
  void Close() override { events.push_back(At() + "close"); }

 private:
  static std::string At() { return std::to_string(GetTickCount()) + " "; }
};

// Sets up a full installation for each test: the settings entry, the data files, the album's cache
// and the uninstall command. The clock and the message boxes are replaced through scoped members,
// each declared after the object it refers to so that it is destroyed first.
class Uninstaller : public ::testing::Test {
 protected:
  Uninstaller() {
    zun::win::SetUiLanguage(LANG_ENGLISH_US);
    WritePrivateProfileString("APP_PATH", "Path", "C:\\ZunTVDVBT", "ZunDVBT.ini");
    install_ = zun::win::DriveRoot('C') / "ZunTVDVBT";
    fs::create_directories(install_ / "My Pictures");
    // The last name is not a data file. It is there to show that deletion leaves other files in
    // the install folder, which DataFilesGone checks.
    for (const char* name : {"AllCHChanvault.tbl", "GroupTable.lst", "Schdata.dat", "Chanvault.tbl", "Image.dat",
                             "Image.idx", "ZunTVDVBT.exe"}) {
      Touch(install_ / name);
    }
    fs::create_directories(zun::uninstall::AlbumDataFolder());
    Touch(zun::uninstall::AlbumDataFolder() / "Image.idx");
    Touch(zun::uninstall::AlbumDataFolder() / "Image.dat");
    SetUninstallString("\"C:\\ZunTVDVBT\\unins000.exe\" /SILENT");
    // Records the command instead of starting it. The uninstaller ignores the returned number.
    options_.run_command = [this](const std::string& command) {
      commands_.push_back(command);
      return 33u;
    };
  }

  static void Touch(const fs::path& path) { std::ofstream(path) << "x"; }

  static void SetUninstallString(const std::string& command) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZunTV DVB-T",
                             0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The size counts the terminating zero, as a REG_SZ value should include it.
    RegSetValueEx(key, "UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                  static_cast<DWORD>(command.size() + 1));
    RegCloseKey(key);
  }

  bool DataFilesGone() const {
    for (const char* name :
         {"AllCHChanvault.tbl", "GroupTable.lst", "Schdata.dat", "Chanvault.tbl", "Image.dat", "Image.idx"}) {
      if (fs::exists(install_ / name)) return false;
    }
    // True only if the album's cache is gone too and the program file has survived, so deleting
    // the whole folder would not pass.
    return !fs::exists(zun::uninstall::AlbumDataFolder() / "Image.idx") &&
           !fs::exists(zun::uninstall::AlbumDataFolder() / "Image.dat") && fs::exists(install_ / "ZunTVDVBT.exe");
  }

  std::vector<std::string> Captions() const {
    std::vector<std::string> captions;
    // Twenty characters are enough to tell the boxes apart. "This will close all " includes the
    // space after "all", hence the trailing space in the expected text.
    for (const auto& box : boxes_.Shown()) captions.push_back(box.caption + ": " + box.text.substr(0, 20));
    return captions;
  }

  zun::win::VirtualClock clock_;
  zun::win::ScopedClock scoped_clock_{clock_};
  zun::win::ScriptedMessageBoxes boxes_;
  zun::win::ScopedMessageBoxPresenter scoped_boxes_{boxes_};
  RecordingStatus status_;
  zun::uninstall::Options options_;
  std::vector<std::string> commands_;
  fs::path install_;
  Log log_;
};

TEST_F(Uninstaller, ClosesTheRunningProgramsInOrderThenDeletesAndUninstalls) {
  // The programs start in the reverse of the expected order, so the logged order can only come
  // from the uninstaller.
  Program album(kAlbum, WM_ZUN_ALBUM_QUIT, log_);
  Program tv(kTv, WM_ZUN_CLOSE_TV, log_);
  Program tray(kTray, WM_ZUN_REMOTE_QUIT, log_);
  boxes_.Answer(IDOK);
  boxes_.Answer(IDOK);

  zun::uninstall::RunUninstall(status_, options_);

  const std::vector<std::string> order = {std::string(kTray) + " got 500", std::string(kTv) + " got 20",
                                          std::string(kAlbum) + " got 3"};
  EXPECT_EQ(log_.Lines(), order);
  const std::vector<std::string> captions = {"Uninstall: This will close all ", "Uninstall: This will delete all"};
  EXPECT_EQ(Captions(), captions);
  const auto shown = boxes_.Shown();
  EXPECT_EQ(shown[0].type, static_cast<UINT>(MB_OKCANCEL | MB_ICONQUESTION));
  // The first text is up from 0 to 1500. Closing adds no time because the windows are gone at the
  // first look, so the second text runs from 1500 to 3000.
  const std::vector<std::string> events = {"title Uninstall", "0 show Closing runing programs...", "1500 hide",
                                           "1500 show Deleting data files...", "3000 close"};
  EXPECT_EQ(status_.events, events);
  EXPECT_TRUE(DataFilesGone());
  EXPECT_EQ(commands_, std::vector<std::string>{"\"C:\\ZunTVDVBT\\unins000.exe\" /SILENT"});
}

TEST_F(Uninstaller, WithNothingRunningTheFirstQuestionIsNotAsked) {
  // The single answer goes to the question about data files, as the one about running programs is
  // skipped.
  boxes_.Answer(IDOK);
  zun::uninstall::RunUninstall(status_, options_);
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].text, "This will delete all data files!\nAre you sure to continue?");
  EXPECT_TRUE(DataFilesGone());
  EXPECT_EQ(commands_.size(), 1u);
}

TEST_F(Uninstaller, CancelAtTheFirstQuestionLeavesEverything) {
  Program tv(kTv, WM_ZUN_CLOSE_TV, log_);
  boxes_.Answer(IDCANCEL);
  zun::uninstall::RunUninstall(status_, options_);
  // The program must not even have received its close message, since the question comes before
  // anything is sent.
  EXPECT_TRUE(log_.Lines().empty());
  EXPECT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_TRUE(fs::exists(install_ / "Chanvault.tbl"));
  EXPECT_TRUE(commands_.empty());
}

// Declining the deletion is not a cancel of the whole run: the files stay, and the command is
// still started.
TEST_F(Uninstaller, CancelAtTheSecondQuestionStillUninstalls) {
  boxes_.Answer(IDCANCEL);
  zun::uninstall::RunUninstall(status_, options_);
  EXPECT_TRUE(fs::exists(install_ / "Chanvault.tbl"));
  EXPECT_TRUE(fs::exists(zun::uninstall::AlbumDataFolder() / "Image.idx"));
  EXPECT_EQ(commands_.size(), 1u);
}

TEST_F(Uninstaller, AProgramThatStaysIsNamedInAWarningAfterTheBoundedWait) {
  // The last argument makes the TV program stubborn: it logs the message but keeps its window. The
  // tray program closes, so the warning must list one title only.
  Program tv(kTv, WM_ZUN_CLOSE_TV, log_, true);
  Program tray(kTray, WM_ZUN_REMOTE_QUIT, log_);
  boxes_.Answer(IDOK);
  boxes_.Answer(IDOK);  // the warning
  // Declines the deletion, which is still offered after the warning.
  boxes_.Answer(IDCANCEL);
  const DWORD start = GetTickCount();
  zun::uninstall::RunUninstall(status_, options_);
  const auto shown = boxes_.Shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[1].text, "These programs did not close:\nZunTV DVB-T\nPlease close them before you continue.");
  EXPECT_EQ(shown[1].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
  // The 1500 ms of the status text and the full 10000 ms of waiting give at least 11500 ms on the
  // test clock.
  EXPECT_GE(GetTickCount() - start, 1500u + 10000u);
  EXPECT_EQ(commands_.size(), 1u);
}

TEST_F(Uninstaller, PicturesAreOfferedOnlyWhenAVisibleFileIsThere) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;  // a trailing "/" makes a folder
    bool asked;
  };
  // The second case holds everything that HoldsPictures skips, with the recycle name in two
  // spellings because the comparison ignores case. In the third, one plain file is enough to bring
  // up the question.
  const Case cases[] = {
      {"empty", {}, false},
      {"hidden, recycle entry and folders", {".hidden.bmp", "Recycled", "RECYCLED/", "Trip/"}, false},
      {"one picture", {"001.bmp", "Trip/"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(install_ / "My Pictures");
    fs::create_directories(install_ / "My Pictures");
    for (const auto& entry : c.entries) {
      if (entry.back() == '/') {
        fs::create_directories(install_ / "My Pictures" / entry);
        Touch(install_ / "My Pictures" / entry / "inside.bmp");
      } else {
        Touch(install_ / "My Pictures" / entry);
      }
    }
    // Each case gets its own boxes, so an answer left unused when the pictures question is not
    // asked cannot slip into the next case.
    zun::win::ScriptedMessageBoxes boxes;
    zun::win::ScopedMessageBoxPresenter scoped(boxes);
    boxes.Answer(IDOK);
    boxes.Answer(IDYES);
    // From the second case on, the data files are already deleted; the run carries on regardless
    // because removing a missing file is no error.
    zun::uninstall::RunUninstall(status_, options_);
    const auto shown = boxes.Shown();
    ASSERT_EQ(shown.size(), c.asked ? 2u : 1u);
    if (c.asked) {
      EXPECT_EQ(shown[1].caption, "Confirm");
      EXPECT_EQ(shown[1].text, "Do you want to remove the files under C:\\ZunTVDVBT\\My Pictures?");
      EXPECT_EQ(shown[1].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
      // Yes empties the folder, including "Trip" and the file inside it, but the folder itself
      // stays.
      EXPECT_TRUE(fs::is_empty(install_ / "My Pictures"));
    } else {
      // Without the question nothing may be removed, so the folder is empty only where the case
      // put nothing in it.
      EXPECT_EQ(fs::is_empty(install_ / "My Pictures"), c.entries.empty());
    }
  }
}

TEST_F(Uninstaller, TheCommandRunsWithoutAShell) {
  // Quotes group, and a ';' is part of a file name, not a second command.
  const fs::path marker = zun::testing::ScratchDir() / "un installed;rm -rf x";
  SetUninstallString("/usr/bin/touch \"" + marker.string() + "\"");
  // Clearing the function sends the command through WinExec, so a real process is started here.
  options_.run_command = nullptr;
  boxes_.Answer(IDCANCEL);
  zun::uninstall::RunUninstall(status_, options_);
  // The process runs on its own, so the test polls in real time, for up to 2000 rounds of 10 ms or
  // about 20 seconds, and stops as soon as the file appears.
  for (int i = 0; i < 2000 && !fs::exists(marker); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(fs::exists(marker));
}

TEST_F(Uninstaller, WithoutTheUninstallKeyNothingIsStarted) {
  // Removes the key that the fixture created, so opening it fails and RunUninstallCommand returns
  // before it reaches the recorder.
  RegDeleteKey(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZunTV DVB-T");
  boxes_.Answer(IDCANCEL);
  zun::uninstall::RunUninstall(status_, options_);
  EXPECT_TRUE(commands_.empty());
}

}  // namespace
