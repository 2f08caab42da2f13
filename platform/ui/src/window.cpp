/*
 * Win32-style window calls built on per-thread message queues. A message takes one of three paths:
 * a direct call when the window belongs to the calling thread, that thread's queue plus a reply
 * slot when it belongs to another thread of the process, or Core::CallRemote when it belongs to
 * another process. WindowAccess::Call then hands it to the window's WindowProc, and what a window
 * leaves unhandled can go on to DefWindowProc. Core holds the table from handle to window, queue
 * and title that the calls here share. Destroying a window and setting a timer have to happen on
 * the window's own thread.
 */
#include "ui/window.h"

#include <algorithm>
#include <cstring>

#include <QApplication>
#include <QThread>

#include "core.h"
#include "handle.h"
#include "nonclient.h"
#include "ui/resources.h"
#include "visible.h"
#include "win/clock.h"
#include "window_look.h"

using zun::ui::WindowAccess;
using zun::ui::detail::Core;
using zun::ui::detail::kOwnerCallMessage;
using zun::ui::detail::PeerOutcome;
using zun::ui::detail::SendSlot;
using zun::ui::detail::SentMessage;
using zun::ui::detail::ThreadQueue;

namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::nanoseconds;

// How long a post to another process waits for the receiver to take it.
constexpr auto kCrossProcessPostTimeout = std::chrono::seconds(2);

// The FALSE converts to 0 or false, so callers returning LRESULT, UINT_PTR or bool can end with
// `return Fail(...)` as well.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Waits for the answer of a message sent to another thread of this process, handling the
// messages sent to the calling thread meanwhile. False on time-out.
bool WaitServing(ThreadQueue& queue, const SendSlot& slot, std::optional<nanoseconds> timeout) {
  Core& core = Core::Get();
  // Without a timeout this value is never read; the block that compares against it is skipped.
  const auto deadline = timeout ? Steady::now() + *timeout : Steady::time_point::max();
  bool answered = true;
  for (;;) {
    // The receiver may itself be sending to this thread before it answers. If its message were not
    // handled here, the two threads would wait for each other.
    core.ServeSent(queue);
    // Looked at before the clock, so an answer that is already there counts even when the time is
    // up. A timeout of 0 therefore still gets one round of serving and one look at the slot.
    if (slot.Done()) break;
    std::optional<nanoseconds> left;
    if (timeout) {
      left = deadline - Steady::now();
      if (*left <= nanoseconds::zero()) {
        answered = false;
        break;
      }
    }
    queue.WaitReadable(left);
    queue.DrainWake();
  }
  // The wake-ups consumed here may have been for posted messages; keep them visible to
  // the loop outside (the Qt event loop watches the same descriptor).
  if (queue.HasMessages()) queue.Wake();
  return answered;
}

