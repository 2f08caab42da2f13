// The device host under load and faults from its clients: many connections one after
// another, peers that stall halfway through a request, a process out of descriptors or
// out of room for threads, and peers that wait with nothing to receive. The host runs as
// its own process; what the system counts of it (address space, CPU time, wake-ups) is
// read from /proc.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devicehost/capture_service.h"
#include "devicehost/testing/host_process.h"
#include "ks/board_io.h"
#include "ks/capture_device.h"
#include "ks/device_host.h"
#include "ks/host_wire.h"
#include "win/unix_socket.h"
#include "zun/testing/test_paths.h"

namespace {

namespace host = zun::devicehost::testing;
using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif
#else
constexpr bool kThreadSanitizer = false;
#endif
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = kThreadSanitizer;
#endif
#else
constexpr bool kSanitized = kThreadSanitizer;
#endif

constexpr std::uint64_t kMegabyte = 1 << 20;

// Whether the host has hung up on `fd` (or sent it something) within `wait`.
bool HeardWithin(int fd, milliseconds wait) {
  pollfd ready{fd, POLLIN | POLLRDHUP, 0};
  return ::poll(&ready, 1, static_cast<int>(wait.count())) > 0;
}

bool HungUp(int fd) {
  char byte;
  return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
}

class HostLoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host_ = std::make_unique<host::HostProcess>(zun::testing::ProgramPath("devicehost"), std::vector<std::string>{});
    ASSERT_TRUE(host_->started());
    threads_at_start_ = host::ThreadCount(host_->pid());
  }
  void TearDown() override {
    for (const int fd : open_) ::close(fd);
    EXPECT_EQ(host_->Stop(), 0);
  }

  int Keep(int fd) {
    if (fd >= 0) open_.push_back(fd);
    return fd;
  }
  void CloseKept() {
    for (const int fd : open_) ::close(fd);
    open_.clear();
  }

  // A property request of this process through the host: a GET of the stored GPIO block.
  bool PropertyAnswered() {
    zun::ks::DeviceHostChannel channel(zun::ks::HostDevice::kCapture);
    BOARDIO_GPIO_BLOCK block{};
    block.Property = {KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_GPIO, KSPROPERTY_TYPE_GET};
    return channel.Property(&block, sizeof(block), &block, sizeof(block)).status == 0;
  }

  // The same request on a connection of the test's own, which stays open after the answer.
  static bool GpioAnsweredOn(int fd) {
    BOARDIO_GPIO_BLOCK block{};
    block.Property = {KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_GPIO, KSPROPERTY_TYPE_GET};
    const zun::ks::wire::Bytes header =
        zun::ks::EncodeRequestHeader({static_cast<ULONG>(zun::ks::HostDevice::kCapture), sizeof(block), sizeof(block)});
    const auto deadline = steady_clock::now() + seconds(2);
    std::array<std::uint8_t, zun::ks::kReplyHeaderSize> raw{};
    zun::ks::ReplyHeader reply;
    return zun::win::SendAll(fd, header.data(), header.size(), deadline) &&
           zun::win::SendAll(fd, &block, sizeof(block), deadline) &&
           zun::win::SendAll(fd, &block, sizeof(block), deadline) &&
           zun::win::ReceiveAll(fd, raw.data(), raw.size(), deadline) && zun::ks::DecodeReplyHeader(raw, &reply) &&
           reply.status == 0 && zun::win::ReceiveAll(fd, &block, sizeof(block), deadline);
  }

  // Waits until the host runs no more threads than it did after its start.
  bool SettlesBack(seconds limit = seconds(10)) {
    const auto end = steady_clock::now() + limit;
    while (host::ThreadCount(host_->pid()) > threads_at_start_) {
      if (steady_clock::now() > end) return false;
      std::this_thread::sleep_for(milliseconds(10));
    }
    return true;
  }

  std::unique_ptr<host::HostProcess> host_;
  int threads_at_start_ = 0;
  std::vector<int> open_;
};

