// Start-up and shutdown on fakes with the platform's named objects: the guards and what
// each leaves behind, the saved window position, the splash's signal, the instance flag
// after an early end, and the shutdown's order and settings text.
#include "tvcore/window/lifecycle.h"

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "chanvault/chanvault.h"
#include "clustora/clustora.h"
#include "title/title.h"
#include "win/paths.h"
#include "win/profile.h"
#include "window_fakes.h"
#include "zun/testing/write_protected.h"

namespace zun::tvcore::testing {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class LifecycleTest : public WindowHarness {
 protected:
  LifecycleTest() {
    std::filesystem::create_directories(zun::win::HostPath("C:\\ZunTV\\"));
    tables_.SaveChannelTables();
    Write("SHOW_WELCOM", "FIRSTRUN", "1");
    Write("SHOW_WELCOM", "RemoteCall", "0");
    char title[64] = {};
    GetRemoteTitle(TITLE_KIND_TERRESTRIAL, title, sizeof(title));
    remote_ = title;
  }
  void Write(const char* section, const char* key, const char* value) {
    WritePrivateProfileString(section, key, value, settings_.File().c_str());
  }
  std::string Read(const char* section, const char* key) {
    char value[64] = {};
    GetPrivateProfileString(section, key, "(absent)", value, sizeof(value), settings_.File().c_str());
    return value;
  }
  std::string remote_;
};

struct GuardCase {
  const char* name;
  const char* initializing;
  bool remote_running;
  bool other_mutex;
  int instance_flag;
  const char* first_run;
  const char* remote_call;
  bool runs;
  std::vector<std::string> boxes;
  std::string started;  // the program started first
  bool scan;
};

TEST_F(LifecycleTest, GuardsDecideWhetherTheProgramRuns) {
  const GuardCase cases[] = {
      {"card re-initialised",
       "1",
       true,
       false,
       0,
       "1",
       "0",
       false,
       {"Driver is loading now, please restart ZunTV DVB-T later!"},
       "",
       false},
      {"initialising without the tray program", "1", false, false, 0, "1", "0", true, {}, "Transparent", false},
      {"second instance by mutex",
       "0",
       false,
       true,
       0,
       "1",
       "0",
       false,
       {"ZunTV DVB-T or Verivane had been activated!"},
       "",
       false},
      {"second instance by flag",
       "0",
       false,
       false,
       1,
       "1",
       "0",
       false,
       {"ZunTV DVB-T or Verivane had been activated!"},
       "",
       false},
      {"first run hand-off", "0", false, false, 0, "0", "0", false, {}, ".\\Verivane.exe", false},
      {"back from the hardware test", "0", false, false, 0, "0", "1", true, {}, "Transparent", true},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.name);
    Write("HW_INFO", "Initializing", c.initializing);
    Write("SHOW_WELCOM", "FIRSTRUN", c.first_run);
    Write("SHOW_WELCOM", "RemoteCall", c.remote_call);
    peers_.running.clear();
    if (c.remote_running) peers_.running.insert(remote_);
    HANDLE other = c.other_mutex ? CreateMutex(nullptr, FALSE, kHardwareMutex) : nullptr;
    zun::win::SharedInstanceValue flag(kInstanceFlagName);
    flag.Store(c.instance_flag);
    const std::size_t boxes_before = boxes_.Shown().size();
    log_.clear();
    {
      TvWindowLogic window(WindowPorts{system_, programs_, peers_, timers_, tunelink_, graph_factory_, mixer_, tuning_,
                                       frame_, panel_, program_panel_, teletext_, password_, osd_, preview_, scan_},
                           settings_, tables_);
      program_panel_.window = &window;
      TvLifecycle lifecycle(window);
      EXPECT_EQ(lifecycle.Start(), c.runs);
      const std::vector<std::string> all = Boxes();
      EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(boxes_before), all.end()), c.boxes);
      const Log started = Entries("start");
      if (c.started.empty()) {
        EXPECT_TRUE(started.empty()) << ::testing::PrintToString(started);
      } else {
        ASSERT_FALSE(started.empty());
        EXPECT_NE(started.front().find(c.started), std::string::npos) << started.front();
      }
      EXPECT_EQ(!Entries("scan RunModal").empty(), c.scan);
      if (std::string(c.first_run) == "0" || c.runs) {
        EXPECT_EQ(Read("SHOW_WELCOM", "RemoteCall"), "0");
      }
      if (c.runs) {
        EXPECT_EQ(flag.Load(), 1) << "held while it runs";
        HANDLE running = OpenMutex(SYNCHRONIZE, FALSE, kRunningMutex);
        EXPECT_NE(running, nullptr) << "ZunDVBTAp tells the tray program it is up";
        if (running != nullptr) CloseHandle(running);
        lifecycle.Shutdown();
      } else if (c.instance_flag == 0) {
        EXPECT_EQ(flag.Load(), 0) << "cleared by the early end";
      }
      program_panel_.window = &window_;
    }
    if (other != nullptr) CloseHandle(other);
    flag.Store(0);
  }
}

