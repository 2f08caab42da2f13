/*
 * Tests how command lines are split, how child processes are started, waited for and ended, and
 * which codes report a failure. Most children are the holder program: it exits with a given code,
 * signals a named event and waits to be killed, or, when ZUN_HOLDER_RECORD is set, writes its
 * arguments to a file. Tests that get a process handle or id wait on that; WinExec and
 * ShellExecute give neither, so their tests poll for the record file instead.
 */
#include "win/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "helpers.h"
#include "win/paths.h"
#include "win/sync.h"

namespace fs = std::filesystem;
using zun::win::testing::HolderPath;

namespace {

// A file that cannot be opened gives an empty list, so a missing record shows up as a mismatch in
// the caller's comparison.
std::vector<std::string> ReadLines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Programs started without a handle run on their own; wait for their trace.
std::vector<std::string> AwaitRecord(const fs::path& file) {
  // Gives up after 4000 waits of 5 ms, about 20 seconds. The holder renames its finished record
  // into place, so a file that exists is already complete.
  for (int i = 0; i < 4000 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return ReadLines(file);
}

// XDG_DATA_HOME must be set, since a path cannot be built from a null pointer.
fs::path Scratch(const std::string& name) {
  return fs::path(std::getenv("XDG_DATA_HOME")) / name;
}

TEST(CommandLine, SplitsByWindowsRules) {
  // Within quotes a doubled quote stands for one: of the three quotes that end the "say" case, two
  // give a literal quote and the third closes the argument. Shell characters are plain text.
  const struct {
    const char* line;
    std::vector<std::string> arguments;
  } kCases[] = {
      {"devcon.exe disable \"PCI\\VEN_109E&DEV_0878\"", {"devcon.exe", "disable", "PCI\\VEN_109E&DEV_0878"}},
      {"  a   b\t c ", {"a", "b", "c"}},
      {"\"C:\\Program Files\\Zun\\x.exe\" /S", {"C:\\Program Files\\Zun\\x.exe", "/S"}},
      {"a\\\\\\\"b c", {"a\\\"b", "c"}},  // 3 backslashes + quote: one backslash and a quote
      {"\"a\\\\\" b", {"a\\", "b"}},      // 2 backslashes + quote: one backslash, quote closes
      {"\"say \"\"hi\"\"\"", {"say \"hi\""}},
      {"x\"y z\"w", {"xy zw"}},
      {"", {}},
      {"$HOME;rm `x` | y", {"$HOME;rm", "`x`", "|", "y"}},
  };
  for (const auto& c : kCases) EXPECT_EQ(zun::win::SplitCommandLine(c.line), c.arguments) << c.line;
}

TEST(CreateProcess, RunsAndReportsTheExitCode) {
  // The quotes keep a holder path with spaces in one piece. The string is not const because
  // CreateProcess takes a writable command line.
  std::string line = "\"" + HolderPath() + "\" exit 7";
  STARTUPINFO startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                            &info));
  EXPECT_GT(info.dwProcessId, 0u);
  EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 7u);
  // The thread handle is signalled too once the process has ended, so a timeout of 0 is enough.
  EXPECT_EQ(WaitForSingleObject(info.hThread, 0), WAIT_OBJECT_0);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
}

TEST(CreateProcess, TerminateSetsTheExitCode) {
  zun::win::testing::Holder unused("mutex", "keeps-running");  // proves other children are unaffected
  // Must exist before the child starts: the holder only opens the event by name and exits if it is
  // not there.
  HANDLE ready = CreateEvent(nullptr, TRUE, FALSE, "terminate-ready");
  std::string line = "\"" + HolderPath() + "\" mutex m terminate-ready";
  STARTUPINFO startup{};
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  ASSERT_EQ(WaitForSingleObject(ready, 20000), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_TRUE(TerminateProcess(info.hProcess, 3));
  // No wait comes between the two calls, so the exit code has to be settled by the time
  // TerminateProcess returns.
  ASSERT_TRUE(GetExitCodeProcess(info.hProcess, &code));
  EXPECT_EQ(code, 3u);
  EXPECT_FALSE(TerminateProcess(info.hProcess, 4));
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  CloseHandle(ready);
}

TEST(CreateProcess, PassesArgumentsAndEnvironmentWithoutAShell) {
  const fs::path record = Scratch("args.txt");
  // An environment block is a run of zero-terminated entries closed by one more zero. The zeros
  // are added as single characters because a string literal would be cut at its first one.
  const std::string environment = "ZUN_HOLDER_RECORD=" + record.string() + '\0' + "OTHER=1" + '\0' + '\0';
  // The program comes from the first parameter of CreateProcess, so "holder" is only argv[0],
  // which the record leaves out. $HOME and * must arrive unexpanded.
  std::string line = "holder \"a b\" $HOME;rm `id` \"x\\\"y\" *";
  STARTUPINFO startup{};
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcess(HolderPath().c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                            const_cast<char*>(environment.data()), "C:\\", &startup, &info));
  WaitForSingleObject(info.hProcess, INFINITE);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  EXPECT_EQ(ReadLines(record), (std::vector<std::string>{"a b", "$HOME;rm", "`id`", "x\"y", "*"}));
}

