// Whatever a caller writes to a listening window socket is answered as the header says: a
// header that does not decode is refused, a whole request reaches the handler with its
// payload byte for byte and gets its answer, a request cut short gets none. Each input
// goes through a real server and connection; the decoder alone is fuzz_ui_wire_codec's.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "peer.h"
#include "win/unix_socket.h"
#include "wire.h"
#include "zun/testing/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace zun::ui::wire;

// A server on a socket in a folder of the target's own (removed at the end), answering
// each request with the size of its payload and keeping what it was handed.
class Listener {
 public:
  Listener()
      : folder_("zun-wire-fuzz"),
        server_(folder_.path() / "socket",
                [this](const Request& request, std::vector<BYTE> payload, const std::function<bool()>&) {
                  std::lock_guard lock(mutex_);
                  handled_ = request;
                  payload_ = std::move(payload);
                  return Reply{Status::Ok, static_cast<std::int64_t>(payload_.size())};
                }) {
    if (!server_.Listening()) std::abort();
  }
  fs::path Socket() const { return folder_.path() / "socket"; }
  // What the handler got since the last call.
  std::optional<Request> TakeHandled(std::vector<BYTE>& payload) {
    std::lock_guard lock(mutex_);
    payload = std::move(payload_);
    payload_.clear();
    return std::exchange(handled_, std::nullopt);
  }

 private:
  zun::testing::ScratchFolder folder_;
  std::mutex mutex_;
  std::optional<Request> handled_;
  std::vector<BYTE> payload_;
  zun::ui::detail::PeerServer server_;
};

// Writes the bytes as a caller would, ends the writing side and reads the answer, if any.
std::optional<Reply> Call(const fs::path& socket, std::span<const std::uint8_t> bytes) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  const int fd = zun::win::ConnectSocket(socket, deadline);
  if (fd < 0) std::abort();
  // A refused header ends the connection while the rest is still being written.
  zun::win::SendAll(fd, bytes.data(), bytes.size(), deadline);
  ::shutdown(fd, SHUT_WR);
  std::array<std::uint8_t, kReplySize> answer{};
  const bool answered = zun::win::ReceiveAll(fd, answer.data(), answer.size(), deadline);
  ::close(fd);
  if (std::chrono::steady_clock::now() >= deadline) std::abort();  // the server hung
  if (!answered) return std::nullopt;
  const auto reply = DecodeReply(answer);
  if (!reply) std::abort();  // the server wrote what is no answer
  return reply;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const auto request = DecodeRequest(bytes);
  static Listener listener;
  const auto answer = Call(listener.Socket(), bytes);
  std::vector<BYTE> payload;
  const auto handled = listener.TakeHandled(payload);
  if (size < kRequestSize) {
    if (answer || handled) std::abort();  // a header cut short is not read at all
  } else if (!request) {
    if (handled || !answer || answer->status != Status::Refused) std::abort();
  } else if (size - kRequestSize < request->payload_size) {
    if (answer || handled) std::abort();  // the payload never came whole
  } else {
    if (!answer || answer->status != Status::Ok || answer->result != request->payload_size) std::abort();
    if (!handled || handled->window != request->window || handled->message != request->message ||
        handled->wparam != request->wparam || handled->lparam != request->lparam ||
        handled->data_tag != request->data_tag)
      std::abort();
    if (!std::equal(payload.begin(), payload.end(), bytes.begin() + kRequestSize) ||
        payload.size() != request->payload_size)
      std::abort();
  }
  return 0;
}
