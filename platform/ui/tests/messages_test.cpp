// Windows of one process: posting, sending within and across threads, WM_COPYDATA, the
// default close handling, quitting and modal loops.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "ui/message_loop.h"
#include "ui/window.h"

namespace {

using zun::ui::Window;

// Drives windows through the message calls and checks what their procedures receive and answer.
// RecordingWindow logs a message before answering it, so tests read order and counts from
// `received`, where WM_CREATE takes index 0. Single-threaded tests dispatch posted messages
// themselves through PumpMessages, RunMessageLoop or ModalLoop. Tests needing a second thread use
// WindowThread, which creates, serves and destroys its window there. Whatever its handler captures
// by reference must be declared before it, because its destructor still delivers messages while
// joining.
struct Received {
  UINT message;
  WPARAM wParam;
  // Only the raw value is kept; a pointer in it, as with WM_COPYDATA, must not be followed once
  // the message has been answered.
  LPARAM lParam;
};

// A window that records what it gets and answers through an optional handler.
class RecordingWindow : public Window {
 public:
  // When set, it replaces Window::WindowProc entirely, so the default closing on WM_CLOSE no
  // longer happens.
  std::function<LRESULT(UINT, WPARAM, LPARAM)> handler;
  std::vector<Received> received;

  // Destroying here, while this class is still whole, lets the last messages reach the override;
  // from the base destructor they could not.
  ~RecordingWindow() override { Destroy(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    received.push_back({message, wParam, lParam});
    if (handler) return handler(message, wParam, lParam);
    return Window::WindowProc(message, wParam, lParam);
  }
};

// Runs a window on a thread of its own with its own message loop; `on_message` answers
// everything, and the window closes as usual.
class WindowThread {
 public:
  using Handler = std::function<LRESULT(UINT, WPARAM, LPARAM)>;
  WindowThread(std::string title, Handler on_message) : on_message_(std::move(on_message)) {
    std::promise<HWND> made;
    auto handle = made.get_future();
    // `made` can be captured by reference because the constructor waits for its value before
    // returning; `title` is copied.
    thread_ = std::thread([this, title, &made] {
      window_.handler = [this](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        const LRESULT result = on_message_(message, wParam, lParam);
        // The handler bypasses the default procedure, so closing is done here, on the owner
        // thread. WM_DESTROY then ends the loop below.
        if (message == WM_CLOSE) DestroyWindow(window_.Handle());
        if (message == WM_DESTROY) PostQuitMessage(0);
        return result;
      };
      window_.Create(title);
      made.set_value(window_.Handle());
      zun::ui::RunMessageLoop();
      // Must run on this thread, since DestroyWindow is refused from another one and the member
      // itself is destructed on the creator's thread.
      window_.Destroy();
    });
    hwnd_ = handle.get();
  }
  ~WindowThread() {
    // Posting leaves the destruction to the owner thread. The join then waits for any handler
    // still running, so a blocked handler must be released first.
    PostMessage(hwnd_, WM_CLOSE, 0, 0);
    thread_.join();
  }
  HWND Handle() const { return hwnd_; }

