// The device host as its clients meet it: a program started by the test, reached over
// its sockets from this process and from client processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "com/factory.h"
#include "com/ptr.h"
#include "com/task_memory.h"
#include "devicehost/testing/host_process.h"
#include "ks/board_io.h"
#include "ks/capture_device.h"
#include "ks/device_entries.h"
#include "ks/device_host.h"
#include "ks/ks_proxy.h"
#include "ks/video_structures.h"
#include "media/capture_interfaces.h"
#include "media/graph.h"
#include "media/guids.h"
#include "media/interfaces.h"
#include "media/media_type.h"
#include "media/null_sinks.h"
#include "sim/chip/video_source.h"
#include "sim/transmitter/looped_stream.h"
#include "sim/transmitter/transmitter.h"
#include "systems/adaptation_field.h"
#include "systems/ts_packet.h"
#include "tunelink/type1/microcode.h"
#include "win/unix_socket.h"
#include "zun/testing/made_captures.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace {

using zun::devicehost::testing::HostProcess;

std::string Program(const char* name) {
  return zun::testing::ProgramPath(name).string();
}

// Runs a shell command line; its standard output and exit status.
std::pair<std::string, int> RunShell(const std::string& command) {
  zun::testing::CommandRun run = zun::testing::RunCommandStatus(command);
  return {std::move(run.output), run.status};
}

// Runs a program to its end; its standard output and exit status.
std::pair<std::string, int> RunProgram(std::vector<std::string> arguments) {
  std::string command;
  for (const auto& argument : arguments) command += "'" + argument + "' ";
  return RunShell(command);
}

class DeviceHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartHost({}));
    channel_ = std::make_shared<zun::ks::DeviceHostChannel>(zun::ks::HostDevice::kCapture);
    capture_ = zun::com::Adopt(zun::ks::CreateKsFilter(channel_));
    ASSERT_EQ(capture_.As(&properties_), S_OK);
  }
  void TearDown() override { StopHost(); }

  // Starts the host with `options` and waits for its "ready".
  void StartHost(std::vector<std::string> options) {
    host_ = std::make_unique<HostProcess>(zun::testing::ProgramPath("devicehost"), std::move(options));
    ASSERT_TRUE(host_->started());
  }

  void StopHost() {
    if (host_ == nullptr) return;
    EXPECT_EQ(host_->Stop(), 0);
    host_.reset();
  }

  std::string Control(const std::string& line) { return zun::devicehost::testing::Control(line); }

  template <typename Block>
  HRESULT Set(const GUID& set, ULONG id, Block& block, IKsPropertySet* properties = nullptr) {
    if (properties == nullptr) properties = properties_.Get();
    return properties->Set(set, id, &block, sizeof(block), &block, sizeof(block));
  }
  template <typename Block>
  HRESULT Get(const GUID& set, ULONG id, Block& block, IKsPropertySet* properties = nullptr) {
    if (properties == nullptr) properties = properties_.Get();
    return properties->Get(set, id, &block, sizeof(block), &block, sizeof(block), nullptr);
  }

  std::unique_ptr<HostProcess> host_;
  std::shared_ptr<zun::ks::DeviceHostChannel> channel_;
  zun::com::ComPtr<IUnknown> capture_;
  zun::com::ComPtr<IKsPropertySet> properties_;
};

TEST_F(DeviceHostTest, SocketsAreOwnerOnly) {
  for (const auto& path : {zun::ks::DeviceHostSocketPath(), zun::ks::DeviceHostControlPath()}) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u) << path;
  }
}

