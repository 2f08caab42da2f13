/*
 * Routes window messages by handle, within the process and between processes. A handle holds a
 * process id and a window number, and the number is the key into one table that ties a window to
 * its thread's queue. Outgoing calls go to the target process's socket; incoming ones reach
 * HandleRemote on a server thread, are put on the owning thread's queue and, if sent rather than
 * posted, run when that thread calls ServeSent. One mutex guards the table and the lazily made
 * registry and server; it is not recursive, so it is released before Registry is called or a
 * window procedure runs.
 */
#include "core.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "handle.h"
#include "visible.h"
#include "win/clock.h"

namespace zun::ui::detail {
namespace {

using std::chrono::nanoseconds;

// A server thread waiting for a window checks this often whether its caller gave up.
constexpr auto kAbandonCheck = std::chrono::milliseconds(20);

}  // namespace

Core& Core::Get() {
  // Never destroyed: windows and server threads may outlive static destruction; the exit
  // hook withdraws the process's titles and socket instead.
  static Core* core = [] {
    auto* made = new Core;
    std::atexit([] { Get().Shutdown(); });
    return made;
  }();
  return *core;
}

Core::Core() : self_(static_cast<std::uint32_t>(getpid())) {}

bool Core::IsLocal(HWND hwnd) const {
  return HandleProcess(hwnd) == self_;
}

TitleRegistry* Core::Registry() {
  std::lock_guard lock(mutex_);
  if (!registry_checked_) {
    // Set before the attempt, so a failed folder lookup is not repeated and later calls keep
    // returning null.
    registry_checked_ = true;
    if (auto folder = WindowsFolder()) registry_ = std::make_unique<TitleRegistry>(std::move(*folder));
  }
  return registry_.get();
}

void Core::StartServer() {
  TitleRegistry* registry = Registry();
  if (registry == nullptr || !registry->RegisterProcess()) return;
  std::lock_guard lock(mutex_);
  if (server_) return;
  server_ = std::make_unique<PeerServer>(
      registry->SocketOf(self_),
      [this](const wire::Request& request, std::vector<BYTE> payload, const std::function<bool()>& abandoned) {
        return HandleRemote(request, std::move(payload), abandoned);
      });
}

HWND Core::Register(Window& window, std::string title, bool top_level) {
  auto queue = ThreadQueue::ForCurrentThread();
  // The server is started before the title is published, so that a process which finds the title
  // has a socket to connect to.
  if (top_level) StartServer();
  std::uint32_t number = 0;
  {
    std::lock_guard lock(mutex_);
    // Numbers start at 1, which leaves 0 free to mean no window in FindLocal and CallRemote.
    number = next_number_++;
    windows_.emplace(number, Record{&window, std::move(queue), title, top_level, false});
  }
  if (top_level) {
    if (TitleRegistry* registry = Registry()) registry->Publish(number, title);
  }
  return MakeHandle(self_, number);
}

void Core::Unregister(HWND hwnd) {
  bool top_level = false;
  {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(HandleNumber(hwnd));
    if (it == windows_.end()) return;
    top_level = it->second.top_level;
    windows_.erase(it);
  }
  if (top_level) {
    if (TitleRegistry* registry = Registry()) registry->Withdraw(HandleNumber(hwnd));
  }
}

std::optional<Route> Core::Lookup(HWND hwnd) {
  if (hwnd == nullptr || !IsLocal(hwnd)) return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(HandleNumber(hwnd));
  if (it == windows_.end()) return std::nullopt;
  // The route keeps the queue alive but holds a bare window pointer, so Call follows that pointer
  // only on the window's own thread.
  return Route{it->second.window, it->second.queue};
}

// True for the first call on a window and false for later ones, so only one caller wins. From then
// on FindLocal passes the window over.
bool Core::MarkDestroying(HWND hwnd) {
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(HandleNumber(hwnd));
  if (it == windows_.end() || it->second.destroying) return false;
  it->second.destroying = true;
  return true;
}

bool Core::SetTitle(HWND hwnd, std::string title) {
  bool top_level = false;
  {
    std::lock_guard lock(mutex_);
    const auto it = windows_.find(HandleNumber(hwnd));
    if (!IsLocal(hwnd) || it == windows_.end()) return false;
    it->second.title = title;
    top_level = it->second.top_level;
  }
  if (top_level) {
    if (TitleRegistry* registry = Registry()) registry->Publish(HandleNumber(hwnd), title);
  }
  return true;
}

std::optional<std::string> Core::Title(HWND hwnd) {
  if (hwnd == nullptr) return std::nullopt;
  if (!IsLocal(hwnd)) {
    TitleRegistry* registry = Registry();
    if (registry == nullptr || !registry->Alive(HandleProcess(hwnd))) return std::nullopt;
    return registry->TitleOf(HandleProcess(hwnd), HandleNumber(hwnd));
  }
  std::lock_guard lock(mutex_);
  const auto it = windows_.find(HandleNumber(hwnd));
  if (it == windows_.end()) return std::nullopt;
  return it->second.title;
}

HWND Core::FindLocal(const std::string& title) {
  std::lock_guard lock(mutex_);
  std::uint32_t best = 0;
  for (const auto& [number, record] : windows_) {
    // The map has no order, so the lowest number is taken to keep the answer steady: with windows
    // 7 and 3 of the same title, 3 wins whichever is met first.
    if (record.top_level && !record.destroying && record.title == title && (best == 0 || number < best)) best = number;
  }
  return best == 0 ? nullptr : MakeHandle(self_, best);
}

LRESULT Core::Call(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto route = Lookup(hwnd);
  if (!route || route->queue != ThreadQueue::ForCurrentThread()) return 0;
  return WindowAccess::Call(*route->window, message, wParam, lParam);
}

void Core::ServeSent(ThreadQueue& queue) {
  while (auto sent = queue.TakeSent()) {
    LRESULT result = 0;
    if (sent->copied) {
      // Points into the bytes held by `sent`, so the receiver may use the data only until its call
      // returns.
      COPYDATASTRUCT data{sent->copy_tag, static_cast<DWORD>(sent->copy_bytes.size()),
                          sent->copy_bytes.empty() ? nullptr : sent->copy_bytes.data()};
      result = Call(sent->hwnd, sent->message, sent->wParam, reinterpret_cast<LPARAM>(&data));
    } else {
      result = Call(sent->hwnd, sent->message, sent->wParam, sent->lParam);
    }
    // Reached even when the window has gone, since Call then gives 0, so the waiting sender is
    // still released.
    sent->slot->Complete(result);
  }
}

PeerAnswer Core::CallRemote(HWND hwnd, wire::Kind kind, UINT message, WPARAM wParam, LPARAM lParam,
                            nanoseconds timeout) {
  TitleRegistry* registry = Registry();
  if (registry == nullptr || HandleNumber(hwnd) == 0) return {};
  wire::Request request{kind, HandleNumber(hwnd), message, wParam, lParam, 0, 0};
  std::span<const BYTE> payload;
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    if (data == nullptr || data->cbData > wire::kMaxPayload || (data->cbData > 0 && data->lpData == nullptr)) return {};
    // A pointer means nothing in another process: the bytes travel as payload, and ServeSent there
    // builds a new structure round them.
    request.lparam = 0;
    request.data_tag = data->dwData;
    request.payload_size = data->cbData;
    payload = std::span(static_cast<const BYTE*>(data->lpData), data->cbData);
  }
  auto queue = ThreadQueue::ForCurrentThread();
  // The callback lets this thread answer messages sent to it while it waits; without it, two
  // threads sending to each other could both block.
  return CallPeer(registry->SocketOf(HandleProcess(hwnd)), request, payload, timeout, *queue,
                  [&] { ServeSent(*queue); });
}