// The one path of SendMessage and SendMessageTimeout.
bool Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, std::optional<nanoseconds> local_timeout,
          nanoseconds remote_timeout, LRESULT* result) {
  *result = 0;
  // From here on a failure leaves *result at 0 and the cause in the last error. The two limits are
  // separate because a wait inside the process may be endless while one on another process is
  // bounded.
  Core& core = Core::Get();
  if (hwnd == nullptr) return Fail(ERROR_INVALID_HANDLE);
  if (!core.IsLocal(hwnd)) {
    const auto answer = core.CallRemote(hwnd, zun::ui::wire::Kind::Send, message, wParam, lParam, remote_timeout);
    if (answer.outcome == PeerOutcome::Answered) {
      *result = answer.result;
      return true;
    }
    return Fail(answer.outcome == PeerOutcome::TimedOut ? ERROR_TIMEOUT : ERROR_INVALID_HANDLE);
  }
  const auto route = core.Lookup(hwnd);
  if (!route) return Fail(ERROR_INVALID_HANDLE);
  auto current = ThreadQueue::ForCurrentThread();
  // Same thread: the handler runs inside this call, so neither the queue nor a time limit is
  // involved.
  if (route->queue == current) {
    *result = WindowAccess::Call(*route->window, message, wParam, lParam);
    return true;
  }
  SentMessage sent{hwnd, message, wParam, lParam, false, 0, {}, std::make_shared<SendSlot>(current)};
  if (message == WM_COPYDATA) {
    // Copied, so a sender that stops waiting does not leave the receiver a dangling pointer.
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // A null data pointer is accepted for an empty block: cbData 0 with lpData null copies nothing
    // and is still delivered.
    if (data == nullptr || (data->cbData > 0 && data->lpData == nullptr)) return Fail(ERROR_INVALID_PARAMETER);
    const auto* bytes = static_cast<const BYTE*>(data->lpData);
    sent.copied = true;
    sent.copy_tag = data->dwData;
    sent.copy_bytes.assign(bytes, bytes + data->cbData);
  }
  // Kept before `sent` is moved into the queue. Ownership of the slot is shared, so a sender that
  // times out can drop its reference without taking the slot from a receiver that still has to
  // answer.
  auto slot = sent.slot;
  if (!route->queue->Deliver(std::move(sent))) return Fail(ERROR_INVALID_HANDLE);
  if (!WaitServing(*current, *slot, local_timeout)) return Fail(ERROR_TIMEOUT);
  *result = slot->Result();
  return true;
}

}  // namespace

namespace zun::ui {

// For kOwnerCallMessage, lParam is the address of a std::function, which runs in place of the
// window's WindowProc. PostMessage, SendMessage and SendMessageTimeout refuse that number, because
// a caller's arbitrary lParam would be called as a function here.
LRESULT WindowAccess::Call(Window& window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kOwnerCallMessage) return (*reinterpret_cast<const std::function<LRESULT()>*>(lParam))();
  return window.WindowProc(message, wParam, lParam);
}

namespace detail {

// Runs `call` on the window's thread and returns its result. Another thread gets just the address
// of `call`, which stays valid because Send waits here without a time limit. A 0 may be the result
// of `call` or a failed delivery; the latter sets the last error.
LRESULT CallOnOwner(HWND hwnd, const std::function<LRESULT()>& call) {
  const auto route = Core::Get().Lookup(hwnd);
  if (!route) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  if (route->queue == ThreadQueue::ForCurrentThread()) return call();
  LRESULT result = 0;
  if (!Send(hwnd, kOwnerCallMessage, 0, reinterpret_cast<LPARAM>(&call), std::nullopt, nanoseconds::zero(), &result)) {
    return 0;
  }
  return result;
}

// Null also for a window of another thread, so widget state is reached just from the thread that
// owns it. Callers have to treat null as "nothing to show", not as proof that the window is gone.
Visible* VisibleOf(HWND hwnd) {
  const auto route = Core::Get().Lookup(hwnd);
  if (!route || route->queue != ThreadQueue::ForCurrentThread()) return nullptr;
  return WindowAccess::VisibleOf(*route->window);
}

}  // namespace detail

Window::Window() = default;
Window::~Window() {
  // Any derived part of the object is already destroyed here, so WM_DESTROY reaches Window's own
  // WindowProc. A derived class that wants to handle the message has to call Destroy earlier.
  Destroy();
}

bool Window::Create(const WindowParams& params) {
  return CreateVisible(params, nullptr);
}

bool Window::CreateWithWidget(const WindowParams& params, std::unique_ptr<QWidget> widget) {
  // CreateVisible reads a null widget as "none supplied", the case of plain Create, so a missing
  // one is refused here.
  if (!widget) return false;
  return CreateVisible(params, std::move(widget));
}

bool Window::Create(std::string_view title, bool top_level) {
  if (hwnd_ != nullptr) return false;
  hwnd_ = Core::Get().Register(*this, std::string(title), top_level);
  // The window is registered first, so hwnd_ already works inside the WM_CREATE handler. An answer
  // of -1 refuses the creation; Destroy then undoes the registration, and the handler sees
  // WM_DESTROY as well.
  if (WindowProc(WM_CREATE, 0, 0) == -1) {
    Destroy();
    return false;
  }
  return true;
}

