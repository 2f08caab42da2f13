#include "devicehost/testing/host_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "ks/device_host.h"
#include "win/process.h"
#include "win/unix_socket.h"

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

}  // namespace

HostProcess::HostProcess(const std::filesystem::path& program, std::vector<std::string> options) {
  // The host's standard output is the pipe's writing end; no other child inherits it.
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return;
  options.insert(options.begin(), program.string());
  pid_ = win::StartProgram(program, options, out[1]);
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
  const win::SocketDeadline deadline = ks::HostAnswerDeadline();
  const int fd = win::ConnectSocket(ks::DeviceHostControlPath(), deadline);
  if (fd < 0) return "no host";
  const std::string request = line + "\n";
  std::string answer;
  if (win::SendAll(fd, request.data(), request.size(), deadline)) {
    char c;
    while (win::ReceiveAll(fd, &c, 1, deadline) && c != '\n') answer += c;
  }
  ::close(fd);
  return answer;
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