// A settings file of binary bytes: the start names it in a box and keeps it aside, then
// goes on from the defaults, which make it a first run (the hardware test); back from the
// test the program runs, with the first scan, and says nothing more.
TEST_F(LifecycleTest, ADamagedSettingsFileIsKeptAsideNamedAndTheStartGoesOnAsAFirstRun) {
  std::string garbage(2000, '\0');
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 131 + 7) % 256);
  const std::filesystem::path file = zun::win::WindowsDirectory() / "ZunDVBT.ini";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << garbage;
  const auto start = [&] {
    TvWindowLogic window(WindowPorts{system_, programs_, peers_, timers_, tunelink_, graph_factory_, mixer_, tuning_,
                                     frame_, panel_, program_panel_, teletext_, password_, osd_, preview_, scan_},
                         settings_, tables_);
    program_panel_.window = &window;
    TvLifecycle lifecycle(window);
    const bool runs = lifecycle.Start();
    if (runs) lifecycle.Shutdown();
    program_panel_.window = &window_;
    return runs;
  };
  EXPECT_FALSE(start()) << "handed to the hardware test";
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{
                "Cannot read the settings file " + zun::win::WindowsPath(file) +
                ": it is damaged.\nIt has been kept as ZunDVBT.ini.unreadable.\n"
                "The TV program starts with its default settings, as on its first run: the card test and "
                "the first scan follow, where Exit keeps your programs. Please set your other choices again."}));
  ASSERT_FALSE(Entries("start").empty());
  EXPECT_NE(Entries("start").front().find(".\\Verivane.exe"), std::string::npos) << Entries("start").front();
  EXPECT_EQ(ReadFile(zun::win::WindowsDirectory() / "ZunDVBT.ini.unreadable"), garbage) << "kept as it was";
  EXPECT_EQ(ReadFile(file), "[SHOW_WELCOM]\r\nRemoteCall=0\r\n") << "a file of its own";

  // The hardware test hands back.
  Write("SHOW_WELCOM", "RemoteCall", "1");
  log_.clear();
  EXPECT_TRUE(start());
  EXPECT_EQ(Boxes().size(), 1u) << "said once";
  EXPECT_FALSE(Entries("scan RunModal").empty()) << "the first scan";
  EXPECT_EQ(ReadFile(zun::win::WindowsDirectory() / "ZunDVBT.ini.unreadable"), garbage);
}

