// The device host under its clients' load and faults, as a process of its own:
//   connections   200,000 connect-and-close on the stream socket and 20,000 capture
//                 requests one after another; the host's address-space growth past the
//                 first thousand, and whether it still answers.
//   stalled_peers 20 peers stop halfway through a request (on the property and the
//                 control socket); the slowest answer another client got meanwhile, and
//                 when the stalled peers were dropped.
//   descriptors   the capture socket's connections waiting while the host has no
//                 descriptor left; the host's CPU time, in percent of a core.
//   idle_peers    10 stream peers connected while nothing is tuned; the host's wake-ups a
//                 second.
// A smoke run ($ZUN_BENCH_SMOKE) does a hundredth of the connections and short waits. A
// client gives the host kHostAnswerTime (ks/device_host.h) for each answer, which bounds
// the delays that can be seen.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/process.h"
#include "devicehost/testing/host_process.h"
#include "ks/board_io.h"
#include "ks/capture_device.h"
#include "ks/device_host.h"
#include "win/unix_socket.h"

namespace {

namespace host = zun::devicehost::testing;
using std::chrono::duration;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr double kMegabyte = 1 << 20;

// A device host of its own runtime folder, removed when it goes.
class BenchHost {
 public:
  BenchHost() : runtime_(std::filesystem::temp_directory_path() / ("zun-bench-load-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(runtime_);
    ::setenv("ZUN_RUNTIME_DIR", runtime_.c_str(), 1);
    process_ = std::make_unique<host::HostProcess>(zun::bench::SiblingProgram("devicehost"),
                                                   std::vector<std::string>{"--broadcast", "none"});
  }
  ~BenchHost() {
    process_.reset();
    std::filesystem::remove_all(runtime_);
  }
  bool started() const { return process_->started(); }
  pid_t pid() const { return process_->pid(); }

 private:
  std::filesystem::path runtime_;
  std::unique_ptr<host::HostProcess> process_;
};

bool PropertyAnswered() {
  zun::ks::DeviceHostChannel channel(zun::ks::HostDevice::kCapture);
  BOARDIO_GPIO_BLOCK block{};
  block.Property = {KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_GPIO, KSPROPERTY_TYPE_GET};
  return channel.Property(&block, sizeof(block), &block, sizeof(block)).status == 0;
}

void Settle(pid_t pid, int threads) {
  const auto end = steady_clock::now() + std::chrono::seconds(30);
  while (host::ThreadCount(pid) > threads && steady_clock::now() < end) std::this_thread::sleep_for(milliseconds(10));
}

void BM_Connections(benchmark::State& state) {
  const bool smoke = zun::bench::SmokeRun();
  const int stream_connections = smoke ? 2000 : 200000;
  const int capture_requests = smoke ? 200 : 20000;
  constexpr int kWarmUp = 1000;
  for (auto _ : state) {
    BenchHost bench_host;
    if (!bench_host.started()) return state.SkipWithError("the device host did not start");
    const int threads = host::ThreadCount(bench_host.pid());
    zun::ks::DeviceHostCaptureDevice capture;
    for (int i = 0; i < kWarmUp; ++i) ::close(zun::win::ConnectSocket(zun::ks::DeviceHostStreamPath()));
    Settle(bench_host.pid(), threads);
    const double before = static_cast<double>(host::AddressSpaceBytes(bench_host.pid()));
    int survived = 0;
    for (; survived < stream_connections; ++survived) {
      const int fd = zun::win::ConnectSocket(zun::ks::DeviceHostStreamPath(), zun::ks::HostAnswerDeadline());
      if (fd < 0) break;
      ::close(fd);
    }
    int answered = 0;
    for (int i = 0; i < capture_requests; ++i) answered += capture.SelectInput(0) == 0 ? 1 : 0;
    Settle(bench_host.pid(), threads);
    const double after = static_cast<double>(host::AddressSpaceBytes(bench_host.pid()));
    state.counters["stream_connections"] = survived;
    state.counters["capture_requests_answered"] = answered;
    state.counters["address_space_start_mb"] = before / kMegabyte;
    state.counters["address_space_growth_mb"] = (after - before) / kMegabyte;
    state.counters["still_answering"] = PropertyAnswered() ? 1 : 0;
  }
}
BENCHMARK(BM_Connections)->Iterations(1)->Unit(benchmark::kSecond);

void BM_StalledPeers(benchmark::State& state) {
  constexpr int kStalledRequests = 15;
  constexpr int kStalledLines = 5;
  for (auto _ : state) {
    BenchHost bench_host;
    if (!bench_host.started()) return state.SkipWithError("the device host did not start");
    const zun::ks::wire::Bytes header = zun::ks::EncodeRequestHeader(
        {static_cast<ULONG>(zun::ks::HostDevice::kCapture), sizeof(BOARDIO_GPIO_BLOCK), sizeof(BOARDIO_GPIO_BLOCK)});
    std::vector<int> stalled;
    const auto stalled_at = steady_clock::now();
    for (int i = 0; i < kStalledRequests; ++i) {
      stalled.push_back(zun::win::ConnectSocket(zun::ks::DeviceHostSocketPath()));
      zun::win::SendAll(stalled.back(), header.data(), header.size() / 2);
    }
    for (int i = 0; i < kStalledLines; ++i) {
      stalled.push_back(zun::win::ConnectSocket(zun::ks::DeviceHostControlPath()));
      zun::win::SendAll(stalled.back(), "key 3", 5);
    }
    // Another client asks, on both sockets, for as long as the stalled peers may stall.
    duration<double> worst{};
    int exchanges = 0;
    int unanswered = 0;
    while (steady_clock::now() - stalled_at < milliseconds(1800)) {
      auto start = steady_clock::now();
      unanswered += PropertyAnswered() ? 0 : 1;
      worst = std::max<duration<double>>(worst, steady_clock::now() - start);
      start = steady_clock::now();
      unanswered += host::Control("key 35") == "ok" ? 0 : 1;
      worst = std::max<duration<double>>(worst, steady_clock::now() - start);
      exchanges += 2;
    }
    duration<double> first_drop{1e9}, last_drop{};
    for (const int fd : stalled) {
      pollfd hangup{fd, POLLIN | POLLRDHUP, 0};
      ::poll(&hangup, 1, 10000);
      const duration<double> at = steady_clock::now() - stalled_at;
      first_drop = std::min(first_drop, at);
      last_drop = std::max(last_drop, at);
      ::close(fd);
    }
    state.counters["exchanges"] = exchanges;
    state.counters["unanswered"] = unanswered;
    state.counters["worst_delay_ms"] = worst.count() * 1000;
    state.counters["stalled_dropped_from_s"] = first_drop.count();
    state.counters["stalled_dropped_until_s"] = last_drop.count();
  }
}
BENCHMARK(BM_StalledPeers)->Iterations(1)->Unit(benchmark::kSecond);

void BM_Descriptors(benchmark::State& state) {
  const milliseconds measured(zun::bench::SmokeRun() ? 300 : 1500);
  for (auto _ : state) {
    BenchHost bench_host;
    if (!bench_host.started()) return state.SkipWithError("the device host did not start");
    rlimit original{};
    ::prlimit(bench_host.pid(), RLIMIT_NOFILE, nullptr, &original);
    const rlimit few{static_cast<rlim_t>(host::OpenDescriptors(bench_host.pid()) + 2), original.rlim_max};
    if (::prlimit(bench_host.pid(), RLIMIT_NOFILE, &few, nullptr) != 0) return state.SkipWithError("prlimit");
    std::vector<int> waiting;
    for (int i = 0; i < 6; ++i) waiting.push_back(zun::win::ConnectSocket(zun::ks::DeviceHostCapturePath()));
    std::this_thread::sleep_for(milliseconds(100));
    const double cpu_before = host::CpuSeconds(bench_host.pid());
    const auto start = steady_clock::now();
    std::this_thread::sleep_for(measured);
    const double cpu = host::CpuSeconds(bench_host.pid()) - cpu_before;
    state.counters["host_cpu_percent"] = cpu / duration<double>(steady_clock::now() - start).count() * 100;
    for (const int fd : waiting) ::close(fd);
  }
}
BENCHMARK(BM_Descriptors)->Iterations(1)->Unit(benchmark::kSecond);

void BM_IdlePeers(benchmark::State& state) {
  constexpr int kPeers = 10;
  const milliseconds measured(zun::bench::SmokeRun() ? 500 : 5000);
  for (auto _ : state) {
    BenchHost bench_host;
    if (!bench_host.started()) return state.SkipWithError("the device host did not start");
    std::vector<int> peers;
    for (int i = 0; i < kPeers; ++i) peers.push_back(zun::win::ConnectSocket(zun::ks::DeviceHostStreamPath()));
    std::this_thread::sleep_for(milliseconds(300));
    const std::uint64_t before = host::Wakeups(bench_host.pid());
    const auto start = steady_clock::now();
    std::this_thread::sleep_for(measured);
    const double wakeups = static_cast<double>(host::Wakeups(bench_host.pid()) - before);
    state.counters["wakeups_per_second"] = wakeups / duration<double>(steady_clock::now() - start).count();
    for (const int fd : peers) ::close(fd);
  }
}
BENCHMARK(BM_IdlePeers)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
