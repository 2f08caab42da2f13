// The device host's answers as the KS channel reads them. The first byte picks what the
// client asks (a property request, a capture stream read to its end, a stream's format
// ranges, an input selection) and the size of its data buffer; the rest of the input is
// what the host answers, cut wherever the input ends (the host then hangs up), so frames
// that stop halfway are among the inputs. Nothing may crash, block or read past what
// the client was given.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ks/capture_device.h"
#include "ks/device_host.h"
#include "ks/host_wire.h"
#include "ks/structures.h"
#include "win/unix_socket.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr auto kHostDeadline = std::chrono::seconds(2);
constexpr ULONG kDataUnit = 8;
constexpr ULONG kFrameCapacity = 4096;

// A host on a scratch socket that answers every connection with the current input's
// bytes, then hangs up its sending side and reads what the client sends until it closes.
class ScriptedHost {
 public:
  ScriptedHost() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zun-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    folder_ = pattern;
    std::string error;
    listener_ = zun::win::ListenOwnerOnly(path(), 4, &error);
    if (listener_ < 0) std::abort();
    thread_ = std::thread([this] { Serve(); });
    thread_.detach();  // serves until the process ends
  }

  std::filesystem::path path() const { return folder_ / "host.sock"; }

  void Answer(const std::uint8_t* bytes, std::size_t size) {
    std::lock_guard lock(mutex_);
    answer_.assign(bytes, bytes + size);
  }

 private:
  void Serve() {
    for (;;) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      Bytes answer;
      {
        std::lock_guard lock(mutex_);
        answer = answer_;
      }
      const auto deadline = std::chrono::steady_clock::now() + kHostDeadline;
      zun::win::SendAll(fd, answer.data(), answer.size(), deadline);
      ::shutdown(fd, SHUT_WR);
      std::uint8_t sink[4096];
      while (zun::win::ReceiveAll(fd, sink, 1, deadline)) {
      }
      ::close(fd);
    }
  }

  std::filesystem::path folder_;
  int listener_ = -1;
  std::mutex mutex_;
  Bytes answer_;
  std::thread thread_;
};

// A format block the client accepts to send: a KSDATAFORMAT of its own length.
std::vector<UCHAR> FormatBlock() {
  KSDATAFORMAT format{};
  format.FormatSize = sizeof(format);
  format.SampleSize = kFrameCapacity;
  std::vector<UCHAR> block(sizeof(format));
  std::memcpy(block.data(), &format, sizeof(format));
  return block;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ScriptedHost* host = new ScriptedHost;
  if (size < 1) return 0;
  const std::uint8_t choice = data[0];
  host->Answer(data + 1, size - 1);
  switch (choice & 3) {
    case 0: {
      // A property request with a data buffer of 0..252 bytes in steps of kDataUnit / 2.
      const ULONG data_length = (choice >> 2) * (kDataUnit / 2);
      zun::ks::DeviceHostChannel channel(zun::ks::HostDevice::kCapture, host->path());
      KSPROPERTY property{};
      property.Flags = KSPROPERTY_TYPE_GET;
      std::vector<std::uint8_t> buffer(data_length, 0xA5);
      const zun::ks::PropertyReply reply = channel.Property(&property, sizeof(property), buffer.data(), data_length);
      // A whole reply of the request's length is taken as it is; anything else fails the
      // request and leaves the buffer as it was.
      const std::uint8_t* answer = data + 1;
      zun::ks::ReplyHeader sent;
      const bool whole = size - 1 >= zun::ks::kReplyHeaderSize + data_length &&
                         zun::ks::DecodeReplyHeader({answer, zun::ks::kReplyHeaderSize}, &sent) &&
                         sent.data_length == data_length;
      if (whole) {
        if (reply.status != sent.status || reply.bytes != sent.bytes ||
            !std::equal(buffer.begin(), buffer.end(), answer + zun::ks::kReplyHeaderSize)) {
          std::abort();
        }
      } else if (reply.status != zun::ks::STATUS_DEVICE_NOT_CONNECTED || reply.bytes != 0 ||
                 buffer != std::vector<std::uint8_t>(data_length, 0xA5)) {
        std::abort();
      }
      break;
    }
    case 1: {
      zun::ks::DeviceHostCaptureDevice device(host->path());
      NTSTATUS status = STATUS_SUCCESS;
      std::unique_ptr<zun::ks::CaptureStream> stream = device.StartStream(choice >> 2 & 3, FormatBlock(), &status);
      if (stream == nullptr) break;
      // Some readers take only part of each frame, or none of it.
      const ULONG capacity = (choice & 0x10) != 0 ? kFrameCapacity : kFrameCapacity / 16;
      std::vector<UCHAR> frame(capacity);
      zun::ks::FrameHeader header;
      UCHAR* target = (choice & 0x20) != 0 ? nullptr : frame.data();
      while (stream->NextFrame(target, capacity, &header)) {
        if (header.data_used > capacity) std::abort();
      }
      break;
    }
    case 2: {
      zun::ks::DeviceHostCaptureDevice device(host->path());
      for (const std::vector<UCHAR>& range : device.StreamRanges(choice >> 2 & 3)) {
        if (range.size() < sizeof(KSDATARANGE) || range.size() > zun::ks::kMaxCaptureFormatLength) std::abort();
      }
      break;
    }
    default: {
      zun::ks::DeviceHostCaptureDevice device(host->path());
      device.SelectInput(choice >> 2 & 3);
      break;
    }
  }
  return 0;
}