// Settings that cannot be written, on a first run: a file another user's program made
// (readable, not writable) and a damaged one that cannot be set aside. The hardware test's
// mark could never come back through them, so the program does not hand over: it names
// the file once, says that nothing of this session is kept, runs its first scan and
// shows nothing more at the end.
TEST_F(LifecycleTest, SettingsThatCannotBeWrittenAreNamedOnceAndTheProgramRunsWithoutTheHandOver) {
  const std::filesystem::path file = zun::win::WindowsDirectory() / "ZunDVBT.ini";
  const std::string name = zun::win::WindowsPath(file);
  const std::string lost =
      ", and nothing of this session will be remembered: the window's place and size, the program watched and the "
      "settings changed are lost at the end.\n";
  std::string garbage(2000, '\0');
  for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 131 + 7) % 256);
  const struct {
    const char* what;
    std::string contents;
    std::string box;
  } cases[] = {
      {"settings of another user", "[SHOW_WELCOM]\r\nRemoteCall=0\r\n",
       "Cannot save the settings file " + name +
           ": it may not be written.\nThe TV program runs on the settings it "
           "has read" +
           lost + "Please allow the file to be written before the next start."},
      {"damaged settings that cannot be set aside", garbage,
       "Cannot read the settings file " + name +
           ": it is damaged.\nIt could not be set aside.\nThe TV program "
           "runs on its default settings" +
           lost + "Please remove the file before the next start."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << c.contents;
    const zun::testing::WriteProtected protect(file);
    if (!protect.Holds())
      GTEST_SKIP() << "the superuser here may not make a file immutable, so no file is kept from it";
    const std::size_t boxes_before = Boxes().size();
    log_.clear();
    TvSettings settings;
    TvWindowLogic window(WindowPorts{system_, programs_, peers_, timers_, tunelink_, graph_factory_, mixer_, tuning_,
                                     frame_, panel_, program_panel_, teletext_, password_, osd_, preview_, scan_},
                         settings, tables_);
    program_panel_.window = &window;
    TvLifecycle lifecycle(window);
    EXPECT_TRUE(lifecycle.Start()) << "runs without the hand-over";
    for (const std::string& started : Entries("start")) {
      EXPECT_EQ(started.find("Verivane"), std::string::npos) << started;
    }
    EXPECT_FALSE(Entries("scan RunModal").empty()) << "the first scan";
    lifecycle.Shutdown();
    program_panel_.window = &window_;
    const std::vector<std::string> all = Boxes();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(boxes_before), all.end()),
              std::vector<std::string>{c.box})
        << "one box, at the start";
    EXPECT_EQ(ReadFile(file), c.contents) << "left as it was";
  }
}

// A saved program or page that the table does not have: the first program of the table's
// first page plays, and that page is the one written back.
TEST_F(LifecycleTest, AProgramOrPageNotInTheTablePlaysTheFirstProgram) {
  const struct {
    const char* program;
    const char* page;
  } cases[] = {
      {"2", "1"}, {"99999999999", "1"}, {"0", "1"}, {"-4", "1"}, {"2", "-7"}, {"2", "0"}, {"99999999999", "-7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("Program=") + c.program + " nPage=" + c.page);
    Write("SATE_INFO", "Program", c.program);
    Write("SATE_INFO", "nPage", c.page);
    log_.clear();
    ChannelTables tables(settings_, "C:\\ZunTV\\", lock_time_, &program_panel_);
    TvWindowLogic window(WindowPorts{system_, programs_, peers_, timers_, tunelink_, graph_factory_, mixer_, tuning_,
                                     frame_, panel_, program_panel_, teletext_, password_, osd_, preview_, scan_},
                         settings_, tables);
    program_panel_.window = &window;
    TvLifecycle lifecycle(window);
    ASSERT_TRUE(lifecycle.Start());
    EndTunes(window);
    const bool known = std::string(c.program) == "2" && std::string(c.page) == "1";
    ASSERT_NE(tables.CurrentProgram(), nullptr) << "a program plays";
    EXPECT_EQ(tables.CurrentProgram()->programNumber, known ? 2 : 1);
    EXPECT_EQ(tables.PageId(), 1);
    lifecycle.Shutdown();
    program_panel_.window = &window_;
    EXPECT_EQ(Read("SATE_INFO", "nPage"), "1");
    EXPECT_EQ(Read("SATE_INFO", "Program"), known ? "2" : "1");
  }
}

TEST_F(LifecycleTest, AFailedGraphClosesTheSplashAndClearsTheInstanceFlag) {
  graph_factory_.refuse.insert("BuildDVBTGraph");
  peers_.running.insert(kSplashTitle);
  TvLifecycle lifecycle(window_);
  EXPECT_FALSE(lifecycle.Start());
  EXPECT_EQ(Entries("post Initialization"), (Log{"post Initialization 16 0 0"}));
  zun::win::SharedInstanceValue flag(kInstanceFlagName);
  EXPECT_EQ(flag.Load(), 0);
}

// COM that cannot be initialised ends the start-up with its box before the window is made.
TEST_F(LifecycleTest, AFailedComInitialisationShowsItsBoxAndMakesNoWindow) {
  system_.com_result = E_FAIL;
  TvLifecycle lifecycle(window_);
  EXPECT_FALSE(lifecycle.Start());
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"COM initialization fail!"}));
  EXPECT_FALSE(frame_.made) << "no window";
  EXPECT_FALSE(frame_.shown);
  EXPECT_TRUE(Entries("start").empty()) << "the splash is not started";
  EXPECT_EQ(zun::win::SharedInstanceValue(kInstanceFlagName).Load(), 0) << "the next start is not refused";
}

