#include "ks/capture_device.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ks/device_host.h"
#include "win/paths.h"
#include "win/unix_socket.h"

namespace zun::ks {
namespace {

// How long a stopped stream waits for the host to close it on the driver.
constexpr auto kHostCloseWait = std::chrono::seconds(10);
constexpr std::size_t kDrainChunk = 64 * 1024;

// A stream of the device host: frames arrive on the connection. A stop hangs up the
// sending side; the host then closes the stream on the driver and hangs up in turn. The
// stream object lasts until then, so the driver's stream slot is free again once it is
// gone and a new stream of the same number can start at once.
class HostCaptureStream final : public CaptureStream {
 public:
  explicit HostCaptureStream(int fd) : fd_(fd), stop_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~HostCaptureStream() override {
    Stop();
    DrainUntilHostHangsUp();
    ::close(fd_);
    if (stop_ >= 0) ::close(stop_);
  }

  bool NextFrame(UCHAR* buffer, ULONG capacity, FrameHeader* header) override {
    std::array<std::uint8_t, kFrameHeaderSize> raw{};
    FrameHeader received;
    if (!Receive(raw.data(), raw.size()) || !DecodeFrameHeader(raw, &received)) return false;
    const ULONG kept = std::min(received.data_used, buffer != nullptr ? capacity : 0);
    if (!Receive(buffer, kept)) return false;
    // The part that does not fit is read and dropped.
    std::vector<UCHAR> rest(received.data_used - kept);
    if (!Receive(rest.data(), rest.size())) return false;
    received.data_used = kept;
    if (header != nullptr) *header = received;
    return true;
  }

  // A waiting NextFrame returns false at once; the host hears of the end on the connection.
  void Stop() override {
    if (stop_ >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t written = ::write(stop_, &one, sizeof(one));
    }
    ::shutdown(fd_, stop_ >= 0 ? SHUT_WR : SHUT_RDWR);
  }

 private:
  bool Receive(void* buffer, std::size_t length) {
    return win::ReceiveAll(fd_, buffer, length, win::kNoDeadline, stop_);
  }

  // Reads and drops what the host still sends until it hangs up (it has then closed the
  // stream on the driver), or until a host that does not answer has had its time.
  void DrainUntilHostHangsUp() {
    if (stop_ < 0) return;
    const win::SocketDeadline deadline = std::chrono::steady_clock::now() + kHostCloseWait;
    std::vector<char> scratch(kDrainChunk);
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return;
      pollfd ready{fd_, POLLIN, 0};
      const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
      if (polled < 0 && errno != EINTR) return;
      if (polled <= 0) continue;
      const ssize_t received = ::recv(fd_, scratch.data(), scratch.size(), MSG_DONTWAIT);
      if (received == 0) return;
      if (received < 0 && errno != EINTR && errno != EAGAIN) return;
    }
  }

