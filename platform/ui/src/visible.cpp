// Visible windows on Qt widgets: creation, the window tree, geometry, visibility, focus,
// capture, painting, shapes, and Qt's input arriving as Windows messages.
#include "visible.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QWheelEvent>
#include <QWindow>
#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "core.h"
#include "gdi_internal.h"
#include "handle.h"
#include "nonclient.h"
#include "ui/drop_files.h"
#include "ui/resources.h"
#include "ui/system.h"
#include "ui/user.h"
#include "window_hooks.h"

namespace zun::ui::detail {
namespace {

// Carries calls on window handles to Qt widgets, and Qt's events back to window procedures as
// messages. Handle and widget are tied both ways: VisibleOf finds the record that holds the
// widget, and the property named here gives the widget its handle. Many of the calls go through
// WithVisible or WithOuter, which refuse windows of other processes and run their body through
// CallOnOwner; WindowWidget works in the opposite direction and sends messages through Call.
// CreateVisible builds the record and DestroyVisible takes it apart. Focus, capture and pressed
// keys are kept per thread in input_state, the stacking of top-level windows per process in
// TopLevels.
constexpr char kHandleProperty[] = "zun_hwnd";
// Windows's stock sizes of the non-client parts, in pixels.
constexpr int kScrollBarSize = 16;
constexpr int kCaptionHeight = 19;
constexpr int kBorderSize = 1;
constexpr int kDialogFrameSize = 3;
constexpr int kFrameSize = 4;
constexpr int kIconSize = 32;
constexpr int kSmallIconSize = 16;
constexpr int kMenuHeight = 19;

// Lets a caller set the error and return in one expression. In functions that return a handle or
// an LRESULT the FALSE turns into null or 0.
BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Widgets may be touched on the application's thread only, and they need a QApplication; a plain
// QCoreApplication does not count.
bool OnGuiThread() {
  auto* app = QCoreApplication::instance();
  return app != nullptr && qobject_cast<QApplication*>(app) != nullptr && QThread::currentThread() == app->thread();
}

LRESULT Call(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return Core::Get().Call(hwnd, message, wParam, lParam);
}

// Gives null for a widget without the property. DestroyVisible removes the property before the
// widget goes, so a widget that still waits for its deletion no longer answers to its old handle.
HWND HandleOf(const QObject* object) {
  if (object == nullptr) return nullptr;
  const QVariant value = object->property(kHandleProperty);
  if (!value.isValid()) return nullptr;
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value.toULongLong()));
}

// The per-thread input state: focus, capture and the keys held down.
struct InputState {
  // The layer's own record of the focus. SetFocus changes it before it tells Qt, so Qt's focus
  // widget can differ for a moment.
  HWND focus = nullptr;
  HWND capture = nullptr;
  // The window of the mouse message being handled (or handled last), and the cursor set.
  HWND mouse_window = nullptr;
  HCURSOR cursor = nullptr;
  // Indexed by virtual key, mouse buttons included; GetKeyState checks the range 0 to 255 before
  // it reads here.
  std::array<bool, 256> keys{};
};
thread_local InputState input_state;
// How deep the calling thread is in handlers of Qt's input (InputDelivery).
thread_local int input_delivery_depth = 0;

// Top-level windows of the process, topmost first within each band.
class TopLevelOrder {
 public:
  void Add(HWND hwnd) {
    std::lock_guard lock(mutex_);
    // A new window starts on top of the others.
    order_.insert(order_.begin(), hwnd);
  }
  void Remove(HWND hwnd) {
    std::lock_guard lock(mutex_);
    std::erase(order_, hwnd);
  }
  // Moves `hwnd` to the top (or bottom), or under `after`.
  void Place(HWND hwnd, HWND after, bool bottom) {
    // Erasing first turns the insertion into a move, so that a handle stands in the list once at
    // most.
    std::lock_guard lock(mutex_);
    std::erase(order_, hwnd);
    if (bottom) {
      order_.push_back(hwnd);
      return;
    }
    // With the order A, B, C, placing C after A erases C, finds A at index 0 and steps to 1, which
    // gives A, C, B. A null after means the front; a window that is not in the list leaves the
    // iterator at the end, so the handle goes last.
    auto it = after == nullptr ? order_.begin() : std::find(order_.begin(), order_.end(), after);
    if (after != nullptr && it != order_.end()) ++it;
    order_.insert(it, hwnd);
  }
  // Top to bottom: topmost windows first, each band in its own order.
  std::vector<HWND> Ordered(const std::function<bool(HWND)>& topmost) {
    std::vector<HWND> result;
    {
      // The list is copied so that neither the predicate nor the caller's loop runs under the
      // lock. DestroyVisible destroys windows while it walks such a copy, and each of them calls
      // Remove, which would deadlock on a mutex still held.
      std::lock_guard lock(mutex_);
      result = order_;
    }
    // A stable partition keeps the order within each band: with B and D topmost, A, B, C, D
    // becomes B, D, A, C. A predicate that is always false leaves the list as it is.
    std::stable_partition(result.begin(), result.end(), topmost);
    return result;
  }

 private:
  std::mutex mutex_;
  std::vector<HWND> order_;
};

TopLevelOrder& TopLevels() {
  // Allocated and not deleted, so the list can still be used while other static objects are being
  // destroyed.
  static TopLevelOrder* order = new TopLevelOrder;
  return *order;
}

// Tells every top-level window when the program gains or loses the activation (Qt's
// application state); one per application, made with its first window.
class ActivationWatch final : public QObject {
 public:
  static constexpr const char* kName = "zun-activation-watch";

  static void Ensure() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    // The watch is a child of the application and is found again by its name, so calling this for
    // each new window makes one watch. It goes with the application, and a later application gets
    // its own.
    if (app == nullptr || app->findChild<ActivationWatch*>(kName, Qt::FindDirectChildrenOnly) != nullptr) return;
    new ActivationWatch(app);
  }

 private:
  explicit ActivationWatch(QGuiApplication* app)
      : QObject(app), active_(app->applicationState() == Qt::ApplicationActive) {
    setObjectName(kName);
    connect(app, &QGuiApplication::applicationStateChanged, this, &ActivationWatch::Changed);
  }

  void Changed(Qt::ApplicationState state) {
    const bool active = state == Qt::ApplicationActive;
    // Qt has several states besides active. A step from inactive to hidden, for instance, changes
    // nothing here and sends no message.
    if (active == active_) return;
    active_ = active;
    for (HWND hwnd : TopLevels().Ordered([](HWND) { return false; })) {
      // A window told earlier in the loop may have destroyed this one, so each handle of the
      // copied list is checked just before its message.
      if (VisibleOf(hwnd) != nullptr) Call(hwnd, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
    }
  }

  bool active_;
};

// The children of a widget that are windows, top first (Qt keeps the stacking order in
// children(), last on top).
std::vector<HWND> ChildWindows(const QWidget& parent) {
  // Walking backwards turns Qt's order into the Windows one: children a, b, c come out as c, b, a.
  // Widgets without a handle are left out and not searched for windows further down, and so are
  // children that are top-level windows in Qt's sense.
  std::vector<HWND> result;
  const auto& children = parent.children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    const auto* widget = qobject_cast<const QWidget*>(*it);
    if (widget == nullptr || widget->isWindow()) continue;
    if (HWND hwnd = HandleOf(widget)) result.push_back(hwnd);
  }
  return result;
}

WPARAM MouseKeyState(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  // The flags add up: the left button with Shift held gives 1 | 4 = 5.
  WPARAM state = 0;
  if (buttons & Qt::LeftButton) state |= MK_LBUTTON;
  if (buttons & Qt::RightButton) state |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) state |= MK_MBUTTON;
  if (modifiers & Qt::ShiftModifier) state |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier) state |= MK_CONTROL;
  return state;
}

}  // namespace

InputDelivery::InputDelivery() {
  // Counts rather than flags, because a procedure can run an event loop of its own and receive
  // more input inside the first handler. DestroyVisible puts off deleting widgets until the depth
  // is back at 0.
  ++input_delivery_depth;
}
InputDelivery::~InputDelivery() {
  --input_delivery_depth;
}

// The virtual key of a Qt key (0 when it has none).
UINT VirtualKeyOf(int key) {
  // The virtual keys of digits and letters are their ASCII codes, so Key_C gives 'A' + 2 = 67.
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return static_cast<UINT>('0' + (key - Qt::Key_0));
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<UINT>('A' + (key - Qt::Key_A));
  // Both sides number the function keys in sequence: F5 is VK_F1 + 4.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VK_F1 + static_cast<UINT>(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace:
      return VK_BACK;
    case Qt::Key_Tab:
      return VK_TAB;
    // The main Return key and the keypad's Enter share one virtual key.
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return VK_RETURN;
    case Qt::Key_Shift:
      return VK_SHIFT;
    case Qt::Key_Control:
      return VK_CONTROL;
    case Qt::Key_Alt:
      return VK_MENU;
    case Qt::Key_Pause:
      return VK_PAUSE;
    case Qt::Key_Escape:
      return VK_ESCAPE;
    case Qt::Key_Space:
      return VK_SPACE;
    case Qt::Key_PageUp:
      return VK_PRIOR;
    case Qt::Key_PageDown:
      return VK_NEXT;
    case Qt::Key_End:
      return VK_END;
    case Qt::Key_Home:
      return VK_HOME;
    case Qt::Key_Left:
      return VK_LEFT;
    case Qt::Key_Up:
      return VK_UP;
    case Qt::Key_Right:
      return VK_RIGHT;
    case Qt::Key_Down:
      return VK_DOWN;
    case Qt::Key_Insert:
      return VK_INSERT;
    case Qt::Key_Delete:
      return VK_DELETE;
    case Qt::Key_Plus:
      return VK_OEM_PLUS;
    case Qt::Key_Minus:
      return VK_OEM_MINUS;
    case Qt::Key_Asterisk:
      return VK_MULTIPLY;
    case Qt::Key_Slash:
      return VK_DIVIDE;
    default:
      return 0;
  }
}

