/*
 * Carries one message to another process and its answer back, with both the calling and the
 * answering side here. A caller connects, sends a header and then the payload, and collects a
 * fixed-size reply while its own thread queue keeps being served. On the other side an acceptor
 * thread starts a worker for each connection it admits; the worker reads the request, reserves
 * memory for the payload, runs the handler and replies. The stop pipe and the stopping flag reach
 * all these threads, and destruction joins the acceptor, then the workers, before it closes the
 * descriptors.
 */
#include "peer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include "win/unix_socket.h"

namespace zun::ui::detail {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::nanoseconds;

// How long a server waits for the rest of a request once a caller has connected.
constexpr auto kRequestReadTimeout = std::chrono::seconds(2);
// The listener's queue of connections not yet taken.
constexpr int kBacklog = 64;

// Sole owner of a descriptor, so each early return in CallPeer closes the connection.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Polls without waiting; a poll that fails or finds nothing counts as a caller still there.
bool HungUp(int fd) {
  pollfd watch{fd, POLLIN | POLLRDHUP, 0};
  if (poll(&watch, 1, 0) <= 0) return false;
  // The caller writes nothing after its request, so anything readable means it is gone.
  return (watch.revents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace

// A default PeerAnswer means Unreachable, so a failed connection, a failed send, a connection
// closed early and a reply that does not decode all end the same way as a refusal.
PeerAnswer CallPeer(const std::filesystem::path& socket_path, const wire::Request& request,
                    std::span<const BYTE> payload, nanoseconds timeout, ThreadQueue& serving,
                    const std::function<void()>& serve_sent) {
  Descriptor fd(win::ConnectSocket(socket_path));
  if (fd.get() < 0) return {};

  const auto header = wire::EncodeRequest(request);
  if (!win::SendAll(fd.get(), header.data(), header.size())) return {};
  if (!payload.empty() && !win::SendAll(fd.get(), payload.data(), payload.size())) return {};

  // The clock for the reply starts here, once the request has been sent.
  const auto deadline = Clock::now() + timeout;
  std::array<std::uint8_t, wire::kReplySize> reply_bytes{};
  std::size_t have = 0;
  const int flags = fcntl(fd.get(), F_GETFL);
  // WaitReadable also returns for queue messages, when the socket may have nothing to read. A
  // blocking recv would then stop this thread from serving its own windows.
  fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);
  for (;;) {
    serve_sent();
    const auto left = deadline - Clock::now();
    if (left <= nanoseconds::zero()) {
      // Whatever is sent to us meanwhile stays queued for the outer loop.
      if (serving.HasMessages()) serving.Wake();
      return {PeerOutcome::TimedOut, 0};
    }
    serving.WaitReadable(left, fd.get());
    serving.DrainWake();
    const ssize_t got = recv(fd.get(), reply_bytes.data() + have, reply_bytes.size() - have, 0);
    // Zero bytes mean the peer closed the connection. EAGAIN and EINTR just lead to another round,
    // and a reply arriving in pieces adds up in the buffer.
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) break;
    if (got > 0) have += static_cast<std::size_t>(got);
    if (have == reply_bytes.size()) break;
  }
  // DrainWake may have consumed a wake meant for messages still queued, so the queue is woken
  // again for the outer loop.
  if (serving.HasMessages()) serving.Wake();
  const auto reply = wire::DecodeReply(std::span(reply_bytes.data(), have));
  if (!reply) return {};
  switch (reply->status) {
    case wire::Status::Ok:
      return {PeerOutcome::Answered, static_cast<LRESULT>(reply->result)};
    case wire::Status::NoWindow:
      return {PeerOutcome::NoWindow, 0};
    case wire::Status::Refused:
      return {PeerOutcome::Unreachable, 0};
  }
  return {};
}

// On failure no thread starts and listen_fd_ stays -1, which Listening reports. The descriptor is
// stored before the acceptor starts because AcceptLoop reads it.
PeerServer::PeerServer(std::filesystem::path socket_path, Handler handler)
    : socket_(std::move(socket_path)), handler_(std::move(handler)) {
  if (pipe2(stop_pipe_, O_CLOEXEC) != 0) return;
  // A socket file under our process id is a leftover of a dead process of the same id,
  // and is replaced.
  const int fd = win::ListenOwnerOnly(socket_, kBacklog, nullptr);
  if (fd < 0) return;
  listen_fd_ = fd;
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The order matters: the byte wakes the acceptor from its endless poll, and joining it first means
// no new worker can appear while ReapFinished collects the rest.
PeerServer::~PeerServer() {
  stopping_ = true;
  if (stop_pipe_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] const auto written = write(stop_pipe_[1], &byte, 1);
  }
  if (acceptor_.joinable()) acceptor_.join();
  ReapFinished(true);
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(socket_.c_str());
  }
  for (int fd : stop_pipe_) {
    if (fd >= 0) close(fd);
  }
}