TEST_F(DeviceHostTest, PeersOfAnotherUserAreNotServed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  // Past the file mode, the host still checks who is at the other end.
  ASSERT_EQ(::chmod(zun::ks::DeviceHostSocketPath().c_str(), 0666), 0);
  ASSERT_EQ(::chmod(zun::ks::DeviceHostSocketPath().parent_path().c_str(), 0755), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    zun::ks::DeviceHostChannel channel(zun::ks::HostDevice::kCapture);
    BOARDIO_GPIO_BLOCK block{};
    block.Property = {KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_GPIO, KSPROPERTY_TYPE_GET};
    const zun::ks::PropertyReply reply = channel.Property(&block, sizeof(block), &block, sizeof(block));
    ::_exit(reply.status == zun::ks::STATUS_DEVICE_NOT_CONNECTED ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(DeviceHostTest, ASecondHostDoesNotTakeTheSocket) {
  const auto [output, status] = RunProgram({Program("devicehost")});
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(zun::ks::DeviceHostChannel::HostAnswers());
  BOARDIO_GPIO_BLOCK block{};
  EXPECT_EQ(Get(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_GPIO, block), S_OK);
}

TEST_F(DeviceHostTest, BoardIoBlocksThroughTheHost) {
  BOARDIO_REGISTER_BLOCK reg{};
  reg.Command = boardio::kWriteRegister;
  reg.Offset = 0x118;
  reg.WriteValue = 0x00F0;
  ASSERT_EQ(Set(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_REGISTER, reg), S_OK);
  reg.Command = boardio::kReadRegister;
  ASSERT_EQ(Set(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_REGISTER, reg), S_OK);
  BOARDIO_REGISTER_BLOCK stored{};
  ASSERT_EQ(Get(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_REGISTER, stored), S_OK);
  EXPECT_EQ(stored.ReadValue, 0x00F0u);
  reg.Offset = 0x1000;
  EXPECT_EQ(Set(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_REGISTER, reg), E_INVALIDARG);

  // The EEPROM answers on the hardware I2C bus.
  BOARDIO_I2C_BLOCK i2c{};
  i2c.Command = boardio::kI2cHardwareMode;
  i2c.Frequency = 100000;
  ASSERT_EQ(Set(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_I2C, i2c), S_OK);
  i2c.Command = boardio::kI2cHwWrite3;  // word address 5, value 0x3C
  i2c.Address = 0xA0;
  i2c.Data = 5;
  i2c.Data2 = 0x3C;
  ASSERT_EQ(Set(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_I2C, i2c), S_OK);
  i2c.Command = boardio::kI2cHwWrite2;
  i2c.Data = 5;
  ASSERT_EQ(Set(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_I2C, i2c), S_OK);
  i2c.Command = boardio::kI2cSetReadAddress;
  i2c.Address = 0xA1;
  ASSERT_EQ(Set(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_I2C, i2c), S_OK);
  BOARDIO_I2C_BLOCK answer{};
  ASSERT_EQ(Get(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_I2C, answer), S_OK);
  EXPECT_EQ(answer.Status, 0u);
  EXPECT_EQ(answer.Data, 0x3C);
}

TEST_F(DeviceHostTest, TransportStreamRegistersThroughTheHost) {
  auto ts_channel = std::make_shared<zun::ks::DeviceHostChannel>(zun::ks::HostDevice::kTransportStream);
  auto ts_filter = zun::com::Adopt(zun::ks::CreateKsFilter(ts_channel));
  zun::com::ComPtr<IKsPropertySet> ts;
  ASSERT_EQ(ts_filter.As(&ts), S_OK);
  BOARDIO_REGISTER_BLOCK block{};
  block.Command = boardio::kTsWriteRegister;
  block.Offset = 0x40;
  block.WriteValue = 0xCAFE;
  ASSERT_EQ(Set(KSPROPSETID_TsBoardIo, KSPROPERTY_TSBOARDIO_REGISTER, block, ts.Get()), S_OK);
  block.Command = boardio::kTsReadRegister;
  block.WriteValue = 0;
  ASSERT_EQ(Set(KSPROPSETID_TsBoardIo, KSPROPERTY_TSBOARDIO_REGISTER, block, ts.Get()), S_OK);
  BOARDIO_REGISTER_BLOCK stored{};
  ASSERT_EQ(Get(KSPROPSETID_TsBoardIo, KSPROPERTY_TSBOARDIO_REGISTER, stored, ts.Get()), S_OK);
  EXPECT_EQ(stored.ReadValue, 0xCAFEu);
  // The board-I/O set belongs to the capture device only.
  EXPECT_EQ(Set(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_REGISTER, block, ts.Get()), HRESULT_FROM_WIN32(1168));
}

TEST_F(DeviceHostTest, TwoClientProcessesSeeOneStoredBlock) {
  const std::string command = std::to_string(boardio::kGpioReady);
  EXPECT_EQ(RunProgram({Program("devicehost_client"), "set-gpio", command, "4321"}).second, 0);
  const auto [output, status] = RunProgram({Program("devicehost_client"), "get-gpio"});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(output, std::string("command=").append(command).append(" value=4321 result=1\n"));
}

TEST_F(DeviceHostTest, ControlCommandsPlayTheCardsOutsideWorld) {
  EXPECT_EQ(Control("key 0x23"), "error unknown command");
  EXPECT_EQ(Control("signal 1 700"), "error line count must be 525 or 625");
  EXPECT_EQ(Control("fault i2c-clock 0"), "ok");
  EXPECT_EQ(Control("key 35"), "ok");
  // The receiver shows the key on GPIO pins 4..7 and 16..19.
  BOARDIO_GPIO_BLOCK block{};
  block.Command = boardio::kReadDataBits;
  block.FirstBit = 4;
  block.LastBit = 7;
  ASSERT_EQ(Set(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_GPIO, block), S_OK);
  EXPECT_EQ(block.BitsRead, 35u & 0xF);
  EXPECT_EQ(Control("signal 1 625"), "ok");
  struct {
    KSPROPERTY property;
    ULONG lines;
    ULONG locked;
  } status{};
  const GUID decoder_set = zun::com::MakeGuid("{C6E13350-30AC-11D0-A18C-00A0C9118956}");
  ASSERT_EQ(properties_->Get(decoder_set, 2, &status, sizeof(status), &status, sizeof(status), nullptr), S_OK);
  EXPECT_EQ(status.locked, 1u);
}

// A client that stops halfway through a request, and one that sends requests but never
// reads its answers, are dropped within the host's deadline; the control socket and the
// other clients are answered meanwhile.
TEST_F(DeviceHostTest, AStalledClientIsDroppedAndTheOthersAreServed) {
  const int halfway = zun::win::ConnectSocket(zun::ks::DeviceHostSocketPath());
  ASSERT_GE(halfway, 0);
  const std::vector<std::uint8_t> header =
      zun::ks::EncodeRequestHeader({static_cast<ULONG>(zun::ks::HostDevice::kCapture), 0, zun::ks::kMaxBufferLength});
  ASSERT_TRUE(zun::win::SendAll(halfway, header.data(), header.size() / 2));

  const int deaf = zun::win::ConnectSocket(zun::ks::DeviceHostSocketPath());
  ASSERT_GE(deaf, 0);
  const int small_buffer = 4096;
  ::setsockopt(deaf, SOL_SOCKET, SO_RCVBUF, &small_buffer, sizeof(small_buffer));
  const std::vector<UCHAR> data(zun::ks::kMaxBufferLength);
  // Requests go out until the host stops taking them (its answers are never read).
  ::fcntl(deaf, F_SETFL, O_NONBLOCK);
  int requests = 0;
  for (; requests < 64; ++requests) {
    if (::send(deaf, header.data(), header.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(header.size())) break;
    if (!zun::win::SendAll(deaf, data.data(), data.size())) break;
  }

  EXPECT_EQ(Control("key 35"), "ok");
  BOARDIO_GPIO_BLOCK block{};
  block.Command = boardio::kReadDataBits;
  block.FirstBit = 4;
  block.LastBit = 7;
  EXPECT_EQ(Set(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_GPIO, block), S_OK);
  EXPECT_EQ(block.BitsRead, 35u & 0xF);
  // Both stalled connections were closed by the host.
  char byte = 0;
  ::fcntl(halfway, F_SETFL, 0);
  EXPECT_EQ(::recv(halfway, &byte, 1, 0), 0);
  ::close(halfway);
  ::close(deaf);
}

TEST_F(DeviceHostTest, RequestsFailCleanlyOnceTheHostIsGone) {
  EXPECT_TRUE(zun::ks::DeviceHostChannel::HostAnswers());
  EXPECT_EQ(Control("quit"), "ok");
  EXPECT_EQ(host_->Wait(), 0);
  host_.reset();
  EXPECT_FALSE(zun::ks::DeviceHostChannel::HostAnswers());
  EXPECT_FALSE(std::filesystem::exists(zun::ks::DeviceHostSocketPath()));
  BOARDIO_GPIO_BLOCK block{};
  EXPECT_EQ(Get(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_GPIO, block), HRESULT_FROM_WIN32(ERROR_NOT_READY));
}

// Whether process `pid` has ended: it is gone, or a zombie its new parent has not collected.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t name_end = text.rfind(')');
  return name_end == std::string::npos || text.compare(name_end + 2, 1, "Z") == 0;
}

TEST(TestsDeviceHost, EndsWithTheTestProcessThatStartedIt) {
  // The starter aborts with its host running; the host shares its standard error. Before the
  // host ended with its test, it held that output open and the run waited out the deadline.
  const zun::testing::CommandRun run = zun::testing::RunCommandStatus(
      "'" + Program("devicehost_starter") + "' '" + Program("devicehost") + "' 2>&1", std::chrono::seconds(30));
  ASSERT_TRUE(run.finished) << "the test process's output stayed open after it died: " << run.output;
  EXPECT_EQ(run.status, 128 + SIGABRT) << run.output;
  const pid_t host = static_cast<pid_t>(std::atoi(run.output.c_str()));
  ASSERT_GT(host, 0) << run.output;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Ended(host) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(Ended(host));
}

// The friendly names of the devices the enumerator lists in `category`.
std::vector<std::wstring> ListedNames(REFCLSID category, zun::com::ComPtr<IBaseFilter>* bound = nullptr) {
  std::vector<std::wstring> names;
  zun::com::ComPtr<ICreateDevEnum> enumerator;
  if (CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                       enumerator.PutVoid()) != S_OK) {
    return names;
  }
  zun::com::ComPtr<IEnumMoniker> monikers;
  if (enumerator->CreateClassEnumerator(category, monikers.Put(), 0) != S_OK) return names;
  zun::com::ComPtr<IMoniker> moniker;
  while (monikers->Next(1, moniker.Put(), nullptr) == S_OK) {
    wchar_t* name = nullptr;
    if (moniker->ReadProperty(L"FriendlyName", &name) == S_OK) {
      names.emplace_back(name);
      CoTaskMemFree(name);
    }
    if (bound != nullptr && !*bound) moniker->BindToObject(IID_IBaseFilter, bound->PutVoid());
  }
  return names;
}

TEST_F(DeviceHostTest, TheEnumeratorListsTheDevicesOnlyWhileTheHostAnswers) {
  zun::com::ComPtr<IBaseFilter> filter;
  EXPECT_EQ(ListedNames(CLSID_VideoInputDeviceCategory, &filter), std::vector<std::wstring>{L"Quillorex Capture"});
  EXPECT_EQ(ListedNames(KSCATEGORY_CAPTURE), std::vector<std::wstring>{L"Quillorex Transport Stream Capture"});
  // The bound filter reaches the driver in the host.
  ASSERT_TRUE(filter);
  zun::com::ComPtr<IKsPropertySet> properties;
  ASSERT_EQ(filter.As(&properties), S_OK);
  BOARDIO_GPIO_BLOCK block{};
  block.Command = boardio::kGpioReady;
  ASSERT_EQ(Set(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_GPIO, block, properties.Get()), S_OK);
  EXPECT_EQ(block.Result, 1u);

  StopHost();
  EXPECT_TRUE(ListedNames(CLSID_VideoInputDeviceCategory).empty());
  EXPECT_TRUE(ListedNames(KSCATEGORY_CAPTURE).empty());
}

// A program started as a user starts it finds the host's card through the enumerator, in
// Portwise, ZunDTV and Tunelink, and tunes a multiplex of the shipped broadcast through
// the card type's demodulator and tuner.
TEST_F(DeviceHostTest, AProgramStartedByTheUserFindsAndTunesTheCard) {
  const auto [output, status] = RunProgram({Program("devicehost_card_user"), "474000"});
  EXPECT_EQ(status, 0) << output;
  EXPECT_EQ(output,
            "portwise init_io=1\n"
            "zundtv hwinit=1 eeprom=1\n"
            "tunelink initial=1 type=2 init_io=1 lock=1 if_offset=0 frequency=474000\n");
  EXPECT_EQ(RunProgram({Program("devicehost_card_user"), "482000"}).second, 1) << "no multiplex on 482 MHz";
}

// The device tool takes the card away from the host and gives it back: in between a
// program finds no card; afterwards it works again.
TEST_F(DeviceHostTest, TheDeviceToolDisablesAndEnablesTheCard) {
  const std::string chip = "PCI\\VEN_109E&DEV_0878";
  EXPECT_EQ(RunProgram({Program("devcon"), "disable", chip}).second, 0);
  EXPECT_NE(RunProgram({Program("devicehost_card_user"), "474000"}).second, 0);
  EXPECT_EQ(RunProgram({Program("devcon"), "enable", chip}).second, 0);
  EXPECT_EQ(RunProgram({Program("devicehost_card_user"), "474000"}).second, 0);
  EXPECT_EQ(RunProgram({Program("devcon"), "enable", "PCI\\VEN_8086&DEV_1234"}).second, 1) << "no such device";
}

TEST_F(DeviceHostTest, AType1CardRunsTheMicrocodeItWasGiven) {
  StopHost();
  namespace type1 = zun::tunelink::type1;
  std::filesystem::current_path(zun::testing::ScratchDir());
  const auto bytes = type1::EncodeMicrocodeFile({{0x0000, {0x0102, 0x0304, 0x0506}}});
  std::ofstream(type1::kMicrocodeFileName, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_NO_FATAL_FAILURE(StartHost({"--card-type", "1", "--microcode", type1::kMicrocodeFileName}));
  // 167 kHz above the multiplex: it locks, and the offset is measured.
  const auto [output, status] = RunProgram({Program("devicehost_card_user"), "474167"});
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("tunelink initial=1 type=1 init_io=1 lock=1 if_offset=-167 frequency=474167\n"),
            std::string::npos)
      << output;
  // Two sessions in a row: the second finds the card the first left in reset.
  EXPECT_EQ(RunProgram({Program("devicehost_card_user"), "522000"}).second, 0);
}

// ---------------------------------------------------------------------------------------
// The card's transport stream: the device host plays a capture on the multiplex of
// 474 MHz; a program tunes through Tunelink and records the filter's output.

constexpr int kStreamKhz = 474000;

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path StreamCapture() {
  return zun::testing::TestData("streams/sd-mpeg2-mp2.ts");
}

// Records `packets` of the card's stream on `khz` into a file; the recorder's exit status.
int Record(int khz, long long packets, const std::filesystem::path& file, int timeout_ms = 60000) {
  const std::string command = "'" + Program("devicehost_ts_record") + "' " + std::to_string(khz) + " " +
                              std::to_string(packets) + " " + std::to_string(timeout_ms) + " > '" + file.string() + "'";
  return zun::testing::RunCommandStatus(command).status;
}

// Where the first packet with a PCR in `received` is in the endless stream: its index in
// `received` and its packet number in the stream; or none.
struct PcrPlace {
  std::size_t received_index;
  std::uint64_t stream_packet;
};
std::optional<PcrPlace> FirstPcrInStream(const zun::sim::LoopedStream& stream,
                                         const std::vector<std::uint8_t>& received) {
  const std::uint64_t n = stream.PacketsPerLoop();
  auto pcr_of = [](const std::uint8_t* packet) -> std::optional<std::uint64_t> {
    const auto field = zun::systems::ParseAdaptationField(packet, zun::systems::ParseTsHeader(packet));
    if (!field || !field->pcr_base) return std::nullopt;
    return zun::systems::Pcr{*field->pcr_base, field->pcr_extension}.Ticks();
  };
  const std::size_t count = received.size() / 188;
  std::size_t first_pcr = 0;
  while (first_pcr < count && !pcr_of(received.data() + first_pcr * 188)) ++first_pcr;
  if (first_pcr == count) return std::nullopt;
  const std::uint64_t pcr = *pcr_of(received.data() + first_pcr * 188);
  std::vector<std::uint8_t> packet(188);
  for (std::uint64_t position = 0; position < n; ++position) {
    stream.Packet(position, packet.data());
    const auto first = pcr_of(packet.data());
    if (!first || *first > pcr || (pcr - *first) % stream.LoopDuration27Mhz() != 0) continue;
    const std::uint64_t at = (pcr - *first) / stream.LoopDuration27Mhz() * n + position;
    stream.Packet(at, packet.data());
    packet[1] = static_cast<std::uint8_t>(packet[1] | (received[first_pcr * 188 + 1] & 0x80));
    if (std::equal(packet.begin(), packet.end(), received.begin() + static_cast<std::ptrdiff_t>(first_pcr * 188))) {
      return PcrPlace{first_pcr, at};
    }
  }
  return std::nullopt;
}

// Where `received` starts in the endless stream when no packet of it was lost: the packet
// number whose packets match it (the transport error bit aside); or none.
std::optional<std::uint64_t> StartInStream(const zun::sim::LoopedStream& stream,
                                           const std::vector<std::uint8_t>& received) {
  const auto place = FirstPcrInStream(stream, received);
  if (!place || place->stream_packet < place->received_index) return std::nullopt;
  const std::uint64_t start = place->stream_packet - place->received_index;
  std::vector<std::uint8_t> packet(188);
  stream.Packet(start, packet.data());
  packet[1] = static_cast<std::uint8_t>(packet[1] | (received[1] & 0x80));
  if (!std::equal(packet.begin(), packet.end(), received.begin())) return std::nullopt;
  return start;
}

class CardStreamTest : public DeviceHostTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(
        StartHost({"--virtual-clock", "--stream", std::to_string(kStreamKhz) + "=" + StreamCapture().string()}));
  }
  const zun::sim::LoopedStream stream_{ReadBytes(StreamCapture())};
};

