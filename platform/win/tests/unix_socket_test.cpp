// The local sockets between the suite's processes: connections bounded by a deadline.
#include "win/unix_socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class UnixSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "zun-socket-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override {
    for (const int fd : open_) ::close(fd);
    std::filesystem::remove_all(folder_);
  }
  int Keep(int fd) {
    if (fd >= 0) open_.push_back(fd);
    return fd;
  }

  std::filesystem::path folder_;
  std::vector<int> open_;
};

// A listener that takes no connections fills its queue; a connect after that gives up at
// its deadline and says so, where one without a deadline would wait for ever.
TEST_F(UnixSocketTest, AConnectionTheListenerDoesNotTakeEndsAtTheDeadline) {
  const std::filesystem::path path = folder_ / "stuck.sock";
  ASSERT_GE(Keep(zun::win::ListenOwnerOnly(path, 1, nullptr)), 0);
  int queued = 0;
  for (; queued < 64; ++queued) {
    if (Keep(zun::win::ConnectSocket(path, steady_clock::now() + milliseconds(100))) < 0) break;
  }
  ASSERT_LT(queued, 64) << "the listener's queue never filled";
  const auto start = steady_clock::now();
  errno = 0;
  EXPECT_EQ(zun::win::ConnectSocket(path, start + milliseconds(300)), -1);
  EXPECT_EQ(errno, ETIMEDOUT);
  const auto waited = steady_clock::now() - start;
  EXPECT_GE(waited, milliseconds(250));
  EXPECT_LT(waited, milliseconds(3000));
}

TEST_F(UnixSocketTest, NothingListeningFailsAtOnceAndIsNotATimeOut) {
  const auto start = steady_clock::now();
  errno = 0;
  EXPECT_EQ(zun::win::ConnectSocket(folder_ / "nobody.sock", start + milliseconds(2000)), -1);
  EXPECT_NE(errno, ETIMEDOUT);
  EXPECT_LT(steady_clock::now() - start, milliseconds(1000));
}

// A connection made with a deadline is an ordinary one afterwards: a write without a
// deadline waits for room instead of failing at the connect's time-out.
TEST_F(UnixSocketTest, AConnectionMadeWithADeadlineKeepsNoTimeOut) {
  const std::filesystem::path path = folder_ / "slow.sock";
  const int listener = Keep(zun::win::ListenOwnerOnly(path, 4, nullptr));
  ASSERT_GE(listener, 0);
  const int client = Keep(zun::win::ConnectSocket(path, steady_clock::now() + milliseconds(50)));
  ASSERT_GE(client, 0);
  EXPECT_EQ(zun::win::PeerProcess(client), ::getpid());
  const int server = Keep(::accept(listener, nullptr, nullptr));
  ASSERT_GE(server, 0);
  std::vector<char> big(8 << 20, 'x');
  std::thread reader([server] {
    std::this_thread::sleep_for(milliseconds(200));
    std::vector<char> sink(1 << 20);
    std::size_t total = 0;
    while (total < (8u << 20)) {
      const ssize_t n = ::read(server, sink.data(), sink.size());
      if (n <= 0) break;
      total += static_cast<std::size_t>(n);
    }
  });
  EXPECT_TRUE(zun::win::SendAll(client, big.data(), big.size()));
  reader.join();
}

}  // namespace