void PeerServer::AcceptLoop() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[1].revents != 0 || stopping_) return;
    if (fds[0].revents == 0) continue;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    if (!win::PeerIsSameUser(fd)) {
      close(fd);
      continue;
    }
    // Ended workers are joined when the next connection is admitted; until then they wait in the
    // list.
    ReapFinished(false);
    std::lock_guard lock(workers_mutex_);
    // The thread keeps a reference to its list entry. A std::list never moves its elements, and
    // splicing keeps their addresses, so the reference holds until the join.
    Worker& worker = workers_.emplace_back();
    worker.thread = std::thread([this, fd, &worker] {
      Serve(fd);
      close(fd);
      worker.finished = true;
    });
  }
}

// Moves entries out under the lock but joins after releasing it, so a slow worker does not keep
// the mutex held.
void PeerServer::ReapFinished(bool all) {
  std::list<Worker> done;
  {
    std::lock_guard lock(workers_mutex_);
    for (auto it = workers_.begin(); it != workers_.end();) {
      auto next = std::next(it);
      if (all || it->finished) done.splice(done.end(), workers_, it);
      it = next;
    }
  }
  for (auto& worker : done) worker.thread.join();
}

// One deadline covers header and payload together; the handler's own time is not bound by it. A
// request that does not arrive whole gets no reply, just a closed connection.
void PeerServer::Serve(int fd) {
  const auto deadline = Clock::now() + kRequestReadTimeout;
  std::array<std::uint8_t, wire::kRequestSize> header{};
  if (!win::ReceiveAll(fd, header.data(), header.size(), deadline, stop_pipe_[0])) return;
  const auto request = wire::DecodeRequest(header);
  if (!request) {
    const auto refused = wire::EncodeReply({wire::Status::Refused, 0});
    win::SendAll(fd, refused.data(), refused.size());
    return;
  }
  // Many callers announcing large payloads at once must not take the process's memory:
  // the bytes are had from the budget first, and a request beyond it is refused.
  const std::size_t payload_size = request->payload_size;
  if (!ReservePayload(payload_size)) {
    const auto refused = wire::EncodeReply({wire::Status::Refused, 0});
    win::SendAll(fd, refused.data(), refused.size());
    return;
  }
  wire::Reply reply{wire::Status::Refused, 0};
  bool answered = false;
  {
    // The inner scope frees this buffer before ReleasePayload gives its bytes back to the budget.
    std::vector<BYTE> payload(payload_size);
    if (payload.empty() || win::ReceiveAll(fd, payload.data(), payload.size(), deadline, stop_pipe_[0])) {
      const auto abandoned = [&] { return stopping_.load() || HungUp(fd); };
      reply = handler_(*request, std::move(payload), abandoned);
      answered = true;
    }
  }
  // Released before the reply is sent, so a caller slow to read does not hold part of the budget.
  ReleasePayload(payload_size);
  if (!answered) return;
  const auto bytes = wire::EncodeReply(reply);
  win::SendAll(fd, bytes.data(), bytes.size());
}

// Compares with what is left instead of adding, so a huge size cannot overflow the sum. With 60
// MiB in flight of 64, a request for 4 MiB passes and one for 5 MiB is refused.
bool PeerServer::ReservePayload(std::size_t bytes) {
  std::lock_guard lock(budget_mutex_);
  if (bytes > kPayloadBudget - payload_in_flight_) return false;
  payload_in_flight_ += bytes;
  return true;
}

void PeerServer::ReleasePayload(std::size_t bytes) {
  std::lock_guard lock(budget_mutex_);
  payload_in_flight_ -= bytes;
}

}  // namespace zun::ui::detail