TEST_F(LifecycleTest, ALowColourDisplayIsReportedAndTheStartGoesOn) {
  system_.bits_per_pixel = 8;
  TvLifecycle lifecycle(window_);
  EXPECT_TRUE(lifecycle.Start());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].substr(0, 40), "Your display color is lower than 16 bit.");
  lifecycle.Shutdown();
}

TEST_F(LifecycleTest, TheTablesAreSavedAtShutdown) {
  TvLifecycle lifecycle(window_);
  ASSERT_TRUE(lifecycle.Start());
  FreqProgram* first = tables_.QuickScanTable()->firstPage->firstChannel->firstProgram;
  std::snprintf(first->name, FREQ_NAME_BYTES, "%s", "Renamed");
  lifecycle.Shutdown();
  FreqTable* saved = GetDataFromFile("C:\\ZunTV\\Chanvault.tbl");
  ASSERT_NE(saved, nullptr);
  EXPECT_STREQ(saved->firstPage->firstChannel->firstProgram->name, "Renamed");
  DeleTable(saved);
}

// A table or group file damaged on disk: the start-up names it in a box, keeps it aside
// under a name that says so and never writes over it; the program starts, and with an
// intact channel table it plays even when its group file is damaged.
struct Damage {
  const char* what;
  const char* file;
  std::function<void(std::string&)> spoil;
  bool plays;
  const char* last_line;
};

class DamagedFileTest : public LifecycleTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedFileTest, IsNamedKeptAsideAndNeverWrittenOver) {
  const Damage& damage = GetParam();
  const std::filesystem::path folder = zun::win::HostPath("C:\\ZunTV\\");
  ASSERT_EQ(WriteGroupDataBaseFile("C:\\ZunTV\\GroupTable.lst", tables_.Groups()), 1);
  std::string bytes = ReadFile(folder / damage.file);
  ASSERT_GT(bytes.size(), 40u);
  damage.spoil(bytes);
  std::ofstream(folder / damage.file, std::ios::binary | std::ios::trunc) << bytes;
  const std::string kept = std::string(damage.file) + ".damaged";

  TvLifecycle lifecycle(window_);
  ASSERT_TRUE(lifecycle.Start());
  ASSERT_EQ(Boxes().size(), 1u) << (Boxes().empty() ? "" : Boxes()[1]);
  EXPECT_EQ(Boxes()[0], "Cannot read C:\\ZunTV\\" + std::string(damage.file) +
                            ": the file is damaged.\nIt has been kept as " + kept + ".\n" + damage.last_line);
  EXPECT_EQ(ReadFile(folder / kept), bytes) << "kept aside as it was";
  EXPECT_EQ(tables_.CurrentProgram() != nullptr, damage.plays);
  if (damage.plays) {
    EXPECT_STREQ(tables_.CurrentProgram()->name, "Alpha");
  }
  // Without a table to watch the start ends in the scan, whose dialog says so.
  EXPECT_EQ(Entries("scan RunModal").empty(), damage.plays);
  lifecycle.Shutdown();
  EXPECT_EQ(ReadFile(folder / kept), bytes) << "not written over at the end";
  EXPECT_EQ(Boxes().size(), 1u);
  // No empty table takes the damaged one's place: the next start finds none.
  EXPECT_EQ(std::filesystem::exists(folder / damage.file), damage.plays);
}