void Window::Destroy() {
  if (hwnd_ != nullptr) DestroyWindow(hwnd_);
}

// An empty string stands both for an empty title and for a window that Core does not know.
std::string Window::Title() const {
  return Core::Get().Title(hwnd_).value_or(std::string());
}

LRESULT Window::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd_, message, wParam, lParam);
}

}  // namespace zun::ui

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Core& core = Core::Get();
  if (hwnd == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // WindowAccess::Call would take lParam as the address of a function to run.
  if (message == kOwnerCallMessage) return Fail(ERROR_INVALID_PARAMETER);
  // Its data pointer would not outlive the call: WM_COPYDATA can only be sent.
  if (message == WM_COPYDATA) return Fail(ERROR_INVALID_PARAMETER);
  if (!core.IsLocal(hwnd)) {
    const auto answer =
        core.CallRemote(hwnd, zun::ui::wire::Kind::Post, message, wParam, lParam, kCrossProcessPostTimeout);
    // The reply confirms the post, not the handling of the message; the handler's result is not
    // passed back.
    if (answer.outcome == PeerOutcome::Answered) return TRUE;
    return Fail(answer.outcome == PeerOutcome::TimedOut ? ERROR_TIMEOUT : ERROR_INVALID_HANDLE);
  }
  const auto route = core.Lookup(hwnd);
  if (!route || !route->queue->Post(MSG{hwnd, message, wParam, lParam, GetTickCount()})) {
    return Fail(ERROR_INVALID_HANDLE);
  }
  return TRUE;
}

// Waits without limit for a window of this process, but at most kCrossProcessSendTimeoutMs for one
// of another process. A failed send returns 0, which a handler may return too; the last error
// holds the cause of a failure.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (message == kOwnerCallMessage) return Fail(ERROR_INVALID_PARAMETER);
  Send(hwnd, message, wParam, lParam, std::nullopt, std::chrono::milliseconds(zun::ui::kCrossProcessSendTimeoutMs),
       &result);
  return result;
}

// The same limit covers both another thread and another process, but not a window of the calling
// thread, whose handler runs to its end. `flags` has no effect. After a time-out *result is 0, and
// the return value tells that apart from a handler's 0.
LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT /*flags*/, UINT timeout_ms,
                           DWORD_PTR* result) {
  LRESULT answer = 0;
  if (message == kOwnerCallMessage) return Fail(ERROR_INVALID_PARAMETER);
  const nanoseconds timeout = std::chrono::milliseconds(timeout_ms);
  const bool ok = Send(hwnd, message, wParam, lParam, timeout, timeout, &answer);
  if (result != nullptr) *result = static_cast<DWORD_PTR>(answer);
  return ok ? 1 : 0;
}

// Searches by title alone: a class name, or no title, finds nothing. Windows of this process win
// over those in the registry, and of several registry matches the first is taken.
HWND FindWindow(LPCSTR class_name, LPCSTR title) {
  if (class_name != nullptr || title == nullptr) return nullptr;
  Core& core = Core::Get();
  if (HWND local = core.FindLocal(title)) return local;
  auto* registry = core.Registry();
  if (registry == nullptr) return nullptr;
  const auto found = registry->Find(title);
  if (found.empty()) return nullptr;
  return zun::ui::detail::MakeHandle(found.front().process, found.front().number);
}

BOOL IsWindow(HWND hwnd) {
  Core& core = Core::Get();
  if (hwnd == nullptr) return FALSE;
  if (core.IsLocal(hwnd)) return core.Lookup(hwnd) ? TRUE : FALSE;
  // It is the presence of a title entry that counts, not its text: a window with an empty title
  // still answers TRUE.
  return core.Title(hwnd) ? TRUE : FALSE;
}