TEST_F(CardStreamTest, TheTunedMultiplexArrivesWholeFromTheTuneOn) {
  const auto file = zun::testing::ScratchDir() / "recorded.ts";
  const long long packets = 2 * static_cast<long long>(stream_.PacketsPerLoop()) + 500;  // across two loops
  ASSERT_EQ(Record(kStreamKhz, packets, file), 0);
  const std::vector<std::uint8_t> received = ReadBytes(file);
  ASSERT_EQ(received.size(), static_cast<std::size_t>(packets) * 188);
  const auto start = StartInStream(stream_, received);
  ASSERT_TRUE(start) << "the recording is no part of the multiplex's stream";
  std::vector<std::uint8_t> expected;
  stream_.Packets(*start, static_cast<std::size_t>(packets), expected);
  EXPECT_TRUE(expected == received) << "no packet lost, none duplicated, none changed";
}

TEST_F(CardStreamTest, NothingArrivesOffFrequencyOrOffAir) {
  const auto file = zun::testing::ScratchDir() / "nothing.ts";
  EXPECT_EQ(Record(482000, 1, file, 1000), 1);
  EXPECT_TRUE(ReadBytes(file).empty());
  EXPECT_EQ(Control("multiplex 474000 off"), "ok");
  EXPECT_EQ(Record(kStreamKhz, 1, file, 1000), 1);
  EXPECT_TRUE(ReadBytes(file).empty());
  EXPECT_EQ(Control("multiplex 474000 on"), "ok");
  EXPECT_EQ(Record(kStreamKhz, 1, file, 10000), 0);
  EXPECT_EQ(Control("multiplex 123 off"), "error no multiplex on 123 kHz");
  EXPECT_EQ(Control("multiplex 474000 loud"), "error unknown multiplex setting");
}

