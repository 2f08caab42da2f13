// The program list of a multiplex the simulated card plays without end, scanned again and
// again as the TV program scans a channel: the transport-stream capture filter into the
// demultiplexer, a Reset, then GetProgramList polled until the scan completes. Whatever
// moment of the looped stream a scan joins, the list is the PAT's.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "com/factory.h"
#include "com/ptr.h"
#include "com/task_memory.h"
#include "demux_filter.h"
#include "media/graph.h"
#include "media/guids.h"
#include "media/interfaces.h"
#include "tunelink/tunelink.h"
#include "win/clock.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

extern char** environ;

namespace zun::demux {
namespace {

using zun::com::ComPtr;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

constexpr int kFrequencyKhz = 474000;
constexpr int kServices = 7;
constexpr int kRuns = 20;
constexpr int kFirstPmtPid = 0x1000;  // ffmpeg's PMT PIDs, one per program in order
// Each PMT is kept on its turn in this many of ffmpeg's table repetitions (there and at the
// repetition after, as the card's loop keeps only the units of a PID that another unit
// follows), the programs' turns spread over them, as a broadcaster spreads its PMTs over
// the multiplex.
constexpr int kPmtTurns = 35;
constexpr int kTurnStep = 5;

int ProgramNumber(int service) {
  return 600 - 10 * service;
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ffmpeg's multiplex of seven services with each PMT sent only on its turn, the counters
// of every PMT PID renumbered so that they run on.
fs::path MakeSevenServices() {
  const fs::path made = zun::testing::ScratchDir() / "seven_made.ts";
  std::string command = "ffmpeg -v error -y";
  for (int i = 0; i < kServices; ++i) {
    command += " -f lavfi -i testsrc=size=176x144:rate=25:duration=3 -f lavfi -i sine=frequency=" +
               std::to_string(300 + 50 * i) + ":duration=3";
  }
  for (int i = 0; i < 2 * kServices; ++i) command += " -map " + std::to_string(i);
  command += " -c:v mpeg2video -g 12 -c:a mp2 -b:a 64k";
  for (int i = 0; i < kServices; ++i) {
    command += " -program program_num=" + std::to_string(ProgramNumber(i)) + ":title=Service" + std::to_string(i) +
               ":st=" + std::to_string(2 * i) + ":st=" + std::to_string(2 * i + 1);
  }
  command += " '" + made.string() + "' </dev/null";
  EXPECT_EQ(zun::testing::RunCommandStatus(command).status, 0) << command;
  const Bytes stream = ReadFile(made);
  Bytes spread;
  std::map<int, int> seen, counter;
  for (std::size_t at = 0; at + kTsPacketSize <= stream.size(); at += kTsPacketSize) {
    Bytes packet(stream.begin() + static_cast<std::ptrdiff_t>(at),
                 stream.begin() + static_cast<std::ptrdiff_t>(at + kTsPacketSize));
    const int pid = ParseTsHeader(packet.data()).pid;
    const int service = pid - kFirstPmtPid;
    if (service >= 0 && service < kServices) {
      const int turn = seen[pid]++ % kPmtTurns - service * kTurnStep;
      if (turn != 0 && turn != 1) continue;
      packet[3] = static_cast<std::uint8_t>((packet[3] & 0xF0) | (counter[pid]++ & 0x0F));
    }
    spread.insert(spread.end(), packet.begin(), packet.end());
  }
  const fs::path out = zun::testing::ScratchDir() / "seven.ts";
  std::ofstream(out, std::ios::binary)
      .write(reinterpret_cast<const char*>(spread.data()), static_cast<std::streamsize>(spread.size()));
  return out;
}

class CardScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg makes the multiplex";
    const fs::path stream = MakeSevenServices();
    ASSERT_NO_FATAL_FAILURE(StartHost(stream));
    CoInitialize(nullptr);
    ASSERT_EQ(DVBT_InitialTunelink(), 1);
    ASSERT_EQ(DVBT_INIT_IO(), 1);
    tuned_ = true;
    DVBT_ResetTuner();
    DVBT_SetChannelParams(0, 0, TUNELINK_BANDWIDTH_8MHZ, TUNELINK_INVERSION_AUTOMATIC);
    DVBT_SetTuningValue(kFrequencyKhz);
    for (int poll = 0; poll < 100 && DVBT_AcquisitionTask() == 0; ++poll) Sleep(10);
  }
  void TearDown() override {
    if (tuned_) {
      DVBT_FREE_IO();
      DVBT_FreeLibrary(0);
      DVBT_FreeLibrary(1);
      CoUninitialize();
    }
    if (host_ > 0) {
      ::kill(host_, SIGTERM);
      int status = 0;
      ::waitpid(host_, &status, 0);
    }
  }

