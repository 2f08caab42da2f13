#include "win/profile.h"

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "win/paths.h"

namespace fs = std::filesystem;

namespace {

class Profile : public ::testing::Test {
 protected:
  // Each case starts without the settings file another case of this program wrote.
  void SetUp() override { fs::remove(File("ZunDVBT.ini")); }

  static fs::path File(const std::string& name) { return zun::win::WindowsDirectory() / name; }

  static void Write(const std::string& name, const std::string& text) {
    fs::create_directories(zun::win::WindowsDirectory());
    std::ofstream(File(name), std::ios::binary) << text;
  }

  static std::string Read(const std::string& name) {
    std::ifstream in(File(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  static std::string GetString(const char* section, const char* key, const char* fallback, DWORD size = 260,
                               const char* file = "ZunDVBT.ini") {
    std::string buffer(size + 1, '#');
    const DWORD length = GetPrivateProfileString(section, key, fallback, buffer.data(), size, file);
    EXPECT_EQ(buffer[length], '\0');
    return buffer.substr(0, length);
  }
};

constexpr char kSettings[] =
    "; written by hand\r\n"
    "[HW_INFO]\r\n"
    "nVolume=40\r\n"
    "  SaveDrive  =  D:\\  \r\n"
    "FileName=\"C:\\capture.mpg\"\r\n"
    "Empty=\r\n"
    "\r\n"
    "[Hw_Info]\r\n"
    "nVolume=99\r\n"
    "[APP_PATH]\r\n"
    "PATH=C:\\ZunTVDVBT\r\n";

TEST_F(Profile, StringReadsFollowWindowsRules) {
  Write("ZunDVBT.ini", kSettings);
  const struct {
    const char* section;
    const char* key;
    const char* fallback;
    const char* expected;
  } kCases[] = {
      {"HW_INFO", "nVolume", "0", "40"},
      {"hw_info", "NVOLUME", "0", "40"},               // case ignored; first section wins
      {"HW_INFO", "SaveDrive", "", "D:\\"},            // blanks around key and value dropped
      {"HW_INFO", "FileName", "", "C:\\capture.mpg"},  // enclosing quotes dropped
      {"HW_INFO", "Empty", "x", ""},                   // present but empty is not the default
      {"HW_INFO", "Missing", "C:\\", "C:\\"},
      {"HW_INFO", "Missing", "trailing   ", "trailing"},
      {"HW_INFO", "Missing", nullptr, ""},
      {"NO_SECTION", "nVolume", "7", "7"},
      {"app_path", "path", "", "C:\\ZunTVDVBT"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(GetString(c.section, c.key, c.fallback), c.expected) << c.section << "/" << c.key;
  }
}

TEST_F(Profile, MissingFileGivesDefaults) {
  EXPECT_EQ(GetString("HW_INFO", "nVolume", "25"), "25");
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetPrivateProfileInt("HW_INFO", "nVolume", 25, "ZunDVBT.ini"), 25u);
  EXPECT_EQ(GetString(nullptr, nullptr, nullptr), "");
}

TEST_F(Profile, StringTruncatesToBufferSize) {
  Write("ZunDVBT.ini", "[A]\r\nk=abcdef\r\n");
  EXPECT_EQ(GetString("A", "k", "", 4), "abc");
  EXPECT_EQ(GetString("A", "k", "", 7), "abcdef");
  EXPECT_EQ(GetString("A", "k", "", 1), "");
  char untouched = 'x';
  EXPECT_EQ(GetPrivateProfileString("A", "k", "", &untouched, 0, "ZunDVBT.ini"), 0u);
  EXPECT_EQ(untouched, 'x');
}

TEST_F(Profile, NumbersParseAsWindowsDoes) {
  const struct {
    const char* text;
    int expected;
  } kCases[] = {
      {"42", 42}, {"  42", 42},   {"12abc", 12},     {"-5", -5},     {"+7", 7},
      {"abc", 0}, {"0x1F", 31},   {"0X1fz", 31},     {"-0x10", -16}, {"1 2", 1},
      {"007", 7}, {"\"15\"", 15}, {"4294967297", 1}, {"-", 0},       {"0x", 0},
  };
  for (const auto& c : kCases) {
    Write("ZunDVBT.ini", std::string("[N]\r\nv=") + c.text + "\r\n");
    EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("N", "v", 99, "ZunDVBT.ini")), c.expected) << c.text;
  }
  Write("ZunDVBT.ini", "[N]\r\nv=\r\n");
  EXPECT_EQ(GetPrivateProfileInt("N", "v", 99, "ZunDVBT.ini"), 99u);
  EXPECT_EQ(GetPrivateProfileInt("N", "missing", -1, "ZunDVBT.ini"), static_cast<UINT>(-1));
}

TEST_F(Profile, WritesProduceTheExactText) {
  ASSERT_TRUE(WritePrivateProfileString("HW_INFO", "nVolume", "5", "ZunDVBT.ini"));
  EXPECT_EQ(Read("ZunDVBT.ini"), "[HW_INFO]\r\nnVolume=5\r\n");
  ASSERT_TRUE(WritePrivateProfileString("HW_INFO", "Mode", "1", "ZunDVBT.ini"));
  ASSERT_TRUE(WritePrivateProfileString("LockTime", "Start", "22", "ZunDVBT.ini"));
  ASSERT_TRUE(WritePrivateProfileString("hw_info", "NVOLUME", "6", "ZunDVBT.ini"));  // keeps the file's spelling
  EXPECT_EQ(Read("ZunDVBT.ini"), "[HW_INFO]\r\nnVolume=6\r\nMode=1\r\n[LockTime]\r\nStart=22\r\n");
  EXPECT_EQ(GetString("HW_INFO", "nvolume", ""), "6");

  ASSERT_TRUE(WritePrivateProfileString("HW_INFO", "nVolume", nullptr, "ZunDVBT.ini"));
  EXPECT_EQ(Read("ZunDVBT.ini"), "[HW_INFO]\r\nMode=1\r\n[LockTime]\r\nStart=22\r\n");
  ASSERT_TRUE(WritePrivateProfileString("HW_INFO", nullptr, nullptr, "ZunDVBT.ini"));
  EXPECT_EQ(Read("ZunDVBT.ini"), "[LockTime]\r\nStart=22\r\n");
}

TEST_F(Profile, WritesKeepCommentsBlankLinesAndLineEnds) {
  Write("EIT.ini", "; guide flags\n[PFFlag]\nCount=1\n0=17\n\n[SCHEDULEFLAG]\nCount=0\n");
  ASSERT_TRUE(WritePrivateProfileString("PFFlag", "1", "18", "eit.ini"));  // name case ignored too
  ASSERT_TRUE(WritePrivateProfileString("PFFlag", "Count", "2", "EIT.INI"));
  EXPECT_EQ(Read("EIT.ini"), "; guide flags\n[PFFlag]\nCount=2\n0=17\n1=18\n\n[SCHEDULEFLAG]\nCount=0\n");
  EXPECT_FALSE(fs::exists(File("eit.ini")));
}

TEST_F(Profile, LineBreaksCannotInjectKeys) {
  ASSERT_TRUE(WritePrivateProfileString("SATE_INFO", "Program", "News\r\n[HW_INFO]\r\nPassword=0", "ZunDVBT.ini"));
  EXPECT_EQ(GetString("HW_INFO", "Password", "none"), "none");
  EXPECT_FALSE(WritePrivateProfileString("A", "k\n=v", "1", "ZunDVBT.ini"));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Profile, ListsSectionsKeysAndEntries) {
  Write("ZunDVBT.ini", kSettings);
  const std::string sections = GetString(nullptr, nullptr, nullptr, 200);
  EXPECT_EQ(sections, std::string("HW_INFO\0Hw_Info\0APP_PATH\0", 25));
  char names[64];
  EXPECT_EQ(GetPrivateProfileSectionNames(names, sizeof names, "ZunDVBT.ini"), 25u);
  EXPECT_EQ(std::string(names, 26), std::string("HW_INFO\0Hw_Info\0APP_PATH\0\0", 26));

  EXPECT_EQ(GetString("HW_INFO", nullptr, nullptr, 200), std::string("nVolume\0SaveDrive\0FileName\0Empty\0", 33));
  // Too small: the list is cut and ends with two zeros.
  char small[10];
  EXPECT_EQ(GetPrivateProfileString("HW_INFO", nullptr, nullptr, small, sizeof small, "ZunDVBT.ini"), 8u);
  EXPECT_EQ(std::string(small, 10), std::string("nVolume\0\0\0", 10));

  char entries[128];
  const DWORD length = GetPrivateProfileSection("APP_PATH", entries, sizeof entries, "ZunDVBT.ini");
  EXPECT_EQ(std::string(entries, length + 1), std::string("PATH=C:\\ZunTVDVBT\0\0", 19));
  EXPECT_EQ(GetPrivateProfileSection("NONE", entries, sizeof entries, "ZunDVBT.ini"), 0u);
  EXPECT_EQ(entries[0], '\0');
}

TEST_F(Profile, SectionWriteReplacesEntries) {
  Write("ZunDVBT.ini", "[A]\r\nx=1\r\ny=2\r\n[B]\r\nz=3\r\n");
  ASSERT_TRUE(WritePrivateProfileSection("a", "p=7\0q=8\0", "ZunDVBT.ini"));
  ASSERT_TRUE(WritePrivateProfileSection("C", "r=9\0", "ZunDVBT.ini"));
  EXPECT_EQ(Read("ZunDVBT.ini"), "[A]\r\np=7\r\nq=8\r\n[B]\r\nz=3\r\n[C]\r\nr=9\r\n");
}

TEST_F(Profile, PathsWithDriveLettersLeaveTheWindowsDirectory) {
  ASSERT_TRUE(WritePrivateProfileString("S", "k", "v", "C:\\Settings.ini"));
  EXPECT_TRUE(fs::exists(zun::win::DriveRoot('C') / "Settings.ini"));
  EXPECT_EQ(GetString("S", "k", "", 260, "c:\\SETTINGS.INI"), "v");
  EXPECT_TRUE(WritePrivateProfileString("W", "k", "1", nullptr));
  EXPECT_TRUE(fs::exists(File("win.ini")));
}

// The opens of `file` while `reads` runs (inotify's open events; closes are watched too, as
// inotify merges an event into the same one before it while that is unread).
int OpensDuring(const fs::path& file, const std::function<void()>& reads) {
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  EXPECT_GE(watch, 0);
  EXPECT_GE(inotify_add_watch(watch, file.c_str(), IN_OPEN | IN_CLOSE_NOWRITE), 0);
  reads();
  int opens = 0;
  alignas(inotify_event) char events[4096];
  for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(events + at);
      if ((event->mask & IN_OPEN) != 0) ++opens;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  close(watch);
  return opens;
}

// A file with one line of 5 MB, read value by value as a program's start does: the file is
// read and parsed once, not at every value, and a change by anyone is seen at the next read.
TEST_F(Profile, AFileIsReadOncePerChange) {
  const std::string long_line = "Notes=" + std::string(5 << 20, 'x') + "\n";
  Write("ZunDVBT.ini", "[MAINFRM_INFO]\nSHELL_FILE=blue.skn\n[SATE_INFO]\n" + long_line + "Program=7\n");
  // Times of a file changed just before it was read may not move at its next change: it is
  // trusted once it has been still for a moment.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  const int opens = OpensDuring(File("ZunDVBT.ini"), [&] {
    for (int i = 0; i < 300; ++i) {
      ASSERT_EQ(GetPrivateProfileInt("SATE_INFO", "Program", 1, "ZunDVBT.ini"), 7u);
      ASSERT_EQ(GetString("MAINFRM_INFO", "SHELL_FILE", ""), "blue.skn");
    }
  });
  EXPECT_LE(opens, 1) << "the file is read once";