// Refused on any thread but the window's own. The order matters: WM_DESTROY goes out while handle,
// title and widget still exist, so its handler can use them; then the widget and the timers go,
// and the handle is unregistered after the steps that need it.
BOOL DestroyWindow(HWND hwnd) {
  Core& core = Core::Get();
  const auto route = core.Lookup(hwnd);
  if (!route) return Fail(ERROR_INVALID_HANDLE);
  if (route->queue != ThreadQueue::ForCurrentThread()) return Fail(ERROR_ACCESS_DENIED);
  // A refusal here ends the call before WM_DESTROY is sent or anything is torn down.
  if (!core.MarkDestroying(hwnd)) return FALSE;
  WindowAccess::Call(*route->window, WM_DESTROY, 0, 0);
  if (auto* visible = WindowAccess::VisibleOf(*route->window)) zun::ui::detail::DestroyVisible(hwnd, *visible);
  route->queue->KillTimers(hwnd);
  core.Unregister(hwnd);
  WindowAccess::Forget(*route->window);
  return TRUE;
}

namespace {

// The title as the window layer keeps it (WM_SETTEXT and WM_GETTEXT of DefWindowProc).
BOOL StoreTitle(HWND hwnd, LPCSTR text) {
  const std::string title = text != nullptr ? text : "";
  // Core's copy comes first, as it is the one CopyTitle reads; the widget's caption just follows
  // it, and for top-level windows alone.
  if (!Core::Get().SetTitle(hwnd, title)) return Fail(ERROR_INVALID_HANDLE);
  if (auto* visible = zun::ui::detail::VisibleOf(hwnd); visible != nullptr && visible->widget) {
    if (zun::ui::detail::IsTopLevel(*visible)) {
      zun::ui::detail::OuterWidget(*visible)->setWindowTitle(QString::fromStdString(title));
    }
  }
  return TRUE;
}

// `size` counts the terminator, the result does not: "Window" into a buffer of 5 stores "Wind" and
// returns 4. With size 1 just the terminator is written.
int CopyTitle(const std::optional<std::string>& title, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  buffer[0] = '\0';
  if (!title) {
    SetLastError(ERROR_INVALID_HANDLE);
    return 0;
  }
  const auto length = std::min<std::size_t>(title->size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, title->data(), length);
  buffer[length] = '\0';
  return static_cast<int>(length);
}

}  // namespace

// Windows of this process get WM_SETTEXT and WM_GETTEXT, so a control keeps its text in
// its widget; another process's title is read from the registry.
BOOL SetWindowText(HWND hwnd, LPCSTR text) {
  if (!Core::Get().Lookup(hwnd)) return Fail(ERROR_INVALID_HANDLE);
  // Success is the handler's nonzero answer, so a WindowProc that handles WM_SETTEXT itself has to
  // return nonzero.
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text != nullptr ? text : "")) != 0 ? TRUE : FALSE;
}

int GetWindowText(HWND hwnd, LPSTR buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  // Emptied up front, so the caller finds a valid empty string on the failure paths too.
  buffer[0] = '\0';
  Core& core = Core::Get();
  if (core.IsLocal(hwnd)) {
    if (!core.Lookup(hwnd)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return 0;
    }
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
  }
  return CopyTitle(core.Title(hwnd), buffer, size);
}

// Length without the terminator; a buffer for GetWindowText needs one more. An unknown window
// gives 0, like an empty title.
int GetWindowTextLength(HWND hwnd) {
  Core& core = Core::Get();
  if (core.IsLocal(hwnd)) return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
  return static_cast<int>(core.Title(hwnd).value_or(std::string()).size());
}

// The return value is the process number as well, so windows on different threads of one process
// give the same value. An invalid handle gives 0 in both places.
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* process_id) {
  const DWORD process = IsWindow(hwnd) ? zun::ui::detail::HandleProcess(hwnd) : 0;
  if (process_id != nullptr) *process_id = process;
  return process;
}