// A start whose table file is not there (as after a damaged one was kept aside) ends in the
// scan, and writes no table at the end: every such start offers the scan again.
TEST_F(LifecycleTest, AStartWithoutATableOffersTheScanAndLeavesNoTable) {
  const std::filesystem::path table = zun::win::HostPath("C:\\ZunTV\\Chanvault.tbl");
  std::filesystem::remove(table);
  TvLifecycle lifecycle(window_);
  ASSERT_TRUE(lifecycle.Start());
  EXPECT_EQ(Entries("scan RunModal").size(), 1u);
  EXPECT_EQ(tables_.CurrentProgram(), nullptr);
  lifecycle.Shutdown();
  EXPECT_FALSE(std::filesystem::exists(table));
  EXPECT_TRUE(Boxes().empty());
}

void FlipBits(std::string& bytes) {
  for (const std::size_t at : {std::size_t{2}, std::size_t{9}, bytes.size() / 2}) bytes[at] ^= 0x14;
}
// One bit of the first program's name flipped: the counts stay whole, the name's first
// letter becomes a control code.
void FlipABitInAName(std::string& bytes) {
  const std::size_t at = bytes.find("Alpha");
  ASSERT_NE(at, std::string::npos);
  bytes[at] ^= 0x40;
}
void CutInHalf(std::string& bytes) {
  bytes.resize(bytes.size() / 2);
}
void Empty(std::string& bytes) {
  bytes.clear();
}

INSTANTIATE_TEST_SUITE_P(
    Files, DamagedFileTest,
    ::testing::Values(Damage{"table_cut_in_half", "Chanvault.tbl", CutInHalf, false, "Please scan programs again."},
                      Damage{"table_with_flipped_bits", "Chanvault.tbl", FlipBits, false,
                             "Please scan programs again."},
                      Damage{"table_with_a_flipped_bit_in_a_name", "Chanvault.tbl", FlipABitInAName, false,
                             "Please scan programs again."},
                      Damage{"empty_table", "Chanvault.tbl", Empty, false, "Please scan programs again."},
                      Damage{"groups_cut_in_half", "GroupTable.lst", CutInHalf, true,
                             "The groups have been made anew from the channel table."},
                      Damage{"groups_with_flipped_bits", "GroupTable.lst", FlipBits, true,
                             "The groups have been made anew from the channel table."}),
    [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.what); });

