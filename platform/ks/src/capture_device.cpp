/*
 * Talks to the device host about capture over a Unix socket, with a new connection for every call.
 * Request sends the header and the bytes that go with it, then reads the status the host answers
 * with. A started stream keeps that connection and reads its frames from it, while the other calls
 * close theirs once the answer is in. Nothing but the socket path is shared between calls, so a
 * failed call leaves no half-read connection for the next.
 */
#include "ks/capture_device.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ks/device_host.h"
#include "win/paths.h"
#include "win/unix_socket.h"

namespace zun::ks {
namespace {

// A stream of the device host: frames arrive on the connection.
class HostCaptureStream final : public CaptureStream {
 public:
  // Takes over the descriptor: the destructor closes it, and the caller must not.
  explicit HostCaptureStream(int fd) : fd_(fd) {}
  ~HostCaptureStream() override {
    Stop();
    ::close(fd_);
  }

  // Returns false when the connection ends or the header is refused, and then leaves the caller's
  // header as it was, though part of the buffer may be written. With 100 bytes sent and a capacity
  // of 60, 60 are kept, 40 are dropped and the header reports 60. A null buffer drops the whole
  // frame.
  bool NextFrame(UCHAR* buffer, ULONG capacity, FrameHeader* header) override {
    std::array<std::uint8_t, kFrameHeaderSize> raw{};
    FrameHeader received;
    if (!win::ReceiveAll(fd_, raw.data(), raw.size()) || !DecodeFrameHeader(raw, &received)) return false;
    const ULONG kept = std::min(received.data_used, buffer != nullptr ? capacity : 0);
    if (!win::ReceiveAll(fd_, buffer, kept)) return false;
    // The part that does not fit is read and dropped.
    std::vector<UCHAR> rest(received.data_used - kept);
    // Without reading the rest, the next call would take leftover picture bytes for a frame
    // header.
    if (!win::ReceiveAll(fd_, rest.data(), rest.size())) return false;
    received.data_used = kept;
    if (header != nullptr) *header = received;
    return true;
  }

  // Shutting down instead of closing ends a read that is waiting in another thread, while the
  // descriptor number stays reserved until the destructor.
  void Stop() override { ::shutdown(fd_, SHUT_RDWR); }

 private:
  int fd_;
};

// Sends one request on a new connection and reads its answer; the connection, or -1.
int Request(const std::filesystem::path& socket, const CaptureRequest& request, const std::vector<UCHAR>& format,
            NTSTATUS* status) {
  const int fd = win::ConnectSocket(socket);
  if (fd < 0) {
    *status = STATUS_DEVICE_NOT_CONNECTED;
    return -1;
  }
  const wire::Bytes header = EncodeCaptureRequest(request);
  std::array<std::uint8_t, kCaptureReplySize> reply{};
  if (!win::SendAll(fd, header.data(), header.size()) || !win::SendAll(fd, format.data(), format.size()) ||
      !win::ReceiveAll(fd, reply.data(), reply.size()) || !DecodeCaptureReply(reply, status)) {
    ::close(fd);
    *status = STATUS_DEVICE_NOT_CONNECTED;
    return -1;
  }
  // The connection is returned even when the host answered with a failure, so callers check the
  // descriptor first, then the status, and close it themselves.
  return fd;
}

// Reads the ranges of a successful ranges answer; empty when the answer is not whole.
std::vector<std::vector<UCHAR>> ReceiveRanges(int fd) {
  std::vector<std::vector<UCHAR>> out;
  std::array<std::uint8_t, kLengthSize> raw{};
  ULONG count = 0;
  if (!win::ReceiveAll(fd, raw.data(), raw.size()) || !DecodeRangeCount(raw, &count)) return out;
  for (ULONG i = 0; i < count; ++i) {
    ULONG length = 0;
    if (!win::ReceiveAll(fd, raw.data(), raw.size()) || !DecodeRangeLength(raw, sizeof(KSDATARANGE), &length)) {
      // Ranges already read are given up too: a list is whole or empty.
      return {};
    }
    std::vector<UCHAR> range(length);
    if (!win::ReceiveAll(fd, range.data(), range.size())) return {};
    out.push_back(std::move(range));
  }
  return out;
}

}  // namespace

std::filesystem::path DeviceHostCapturePath() { return win::RuntimeDirectory() / "devicehost-capture.sock"; }

std::unique_ptr<CaptureStream> DeviceHostCaptureDevice::StartStream(ULONG number, const std::vector<UCHAR>& format,
                                                                    NTSTATUS* status) {
  NTSTATUS ignored = STATUS_SUCCESS;
  if (status == nullptr) status = &ignored;
  if (format.size() < sizeof(KSDATAFORMAT) || format.size() > kMaxCaptureFormatLength) {
    *status = STATUS_INVALID_PARAMETER;
    return nullptr;
  }
  const CaptureRequest request{kCaptureRequestStream, number, static_cast<ULONG>(format.size())};
  const int fd = Request(socket_, request, format, status);
  if (fd < 0) return nullptr;
  if (!NT_SUCCESS(*status)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<HostCaptureStream>(fd);
}

// No host, a refusal and a broken answer all give the same empty list.
std::vector<std::vector<UCHAR>> DeviceHostCaptureDevice::StreamRanges(ULONG number) {
  NTSTATUS status = STATUS_SUCCESS;
  const int fd = Request(socket_, {kCaptureRequestRanges, number, 0}, {}, &status);
  if (fd < 0) return {};
  std::vector<std::vector<UCHAR>> out;
  if (NT_SUCCESS(status)) out = ReceiveRanges(fd);
  ::close(fd);
  return out;
}

NTSTATUS DeviceHostCaptureDevice::WriteAnalogInput(const std::vector<UCHAR>& format, const std::vector<UCHAR>& data) {
  if (format.size() < sizeof(KSDATAFORMAT) || format.size() > kMaxCaptureFormatLength ||
      data.size() > kMaxAnalogInputLength) {
    return STATUS_INVALID_PARAMETER;
  }
  // The format and the data travel as one block, and the request tells where to split it: a
  // 64-byte format with 16 bytes of data makes 80 bytes, format length 64 and argument 16.
  std::vector<UCHAR> block(format.size() + data.size());
  std::memcpy(block.data(), format.data(), format.size());
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!data.empty()) std::memcpy(block.data() + format.size(), data.data(), data.size());
  NTSTATUS status = STATUS_SUCCESS;
  const CaptureRequest request{kCaptureRequestAnalogInput, static_cast<ULONG>(data.size()),
                               static_cast<ULONG>(format.size())};
  const int fd = Request(socket_, request, block, &status);
  if (fd >= 0) ::close(fd);
  return status;
}

NTSTATUS DeviceHostCaptureDevice::SelectInput(ULONG input) {
  NTSTATUS status = STATUS_SUCCESS;
  const int fd = Request(socket_, {kCaptureRequestSelectInput, input, 0}, {}, &status);
  if (fd >= 0) ::close(fd);
  return status;
}

}  // namespace zun::ks