// A peer that waits while the card receives nothing (its thread asleep) gets the stream
// once a program's tune locks the card.
TEST_F(CardStreamTest, APeerWaitingForReceptionIsWokenByTheTune) {
  const int peer = zun::win::ConnectSocket(zun::ks::DeviceHostStreamPath());
  ASSERT_GE(peer, 0);
  pollfd data{peer, POLLIN, 0};
  EXPECT_EQ(::poll(&data, 1, 200), 0) << "nothing arrives before a tune";
  // A program tunes the card and records for three seconds (the card stays locked while
  // it runs); the waiting peer receives meanwhile.
  std::thread recorder([] { Record(kStreamKhz, 1'000'000'000, "/dev/null", 3000); });
  std::vector<std::uint8_t> packet(188);
  const bool received = zun::win::ReceiveAll(peer, packet.data(), packet.size(),
                                             std::chrono::steady_clock::now() + std::chrono::seconds(30));
  recorder.join();
  EXPECT_TRUE(received) << "the stream arrives once the card is tuned";
  EXPECT_EQ(packet[0], 0x47);
  ::close(peer);
}

TEST_F(CardStreamTest, AWeakSignalMarksItsShareOfPackets) {
  ASSERT_EQ(Control("multiplex 474000 uncorrected 41"), "ok");  // of a 4096-packet period
  const auto file = zun::testing::ScratchDir() / "weak.ts";
  const long long packets = 20000;
  ASSERT_EQ(Record(kStreamKhz, packets, file), 0);
  const std::vector<std::uint8_t> received = ReadBytes(file);
  const auto start = StartInStream(stream_, received);
  ASSERT_TRUE(start);
  zun::sim::Multiplex weak;
  weak.uncorrected = 41;
  weak.post_period = 4096;
  int marked = 0;
  for (long long i = 0; i < packets; ++i) {
    const bool error = (received[static_cast<std::size_t>(i) * 188 + 1] & 0x80) != 0;
    EXPECT_EQ(error, zun::sim::UncorrectedPacket(weak, *start + static_cast<std::uint64_t>(i))) << i;
    marked += error ? 1 : 0;
  }
  EXPECT_NEAR(marked, packets * 41 / 4096, 1);
}

TEST_F(CardStreamTest, AVeryWeakSignalLosesItsShareOfPackets) {
  ASSERT_EQ(Control("multiplex 474000 quality 250"), "ok");  // below the packet sync's hold
  ASSERT_EQ(Control("multiplex 474000 uncorrected 41"), "ok");
  const auto file = zun::testing::ScratchDir() / "lossy.ts";
  const long long packets = 20000;
  ASSERT_EQ(Record(kStreamKhz, packets, file), 0);
  std::vector<std::uint8_t> received = ReadBytes(file);
  ASSERT_EQ(received.size(), static_cast<std::size_t>(packets) * 188);
  // A packet before the first PCR may be lost too: the comparison starts at that PCR.
  const auto place = FirstPcrInStream(stream_, received);
  ASSERT_TRUE(place);
  received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(place->received_index * 188));
  zun::sim::Multiplex weak;
  weak.quality_tenths[0] = 250;
  weak.uncorrected = 41;
  weak.post_period = 4096;
  // What arrives is the stream with the hit packets taken out; none is marked.
  std::vector<std::uint8_t> expected, packet(188);
  std::uint64_t position = place->stream_packet;
  long long lost = 0;
  while (expected.size() < received.size()) {
    if (zun::sim::FateOf(weak, position) == zun::sim::PacketFate::kLost) {
      ++lost;
    } else {
      stream_.Packet(position, packet.data());
      expected.insert(expected.end(), packet.begin(), packet.end());
    }
    ++position;
  }
  EXPECT_TRUE(expected == received);
  EXPECT_NEAR(lost, static_cast<long long>(received.size() / 188) * 41 / 4096, 2);
}

// The shipped broadcast: without --stream the card carries the multiplexes the build made;
// a minute of each, recorded through Tunelink and the capture filter, shows ffprobe the
// named programs.
TEST_F(DeviceHostTest, TheShippedBroadcastIsOnTheCard) {
  if (!zun::testing::HaveProgram("ffprobe")) GTEST_SKIP() << "ffprobe is the oracle";
  StopHost();
  ASSERT_NO_FATAL_FAILURE(StartHost({"--virtual-clock"}));
  const struct {
    int khz;
    std::vector<std::string> names;
  } multiplexes[] = {{474000, {"Zun One", "Zun Two", "Zun News", "Zun Kids"}},
                     {522000, {"Riverside TV", "Zun Sport", "Harbour Film", "Zun Music"}}};
  constexpr long long kMinuteOfPackets = 60LL * 24'128'342 / (188 * 8);
  for (const auto& multiplex : multiplexes) {
    // ffprobe stops reading once it knows the programs; the recorder then ends on a broken pipe.
    const std::string command = "'" + Program("devicehost_ts_record") + "' " + std::to_string(multiplex.khz) + " " +
                                std::to_string(kMinuteOfPackets) +
                                " 2>/dev/null | ffprobe -v error -show_programs -of compact - 2>&1";
    const auto [out, status] = RunShell(command);
    EXPECT_EQ(status, 0) << out;
    std::size_t programs = 0;
    for (std::size_t at = out.find("program|"); at != std::string::npos; at = out.find("program|", at + 1)) ++programs;
    EXPECT_EQ(programs, multiplex.names.size()) << out;
    for (const std::string& name : multiplex.names) {
      EXPECT_NE(out.find("service_name=" + name), std::string::npos) << name << "\n" << out;
    }
  }
}

// A capture goes on air at its own rate, as its clock references time it, not at the
// channel's useful rate: what a program records in a few seconds of real time spans no
// more of the stream's own time, so a receiver that plays it at the pace of its time stamps
// keeps up (and loses no packets to an overflowing card buffer).
class CardStreamRateTest : public DeviceHostTest, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {}
};

TEST_P(CardStreamRateTest, WhatArrivesInRealTimeSpansNoMoreOfTheStreamsOwnTime) {
  const std::string name = GetParam();
  const std::filesystem::path capture =
      name.starts_with("streams/") ? zun::testing::TestData(name) : zun::testing::MadeCapture(name);
  if (capture.empty()) GTEST_SKIP() << "ffmpeg makes the capture";
  const zun::sim::LoopedStream stream(ReadBytes(capture));
  ASSERT_TRUE(stream.valid());
  ASSERT_NO_FATAL_FAILURE(StartHost({"--stream", std::to_string(kStreamKhz) + "=" + capture.string()}));
  const auto file = zun::testing::ScratchDir() / "real_time.ts";
  constexpr int kRecordMs = 3000;
  const auto started = std::chrono::steady_clock::now();
  Record(kStreamKhz, 1'000'000'000, file, kRecordMs);  // ends at its time-out
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const std::vector<std::uint8_t> received = ReadBytes(file);
  ASSERT_FALSE(received.empty()) << "the stream arrives";
  const double stream_seconds = static_cast<double>(received.size()) * 8 / stream.BitRate();
  // The host sends what went on air every 20 ms: a little slack for the last turn.
  EXPECT_LE(stream_seconds, seconds + 0.1)
      << received.size() << " bytes at " << stream.BitRate() / 1e6 << " Mbit/s in " << seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Captures, CardStreamRateTest, ::testing::Values("streams/sd-mpeg2-mp2.ts", "cut-5s-byte.ts"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return info.index == 0 ? std::string("RecordedCapture") : std::string("MadeCut5s");
                         });

TEST_F(CardStreamTest, ThreeLoopsPlayAsOneBroadcastInFfmpeg) {
  if (!zun::testing::HaveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is the oracle";
  const std::string command = "'" + Program("devicehost_ts_record") + "' " + std::to_string(kStreamKhz) + " " +
                              std::to_string(3 * stream_.PacketsPerLoop()) +
                              " | ffmpeg -nostdin -v error -i - -f null - 2>&1";
  const auto [complaints, status] = RunShell(command);
  EXPECT_EQ(status, 0);
  // The recording joins the broadcast mid-picture and ends mid-picture, which the decoder
  // may note; across the loops nothing about time stamps or continuity may show.
  std::istringstream lines(complaints);
  std::string line;
  while (std::getline(lines, line)) {
    for (const char* word : {"dts", "pts", "timestamp", "ontinuity", "corrupt", "Header missing"}) {
      EXPECT_EQ(line.find(word), std::string::npos) << line;
    }
  }
}

// Analog capture through the host: the filter the device enumerator binds in this process
// reads the frames the host's driver completes, in lockstep with the host's field clock
// (the host runs on a virtual clock).
class HostCaptureTest : public DeviceHostTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartHost({"--virtual-clock"}));
    ASSERT_EQ(Control("signal 1 525"), "ok");
  }

  struct Received {
    std::vector<BYTE> bytes;
    LONGLONG picture;
  };
  // Runs `pin_name` of the capture filter into a sink until `count` samples arrived; the
  // first `count` of them. The host runs as fast as this process takes the frames.
  std::vector<Received> Receive(IBaseFilter* filter, const wchar_t* pin_name, const GUID& major, std::size_t count) {
    zun::com::ComPtr<IGraphBuilder> graph;
    EXPECT_EQ(zun::media::CreateFilterGraph(graph.Put()), S_OK);
    auto* sink = new CNullSink(CLSID_NullVideoSink, L"Sink", major, nullptr);
    zun::com::ComPtr<IBaseFilter> sink_filter(sink);
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Received> received;
    sink->SetSampleHook([&](IMediaSample* sample) {
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      LONGLONG picture = 0, next = 0;
      sample->GetMediaTime(&picture, &next);
      std::lock_guard lock(mutex);
      received.push_back({std::vector<BYTE>(data, data + sample->GetActualDataLength()), picture});
      arrived.notify_all();
    });
    zun::com::ComPtr<IPin> pin, sink_pin;
    EXPECT_EQ(filter->FindPin(pin_name, pin.Put()), S_OK);
    EXPECT_EQ(sink_filter->FindPin(L"In", sink_pin.Put()), S_OK);
    EXPECT_EQ(graph->AddFilter(filter, L"Capture"), S_OK);
    EXPECT_EQ(graph->AddFilter(sink_filter.Get(), L"Sink"), S_OK);
    EXPECT_EQ(graph->ConnectDirect(pin.Get(), sink_pin.Get(), nullptr), S_OK);
    zun::com::ComPtr<IMediaControl> control;
    EXPECT_EQ(graph->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
    EXPECT_EQ(control->Run(), S_OK);
    {
      std::unique_lock lock(mutex);
      arrived.wait_for(lock, std::chrono::seconds(60), [&] { return received.size() >= count; });
    }
    EXPECT_EQ(control->Stop(), S_OK);
    graph->RemoveFilter(filter);
    std::lock_guard lock(mutex);
    EXPECT_GE(received.size(), count);
    if (received.size() > count) received.resize(count);
    return received;
  }

  // The preview pin's first range's default picture (YUY2 NTSC 320 x 240) as a format block.
  static void PreviewFormat(zun::ks::CaptureDevice& device, std::vector<UCHAR>* format) {
    const std::vector<std::vector<UCHAR>> ranges = device.StreamRanges(zun::ks::kPreviewStreamNumber);
    ASSERT_EQ(ranges.size(), 6u);
    KS_DATARANGE_VIDEO range{};
    ASSERT_GE(ranges[0].size(), sizeof(range));
    std::memcpy(&range, ranges[0].data(), sizeof(range));
    KS_DATAFORMAT_VIDEOINFOHEADER block{};
    block.DataFormat = range.DataRange;
    block.DataFormat.FormatSize = sizeof(block);
    block.DataFormat.SampleSize = range.VideoInfoHeader.bmiHeader.biSizeImage;
    block.VideoInfoHeader = range.VideoInfoHeader;
    format->resize(sizeof(block));
    std::memcpy(format->data(), &block, sizeof(block));
  }

  // Whether the host closed `fd`, waiting at most `limit` for it without reading.
  static bool HostHangsUp(int fd, std::chrono::seconds limit) {
    pollfd closed{fd, POLLRDHUP, 0};
    return ::poll(&closed, 1, static_cast<int>(std::chrono::milliseconds(limit).count())) == 1 &&
           (closed.revents & (POLLRDHUP | POLLHUP)) != 0;
  }
};

TEST_F(HostCaptureTest, FifteenFramesASecondOfYuy2ThroughTheHost) {
  zun::com::ComPtr<IBaseFilter> filter;
  ASSERT_EQ(ListedNames(CLSID_VideoInputDeviceCategory, &filter), std::vector<std::wstring>{L"Quillorex Capture"});
  ASSERT_TRUE(filter);
  zun::com::ComPtr<IPin> capture;
  ASSERT_EQ(filter->FindPin(L"Capture", capture.Put()), S_OK);
  zun::com::ComPtr<IAMStreamConfig> config;
  ASSERT_EQ(capture->QueryInterface(IID_IAMStreamConfig, config.PutVoid()), S_OK);
  AM_MEDIA_TYPE* type = nullptr;
  ASSERT_EQ(config->GetFormat(&type), S_OK);
  constexpr LONG kWidth = 320, kHeight = 240, kImage = kWidth * kHeight * 2;
  type->subtype = MEDIASUBTYPE_YUY2;
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat);
  info->AvgTimePerFrame = 666667;  // 15 frames a second
  info->bmiHeader.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
  info->bmiHeader.biBitCount = 16;
  info->bmiHeader.biSizeImage = kImage;
  type->lSampleSize = kImage;
  ASSERT_EQ(config->SetFormat(type), S_OK);
  DeleteMediaType(type);

  // Two seconds of NTSC keep 30 frames after the first.
  constexpr std::size_t kFrames = 31;
  const std::vector<Received> received = Receive(filter.Get(), L"Capture", MEDIATYPE_Video, kFrames);
  ASSERT_EQ(received.size(), kFrames);
  std::vector<std::uint32_t> frames;
  for (const Received& sample : received) {
    std::uint32_t frame = ~0u;
    const BYTE* data = sample.bytes.data();
    EXPECT_EQ(sample.bytes.size(), static_cast<std::size_t>(kImage));
    EXPECT_TRUE(zun::sim::VideoSource::DecodeFrameCounter([&](int x) { return data[2 * x]; }, kWidth, &frame));
    frames.push_back(frame);
  }
  std::vector<std::uint32_t> kept{0};
  for (std::uint32_t k = 0; kept.size() < kFrames; ++k) {
    if ((0xAAAAAAA8u >> (31 - k % 30) & 1) != 0) kept.push_back(k + 1);
  }
  EXPECT_EQ(frames, kept);
  for (std::size_t i = 0; i < kFrames; ++i) EXPECT_EQ(received[i].picture, static_cast<LONGLONG>(i + 1));
}

