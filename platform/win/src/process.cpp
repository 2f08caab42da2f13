/*
 * Starts host programs behind the Win32 process calls. A command line is split into arguments, the
 * program name is resolved to an executable host path, and one spawn helper starts it. After that,
 * CreateProcess wraps the child in an object shared by two handles, which the wait, exit-code and
 * terminate calls go through, while WinExec and ShellExecute leave the child to a detached reaping
 * thread. StartProgram hands back a bare pid, so its caller has to collect that child. A child
 * must be collected once only, because the system may reuse its pid afterwards.
 */
#include "win/process.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "kernel_object.h"
#include "win/paths.h"

extern char** environ;

namespace fs = std::filesystem;
using std::chrono::nanoseconds;

namespace zun::win {

// Backslashes are special only in front of a quote: each pair there gives one backslash, and an
// odd one left over makes the quote literal. The line `"C:\a b\\" x\"y` gives `C:\a b\` and `x"y`.
// An unclosed quote runs to the end of the line.
std::vector<std::string> SplitCommandLine(std::string_view line) {
  std::vector<std::string> arguments;
  size_t i = 0;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string argument;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      if (line[i] == '\\') {
        size_t backslashes = 0;
        while (i < line.size() && line[i] == '\\') {
          ++backslashes;
          ++i;
        }
        if (i < line.size() && line[i] == '"') {
          argument.append(backslashes / 2, '\\');
          // With an even count `i` stays on the quote, so the next turn of the loop treats it as
          // an opening or closing one.
          if (backslashes % 2 == 1) {
            argument += '"';
            ++i;
          }
        } else {
          argument.append(backslashes, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          argument += '"';  // "" inside quotes is one quote
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument += line[i++];
      }
    }
    // Reached for `""` as well, so an explicitly empty argument is kept.
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

namespace {

// The regular-file test is needed because directories usually carry the execute bit too.
bool IsExecutableFile(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool HasFolder(std::string_view name) {
  return name.find_first_of("\\/") != std::string_view::npos || (name.size() >= 2 && name[1] == ':');
}

// The name as given and, for "x.exe", "x".
std::vector<std::string> ProgramNames(std::string_view name) {
  std::vector<std::string> names{std::string(name)};
  // The length test keeps a bare ".exe" from producing an empty name. "Tool.EXE" gives "Tool.EXE"
  // and then "Tool".
  if (name.size() > 4 && EqualsIgnoreCase(name.substr(name.size() - 4), ".exe"))
    names.emplace_back(name.substr(0, name.size() - 4));
  return names;
}

// The order is the precedence: the given base, the running executable's folder, the current
// folder, then PATH. A folder that cannot be determined is left out.
std::vector<fs::path> SearchFolders(const fs::path& base) {
  std::vector<fs::path> folders;
  if (!base.empty()) folders.push_back(base);
  std::error_code ec;
  if (const fs::path self = fs::read_symlink("/proc/self/exe", ec); !ec) folders.push_back(self.parent_path());
  if (const fs::path current = fs::current_path(ec); !ec) folders.push_back(current);
  if (const char* path = std::getenv("PATH")) {
    std::string_view rest(path);
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      // Empty PATH entries are skipped, so "/a::/b" adds two folders. For the last entry `colon`
      // is npos and substr takes all that remains.
      if (const std::string_view dir = rest.substr(0, colon); !dir.empty()) folders.emplace_back(dir);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return folders;
}

// The executable a program name stands for.
std::optional<fs::path> FindProgram(std::string_view name, const fs::path& base) {
  if (name.empty()) return std::nullopt;
  for (const std::string& candidate : ProgramNames(name)) {
    if (HasFolder(candidate)) {
      // HasFolder has ruled out an empty candidate, and one of a single character must be a slash,
      // so index 1 is read only when there is a second character. "C:tool" counts as rooted.
      const bool rooted = candidate[0] == '\\' || candidate[0] == '/' || candidate[1] == ':';
      const fs::path path = rooted || base.empty() ? HostPath(candidate) : HostPathUnder(base, candidate);
      if (IsExecutableFile(path)) return path;
    }
  }
  // A name that includes a folder is tried in that one place and is not looked up in the search
  // folders.
  if (HasFolder(name)) return std::nullopt;
  // Folders form the outer loop, so "x" in an earlier folder wins over "x.exe" in a later one.
  for (const fs::path& folder : SearchFolders(base))
    for (const std::string& candidate : ProgramNames(name))
      if (const fs::path path = HostPathUnder(folder, candidate); IsExecutableFile(path)) return path;
  return std::nullopt;
}

// Starts `program` with `arguments` (argument 0 included); the child's pid, or the errno.
struct Spawned {
  // Stays -1 whenever `error` is nonzero, so callers can test either field.
  pid_t pid = -1;
  int error = 0;
};

// A null `environment` passes on this process's own variables, and an `output_fd` below zero
// leaves standard output as inherited. Failure comes back in the result, because posix_spawn
// returns its error code instead of setting errno.
Spawned Spawn(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& directory,
              char* const* environment, int output_fd = -1) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The change of folder happens in the child before the program is executed, so this process
  // keeps its own current folder and a relative `program` would be looked up from the new one.
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  if (output_fd >= 0) posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  // Blocked and ignored signals survive an exec. An empty mask and default actions keep the child
  // from inheriting whatever this process or the calling thread has set.
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  sigset_t defaults;
  sigfillset(&defaults);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  Spawned result;
  result.error = posix_spawn(&result.pid, program.c_str(), &actions, &attributes, argv.data(),
                             environment != nullptr ? environment : environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // The pid is unspecified after a failed spawn, so it is put back to the value callers test for.
  if (result.error != 0) result.pid = -1;
  return result;
}

// Collects a child nobody waits for, so it leaves no zombie.
void ReapInBackground(pid_t pid) {
  // waitpid blocks until the child ends, hence a thread of its own. It captures only the pid by
  // value and so can outlive the caller.
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// A started child, shared by its process and thread handles.
class ChildProcess {
 public:
  // waitpid has no timeout, but a pidfd can be polled with one. Where the kernel offers none, the
  // descriptor is -1 and WaitEnded pauses instead.
  explicit ChildProcess(pid_t pid) : pid_(pid) { pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

  ~ChildProcess() {
    if (pidfd_ >= 0) close(pidfd_);
    std::lock_guard lock(mutex_);
    // Dropping the last reference does not stop a running child; the duty to collect it passes to
    // the background thread.
    if (!exited_) ReapInBackground(pid_);
  }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // True once the child has ended (collecting it when it has).
  bool WaitEnded(std::optional<nanoseconds> max_block) {
    // Checked before the time limit, so a zero wait still reports a child that has already ended.
    if (Collect()) return true;
    if (max_block && *max_block <= nanoseconds::zero()) return false;
    if (pidfd_ >= 0) {
      int timeout_ms = -1;
      // Rounds up, so 1 ns becomes 1 ms and not a zero timeout that would make callers spin. The
      // cap of 1 << 30 ms, about 12 days, fits an int. A false result therefore means "not ended
      // yet", not that the whole limit has passed.
      if (max_block)
        timeout_ms = static_cast<int>(std::min<long long>((max_block->count() + 999'999) / 1'000'000, 1 << 30));
      pollfd ready{pidfd_, POLLIN, 0};
      // The result is not needed: after readiness, a timeout or an interruption, Collect decides.
      poll(&ready, 1, timeout_ms);
    } else {
      PollPause(max_block);
    }
    return Collect();
  }

  std::optional<DWORD> ExitCode() {
    // Collect takes and releases the mutex itself, so it has to run before the lock below; the
    // mutex is not recursive.
    if (!Collect()) return std::nullopt;
    std::lock_guard lock(mutex_);
    return exit_code_;
  }

  bool Terminate(UINT exit_code) {
    // Held from the check to the end of the wait, so Collect cannot reap the child in between and
    // leave kill aiming at a reused pid.
    std::lock_guard lock(mutex_);
    if (exited_) return false;
    if (kill(pid_, SIGKILL) != 0) return false;
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // Records the caller's code in place of the signal's own status, which Collect would have
    // turned into 128 + 9 = 137.
    exited_ = true;
    exit_code_ = exit_code;
    return true;
  }

 private:
  bool Collect() {
    std::lock_guard lock(mutex_);
    if (exited_) return true;
    int status = 0;
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    // waitpid gives 0 while the child runs and -1 on an error; both count as not ended.
    if (done != pid_) return false;
    exited_ = true;
    // A normal exit keeps the low 8 bits of its status. Death by a signal becomes 128 plus its
    // number, as shells report it: SIGSEGV (11) gives 139.
    exit_code_ =
        WIFEXITED(status) ? static_cast<DWORD>(WEXITSTATUS(status)) : 128u + static_cast<DWORD>(WTERMSIG(status));
    return true;
  }

  pid_t pid_;
  int pidfd_ = -1;
  // Guards `exited_` and `exit_code_`, and keeps the waitpid and kill calls of this object from
  // overlapping.
  std::mutex mutex_;
  bool exited_ = false;
  DWORD exit_code_ = STILL_ACTIVE;
};

// Waiting consumes nothing: once the child has ended, every later Acquire succeeds at once,
// through either of its handles.
class ProcessHandle final : public KernelObject {
 public:
  explicit ProcessHandle(std::shared_ptr<ChildProcess> child) : child_(std::move(child)) {}
  bool Acquire(std::optional<nanoseconds> max_block) override { return child_->WaitEnded(max_block); }
  ChildProcess& child() { return *child_; }

 private:
  std::shared_ptr<ChildProcess> child_;
};

// WinExec reports failure by values below 32, and 0 stands for errors with no closer match.
UINT WinExecError(int error) {
  switch (error) {
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case ENOEXEC:
      return ERROR_BAD_FORMAT;
    default:
      return 0;
  }
}

HINSTANCE ShellResult(INT_PTR value) {
  return reinterpret_cast<HINSTANCE>(value);
}

bool IsWebAddress(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  for (size_t i = 0; i < colon; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return text.substr(colon + 1, 2) == "//" || EqualsIgnoreCase(text.substr(0, colon), "mailto");
}

HINSTANCE OpenWithOpener(const std::string& target, const fs::path& directory) {
  const char* chosen = std::getenv("ZUN_OPENER");
  // A variable that is set but empty counts as unset.
  const std::string opener = chosen != nullptr && *chosen != '\0' ? chosen : "xdg-open";
  const std::optional<fs::path> program = FindProgram(opener, {});
  if (!program) return ShellResult(SE_ERR_NOASSOC);
  // A document whose name starts with '-' must not read as an option.
  const std::string argument = !target.empty() && target.front() == '-' ? "./" + target : target;
  const Spawned spawned = Spawn(*program, {program->string(), argument}, directory, nullptr);
  if (spawned.pid < 0) return ShellResult(SE_ERR_NOASSOC);
  ReapInBackground(spawned.pid);
  // Values above 32 mean success. This one says that the opener started, not that it could open
  // the target.
  return ShellResult(33);
}

}  // namespace

// On failure returns -1 with errno set. On success the caller owns the child and must wait for it.
pid_t StartProgram(const fs::path& program, const std::vector<std::string>& arguments, int output_fd) {
  const Spawned spawned = Spawn(program, arguments, {}, nullptr, output_fd);
  if (spawned.pid < 0) errno = spawned.error;
  return spawned.pid;
}

}  // namespace zun::win

using zun::win::FindProgram;
using zun::win::Spawn;

BOOL CreateProcess(LPCTSTR application, LPTSTR command_line, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                   LPVOID environment, LPCTSTR directory, LPSTARTUPINFO, LPPROCESS_INFORMATION process_information) {
  std::vector<std::string> arguments = zun::win::SplitCommandLine(command_line != nullptr ? command_line : "");
  const std::string program_name = application != nullptr ? std::string(application)
                                   : arguments.empty()    ? std::string()
                                                          : arguments.front();
  // Serves both as the first folder searched for the program and as the child's current folder.
  const fs::path working = directory != nullptr ? zun::win::HostPath(directory) : fs::path{};
  const std::optional<fs::path> program = FindProgram(program_name, working);
  if (!program) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return FALSE;
  }
  if (arguments.empty()) arguments.push_back(program->string());
  // Argument 0 becomes the resolved host path, whatever name the command line used.
  arguments.front() = program->string();

  std::vector<std::string> variables;
  std::vector<char*> block;
  if (environment != nullptr) {
    // The block is a run of zero-terminated strings closed by an empty one: "A=1\0B=2\0\0" gives
    // two variables.
    for (const char* entry = static_cast<const char*>(environment); *entry != '\0'; entry += std::strlen(entry) + 1)
      variables.emplace_back(entry);
    // Pointers are taken only once `variables` is complete, since a growing vector moves its
    // strings. An empty block still gets its null terminator, so the child starts with no
    // variables instead of inheriting them.
    for (std::string& variable : variables) block.push_back(variable.data());
    block.push_back(nullptr);
  }
  const zun::win::Spawned spawned =
      Spawn(*program, arguments, working, environment != nullptr ? block.data() : nullptr);
  if (spawned.pid < 0) {
    SetLastError(spawned.error == ENOEXEC ? ERROR_BAD_EXE_FORMAT : zun::win::ErrorFromErrno(spawned.error));
    return FALSE;
  }
  auto child = std::make_shared<zun::win::ChildProcess>(spawned.pid);
  if (process_information == nullptr) return TRUE;  // the child is collected when its last handle goes
  // Both handles share one child, so closing one leaves the other usable, and the thread handle is
  // signalled when the process ends.
  process_information->hProcess = zun::win::ToHandle(std::make_unique<zun::win::ProcessHandle>(child));
  process_information->hThread = zun::win::ToHandle(std::make_unique<zun::win::ProcessHandle>(child));
  process_information->dwProcessId = static_cast<DWORD>(spawned.pid);
  process_information->dwThreadId = static_cast<DWORD>(spawned.pid);
  return TRUE;
}

// Does not block: a child that is still running yields STILL_ACTIVE and the call succeeds.
BOOL GetExitCodeProcess(HANDLE process, LPDWORD exit_code) {
  auto* handle = zun::win::FromHandle<zun::win::ProcessHandle>(process);
  if (handle == nullptr || exit_code == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *exit_code = handle->child().ExitCode().value_or(STILL_ACTIVE);
  return TRUE;
}

BOOL TerminateProcess(HANDLE process, UINT exit_code) {
  auto* handle = zun::win::FromHandle<zun::win::ProcessHandle>(process);
  if (handle == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // Also fails for a child already collected, whose recorded exit code stays as it was. On success
  // the child has been reaped, so GetExitCodeProcess returns the new code straight away.
  if (!handle->child().Terminate(exit_code)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return TRUE;
}

UINT WinExec(LPCSTR command_line, UINT) {
  std::vector<std::string> arguments = zun::win::SplitCommandLine(command_line != nullptr ? command_line : "");
  if (arguments.empty()) return ERROR_FILE_NOT_FOUND;
  const std::optional<fs::path> program = FindProgram(arguments.front(), {});
  if (!program) return ERROR_FILE_NOT_FOUND;
  arguments.front() = program->string();
  const zun::win::Spawned spawned = Spawn(*program, arguments, {}, nullptr);
  if (spawned.pid < 0) return zun::win::WinExecError(spawned.error);
  zun::win::ReapInBackground(spawned.pid);
  // Any value above 31 tells the caller that the program started.
  return 33;
}

HINSTANCE ShellExecute(HWND__*, LPCTSTR verb, LPCTSTR file, LPCTSTR parameters, LPCTSTR directory, INT) {
  using zun::win::ShellResult;
  if (file == nullptr || *file == '\0') return ShellResult(SE_ERR_FNF);
  const std::string_view action = verb == nullptr || *verb == '\0' ? "open" : verb;
  const bool open = zun::win::EqualsIgnoreCase(action, "open");
  const bool explore = zun::win::EqualsIgnoreCase(action, "explore");
  if (!open && !explore) return ShellResult(SE_ERR_NOASSOC);

  const fs::path working = directory != nullptr && *directory != '\0' ? zun::win::HostPath(directory) : fs::path{};
  // Tested before the program search, which would take the slashes of an address for folders.
  if (open && zun::win::IsWebAddress(file)) return zun::win::OpenWithOpener(file, working);

  if (open) {
    // `file` is used whole, not split, so a path with spaces needs no quotes; only `parameters`
    // goes through the splitter.
    if (const std::optional<fs::path> program = FindProgram(file, working)) {
      std::vector<std::string> arguments{program->string()};
      for (std::string& argument : zun::win::SplitCommandLine(parameters != nullptr ? parameters : ""))
        arguments.push_back(std::move(argument));
      const zun::win::Spawned spawned = Spawn(*program, arguments, working, nullptr);
      if (spawned.pid >= 0) {
        zun::win::ReapInBackground(spawned.pid);
        return ShellResult(33);
      }
      if (spawned.error != ENOEXEC) return ShellResult(spawned.error == EACCES ? SE_ERR_ACCESSDENIED : SE_ERR_FNF);
      // Not a program after all (an executable bit on a document): open it instead.
    }
  }
  const std::string_view name(file);
  // Index 0 is valid because an empty `file` was turned away at the top.
  const bool rooted = name[0] == '\\' || name[0] == '/' || (name.size() >= 2 && name[1] == ':');
  const fs::path target = rooted || working.empty() ? zun::win::HostPath(name) : zun::win::HostPathUnder(working, name);
  std::error_code ec;
  // Tells a missing file in an existing folder from a folder that is itself missing.
  if (!fs::exists(target, ec)) return ShellResult(fs::exists(target.parent_path(), ec) ? SE_ERR_FNF : SE_ERR_PNF);
  if (explore && !fs::is_directory(target, ec)) return ShellResult(SE_ERR_NOASSOC);
  return zun::win::OpenWithOpener(target.string(), working);
}