wire::Reply Core::HandleRemote(const wire::Request& request, std::vector<BYTE> payload,
                               const std::function<bool()>& abandoned) {
  const HWND hwnd = MakeHandle(self_, request.window);
  // Calls handed to a window's own thread carry a pointer: never from another process.
  if (request.message == kOwnerCallMessage) return {wire::Status::NoWindow, 0};
  const auto route = Lookup(hwnd);
  if (!route) return {wire::Status::NoWindow, 0};
  const auto wparam = static_cast<WPARAM>(request.wparam);
  const auto lparam = static_cast<LPARAM>(request.lparam);
  if (request.kind == wire::Kind::Post) {
    const bool queued = route->queue->Post(MSG{hwnd, request.message, wparam, lparam, GetTickCount()});
    // Ok for a post means queued, not handled.
    return {queued ? wire::Status::Ok : wire::Status::NoWindow, 0};
  }
  SentMessage sent{hwnd, request.message, wparam, lparam, false, 0, {}, std::make_shared<SendSlot>(nullptr)};
  if (request.message == WM_COPYDATA) {
    sent.copied = true;
    sent.copy_tag = static_cast<ULONG_PTR>(request.data_tag);
    sent.copy_bytes = std::move(payload);
  }
  // Taken before `sent` is moved away. Sharing the slot also lets this thread leave early while
  // the owner can still complete it.
  auto slot = sent.slot;
  if (!route->queue->Deliver(std::move(sent))) return {wire::Status::NoWindow, 0};
  while (!slot->WaitFor(kAbandonCheck)) {
    // The message stays queued and is still handled; only nobody waits for its answer.
    if (abandoned()) return {wire::Status::Refused, 0};
  }
  return {wire::Status::Ok, static_cast<std::int64_t>(slot->Result())};
}

void Core::Shutdown() {
  std::unique_ptr<PeerServer> server;
  {
    std::lock_guard lock(mutex_);
    server = std::move(server_);
  }
  // Destroyed outside the lock: a request still being handled needs mutex_ for its Lookup, and a
  // server waiting for it to finish would otherwise never end.
  server.reset();
  if (TitleRegistry* registry = Registry()) registry->WithdrawProcess();
}

}  // namespace zun::ui::detail
