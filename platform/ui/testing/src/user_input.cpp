// Real input on the X display through the X test extension, screenshots read from the
// server, and bounded waits that keep the program's thread serving.
#include "ui/testing/user_input.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "ui/dialog.h"
#include "ui/window.h"

// X11 last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace zun::ui::testing {
namespace {

// Drives an X display as a user would and reads back what it shows. Input methods queue X test
// extension events on this object's own connection, sync so the server has handled them, then
// pause briefly so the program can react. Every wait ends in one polling loop, which runs Qt's
// events when called on the application's thread and just sleeps on another. Screenshots copy the
// root window into an image, which the free functions probe by colour or grey level. A script
// object runs such calls on a second thread and hands back its verdict through two atomics.
Display* X(void* display) {
  return static_cast<Display*>(display);
}

// False as well when no Qt application exists, so the waits then only sleep. Only the
// application's own thread may turn its events; a script's thread must not.
bool OnProgramThread() {
  auto* app = QCoreApplication::instance();
  return app != nullptr && QThread::currentThread() == app->thread();
}

// The X name of a key as a chord names it.
std::string KeyName(const std::string& name) {
  if (name == "Alt") return "Alt_L";
  if (name == "Control" || name == "Ctrl") return "Control_L";
  if (name == "Shift") return "Shift_L";
  return name;
}

}  // namespace

UserInput::UserInput() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return;
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
    std::printf("the X display has no test extension\n");
    XCloseDisplay(display);
    return;
  }
  // Stored only after the extension check, so a non-null display_ means both a connection and
  // working fake input.
  display_ = display;
}

UserInput::~UserInput() {
  if (display_ != nullptr) XCloseDisplay(X(display_));
}

// XSync flushes the queued requests and waits until the server has processed them, so the pause
// that follows an input starts after the event has happened, not while it sits in Xlib's buffer.
void UserInput::Sync() const {
  if (display_ != nullptr) XSync(X(display_), False);
}

void UserInput::MoveTo(POINT screen) {
  if (display_ == nullptr) return;
  // Screen -1 means the one the pointer is on. The last argument is a delay in milliseconds, and
  // CurrentTime is 0, so the event happens at once.
  XTestFakeMotionEvent(X(display_), -1, static_cast<int>(screen.x), static_cast<int>(screen.y), CurrentTime);
  Sync();
  Pause(30);
}

void UserInput::Press(Button button) {
  if (display_ == nullptr) return;
  // The enum's values are the X button numbers (1 left, 2 middle, 3 right), so the cast needs no
  // table.
  XTestFakeButtonEvent(X(display_), static_cast<unsigned>(button), True, CurrentTime);
  Sync();
  Pause(30);
}

void UserInput::Release(Button button) {
  if (display_ == nullptr) return;
  XTestFakeButtonEvent(X(display_), static_cast<unsigned>(button), False, CurrentTime);
  Sync();
  Pause(30);
}

void UserInput::Click(POINT screen, Button button) {
  MoveTo(screen);
  Press(button);
  Release(button);
}

void UserInput::DoubleClick(POINT screen) {
  MoveTo(screen);
  // Both clicks are queued with no pause between them, unlike two calls of Click, so they arrive
  // close enough together to count as a double click.
  for (int i = 0; i < 2; ++i) {
    XTestFakeButtonEvent(X(display_), 1, True, CurrentTime);
    XTestFakeButtonEvent(X(display_), 1, False, CurrentTime);
  }
  Sync();
  Pause(30);
}

void UserInput::Drag(POINT from, POINT to, int steps) {
  MoveTo(from);
  Press();
  // At least one step, which keeps the division below from dividing by zero and makes sure the
  // pointer reaches the end.
  steps = std::max(steps, 1);
  for (int i = 1; i <= steps; ++i) {
    // Multiplying before dividing keeps the path even and ends exactly on the target: from x 0 to
    // 105 in 10 steps gives 10, 21, 31 and so on up to 105.
    MoveTo(POINT{from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps});
  }
  Release();
}

// Only queues the event: the caller checks that there is a display beforehand and calls Sync
// afterwards. A symbol the keyboard mapping lacks is reported and skipped.
void UserInput::KeyEvent(unsigned long keysym, bool down) {
  const KeyCode code = XKeysymToKeycode(X(display_), keysym);
  if (code == 0) {
    std::printf("no key for keysym 0x%lx\n", keysym);
    return;
  }
  XTestFakeKeyEvent(X(display_), code, down ? True : False, CurrentTime);
}

