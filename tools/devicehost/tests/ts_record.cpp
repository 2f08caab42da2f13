// A program as a user starts it, for the tests: it tunes the card through the Tunelink
// front part, runs a graph of the transport-stream capture filter (found by its friendly
// name in the device enumerator) into a sink, and writes what arrives to standard output.
//   devicehost_ts_record <frequency_khz> <packets> [timeout_ms]
// Stops after <packets> transport packets (exit 0) or when the time-out of real time has
// passed first (exit 1; what arrived until then is written).
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "com/factory.h"
#include "com/ptr.h"
#include "com/task_memory.h"
#include "media/graph.h"
#include "media/guids.h"
#include "media/interfaces.h"
#include "media/null_sinks.h"
#include "tunelink/tune_and_lock.h"
#include "tunelink/tunelink.h"
#include "win/clock.h"

namespace {

constexpr long kPacketBytes = 188;
constexpr CLSID CLSID_StreamRecorder = zun::com::MakeGuid("{6B1C0E44-2A7F-4D3B-9E51-8C0F2D7A4B19}");

zun::com::ComPtr<IBaseFilter> FindTsCapture() {
  zun::com::ComPtr<IBaseFilter> filter;
  zun::com::ComPtr<ICreateDevEnum> enumerator;
  if (CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                       enumerator.PutVoid()) != S_OK) {
    return filter;
  }
  zun::com::ComPtr<IEnumMoniker> monikers;
  if (enumerator->CreateClassEnumerator(KSCATEGORY_CAPTURE, monikers.Put(), 0) != S_OK) return filter;
  zun::com::ComPtr<IMoniker> moniker;
  while (!filter && monikers->Next(1, moniker.Put(), nullptr) == S_OK) {
    wchar_t* name = nullptr;
    if (moniker->ReadProperty(L"FriendlyName", &name) != S_OK) continue;
    const bool wanted = std::wstring(name) == L"Quillorex Transport Stream Capture";
    CoTaskMemFree(name);
    if (wanted) moniker->BindToObject(IID_IBaseFilter, filter.PutVoid());
  }
  return filter;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const auto frequency_khz = static_cast<ULONG>(std::strtoul(argv[1], nullptr, 10));
  const long long wanted_packets = std::atoll(argv[2]);
  const int timeout_ms = argc > 3 ? std::atoi(argv[3]) : 60000;
  CoInitialize(nullptr);

  if (DVBT_InitialTunelink() != 1 || DVBT_INIT_IO() != 1) return 3;
  // Recorded whether or not the lock came: a test may ask for a multiplex the card cannot
  // receive.
  zun::tunelink::TuneAndWaitForLock(frequency_khz);

  int result = 1;
  {
    zun::com::ComPtr<IBaseFilter> capture = FindTsCapture();
    if (!capture) return 4;
    zun::com::ComPtr<IGraphBuilder> graph;
    zun::media::CreateFilterGraph(graph.Put());
    zun::com::ComPtr<CNullSink> sink(new CNullSink(CLSID_StreamRecorder, L"Recorder", MEDIATYPE_Stream, nullptr));
    std::mutex mutex;
    std::condition_variable enough;
    long long packets = 0;
    sink->SetSampleHook([&](IMediaSample* sample) {
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      const long length = sample->GetActualDataLength();
      std::lock_guard lock(mutex);
      const long long room = (wanted_packets - packets) * kPacketBytes;
      const long write = static_cast<long>(std::min<long long>(room, length));
      if (write > 0) std::fwrite(data, 1, static_cast<std::size_t>(write), stdout);
      packets += write / kPacketBytes;
      if (packets >= wanted_packets) enough.notify_all();
    });
    graph->AddFilter(capture.Get(), L"Capture");
    graph->AddFilter(sink.Get(), L"Recorder");
    if (graph->ConnectDirect(FirstPin(capture.Get(), PINDIR_OUTPUT).Get(), FirstPin(sink.Get(), PINDIR_INPUT).Get(),
                             nullptr) != S_OK) {
      return 5;
    }
    zun::com::ComPtr<IMediaControl> control = graph.As<IMediaControl>();
    control->Run();
    {
      std::unique_lock lock(mutex);
      if (enough.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return packets >= wanted_packets; })) {
        result = 0;
      }
    }
    control->Stop();
    std::fflush(stdout);
  }
  DVBT_FREE_IO();
  DVBT_FreeLibrary(0);
  DVBT_FreeLibrary(1);
  CoUninitialize();
  return result;
}
