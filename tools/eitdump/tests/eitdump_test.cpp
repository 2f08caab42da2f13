// eitdump as a user runs it: a capture's events in UTF-8 with local times beside UTC, their
// texts as an independent decoder reads them, its working folder in TMPDIR and gone however it
// ends, starts and lengths the broadcast does not give, and failed writes reported.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "systems/dvb_time.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"
#include "zun/testing/ts_writer.h"

extern char** environ;

// The program or module built beside these tests.
static const std::string kEitdump = zun::testing::ProgramPath("eitdump").string();

namespace {

namespace fs = std::filesystem;

using Outcome = zun::testing::CommandRun;
using zun::testing::RunCommandStatus;

std::string Quote(const fs::path& path) {
  return "'" + path.string() + "'";
}

std::size_t EntriesIn(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

std::string Listing(const fs::path& folder) {
  std::string names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) names.append(entry.path().string()).append("\n");
  return names;
}

TEST(EitDump, PrintsTheEventsOfTheCaptureInUtf8WithLocalTimes) {
  const fs::path tmp = zun::testing::ScratchDir() / "tmp";
  fs::create_directories(tmp);
  const Outcome run = RunCommandStatus("TZ=Europe/Berlin TMPDIR=" + Quote(tmp) + " " + kEitdump + " " +
                                       Quote(zun::testing::TestData("streams/eit-b.ts")));
  ASSERT_EQ(run.status, 0) << run.output.substr(0, 400);
  // A present/following event and a schedule event of ARTE (service 1031); a name in
  // ISO/IEC 6937 with its accents.
  EXPECT_NE(run.output.find("1031 0x50 2019-01-22 "), std::string::npos) << run.output.substr(0, 400);
  EXPECT_NE(run.output.find("ARTE Journal"), std::string::npos);
  EXPECT_NE(run.output.find(" 0x4E "), std::string::npos);
  EXPECT_NE(run.output.find("Sc\xC3\xA8nes de m\xC3\xA9nages"), std::string::npos) << run.output.substr(0, 400);
  // Every start in local time, an hour after UTC in January in Berlin.
  int lines = 0;
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line); ++lines) {
    int service = 0, table = 0, utc_hour = 0, utc_minute = 0, local_hour = 0, local_minute = 0;
    char utc_date[11] = {}, local_date[11] = {}, zone[8] = {};
    ASSERT_EQ(std::sscanf(line.c_str(), "%d 0x%2X %10s %2d:%2d:%*2d UTC (%10s %2d:%2d:%*2d %7[A-Z])", &service, &table,
                          utc_date, &utc_hour, &utc_minute, local_date, &local_hour, &local_minute, zone),
              9)
        << line;
    EXPECT_STREQ(zone, "CET") << line;
    const int utc = utc_hour * 60 + utc_minute;
    const int local = local_hour * 60 + local_minute;
    EXPECT_EQ((local - utc + 24 * 60) % (24 * 60), 60) << line;
  }
  EXPECT_GT(lines, 100);
  EXPECT_EQ(EntriesIn(tmp), 0u) << "the working folder is left behind";
  EXPECT_EQ(RunCommandStatus(kEitdump + " 2>&1").output.rfind("usage: eitdump FILE\n", 0), 0u);
}

// The texts eitdump prints for each service, "service name|text", against the independent
// decoder's reading of the same capture by the character tables the broadcast names.
TEST(EitDump, TextsEqualTheIndependentDecoders) {
  const fs::path oracle = zun::testing::SourceDir() / "filters/eit/tests/eit_oracle.py";
  for (const char* capture : {"eit-a.ts", "eit-b.ts"}) {
    const fs::path stream = zun::testing::TestData(std::string("streams/") + capture);
    const Outcome run = RunCommandStatus("TZ=UTC " + kEitdump + " " + Quote(stream));
    ASSERT_EQ(run.status, 0) << capture;
    std::set<std::string> printed, expected;
    std::istringstream dump(run.output);
    for (std::string line; std::getline(dump, line);) {
      // "SID 0xTT start UTC (start UTC) hh:mm:ss name | text"
      const std::size_t texts = line.find(' ', line.find(") ") + 2) + 1;
      const std::size_t bar = line.find(" | ", texts);
      ASSERT_NE(bar, std::string::npos) << line;
      printed.insert(line.substr(0, line.find(' ')) + " " + line.substr(texts, bar - texts) + "|" +
                     line.substr(bar + 3));
    }
    std::istringstream read(zun::testing::RunCommand("python3 " + Quote(oracle) + " " + Quote(stream) + " --shown"));
    for (std::string line; std::getline(read, line);) {
      std::size_t texts = 0;
      for (int field = 0; field < 11; ++field) texts = line.find(' ', texts) + 1;
      expected.insert(line.substr(0, line.find(' ')) + " " + line.substr(texts));
    }
    EXPECT_EQ(printed, expected) << capture;
    EXPECT_GT(printed.size(), 10u) << capture;
  }
}