// Every connection to the stream socket and every capture request gets a thread of the
// host; one that ended leaves nothing behind (an unjoined thread keeps its 8 MB stack
// mapped, and at the system's map limit the host aborted).
TEST_F(HostLoadTest, ConnectionsLeaveNoThreadsBehind) {
  constexpr int kStreamConnections = 3000;
  constexpr int kCaptureRequests = 300;
  zun::ks::DeviceHostCaptureDevice capture;
  // The first connections set up what the host keeps for later ones (its allocator's
  // arenas, its stack cache): the address space is compared from then on.
  for (int i = 0; i < 50; ++i) {
    ::close(zun::win::ConnectSocket(zun::ks::DeviceHostStreamPath()));
    capture.SelectInput(0);
  }
  ASSERT_TRUE(SettlesBack());
  const std::uint64_t before = host::AddressSpaceBytes(host_->pid());
  for (int i = 0; i < kStreamConnections; ++i) {
    const int fd = zun::win::ConnectSocket(zun::ks::DeviceHostStreamPath());
    ASSERT_GE(fd, 0) << "connection " << i;
    ::close(fd);
  }
  for (int i = 0; i < kCaptureRequests; ++i) ASSERT_EQ(capture.SelectInput(0), 0) << "request " << i;
  ASSERT_TRUE(SettlesBack());
  const std::uint64_t after = host::AddressSpaceBytes(host_->pid());
  EXPECT_LT(after, before + 50 * kMegabyte)
      << (after - before) / kMegabyte << " MB more after " << kStreamConnections + kCaptureRequests << " connections";
  EXPECT_TRUE(PropertyAnswered());
  const int peer = Keep(zun::win::ConnectSocket(zun::ks::DeviceHostStreamPath()));
  EXPECT_FALSE(HeardWithin(peer, milliseconds(200))) << "a new stream peer is served";
}

// Peers that stop halfway through a request, on the property and on the control socket,
// hold up no other client: one thread serves both sockets, and before it waited up to two
// seconds for each stalled peer in turn. Each stalled peer is dropped at its deadline, and
// so is a property peer that connects and never sends (idle connections would otherwise
// take every descriptor the host has), while a client that was answered may keep its
// connection for its next request.
TEST_F(HostLoadTest, StalledPeersHoldUpNoOtherClient) {
  constexpr int kHeaderStalls = 10;
  constexpr int kDataStalls = 5;
  constexpr int kControlStalls = 5;
  constexpr int kSilentPeers = 5;
  const zun::ks::wire::Bytes header = zun::ks::EncodeRequestHeader(
      {static_cast<ULONG>(zun::ks::HostDevice::kCapture), sizeof(BOARDIO_GPIO_BLOCK), sizeof(BOARDIO_GPIO_BLOCK)});
  const std::vector<std::uint8_t> part_of_block(40, 0);
  std::vector<int> stalled;
  const auto stalled_at = steady_clock::now();
  for (int i = 0; i < kHeaderStalls + kDataStalls; ++i) {
    const int fd = Keep(zun::win::ConnectSocket(zun::ks::DeviceHostSocketPath()));
    ASSERT_GE(fd, 0);
    const bool in_header = i < kHeaderStalls;
    ASSERT_TRUE(zun::win::SendAll(fd, header.data(), in_header ? header.size() / 2 : header.size()));
    if (!in_header) {
      ASSERT_TRUE(zun::win::SendAll(fd, part_of_block.data(), part_of_block.size()));
    }
    stalled.push_back(fd);
  }
  for (int i = 0; i < kControlStalls; ++i) {
    const int fd = Keep(zun::win::ConnectSocket(zun::ks::DeviceHostControlPath()));
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(zun::win::SendAll(fd, "key 3", 5));
    stalled.push_back(fd);
  }
  for (int i = 0; i < kSilentPeers; ++i) {
    const int fd = Keep(zun::win::ConnectSocket(zun::ks::DeviceHostSocketPath()));
    ASSERT_GE(fd, 0);
    stalled.push_back(fd);
  }
  // A client that keeps its connection between requests, as the property channel does.
  const int kept = Keep(zun::win::ConnectSocket(zun::ks::DeviceHostSocketPath()));
  ASSERT_TRUE(GpioAnsweredOn(kept));

  // Another client is answered at once, request after request, on both sockets.
  steady_clock::duration worst{};
  for (int i = 0; i < 10; ++i) {
    auto start = steady_clock::now();
    EXPECT_TRUE(PropertyAnswered());
    worst = std::max(worst, steady_clock::now() - start);
    start = steady_clock::now();
    EXPECT_EQ(host::Control("key 35"), "ok");
    worst = std::max(worst, steady_clock::now() - start);
  }
  EXPECT_LT(worst, milliseconds(1000)) << std::chrono::duration_cast<milliseconds>(worst).count()
                                       << " ms for the slowest answer";

  // The stalled peers are hung up on two seconds after they began their requests.
  for (const int fd : stalled) {
    const auto left = std::chrono::duration_cast<milliseconds>(stalled_at + seconds(6) - steady_clock::now());
    ASSERT_TRUE(HeardWithin(fd, std::max(left, milliseconds(0))));
    const auto dropped = steady_clock::now() - stalled_at;
    EXPECT_TRUE(HungUp(fd));
    EXPECT_GE(dropped, milliseconds(1900));
  }
  EXPECT_LT(steady_clock::now() - stalled_at, seconds(5));
  // The kept connection, idle since its answer, is answered again after the others were dropped.
  EXPECT_TRUE(GpioAnsweredOn(kept));
}

