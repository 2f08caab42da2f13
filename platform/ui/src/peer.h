// Messages between processes over Unix-domain stream sockets: one connection per message.
// Each process with top-level windows listens on its socket in the private runtime folder
// (mode 0600), and both ends check that the other end runs as the same user.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <list>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "thread_queue.h"
#include "wire.h"

namespace zun::ui::detail {

enum class PeerOutcome { Answered, NoWindow, TimedOut, Unreachable };

struct PeerAnswer {
  PeerOutcome outcome = PeerOutcome::Unreachable;
  LRESULT result = 0;
};

// Sends one request to the process listening on `socket` and waits, in real time and at
// most `timeout`, for its answer. Meanwhile the calling thread's queue `serving` keeps
// handling the messages sent to the caller's own windows, so two programs that send to
// each other do not lock up.
PeerAnswer CallPeer(const std::filesystem::path& socket, const wire::Request& request, std::span<const BYTE> payload,
                    std::chrono::nanoseconds timeout, ThreadQueue& serving, const std::function<void()>& serve_sent);

// Listens on a socket and hands every request to `handler`, on a thread per connection.
// The handler gets a test that tells whether the caller has hung up (or the server is
// stopping), so a send to a hung window does not hold its thread for ever.
class PeerServer {
 public:
  using Handler = std::function<wire::Reply(const wire::Request&, std::vector<BYTE> payload,
                                            const std::function<bool()>& abandoned)>;

  PeerServer(std::filesystem::path socket, Handler handler);
  ~PeerServer();
  PeerServer(const PeerServer&) = delete;
  PeerServer& operator=(const PeerServer&) = delete;

  bool Listening() const { return listen_fd_ >= 0; }

  // The payload bytes all connections together may hold at once; a request whose payload
  // would go beyond it is refused before anything is allocated for it.
  static constexpr std::size_t kPayloadBudget = std::size_t{64} << 20;

 private:
  struct Worker {
    std::thread thread;
    std::atomic<bool> finished{false};
  };

  void AcceptLoop();
  void Serve(int fd);
  void ReapFinished(bool all);
  bool ReservePayload(std::size_t bytes);
  void ReleasePayload(std::size_t bytes);

  std::filesystem::path socket_;
  Handler handler_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::mutex workers_mutex_;
  std::list<Worker> workers_;
  std::mutex budget_mutex_;
  std::size_t payload_in_flight_ = 0;
  std::thread acceptor_;
};

}  // namespace zun::ui::detail
