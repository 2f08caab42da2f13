// Visible windows on the offscreen platform: geometry of parents and children, z-order,
// visibility, reparenting, Qt input as Windows messages, painting, and calls from other
// threads answered on the window's own thread.
#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QWidget>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "ui/message_loop.h"
#include "ui/testing/qt_app.h"
#include "ui/user.h"
#include "ui/window.h"

namespace {

using zun::ui::Window;
using zun::ui::WindowParams;

// One call of the window procedure, kept as raw numbers. The tests read packed values and handles
// out of lParam and do not follow it as a pointer.
struct Received {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A window that logs every message it gets before anything answers it, so a test can drive a
// window from outside and afterwards check which messages came, in what order and with which
// parameters. A test that needs its own answer sets `handler`; the other messages fall through to
// Window.
class RecordingWindow : public Window {
 public:
  std::vector<Received> received;
  // Returning true ends the message with the value left in the last argument, which starts at 0;
  // returning false passes the message on to Window::WindowProc. The message is in `received`
  // either way.
  std::function<bool(UINT, WPARAM, LPARAM, LRESULT*)> handler;
  // Overwritten by each message, so it names the thread that ran the latest one.
  std::thread::id last_thread;
  // Destroyed here and not left to the base: once this destructor is done, `received` and
  // `handler` are gone and virtual calls no longer reach this WindowProc, so a late WM_DESTROY
  // could not be recorded. It also runs for windows a test has already destroyed and for one whose
  // Create failed.
  ~RecordingWindow() override { Destroy(); }