namespace {

// The widget of a custom-drawn window: it shows the window's surface, asks the procedure
// to paint what is invalid, and turns Qt's input into messages.
class WindowWidget final : public QWidget {
 public:
  WindowWidget(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    // paintEvent covers the exposed parts from the surface, so Qt need not clear them beforehand.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt reports moves only while a button is held down.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
  }

  // Null until CreateVisible has stored the property, and null again once DestroyVisible has
  // removed it. Qt can deliver events at both times, so the handlers look the record up and test
  // it before use.
  HWND Handle() const { return HandleOf(this); }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const HWND hwnd = Handle();
    Visible* visible = VisibleOf(hwnd);
    if (visible == nullptr) return;
    // What Qt wants redrawn joins what the program has invalidated, so BeginPaint hands out both
    // as one region.
    visible->invalid += event->region();
    // If a paint event arrives while the procedure is still handling WM_PAINT, the surface is
    // shown as it stands and no second WM_PAINT is nested in the first.
    if (!visible->painting) {
      visible->painting = true;
      // Tells RequestRepaint which rectangle this event is about to show, so that drawing inside
      // it does not ask for another paint.
      visible->presenting = event->rect();
      Call(hwnd, WM_PAINT, 0, 0);
      // The procedure may have destroyed the window.
      if (Visible* still = VisibleOf(hwnd)) {
        // Reached through the fresh lookup, as the old pointer is not valid once the procedure has
        // destroyed the window.
        still->presenting.reset();
        still->painting = false;
      } else {
        return;
      }
    }
    QPainter painter(this);
    // ReportGeometry replaces the image under the same mutex. The lock is taken after WM_PAINT has
    // returned, so the procedure's drawing does not run under it.
    std::lock_guard lock(visible->surface->mutex);
    // Only the exposed parts are shown, not the box around them.
    for (const QRect& part : event->region()) painter.drawImage(part, visible->surface->image, part);
  }

  // ReportGeometry compares with what it reported last. A resize that MoveWindow has already
  // reported therefore does not send WM_SIZE a second time when Qt's event comes.
  void resizeEvent(QResizeEvent* /*event*/) override {
    if (Visible* visible = VisibleOf(Handle())) ReportGeometry(Handle(), *visible);
  }
  void moveEvent(QMoveEvent* /*event*/) override {
    if (Visible* visible = VisibleOf(Handle())) ReportGeometry(Handle(), *visible);
  }

  void closeEvent(QCloseEvent* event) override {
    // The procedure decides: DefWindowProc destroys the window.
    event->ignore();
    Call(Handle(), WM_CLOSE, 0, 0);
  }

