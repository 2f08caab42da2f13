// The process's message core: the table of this process's windows, the title registry and
// the socket server that brings other processes' messages in. One per process (zun_ui is
// a shared library, so every module of a process sees the same windows).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "peer.h"
#include "thread_queue.h"
#include "title_registry.h"
#include "ui/window.h"

namespace zun::ui {

// Lets the core call a window's protected procedure and clear its handle.
struct WindowAccess {
  static LRESULT Call(Window& window, UINT message, WPARAM wParam, LPARAM lParam);
  static void Forget(Window& window) { window.hwnd_ = nullptr; }
  static detail::Visible* VisibleOf(Window& window) { return window.visible_.get(); }
};

namespace detail {

struct Route {
  Window* window = nullptr;
  std::shared_ptr<ThreadQueue> queue;
};

class Core {
 public:
  static Core& Get();

  std::uint32_t ProcessId() const { return self_; }
  bool IsLocal(HWND hwnd) const;

  HWND Register(Window& window, std::string title, bool top_level);
  void Unregister(HWND hwnd);
  std::optional<Route> Lookup(HWND hwnd);
  bool MarkDestroying(HWND hwnd);
  bool SetTitle(HWND hwnd, std::string title);
  std::optional<std::string> Title(HWND hwnd);
  HWND FindLocal(const std::string& title);

  // The registry, or null when the runtime folder is unusable (then windows are found
  // only within this process).
  TitleRegistry* Registry();

  // Calls a window of the calling thread; 0 when it no longer exists.
  LRESULT Call(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  // Handles every message other threads and processes have sent to the calling thread.
  void ServeSent(ThreadQueue& queue);

  // Sends and posts to a window of another process.
  PeerAnswer CallRemote(HWND hwnd, wire::Kind kind, UINT message, WPARAM wParam, LPARAM lParam,
                        std::chrono::nanoseconds timeout);

  // Removes this process's titles and socket (at exit).
  void Shutdown();

 private:
  struct Record {
    Window* window;
    std::shared_ptr<ThreadQueue> queue;
    std::string title;
    bool top_level;
    bool destroying;
  };

  Core();
  void StartServer();
  wire::Reply HandleRemote(const wire::Request& request, std::vector<BYTE> payload,
                           const std::function<bool()>& abandoned);

  const std::uint32_t self_;
  std::mutex mutex_;
  std::unordered_map<std::uint32_t, Record> windows_;
  std::uint32_t next_number_ = 1;
  bool registry_checked_ = false;
  std::unique_ptr<TitleRegistry> registry_;
  std::unique_ptr<PeerServer> server_;
};

}  // namespace detail
}  // namespace zun::ui