// Answers for messages a WindowProc passes on. Cases that go through VisibleOf work on the
// window's own thread, where sent messages are handled anyway.
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      // A WindowProc that keeps WM_CLOSE to itself keeps the window open.
      DestroyWindow(hwnd);
      return 0;
    case WM_SETTEXT:
      return StoreTitle(hwnd, reinterpret_cast<LPCSTR>(lParam));
    case WM_GETTEXT:
      return CopyTitle(Core::Get().Title(hwnd), reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(Core::Get().Title(hwnd).value_or(std::string()).size());
    case WM_SETFONT:
      zun::ui::detail::SetWindowFont(hwnd, reinterpret_cast<HFONT>(wParam),
                                     LOWORD(static_cast<DWORD_PTR>(lParam)) != 0);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(zun::ui::detail::WindowFont(hwnd));
    case WM_ERASEBKGND: {
      auto* visible = zun::ui::detail::VisibleOf(hwnd);
      // 0 tells the sender that the background was not erased; 1 below says it was.
      if (visible == nullptr || !visible->background) return 0;
      RECT client{};
      GetClientRect(hwnd, &client);
      HBRUSH brush = CreateSolidBrush(*visible->background);
      FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
      DeleteObject(brush);
      return 1;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      if (BeginPaint(hwnd, &paint) != nullptr) EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_SETCURSOR: {
      // A child's parent chooses first (TRUE ends it); over the client area the class
      // cursor shows.
      auto* visible = zun::ui::detail::VisibleOf(hwnd);
      if (visible == nullptr) return FALSE;
      // A parent using this default asks its own parent in turn, so the question climbs to the
      // outermost window first. For a button in a panel in a dialog, the dialog decides, then the
      // panel, then the button. If none returns TRUE, the button sets its cursor last, and that
      // one stays.
      if ((visible->style & WS_CHILD) != 0) {
        HWND parent = GetParent(hwnd);
        if (parent != nullptr && SendMessage(parent, WM_SETCURSOR, wParam, lParam) != FALSE) return TRUE;
      }
      if (LOWORD(static_cast<DWORD_PTR>(lParam)) == HTCLIENT) {
        SetCursor(visible->cursor != nullptr ? visible->cursor : LoadCursor(nullptr, IDC_ARROW));
      }
      return FALSE;
    }
    case WM_NCHITTEST: {
      // The layer's frame knows its parts; any other window is all client area.
      auto* visible = zun::ui::detail::VisibleOf(hwnd);
      if (visible == nullptr || !visible->widget) return HTNOWHERE;
      // lParam packs signed 16-bit screen coordinates: a low word of 0xFFF6 is x = -10, as on a
      // monitor left of the origin. Reading it with LOWORD would give 65526.
      const QPoint global(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
      if (auto* frame = dynamic_cast<zun::ui::detail::NonClientFrame*>(visible->frame.data())) {
        return frame->HitTest(global);
      }
      return visible->widget->rect().contains(visible->widget->mapFromGlobal(global)) ? HTCLIENT : HTNOWHERE;
    }
    case WM_NCLBUTTONDOWN:
      // wParam is the hit-test code of the part pressed, and the point is again in screen
      // coordinates.
      zun::ui::detail::StartSizeMove(hwnd, static_cast<LRESULT>(wParam),
                                     QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)));
      return 0;
    default:
      return 0;
  }
}

// Works just on the window's own thread. Timers 0 and 1 both answer 1, so KillTimer has to be
// given the id passed in here, not the answer.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse_ms) {
  const auto route = Core::Get().Lookup(hwnd);
  if (!route) return Fail(ERROR_INVALID_HANDLE);
  if (route->queue != ThreadQueue::ForCurrentThread()) return Fail(ERROR_ACCESS_DENIED);
  if (!route->queue->SetTimer(hwnd, id, elapse_ms)) return 0;
  // Id 0 is a timer like any other; its success answers 1, as 0 would read as a failure.
  return id != 0 ? id : 1;
}

// Goes to the queue of the window's thread, where SetTimer put the timer, so unlike SetTimer it
// does not insist on the owner thread.
BOOL KillTimer(HWND hwnd, UINT_PTR id) {
  const auto route = Core::Get().Lookup(hwnd);
  if (!route) return Fail(ERROR_INVALID_HANDLE);
  return route->queue->KillTimer(hwnd, id) ? TRUE : FALSE;
}