  // Copies the matching messages in order of arrival and leaves the record as it is, in spite of
  // the name. Counts therefore add up over a test until it calls received.clear(): after one
  // activation and one deactivation, the second Take(WM_ACTIVATE) returns both.
  std::vector<Received> Take(UINT message) const {
    std::vector<Received> found;
    for (const auto& r : received) {
      if (r.message == message) found.push_back(r);
    }
    return found;
  }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    last_thread = std::this_thread::get_id();
    // Recorded before the handler runs, so messages sent from inside a handler stand after the one
    // that caused them.
    received.push_back({message, wParam, lParam});
    LRESULT result = 0;
    if (handler && handler(message, wParam, lParam, &result)) return result;
    return Window::WindowProc(message, wParam, lParam);
  }
};

// Parameters of a top-level window. The default style lacks WS_VISIBLE, so such a window stays
// hidden until ShowWindow; tests that need it on screen at once pass the flag.
WindowParams TopLevel(int x, int y, int width, int height, DWORD style = WS_OVERLAPPED) {
  WindowParams params;
  params.title = "top";
  params.style = style;
  params.x = x;
  params.y = y;
  params.width = width;
  params.height = height;
  return params;
}

// Parameters of a child, placed in the client coordinates of its parent. Unlike TopLevel it
// carries WS_VISIBLE, yet it counts as visible only while its parent is shown too.
WindowParams Child(HWND parent, int x, int y, int width, int height, int id = 0) {
  WindowParams params;
  params.style = WS_CHILD | WS_VISIBLE;
  params.parent = parent;
  params.x = x;
  params.y = y;
  params.width = width;
  params.height = height;
  params.id = id;
  return params;
}

// Uses EXPECT, as gtest's ASSERT macros cannot be used in a function that returns a value. A
// failed call is reported and the test goes on with the rectangle, which starts as all zeros.
RECT WindowRect(HWND hwnd) {
  RECT rect{};
  EXPECT_TRUE(GetWindowRect(hwnd, &rect));
  return rect;
}

// Compares edges, not sizes: right and bottom are left plus width and top plus height, one past
// the last pixel.
void ExpectRect(const RECT& rect, LONG left, LONG top, LONG right, LONG bottom) {
  EXPECT_EQ(rect.left, left);
  EXPECT_EQ(rect.top, top);
  EXPECT_EQ(rect.right, right);
  EXPECT_EQ(rect.bottom, bottom);
}

// Adds nothing to QtApp but the name of the suite; gtest makes a fresh fixture object for each
// test.
class Visible : public zun::ui::testing::QtApp {};

TEST_F(Visible, ChildGeometryFollowsItsParentAndItsReparenting) {
  RecordingWindow tv;
  RecordingWindow other;
  RecordingWindow video;
  ASSERT_TRUE(tv.Create(TopLevel(100, 50, 400, 300, WS_OVERLAPPED | WS_CLIPCHILDREN)));
  ASSERT_TRUE(other.Create(TopLevel(600, 400, 200, 150)));
  ASSERT_TRUE(video.Create(Child(tv.Handle(), 10, 20, 50, 40, 7)));

  EXPECT_EQ(GetParent(video.Handle()), tv.Handle());
  EXPECT_EQ(GetDlgCtrlID(video.Handle()), 7);
  // The parent's position plus the child's: 100 + 10 = 110 and 50 + 20 = 70, then the size 50 x 40
  // gives 160 and 110. The parent's frame adds no offset of its own here.
  ExpectRect(WindowRect(video.Handle()), 110, 70, 160, 110);
  RECT client{};
  ASSERT_TRUE(GetClientRect(video.Handle(), &client));
  ExpectRect(client, 0, 0, 50, 40);

  struct Case {
    POINT client;
    POINT screen;
  };
  // The origin, a point above the client area and its last pixel. The mapping is a plain shift by
  // (110, 70) without clipping, so (5, -3) becomes (115, 67), and the way back must give the start
  // again.
  for (const Case& c : {Case{{0, 0}, {110, 70}}, Case{{5, -3}, {115, 67}}, Case{{49, 39}, {159, 109}}}) {
    POINT point = c.client;
    ASSERT_TRUE(ClientToScreen(video.Handle(), &point));
    EXPECT_EQ(point.x, c.screen.x);
    EXPECT_EQ(point.y, c.screen.y);
    ASSERT_TRUE(ScreenToClient(video.Handle(), &point));
    EXPECT_EQ(point.x, c.client.x);
    EXPECT_EQ(point.y, c.client.y);
  }

  // Moving the parent carries the child; the child hears nothing, the parent its move.
  video.received.clear();
  ASSERT_TRUE(MoveWindow(tv.Handle(), 200, 100, 400, 300, TRUE));
  ExpectRect(WindowRect(video.Handle()), 210, 120, 260, 160);
  EXPECT_TRUE(video.Take(WM_MOVE).empty());
  ASSERT_FALSE(tv.Take(WM_MOVE).empty());
  // The last one is taken because tv's record was not cleared and may still hold moves from its
  // creation.
  EXPECT_EQ(tv.Take(WM_MOVE).back().lParam, MAKELPARAM(200, 100));

  // Resizing the child reports its new client size.
  ASSERT_TRUE(SetWindowPos(video.Handle(), nullptr, 0, 0, 64, 48, SWP_NOMOVE | SWP_NOZORDER));
  ASSERT_FALSE(video.Take(WM_SIZE).empty());
  EXPECT_EQ(video.Take(WM_SIZE).back().lParam, MAKELPARAM(64, 48));

  // Reparented as the video window is: same client position, new screen position.
  EXPECT_EQ(SetParent(video.Handle(), other.Handle()), tv.Handle());
  EXPECT_EQ(GetParent(video.Handle()), other.Handle());
  EXPECT_EQ(GetWindow(tv.Handle(), GW_CHILD), nullptr);
  EXPECT_EQ(GetWindow(other.Handle(), GW_CHILD), video.Handle());
  EXPECT_TRUE(IsChild(other.Handle(), video.Handle()));
  // The client position (10, 20) now counts from the new parent at (600, 400), giving (610, 420).
  // The size is the 64 x 48 set before the reparenting, hence 674 and 468.
  ExpectRect(WindowRect(video.Handle()), 610, 420, 674, 468);

  // A window cannot become its own descendant's child.
  EXPECT_EQ(SetParent(other.Handle(), video.Handle()), nullptr);

  // Destroying the parent destroys the child.
  other.Destroy();
  // Only the window is gone: the C++ object `video` lives on to the end of the test, so its record
  // can still be read for the WM_DESTROY it got through its parent.
  EXPECT_FALSE(IsWindow(video.Handle()));
  EXPECT_FALSE(video.Take(WM_DESTROY).empty());
}

// The video window as a graph leaves it: the child holding the focus is taken from its
// parent and destroyed; the focus stays with the parent, and a new child shown in the parent
// afterwards finds no trace of the old one.
TEST_F(Visible, AFocusedChildTakenOutAndDestroyedLeavesItsParentWhole) {
  // Both states matter because Qt keeps a focus widget for each window, whether or not that window
  // is the active one. A stale entry in an inactive parent would show only when the focus is asked
  // for there.
  for (const bool active : {false, true}) {
    SCOPED_TRACE(active ? "active parent" : "inactive parent");
    RecordingWindow tv;
    RecordingWindow other;
    ASSERT_TRUE(tv.Create(TopLevel(100, 50, 400, 300, WS_OVERLAPPED | WS_CLIPCHILDREN)));
    ASSERT_TRUE(other.Create(TopLevel(600, 400, 200, 150)));
    ShowWindow(tv.Handle(), SW_SHOW);
    ShowWindow(other.Handle(), SW_SHOW);
    SetActiveWindow(active ? tv.Handle() : other.Handle());
    {
      // The inner scope ends the object as well as its window before the next child is made.
      RecordingWindow video;
      ASSERT_TRUE(video.Create(Child(tv.Handle(), 10, 20, 50, 40)));
      SetFocus(video.Handle());
      // Returns the old parent. Detaching comes first, so the destruction that follows happens to
      // a window that is no longer a child of tv.
      EXPECT_EQ(SetParent(video.Handle(), nullptr), tv.Handle());
      video.Destroy();
    }
    // The focus stays in the window left, on the old parent, and names no destroyed widget.
    EXPECT_EQ(zun::ui::WidgetOf(tv.Handle())->focusWidget(), zun::ui::WidgetOf(tv.Handle()));
    RecordingWindow next;
    ASSERT_TRUE(next.Create(Child(tv.Handle(), 10, 20, 50, 40)));
    ShowWindow(next.Handle(), SW_SHOWNORMAL);
    SetFocus(next.Handle());
    EXPECT_TRUE(IsWindowVisible(next.Handle()));
    // Expected in both rounds, so also when `other` was the active window before the call.
    EXPECT_EQ(GetFocus(), next.Handle());
  }
}

TEST_F(Visible, ZOrderOfChildrenAndTopmostTopLevels) {
  RecordingWindow frame;
  ASSERT_TRUE(frame.Create(TopLevel(0, 0, 100, 100)));
  RecordingWindow a, b, c;
  ASSERT_TRUE(a.Create(Child(frame.Handle(), 0, 0, 10, 10)));
  ASSERT_TRUE(b.Create(Child(frame.Handle(), 0, 0, 10, 10)));
  ASSERT_TRUE(c.Create(Child(frame.Handle(), 0, 0, 10, 10)));

  // Lists the children from top to bottom: GW_CHILD gives the topmost one, and GW_HWNDNEXT steps
  // down until it returns null.
  auto children = [&] {
    std::vector<HWND> order;
    for (HWND w = GetWindow(frame.Handle(), GW_CHILD); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) order.push_back(w);
    return order;
  };
  // The newest child is on top.
  EXPECT_EQ(children(), (std::vector<HWND>{c.Handle(), b.Handle(), a.Handle()}));
  // Only the moved window changes its place; the others keep their order. From c, b, a, raising a
  // gives a, c, b.
  ASSERT_TRUE(SetWindowPos(a.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(children(), (std::vector<HWND>{a.Handle(), c.Handle(), b.Handle()}));
  ASSERT_TRUE(SetWindowPos(c.Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(children(), (std::vector<HWND>{a.Handle(), b.Handle(), c.Handle()}));
  // A window handle as the second argument means "directly below that window": with a, b, c,
  // putting c after a gives a, c, b.
  ASSERT_TRUE(SetWindowPos(c.Handle(), a.Handle(), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(children(), (std::vector<HWND>{a.Handle(), c.Handle(), b.Handle()}));
  EXPECT_EQ(GetWindow(c.Handle(), GW_HWNDPREV), a.Handle());
  EXPECT_EQ(GetWindow(c.Handle(), GW_HWNDLAST), b.Handle());

  // Top-level windows: a topmost one stays above those raised after it.
  RecordingWindow panel, tv;
  // The topmost panel is made before tv on purpose: without its flag, the window made and shown
  // later would be expected above it.
  WindowParams popup = TopLevel(10, 10, 50, 50, WS_POPUP);
  popup.ex_style = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
  ASSERT_TRUE(panel.Create(popup));
  ASSERT_TRUE(tv.Create(TopLevel(0, 0, 300, 200)));
  // ShowWindow returns whether the window was visible before, not whether the call worked, so
  // FALSE is the right answer for a first show.
  ASSERT_TRUE(ShowWindow(tv.Handle(), SW_SHOW) == FALSE);
  EXPECT_EQ(GetWindow(tv.Handle(), GW_HWNDFIRST), panel.Handle());
  EXPECT_NE(GetWindowLong(panel.Handle(), GWL_EXSTYLE) & static_cast<LONG>(WS_EX_TOPMOST), 0);
  // Taking the topmost state away lets an ordinary raise of tv pass the panel. Giving it back
  // lifts the panel above tv again without touching tv.
  ASSERT_TRUE(SetWindowPos(panel.Handle(), HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  ASSERT_TRUE(SetWindowPos(tv.Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(GetWindow(panel.Handle(), GW_HWNDFIRST), tv.Handle());
  ASSERT_TRUE(SetWindowPos(panel.Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(GetWindow(tv.Handle(), GW_HWNDFIRST), panel.Handle());
}

TEST_F(Visible, ShowHideEnableAndTheParentsVisibility) {
  RecordingWindow top, child;
  ASSERT_TRUE(top.Create(TopLevel(0, 0, 100, 100)));
  WindowParams hidden = Child(top.Handle(), 0, 0, 10, 10);
  // Overrides the WS_VISIBLE that Child sets, so that the first ShowWindow has something to
  // change.
  hidden.style = WS_CHILD;
  ASSERT_TRUE(child.Create(hidden));
  EXPECT_FALSE(IsWindowVisible(top.Handle()));
  EXPECT_EQ(ShowWindow(child.Handle(), SW_SHOW), FALSE);
  // Shown, but its parent is not.
  EXPECT_FALSE(IsWindowVisible(child.Handle()));
  // The style bit records the window's own state, while IsWindowVisible also asks its parents.
  // Here the bit is set although the window cannot be seen yet.
  EXPECT_NE(GetWindowLong(child.Handle(), GWL_STYLE) & static_cast<LONG>(WS_VISIBLE), 0);
  ShowWindow(top.Handle(), SW_SHOWNORMAL);
  EXPECT_TRUE(IsWindowVisible(top.Handle()));
  EXPECT_TRUE(IsWindowVisible(child.Handle()));
  EXPECT_EQ(ShowWindow(child.Handle(), SW_HIDE), TRUE);
  EXPECT_FALSE(IsWindowVisible(child.Handle()));
  const auto shows = child.Take(WM_SHOWWINDOW);
  // One for the child's own show and one for its hide. Showing the parent in between made the
  // child visible but must not add a third.
  ASSERT_EQ(shows.size(), 2u);
  EXPECT_EQ(shows[0].wParam, static_cast<WPARAM>(TRUE));
  EXPECT_EQ(shows[1].wParam, static_cast<WPARAM>(FALSE));

  // With the position, size and order flags set, the zeros are ignored and only the show takes
  // effect.
  ASSERT_TRUE(
      SetWindowPos(child.Handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW));
  EXPECT_TRUE(IsWindowVisible(child.Handle()));

  // EnableWindow returns whether the window was disabled before, the reverse sense of ShowWindow:
  // FALSE for the first call on an enabled window, TRUE when it is enabled again.
  EXPECT_EQ(EnableWindow(child.Handle(), FALSE), FALSE);
  EXPECT_FALSE(IsWindowEnabled(child.Handle()));
  EXPECT_EQ(EnableWindow(child.Handle(), TRUE), TRUE);
  const auto enables = child.Take(WM_ENABLE);
  ASSERT_EQ(enables.size(), 2u);
  EXPECT_EQ(enables[0].wParam, static_cast<WPARAM>(FALSE));

  // Full screen is the screen's size.
  EXPECT_GT(GetSystemMetrics(SM_CXSCREEN), 0);
  // No flags, so position, size and order all apply in one call.
  ASSERT_TRUE(
      SetWindowPos(top.Handle(), HWND_TOP, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), 0));
  ExpectRect(WindowRect(top.Handle()), 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
}

TEST_F(Visible, MouseInputArrivesAsMessagesInClientCoordinates) {
  RecordingWindow top, child;
  ASSERT_TRUE(top.Create(TopLevel(100, 100, 200, 200, WS_OVERLAPPED | WS_VISIBLE)));
  ASSERT_TRUE(child.Create(Child(top.Handle(), 20, 30, 100, 100)));
  QWidget* widget = zun::ui::WidgetOf(child.Handle());
  ASSERT_NE(widget, nullptr);

  // `button` is the one that changed and `held` are those down after the event. The expected
  // `keys` follow from `held` and the modifiers: a right release with Shift has nothing held, so
  // it gives MK_SHIFT without MK_RBUTTON.
  struct Case {
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::MouseButtons held;
    Qt::KeyboardModifiers modifiers;
    UINT message;
    WPARAM keys;
  };
  const Case cases[] = {
      {QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, WM_LBUTTONDOWN, MK_LBUTTON},
      {QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton, Qt::NoModifier, WM_LBUTTONUP, 0},
      {QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier, WM_LBUTTONDBLCLK, MK_LBUTTON},
      {QEvent::MouseButtonPress, Qt::RightButton, Qt::RightButton, Qt::ControlModifier, WM_RBUTTONDOWN,
       MK_RBUTTON | MK_CONTROL},
      {QEvent::MouseButtonRelease, Qt::RightButton, Qt::NoButton, Qt::ShiftModifier, WM_RBUTTONUP, MK_SHIFT},
      {QEvent::MouseButtonPress, Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier, WM_MBUTTONDOWN, MK_MBUTTON},
      {QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, Qt::NoModifier, WM_MOUSEMOVE, MK_LBUTTON},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    child.received.clear();
    const QPointF local(7, 9);
    // The event carries both the local and the screen position; the message must use the local
    // one, so lParam is (7, 9) wherever the window stands.
    QMouseEvent event(c.type, local, widget->mapToGlobal(local), c.button, c.held, c.modifiers);
    // sendEvent delivers the event before it returns, so the message can be checked without
    // running the message loop.
    QApplication::sendEvent(widget, &event);
    const auto got = child.Take(c.message);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, c.keys);
    EXPECT_EQ(got[0].lParam, MAKELPARAM(7, 9));
    if (c.message == WM_MOUSEMOVE) {
      // The cursor shape is asked for first.
      ASSERT_FALSE(child.Take(WM_SETCURSOR).empty());
      EXPECT_EQ(LOWORD(static_cast<DWORD_PTR>(child.Take(WM_SETCURSOR)[0].lParam)), HTCLIENT);
    }
  }
  // A click gives the window the focus.
  EXPECT_EQ(GetFocus(), child.Handle());

  // The wheel: the delta in the high word, screen coordinates.
  child.received.clear();
  const QPointF local(3, 4);
  const QPointF global = widget->mapToGlobal(local);
  // The angle delta is one notch towards the user, so it is negative. The test reads it through
  // GET_WHEEL_DELTA_WPARAM, which takes the high word as a signed number.
  QWheelEvent wheel(local, global, QPoint(), QPoint(0, -WHEEL_DELTA), Qt::NoButton, Qt::ShiftModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &wheel);
  const auto wheels = child.Take(WM_MOUSEWHEEL);
  ASSERT_EQ(wheels.size(), 1u);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(wheels[0].wParam), -WHEEL_DELTA);
  EXPECT_EQ(GET_KEYSTATE_WPARAM(wheels[0].wParam), MK_SHIFT);
  // The top-level window's frame is at (100, 100); the child at (20, 30) of its client area.
  POINT screen{3, 4};
  // Works out the expected point by the window calls themselves: 100 + 20 + 3 = 123 and 100 + 30 +
  // 4 = 134.
  ClientToScreen(child.Handle(), &screen);
  RECT frame = WindowRect(top.Handle());
  EXPECT_EQ(frame.left, 100);
  EXPECT_EQ(frame.top, 100);
  EXPECT_EQ(GET_X_LPARAM(wheels[0].lParam), screen.x);
  EXPECT_EQ(GET_Y_LPARAM(wheels[0].lParam), screen.y);

  // With the capture set, input over another window goes to the capturing one, in its
  // client coordinates.
  EXPECT_EQ(SetCapture(top.Handle()), nullptr);
  EXPECT_EQ(GetCapture(), top.Handle());
  top.received.clear();
  child.received.clear();
  // Sent to the child's widget at the same spot as the wheel, though the capture belongs to the
  // parent.
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  EXPECT_TRUE(child.Take(WM_LBUTTONDOWN).empty());
  const auto captured = top.Take(WM_LBUTTONDOWN);
  ASSERT_EQ(captured.size(), 1u);
  // The child's (3, 4) moved by its place (20, 30) in the parent's client area.
  EXPECT_EQ(captured[0].lParam, MAKELPARAM(23, 34));
  ASSERT_TRUE(ReleaseCapture());
  EXPECT_EQ(GetCapture(), nullptr);
  // The record was cleared after SetCapture, so this one message comes from the release.
  EXPECT_EQ(top.Take(WM_CAPTURECHANGED).size(), 1u);
}

TEST_F(Visible, KeysArriveWithRepeatCountAltAndTransitionBits) {
  RecordingWindow top;
  ASSERT_TRUE(top.Create(TopLevel(0, 0, 100, 100, WS_OVERLAPPED | WS_VISIBLE)));
  QWidget* widget = zun::ui::WidgetOf(top.Handle());
  SetFocus(top.Handle());
  struct Case {
    QEvent::Type type;
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
    UINT message;
    WPARAM virtual_key;
    LPARAM flags;  // bits 29 to 31
    // The character message expected along with the key, or empty for releases and for keys that
    // give no text.
    std::optional<WPARAM> character;
  };
  // The virtual key is the capital letter whatever the text is, so 'A' comes with the character
  // 'a'. Releases carry both the previous-down and the transition bit, and Alt turns the messages
  // into their WM_SYS forms.
  const Case cases[] = {
      {QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a", WM_KEYDOWN, 'A', 0, 'a'},
      {QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a", WM_KEYUP, 'A', kKeyPreviousDown | kKeyTransitionUp, {}},
      {QEvent::KeyPress, Qt::Key_X, Qt::AltModifier, "x", WM_SYSKEYDOWN, 'X', kKeyContextAlt, 'x'},
      {QEvent::KeyRelease,
       Qt::Key_X,
       Qt::AltModifier,
       "x",
       WM_SYSKEYUP,
       'X',
       kKeyContextAlt | kKeyPreviousDown | kKeyTransitionUp,
       {}},
      {QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "", WM_KEYDOWN, VK_ESCAPE, 0, {}},
      {QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier, "", WM_KEYDOWN, VK_LEFT, 0, {}},
      {QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, "", WM_KEYDOWN, VK_F1 + 4, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.virtual_key);
    top.received.clear();
    QKeyEvent event(c.type, c.key, c.modifiers, c.text);
    QApplication::sendEvent(widget, &event);
    const auto got = top.Take(c.message);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].wParam, c.virtual_key);
    // The low word is the repeat count, 1 for a single event.
    EXPECT_EQ(got[0].lParam & 0xFFFF, 1);
    // Masked to the three bits under test; the rest of the high word is not checked.
    EXPECT_EQ(got[0].lParam & (kKeyContextAlt | kKeyPreviousDown | kKeyTransitionUp), c.flags);
    // Alt also decides which character message to look for: WM_SYSCHAR with it, WM_CHAR without.
    const auto chars = top.Take((c.modifiers & Qt::AltModifier) ? WM_SYSCHAR : WM_CHAR);
    ASSERT_EQ(chars.size(), c.character ? 1u : 0u);
    if (c.character) {
      EXPECT_EQ(chars[0].wParam, *c.character);
    }
  }
  // A key held down repeats with the previous-state bit.
  top.received.clear();
  QKeyEvent first(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  // The last argument marks the event as an automatic repeat.
  QKeyEvent again(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(widget, &first);
  // The top bit of the 16-bit state means the key is down; it must be set by the press alone,
  // before any repeat.
  EXPECT_NE(GetKeyState(static_cast<int>(VK_UP)) & 0x8000, 0);
  QApplication::sendEvent(widget, &again);
  const auto downs = top.Take(WM_KEYDOWN);
  ASSERT_EQ(downs.size(), 2u);
  EXPECT_EQ(downs[0].lParam & kKeyPreviousDown, 0);
  EXPECT_EQ(downs[1].lParam & kKeyPreviousDown, kKeyPreviousDown);
  // The keys pressed above come up again: the keyboard's state is the process's, and a key
  // left down would arrive with the previous-state bit in a later case.
  for (const int key : {Qt::Key_Escape, Qt::Key_Left, Qt::Key_F5, Qt::Key_Up}) {
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
  }
  EXPECT_EQ(GetKeyState(static_cast<int>(VK_UP)) & 0x8000, 0);
}

TEST_F(Visible, LeavingAndActivationArriveAsTheirMessages) {
  RecordingWindow top;
  ASSERT_TRUE(top.Create(TopLevel(0, 0, 100, 100, WS_OVERLAPPED | WS_VISIBLE)));
  QWidget* widget = zun::ui::WidgetOf(top.Handle());

  // Asked while the mouse is elsewhere: the leave comes at once (posted).
  TRACKMOUSEEVENT track{sizeof(TRACKMOUSEEVENT), TME_LEAVE, top.Handle(), 0};
  ASSERT_TRUE(TrackMouseEvent(&track));
  EXPECT_TRUE(top.Take(WM_MOUSELEAVE).empty());
  zun::ui::PumpMessages();
  EXPECT_EQ(top.Take(WM_MOUSELEAVE).size(), 1u);

  // Asked while the mouse is over the window: one leave when it goes, none after.
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  // Tells the window that the mouse is over it. Without this move the request below would be
  // answered at once, as in the first case.
  QApplication::sendEvent(widget, &move);
  top.received.clear();
  ASSERT_TRUE(TrackMouseEvent(&track));
  zun::ui::PumpMessages();
  EXPECT_TRUE(top.Take(WM_MOUSELEAVE).empty());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(widget, &leave);
  // The second leave finds no request, since the first one used it up; hence a single message
  // after the pump.
  QApplication::sendEvent(widget, &leave);
  zun::ui::PumpMessages();
  EXPECT_EQ(top.Take(WM_MOUSELEAVE).size(), 1u);

  // A cancelled request sends nothing.
  top.received.clear();
  // Puts the mouse back over the window, so that the new request stays pending and there is
  // something to cancel.
  QApplication::sendEvent(widget, &move);
  ASSERT_TRUE(TrackMouseEvent(&track));
  TRACKMOUSEEVENT cancel{sizeof(TRACKMOUSEEVENT), TME_LEAVE | TME_CANCEL, top.Handle(), 0};
  ASSERT_TRUE(TrackMouseEvent(&cancel));
  QApplication::sendEvent(widget, &leave);
  zun::ui::PumpMessages();
  EXPECT_TRUE(top.Take(WM_MOUSELEAVE).empty());
  // The structure must state its own size; with 0 there the call is refused.
  TRACKMOUSEEVENT wrong_size{0, TME_LEAVE, top.Handle(), 0};
  EXPECT_FALSE(TrackMouseEvent(&wrong_size));

  // Activation, as the desktop hands it over (the offscreen platform activates nothing
  // itself): the window hears WA_ACTIVE, then WA_INACTIVE naming the window taking it.
  RecordingWindow other;
  ASSERT_TRUE(other.Create(TopLevel(200, 0, 100, 100, WS_OVERLAPPED | WS_VISIBLE)));
  // Drops whatever creating and showing the windows recorded, so the activations below can be
  // counted exactly.
  top.received.clear();
  QApplication::setActiveWindow(widget);
  ASSERT_EQ(GetActiveWindow(), top.Handle());
  ASSERT_EQ(top.Take(WM_ACTIVATE).size(), 1u);
  EXPECT_EQ(LOWORD(top.Take(WM_ACTIVATE)[0].wParam), WA_ACTIVE);
  QApplication::setActiveWindow(zun::ui::WidgetOf(other.Handle()));
  ASSERT_EQ(GetActiveWindow(), other.Handle());
  // Two in all, as Take leaves the earlier activation in the record: index 0 is that one and index
  // 1 the loss of activation.
  ASSERT_EQ(top.Take(WM_ACTIVATE).size(), 2u);
  EXPECT_EQ(LOWORD(top.Take(WM_ACTIVATE)[1].wParam), WA_INACTIVE);
  EXPECT_EQ(top.Take(WM_ACTIVATE)[1].lParam, reinterpret_cast<LPARAM>(other.Handle()));
  ASSERT_FALSE(other.Take(WM_ACTIVATE).empty());
  EXPECT_EQ(LOWORD(other.Take(WM_ACTIVATE).back().wParam), WA_ACTIVE);
}

// ShowCursor returns the new count, which the first call shows to have started at 0. The hides and
// shows in this test balance, so it ends at 0 again and leaves no override cursor behind.
TEST_F(Visible, TheCursorCountsItsShowsAndKeepsItsPosition) {
  // Hidden below zero: the application's cursor is blank until the count is back.
  EXPECT_EQ(ShowCursor(FALSE), -1);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
  EXPECT_EQ(ShowCursor(FALSE), -2);
  EXPECT_EQ(ShowCursor(TRUE), -1);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(ShowCursor(TRUE), 0);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // Showing more than once needs as many hides.
  EXPECT_EQ(ShowCursor(TRUE), 1);
  EXPECT_EQ(ShowCursor(FALSE), 0);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  ASSERT_TRUE(SetCursorPos(123, 45));
  POINT at{};
  ASSERT_TRUE(GetCursorPos(&at));
  EXPECT_EQ(at.x, 123);
  EXPECT_EQ(at.y, 45);
  // The move the platform queued is handled while this application lives.
  QCoreApplication::processEvents();
  EXPECT_FALSE(GetCursorPos(nullptr));
  // Only the window thread knows the cursor.
  BOOL elsewhere = TRUE;
  // `elsewhere` starts as TRUE so that FALSE can come only from the call. The join makes it ready
  // to be read here.
  std::thread([&] { elsewhere = GetCursorPos(&at); }).join();
  EXPECT_FALSE(elsewhere);
}

TEST_F(Visible, PaintingDrawsTheInvalidAreaAndTheGrabShowsIt) {
  RecordingWindow top;
  WindowParams params = TopLevel(0, 0, 40, 30, WS_POPUP | WS_VISIBLE);
  // Blue is what the erase leaves behind; the handler paints just the red square over it.
  params.background = RGB(0, 0, 255);
  std::vector<RECT> painted;
  // Set before Create, because a window made visible can be asked to paint early on. Each paint
  // adds the rectangle BeginPaint reports, which is how the test sees what was invalid.
  top.handler = [&](UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message != WM_PAINT) return false;
    PAINTSTRUCT paint{};
    HDC hdc = BeginPaint(top.Handle(), &paint);
    painted.push_back(paint.rcPaint);
    RECT square{5, 5, 15, 15};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    FillRect(hdc, &square, red);
    DeleteObject(red);
    EndPaint(top.Handle(), &paint);
    *result = 0;
    return true;
  };
  ASSERT_TRUE(top.Create(params));
  ASSERT_TRUE(InvalidateRect(top.Handle(), nullptr, TRUE));
  // Paints at once instead of waiting for the message loop, so the results can be checked on the
  // next line.
  ASSERT_TRUE(UpdateWindow(top.Handle()));
  ASSERT_FALSE(painted.empty());
  ExpectRect(painted.back(), 0, 0, 40, 30);
  EXPECT_FALSE(top.Take(WM_ERASEBKGND).empty());

  const QImage image = zun::ui::GrabWindow(top.Handle());
  ASSERT_EQ(image.size(), QSize(40, 30));
  // (10, 10) lies inside the square from 5 to 15 and is red; (30, 20) lies outside it and shows
  // the background.
  EXPECT_EQ(image.pixelColor(10, 10), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(30, 20), QColor(0, 0, 255));

  // Drawing through GetDC outside WM_PAINT shows too.
  HDC hdc = GetDC(top.Handle());
  ASSERT_NE(hdc, nullptr);
  EXPECT_EQ(WindowFromDC(hdc), top.Handle());
  // The pixel is chosen outside both the red square and the part invalidated below, so nothing
  // painted later covers it.
  SetPixel(hdc, 35, 25, RGB(0, 255, 0));
  ReleaseDC(top.Handle(), hdc);
  // Only part invalid: the paint structure names it.
  RECT part{20, 10, 30, 20};
  painted.clear();
  InvalidateRect(top.Handle(), &part, FALSE);
  UpdateWindow(top.Handle());
  ASSERT_EQ(painted.size(), 1u);
  ExpectRect(painted[0], 20, 10, 30, 20);
  // Still green after another paint: the part from (20, 10) to (30, 20) does not reach (35, 25),
  // and the rest of the window must keep its contents.
  EXPECT_EQ(zun::ui::GrabWindow(top.Handle()).pixelColor(35, 25), QColor(0, 255, 0));
}

// A procedure that draws in its WM_PAINT is painted once per invalidation, not again
// because of what it drew.
TEST_F(Visible, DrawingInWmPaintDoesNotAskForAnotherPaint) {
  RecordingWindow top;
  int paints = 0;
  top.handler = [&](UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message != WM_PAINT) return false;
    ++paints;
    PAINTSTRUCT paint{};
    HDC hdc = BeginPaint(top.Handle(), &paint);
    SetPixel(hdc, 3, 3, RGB(255, 0, 0));
    EndPaint(top.Handle(), &paint);
    // The second way to draw in a paint, after EndPaint and through the window's own device
    // context. Neither this pixel nor the one above may make the window invalid again.
    HDC window_dc = GetDC(top.Handle());
    SetPixel(window_dc, 4, 4, RGB(0, 255, 0));
    ReleaseDC(top.Handle(), window_dc);
    *result = 0;
    return true;
  };
  ASSERT_TRUE(top.Create(TopLevel(0, 0, 40, 30, WS_POPUP | WS_VISIBLE)));
  const auto pump = [] {
    // Many rounds, so that a paint which asks for another one has the chance to show up as a
    // growing count.
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
  };
  pump();
  // The first show may paint more than once; exact counts start after the reset below.
  ASSERT_GE(paints, 1);
  paints = 0;
  pump();
  EXPECT_EQ(paints, 0);
  InvalidateRect(top.Handle(), nullptr, FALSE);
  pump();
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(zun::ui::GrabWindow(top.Handle()).pixelColor(4, 4), QColor(0, 255, 0));
}

// A procedure that fills its whole client area whatever part is to be painted (as a video
// window does) is painted once for an invalidated part, not again for the rest it drew
// beyond that part (which would then be painted for ever, the two parts in turn).
TEST_F(Visible, APaintThatDrawsBeyondTheInvalidPartDoesNotAskForAnotherPaint) {
  RecordingWindow top;
  int paints = 0;
  top.handler = [&](UINT message, WPARAM, LPARAM, LRESULT* result) {
    if (message != WM_PAINT) return false;
    ++paints;
    PAINTSTRUCT paint{};
    HDC hdc = BeginPaint(top.Handle(), &paint);
    RECT client{};
    GetClientRect(top.Handle(), &client);
    HBRUSH brush = CreateSolidBrush(RGB(16, 0, 16));
    FillRect(hdc, &client, brush);
    DeleteObject(brush);
    EndPaint(top.Handle(), &paint);
    *result = 0;
    return true;
  };
  ASSERT_TRUE(top.Create(TopLevel(0, 0, 40, 30, WS_POPUP | WS_VISIBLE)));
  const auto pump = [] {
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents();
  };
  pump();
  ASSERT_GE(paints, 1);
  paints = 0;
  // The right half of the 40 x 30 window. The handler fills all of it, so the left 20 columns are
  // drawn beyond the invalid part.
  const RECT part{20, 0, 40, 30};
  InvalidateRect(top.Handle(), &part, FALSE);
  pump();
  EXPECT_EQ(paints, 1);
}

TEST_F(Visible, CallsFromAnotherThreadRunOnTheWindowsThread) {
  RecordingWindow top;
  ASSERT_TRUE(top.Create(TopLevel(0, 0, 100, 100)));
  RecordingWindow child;
  ASSERT_TRUE(child.Create(Child(top.Handle(), 1, 2, 3, 4)));
  const auto owner = std::this_thread::get_id();
  std::atomic<bool> done{false};
  RECT seen{};
  char text[32] = {};
  // The window calls in here are carried out by the owner's thread, so the test's thread has to
  // keep dispatching while the worker runs. Joining without that would leave each side waiting for
  // the other.
  std::thread worker([&] {
    MoveWindow(child.Handle(), 11, 12, 13, 14, TRUE);
    GetWindowRect(child.Handle(), &seen);
    SetWindowText(child.Handle(), "from worker");
    GetWindowText(child.Handle(), text, sizeof text);
    ShowWindow(top.Handle(), SW_SHOW);
    InvalidateRect(child.Handle(), nullptr, TRUE);
    // The focus and the capture are the calling thread's.
    EXPECT_EQ(SetCapture(child.Handle()), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
    // Set last, as it ends the dispatch loop: from here on the worker makes no more calls that
    // need an answer.
    done = true;
  });
  while (!done) zun::ui::DispatchFor(1);
  worker.join();
  // The move took effect before the next call read it: 11 + 13 = 24 and 12 + 14 = 26, with the
  // parent at (0, 0). The join above makes `seen` and `text` readable here.
  ExpectRect(seen, 11, 12, 24, 26);
  EXPECT_STREQ(text, "from worker");
  EXPECT_EQ(child.last_thread, owner);
  EXPECT_EQ(top.last_thread, owner);
  // Visible through its parent, which the worker has shown; the child had its own visible style
  // from the start.
  EXPECT_TRUE(IsWindowVisible(child.Handle()));
  EXPECT_EQ(child.Take(WM_SIZE).back().lParam, MAKELPARAM(13, 14));
}

TEST_F(Visible, VisibleWindowsAreMadeOnlyOnTheQtThread) {
  // Starts as true so that the false expected below must come from Create.
  bool made = true;
  std::thread other([&] {
    // Lives and ends on the other thread, so its destructor also runs there, on a window that was
    // not made.
    RecordingWindow window;
    made = window.Create(TopLevel(0, 0, 10, 10));
  });
  other.join();
  EXPECT_FALSE(made);
}

}  // namespace