// Saves that fail at the end: a disk that takes no more (a file-size limit stands in for a
// full disk) and files that may not be written. The old files stay as they were, and one
// box names each file that could not be saved, why, what is lost and what to do.
TEST_F(LifecycleTest, SavesThatFailAtTheEndKeepTheOldFilesAndAreNamedInOneBox) {
  const std::filesystem::path table = zun::win::HostPath("C:\\ZunTV\\Chanvault.tbl");
  const std::filesystem::path ini = zun::win::WindowsDirectory() / "ZunDVBT.ini";
  const std::string table_lost =
      "Cannot save C:\\ZunTV\\Chanvault.tbl: %s.\nThe changes to the programs and groups made since the start are "
      "lost; the file keeps what it held before.\n";
  const std::string settings_lost = "Cannot save the settings file " + zun::win::WindowsPath(ini) +
                                    ": %s.\nThe window's place and size, the program watched and the settings "
                                    "changed since the start are lost; the next start uses the ones saved before.\n";
  const auto with = [](std::string text, const std::string& why) { return text.replace(text.find("%s"), 2, why); };
  struct Case {
    const char* what;
    bool full_disk;
    bool table_read_only;
    bool settings_read_only;
    std::string box;
  };
  const Case cases[] = {
      {"full disk", true, false, false,
       with(table_lost, "the disk is full") + with(settings_lost, "the disk is full") +
           "Please make room on the disk before the next start."},
      {"settings file read-only", false, false, true,
       with(settings_lost, "it may not be written") + "Please allow the file to be written before the next start."},
      {"table read-only", false, true, false,
       with(table_lost, "it may not be written") + "Please allow the file to be written before the next start."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t boxes_before = Boxes().size();
    TvSettings settings;  // a write failure is kept per object: each case starts afresh
    TvWindowLogic window(WindowPorts{system_, programs_, peers_, timers_, tunelink_, graph_factory_, mixer_, tuning_,
                                     frame_, panel_, program_panel_, teletext_, password_, osd_, preview_, scan_},
                         settings, tables_);
    program_panel_.window = &window;
    TvLifecycle lifecycle(window);
    ASSERT_TRUE(lifecycle.Start());
    const std::string table_before = ReadFile(table);
    std::snprintf(tables_.QuickScanTable()->firstPage->firstChannel->firstProgram->name, FREQ_NAME_BYTES, "%s",
                  "Renamed");
    // A program change: the program watched is written at the end.
    tables_.SetCurrentProgram(FindProgram(tables_.ProgramList(), 3));
    const std::string settings_before = ReadFile(ini);
    if (c.table_read_only) std::filesystem::permissions(table, std::filesystem::perms::owner_read);
    if (c.settings_read_only) std::filesystem::permissions(ini, std::filesystem::perms::owner_read);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &own), 0);
    rlimit full = own;
    full.rlim_cur = 64;
    if (c.full_disk) {
      ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    }
    lifecycle.Shutdown();
    setrlimit(RLIMIT_FSIZE, &own);
    std::signal(SIGXFSZ, old_handler);
    std::filesystem::permissions(table, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    std::filesystem::permissions(ini, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    program_panel_.window = &window_;
    if (c.full_disk || c.table_read_only) {
      EXPECT_EQ(ReadFile(table), table_before) << "the old table stays";
    }
    if (c.full_disk || c.settings_read_only) {
      EXPECT_EQ(ReadFile(ini), settings_before) << "the old settings stay";
    }
    const std::vector<std::string> all = Boxes();
    ASSERT_EQ(all.size(), boxes_before + 1) << "one box";
    EXPECT_EQ(all.back(), c.box);
  }
}

TEST_F(LifecycleTest, TheSavedPositionIsNormalisedAgainstTheScreen) {
  struct Case {
    int left, top, width, height;
    int want_left, want_top, want_width, want_height;
  };
  const Case cases[] = {
      {100, 80, 2000, 400, 100, 80, 364, 400},   // wider than the screen
      {100, 80, 652, 768, 100, 80, 652, 330},    // as high as the screen
      {-5, 80, 364, 330, 330, 80, 364, 330},     // left of the screen: centred
      {100, 900, 364, 330, 100, 219, 364, 330},  // below the screen: centred
  };
  // A picture of neither 4:3 nor 16:9 leaves the size as placed.
  graph_factory_.aspect_x = 5;
  graph_factory_.aspect_y = 4;
  for (const Case& c : cases) {
    Write("MAINFRM_INFO", "MainFrmPos_left", std::to_string(c.left).c_str());
    Write("MAINFRM_INFO", "MainFrmPos_top", std::to_string(c.top).c_str());
    Write("MAINFRM_INFO", "MainFrmPos_right", std::to_string(c.width).c_str());
    Write("MAINFRM_INFO", "MainFrmPos_bottom", std::to_string(c.height).c_str());
    TvWindowLogic window(WindowPorts{system_, programs_, peers_, timers_, tunelink_, graph_factory_, mixer_, tuning_,
                                     frame_, panel_, program_panel_, teletext_, password_, osd_, preview_, scan_},
                         settings_, tables_);
    TvLifecycle lifecycle(window);
    ASSERT_TRUE(lifecycle.Start());
    EXPECT_EQ(window.state.left, c.want_left) << c.left;
    EXPECT_EQ(window.state.top, c.want_top) << c.top;
    EXPECT_EQ(window.state.width, c.want_width) << c.width;
    EXPECT_EQ(window.state.height, c.want_height) << c.height;
    lifecycle.Shutdown();
  }
}

TEST_F(LifecycleTest, ASilentSplashIsAwaitedThirtySecondsAndAQuickOneIsNotLost) {
  {
    TvLifecycle lifecycle(window_);
    const auto before = clock_.Elapsed();
    ASSERT_TRUE(lifecycle.Start());
    EXPECT_FALSE(lifecycle.SplashSignalled());
    EXPECT_GE(clock_.Elapsed() - before, std::chrono::seconds(30));
    EXPECT_LT(clock_.Elapsed() - before, std::chrono::seconds(32));
    lifecycle.Shutdown();
  }
  // A splash that signals as soon as it starts: the event exists already.
  programs_.on_start = [](const std::string& path) {
    if (path.find("Transparent.exe") == std::string::npos) return;
    HANDLE event = OpenEvent(EVENT_MODIFY_STATE, FALSE, kSplashEvent);
    ASSERT_NE(event, nullptr);
    SetEvent(event);
    CloseHandle(event);
  };
  TvWindowLogic window(WindowPorts{system_, programs_, peers_, timers_, tunelink_, graph_factory_, mixer_, tuning_,
                                   frame_, panel_, program_panel_, teletext_, password_, osd_, preview_, scan_},
                       settings_, tables_);
  TvLifecycle lifecycle(window);
  const auto before = clock_.Elapsed();
  ASSERT_TRUE(lifecycle.Start());
  EXPECT_TRUE(lifecycle.SplashSignalled());
  EXPECT_LT(clock_.Elapsed() - before, std::chrono::seconds(2));
  lifecycle.Shutdown();
}

// Whatever ends the program, a recording or time-shift still running is stopped through the
// panel's Stop while the graph is whole; live viewing and playback need no stop. At the
// start, before anything could record, the panel keeps what an earlier run left in the
// temporary recording file.
TEST_F(LifecycleTest, ARunningRecordingStopsBeforeTheGraphGoes) {
  const std::string stop = "panel Run " + std::to_string(static_cast<int>(PanelCommand::kStopAll));
  struct Case {
    PlayMode mode;
    bool stopped;
  };
  for (const Case& c : {Case{PlayMode::kLive, false}, Case{PlayMode::kTimeShift, true}, Case{PlayMode::kRecord, true},
                        Case{PlayMode::kPlayback, false}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    log_.clear();
    TvLifecycle lifecycle(window_);
    ASSERT_TRUE(lifecycle.Start());
    const auto kept = std::find(log_.begin(), log_.end(), "panel KeepLeftRecording");
    EXPECT_NE(kept, log_.end());
    EXPECT_LT(kept - log_.begin(), std::find(log_.begin(), log_.end(), "panel StartSignalTimer") - log_.begin());
    panel_.play_mode = c.mode;
    log_.clear();
    lifecycle.Shutdown();
    const auto stopped = std::find(log_.begin(), log_.end(), stop);
    EXPECT_EQ(stopped != log_.end(), c.stopped);
    if (c.stopped) {
      EXPECT_LT(stopped - log_.begin(), std::find(log_.begin(), log_.end(), "graph released") - log_.begin());
      EXPECT_LT(stopped - log_.begin(), std::find(log_.begin(), log_.end(), "tuning StopTuningThread") - log_.begin());
    }
    panel_.play_mode = PlayMode::kLive;
  }
}

TEST_F(LifecycleTest, ShutdownRunsInOrderAndWritesTheSettingsText) {
  Write("HW_INFO", "VIDEO_SOURCE", "2");
  system_.on[0] = true;
  system_.on[2] = true;
  {
    TvLifecycle lifecycle(window_);
    ASSERT_TRUE(lifecycle.Start());
    EXPECT_EQ(window_.state.video_source, VideoSource::kDvbt) << "starts on DVB-T whatever was saved";
    EXPECT_FALSE(system_.on[0]);
    EXPECT_FALSE(system_.on[2]);
    window_.geometry.SetFixedSize(kMenuSizeMedium);
    log_.clear();
    lifecycle.Shutdown();
    const Log wanted = {"teletext Close",          "timer kill 111",           "timer kill 110",  "timer kill 43",
                        "tuning StopTuningThread", "mixer RestoreSourceMutes", "tunelink FreeIo", "graph released",
                        "tunelink FreeLibrary 0",  "tunelink FreeLibrary 1"};
    Log order;
    for (const std::string& entry : log_) {
      if (std::find(wanted.begin(), wanted.end(), entry) != wanted.end()) order.push_back(entry);
    }
    EXPECT_EQ(order, wanted);
  }
  EXPECT_TRUE(system_.on[0]) << "switched on again at the end";
  EXPECT_TRUE(system_.on[2]);
  const std::string written = ReadFile(zun::win::WindowsDirectory() / settings_.File());
  EXPECT_EQ(written, ReadFile(std::filesystem::path(TVWINDOW_TEST_DATA) / "shutdown.ini"));
}

}  // namespace
}  // namespace zun::tvcore::testing
