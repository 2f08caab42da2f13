#include "devicehost/capture_service.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>

#include "devicehost/listener.h"
#include "devicehost/peer_deadline.h"
#include "kinoport/driver.h"
#include "ks/device_host.h"
#include "win/clock.h"
#include "win/unix_socket.h"

namespace zun::devicehost {
namespace {

using std::chrono::nanoseconds;

// The listener's queue of connections not yet taken.
constexpr int kBacklog = 16;

// Field periods: 1001/60000 s and 1/50 s.
constexpr nanoseconds kField525{16'683'333};
constexpr nanoseconds kField625{20'000'000};
// A host that fell this many fields behind its clock starts again from now.
constexpr int kMaxFieldsBehind = 10;
// Real-time bounds of the field clock's waits: for a stream to start, and in lockstep
// for a peer that does not read.
constexpr unsigned kIdleWaitMs = 100;
constexpr unsigned kReaderWaitMs = 2000;
constexpr int kHangupPollMs = 100;
constexpr ULONG kStandards60Hz = 0x207;

}  // namespace

CaptureService::CaptureService(SimulatedCard& card, std::filesystem::path socket, bool lockstep)
    : card_(card), path_(std::move(socket)), lockstep_(lockstep) {}

CaptureService::~CaptureService() {
  quit_.store(true);
  if (wake_[1] >= 0) {
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = ::write(wake_[1], &byte, 1);
  }
  card_.SetDeviceObserver(nullptr);
  device_changed_.notify_all();
  if (acceptor_.joinable()) acceptor_.join();
  if (clock_.joinable()) clock_.join();
  sessions_.JoinAll();
  device_.reset();
  for (int fd : wake_) {
    if (fd >= 0) ::close(fd);
  }
  if (listener_ >= 0) {
    ::close(listener_);
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
}

bool CaptureService::Listen(std::string* error) {
  if (card_.device() == nullptr) {
    *error = "the capture device is not started";
    return false;
  }
  listener_ = win::ListenOwnerOnly(path_, kBacklog, error);
  if (listener_ < 0) return false;
  if (::pipe2(wake_, O_CLOEXEC) != 0) {
    *error = std::string("pipe: ") + std::strerror(errno);
    return false;
  }
  DeviceChanged(card_.device());
  card_.SetDeviceObserver([this](kernel::StreamClassDevice* device) { DeviceChanged(device); });
  acceptor_ = std::thread([this] { Accept(); });
  clock_ = std::thread([this] { FieldClock(); });
  return true;
}

void CaptureService::Accept() {
  bool descriptors_short = false;
  while (!quit_.load()) {
    // While descriptors are short the listener is left out of the wait for a moment: the
    // connection still pending would otherwise wake the loop at once, again and again.
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    const int timeout = descriptors_short ? static_cast<int>(kDescriptorRest.count()) : -1;
    const int ready = ::poll(fds, descriptors_short ? 1 : 2, timeout);
    descriptors_short = false;
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if ((fds[0].revents & POLLIN) != 0) return;
    if ((fds[1].revents & POLLIN) == 0) continue;
    const Accepted accepted = AcceptPeer(listener_);
    descriptors_short = accepted.descriptors_short;
    if (accepted.fd >= 0) StartSession(accepted.fd);
  }
}

void CaptureService::StartSession(int fd) {
  const pid_t peer = win::PeerProcess(fd);
  {
    std::lock_guard lock(peers_mutex_);
    int& held = peer_connections_[peer];
    if (held >= kMaxPeerConnections) {
      ::close(fd);
      return;
    }
    ++held;
  }
  const auto ended = [this, peer] {
    std::lock_guard lock(peers_mutex_);
    if (--peer_connections_[peer] == 0) peer_connections_.erase(peer);
  };
  if (sessions_.Start([this, fd, ended] {
        Serve(fd);
        ended();
      })) {
    return;
  }
  ::close(fd);
  ended();
}

void CaptureService::Serve(int fd) {
  // The request must arrive whole within the peer deadline, and every answer and frame
  // must be taken within it: a peer that stops halfway or stops reading is dropped.
  const win::SocketDeadline deadline = PeerDeadline();
  std::array<std::uint8_t, ks::kCaptureRequestSize> raw{};
  ks::CaptureRequest request;
  std::vector<UCHAR> format;
  const bool read = win::ReceiveAll(fd, raw.data(), raw.size(), deadline) && ks::DecodeCaptureRequest(raw, &request);
  if (read) format.resize(request.format_length);
  // A write to the analog video input carries its data after the format.
  std::vector<UCHAR> data;
  const bool writes = read && request.kind == ks::kCaptureRequestAnalogInput;
  if (writes) data.resize(request.argument);
  if (!read || !win::ReceiveAll(fd, format.data(), format.size(), deadline) ||
      !win::ReceiveAll(fd, data.data(), data.size(), deadline)) {
    ::close(fd);
    return;
  }
  auto send_reply = [fd](NTSTATUS status) {
    const ks::wire::Bytes reply = ks::EncodeCaptureReply(status);
    return win::SendAll(fd, reply.data(), reply.size(), PeerDeadline());
  };
  std::unique_lock device_lock(device_mutex_);
  if (device_ == nullptr) {
    device_lock.unlock();
    send_reply(ks::STATUS_DEVICE_NOT_CONNECTED);  // the card's capture function is disabled
    ::close(fd);
    return;
  }
  if (request.kind == ks::kCaptureRequestSelectInput) {
    const NTSTATUS status = device_->SelectInput(request.argument);
    device_lock.unlock();
    send_reply(status);
    ::close(fd);
    return;
  }
  if (writes) {
    const NTSTATUS status = device_->WriteAnalogInput(format, data);
    device_lock.unlock();
    send_reply(status);
    ::close(fd);
    return;
  }
  if (request.kind == ks::kCaptureRequestRanges) {
    const std::vector<std::vector<UCHAR>> ranges = device_->StreamRanges(request.argument);
    device_lock.unlock();
    const bool sent = send_reply(ranges.empty() ? STATUS_INVALID_PARAMETER : STATUS_SUCCESS);
    if (sent && !ranges.empty()) {
      ks::wire::Bytes answer = ks::EncodeLength(static_cast<ULONG>(ranges.size()));
      for (const std::vector<UCHAR>& range : ranges) {
        const ks::wire::Bytes length = ks::EncodeLength(static_cast<ULONG>(range.size()));
        answer.insert(answer.end(), length.begin(), length.end());
        answer.insert(answer.end(), range.begin(), range.end());
      }
      win::SendAll(fd, answer.data(), answer.size(), PeerDeadline());
    }
    ::close(fd);
    return;
  }
  std::unique_ptr<ks::CaptureStream> stream;
  NTSTATUS reply_status = STATUS_INVALID_PARAMETER;
  if (request.kind == ks::kCaptureRequestStream) {
    NTSTATUS status = STATUS_SUCCESS;
    stream = device_->StartStream(request.argument, format, &status);
    reply_status = status;
    if (stream != nullptr) streams_.emplace(stream.get(), fd);
  }
  device_lock.unlock();
  // The stream leaves the device's list once it is closed on the driver.
  auto end_stream = [this, &stream] {
    ks::CaptureStream* ended = stream.get();
    stream.reset();
    std::lock_guard lock(device_mutex_);
    streams_.erase(ended);
    device_changed_.notify_all();
  };
  if (!send_reply(reply_status) || stream == nullptr) {
    if (stream != nullptr) end_stream();
    ::close(fd);
    return;
  }
  // The stream ends when the peer hangs up (it sends nothing more) or the host quits.
  std::atomic<bool> ended{false};
  std::thread watcher;
  try {
    watcher = std::thread([&] {
      while (!ended.load() && !quit_.load()) {
        pollfd hangup{fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&hangup, 1, kHangupPollMs) > 0) break;
      }
      stream->Stop();
    });
  } catch (const std::exception&) {
    // Without a thread to hear the peer hang up the stream cannot run: it ends now.
    stream->Stop();
  }
  KSDATAFORMAT header{};
  std::memcpy(&header, format.data(), sizeof(header));
  std::vector<UCHAR> frame(std::clamp<ULONG>(header.SampleSize, 1, ks::kMaxCaptureFrameLength));
  ks::FrameHeader done;
  while (stream->NextFrame(frame.data(), static_cast<ULONG>(frame.size()), &done)) {
    const ks::wire::Bytes header_bytes = ks::EncodeFrameHeader(done);
    const win::SocketDeadline frame_deadline = PeerDeadline();
    if (!win::SendAll(fd, header_bytes.data(), header_bytes.size(), frame_deadline) ||
        !win::SendAll(fd, frame.data(), done.data_used, frame_deadline)) {
      break;
    }
  }
  ended.store(true);
  if (watcher.joinable()) watcher.join();
  end_stream();
  ::close(fd);
}

void CaptureService::DeviceChanged(kernel::StreamClassDevice* device) {
  std::unique_lock lock(device_mutex_);
  // Streams on the old device end and close before it goes; their connections are shut
  // down, so a write to a peer that reads no more cannot hold them.
  for (auto [stream, fd] : streams_) {
    stream->Stop();
    ::shutdown(fd, SHUT_RDWR);
  }
  device_changed_.wait(lock, [this] { return streams_.empty(); });
  card_device_ = device;
  device_ = device != nullptr ? std::make_shared<ks::KernelCaptureDevice>(*device) : nullptr;
  device_changed_.notify_all();
}

void CaptureService::FieldClock() {
  win::Clock& clock = win::CurrentClock();
  nanoseconds next = clock.Elapsed();
  while (!quit_.load()) {
    std::shared_ptr<ks::KernelCaptureDevice> device;
    {
      std::unique_lock lock(device_mutex_);
      device_changed_.wait_for(lock, std::chrono::milliseconds(kIdleWaitMs),
                               [this] { return device_ != nullptr || quit_.load(); });
      device = device_;
    }
    if (device == nullptr || !device->WaitForStream(kIdleWaitMs)) {
      next = clock.Elapsed();
      continue;
    }
    if (lockstep_) device->WaitForReaders(kReaderWaitMs);
    bool lines525 = true;
    {
      std::lock_guard lock(device_mutex_);
      if (device_ != device) continue;
      lines525 = (driver::DecoderStandard(card_device_->DeviceExtension()) & kStandards60Hz) != 0;
    }
    const nanoseconds period = lines525 ? kField525 : kField625;
    next += period;
    const nanoseconds now = clock.Elapsed();
    if (next > now) {
      clock.SleepFor(next - now);
    } else if (now - next > period * kMaxFieldsBehind) {
      next = now;
    }
    std::lock_guard lock(device_mutex_);
    if (device_ == device) card_.chip().AdvanceField();
  }
}

}  // namespace zun::devicehost