  int fd_;
  int stop_;
};

// Sends one request on a new connection and reads its answer by `deadline`; the
// connection, or -1.
int Request(const std::filesystem::path& socket, const CaptureRequest& request, const std::vector<UCHAR>& format,
            win::SocketDeadline deadline, NTSTATUS* status) {
  const int fd = ConnectToHost(socket, deadline);
  if (fd < 0) {
    *status = STATUS_DEVICE_NOT_CONNECTED;
    return -1;
  }
  const wire::Bytes header = EncodeCaptureRequest(request);
  std::array<std::uint8_t, kCaptureReplySize> reply{};
  if (!win::SendAll(fd, header.data(), header.size(), deadline) ||
      !win::SendAll(fd, format.data(), format.size(), deadline) ||
      !win::ReceiveAll(fd, reply.data(), reply.size(), deadline) || !DecodeCaptureReply(reply, status)) {
    if (std::chrono::steady_clock::now() >= deadline) ReportHostDoesNotAnswer();
    ::close(fd);
    *status = STATUS_DEVICE_NOT_CONNECTED;
    return -1;
  }
  return fd;
}

// Reads the ranges of a successful ranges answer by `deadline`; empty when the answer is
// not whole.
std::vector<std::vector<UCHAR>> ReceiveRanges(int fd, win::SocketDeadline deadline) {
  std::vector<std::vector<UCHAR>> out;
  std::array<std::uint8_t, kLengthSize> raw{};
  ULONG count = 0;
  if (!win::ReceiveAll(fd, raw.data(), raw.size(), deadline) || !DecodeRangeCount(raw, &count)) return out;
  for (ULONG i = 0; i < count; ++i) {
    ULONG length = 0;
    if (!win::ReceiveAll(fd, raw.data(), raw.size(), deadline) ||
        !DecodeRangeLength(raw, sizeof(KSDATARANGE), &length)) {
      return {};
    }
    std::vector<UCHAR> range(length);
    if (!win::ReceiveAll(fd, range.data(), range.size(), deadline)) return {};
    out.push_back(std::move(range));
  }
  return out;
}

}  // namespace

std::filesystem::path DeviceHostCapturePath() {
  return win::RuntimeDirectory() / "devicehost-capture.sock";
}

std::unique_ptr<CaptureStream> DeviceHostCaptureDevice::StartStream(ULONG number, const std::vector<UCHAR>& format,
                                                                    NTSTATUS* status) {
  NTSTATUS ignored = STATUS_SUCCESS;
  if (status == nullptr) status = &ignored;
  if (format.size() < sizeof(KSDATAFORMAT) || format.size() > kMaxCaptureFormatLength) {
    *status = STATUS_INVALID_PARAMETER;
    return nullptr;
  }
  const CaptureRequest request{kCaptureRequestStream, number, static_cast<ULONG>(format.size())};
  const int fd = Request(socket_, request, format, HostAnswerDeadline(), status);
  if (fd < 0) return nullptr;
  if (!NT_SUCCESS(*status)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<HostCaptureStream>(fd);
}

std::vector<std::vector<UCHAR>> DeviceHostCaptureDevice::StreamRanges(ULONG number) {
  NTSTATUS status = STATUS_SUCCESS;
  const win::SocketDeadline deadline = HostAnswerDeadline();
  const int fd = Request(socket_, {kCaptureRequestRanges, number, 0}, {}, deadline, &status);
  if (fd < 0) return {};
  std::vector<std::vector<UCHAR>> out;
  if (NT_SUCCESS(status)) out = ReceiveRanges(fd, deadline);
  ::close(fd);
  return out;
}

NTSTATUS DeviceHostCaptureDevice::WriteAnalogInput(const std::vector<UCHAR>& format, const std::vector<UCHAR>& data) {
  if (format.size() < sizeof(KSDATAFORMAT) || format.size() > kMaxCaptureFormatLength ||
      data.size() > kMaxAnalogInputLength) {
    return STATUS_INVALID_PARAMETER;
  }
  std::vector<UCHAR> block(format.size() + data.size());
  std::memcpy(block.data(), format.data(), format.size());
  if (!data.empty()) std::memcpy(block.data() + format.size(), data.data(), data.size());
  NTSTATUS status = STATUS_SUCCESS;
  const CaptureRequest request{kCaptureRequestAnalogInput, static_cast<ULONG>(data.size()),
                               static_cast<ULONG>(format.size())};
  const int fd = Request(socket_, request, block, HostAnswerDeadline(), &status);
  if (fd >= 0) ::close(fd);
  return status;
}

NTSTATUS DeviceHostCaptureDevice::SelectInput(ULONG input) {
  NTSTATUS status = STATUS_SUCCESS;
  const int fd = Request(socket_, {kCaptureRequestSelectInput, input, 0}, {}, HostAnswerDeadline(), &status);
  if (fd >= 0) ::close(fd);
  return status;
}

}  // namespace zun::ks