// The preview pin through the host: the second field of every frame, each line the
// simulated source's.
TEST_F(HostCaptureTest, PreviewFramesThroughTheHostAreTheSourcesSecondFields) {
  zun::com::ComPtr<IBaseFilter> filter;
  ListedNames(CLSID_VideoInputDeviceCategory, &filter);
  ASSERT_TRUE(filter);
  constexpr int kWidth = 320, kLines = 240, kStride = kWidth * 2;  // the pin's first format, YUY2
  const std::vector<Received> received = Receive(filter.Get(), L"Preview", MEDIATYPE_Video, 10);
  ASSERT_EQ(received.size(), 10u);
  std::uint32_t first = 0;
  for (std::size_t i = 0; i < received.size(); ++i) {
    const std::vector<BYTE>& bytes = received[i].bytes;
    ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kStride * kLines));
    std::uint32_t frame = 0;
    ASSERT_TRUE(zun::sim::VideoSource::DecodeFrameCounter([&](int x) { return bytes[2 * x]; }, kWidth, &frame));
    if (i == 0) first = frame;
    EXPECT_EQ(frame, first + i);
    EXPECT_EQ(received[i].picture, static_cast<LONGLONG>(i + 1));
    for (int line = 0; line < kLines; ++line) {
      const auto source = zun::sim::VideoSource::Line(zun::sim::VideoInput::kComposite, frame, 2, line, kWidth,
                                                      zun::sim::color_code::kYuy2, false, true);
      ASSERT_TRUE(std::equal(source.packed.begin(), source.packed.end(), bytes.begin() + line * kStride))
          << "frame " << frame << " line " << line;
    }
  }
}