  void mousePressEvent(QMouseEvent* event) override {
    Mouse(event, event->type() == QEvent::MouseButtonDblClick ? Kind::DoubleClick : Kind::Down);
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override { Mouse(event, Kind::DoubleClick); }
  void mouseReleaseEvent(QMouseEvent* event) override { Mouse(event, Kind::Up); }
  void mouseMoveEvent(QMouseEvent* event) override { Mouse(event, Kind::Move); }

  void wheelEvent(QWheelEvent* event) override {
    // Marks the handler as running: if the procedure destroys this window, the widget is hidden
    // and deleted later instead of vanishing under Qt's event.
    const InputDelivery delivery;
    const QPoint global = event->globalPosition().toPoint();
    const int delta = event->angleDelta().y();
    // Qt and Windows both count 120 units for a notch, so the delta passes unchanged. Narrowing it
    // to WORD before the shift keeps the sign bits within the high word: -120 becomes 0xFF88 and
    // lands as 0xFF880000 above the key flags.
    const WPARAM wparam = MouseKeyState(event->buttons(), event->modifiers()) |
                          (static_cast<WPARAM>(static_cast<WORD>(static_cast<SHORT>(delta))) << 16);
    // The wheel goes to the focus window, with screen coordinates.
    HWND target =
        input_state.focus != nullptr && VisibleOf(input_state.focus) != nullptr ? input_state.focus : Handle();
    Call(target, WM_MOUSEWHEEL, wparam, MAKELPARAM(global.x(), global.y()));
    event->accept();
  }

  void keyPressEvent(QKeyEvent* event) override { Key(event, true); }
  void keyReleaseEvent(QKeyEvent* event) override { Key(event, false); }

  void focusInEvent(QFocusEvent* /*event*/) override {
    // SetFocus records the handle before it calls Qt's setFocus, which leads back here; the
    // comparison ends that circle.
    if (input_state.focus != Handle()) SetFocus(Handle());
  }

  // The program lost the keyboard to another program's window (or to none): its focus
  // window loses the focus (WM_KILLFOCUS), and takes it again with WM_SETFOCUS when its
  // window is activated again, as a window manager does on a click into it.
  void focusOutEvent(QFocusEvent* event) override {
    // The test for an active window tells leaving the program from moving to another of its
    // windows, where the focus record is left for the other window's focus event to change.
    if (event->reason() == Qt::ActiveWindowFocusReason && QApplication::activeWindow() == nullptr &&
        input_state.focus == Handle()) {
      SetFocus(nullptr);
    }
  }

  void enterEvent(QEnterEvent* /*event*/) override {
    if (Visible* visible = VisibleOf(Handle())) visible->mouse_inside = true;
  }

  void leaveEvent(QEvent* /*event*/) override {
    Visible* visible = VisibleOf(Handle());
    if (visible == nullptr) return;
    visible->mouse_inside = false;
    // One request gives one message. The flag is cleared here, and the program has to call
    // TrackMouseEvent again for the next leave.
    if (!visible->track_leave) return;
    visible->track_leave = false;
    PostMessage(Handle(), WM_MOUSELEAVE, 0, 0);
  }

  void changeEvent(QEvent* event) override {
    // Qt sends this change to child widgets as well, but WM_ACTIVATE belongs to the top-level
    // window.
    if (event->type() == QEvent::ActivationChange && isWindow()) {
      const bool active = isActiveWindow();
      // The other party: the window losing the activation is not known here; the one
      // taking it is Qt's active window.
      HWND other = active ? nullptr : HandleOf(QApplication::activeWindow());
      Call(Handle(), WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, reinterpret_cast<LPARAM>(other));
    }
    QWidget::changeEvent(event);
  }

 private:
  enum class Kind { Down, Up, DoubleClick, Move };

  void Mouse(QMouseEvent* event, Kind kind) {
    const InputDelivery delivery;
    // The capture decides who gets the message, whichever widget Qt delivered the event to. If the
    // captured window has no widget any more, the event falls back to this window.
    HWND target = input_state.capture != nullptr ? input_state.capture : Handle();
    QWidget* target_widget = WidgetOf(target);
    if (target_widget == nullptr) {
      target = Handle();
      target_widget = this;
    }
    // Remembered before any message goes out, because a procedure that answers WM_SETCURSOR by
    // calling SetCursor changes the shape on this window.
    input_state.mouse_window = target;
    // The position is worked out afresh for the target, since the event may have reached another
    // widget. A capturing window can get points outside itself: x = -5 goes out as 0xFFFB in the
    // low word, so the receiver has to read it as signed.
    const QPoint client = target_widget->mapFromGlobal(event->globalPosition().toPoint());
    const LPARAM position = MAKELPARAM(client.x(), client.y());
    Qt::MouseButtons buttons = event->buttons();
    // For a press Qt's set already includes the button going down, and for a release it no longer
    // includes the one coming up, which is what Windows reports too.
    const WPARAM state = MouseKeyState(buttons, event->modifiers());
    UINT message = WM_MOUSEMOVE;
    if (kind != Kind::Move) {
      const bool left = event->button() == Qt::LeftButton;
      const bool right = event->button() == Qt::RightButton;
      const bool middle = event->button() == Qt::MiddleButton;
      // Extra buttons, such as those for back and forward, produce no message.
      if (!left && !right && !middle) return;
      const UINT base = left ? WM_LBUTTONDOWN : right ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
      // The messages of a button follow one another as down, up and double click: for the right
      // button 0x204 + 1 = 0x205 is WM_RBUTTONUP and 0x204 + 2 = 0x206 is WM_RBUTTONDBLCLK.
      message = base + (kind == Kind::Down ? 0 : kind == Kind::Up ? 1 : 2);
      // Buttons share the array with the keys, so GetKeyState answers for them too. A double click
      // counts as the button being down.
      input_state.keys[left ? VK_LBUTTON : right ? VK_RBUTTON : 0x04] = kind != Kind::Up;
      // The focus moves before the button message, so the target hears WM_SETFOCUS first. Widgets
      // that refuse the focus in Qt leave it where it is.
      if (kind != Kind::Up && input_state.focus != target && target_widget->focusPolicy() != Qt::NoFocus) {
        SetFocus(target);
      }
    } else {
      if (Visible* visible = VisibleOf(Handle())) visible->mouse_inside = true;
      // The cursor's shape is asked for before every move.
      Call(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    }
    Call(target, message, state, position);
    event->accept();
  }

  void Key(QKeyEvent* event, bool down) {
    const InputDelivery delivery;
    const UINT vk = VirtualKeyOf(event->key());
    // A key without a virtual key still goes on when it produces text, as an accented letter does;
    // it then sends the character message alone.
    if (vk == 0 && event->text().isEmpty()) return;
    const bool alt = (event->modifiers() & Qt::AltModifier) != 0;
    // Read before the next line overwrites it, as it supplies the previous-state bit below.
    const bool was_down = vk != 0 && input_state.keys[vk];
    if (vk != 0) input_state.keys[vk] = down;
    LPARAM lparam = 1;  // the repeat count
    // The scan code goes into bits 16 to 23. A first press of a key with scan code 0x1E and no Alt
    // gives 1 | 0x1E0000 = 0x001E0001.
    lparam |= static_cast<LPARAM>(event->nativeScanCode() & 0xFF) << 16;
    if (alt) lparam |= kKeyContextAlt;
    // A release counts as previously down as well, and auto-repeat sets the bit even if the first
    // press went elsewhere.
    if (!down || was_down || event->isAutoRepeat()) lparam |= kKeyPreviousDown;
    if (!down) lparam |= kKeyTransitionUp;
    // With Alt held (and for F10) the keys arrive as system keys.
    const bool system = alt || vk == VK_F1 + 9;
    HWND target =
        input_state.focus != nullptr && VisibleOf(input_state.focus) != nullptr ? input_state.focus : Handle();
    if (vk != 0) {
      // The key message goes out before the character message that follows, the order in which
      // Windows programs expect the two.
      const UINT message = down ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
      Call(target, message, vk, lparam);
    }
    if (down && !event->text().isEmpty()) {
      // Converted to UTF-32 so that a character beyond 16 bits stays whole in wParam instead of
      // splitting into two surrogates. The first code point of the text is sent.
      const char32_t character = event->text().toUcs4().value(0);
      if (character != 0) Call(target, system ? WM_SYSCHAR : WM_CHAR, character, lparam);
    }
    event->accept();
  }
};

}  // namespace

// A top-level window gets a taskbar button when it is unowned and no tool window, or when
// it asks for one (WS_EX_APPWINDOW); the others are the desktop's tool windows.
bool HasTaskbarButton(DWORD ex_style, bool owned) {
  if ((ex_style & WS_EX_APPWINDOW) != 0) return true;
  return !owned && (ex_style & WS_EX_TOOLWINDOW) == 0;
}

Qt::WindowFlags FlagsFor(DWORD style, DWORD ex_style, bool owned) {
  // A child lives inside its parent's widget, where the flags for frame, taskbar and stacking do
  // not apply.
  if ((style & WS_CHILD) != 0) return Qt::Widget;
  // The desktop frames a window with a caption; the layer draws any other frame itself.
  Qt::WindowFlags flags = Qt::Window;
  // WS_CAPTION consists of two bits, WS_BORDER and WS_DLGFRAME. Comparing with the whole value
  // keeps a window with just a border from passing for one with a caption.
  if ((style & WS_CAPTION) != WS_CAPTION) flags |= Qt::FramelessWindowHint;
  if (!HasTaskbarButton(ex_style, owned)) flags |= Qt::Tool;
  if ((ex_style & WS_EX_TOPMOST) != 0) flags |= Qt::WindowStaysOnTopHint;
  return flags;
}

// Makes `widget`'s window transient for its owner's: the desktop keeps it above the owner
// and gives it no taskbar button of its own, while its enabled state stays its own.
void KeepAboveOwner(QWidget& widget, QWidget& owner) {
  // The owner may be given as a widget inside a window, so its top-level window is used. Asking
  // for winId makes Qt create the native windows, without which windowHandle can still be null and
  // there would be nothing to link.
  QWidget* owner_window = owner.window();
  owner_window->winId();
  widget.winId();
  if (widget.windowHandle() != nullptr) widget.windowHandle()->setTransientParent(owner_window->windowHandle());
}

// Places a widget as Windows places a window: a top-level window's size includes the frame
// the desktop gives it.
void Place(QWidget& widget, std::optional<QPoint> position, std::optional<QSize> size) {
  if (size) {
    // A negative width or height becomes 0.
    QSize client = size->expandedTo(QSize(0, 0));
    if (widget.isWindow()) {
      // The frame's share is what the outer geometry has beyond the widget: 408 x 327 around 400 x
      // 300 makes 8 x 27, so a requested 300 x 200 leaves 292 x 173 for the client. A size smaller
      // than the frame is held at 0.
      const QSize frame_extra = widget.frameGeometry().size() - widget.size();
      client = (client - frame_extra).expandedTo(QSize(0, 0));
    }
    widget.resize(client);
  }
  // Qt's move places a top-level window by the corner of its frame, and a child by its parent's
  // coordinates.
  if (position) widget.move(*position);
}

namespace {

QPoint ReportedPosition(const Visible& visible) {
  // A top-level window reports the screen position of its client corner, not of its frame; a child
  // reports its place in the parent.
  const QWidget& widget = *visible.widget;
  return IsTopLevel(visible) ? widget.mapToGlobal(QPoint(0, 0)) : widget.pos();
}

// A window of this process by handle, with its visible part, on its owner thread.
template <class F>
LRESULT WithVisible(HWND hwnd, F&& call) {
  if (hwnd == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // Tells two failures apart: a window that exists in another process is refused, while a handle
  // that names no window is invalid.
  if (!Core::Get().IsLocal(hwnd)) {
    // Another process's windows are placed and drawn by that process only.
    return IsWindow(hwnd) ? Fail(ERROR_ACCESS_DENIED) : Fail(ERROR_INVALID_HANDLE);
  }
  // The record is looked up inside the call, on the thread that owns it, because the window may
  // have gone by the time the body runs. The body gets references, so it need not test for null.
  return CallOnOwner(hwnd, [&]() -> LRESULT {
    Visible* visible = VisibleOf(hwnd);
    if (visible == nullptr || !visible->widget) return Fail(ERROR_INVALID_HANDLE);
    return call(*visible, *visible->widget);
  });
}

// The same with the widget that is the whole window (the layer's frame when it has one).
template <class F>
LRESULT WithOuter(HWND hwnd, F&& call) {
  return WithVisible(hwnd, [&](Visible& visible, QWidget&) -> LRESULT { return call(visible, *OuterWidget(visible)); });
}

}  // namespace

void ReportGeometry(HWND hwnd, Visible& visible) {
  if (!visible.widget) return;
  // Both values are taken before any message goes out.
  const QSize size = visible.widget->size();
  const QPoint position = ReportedPosition(visible);
  if (visible.custom_drawn && visible.surface) {
    // The lock covers this block and ends before WM_SIZE is sent. A procedure that paints in
    // answer would otherwise wait for a mutex its own thread holds.
    std::lock_guard lock(visible.surface->mutex);
    QImage& image = visible.surface->image;
    // The surface follows the widget: the old picture stays at the top left, the new area gets the
    // background colour or white, and a smaller size cuts off the rest. With an empty size the old
    // image is kept, so the picture survives until the window has an area again.
    if (image.size() != size && !size.isEmpty()) {
      QImage grown(size, QImage::Format_RGB32);
      grown.fill(visible.background ? QColor(GetRValue(*visible.background), GetGValue(*visible.background),
                                             GetBValue(*visible.background))
                                    : QColor(Qt::white));
      QPainter painter(&grown);
      painter.drawImage(0, 0, image);
      image = std::move(grown);
    }
  }
  if (visible.reported_size != size) {
    // Recorded before the message, because a procedure that resizes in answer to WM_SIZE comes
    // back into this function. Without the record the same size would be reported again and again.
    visible.reported_size = size;
    const QWidget* outer = OuterWidget(visible);
    // The state is read from the outer widget, since that one is maximized or minimized when the
    // layer draws a frame around the client widget.
    const WPARAM kind = outer->isMaximized() ? SIZE_MAXIMIZED : outer->isMinimized() ? SIZE_MINIMIZED : SIZE_RESTORED;
    Call(hwnd, WM_SIZE, kind, MAKELPARAM(size.width(), size.height()));
  }
  if (visible.reported_position != position) {
    // As with the size, the record comes before the message so that a nested call finds the
    // position already reported.
    visible.reported_position = position;
    Call(hwnd, WM_MOVE, 0, MAKELPARAM(position.x(), position.y()));
  }
}

void DestroyVisible(HWND hwnd, Visible& visible) {
  // The calling thread's input state must not name a window that is gone. It is cleared without
  // WM_KILLFOCUS or WM_CAPTURECHANGED.
  if (input_state.capture == hwnd) input_state.capture = nullptr;
  if (input_state.focus == hwnd) input_state.focus = nullptr;
  if (input_state.mouse_window == hwnd) input_state.mouse_window = nullptr;
  if (visible.widget) {
    // The children go first, while their parent's widget still exists. ChildWindows returns a list
    // of its own, so Qt's list may shrink during the loop.
    for (HWND child : ChildWindows(*visible.widget)) DestroyWindow(child);
    // Windows of ours that Qt keeps as its children go with them.
    for (QObject* object : visible.widget->children()) {
      auto* widget = qobject_cast<QWidget*>(object);
      if (widget != nullptr && widget->isWindow()) {
        if (HWND owned = HandleOf(widget)) DestroyWindow(owned);
      }
    }
  }
  // Owned windows go with their owner.
  for (HWND other : TopLevels().Ordered([](HWND) { return false; })) {
    // Looked up anew for each handle: destroying one owned window can take further ones of the
    // copied list along with it.
    const Visible* owned = VisibleOf(other);
    if (other != hwnd && owned != nullptr && owned->owner == hwnd) DestroyWindow(other);
  }
  TopLevels().Remove(hwnd);
  DestroyCaretOf(hwnd);
  PowerWindowsChanged();
  // The font belongs to the record; exchanging the pointer for null makes sure that it is deleted
  // once.
  if (visible.answered_font != nullptr) DeleteObject(std::exchange(visible.answered_font, nullptr));
  if (visible.widget) {
    QWidget* outer = OuterWidget(visible);
    // An invalid QVariant removes the property. Both widgets lose their handle before they are
    // hidden or deleted, so events that this sets off find no window to report to.
    visible.widget->setProperty(kHandleProperty, QVariant());
    outer->setProperty(kHandleProperty, QVariant());
    // Outright deletion is left to the case where no input handler of this thread is running.
    if (input_delivery_depth > 0) {
      // Qt goes on with the event on these widgets after the handler returns.
      outer->hide();
      outer->deleteLater();
    } else {
      delete outer;
    }
  }
  if (visible.surface) {
    std::lock_guard lock(visible.surface->mutex);
    // The surface is shared and may outlast the window, for instance in a device context made from
    // it. It stays usable, but no longer names a window.
    visible.surface->window = nullptr;
  }
}

void RequestRepaint(HWND hwnd, const QRegion& area) {
  auto* app = QCoreApplication::instance();
  if (app == nullptr) return;
  // Captures the handle and a copy of the area, not the widget. A queued call may run after the
  // window has been destroyed, and then the lookup simply finds nothing.
  auto repaint = [hwnd, area] {
    QWidget* widget = WidgetOf(hwnd);
    if (widget == nullptr) return;
    // Drawing inside the paint Qt is presenting shows with it; asking for another paint
    // there would paint the window again without end.
    const Visible* visible = VisibleOf(hwnd);
    // Only the part outside the rectangle being shown is asked for: if the event covers x from 0
    // to 99 and the drawing x from 50 to 149, the update is for 100 to 149.
    const QRegion rest = visible != nullptr && visible->presenting ? area.subtracted(*visible->presenting) : area;
    if (!rest.isEmpty()) widget->update(rest);
  };
  if (QThread::currentThread() == app->thread()) {
    repaint();
  } else {
    // QWidget::update must run on the application's thread, so a drawing thread queues the request
    // and goes on without waiting for it.
    QMetaObject::invokeMethod(app, repaint, Qt::QueuedConnection);
  }
}

std::vector<HWND> TopLevelWindows() {
  // The predicate puts no window ahead, so this is the bare stacking list and does not move
  // topmost windows to the front.
  return TopLevels().Ordered([](HWND) { return false; });
}

}  // namespace zun::ui::detail

using zun::ui::detail::CallOnOwner;
using zun::ui::detail::Core;
using zun::ui::detail::Fail;
using zun::ui::detail::input_state;
using zun::ui::detail::Visible;
using zun::ui::detail::VisibleOf;
using zun::ui::detail::WithOuter;
using zun::ui::detail::WithVisible;

namespace zun::ui {

bool Window::CreateVisible(const WindowParams& params, std::unique_ptr<QWidget> widget) {
  // A window object is created once; a second call is refused and leaves the existing window
  // untouched.
  if (hwnd_ != nullptr) return false;
  if (!detail::OnGuiThread()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const bool child = (params.style & WS_CHILD) != 0;
  // A child sits in its parent's widget. An owned window is a top-level window of its own
  // that the desktop keeps above its owner (transient for it): a Qt child window would be
  // disabled with its owner, and a modal dialog disables its owner.
  QWidget* parent_widget = nullptr;
  QWidget* owner_widget = nullptr;
  if (params.parent != nullptr) {
    Visible* parent = VisibleOf(params.parent);
    if (parent == nullptr || !parent->widget) {
      // A parent in this process without a usable widget is an invalid handle, and a parent
      // elsewhere is refused, since its widget cannot be reached from here.
      SetLastError(Core::Get().IsLocal(params.parent) ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED);
      return false;
    }
    (child ? parent_widget : owner_widget) = parent->widget;
  } else if (child) {
    // A child has no place to sit without a parent.
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  auto visible = std::make_unique<detail::Visible>();
  visible->style = params.style;
  visible->ex_style = params.ex_style;
  visible->id = params.id;
  visible->background = params.background;
  visible->cursor = params.cursor;
  // A child belongs to its parent, so the owner is recorded for top-level windows alone.
  // DestroyVisible goes by this field when it takes owned windows along.
  visible->owner = child ? nullptr : params.parent;
  // An overlapped window always has a caption.
  const DWORD style = child || (params.style & WS_POPUP) != 0 ? params.style : params.style | WS_CAPTION;
  // Replaces the style stored above, so the record shows the caption that was added.
  visible->style = style;
  const Qt::WindowFlags flags = detail::FlagsFor(style, params.ex_style, owner_widget != nullptr);
  if (widget) {
    // A control brings its own Qt widget, which draws itself; it is moved under the parent with
    // the flags worked out here. Without one the window is custom-drawn and gets a surface to draw
    // on.
    widget->setParent(parent_widget, flags);
    visible->widget = widget.release();
  } else {
    visible->custom_drawn = true;
    visible->widget = new detail::WindowWidget(parent_widget, flags);
    visible->surface = std::make_shared<detail::Surface>();
  }
  QWidget& qt = *visible->widget;
  // A transient window has no taskbar button of its own, so an owned window that asks for one with
  // WS_EX_APPWINDOW is not tied to its owner.
  if (owner_widget != nullptr && (params.ex_style & WS_EX_APPWINDOW) == 0) detail::KeepAboveOwner(qt, *owner_widget);
  if (!child) qt.setWindowTitle(QString::fromStdString(params.title));
  if (child) {
    // A child has no desktop frame, so its size is taken as given, with negative values raised to
    // 0.
    qt.setGeometry(params.x, params.y, std::max(params.width, 0), std::max(params.height, 0));
  } else {
    // As MoveWindow does: the position and size are the window's outer rectangle.
    detail::Place(qt, QPoint(params.x, params.y), QSize(params.width, params.height));
  }
  // Hidden explicitly: Qt would otherwise show the child together with its parent, even if
  // WS_VISIBLE is not set.
  if (child) qt.setVisible(false);
  qt.setEnabled((params.style & WS_DISABLED) == 0);
  // The record is in place before Register hands out the handle, so a lookup by the new handle
  // finds it.
  visible_ = std::move(visible);

  hwnd_ = Core::Get().Register(*this, params.title, !child);
  if (visible_->surface) visible_->surface->window = hwnd_;
  // Stored before WM_CREATE, so that a procedure which makes children or asks for its parent there
  // can already be found through its widget.
  qt.setProperty(detail::kHandleProperty,
                 QVariant::fromValue(static_cast<qulonglong>(reinterpret_cast<std::uintptr_t>(hwnd_))));
  if (!child) {
    detail::TopLevels().Add(hwnd_);
    detail::ActivationWatch::Ensure();
    if (visible_->custom_drawn && detail::LayerDrawsBorder(style)) detail::EnsureFrame(hwnd_, *visible_);
  }
  // The procedure can refuse the window by returning -1, and what has been built so far is then
  // taken down again.
  if (WindowProc(WM_CREATE, 0, 0) == -1) {
    Destroy();
    return false;
  }
  // The procedure may also have destroyed its window while handling WM_CREATE. The record must not
  // be touched after that.
  if (hwnd_ == nullptr) return false;
  if ((params.ex_style & WS_EX_ACCEPTFILES) != 0) DragAcceptFiles(hwnd_, TRUE);
  // Reports what the procedure has not heard yet, and does so after WM_CREATE, when it has had the
  // chance to set itself up.
  detail::ReportGeometry(hwnd_, *visible_);
  if ((params.style & WS_VISIBLE) != 0) ShowWindow(hwnd_, SW_SHOW);
  // Tested again because the messages sent since then may have ended in the window's destruction.
  return hwnd_ != nullptr;
}

QWidget* WidgetOf(HWND hwnd) {
  Visible* visible = VisibleOf(hwnd);
  return visible != nullptr ? visible->widget.data() : nullptr;
}

HWND WindowOfWidget(const QWidget* widget) {
  return detail::HandleOf(widget);
}

QImage GrabWindow(HWND hwnd) {
  QImage image;
  WithVisible(hwnd, [&](Visible&, QWidget& widget) -> LRESULT {
    // Qt renders the widget and its children into a picture, so the window need not be exposed on
    // the screen. On failure the lambda does not run and the caller gets a null image.
    image = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    return TRUE;
  });
  return image;
}

}  // namespace zun::ui

using zun::ui::WidgetOf;
using zun::ui::detail::HandleOf;

HWND SetParent(HWND child, HWND new_parent) {
  // The desktop's handle names no window, so it is treated like null: both make the window a
  // top-level one.
  if (new_parent == GetDesktopWindow()) new_parent = nullptr;
  if (new_parent != nullptr && !Core::Get().IsLocal(new_parent)) {
    // A window's parent is always of its own process.
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const LRESULT previous = WithVisible(child, [&](Visible& visible, QWidget& widget) -> LRESULT {
    QWidget* parent_widget = nullptr;
    if (new_parent != nullptr) {
      Visible* parent = VisibleOf(new_parent);
      if (parent == nullptr || !parent->widget) return Fail(ERROR_INVALID_HANDLE);
      parent_widget = parent->widget;
      // Walks from the new parent up to its top. Meeting the moving widget on the way means that
      // the new parent lies inside it, and going on would close the tree into a ring.
      for (QWidget* up = parent_widget; up != nullptr; up = up->parentWidget()) {
        if (up == &widget) return Fail(ERROR_INVALID_PARAMETER);
      }
    }
    HWND old_parent = widget.isWindow() ? nullptr : HandleOf(widget.parentWidget());
    // A window without a parent answers with the desktop, so a null result is left to mean
    // failure.
    if (old_parent == nullptr) old_parent = GetDesktopWindow();
    // Visibility, position and kind are read now because Qt hides a widget and resets its position
    // when it gets a new parent.
    const bool shown = !widget.isHidden();
    const QPoint position = widget.pos();
    const bool was_top = widget.isWindow();
    // A focus inside the moving window stays with the window it leaves, on the old parent:
    // Qt clears only the chain of the window a widget belongs to when it is destroyed, so a
    // chain left naming it would dangle once it is gone, and the window left would take no
    // keys.
    if (!was_top) {
      QWidget* const focus = widget.window()->focusWidget();
      if (focus != nullptr && (focus == &widget || widget.isAncestorOf(focus))) {
        focus->clearFocus();
        if (QWidget* left = widget.parentWidget()) left->setFocus(Qt::OtherFocusReason);
      }
    }
    if (new_parent != nullptr && (visible.style & WS_CHILD) != 0) {
      widget.setParent(parent_widget, Qt::Widget);
    } else if (new_parent != nullptr) {
      widget.setParent(parent_widget, Qt::Widget);
    } else {
      // WS_CHILD is masked out, as FlagsFor would otherwise return the flags of an embedded
      // widget. The stored style itself stays as it is.
      widget.setParent(nullptr, zun::ui::detail::FlagsFor(visible.style & ~WS_CHILD, visible.ex_style, false));
    }
    widget.move(position);
    // The stacking list holds top-level windows only, so a window leaves or joins it as it changes
    // kind.
    if (was_top && !widget.isWindow()) zun::ui::detail::TopLevels().Remove(child);
    if (!was_top && widget.isWindow()) zun::ui::detail::TopLevels().Add(child);
    if (shown) widget.show();
    // The old position was measured against another origin: (10, 10) in a parent is a different
    // place from (10, 10) on the screen. Forgetting it makes ReportGeometry send WM_MOVE even if
    // the numbers are the same.
    visible.reported_position.reset();
    zun::ui::detail::ReportGeometry(child, visible);
    return reinterpret_cast<LRESULT>(old_parent);
  });
  return reinterpret_cast<HWND>(previous);
}

HWND GetDesktopWindow() {
  // A handle that names no window of any process (process id 0).
  return zun::ui::detail::MakeHandle(0, 1);
}

HWND GetParent(HWND hwnd) {
  return reinterpret_cast<HWND>(WithVisible(hwnd, [&](Visible& visible, QWidget& widget) -> LRESULT {
    // A top-level window answers with its owner, which is null when it has none. IsChild has to
    // allow for this.
    if (zun::ui::detail::IsTopLevel(visible)) return reinterpret_cast<LRESULT>(visible.owner);
    // The nearest widget up the tree that is a window (an MDI child sits in Qt's frames).
    for (QWidget* up = widget.parentWidget(); up != nullptr; up = up->parentWidget()) {
      if (HWND parent = HandleOf(up)) return reinterpret_cast<LRESULT>(parent);
    }
    return 0;
  }));
}

HWND GetWindow(HWND hwnd, UINT relation) {
  return reinterpret_cast<HWND>(WithVisible(hwnd, [&](Visible& visible, QWidget& widget) -> LRESULT {
    if (relation == GW_CHILD) {
      const auto children = zun::ui::detail::ChildWindows(widget);
      // The first entry is the topmost child, since ChildWindows lists from the top down.
      return reinterpret_cast<LRESULT>(children.empty() ? nullptr : children.front());
    }
    const bool top_level = zun::ui::detail::IsTopLevel(visible);
    if (relation == GW_OWNER) return reinterpret_cast<LRESULT>(top_level ? visible.owner : nullptr);
    std::vector<HWND> siblings;
    if (top_level) {
      // Topmost windows come before the others, so walking on with GW_HWNDNEXT goes down the
      // screen across both bands.
      siblings = zun::ui::detail::TopLevels().Ordered([](HWND other) {
        Visible* v = VisibleOf(other);
        return v != nullptr && (v->ex_style & WS_EX_TOPMOST) != 0;
      });
    } else {
      siblings = zun::ui::detail::ChildWindows(*widget.parentWidget());
    }
    if (siblings.empty()) return 0;
    // In the list A, B, C the next of A is B and the one before A is null. A window missing from
    // the list has neither neighbour, while first and last still work.
    const auto self = std::find(siblings.begin(), siblings.end(), hwnd);
    switch (relation) {
      case GW_HWNDFIRST:
        return reinterpret_cast<LRESULT>(siblings.front());
      case GW_HWNDLAST:
        return reinterpret_cast<LRESULT>(siblings.back());
      case GW_HWNDNEXT:
        return self == siblings.end() || self + 1 == siblings.end() ? 0 : reinterpret_cast<LRESULT>(*(self + 1));
      case GW_HWNDPREV:
        return self == siblings.end() || self == siblings.begin() ? 0 : reinterpret_cast<LRESULT>(*(self - 1));
      default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
  }));
}

HWND GetTopWindow(HWND hwnd) {
  return GetWindow(hwnd, GW_CHILD);
}

BOOL IsChild(HWND parent, HWND hwnd) {
  for (HWND up = GetParent(hwnd); up != nullptr; up = GetParent(up)) {
    if (up == parent) return TRUE;
    // An ancestor without WS_CHILD ends the walk, because GetParent would give its owner from
    // there, and owning is not containing. The comparison comes first, so the top-level ancestor
    // itself still counts as a parent.
    if ((GetWindowLong(up, GWL_STYLE) & static_cast<LONG>(WS_CHILD)) == 0) break;
  }
  return FALSE;
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  return WithOuter(hwnd, [&](Visible& visible, QWidget& widget) -> LRESULT {
    switch (index) {
      case GWL_STYLE: {
        // These four bits change with the widget, so the stored ones are dropped and read from the
        // live state. A window created with WS_VISIBLE and hidden since then is reported without
        // it.
        DWORD style = visible.style & ~(WS_VISIBLE | WS_DISABLED | WS_MINIMIZE | WS_MAXIMIZE);
        if (!widget.isHidden()) style |= WS_VISIBLE;
        if (!widget.isEnabled()) style |= WS_DISABLED;
        if (widget.isMinimized()) style |= WS_MINIMIZE;
        if (widget.isMaximized()) style |= WS_MAXIMIZE;
        return static_cast<LONG>(style);
      }
      case GWL_EXSTYLE:
        return static_cast<LONG>(visible.ex_style);
      case GWL_ID:
        return visible.id;
      case GWLP_USERDATA:
        return visible.user_data;
      default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
  });
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  return WithVisible(hwnd, [&](Visible& visible, QWidget&) -> LRESULT {
    LONG_PTR previous = 0;
    switch (index) {
      case GWL_STYLE:
        // Changes the record and nothing on the screen. The frame follows the new style when
        // SetWindowPos is called with SWP_FRAMECHANGED. A previous value of 0 looks like a
        // failure, so the last error is needed to tell them apart.
        previous = static_cast<LONG>(visible.style);
        visible.style = static_cast<DWORD>(value);
        return previous;
      case GWL_EXSTYLE:
        previous = static_cast<LONG>(visible.ex_style);
        visible.ex_style = static_cast<DWORD>(value);
        return previous;
      case GWL_ID:
        previous = visible.id;
        visible.id = static_cast<int>(value);
        return previous;
      case GWLP_USERDATA:
        previous = visible.user_data;
        visible.user_data = value;
        return previous;
      default:
        return Fail(ERROR_INVALID_PARAMETER);
    }
  });
}

LONG GetWindowLong(HWND hwnd, int index) {
  // Cuts the value to 32 bits, so a pointer kept in GWLP_USERDATA has to be read with
  // GetWindowLongPtr.
  return static_cast<LONG>(GetWindowLongPtr(hwnd, index));
}
LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  return static_cast<LONG>(SetWindowLongPtr(hwnd, index, value));
}
int GetDlgCtrlID(HWND hwnd) {
  return static_cast<int>(GetWindowLongPtr(hwnd, GWL_ID));
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return static_cast<BOOL>(WithOuter(hwnd, [&](Visible& visible, QWidget& widget) -> LRESULT {
    zun::ui::detail::Place(widget, QPoint(x, y), QSize(width, height));
    // Reported here and not left to Qt's events, which for a hidden widget wait until it is shown.
    // The procedure thus hears of its new size before this call returns.
    zun::ui::detail::ReportGeometry(hwnd, visible);
    if (repaint) widget.update();
    return TRUE;
  }));
}

BOOL SetWindowPos(HWND hwnd, HWND insert_after, int x, int y, int width, int height, UINT flags) {
  // The frame the style now asks for comes first, so the place given is the new frame's.
  if ((flags & SWP_FRAMECHANGED) != 0) {
    WithVisible(hwnd, [&](Visible& visible, QWidget&) -> LRESULT {
      zun::ui::detail::ApplyFrameStyle(hwnd, visible);
      return TRUE;
    });
  }
  return static_cast<BOOL>(WithOuter(hwnd, [&](Visible& visible, QWidget& widget) -> LRESULT {
    // An empty optional leaves position or size alone, so with SWP_NOMOVE the values of x and y
    // are not looked at.
    zun::ui::detail::Place(widget, (flags & SWP_NOMOVE) == 0 ? std::optional<QPoint>(QPoint(x, y)) : std::nullopt,
                           (flags & SWP_NOSIZE) == 0 ? std::optional<QSize>(QSize(width, height)) : std::nullopt);
    if ((flags & SWP_NOZORDER) == 0) {
      const bool top_level = widget.isWindow();
      if (insert_after == HWND_TOPMOST || insert_after == HWND_NOTOPMOST) {
        const bool topmost = insert_after == HWND_TOPMOST;
        visible.ex_style = topmost ? (visible.ex_style | WS_EX_TOPMOST) : (visible.ex_style & ~WS_EX_TOPMOST);
        if (top_level) {
          // Qt hides a window when its flags change, so its visibility is read beforehand and
          // restored afterwards.
          const bool shown = widget.isVisible();
          widget.setWindowFlag(Qt::WindowStaysOnTopHint, topmost);
          if (shown) widget.show();
          // Both values put the window first in the list. Whether it is then ahead of the others
          // depends on the style bit just changed, as Ordered sorts the bands by it.
          zun::ui::detail::TopLevels().Place(hwnd, nullptr, false);
        }
        widget.raise();
      } else if (insert_after == HWND_BOTTOM) {
        widget.lower();
        if (top_level) zun::ui::detail::TopLevels().Place(hwnd, nullptr, true);
      } else if (insert_after == HWND_TOP) {
        widget.raise();
        if (top_level) zun::ui::detail::TopLevels().Place(hwnd, nullptr, false);
      } else {
        QWidget* above = WidgetOf(insert_after);
        if (above == nullptr) return Fail(ERROR_INVALID_HANDLE);
        // Qt can stack a widget only under a sibling. Top-level windows have no common parent
        // here, so for them the position in the list is what changes.
        if (!top_level && above->parentWidget() == widget.parentWidget()) widget.stackUnder(above);
        if (top_level) zun::ui::detail::TopLevels().Place(hwnd, insert_after, false);
      }
    }
    // The new place is reported before the window is shown, so the procedure can lay itself out
    // for its first paint.
    zun::ui::detail::ReportGeometry(hwnd, visible);
    if ((flags & SWP_SHOWWINDOW) != 0) ShowWindow(hwnd, SW_SHOWNA);
    if ((flags & SWP_HIDEWINDOW) != 0) ShowWindow(hwnd, SW_HIDE);
    return TRUE;
  }));
}

BOOL BringWindowToTop(HWND hwnd) {
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (rect == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return static_cast<BOOL>(WithOuter(hwnd, [&](Visible&, QWidget& widget) -> LRESULT {
    // The corners are built from left plus width, because QRect::right is one less than the
    // exclusive edge Windows uses: left 10 and width 100 give a right edge of 110, where
    // QRect::right says 109.
    const QRect frame =
        widget.isWindow() ? widget.frameGeometry() : QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size());
    *rect = RECT{frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
    return TRUE;
  }));
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (rect == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return static_cast<BOOL>(WithVisible(hwnd, [&](Visible&, QWidget& widget) -> LRESULT {
    *rect = RECT{0, 0, widget.width(), widget.height()};
    return TRUE;
  }));
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  if (point == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return static_cast<BOOL>(WithVisible(hwnd, [&](Visible&, QWidget& widget) -> LRESULT {
    const QPoint global = widget.mapToGlobal(QPoint(point->x, point->y));
    *point = POINT{global.x(), global.y()};
    return TRUE;
  }));
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  if (point == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  return static_cast<BOOL>(WithVisible(hwnd, [&](Visible&, QWidget& widget) -> LRESULT {
    const QPoint local = widget.mapFromGlobal(QPoint(point->x, point->y));
    *point = POINT{local.x(), local.y()};
    return TRUE;
  }));
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  // A null window stands for the screen, whose origin is (0, 0).
  POINT origin{0, 0};
  if (from != nullptr && !ClientToScreen(from, &origin)) return 0;
  POINT target{0, 0};
  if (to != nullptr && !ClientToScreen(to, &target)) return 0;
  // With the source's client corner at (100, 50) and the target's at (30, 20), the shift is (70,
  // 30), and the point (5, 5) becomes (75, 35).
  const LONG dx = origin.x - target.x;
  const LONG dy = origin.y - target.y;
  for (UINT i = 0; i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  // Returns the shift itself, packed into two words. Two windows with the same origin give 0, the
  // same value as a failure.
  return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

HWND WindowFromPoint(POINT point) {
  // Goes from the top of the stack down, so the first window that holds the point is the one the
  // user sees there.
  for (HWND top : zun::ui::detail::TopLevels().Ordered([](HWND other) {
         Visible* v = VisibleOf(other);
         return v != nullptr && (v->ex_style & WS_EX_TOPMOST) != 0;
       })) {
    const Visible* visible = VisibleOf(top);
    QWidget* widget = visible != nullptr ? zun::ui::detail::OuterWidget(*visible) : nullptr;
    if (widget == nullptr || !widget->isVisible()) continue;
    const QPoint local = widget->mapFromGlobal(QPoint(point.x, point.y));
    if (!widget->rect().contains(local)) continue;
    // A point in a hole of the window's shape belongs to whatever lies beneath. An empty mask
    // means that the window has no shape.
    if (!widget->mask().isEmpty() && !widget->mask().contains(local)) continue;
    // Qt returns the innermost widget, which may be an unnamed part of a control. Climbing to the
    // nearest widget with a handle finds the window it belongs to, and without one the top-level
    // window is the answer.
    QWidget* hit = widget->childAt(local);
    while (hit != nullptr && HandleOf(hit) == nullptr) hit = hit->parentWidget();
    return hit != nullptr ? HandleOf(hit) : top;
  }
  return nullptr;
}

BOOL ShowWindow(HWND hwnd, int command) {
  return static_cast<BOOL>(WithOuter(hwnd, [&](Visible& visible, QWidget& widget) -> LRESULT {
    // Qt's isHidden tells whether the window itself was hidden. A child shown inside a hidden
    // parent counts as shown here, although it cannot be seen yet.
    const bool was_shown = !widget.isHidden();
    const bool show = command != SW_HIDE;
    // Sent before the change, and just when the state really changes: showing a shown window again
    // stays silent.
    if (show != was_shown) zun::ui::detail::Call(hwnd, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    switch (command) {
      case SW_HIDE:
        widget.hide();
        break;
      case SW_SHOWMINIMIZED:
      case SW_MINIMIZE:
        widget.showMinimized();
        break;
      case SW_SHOWMAXIMIZED:
        widget.showMaximized();
        break;
      case SW_RESTORE:
      case SW_SHOWNORMAL:
        widget.showNormal();
        break;
      default:
        widget.show();
        break;
    }
    // A window that appears comes up above the others; one that was already shown and is merely
    // restored or maximized keeps its place in the list.
    if (show && !was_shown && widget.isWindow()) {
      zun::ui::detail::TopLevels().Place(hwnd, nullptr, false);
      zun::ui::detail::PowerWindowsChanged();
    }
    // A hidden window must not go on receiving keys.
    if (!show && input_state.focus == hwnd) SetFocus(nullptr);
    zun::ui::detail::ReportGeometry(hwnd, visible);
    // The result is the earlier state and not success: showing a hidden window for the first time
    // returns FALSE.
    return was_shown ? TRUE : FALSE;
  }));
}

BOOL IsWindowVisible(HWND hwnd) {
  return static_cast<BOOL>(
      WithVisible(hwnd, [&](Visible&, QWidget& widget) -> LRESULT { return widget.isVisible() ? TRUE : FALSE; }));
}

BOOL IsIconic(HWND hwnd) {
  return static_cast<BOOL>(
      WithOuter(hwnd, [&](Visible&, QWidget& widget) -> LRESULT { return widget.isMinimized() ? TRUE : FALSE; }));
}

BOOL IsZoomed(HWND hwnd) {
  return static_cast<BOOL>(
      WithOuter(hwnd, [&](Visible&, QWidget& widget) -> LRESULT { return widget.isMaximized() ? TRUE : FALSE; }));
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
  return static_cast<BOOL>(WithOuter(hwnd, [&](Visible&, QWidget& widget) -> LRESULT {
    const bool was_disabled = !widget.isEnabled();
    // The window is already in the wanted state, so neither the widget nor the procedure hears of
    // it.
    if (was_disabled == (enable == FALSE)) return was_disabled ? TRUE : FALSE;
    widget.setEnabled(enable != FALSE);
    // A disabled window gives up the focus, and it gets WM_KILLFOCUS before WM_ENABLE.
    if (!enable && input_state.focus == hwnd) SetFocus(nullptr);
    zun::ui::detail::Call(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    // Tells whether the window was disabled before, not whether the call worked.
    return was_disabled ? TRUE : FALSE;
  }));
}

BOOL IsWindowEnabled(HWND hwnd) {
  return static_cast<BOOL>(
      WithOuter(hwnd, [&](Visible&, QWidget& widget) -> LRESULT { return widget.isEnabled() ? TRUE : FALSE; }));
}

HWND SetFocus(HWND hwnd) {
  HWND previous = input_state.focus;
  if (hwnd == previous) return previous;
  if (hwnd != nullptr && VisibleOf(hwnd) == nullptr) {
    // The focus is the calling thread's: a window of another thread cannot take it here.
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  // Recorded before the messages, so GetFocus already gives the new window inside WM_KILLFOCUS,
  // and Qt's focus event for the same window finds nothing left to do.
  input_state.focus = hwnd;
  if (previous != nullptr && VisibleOf(previous) != nullptr) {
    zun::ui::detail::Call(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  }
  if (hwnd != nullptr) {
    if (QWidget* widget = WidgetOf(hwnd)) widget->setFocus(Qt::OtherFocusReason);
    // The procedure that lost the focus may have passed it on in the meantime. The window then
    // gets no WM_SETFOCUS for a focus it does not have.
    if (input_state.focus == hwnd) zun::ui::detail::Call(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
  }
  return previous;
}

HWND GetFocus() {
  return input_state.focus;
}

HWND SetActiveWindow(HWND hwnd) {
  HWND previous = GetActiveWindow();
  if (QWidget* widget = WidgetOf(hwnd)) widget->activateWindow();
  return previous;
}

HWND GetActiveWindow() {
  if (!zun::ui::detail::OnGuiThread()) return nullptr;
  return HandleOf(QApplication::activeWindow());
}

BOOL SetForegroundWindow(HWND hwnd) {
  QWidget* widget = WidgetOf(hwnd);
  if (widget == nullptr) return FALSE;
  // A child cannot come forward alone, so its whole top-level window is raised. The stacking list
  // is changed only if the handle itself names a top-level window.
  widget->window()->raise();
  widget->activateWindow();
  const Visible* visible = VisibleOf(hwnd);
  if (visible != nullptr && zun::ui::detail::IsTopLevel(*visible))
    zun::ui::detail::TopLevels().Place(hwnd, nullptr, false);
  return TRUE;
}

HWND GetForegroundWindow() {
  return GetActiveWindow();
}

BOOL FlashWindow(HWND hwnd, BOOL invert) {
  QWidget* widget = WidgetOf(hwnd);
  if (widget == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // One flash: the desktop's alert for about the time a caption takes to flash.
  constexpr int kFlashMilliseconds = 1000;
  QWidget* window = widget->window();
  const bool active = window->isActiveWindow();
  // An active window has the user's attention already and is not flashed. The result tells whether
  // it was active, so FALSE is no sign of failure.
  if (invert != FALSE && !active && window->windowHandle() != nullptr)
    window->windowHandle()->alert(kFlashMilliseconds);
  return active ? TRUE : FALSE;
}

HWND SetCapture(HWND hwnd) {
  HWND previous = input_state.capture;
  QWidget* widget = WidgetOf(hwnd);
  if (widget == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Set before the old window is told, so that it finds the new owner when it asks for the
  // capture. From here on WindowWidget sends mouse messages to this window, whichever of its
  // widgets receives the event.
  input_state.capture = hwnd;
  // Capturing again with the same window sends no message, as nothing has changed hands.
  if (previous != nullptr && previous != hwnd && VisibleOf(previous) != nullptr) {
    zun::ui::detail::Call(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  }
  return previous;
}

HWND GetCapture() {
  return input_state.capture;
}

BOOL ReleaseCapture() {
  HWND previous = input_state.capture;
  // Cleared before the message: a procedure that calls ReleaseCapture again while handling
  // WM_CAPTURECHANGED finds no capture, and the message is not repeated.
  input_state.capture = nullptr;
  if (previous != nullptr && VisibleOf(previous) != nullptr) {
    zun::ui::detail::Call(previous, WM_CAPTURECHANGED, 0, 0);
  }
  return TRUE;
}

SHORT GetKeyState(int virtual_key) {
  if (virtual_key < 0 || virtual_key > 255) return 0;
  bool down = input_state.keys[static_cast<std::size_t>(virtual_key)];
  // The array knows only the keys that passed through this layer's handlers. Asking Qt as well
  // catches a modifier pressed while some other widget had the keyboard.
  if (zun::ui::detail::OnGuiThread()) {
    const Qt::KeyboardModifiers modifiers = QGuiApplication::keyboardModifiers();
    if (virtual_key == static_cast<int>(VK_SHIFT)) down = down || (modifiers & Qt::ShiftModifier);
    if (virtual_key == static_cast<int>(VK_CONTROL)) down = down || (modifiers & Qt::ControlModifier);
    if (virtual_key == static_cast<int>(VK_MENU)) down = down || (modifiers & Qt::AltModifier);
  }
  // The high bit makes the SHORT negative, so callers can test for a value below 0.
  return down ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetAsyncKeyState(int virtual_key) {
  return GetKeyState(virtual_key);
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
  if (track == nullptr || track->cbSize != sizeof(TRACKMOUSEEVENT)) return Fail(ERROR_INVALID_PARAMETER);
  if ((track->dwFlags & TME_LEAVE) == 0) return TRUE;
  const HWND hwnd = track->hwndTrack;
  const bool cancel = (track->dwFlags & TME_CANCEL) != 0;
  return static_cast<BOOL>(WithVisible(hwnd, [&](Visible& visible, QWidget& widget) -> LRESULT {
    if (cancel) {
      visible.track_leave = false;
      return TRUE;
    }
    // The pointer is already outside, so Qt will send no leave event to wait for. The message is
    // posted at once and the request is used up.
    if (!visible.mouse_inside && !widget.underMouse()) {
      visible.track_leave = false;
      PostMessage(hwnd, WM_MOUSELEAVE, 0, 0);
      return TRUE;
    }
    visible.track_leave = true;
    return TRUE;
  }));
}

namespace {
// Shared by the whole process, unlike the cursor shape, which each thread keeps in its input
// state.
std::atomic<int> cursor_count{0};
}  // namespace

int ShowCursor(BOOL show) {
  const int count = show ? ++cursor_count : --cursor_count;
  // The cursor shows while the count is 0 or more, and only crossing that line touches Qt. Two
  // hides give -1 and -2 but set one override; the first show gives -1 and does nothing, the
  // second gives 0 and restores it. Qt stacks overrides, so each one set has to be matched by one
  // restore.
  const bool changed = (show && count == 0) || (!show && count == -1);
  if (changed && QCoreApplication::instance() != nullptr) {
    auto apply = [hide = !show] {
      if (hide) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
      } else {
        QGuiApplication::restoreOverrideCursor();
      }
    };
    if (zun::ui::detail::OnGuiThread()) {
      apply();
    } else {
      QMetaObject::invokeMethod(QCoreApplication::instance(), apply, Qt::QueuedConnection);
    }
  }
  return count;
}

HCURSOR SetCursor(HCURSOR cursor) {
  const HCURSOR previous = input_state.cursor;
  input_state.cursor = cursor;
  // The capturing window decides the shape if there is one, otherwise the window that got the last
  // mouse message. Before any such message the cursor is just remembered. A null cursor hides the
  // pointer over that window.
  const HWND over = input_state.capture != nullptr ? input_state.capture : input_state.mouse_window;
  if (QWidget* widget = over != nullptr && VisibleOf(over) != nullptr ? zun::ui::WidgetOf(over) : nullptr) {
    widget->setCursor(cursor != nullptr ? zun::ui::ShapeOf(cursor) : QCursor(Qt::BlankCursor));
  }
  return previous;
}

HCURSOR GetCursor() {
  return input_state.cursor;
}

BOOL SetCursorPos(int x, int y) {
  if (!zun::ui::detail::OnGuiThread()) return Fail(ERROR_ACCESS_DENIED);
  QCursor::setPos(x, y);
  return TRUE;
}

BOOL GetCursorPos(LPPOINT point) {
  if (point == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (!zun::ui::detail::OnGuiThread()) return Fail(ERROR_ACCESS_DENIED);
  const QPoint position = QCursor::pos();
  *point = POINT{position.x(), position.y()};
  return TRUE;
}

int GetSystemMetrics(int index) {
  using namespace zun::ui::detail;
  switch (index) {
    case SM_CXSCREEN:
    case SM_CYSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CYFULLSCREEN:
    case SM_CXVIRTUALSCREEN:
    case SM_CYVIRTUALSCREEN: {
      // Qt has no screens to ask about before a GUI application exists, so the size is given as 0.
      if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return 0;
      const QScreen* screen = QGuiApplication::primaryScreen();
      if (screen == nullptr) return 0;
      // The primary screen answers for all six values: its full area, the area left beside panels,
      // or the rectangle around all the screens of the desktop.
      const QRect area = index == SM_CXVIRTUALSCREEN || index == SM_CYVIRTUALSCREEN ? screen->virtualGeometry()
                         : index == SM_CXFULLSCREEN || index == SM_CYFULLSCREEN     ? screen->availableGeometry()
                                                                                    : screen->geometry();
      const bool horizontal = index == SM_CXSCREEN || index == SM_CXFULLSCREEN || index == SM_CXVIRTUALSCREEN;
      return horizontal ? area.width() : area.height();
    }
    case SM_CMONITORS:
      return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr
                 ? 0
                 : static_cast<int>(QGuiApplication::screens().size());
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
      return kScrollBarSize;
    case SM_CYCAPTION:
      return kCaptionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER:
      return kBorderSize;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
      return kDialogFrameSize;
    case SM_CXFRAME:
    case SM_CYFRAME:
      return kFrameSize;
    case SM_CXICON:
    case SM_CYICON:
      return kIconSize;
    case SM_CXSMICON:
    case SM_CYSMICON:
      return kSmallIconSize;
    case SM_CYMENU:
      return kMenuHeight;
    default:
      return 0;
  }
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  return static_cast<BOOL>(WithVisible(hwnd, [&](Visible& visible, QWidget& widget) -> LRESULT {
    // Windows gives edges and Qt wants a size: the edges 10, 20, 110, 70 become the point (10, 20)
    // with 100 x 50. Without a rectangle the whole client area is meant.
    const QRect area = rect != nullptr
                           ? QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top)
                           : widget.rect();
    visible.invalid += area;
    // A wish to erase stays until BeginPaint meets it; a later call that does not ask for erasing
    // cannot take it back.
    visible.erase_pending = visible.erase_pending || erase != FALSE;
    // Qt only schedules the paint here, so several calls in a row can end in one WM_PAINT.
    widget.update(area);
    return TRUE;
  }));
}

BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
  const QRegion* shape = region != nullptr ? zun::ui::detail::RegionOf(region) : nullptr;
  if (region != nullptr && shape == nullptr) return Fail(ERROR_INVALID_HANDLE);
  // Copied before the work goes to the owner thread, so the body does not depend on the caller's
  // region object.
  const QRegion area = shape != nullptr ? *shape : QRegion();
  return static_cast<BOOL>(WithVisible(hwnd, [&](Visible& visible, QWidget& widget) -> LRESULT {
    // No region means the whole client area, whereas a region that happens to be empty adds
    // nothing.
    const QRegion target = region != nullptr ? area : QRegion(widget.rect());
    visible.invalid += target;
    visible.erase_pending = visible.erase_pending || erase != FALSE;
    widget.update(target);
    return TRUE;
  }));
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  return static_cast<BOOL>(WithVisible(hwnd, [&](Visible& visible, QWidget&) -> LRESULT {
    if (rect == nullptr) {
      visible.invalid = QRegion();
    } else {
      visible.invalid -= QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    }
    return TRUE;
  }));
}

BOOL UpdateWindow(HWND hwnd) {
  return static_cast<BOOL>(WithVisible(hwnd, [&](Visible& visible, QWidget&) -> LRESULT {
    // Paints at once instead of waiting for Qt's event. Nothing is sent if no part is invalid, and
    // the painting flag keeps a call made inside WM_PAINT from starting a second one. Controls
    // with a Qt widget of their own paint through Qt.
    if (visible.custom_drawn && !visible.invalid.isEmpty() && !visible.painting) {
      visible.painting = true;
      zun::ui::detail::Call(hwnd, WM_PAINT, 0, 0);
      visible.painting = false;
    }
    return TRUE;
  }));
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
  if (paint == nullptr) return nullptr;
  *paint = PAINTSTRUCT{};
  return reinterpret_cast<HDC>(WithVisible(hwnd, [&](Visible& visible, QWidget& widget) -> LRESULT {
    // Controls that draw themselves have no surface, so hdc stays null and EndPaint will return
    // FALSE.
    if (!visible.custom_drawn) return 0;
    // Invalid parts can lie outside the window, after it has shrunk for example, so they are cut
    // to the client area before they limit the drawing.
    const QRegion area = visible.invalid.intersected(widget.rect());
    HDC hdc = zun::ui::detail::MakeSurfaceDC(visible.surface, hwnd, area);
    paint->hdc = hdc;
    paint->fErase = visible.erase_pending ? TRUE : FALSE;
    const QRect box = area.boundingRect();
    paint->rcPaint = RECT{box.left(), box.top(), box.left() + box.width(), box.top() + box.height()};
    // Cleared before the background is erased and the procedure draws, so parts invalidated during
    // the painting are kept for the next one.
    visible.invalid = QRegion();
    if (visible.erase_pending) {
      // Reset before the message goes out, so that a nested BeginPaint does not erase a second
      // time. Afterwards fErase is TRUE only if the procedure left the background to be erased by
      // the painting code.
      visible.erase_pending = false;
      paint->fErase = zun::ui::detail::Call(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) != 0 ? FALSE : TRUE;
    }
    return reinterpret_cast<LRESULT>(hdc);
  }));
}

BOOL EndPaint(HWND /*hwnd*/, const PAINTSTRUCT* paint) {
  if (paint == nullptr || paint->hdc == nullptr) return FALSE;
  // Deletes the context that BeginPaint made, so each BeginPaint that yields one needs its
  // EndPaint.
  return DeleteDC(paint->hdc);
}

HDC GetDC(HWND hwnd) {
  return reinterpret_cast<HDC>(WithVisible(hwnd, [&](Visible& visible, QWidget&) -> LRESULT {
    if (!visible.custom_drawn) return Fail(ERROR_INVALID_HANDLE);
    // No clip region is passed, unlike in BeginPaint: the drawing is not limited to the invalid
    // parts and does not validate them.
    return reinterpret_cast<LRESULT>(zun::ui::detail::MakeSurfaceDC(visible.surface, hwnd, std::nullopt));
  }));
}

int ReleaseDC(HWND /*hwnd*/, HDC hdc) {
  return hdc != nullptr && DeleteDC(hdc) ? 1 : 0;
}

HWND WindowFromDC(HDC hdc) {
  return zun::ui::detail::WindowOfDC(hdc);
}

int SetWindowRgn(HWND hwnd, HRGN region, BOOL redraw) {
  const QRegion* shape = region != nullptr ? zun::ui::detail::RegionOf(region) : nullptr;
  if (region != nullptr && shape == nullptr) return Fail(ERROR_INVALID_HANDLE);
  std::optional<QRegion> copy;
  // The window keeps its own copy, since the handle passed in is deleted below once the shape is
  // set. After a failure the region still belongs to the caller.
  if (shape != nullptr) copy = *shape;
  const LRESULT result = WithOuter(hwnd, [&](Visible& visible, QWidget& widget) -> LRESULT {
    // Kept beside Qt's mask so that GetWindowRgn can return the shape as it was given, even an
    // empty one, for which the mask holds a stand-by pixel outside the window.
    visible.shape = copy;
    if (copy) {
      // An empty shape hides the whole window (an empty mask would mean none in Qt).
      widget.setMask(copy->isEmpty() ? QRegion(-1, -1, 1, 1) : *copy);
    } else {
      widget.clearMask();
    }
    if (redraw) widget.update();
    return TRUE;
  });
  // The window owns the region now.
  if (result != 0 && region != nullptr) DeleteObject(region);
  return static_cast<int>(result);
}

int GetWindowRgn(HWND hwnd, HRGN region) {
  // The caller's own region is overwritten with the shape, so it has to exist beforehand. It stays
  // unchanged if the window has no shape.
  QRegion* target = const_cast<QRegion*>(zun::ui::detail::RegionOf(region));
  if (target == nullptr) return ERROR;
  std::optional<QRegion> shape;
  WithVisible(hwnd, [&](Visible& visible, QWidget&) -> LRESULT {
    shape = visible.shape;
    return TRUE;
  });
  if (!shape) return ERROR;
  *target = *shape;
  if (shape->isEmpty()) return NULLREGION;
  // The kind follows from the number of rectangles: one makes a simple region, while an L-shape
  // needs two and is complex.
  return shape->rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

ULONG_PTR SetClassLongPtr(HWND hwnd, int index, LONG_PTR value) {
  if (index != GCLP_HCURSOR) return Fail(ERROR_INVALID_PARAMETER);
  return static_cast<ULONG_PTR>(zun::ui::detail::CallOnOwner(hwnd, [&]() -> LRESULT {
    Visible* visible = VisibleOf(hwnd);
    if (visible == nullptr) return 0;
    // The cursor is kept with the window and not with a class, so other windows are not affected.
    const HCURSOR previous = std::exchange(visible->cursor, reinterpret_cast<HCURSOR>(value));
    // The mouse over the window shows the new shape at once.
    if (input_state.capture == nullptr && input_state.mouse_window == hwnd) {
      // Here a missing cursor turns into the arrow, whereas handing null to SetCursor would hide
      // the pointer. While a window holds the capture the shape is left alone.
      SetCursor(visible->cursor != nullptr ? visible->cursor : LoadCursor(nullptr, IDC_ARROW));
    }
    return reinterpret_cast<LRESULT>(previous);
  }));
}

ULONG_PTR GetClassLongPtr(HWND hwnd, int index) {
  if (index != GCLP_HCURSOR) return Fail(ERROR_INVALID_PARAMETER);
  return static_cast<ULONG_PTR>(zun::ui::detail::CallOnOwner(hwnd, [&]() -> LRESULT {
    const Visible* visible = VisibleOf(hwnd);
    // A window without a cursor and a handle without a record both give 0.
    return visible != nullptr ? reinterpret_cast<LRESULT>(visible->cursor) : 0;
  }));
}