void UserInput::Key(const std::string& chord) {
  if (display_ == nullptr) return;
  std::vector<unsigned long> keys;
  std::stringstream parts(chord);
  std::string part;
  // The whole chord is resolved before anything is pressed, so an unknown name returns without
  // leaving a modifier held down.
  while (std::getline(parts, part, '+')) {
    const KeySym sym = XStringToKeysym(KeyName(part).c_str());
    if (sym == NoSymbol) {
      std::printf("no key named %s\n", part.c_str());
      return;
    }
    keys.push_back(sym);
  }
  for (const unsigned long sym : keys) KeyEvent(sym, true);
  // Released in reverse order, as fingers leave a chord: "Control+Shift+s" presses Control, Shift,
  // s and releases s, Shift, Control. The modifiers are thus still down when the last key goes up.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) KeyEvent(*it, false);
  Sync();
  Pause(30);
}

void UserInput::Type(const std::string& text) {
  if (display_ == nullptr) return;
  for (const char c : text) {
    // The Latin-1 key symbols are the characters' codes.
    const auto sym = static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(X(display_), sym);
    if (code == 0) {
      std::printf("no key types '%c'\n", c);
      continue;
    }
    // Group 0, level 0 is what the key gives unshifted. For 'A' (0x41) the key found gives 'a'
    // (0x61) there, so Shift is needed; for 'a' the two agree and it is not.
    const bool shift = XkbKeycodeToKeysym(X(display_), code, 0, 0) != sym;
    if (shift) KeyEvent(XK_Shift_L, true);
    XTestFakeKeyEvent(X(display_), code, True, CurrentTime);
    XTestFakeKeyEvent(X(display_), code, False, CurrentTime);
    if (shift) KeyEvent(XK_Shift_L, false);
    Sync();
    Pause(10);
  }
}

HWND UserInput::WaitForWindow(const std::string& title, int timeout_ms) const {
  HWND found = nullptr;
  WaitFor(
      [&] {
        // Looked up afresh on each poll, since the window may not exist yet when the wait begins
        // or may be replaced during it.
        found = ::FindWindow(nullptr, title.c_str());
        return found != nullptr && IsWindowVisible(found);
      },
      timeout_ms);
  // Tested again because the wait can time out with a window found but still hidden.
  if (found == nullptr || !IsWindowVisible(found)) {
    std::printf("no window titled \"%s\" shown\n", title.c_str());
    return nullptr;
  }
  // Let the server map and draw it before it is clicked.
  Pause();
  return found;
}

POINT UserInput::Centre(HWND hwnd) const {
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

POINT UserInput::ClientPoint(HWND hwnd, int x, int y) const {
  POINT point{x, y};
  ClientToScreen(hwnd, &point);
  return point;
}

POINT UserInput::ControlCentre(HWND dialog, int id) const {
  HWND control = GetDlgItem(dialog, id);
  if (control == nullptr) {
    std::printf("no control %d\n", id);
    return POINT{-1, -1};
  }
  return Centre(control);
}

// The condition is tested before the deadline, so it runs at least once even with a timeout of 0.
// It runs on the calling thread and is not interrupted if it blocks. On the program's thread,
// event handlers run inside this call, so state the caller holds may change meanwhile.
bool UserInput::WaitFor(const std::function<bool()>& done, int timeout_ms) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (OnProgramThread()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

void UserInput::Pause(int milliseconds) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  // The extra second lets the condition, not the timeout, end the wait.
  WaitFor([&] { return std::chrono::steady_clock::now() >= until; }, milliseconds + 1000);
}

QImage UserInput::Screenshot(const std::string& folder, const std::string& name) const {
  if (display_ == nullptr) return {};
  Display* display = X(display_);
  // Input sent earlier on this connection is processed before the picture is taken. Drawing the
  // program has yet to do is not covered; callers use Pause for that.
  XSync(display, False);
  const ::Window root = DefaultRootWindow(display);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, root, &attributes);
  XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return {};
  QImage shot(attributes.width, attributes.height, QImage::Format_RGB32);
  for (int y = 0; y < attributes.height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(shot.scanLine(y));
    for (int x = 0; x < attributes.width; ++x) {
      // The shifts expect red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7: pixel
      // 0xFF8000 gives 255, 128, 0.
      const unsigned long pixel = XGetPixel(image, x, y);
      // A true-colour screen of 24 bits: red, green, blue in the masks' order.
      line[x] = qRgb(static_cast<int>((pixel & image->red_mask) >> 16),
                     static_cast<int>((pixel & image->green_mask) >> 8), static_cast<int>(pixel & image->blue_mask));
    }
  }
  XDestroyImage(image);
  if (!folder.empty() && !name.empty()) shot.save(QString::fromStdString(folder + "/" + name));
  return shot;
}

bool ColourInArea(const QImage& shot, const RECT& area, QColor colour, int tolerance) {
  // The rectangle is clipped to the screenshot, and its right and bottom edges are exclusive as in
  // any RECT. An area wholly outside, or an empty one, runs no iteration and gives false.
  for (int y = std::max<int>(static_cast<int>(area.top), 0);
       y < std::min<int>(static_cast<int>(area.bottom), shot.height()); ++y) {
    for (int x = std::max<int>(static_cast<int>(area.left), 0);
         x < std::min<int>(static_cast<int>(area.right), shot.width()); ++x) {
      const QColor seen = shot.pixelColor(x, y);
      if (std::abs(seen.red() - colour.red()) <= tolerance && std::abs(seen.green() - colour.green()) <= tolerance &&
          std::abs(seen.blue() - colour.blue()) <= tolerance)
        return true;
    }
  }
  return false;
}