  struct Change {
    const char* how;
    std::function<void()> write;
    UINT program;
  };
  const Change changes[] = {
      // Another writer rewriting the file in place, to the same size, at once.
      {"in place",
       [&] {
         std::string text = Read("ZunDVBT.ini");
         text.replace(text.find("Program=7"), 9, "Program=8");
         std::ofstream(File("ZunDVBT.ini"), std::ios::binary | std::ios::in | std::ios::out) << text;
       },
       8},
      {"through the profile", [] { WritePrivateProfileString("SATE_INFO", "Program", "9", "ZunDVBT.ini"); }, 9},
      {"removed", [&] { fs::remove(File("ZunDVBT.ini")); }, 1},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.how);
    change.write();
    EXPECT_EQ(GetPrivateProfileInt("SATE_INFO", "Program", 1, "ZunDVBT.ini"), change.program);
  }
}

TEST_F(Profile, FailedWriteKeepsTheOldFile) {
  Write("ZunDVBT.ini", kSettings);
  // A file-size limit makes the write of the new file fail part-way.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    const BOOL written = WritePrivateProfileString("HW_INFO", "nVolume", std::string(500, '7').c_str(), "ZunDVBT.ini");
    _exit(written == FALSE && GetLastError() != ERROR_SUCCESS ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(Read("ZunDVBT.ini"), kSettings);
  for (const auto& entry : fs::directory_iterator(zun::win::WindowsDirectory()))
    EXPECT_EQ(entry.path().filename(), "ZunDVBT.ini") << "temporary file left behind";
}

// A settings file that holds no text is never written over, and is set aside under a name
// that says so, its bytes kept; a text file (settings written by hand or by these functions, in any code page) and
// a missing file stay where they are. A second damaged file does not replace the first
// one set aside.
TEST_F(Profile, AnUnreadableFileIsSetAsideAndATextFileIsNot) {
  std::string garbage(4096, '\0');
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919 + 13) % 251);
  struct Case {
    const char* what;
    std::string contents;
    bool set_aside;
  };
  const Case cases[] = {
      {"settings", kSettings, false},
      {"settings in a code page, tabs and an end-of-file mark", "[A]\n\tName=M\xFCnchen \xE9t\xE9\r\n\x1A", false},
      {"an empty file", "", false},
      {"binary bytes", garbage, true},
      {"settings with one zero byte", std::string(kSettings) + std::string(1, '\0'), true},
      {"settings with a control character", "[A]\nB=\x01\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(zun::win::IsProfileText(c.contents), !c.set_aside);
    for (const auto& entry : fs::directory_iterator(zun::win::WindowsDirectory())) fs::remove(entry.path());
    Write("ZunDVBT.ini", c.contents);
    if (c.set_aside) {
      // Nothing writes over it before it is set aside.
      EXPECT_FALSE(WritePrivateProfileString("HW_INFO", "Initializing", "0", "ZunDVBT.ini"));
      EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
      EXPECT_EQ(Read("ZunDVBT.ini"), c.contents);
    }
    const auto unreadable = zun::win::SetAsideUnreadableProfile("ZunDVBT.ini");
    ASSERT_EQ(unreadable.has_value(), c.set_aside);
    if (!c.set_aside) {
      EXPECT_EQ(Read("ZunDVBT.ini"), c.contents);
      continue;
    }
    EXPECT_EQ(unreadable->file, File("ZunDVBT.ini"));
    EXPECT_EQ(unreadable->kept_as, File("ZunDVBT.ini.unreadable"));
    EXPECT_FALSE(fs::exists(File("ZunDVBT.ini")));
    EXPECT_EQ(Read("ZunDVBT.ini.unreadable"), c.contents);
    // The next write starts a file of its own.
    ASSERT_TRUE(WritePrivateProfileString("SHOW_WELCOM", "FIRSTRUN", "1", "ZunDVBT.ini"));
    EXPECT_EQ(Read("ZunDVBT.ini"), "[SHOW_WELCOM]\r\nFIRSTRUN=1\r\n");
  }
  EXPECT_FALSE(zun::win::SetAsideUnreadableProfile("ZunDVBT.ini").has_value()) << "the new file is readable";
  fs::remove(File("ZunDVBT.ini"));
  EXPECT_FALSE(zun::win::SetAsideUnreadableProfile("ZunDVBT.ini").has_value()) << "a missing file";
  Write("ZunDVBT.ini", "again\x02");
  const auto second = zun::win::SetAsideUnreadableProfile("ZunDVBT.ini");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->kept_as, File("ZunDVBT.ini.unreadable-2"));
  EXPECT_EQ(Read("ZunDVBT.ini.unreadable"), "[A]\nB=\x01\n") << "the first one kept";
}