// The VBI pin through the host: raw NTSC lines of both fields, line 21 of the first
// field carrying its caption bytes.
TEST_F(HostCaptureTest, VbiLinesThroughTheHostCarryTheCaptions) {
  zun::com::ComPtr<IBaseFilter> filter;
  ListedNames(CLSID_VideoInputDeviceCategory, &filter);
  ASSERT_TRUE(filter);
  constexpr int kSamples = 1600, kLines = 12;
  const std::vector<Received> received = Receive(filter.Get(), L"VBI", MEDIATYPE_VBI, 8);
  ASSERT_EQ(received.size(), 8u);
  // The caption bytes carry the frame counter, seven bits in each byte after parity.
  std::vector<std::uint32_t> frames;
  for (const Received& sample : received) {
    ASSERT_EQ(sample.bytes.size(), static_cast<std::size_t>(kSamples * kLines));
    std::uint8_t first = 0, second = 0;
    const BYTE* line = sample.bytes.data() + kSamples * zun::sim::VideoSource::kCaptionVbiLine;
    if (zun::sim::VideoSource::DecodeCaption(line, kSamples, &first, &second)) {
      frames.push_back((first & 0x7Fu) | (second & 0x7Fu) << 7);
    }
  }
  ASSERT_EQ(frames.size(), 4u);  // every other field
  for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i], frames[0] + i);
}