// A child started by path writes to the pipe given as its standard output, and a program
// that is not there gives no child.
TEST(StartProgram, HandsTheChildItsOutputAndFailsWithoutAProgram) {
  int out[2];
  ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
  const pid_t child = zun::win::StartProgram("/bin/echo", {"echo", "ready", "$HOME"}, out[1]);
  // The parent's copy of the write end has to go, or the read loop below would never see the end
  // of the pipe.
  close(out[1]);
  ASSERT_GT(child, 0);
  std::string written;
  char buffer[64];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) written.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(written, "ready $HOME\n");
  // A failed start is reported in the parent, as -1 with errno set, not as a child that exits at
  // once.
  EXPECT_EQ(zun::win::StartProgram(Scratch("not-there"), {"not-there"}), -1);
  EXPECT_EQ(errno, ENOENT);
}

TEST(CreateProcess, MissingProgramFails) {
  std::string line = "C:\\ZunTVDVBT\\NotThere.exe";
  STARTUPINFO startup{};
  PROCESS_INFORMATION info{};
  EXPECT_FALSE(CreateProcess(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // WinExec returns its error as the result; values above 31 mean success.
  EXPECT_EQ(WinExec("NoSuchProgramAnywhere.exe /S", SW_HIDE), ERROR_FILE_NOT_FOUND);
}

// Puts a copy of the holder on drive C and sets the record variable in the test's own environment,
// from which the started programs get it. TearDown clears both variables so that later cases start
// their children normally.
class ProgramsOnDriveC : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = zun::win::DriveRoot('C') / "ZunTVDVBT";
    fs::create_directories(folder_);
    // Without options copy_file throws if the target exists, so each case needs a drive C that
    // does not hold Brisko yet.
    fs::copy_file(HolderPath(), folder_ / "Brisko");  // installed without ".exe"
    record_ = Scratch("record.txt");
    setenv("ZUN_HOLDER_RECORD", record_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("ZUN_HOLDER_RECORD");
    unsetenv("ZUN_OPENER");
  }
  fs::path folder_;
  fs::path record_;
};

TEST_F(ProgramsOnDriveC, WinExecFindsTheProgramWhateverTheCaseAndSuffix) {
  EXPECT_GT(WinExec("c:\\zuntvdvbt\\BRISKO.EXE /S \"two words\"", SW_SHOWNORMAL), 31u);
  EXPECT_EQ(AwaitRecord(record_), (std::vector<std::string>{"/S", "two words"}));
}

TEST_F(ProgramsOnDriveC, ShellExecuteStartsProgramsWithParameters) {
  const HINSTANCE result =
      ShellExecute(nullptr, "open", "C:\\ZunTVDVBT\\Brisko.exe", "/V C:\\Pictures", nullptr, SW_SHOW);
  // The returned HINSTANCE is really a status number: above 32 means success, and lower values are
  // error codes.
  EXPECT_GT(reinterpret_cast<INT_PTR>(result), 32);
  EXPECT_EQ(AwaitRecord(record_), (std::vector<std::string>{"/V", "C:\\Pictures"}));
}

TEST_F(ProgramsOnDriveC, ShellExecuteOpensDocumentsAndAddressesWithTheOpener) {
  // With the holder copy as the opener, the record shows what an opener is given: for the
  // document, the host path in the file's own spelling, not the Windows path asked for.
  setenv("ZUN_OPENER", (folder_ / "Brisko").c_str(), 1);
  std::ofstream(folder_ / "manual.pdf") << "%PDF";
  EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecute(nullptr, nullptr, "C:\\ZunTVDVBT\\MANUAL.PDF", nullptr, nullptr, 1)),
            32);
  EXPECT_EQ(AwaitRecord(record_), (std::vector<std::string>{(folder_ / "manual.pdf").string()}));
  // Otherwise AwaitRecord would find the first call's record and return it at once.
  fs::remove(record_);
  EXPECT_GT(reinterpret_cast<INT_PTR>(ShellExecute(nullptr, "open", "http://example.invalid/tv", nullptr, nullptr, 1)),
            32);
  EXPECT_EQ(AwaitRecord(record_), (std::vector<std::string>{"http://example.invalid/tv"}));
}

TEST_F(ProgramsOnDriveC, ShellExecuteReportsWindowsErrors) {
  const auto result = [](const char* verb, const char* file) {
    return reinterpret_cast<INT_PTR>(ShellExecute(nullptr, verb, file, nullptr, nullptr, SW_SHOW));
  };
  std::ofstream(folder_ / "manual.pdf") << "%PDF";
  EXPECT_EQ(result("open", "C:\\ZunTVDVBT\\missing.pdf"), SE_ERR_FNF);
  // A missing folder has its own code, apart from a missing file in a folder that exists.
  EXPECT_EQ(result("open", "C:\\NoFolder\\missing.pdf"), SE_ERR_PNF);
  EXPECT_EQ(result("print", "C:\\ZunTVDVBT\\manual.pdf"), SE_ERR_NOASSOC);
  // The document exists here, so the error comes from the opener that cannot be started.
  setenv("ZUN_OPENER", "/nonexistent/opener", 1);
  EXPECT_EQ(result("open", "C:\\ZunTVDVBT\\manual.pdf"), SE_ERR_NOASSOC);
}

}  // namespace