namespace {

// The pixels of the rectangle (within the screenshot) whose grey level `counts`.
template <typename GreyTest>
int CountPixels(const QImage& shot, const RECT& area, GreyTest counts) {
  int counted = 0;
  for (int y = std::max<int>(static_cast<int>(area.top), 0);
       y < std::min<int>(static_cast<int>(area.bottom), shot.height()); ++y) {
    for (int x = std::max<int>(static_cast<int>(area.left), 0);
         x < std::min<int>(static_cast<int>(area.right), shot.width()); ++x) {
      if (counts(qGray(shot.pixel(x, y)))) ++counted;
    }
  }
  return counted;
}

}  // namespace

int DarkPixels(const QImage& shot, const RECT& area) {
  // qGray weighs the channels (11 red, 16 green, 5 blue, over 32), so pure red is 87 and counts as
  // dark while pure green is 127 and does not. Levels from 100 to 160 count as neither dark nor
  // light, which leaves out mid-tone edge pixels.
  return CountPixels(shot, area, [](int grey) { return grey < 100; });
}

int LightPixels(const QImage& shot, const RECT& area) {
  return CountPixels(shot, area, [](int grey) { return grey > 160; });
}

bool ColourNear(const QImage& shot, POINT point, QColor colour, int tolerance) {
  // pixelColor needs a valid position, so a point outside, such as the -1,-1 that ControlCentre
  // gives for a missing control, fails here with a message.
  if (!shot.rect().contains(static_cast<int>(point.x), static_cast<int>(point.y))) {
    std::printf("point %ld,%ld is off the screen\n", static_cast<long>(point.x), static_cast<long>(point.y));
    return false;
  }
  const QColor seen = shot.pixelColor(static_cast<int>(point.x), static_cast<int>(point.y));
  const bool near = std::abs(seen.red() - colour.red()) <= tolerance &&
                    std::abs(seen.green() - colour.green()) <= tolerance &&
                    std::abs(seen.blue() - colour.blue()) <= tolerance;
  if (!near) {
    std::printf("at %ld,%ld the screen shows %d,%d,%d, not %d,%d,%d\n", static_cast<long>(point.x),
                static_cast<long>(point.y), seen.red(), seen.green(), seen.blue(), colour.red(), colour.green(),
                colour.blue());
  }
  return near;
}

bool AreaDrawn(const QImage& shot, const RECT& area) {
  const QRect box = QRect(static_cast<int>(area.left), static_cast<int>(area.top),
                          static_cast<int>(area.right - area.left), static_cast<int>(area.bottom - area.top))
                        .intersected(shot.rect());
  if (box.isEmpty()) return false;
  // Comparing with one pixel is enough: if the area holds two colours, at least one pixel differs
  // from the first.
  const QRgb first = shot.pixel(box.topLeft());
  // QRect's bottom() and right() are the last row and column inside the box, hence <= here where
  // the RECT loops use <.
  for (int y = box.top(); y <= box.bottom(); ++y) {
    for (int x = box.left(); x <= box.right(); ++x) {
      if (shot.pixel(x, y) != first) return true;
    }
  }
  return false;
}

bool AreaChanged(const QImage& before, const QImage& after, const RECT& area) {
  const QRect box = QRect(static_cast<int>(area.left), static_cast<int>(area.top),
                          static_cast<int>(area.right - area.left), static_cast<int>(area.bottom - area.top))
                        .intersected(before.rect())
                        .intersected(after.rect());
  // Only the part inside both screenshots is compared, so a difference in their sizes alone is no
  // change. An area outside either one gives false.
  return !box.isEmpty() && before.copy(box) != after.copy(box);
}

UserScript::UserScript(std::function<bool()> script)
    : thread_([this, script = std::move(script)] {
        // The answer is stored before done_, so a thread that sees done_ set reads the final
        // result_. Both flags are declared before thread_ and so are initialised before the thread
        // can touch them.
        result_ = script();
        done_ = true;
      }) {}

UserScript::~UserScript() {
  // The thread uses this object's members, and destroying a joinable std::thread ends the process,
  // so a script Finish did not join is waited for here, with no time limit.
  if (thread_.joinable()) thread_.join();
}

bool UserScript::Finish(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done_) {
    if (std::chrono::steady_clock::now() >= deadline) {
      std::printf("the user's script did not end\n");
      return false;
    }
    // A script may wait for windows this thread must still draw or close, so events keep running
    // until it ends.
    if (OnProgramThread()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  thread_.join();
  return result_;
}

}  // namespace zun::ui::testing
