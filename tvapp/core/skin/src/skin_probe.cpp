#include "tvcore/skin/skin_probe.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "win/module.h"
#include "win/paths.h"
#include "win/process.h"

namespace zun::tvcore {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long the checks of one call may take together: a skin loads in a fraction of a
// second; one that takes longer is taken as hung, even on a loaded machine.
constexpr std::chrono::seconds kCheckDeadline{20};
constexpr const char* kVerdictFolder = "skin-checks";
constexpr const char* kUsableVerdict = ".usable";
constexpr const char* kDamagedVerdict = ".damaged";

// The name the verdict on `file` is kept under, as the file now stands; nothing for a file
// that is not there.
std::optional<std::string> VerdictName(const fs::path& file) {
  struct stat status {};
  if (stat(file.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return std::to_string(status.st_dev) + "-" + std::to_string(status.st_ino) + "-" + std::to_string(status.st_size) +
         "-" + std::to_string(status.st_mtim.tv_sec) + "." + std::to_string(status.st_mtim.tv_nsec);
}

fs::path VerdictFolder() {
  return zun::win::RuntimeDirectory() / kVerdictFolder;
}

std::optional<bool> KeptVerdict(const std::string& name) {
  std::error_code error;
  if (fs::exists(VerdictFolder() / (name + kUsableVerdict), error)) return true;
  if (fs::exists(VerdictFolder() / (name + kDamagedVerdict), error)) return false;
  return std::nullopt;
}

void KeepVerdict(const std::string& name, bool usable) {
  std::error_code error;
  fs::create_directories(VerdictFolder(), error);
  const fs::path kept = VerdictFolder() / (name + (usable ? kUsableVerdict : kDamagedVerdict));
  const int fd = open(kept.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) close(fd);
}

fs::path CheckerProgram() {
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error).parent_path() / kSkinCheckProgram;
}

// One skin loading in its child; its answer arrives on the pipe.
struct Check {
  std::size_t index = 0;
  pid_t pid = -1;
  int answer_fd = -1;
  std::string answer;
  bool read_all = false;  // the pipe closed (the child answered, ended or faulted), or it said too much
};

void StartCheck(const fs::path& checker, const fs::path& file, Check& check) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  check.pid = zun::win::StartProgram(checker, {checker.string(), file.string()}, pipe_fds[1]);
  close(pipe_fds[1]);
  if (check.pid < 0) {
    close(pipe_fds[0]);
    return;
  }
  check.answer_fd = pipe_fds[0];
}

// Reads the children's answers until each pipe closed or the deadline passed.
void ReadAnswers(std::vector<Check>& checks, Clock::time_point deadline) {
  for (;;) {
    std::vector<pollfd> waiting;
    std::vector<Check*> owners;
    for (Check& check : checks) {
      if (check.answer_fd < 0 || check.read_all) continue;
      waiting.push_back(pollfd{check.answer_fd, POLLIN, 0});
      owners.push_back(&check);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (waiting.empty() || left.count() <= 0) return;
    const int ready = poll(waiting.data(), waiting.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return;
    for (std::size_t i = 0; i < waiting.size(); ++i) {
      if (waiting[i].revents == 0) continue;
      char buffer[64];
      const ssize_t got = read(waiting[i].fd, buffer, sizeof buffer);
      if (got > 0) owners[i]->answer.append(buffer, static_cast<std::size_t>(got));
      // A child writes one short word; more is no answer of the checker's.
      if (got <= 0 || owners[i]->answer.size() > 64) owners[i]->read_all = true;
    }
  }
}

// Ends the check's child, killed when it has not ended by the deadline: whether it exited
// with the checker's answer.
bool Finish(Check& check, Clock::time_point deadline) {
  if (check.answer_fd >= 0) close(check.answer_fd);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(check.pid, &status, WNOHANG);
    if (done == check.pid) break;
    if ((done < 0 && errno != EINTR) || Clock::now() >= deadline) {
      kill(check.pid, SIGKILL);
      while (waitpid(check.pid, &status, 0) < 0 && errno == EINTR) {
      }
      return false;
    }
    if (done == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && check.answer == std::string(kSkinCheckAnswer) + "\n";
}

}  // namespace

std::vector<bool> SkinsLoadSafely(std::span<const fs::path> files) {
  std::vector<bool> usable(files.size(), false);
  std::vector<std::string> names(files.size());
  std::vector<Check> checks;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const std::optional<std::string> name = VerdictName(files[i]);
    if (!name) continue;
    names[i] = *name;
    if (const std::optional<bool> kept = KeptVerdict(*name)) {
      usable[i] = *kept;
    } else if (zun::win::IsWholeLibraryFile(files[i])) {
      Check check;
      check.index = i;
      checks.push_back(std::move(check));
    } else {
      KeepVerdict(*name, false);
    }
  }
  if (checks.empty()) return usable;
  const fs::path checker = CheckerProgram();
  std::error_code error;
  if (!fs::is_regular_file(checker, error)) {
    // No checker beside the program: the library-file check decides, and nothing is kept.
    for (const Check& check : checks) usable[check.index] = true;
    return usable;
  }
  const Clock::time_point deadline = Clock::now() + kCheckDeadline;
  for (Check& check : checks) StartCheck(checker, files[check.index], check);
  ReadAnswers(checks, deadline);
  for (Check& check : checks) {
    if (check.pid < 0) {
      usable[check.index] = true;  // the checker could not start: as without one
      continue;
    }
    usable[check.index] = Finish(check, deadline);
    KeepVerdict(names[check.index], usable[check.index]);
  }
  return usable;
}

bool SkinLoadsSafely(const fs::path& file) {
  return SkinsLoadSafely(std::span(&file, 1)).front();
}

}  // namespace zun::tvcore