 private:
  Handler on_message_;
  RecordingWindow window_;
  HWND hwnd_ = nullptr;
  std::thread thread_;
};

TEST(Messages, SendOnTheOwnerThreadIsADirectCallAndPostWaitsForTheLoop) {
  RecordingWindow window;
  window.handler = [](UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    return message == WM_USER + 1 ? static_cast<LRESULT>(wParam) * 10 + lParam : 0;
  };
  ASSERT_TRUE(window.Create("Direct"));
  ASSERT_EQ(window.received.size(), 1u);
  EXPECT_EQ(window.received[0].message, WM_CREATE);

  // 4 * 10 + 2 = 42, answered without pumping.
  EXPECT_EQ(SendMessage(window.Handle(), WM_USER + 1, 4, 2), 42);
  ASSERT_TRUE(PostMessage(window.Handle(), WM_USER + 2, 5, 6));
  EXPECT_EQ(window.received.size(), 2u);  // nothing dispatched yet
  EXPECT_EQ(zun::ui::PumpMessages(), 1);
  ASSERT_EQ(window.received.size(), 3u);
  EXPECT_EQ(window.received[2].message, WM_USER + 2u);
  EXPECT_EQ(window.received[2].wParam, 5u);
  EXPECT_EQ(window.received[2].lParam, 6);
}

TEST(Messages, WindowProcRefusingCreationLeavesNoWindow) {
  RecordingWindow window;
  // Answering -1 to WM_CREATE makes Create fail.
  window.handler = [](UINT message, WPARAM, LPARAM) -> LRESULT { return message == WM_CREATE ? -1 : 0; };
  EXPECT_FALSE(window.Create("Refused"));
  EXPECT_EQ(window.Handle(), nullptr);
  EXPECT_EQ(FindWindow(nullptr, "Refused"), nullptr);
}

TEST(Messages, CloseDestroysByDefaultAndTheHandleDiesWithItsTitle) {
  RecordingWindow window;
  ASSERT_TRUE(window.Create("Closing"));
  const HWND hwnd = window.Handle();
  EXPECT_EQ(FindWindow(nullptr, "Closing"), hwnd);
  EXPECT_EQ(FindWindow(nullptr, "closing"), nullptr);  // exact title only
  PostMessage(hwnd, WM_CLOSE, 0, 0);
  PostMessage(hwnd, WM_USER, 0, 0);  // still queued when the window goes: dropped
  zun::ui::PumpMessages();
  EXPECT_EQ(window.Handle(), nullptr);
  // WM_DESTROY being last shows that the queued WM_USER never reached the procedure.
  EXPECT_EQ(window.received.back().message, WM_DESTROY);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(FindWindow(nullptr, "Closing"), nullptr);
  EXPECT_FALSE(PostMessage(hwnd, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Messages, TitlesChangeAndChildWindowsAreNotFound) {
  RecordingWindow top;
  RecordingWindow child;
  ASSERT_TRUE(top.Create("Before"));
  ASSERT_TRUE(child.Create("Child", false));
  ASSERT_TRUE(SetWindowText(top.Handle(), "After"));
  EXPECT_EQ(FindWindow(nullptr, "Before"), nullptr);
  EXPECT_EQ(FindWindow(nullptr, "After"), top.Handle());
  EXPECT_EQ(FindWindow(nullptr, "Child"), nullptr);
  // Room for three characters and the terminating null: "After" is cut to "Aft", and the returned
  // 3 leaves out the null.
  char text[4];
  EXPECT_EQ(GetWindowText(top.Handle(), text, sizeof text), 3);
  EXPECT_STREQ(text, "Aft");
}

TEST(Messages, PostFromAnyThreadArrivesInOrder) {
  RecordingWindow window;
  ASSERT_TRUE(window.Create("Target"));
  std::thread poster([hwnd = window.Handle()] {
    for (WPARAM i = 0; i < 100; ++i) PostMessage(hwnd, WM_USER, i, 0);
  });
  // Joining before pumping guarantees that all 100 messages are queued, so a single pump can count
  // them.
  poster.join();
  EXPECT_EQ(zun::ui::PumpMessages(), 100);
  // Index 0 holds WM_CREATE, so post i sits at 1 + i.
  for (WPARAM i = 0; i < 100; ++i) EXPECT_EQ(window.received[1 + i].wParam, i);
}

TEST(Messages, SendToAnotherThreadBlocksAndServesMessagesSentBack) {
  RecordingWindow caller;
  ASSERT_TRUE(caller.Create("Caller"));
  caller.handler = [](UINT message, WPARAM wParam, LPARAM) -> LRESULT {
    return message == WM_USER + 7 ? static_cast<LRESULT>(wParam) + 1 : 0;
  };
  std::atomic<std::thread::id> handled_on{};
  WindowThread worker("Worker", [&](UINT message, WPARAM wParam, LPARAM) -> LRESULT {
    if (message != WM_USER + 1) return 0;
    handled_on = std::this_thread::get_id();
    // Sends back to the caller while the caller waits for this answer.
    return SendMessage(reinterpret_cast<HWND>(wParam), WM_USER + 7, 99, 0) * 2;
  });
  // The caller's handler answers 99 + 1 = 100 from inside this call, and the worker doubles it to
  // 200.
  EXPECT_EQ(SendMessage(worker.Handle(), WM_USER + 1, reinterpret_cast<WPARAM>(caller.Handle()), 0), 200);
  EXPECT_NE(handled_on.load(), std::this_thread::get_id());
  EXPECT_EQ(caller.received.back().message, WM_USER + 7u);
}

TEST(Messages, CopyDataToAnotherThreadArrivesAsACopy) {
  std::string seen;
  ULONG_PTR tag = 0;
  WindowThread worker("CopyTarget", [&](UINT message, WPARAM, LPARAM lParam) -> LRESULT {
    if (message != WM_COPYDATA) return 0;
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
    // The bytes are copied out during the message, by length, because cbData counts no terminating
    // null.
    seen.assign(static_cast<const char*>(data->lpData), data->cbData);
    tag = data->dwData;
    return 1;
  });
  std::string text = "C:\\Pictures\\still.bmp";
  COPYDATASTRUCT data{0x51, static_cast<DWORD>(text.size()), text.data()};
  EXPECT_EQ(SendMessage(worker.Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)), 1);
  EXPECT_EQ(seen, text);
  EXPECT_EQ(tag, 0x51u);
  // A post would return before the receiver had read the sender's buffer, so WM_COPYDATA can only
  // be sent.
  EXPECT_FALSE(PostMessage(worker.Handle(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
}

TEST(Messages, SendTimeoutToABusyThreadGivesUp) {
  std::promise<void> release;
  auto released = release.get_future().share();
  WindowThread worker("Busy", [&](UINT message, WPARAM, LPARAM) -> LRESULT {
    // Only WM_USER blocks; WM_CREATE must get through or the WindowThread constructor would never
    // return.
    if (message == WM_USER) released.wait();
    return 5;
  });
  DWORD_PTR result = 1;
  EXPECT_EQ(SendMessageTimeout(worker.Handle(), WM_USER, 0, 0, SMTO_NORMAL, 50, &result), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  // Without this the worker would never reach WM_CLOSE, and its destructor would wait forever in
  // join.
  release.set_value();
}

TEST(Messages, QuitEndsTheLoopAfterThePostedMessages) {
  RecordingWindow window;
  ASSERT_TRUE(window.Create("Quitting"));
  PostMessage(window.Handle(), WM_USER, 1, 0);
  PostQuitMessage(3);
  PostMessage(window.Handle(), WM_USER, 2, 0);
  EXPECT_EQ(zun::ui::RunMessageLoop(), 3);
  // WM_CREATE and both posts: the one queued after PostQuitMessage is still dispatched before the
  // loop returns 3.
  EXPECT_EQ(window.received.size(), 3u);
}

TEST(Messages, ModalLoopKeepsDispatchingUntilEnded) {
  RecordingWindow window;
  zun::ui::ModalLoop loop;
  window.handler = [&](UINT message, WPARAM wParam, LPARAM) -> LRESULT {
    // Ends the loop from inside a message it is dispatching; 7 becomes the result of Run.
    if (message == WM_USER && wParam == 3) loop.End(7);
    return 0;
  };
  ASSERT_TRUE(window.Create("Modal"));
  std::thread poster([hwnd = window.Handle()] {
    for (WPARAM i = 1; i <= 3; ++i) PostMessage(hwnd, WM_USER, i, 0);
  });
  EXPECT_EQ(loop.Run(), 7);
  poster.join();
  EXPECT_EQ(window.received.size(), 4u);
}

TEST(Messages, DestroyFromAnotherThreadIsRefused) {
  RecordingWindow window;
  ASSERT_TRUE(window.Create("Owned"));
  // Starts as TRUE so that the check fails unless the call really returned FALSE.
  BOOL destroyed = TRUE;
  std::thread([&] { destroyed = DestroyWindow(window.Handle()); }).join();
  EXPECT_FALSE(destroyed);
  EXPECT_TRUE(IsWindow(window.Handle()));
}

}  // namespace