// Clients that stay connected and send nothing (a property client idle after its answer, a
// control client that never sends) were kept for ever: at the descriptor limit every new
// client then failed. A new property or control client is always answered, the peer
// silent longest making room for it; a silent control client is dropped at the request
// deadline and an idle property client after ks::kHostIdleTime; and the property channel,
// idle longer than that, is answered again on a connection of its own.
TEST_F(HostLoadTest, IdleClientsAreDroppedAndANewClientIsAlwaysAnswered) {
  if (kSanitized && !kThreadSanitizer) GTEST_SKIP() << "the sanitizer's runtime needs free descriptors of its own";
  zun::ks::DeviceHostChannel channel(zun::ks::HostDevice::kCapture);
  BOARDIO_GPIO_BLOCK block{};
  block.Property = {KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_GPIO, KSPROPERTY_TYPE_GET};
  ASSERT_EQ(channel.Property(&block, sizeof(block), &block, sizeof(block)).status, 0);

  rlimit original{};
  ASSERT_EQ(::prlimit(host_->pid(), RLIMIT_NOFILE, nullptr, &original), 0);
  constexpr int kRoom = 80;
  const rlimit few{static_cast<rlim_t>(host::OpenDescriptors(host_->pid()) + kRoom), original.rlim_max};
  ASSERT_EQ(::prlimit(host_->pid(), RLIMIT_NOFILE, &few, nullptr), 0);
  // Three times as many idle clients as the host has descriptors left: each new one is
  // answered all the same.
  for (int i = 0; i < 3 * kRoom; ++i) {
    if (i % 4 == 3) {
      ASSERT_GE(Keep(zun::win::ConnectSocket(zun::ks::DeviceHostControlPath(), steady_clock::now() + seconds(5))), 0)
          << "control client " << i;
      continue;
    }
    const int fd = Keep(zun::win::ConnectSocket(zun::ks::DeviceHostSocketPath(), steady_clock::now() + seconds(5)));
    ASSERT_GE(fd, 0) << "property client " << i;
    ASSERT_TRUE(GpioAnsweredOn(fd)) << "property client " << i;
  }
  EXPECT_TRUE(PropertyAnswered());
  EXPECT_EQ(host::Control("key 35"), "ok");
  CloseKept();
  ASSERT_EQ(::prlimit(host_->pid(), RLIMIT_NOFILE, &original, nullptr), 0);

  const auto connected = steady_clock::now();
  const int silent = Keep(zun::win::ConnectSocket(zun::ks::DeviceHostControlPath()));
  const int idle = Keep(zun::win::ConnectSocket(zun::ks::DeviceHostSocketPath()));
  ASSERT_TRUE(GpioAnsweredOn(idle));
  const auto answered = steady_clock::now();
  ASSERT_TRUE(HeardWithin(silent, seconds(10)));
  EXPECT_TRUE(HungUp(silent)) << "a control client that sends nothing is dropped";
  EXPECT_GE(steady_clock::now() - connected, milliseconds(1900));
  ASSERT_TRUE(HeardWithin(idle, zun::ks::kHostIdleTime + seconds(10)));
  EXPECT_TRUE(HungUp(idle)) << "an idle property client is dropped";
  EXPECT_GE(steady_clock::now() - answered, zun::ks::kHostIdleTime - milliseconds(100));
  block = {};
  block.Property = {KSPROPSETID_BoardIo, KSPROPERTY_BOARDIO_GPIO, KSPROPERTY_TYPE_GET};
  EXPECT_EQ(channel.Property(&block, sizeof(block), &block, sizeof(block)).status, 0)
      << "the channel is answered after the host dropped its idle connection";
}

// When the host can make no more threads, the peer that needed one is hung up on and the
// host serves on; once peers leave, new ones are served again.
TEST_F(HostLoadTest, APeerNoThreadCanBeMadeForIsRefusedAndTheHostServesOn) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need an address space without a limit";
  // Room for a few more thread stacks (8 MB each) and no more.
  const rlimit limit{host::AddressSpaceBytes(host_->pid()) + 40 * kMegabyte, RLIM_INFINITY};
  ASSERT_EQ(::prlimit(host_->pid(), RLIMIT_AS, &limit, nullptr), 0);
  constexpr int kPeers = 24;
  for (int i = 0; i < kPeers; ++i) ASSERT_GE(Keep(zun::win::ConnectSocket(zun::ks::DeviceHostStreamPath())), 0);
  std::this_thread::sleep_for(milliseconds(300));
  int refused = 0;
  for (const int fd : open_) refused += HeardWithin(fd, milliseconds(0)) && HungUp(fd) ? 1 : 0;
  EXPECT_GT(refused, 0);
  EXPECT_LT(refused, kPeers) << "the first peers have threads";

  EXPECT_TRUE(PropertyAnswered());
  EXPECT_EQ(host::Control("key 35"), "ok");
  CloseKept();
  ASSERT_TRUE(SettlesBack());
  const int peer = Keep(zun::win::ConnectSocket(zun::ks::DeviceHostStreamPath()));
  EXPECT_FALSE(HeardWithin(peer, milliseconds(300))) << "a peer is served again";
  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  ::prlimit(host_->pid(), RLIMIT_AS, &unlimited, nullptr);
}