// Disabling the card's capture function ends the streams running on it and refuses
// requests until it is enabled again; then streams run on the restarted device.
TEST_F(HostCaptureTest, DisablingTheCardEndsItsStreamsAndEnablingServesAgain) {
  zun::ks::DeviceHostCaptureDevice device;
  std::vector<UCHAR> format;
  ASSERT_NO_FATAL_FAILURE(PreviewFormat(device, &format));
  NTSTATUS status = STATUS_PENDING;
  std::unique_ptr<zun::ks::CaptureStream> stream = device.StartStream(zun::ks::kPreviewStreamNumber, format, &status);
  ASSERT_EQ(status, STATUS_SUCCESS);
  ASSERT_NE(stream, nullptr);
  std::vector<UCHAR> frame(320 * 240 * 2);
  zun::ks::FrameHeader header;
  ASSERT_TRUE(stream->NextFrame(frame.data(), static_cast<ULONG>(frame.size()), &header));
  EXPECT_EQ(header.data_used, frame.size());

  ASSERT_EQ(Control("device disable"), "ok");
  while (stream->NextFrame(frame.data(), static_cast<ULONG>(frame.size()), &header)) {
  }
  EXPECT_TRUE(device.StreamRanges(zun::ks::kPreviewStreamNumber).empty());
  EXPECT_EQ(device.StartStream(zun::ks::kPreviewStreamNumber, format, &status), nullptr);
  EXPECT_EQ(status, zun::ks::STATUS_DEVICE_NOT_CONNECTED);

  ASSERT_EQ(Control("device enable"), "ok");
  stream = device.StartStream(zun::ks::kPreviewStreamNumber, format, &status);
  ASSERT_EQ(status, STATUS_SUCCESS);
  ASSERT_NE(stream, nullptr);
  ASSERT_TRUE(stream->NextFrame(frame.data(), static_cast<ULONG>(frame.size()), &header));
  EXPECT_EQ(header.picture_number, 1);
}

// The analog graphs' connection, crossbar -> capture filter, through the host: a tuner
// change written to the filter's "Analog Video In" reaches the driver on the host, and
// the first VBI frame completed after it carries both change flags; no later one does.
TEST_F(HostCaptureTest, ATunerChangeThroughTheHostReachesTheNextVbiFrame) {
  zun::com::ComPtr<IBaseFilter> crossbar, filter;
  ListedNames(AM_KSCATEGORY_CROSSBAR, &crossbar);
  ListedNames(CLSID_VideoInputDeviceCategory, &filter);
  ASSERT_TRUE(crossbar);
  ASSERT_TRUE(filter);
  zun::com::ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(zun::media::CreateFilterGraph(graph.Put()), S_OK);
  ASSERT_EQ(graph->AddFilter(crossbar.Get(), L"Crossbar"), S_OK);
  ASSERT_EQ(graph->AddFilter(filter.Get(), L"Capture"), S_OK);
  zun::com::ComPtr<IPin> output, analog_in;
  ASSERT_EQ(crossbar->FindPin(L"Video Decoder Out", output.Put()), S_OK);
  ASSERT_EQ(filter->FindPin(L"Analog Video In", analog_in.Put()), S_OK);
  ASSERT_EQ(graph->ConnectDirect(output.Get(), analog_in.Get(), nullptr), S_OK);
  zun::com::ComPtr<IMediaControl> control;
  ASSERT_EQ(graph->QueryInterface(IID_IMediaControl, control.PutVoid()), S_OK);
  ASSERT_EQ(control->Run(), S_OK);

  // The VBI stream in the driver's first VBI format.
  zun::ks::DeviceHostCaptureDevice device;
  const std::vector<std::vector<UCHAR>> ranges = device.StreamRanges(zun::ks::kVbiStreamNumber);
  ASSERT_FALSE(ranges.empty());
  KS_DATARANGE_VIDEO_VBI range{};
  ASSERT_GE(ranges[0].size(), sizeof(range));
  std::memcpy(&range, ranges[0].data(), sizeof(range));
  KS_DATAFORMAT_VBIINFOHEADER block{};
  block.DataFormat = range.DataRange;
  block.DataFormat.FormatSize = sizeof(block);
  block.DataFormat.SampleSize = range.VBIInfoHeader.BufferSize;
  block.VBIInfoHeader = range.VBIInfoHeader;
  std::vector<UCHAR> format(sizeof(block));
  std::memcpy(format.data(), &block, sizeof(block));
  NTSTATUS status = STATUS_PENDING;
  std::unique_ptr<zun::ks::CaptureStream> vbi = device.StartStream(zun::ks::kVbiStreamNumber, format, &status);
  ASSERT_EQ(status, STATUS_SUCCESS);
  ASSERT_NE(vbi, nullptr);
  constexpr ULONG kChanged = KS_VBI_FLAG_TVTUNER_CHANGE | KS_VBI_FLAG_VBIINFOHEADER_CHANGE;
  zun::ks::FrameHeader header;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(vbi->NextFrame(nullptr, 0, &header));
    EXPECT_EQ(header.frame_flags & kChanged, i == 0 ? kChanged : 0u) << i;  // the start changes the header
  }

  zun::com::ComPtr<IMemInputPin> input;
  ASSERT_EQ(analog_in->QueryInterface(IID_IMemInputPin, input.PutVoid()), S_OK);
  zun::com::ComPtr<IMemAllocator> allocator;
  ASSERT_EQ(input->GetAllocator(allocator.Put()), S_OK);
  IMediaSample* sample = nullptr;
  ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
  zun::com::ComPtr<IMediaSample> held = zun::com::Adopt(sample);
  const KS_TVTUNER_CHANGE_INFO change{0x1, 49, AnalogVideo_PAL_B, 27};
  BYTE* data = nullptr;
  ASSERT_EQ(sample->GetPointer(&data), S_OK);
  std::memcpy(data, &change, sizeof(change));
  ASSERT_EQ(sample->SetActualDataLength(sizeof(change)), S_OK);
  EXPECT_EQ(input->Receive(sample), S_OK);

  // Frames already completed (in the driver's buffers or on their way) come first.
  constexpr int kMaxInFlight = 64;
  int changed_at = -1;
  for (int i = 0; i < kMaxInFlight && changed_at < 0; ++i) {
    ASSERT_TRUE(vbi->NextFrame(nullptr, 0, &header));
    if ((header.frame_flags & kChanged) != 0) changed_at = i;
  }
  ASSERT_GE(changed_at, 0);
  EXPECT_EQ(header.frame_flags & kChanged, kChanged);
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(vbi->NextFrame(nullptr, 0, &header));
    EXPECT_EQ(header.frame_flags & kChanged, 0u) << i;
  }
  vbi.reset();
  EXPECT_EQ(control->Stop(), S_OK);
}

