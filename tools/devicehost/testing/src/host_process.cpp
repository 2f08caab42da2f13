#include "devicehost/testing/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "ks/device_host.h"

namespace zun::devicehost::testing {
namespace {

// The value of `key` ("voluntary_ctxt_switches:") in a /proc status file; 0 when absent.
std::uint64_t StatusField(const std::filesystem::path& status, const std::string& key) {
  std::ifstream in(status);
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size(), key) == 0) return std::stoull(line.substr(key.size()));
  }
  return 0;
}

std::filesystem::path ProcFolder(pid_t pid) {
  return std::filesystem::path("/proc") / std::to_string(pid);
}

int EntriesIn(const std::filesystem::path& folder) {
  int count = 0;
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(folder, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count;
}

// Starts `arguments` (argument 0 is `program`) with its standard output on `output_fd`, as a
// child the kernel kills when the thread that started it ends. A test that dies (a failed
// assertion's abort, a sanitizer's report) so takes its host with it: a host left running
// would hold the test's standard error open, and the test runner waits for that to end.
// The platform's way to start programs cannot ask for that, so the child is forked here.
pid_t StartTiedToThisThread(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                            int output_fd) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigset_t no_signals;
  sigemptyset(&no_signals);
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child != 0) return child;
  // The child calls only what is safe between fork and exec in a threaded program. It ends
  // at once when its parent has ended before it asked to follow it.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(127);
  if (::dup2(output_fd, STDOUT_FILENO) < 0) ::_exit(127);
  // The host starts with no signal blocked or ignored, whatever the test did with its own.
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &default_action, nullptr);
  ::sigprocmask(SIG_SETMASK, &no_signals, nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

}  // namespace

HostProcess::HostProcess(const std::filesystem::path& program, std::vector<std::string> options) {
  // The host's standard output is the pipe's writing end; no other child inherits it.
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  options.insert(options.begin(), program.string());
  pid_ = StartTiedToThisThread(program, options, out[1]);
  ::close(out[1]);
  char ready[16] = {};
  started_ = pid_ > 0 && ::read(out[0], ready, sizeof(ready) - 1) > 0 && std::string(ready) == "ready\n";
  ::close(out[0]);
}

int HostProcess::Stop() {
  if (pid_ <= 0) return -1;
  ::kill(pid_, SIGTERM);
  return Wait();
}

int HostProcess::Wait() {
  if (pid_ <= 0) return -1;
  int status = 0;
  const pid_t waited = ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return waited > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Control(const std::string& line) {
  return ks::ControlHost(line).value_or("no host");
}

double CpuSeconds(pid_t pid) {
  std::ifstream stat(ProcFolder(pid) / "stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return 0;
  // After the name: state (field 3) ... utime (14), stime (15), in clock ticks.
  std::istringstream fields(text.substr(name_end + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

std::uint64_t Wakeups(pid_t pid) {
  std::uint64_t total = 0;
  std::error_code error;
  for (auto task = std::filesystem::directory_iterator(ProcFolder(pid) / "task", error);
       !error && task != std::filesystem::directory_iterator(); task.increment(error)) {
    total += StatusField(task->path() / "status", "voluntary_ctxt_switches:") +
             StatusField(task->path() / "status", "nonvoluntary_ctxt_switches:");
  }
  return total;
}

std::uint64_t AddressSpaceBytes(pid_t pid) {
  return StatusField(ProcFolder(pid) / "status", "VmSize:") * 1024;
}

int OpenDescriptors(pid_t pid) {
  return EntriesIn(ProcFolder(pid) / "fd");
}

int ThreadCount(pid_t pid) {
  return EntriesIn(ProcFolder(pid) / "task");
}

}  // namespace zun::devicehost::testing
