#include "devicehost/ts_port.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "systems/ts_packet.h"
#include "win/clock.h"

namespace zun::devicehost {
namespace {

constexpr std::size_t kPacketBits = systems::kTsPacketSize * 8;
// How often the port looks at the clock; the packets that went on air since go out at once.
constexpr DWORD kPeriodMs = 20;
// A peer more than this far behind loses what went by (the depth of the card's buffer).
constexpr std::uint64_t kBacklogPackets = 8192;
constexpr std::size_t kChunkPackets = 1024;
constexpr int kSendPollMs = 100;
constexpr std::uint8_t kTransportError = 0x80;

// The number of the packet going on air at `elapsed` on a multiplex of `bit_rate`.
std::uint64_t OnAirPacket(std::chrono::nanoseconds elapsed, double bit_rate) {
  return static_cast<std::uint64_t>(static_cast<double>(elapsed.count()) * 1e-9 * bit_rate / kPacketBits);
}

void Signal(int eventfd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(eventfd, &one, sizeof(one));
}

}  // namespace

bool TsPort::Serve(int fd) {
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) {
    ::close(fd);
    return false;
  }
  {
    std::lock_guard lock(wakes_mutex_);
    wakes_.insert(wake);
  }
  if (threads_.Start([this, fd, wake] { Stream(fd, wake); })) return true;
  {
    std::lock_guard lock(wakes_mutex_);
    wakes_.erase(wake);
  }
  ::close(wake);
  ::close(fd);
  return false;
}

void TsPort::ReceptionChanged() {
  std::lock_guard lock(wakes_mutex_);
  for (const int wake : wakes_) Signal(wake);
}

void TsPort::StopAll() {
  stop_.store(true);
  ReceptionChanged();
  threads_.JoinAll();
}

void TsPort::Stream(int fd, int wake) {
  win::Clock& clock = win::CurrentClock();
  constexpr int kNotTuned = 0;
  int tuned_khz = kNotTuned;
  std::uint64_t position = 0;
  std::vector<std::uint8_t> chunk;
  bool open = true;
  while (open && !stop_.load()) {
    std::optional<sim::Multiplex> multiplex;
    {
      std::lock_guard lock(card_.mutex());
      multiplex = card_.Receiving();
    }
    if (!multiplex || multiplex->stream == nullptr || !multiplex->stream->valid()) {
      tuned_khz = kNotTuned;
      // Nothing goes out until the card receives: the thread sleeps until the reception
      // changes, the peer hangs up or the port stops.
      pollfd waits[2] = {{fd, POLLRDHUP, 0}, {wake, POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0 && errno != EINTR) break;
      if ((waits[0].revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) break;
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t drained = ::read(wake, &count, sizeof(count));
      continue;
    }
    // The stream goes on air at its own rate, read from its clock references: a capture of
    // a few Mbit/s sent at the channel's useful rate would play faster than its time stamps,
    // and a receiver that keeps pace with them would fall behind and lose packets.
    const std::uint64_t due = OnAirPacket(clock.Elapsed(), multiplex->stream->BitRate());
    if (tuned_khz != multiplex->frequency_khz) {
      tuned_khz = multiplex->frequency_khz;
      position = due;  // the stream from the tune onwards
    }
    if (due - position > kBacklogPackets) {
      lost_ += due - kBacklogPackets - position;
      position = due - kBacklogPackets;
    }
    while (open && position < due && !stop_.load()) {
      const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(due - position, kChunkPackets));
      chunk.clear();
      multiplex->stream->Packets(position, count, chunk);
      // Packets hit by an uncorrectable block come out marked, or not at all when the
      // signal is too weak to hold the packet sync.
      std::size_t kept = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const sim::PacketFate fate = sim::FateOf(*multiplex, position + i);
        if (fate == sim::PacketFate::kLost) continue;
        std::uint8_t* packet = chunk.data() + kept * systems::kTsPacketSize;
        if (kept != i) std::memmove(packet, chunk.data() + i * systems::kTsPacketSize, systems::kTsPacketSize);
        if (fate == sim::PacketFate::kMarked) packet[1] |= kTransportError;
        ++kept;
      }
      chunk.resize(kept * systems::kTsPacketSize);
      std::size_t sent = 0;
      while (open && sent < chunk.size() && !stop_.load()) {
        const ssize_t n = ::send(fd, chunk.data() + sent, chunk.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          sent += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
          pollfd wait{fd, POLLOUT, 0};
          ::poll(&wait, 1, kSendPollMs);
        } else {
          open = false;
        }
      }
      position += count;
    }
    Sleep(kPeriodMs);
    pollfd hangup{fd, POLLRDHUP, 0};
    if (::poll(&hangup, 1, 0) > 0) open = false;
  }
  {
    std::lock_guard lock(wakes_mutex_);
    wakes_.erase(wake);
  }
  ::close(wake);
  ::close(fd);
}

}  // namespace zun::devicehost