// A capture peer that stops halfway through its request is dropped; others are served
// meanwhile.
TEST_F(HostCaptureTest, ACapturePeerThatStopsMidRequestIsDropped) {
  const int halfway = zun::win::ConnectSocket(zun::ks::DeviceHostCapturePath());
  ASSERT_GE(halfway, 0);
  const std::vector<std::uint8_t> request =
      zun::ks::EncodeCaptureRequest({zun::ks::kCaptureRequestStream, zun::ks::kPreviewStreamNumber, 64});
  ASSERT_TRUE(zun::win::SendAll(halfway, request.data(), request.size() / 2));
  zun::ks::DeviceHostCaptureDevice device;
  EXPECT_EQ(device.StreamRanges(zun::ks::kPreviewStreamNumber).size(), 6u);
  // The bound only keeps a broken host from hanging the test; the host's deadline is far shorter.
  EXPECT_TRUE(HostHangsUp(halfway, std::chrono::seconds(30)));
  ::close(halfway);
}

// A stream's peer that never reads its frames is dropped and its stream ended; a peer
// that reads gets frames afterwards.
TEST_F(HostCaptureTest, ACapturePeerThatNeverReadsIsDropped) {
  zun::ks::DeviceHostCaptureDevice device;
  std::vector<UCHAR> format;
  ASSERT_NO_FATAL_FAILURE(PreviewFormat(device, &format));
  const int deaf = zun::win::ConnectSocket(zun::ks::DeviceHostCapturePath());
  ASSERT_GE(deaf, 0);
  const int small_buffer = 4096;
  ::setsockopt(deaf, SOL_SOCKET, SO_RCVBUF, &small_buffer, sizeof(small_buffer));
  const std::vector<std::uint8_t> request = zun::ks::EncodeCaptureRequest(
      {zun::ks::kCaptureRequestStream, zun::ks::kPreviewStreamNumber, static_cast<ULONG>(format.size())});
  ASSERT_TRUE(zun::win::SendAll(deaf, request.data(), request.size()));
  ASSERT_TRUE(zun::win::SendAll(deaf, format.data(), format.size()));
  EXPECT_TRUE(HostHangsUp(deaf, std::chrono::seconds(30)));
  ::close(deaf);

  NTSTATUS status = STATUS_PENDING;
  const std::unique_ptr<zun::ks::CaptureStream> stream =
      device.StartStream(zun::ks::kPreviewStreamNumber, format, &status);
  ASSERT_NE(stream, nullptr);
  std::vector<UCHAR> frame(320 * 240 * 2);
  zun::ks::FrameHeader header;
  ASSERT_TRUE(stream->NextFrame(frame.data(), static_cast<ULONG>(frame.size()), &header));
  EXPECT_EQ(header.data_used, frame.size());
}

TEST_F(HostCaptureTest, TheCrossbarAndTheStandardReachTheHostsChip) {
  zun::com::ComPtr<IBaseFilter> crossbar_filter;
  ASSERT_EQ(ListedNames(AM_KSCATEGORY_CROSSBAR, &crossbar_filter),
            std::vector<std::wstring>{L"Quillorex Analog Crossbar"});
  zun::com::ComPtr<IAMCrossbar> crossbar;
  ASSERT_EQ(crossbar_filter.As(&crossbar), S_OK);
  zun::com::ComPtr<IBaseFilter> filter;
  ListedNames(CLSID_VideoInputDeviceCategory, &filter);
  ASSERT_TRUE(filter);
  zun::com::ComPtr<IKsPropertySet> properties;
  ASSERT_EQ(filter.As(&properties), S_OK);
  auto iform = [&] {
    BOARDIO_REGISTER_BLOCK block{};
    block.Command = boardio::kReadRegister;
    block.Offset = 0x004;
    EXPECT_EQ(Set(KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_REGISTER, block, properties.Get()), S_OK);
    return block.ReadValue;
  };
  EXPECT_EQ(crossbar->Route(0, 1), S_OK);  // composite
  EXPECT_EQ(iform() >> 5 & 3, 3u);
  EXPECT_EQ(crossbar->Route(0, 0), S_OK);  // S-Video
  EXPECT_EQ(iform() >> 5 & 3, 1u);
  zun::com::ComPtr<IAMAnalogVideoDecoder> decoder;
  ASSERT_EQ(filter.As(&decoder), S_OK);
  EXPECT_EQ(decoder->put_TVFormat(AnalogVideo_PAL_I), S_OK);
  LONG standard = 0;
  EXPECT_EQ(decoder->get_TVFormat(&standard), S_OK);
  EXPECT_EQ(standard, AnalogVideo_PAL_I);
  EXPECT_EQ(iform() & 7, 3u);
}

TEST_F(HostCaptureTest, TheChipsPictureControlsAreReadOnTheControlSocket) {
  EXPECT_EQ(Control("procamp"), "ok brightness 0 contrast 216 saturation-u 254 saturation-v 180 hue 0");
  EXPECT_EQ(Control("procamp 1"), "error unknown command");
  zun::com::ComPtr<IBaseFilter> filter;
  ListedNames(CLSID_VideoInputDeviceCategory, &filter);
  ASSERT_TRUE(filter);
  zun::com::ComPtr<IAMVideoProcAmp> amp;
  ASSERT_EQ(filter.As(&amp), S_OK);
  struct Case {
    LONG brightness, contrast, hue, saturation;
    const char* registers;
  };
  const Case cases[] = {
      {2000, 2000, 2000, 2000, "ok brightness -76 contrast 86 saturation-u 101 saturation-v 71 hue 76"},
      {0, 0, 0, 0, "ok brightness -128 contrast 0 saturation-u 0 saturation-v 0 hue 127"},
      {10000, 10000, 10000, 10000, "ok brightness 127 contrast 511 saturation-u 511 saturation-v 362 hue -128"},
      {5000, 5000, 5000, 5000, "ok brightness 0 contrast 216 saturation-u 254 saturation-v 180 hue 0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(amp->Set(VideoProcAmp_Brightness, c.brightness, VideoProcAmp_Flags_Manual), S_OK);
    EXPECT_EQ(amp->Set(VideoProcAmp_Contrast, c.contrast, VideoProcAmp_Flags_Manual), S_OK);
    EXPECT_EQ(amp->Set(VideoProcAmp_Hue, c.hue, VideoProcAmp_Flags_Manual), S_OK);
    EXPECT_EQ(amp->Set(VideoProcAmp_Saturation, c.saturation, VideoProcAmp_Flags_Manual), S_OK);
    EXPECT_EQ(Control("procamp"), c.registers) << c.brightness;
  }
}

}  // namespace
