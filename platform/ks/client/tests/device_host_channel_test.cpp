// The property channel and the capture device reading a device host's replies that are not
// whole, and giving up on a host that does not answer.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ks/capture_device.h"
#include "ks/device_host.h"
#include "ks/host_wire.h"
#include "win/unix_socket.h"
#include "zun/testing/test_paths.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A host on a socket of the test's scratch folder that reads one request and answers it
// with the bytes it was given, then hangs up.
class FakeHost {
 public:
  explicit FakeHost(Bytes answer) : path_(zun::testing::ScratchDir() / "fake-host.sock"), answer_(std::move(answer)) {
    std::string error;
    listener_ = zun::win::ListenOwnerOnly(path_, 1, &error);
    EXPECT_GE(listener_, 0) << error;
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeHost() {
    thread_.join();
    ::close(listener_);
    std::filesystem::remove(path_);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  void Serve() {
    const int fd = ::accept(listener_, nullptr, nullptr);
    if (fd < 0) return;
    std::array<std::uint8_t, zun::ks::kRequestHeaderSize> raw{};
    zun::ks::RequestHeader request;
    if (zun::win::ReceiveAll(fd, raw.data(), raw.size()) && zun::ks::DecodeRequestHeader(raw, &request)) {
      Bytes buffers(request.property_length + request.data_length);
      zun::win::ReceiveAll(fd, buffers.data(), buffers.size());
      zun::win::SendAll(fd, answer_.data(), answer_.size());
    }
    ::close(fd);
  }

  std::filesystem::path path_;
  Bytes answer_;
  int listener_ = -1;
  std::thread thread_;
};

// The caller's data buffer takes an answer only when the whole reply for its request came.
TEST(DeviceHostChannelTest, AReplyThatIsNotWholeLeavesTheDataAsItWas) {
  constexpr ULONG kLength = 64;
  const Bytes answer_data(kLength, 0xEE);
  const struct {
    const char* what;
    Bytes reply;
  } cases[] = {
      {"stops halfway through the data",
       [&] {
         Bytes reply = zun::ks::EncodeReplyHeader({0, kLength, kLength});
         reply.insert(reply.end(), answer_data.begin(), answer_data.begin() + kLength / 2);
         return reply;
       }()},
      {"stops halfway through the header", Bytes(zun::ks::kReplyHeaderSize / 2, 'Z')},
      {"answers another length",
       [&] {
         Bytes reply = zun::ks::EncodeReplyHeader({0, kLength / 2, kLength / 2});
         reply.insert(reply.end(), answer_data.begin(), answer_data.begin() + kLength / 2);
         return reply;
       }()},
  };
  for (const auto& c : cases) {
    FakeHost host(c.reply);
    zun::ks::DeviceHostChannel channel(zun::ks::HostDevice::kCapture, host.path());
    Bytes property(24, 0);
    Bytes data(kLength, 0x11);
    const zun::ks::PropertyReply reply =
        channel.Property(property.data(), static_cast<ULONG>(property.size()), data.data(), kLength);
    EXPECT_EQ(reply.status, zun::ks::STATUS_DEVICE_NOT_CONNECTED) << c.what;
    EXPECT_EQ(reply.bytes, 0u) << c.what;
    EXPECT_EQ(data, Bytes(kLength, 0x11)) << c.what;
  }
}

TEST(DeviceHostChannelTest, AWholeReplyFillsTheData) {
  constexpr ULONG kLength = 40;
  Bytes answer = zun::ks::EncodeReplyHeader({0, kLength, kLength});
  answer.insert(answer.end(), kLength, 0x5A);
  FakeHost host(answer);
  zun::ks::DeviceHostChannel channel(zun::ks::HostDevice::kTransportStream, host.path());
  Bytes property(24, 0);
  Bytes data(kLength, 0);
  const zun::ks::PropertyReply reply =
      channel.Property(property.data(), static_cast<ULONG>(property.size()), data.data(), kLength);
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(reply.bytes, kLength);
  EXPECT_EQ(data, Bytes(kLength, 0x5A));
}

// The control socket's client: the line goes with its end, the answer comes back without
// it; an answer that never ends, a host that hangs up, or none at all is no answer.
TEST(DeviceHostChannelTest, AControlLineGetsTheHostsWholeAnswerLine) {
  struct Case {
    const char* what;
    std::string reply;
    std::optional<std::string> answer;
  };
  const Case cases[] = {
      {"answers ok", "ok\n", "ok"},
      {"answers an error", "error no such key\n", "error no such key"},
      {"hangs up halfway through its answer", "err", std::nullopt},
      {"hangs up without a word", "", std::nullopt},
  };
  const std::filesystem::path path = zun::ks::DeviceHostControlPath();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int listener = zun::win::ListenOwnerOnly(path, 1, nullptr);
    ASSERT_GE(listener, 0);
    std::string received;
    std::thread host([&] {
      const int fd = ::accept(listener, nullptr, nullptr);
      if (fd < 0) return;
      for (char ch = 0; ch != '\n' && zun::win::ReceiveAll(fd, &ch, 1);) received.push_back(ch);
      zun::win::SendAll(fd, c.reply.data(), c.reply.size());
      ::close(fd);
    });
    EXPECT_EQ(zun::ks::ControlHost("key 162"), c.answer);
    host.join();
    EXPECT_EQ(received, "key 162\n");
    ::close(listener);
    std::filesystem::remove(path);
  }
  EXPECT_EQ(zun::ks::ControlHost("key 162"), std::nullopt) << "no host listens";
}

// A host that takes no connection (its queue is full) or takes one and answers nothing is
// given up at the host's answer time, for property requests and capture requests alike,
// and the debug output says that the device host does not answer.
TEST(DeviceHostChannelTest, AHostThatDoesNotAnswerIsGivenUpInTime) {
  using std::chrono::steady_clock;
  const std::filesystem::path log = zun::testing::ScratchDir() / "host-debug.log";
  ::setenv("ZUN_DEBUG_LOG", log.c_str(), 1);
  const std::filesystem::path stuck = zun::testing::ScratchDir() / "stuck-host.sock";
  const std::filesystem::path silent = zun::testing::ScratchDir() / "silent-host.sock";
  // Neither host ever calls accept: the first connections wait in their queues.
  const int stuck_listener = zun::win::ListenOwnerOnly(stuck, 0, nullptr);
  const int silent_listener = zun::win::ListenOwnerOnly(silent, 8, nullptr);
  ASSERT_GE(stuck_listener, 0);
  ASSERT_GE(silent_listener, 0);
  std::vector<int> queued;
  for (int fd; (fd = zun::win::ConnectSocket(stuck, steady_clock::now() + std::chrono::milliseconds(100))) >= 0;) {
    queued.push_back(fd);
  }

  const auto property = [](const std::filesystem::path& socket) {
    zun::ks::DeviceHostChannel channel(zun::ks::HostDevice::kCapture, socket);
    Bytes request(24, 0);
    Bytes data(40, 0);
    return channel.Property(request.data(), static_cast<ULONG>(request.size()), data.data(), 40).status;
  };
  struct Outcome {
    NTSTATUS status = 0;
    steady_clock::duration took{};
  };
  Outcome outcomes[3];
  const auto start = steady_clock::now();
  std::thread threads[] = {
      std::thread([&] {
        outcomes[0].status = property(stuck);
        outcomes[0].took = steady_clock::now() - start;
      }),
      std::thread([&] {
        outcomes[1].status = property(silent);
        outcomes[1].took = steady_clock::now() - start;
      }),
      std::thread([&] {
        zun::ks::DeviceHostCaptureDevice capture(silent);
        outcomes[2].status = capture.SelectInput(0);
        outcomes[2].took = steady_clock::now() - start;
      }),
  };
  for (std::thread& thread : threads) thread.join();
  const char* what[] = {"a host that takes no connection", "a host that answers nothing",
                        "a capture request to a host that answers nothing"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(outcomes[i].status, zun::ks::STATUS_DEVICE_NOT_CONNECTED) << what[i];
    EXPECT_GE(outcomes[i].took, zun::ks::kHostAnswerTime - std::chrono::milliseconds(100)) << what[i];
    EXPECT_LT(outcomes[i].took, zun::ks::kHostAnswerTime + std::chrono::seconds(3)) << what[i];
  }
  std::ifstream in(log);
  const std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::size_t lines = 0;
  for (std::size_t at = said.find("the device host does not answer"); at != std::string::npos;
       at = said.find("the device host does not answer", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 3u) << said;
  for (const int fd : queued) ::close(fd);
  ::close(stuck_listener);
  ::close(silent_listener);
}

}  // namespace
