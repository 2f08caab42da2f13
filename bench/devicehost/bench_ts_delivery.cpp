// The data path of the card's transport stream: the device host, on a virtual clock, plays
// a capture (at its own rate) on a 31.67 Mbit/s multiplex (8 MHz, 8k, 64-QAM, 7/8, 1/32) to
// the transport-stream capture filter of this process, which delivers it into a null sink.
// Reported: how many times faster than real time the stream arrives, with no packet lost,
// and the device host's CPU time per Mbit/s carried (CPU seconds per second, in percent of
// one core, for each Mbit/s of stream delivered in real time).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bench/process.h"
#include "com/factory.h"
#include "com/ptr.h"
#include "com/task_memory.h"
#include "devicehost/testing/host_process.h"
#include "ks/device_host.h"
#include "ks/ts_capture.h"
#include "media/graph.h"
#include "media/guids.h"
#include "media/null_sinks.h"
#include "sim/transmitter/looped_stream.h"
#include "systems/ts_packet.h"
#include "tunelink/tunelink.h"
#include "win/clock.h"

namespace {

namespace host = zun::devicehost::testing;

constexpr long long kBytesPerRun = 256ll << 20;
constexpr int kVideoPid = 0x1000;  // the first program's video in the shipped broadcast
constexpr CLSID CLSID_BenchSink = zun::com::MakeGuid("{7D2E1F55-3B80-4E4C-AF62-9D1E3E8B5C2A}");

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
  const std::string capture = std::string(ZUN_TESTDATA_DIR) + "/streams/sd-mpeg2-mp2.ts";
  const std::string stream = "474000=" + capture;
  // The capture goes on air at its own rate.
  std::ifstream file(capture, std::ios::binary);
  const double bit_rate =
      zun::sim::LoopedStream({std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()}).BitRate();
  auto host_process = std::make_unique<host::HostProcess>(
      zun::bench::SiblingProgram("devicehost"), std::vector<std::string>{"--virtual-clock", "--stream", stream});
  if (!host_process->started()) return state.SkipWithError("the device host did not start");
  const pid_t host_pid = host_process->pid();
  host::Control("multiplex 474000 code-rate 4");  // 7/8: 31.67 Mbit/s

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
    int next_counter = 0;
    bool counters_known = false;
    sink->SetSampleHook([&](IMediaSample* sample) {
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      const long length = sample->GetActualDataLength();
      // Lost packets show as a break in the counters of the stream's video PID.
      for (long at = 0; at + 188 <= length; at += 188) {
        const BYTE* packet = data + at;
        const zun::systems::TsHeader header = zun::systems::ParseTsHeader(packet);
        // Only packets with a payload count the continuity counter up.
        if (header.pid != kVideoPid || (header.adaptation_control & zun::systems::kAfcPayloadOnly) == 0) continue;
        if (counters_known && header.continuity != next_counter) ++lost_packets;
        next_counter = zun::systems::NextContinuity(header.continuity);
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
    const double cpu_before = host::CpuSeconds(host_pid);
    const auto start = std::chrono::steady_clock::now();
    control->Run();
    {
      std::unique_lock lock(mutex);
      done.wait(lock, [&] { return bytes >= kBytesPerRun; });
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    control->Stop();
    const double cpu = host::CpuSeconds(host_pid) - cpu_before;
    const double stream_seconds = static_cast<double>(bytes) * 8 / bit_rate;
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
  host_process.reset();
  std::filesystem::remove_all(runtime);
}
BENCHMARK(BM_DeliverMultiplex)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