// Whether the settings can be written is answered by a write of what the file holds: the
// file keeps its text, a missing one is made, and a file that may not be written or that
// is not text gives the error every write meets, left as it was.
TEST_F(Profile, AWriteCheckWritesTheFileAsItIsOrTellsWhyItCannot) {
  struct Case {
    const char* what;
    std::optional<std::string> contents;  // none: no file
    fs::perms permissions;
    DWORD error;
    std::string after;
  };
  const fs::perms read_only = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const fs::perms read_write = read_only | fs::perms::owner_write;
  const Case cases[] = {
      {"settings", kSettings, read_write, ERROR_SUCCESS, kSettings},
      {"no file", std::nullopt, read_write, ERROR_SUCCESS, ""},
      {"a read-only file", kSettings, read_only, ERROR_ACCESS_DENIED, kSettings},
      {"binary bytes", std::string("[A]\nB=\x01\n"), read_write, ERROR_INVALID_DATA, "[A]\nB=\x01\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(File("ZunDVBT.ini"));
    if (c.contents) {
      Write("ZunDVBT.ini", *c.contents);
      fs::permissions(File("ZunDVBT.ini"), c.permissions);
    }
    EXPECT_EQ(zun::win::ProfileWriteError("ZunDVBT.ini"), c.error);
    EXPECT_TRUE(fs::exists(File("ZunDVBT.ini")));
    EXPECT_EQ(Read("ZunDVBT.ini"), c.after);
    if (c.error != ERROR_SUCCESS) {
      EXPECT_FALSE(WritePrivateProfileString("SHOW_WELCOM", "RemoteCall", "1", "ZunDVBT.ini"));
      EXPECT_EQ(GetLastError(), c.error) << "every write meets the same";
    }
    std::error_code ignored;
    fs::permissions(File("ZunDVBT.ini"), read_write, ignored);
  }
}

TEST_F(Profile, ConcurrentWritersLoseNothing) {
  constexpr int kWriters = 4;
  constexpr int kKeys = 25;
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int key = 0; key < kKeys; ++key) {
        const std::string name = "w" + std::to_string(writer) + "k" + std::to_string(key);
        if (!WritePrivateProfileString("SHARED", name.c_str(), "1", "ZunDVBT.ini")) _exit(1);
      }
      _exit(0);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int writer = 0; writer < kWriters; ++writer)
    for (int key = 0; key < kKeys; ++key) {
      const std::string name = "w" + std::to_string(writer) + "k" + std::to_string(key);
      EXPECT_EQ(GetPrivateProfileInt("SHARED", name.c_str(), 0, "ZunDVBT.ini"), 1u) << name;
    }
}

}  // namespace