// Out of descriptors, accept fails with a connection still waiting; a listener that tried
// again at once kept a core busy (the capture socket's did). Each socket's listener rests,
// and the host serves again once descriptors are free.
TEST_F(HostLoadTest, OutOfDescriptorsTheListenersRestInsteadOfSpinning) {
  // The undefined-behaviour checker probes memory through a pipe of its own; with no
  // descriptor left it reports a sound object as broken and stops the host.
  if (kSanitized && !kThreadSanitizer) GTEST_SKIP() << "the sanitizer's runtime needs free descriptors of its own";
  rlimit original{};
  ASSERT_EQ(::prlimit(host_->pid(), RLIMIT_NOFILE, nullptr, &original), 0);
  for (const auto& socket :
       {zun::ks::DeviceHostCapturePath(), zun::ks::DeviceHostSocketPath(), zun::ks::DeviceHostStreamPath()}) {
    const rlimit few{static_cast<rlim_t>(host::OpenDescriptors(host_->pid()) + 2), original.rlim_max};
    ASSERT_EQ(::prlimit(host_->pid(), RLIMIT_NOFILE, &few, nullptr), 0);
    for (int i = 0; i < 6; ++i) ASSERT_GE(Keep(zun::win::ConnectSocket(socket)), 0) << socket;
    std::this_thread::sleep_for(milliseconds(200));
    const double cpu_before = host::CpuSeconds(host_->pid());
    std::this_thread::sleep_for(milliseconds(1000));
    const double cpu = host::CpuSeconds(host_->pid()) - cpu_before;
    EXPECT_LT(cpu, 0.2) << cpu * 100 << " % of a core with " << socket << "'s connections waiting";
    CloseKept();
    ASSERT_EQ(::prlimit(host_->pid(), RLIMIT_NOFILE, &original, nullptr), 0);
  }
  zun::ks::DeviceHostCaptureDevice capture;
  EXPECT_EQ(capture.SelectInput(0), 0);
  EXPECT_TRUE(PropertyAnswered());
}

// One process holds at most its share of the capture socket's connections; the ones past
// it are hung up on at once, and the host serves the process again once it has let go.
TEST_F(HostLoadTest, OneProcessHoldsAtMostItsShareOfCaptureConnections) {
  constexpr int kExtra = 4;
  constexpr int kPeers = zun::devicehost::CaptureService::kMaxPeerConnections + kExtra;
  for (int i = 0; i < kPeers; ++i) ASSERT_GE(Keep(zun::win::ConnectSocket(zun::ks::DeviceHostCapturePath())), 0);
  // The ones past the share are hung up on as they are accepted; the others wait two
  // seconds for their requests.
  std::set<int> refused;
  for (const auto end = steady_clock::now() + seconds(10); refused.size() < kExtra && steady_clock::now() < end;) {
    for (const int fd : open_) {
      if (!refused.contains(fd) && HeardWithin(fd, milliseconds(0)) && HungUp(fd)) refused.insert(fd);
    }
    std::this_thread::sleep_for(milliseconds(20));
  }
  EXPECT_EQ(refused.size(), static_cast<std::size_t>(kExtra));
  CloseKept();
  ASSERT_TRUE(SettlesBack());
  zun::ks::DeviceHostCaptureDevice capture;
  EXPECT_EQ(capture.SelectInput(0), 0);
}

// Stream peers that wait while the card receives nothing cost the host no wake-ups (each
// woke every 20 ms before: 508 a second with ten of them).
TEST_F(HostLoadTest, IdleStreamPeersLeaveTheHostAsleep) {
  if (kThreadSanitizer) GTEST_SKIP() << "the sanitizer's own thread wakes the host";
  constexpr int kPeers = 10;
  for (int i = 0; i < kPeers; ++i) ASSERT_GE(Keep(zun::win::ConnectSocket(zun::ks::DeviceHostStreamPath())), 0);
  std::this_thread::sleep_for(milliseconds(300));
  const std::uint64_t before = host::Wakeups(host_->pid());
  const auto start = steady_clock::now();
  std::this_thread::sleep_for(seconds(2));
  const std::uint64_t wakeups = host::Wakeups(host_->pid()) - before;
  const double per_second =
      static_cast<double>(wakeups) / std::chrono::duration<double>(steady_clock::now() - start).count();
  EXPECT_LE(per_second, 20.0);
  EXPECT_EQ(host::ThreadCount(host_->pid()), threads_at_start_ + kPeers);
}

}  // namespace