  // The device host with the card playing `stream` on the test's frequency.
  void StartHost(const fs::path& stream) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<std::string> arguments = {zun::testing::ProgramPath("devicehost").string(), "--virtual-clock",
                                          "--stream", std::to_string(kFrequencyKhz) + "=" + stream.string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&host_, argv[0], &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    char ready[16] = {};
    ASSERT_GT(::read(out[0], ready, sizeof(ready) - 1), 0);
    ::close(out[0]);
    ASSERT_STREQ(ready, "ready\n");
  }

  pid_t host_ = -1;
  bool tuned_ = false;
};

ComPtr<IBaseFilter> TsCapture() {
  ComPtr<IBaseFilter> filter;
  ComPtr<ICreateDevEnum> enumerator;
  if (CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                       enumerator.PutVoid()) != S_OK) {
    return filter;
  }
  ComPtr<IEnumMoniker> monikers;
  if (enumerator->CreateClassEnumerator(KSCATEGORY_CAPTURE, monikers.Put(), 0) != S_OK) return filter;
  ComPtr<IMoniker> moniker;
  while (!filter && monikers->Next(1, moniker.Put(), nullptr) == S_OK) {
    wchar_t* name = nullptr;
    if (moniker->ReadProperty(L"FriendlyName", &name) != S_OK) continue;
    const bool wanted = std::wstring(name) == L"Quillorex Transport Stream Capture";
    CoTaskMemFree(name);
    if (wanted) moniker->BindToObject(IID_IBaseFilter, filter.PutVoid());
  }
  return filter;
}

ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
  ComPtr<IEnumPins> pins;
  filter->EnumPins(pins.Put());
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
    PIN_DIRECTION direction;
    pin->QueryDirection(&direction);
    if (direction == wanted) return pin;
  }
  return {};
}

struct Listed {
  int index;
  int program_number;
  std::string name;
  bool operator==(const Listed&) const = default;
};

// One channel scan: the graph runs, the list is reset and polled every 10 ms.
std::vector<Listed> ScanOnce() {
  std::vector<Listed> listed;
  ComPtr<IBaseFilter> capture = TsCapture();
  EXPECT_TRUE(capture);
  if (!capture) return listed;
  ComPtr<IGraphBuilder> graph;
  EXPECT_EQ(zun::media::CreateFilterGraph(graph.Put()), S_OK);
  HRESULT result = S_OK;
  ComPtr<IBaseFilter> demux;
  CZunFilter::CreateInstance(nullptr, &result)->NonDelegatingQueryInterface(IID_IBaseFilter, demux.PutVoid());
  EXPECT_EQ(graph->AddFilter(capture.Get(), L"Capture"), S_OK);
  EXPECT_EQ(graph->AddFilter(demux.Get(), kFilterName), S_OK);
  EXPECT_EQ(graph->ConnectDirect(FirstPin(capture.Get(), PINDIR_OUTPUT).Get(),
                                 FirstPin(demux.Get(), PINDIR_INPUT).Get(), nullptr),
            S_OK);
  ComPtr<IZunDemux> control = demux.As<IZunDemux>();
  control->SetAutoSelect(0);
  EXPECT_EQ(graph.As<IMediaControl>()->Run(), S_OK);
  control->Reset();
  const DemuxProgramList* list = nullptr;
  for (int poll = 0; poll < 8000 && (list = control->GetProgramList()) == nullptr; ++poll) Sleep(10);
  if (list != nullptr) {
    for (const DemuxProgram* p = list->head; p != nullptr; p = p->next) {
      listed.push_back({p->index, p->mpegProgramNumber, std::string(p->name, strnlen(p->name, sizeof(p->name)))});
    }
  }
  graph.As<IMediaControl>()->Stop();
  return listed;
}

TEST_F(CardScanTest, EveryScanOfALoopedMultiplexListsThePatsServicesInOrder) {
  std::vector<Listed> expected;
  for (int i = 0; i < kServices; ++i) expected.push_back({i + 1, ProgramNumber(i), "Service" + std::to_string(i)});
  for (int run = 0; run < kRuns; ++run) {
    EXPECT_EQ(ScanOnce(), expected) << "run " << run;
  }
}

}  // namespace
}  // namespace zun::demux
