// The device host as its tests and benchmarks run it: a process of its own, started with
// options and stopped with SIGTERM, that ends with the test that started it; its control
// socket, and what the system counts of a process (CPU time, wake-ups, address space, open
// descriptors).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zun::devicehost::testing {

class HostProcess {
 public:
  // Starts `program` with `options` and waits until it prints "ready"; started() says
  // whether it did. The host is killed when the thread that constructs this ends, however
  // it ends (a crash, an abort), so construct it on the thread that runs the test.
  HostProcess(const std::filesystem::path& program, std::vector<std::string> options);
  ~HostProcess() { Stop(); }
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  bool started() const { return started_; }
  pid_t pid() const { return pid_; }
  // Asks the host to stop (SIGTERM) and waits for it; its exit status, -1 when it did not
  // exit normally or had already been waited for.
  int Stop();
  // Waits for the host to end by itself; its exit status as Stop's.
  int Wait();

 private:
  pid_t pid_ = -1;
  bool started_ = false;
};

// The host's answer to one control line ("ok", "error ..."; ks::ControlHost), "no host"
// when no host answers on its control socket.
std::string Control(const std::string& line);

// CPU time (user and system) the process `pid` has used, in seconds.
double CpuSeconds(pid_t pid);
// How often the threads of `pid` have been woken: their context switches, voluntary and
// not, added up over the threads alive now.
std::uint64_t Wakeups(pid_t pid);
// The process's address space (mapped virtual memory), in bytes.
std::uint64_t AddressSpaceBytes(pid_t pid);
// The descriptors the process holds open.
int OpenDescriptors(pid_t pid);
// The threads the process runs.
int ThreadCount(pid_t pid);

}  // namespace zun::devicehost::testing