// Starts and lengths the broadcast does not give, all ones or digits that are no time, print
// as not given: not as an hour of 100 read as a date four days away, nor as 00:100:00.
TEST(EitDump, SaysSoWhenAStartOrALengthIsNotGiven) {
  namespace ts = zun::testing;
  const std::uint64_t day = std::uint64_t(zun::systems::MjdOfDate(2022, 1, 16)) << 24;
  ts::Eit eit;
  eit.table_id = ts::kTableEitPfActual;
  eit.service_id = 257;
  eit.events = {
      {1, day | 0x120000, 0x010000, 4, false, {ts::ShortEventDescriptor("eng", "Given", "")}},
      {2, day | 0xA00000, 0x00A000, 1, false, {ts::ShortEventDescriptor("eng", "Not BCD", "")}},
      {3, day | 0x126000, 0x010000, 1, false, {ts::ShortEventDescriptor("eng", "Minute 60", "")}},
      {4,
       zun::systems::kTimeNotGiven,
       zun::systems::kDurationNotGiven,
       1,
       false,
       {ts::ShortEventDescriptor("eng", "All ones", "")}},
  };
  ts::TsWriter writer;
  for (int copy = 0; copy < 3; ++copy) writer.WriteSection(ts::kPidEit, ts::EitSection(eit));
  const fs::path file = zun::testing::ScratchDir() / "times-not-given.ts";
  const ts::Bytes& bytes = writer.bytes();
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

  const Outcome run = RunCommandStatus("TZ=UTC " + kEitdump + " " + Quote(file) + " 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  for (const char* line :
       {"257 0x4E 2022-01-16 12:00:00 UTC (2022-01-16 12:00:00 UTC) 01:00:00 Given | \n",
        "257 0x4E (start not given) --:--:-- Not BCD | \n", "257 0x4E (start not given) 01:00:00 Minute 60 | \n",
        "257 0x4E (start not given) --:--:-- All ones | \n"}) {
    EXPECT_NE(run.output.find(line), std::string::npos) << line << "in:\n" << run.output;
  }
}

TEST(EitDump, ReportsAWorkingFolderOrAnOutputItCannotWrite) {
  const std::string input = Quote(zun::testing::TestData("streams/eit-b.ts"));
  const Outcome no_folder = RunCommandStatus("TMPDIR=/nonexistent/place " + kEitdump + " " + input + " 2>&1");
  EXPECT_EQ(no_folder.status, 1);
  EXPECT_NE(no_folder.output.find("cannot make a working folder /nonexistent/place/eitdump."), std::string::npos)
      << no_folder.output;
  if (fs::exists("/dev/full")) {
    const Outcome full = RunCommandStatus(kEitdump + " " + input + " 2>&1 >/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.output.find("cannot write standard output: No space left on device"), std::string::npos)
        << full.output;
  }
}

// A long input, so that the tool is still at work when the signal comes.
fs::path LongCapture() {
  const fs::path path = zun::testing::ScratchDir() / "long.ts";
  std::ifstream in(zun::testing::TestData("streams/eit-b.ts"), std::ios::binary);
  const std::string capture{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::ofstream out(path, std::ios::binary);
  for (int i = 0; i < 40; ++i) out << capture;
  return path;
}

// Whether every child of this process has ended within `limit`, collecting them.
bool AllChildrenEnded(std::chrono::seconds limit) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const pid_t ended = ::waitpid(-1, nullptr, WNOHANG);
    if (ended < 0 && errno == ECHILD) return true;
    if (ended > 0) continue;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(EitDump, RemovesItsWorkingFolderWhenKilled) {
  const fs::path input = LongCapture();
  // What the killed tool leaves running comes to this process, which sees it end.
  ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
    const fs::path tmp = zun::testing::ScratchDir() / ("tmp" + std::to_string(signal));
    fs::create_directories(tmp);
    const std::string variable = "TMPDIR=" + tmp.string();
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    env.push_back(const_cast<char*>(variable.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> arguments{kEitdump, input.string()};
    std::vector<char*> argv{arguments[0].data(), arguments[1].data(), nullptr};
    // The signals as a terminal's foreground program has them, whatever this test inherited.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // Interrupted once its folder exists: the tool reads the whole capture first, which
    // takes long under the sanitizers on a loaded machine.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (EntriesIn(tmp) == 0 && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (EntriesIn(tmp) != 1u) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      FAIL() << "no working folder in " << tmp << " after signal " << signal << ":\n" << Listing(tmp);
    }
    ::kill(pid, signal);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
    // The folder goes once the tool is gone.
    const auto wait_until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (EntriesIn(tmp) != 0 && std::chrono::steady_clock::now() < wait_until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(EntriesIn(tmp), 0u) << "the working folder is left behind after signal " << signal << ":\n"
                                  << Listing(tmp);
    EXPECT_TRUE(AllChildrenEnded(std::chrono::seconds(10))) << "a process of the tool outlives it, signal " << signal;
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
