// The data path of the card's transport stream: the device host, on a virtual clock, plays
// a 31.67 Mbit/s multiplex (8 MHz, 8k, 64-QAM, 7/8, 1/32) to the transport-stream capture
// filter of this process, which delivers it into a null sink. Reported: how many times
// faster than real time the multiplex arrives, with no packet lost, and the device host's
// CPU time per Mbit/s carried (CPU seconds per second, in percent of one core, for each
// Mbit/s of stream delivered in real time).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "bench/process.h"
#include "com/factory.h"
#include "com/ptr.h"
#include "com/task_memory.h"
#include "ks/device_host.h"
#include "ks/ts_capture.h"
#include "media/graph.h"
#include "media/guids.h"
#include "media/null_sinks.h"
#include "tunelink/tunelink.h"
#include "win/clock.h"
#include "win/unix_socket.h"

extern char** environ;

namespace {

constexpr double kMultiplexBitRate = 31.668e6;
constexpr long long kBytesPerRun = 256ll << 20;
constexpr CLSID CLSID_BenchSink = zun::com::MakeGuid("{7D2E1F55-3B80-4E4C-AF62-9D1E3E8B5C2A}");

std::string Control(const std::string& line) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, zun::ks::DeviceHostControlPath().c_str());
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return "no host";
  }
  const std::string request = line + "\n";
  zun::win::SendAll(fd, request.data(), request.size());
  std::string answer;
  char c;
  while (::recv(fd, &c, 1, 0) == 1 && c != '\n') answer += c;
  ::close(fd);
  return answer;
}

double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long user = 0, system = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) user = std::stoull(field);
    if (i == 15) system = std::stoull(field);
  }
  return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

zun::com::ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
  zun::com::ComPtr<IEnumPins> pins;
  filter->EnumPins(pins.Put());
  zun::com::ComPtr<IPin> pin;
  while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
    PIN_DIRECTION direction;
    pin->QueryDirection(&direction);
    if (direction == wanted) return pin;
  }
  return {};
}

void BM_DeliverMultiplex(benchmark::State& state) {
  const auto runtime = std::filesystem::temp_directory_path() / ("zun-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(runtime);
  ::setenv("ZUN_RUNTIME_DIR", runtime.c_str(), 1);
  const std::string host_program = zun::bench::SiblingProgram("devicehost").string();
  const std::string stream = "474000=" + std::string(ZUN_TESTDATA_DIR) + "/streams/sd-mpeg2-mp2.ts";
  const char* argv[] = {host_program.c_str(), "--virtual-clock", "--stream", stream.c_str(), nullptr};
  int out[2];
  if (::pipe(out) != 0) return state.SkipWithError("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  pid_t host = -1;
  if (posix_spawn(&host, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
    return state.SkipWithError("no device host");
  }
  ::close(out[1]);
  char ready[16] = {};
  if (::read(out[0], ready, sizeof ready - 1) <= 0) return state.SkipWithError("the host did not start");
  ::close(out[0]);
  Control("multiplex 474000 code-rate 4");  // 7/8: 31.67 Mbit/s

  CoInitialize(nullptr);
  DVBT_InitialTunelink();
  DVBT_INIT_IO();
  DVBT_SetChannelParams(0, 0, TUNELINK_BANDWIDTH_8MHZ, TUNELINK_INVERSION_AUTOMATIC);
  DVBT_SetTuningValue(474000);
  for (int poll = 0; poll < 100 && DVBT_AcquisitionTask() == 0; ++poll) Sleep(10);

  double factor = 0, cpu_per_mbit = 0, lost_packets = 0;
  for (auto _ : state) {
    zun::com::ComPtr<IGraphBuilder> graph;
    zun::media::CreateFilterGraph(graph.Put());
    zun::com::ComPtr<IBaseFilter> capture;
    zun::com::ComPtr<IUnknown> unknown = zun::com::Adopt(zun::ks::CreateTsCaptureFilter(
        std::make_shared<zun::ks::DeviceHostChannel>(zun::ks::HostDevice::kTransportStream),
        zun::ks::DeviceHostStreamPath()));
    unknown.As(&capture);
    zun::com::ComPtr<CNullSink> sink(new CNullSink(CLSID_BenchSink, L"Sink", MEDIATYPE_Stream, nullptr));
    std::mutex mutex;
    std::condition_variable done;
    long long bytes = 0;
    std::uint8_t next_counter = 0;
    bool counters_known = false;
    sink->SetSampleHook([&](IMediaSample* sample) {
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      const long length = sample->GetActualDataLength();
      // Lost packets show as a break in the counters of the stream's video PID.
      for (long at = 0; at + 188 <= length; at += 188) {
        const BYTE* packet = data + at;
        if (((packet[1] & 0x1F) << 8 | packet[2]) != 0x1000 || (packet[3] & 0x10) == 0) continue;
        if (counters_known && (packet[3] & 0x0F) != next_counter) ++lost_packets;
        next_counter = static_cast<std::uint8_t>((packet[3] + 1) & 0x0F);
        counters_known = true;
      }
      std::lock_guard lock(mutex);
      bytes += length;
      if (bytes >= kBytesPerRun) done.notify_all();
    });
    graph->AddFilter(capture.Get(), L"Capture");
    graph->AddFilter(sink.Get(), L"Sink");
    graph->ConnectDirect(FirstPin(capture.Get(), PINDIR_OUTPUT).Get(), FirstPin(sink.Get(), PINDIR_INPUT).Get(),
                         nullptr);
    zun::com::ComPtr<IMediaControl> control = graph.As<IMediaControl>();
    const double cpu_before = CpuSeconds(host);
    const auto start = std::chrono::steady_clock::now();
    control->Run();
    {
      std::unique_lock lock(mutex);
      done.wait(lock, [&] { return bytes >= kBytesPerRun; });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    control->Stop();
    const double cpu = CpuSeconds(host) - cpu_before;
    const double stream_seconds = static_cast<double>(bytes) * 8 / kMultiplexBitRate;
    factor = stream_seconds / seconds;
    const double mbit_per_second = static_cast<double>(bytes) * 8 / 1e6 / seconds;
    cpu_per_mbit = cpu / seconds * 100 / mbit_per_second;
    state.SetIterationTime(seconds);
    state.SetBytesProcessed(state.bytes_processed() + bytes);
  }
  state.counters["times_real_time"] = factor;
  state.counters["host_cpu_percent_per_mbit"] = cpu_per_mbit;
  state.counters["lost_packets"] = lost_packets;
  DVBT_FREE_IO();
  DVBT_FreeLibrary(0);
  DVBT_FreeLibrary(1);
  ::kill(host, SIGTERM);
  int status = 0;
  ::waitpid(host, &status, 0);
  std::filesystem::remove_all(runtime);
}
BENCHMARK(BM_DeliverMultiplex)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
