// A person at the keyboard and mouse of the X display a test program runs on (a virtual X
// server, ui/testing/virtual_x.h): finds windows by title, presses keys and clicks at screen
// positions through the X test extension (so the program gets them as it gets a user's),
// waits a bounded time for what should follow, takes screenshots and probes their pixels.
//
// Input and screenshots go through a display connection of their own, so a script may run
// on a thread beside the program while the program's thread sits in a modal loop:
//
//   zun::ui::testing::UserInput user;                   // in a program run by VirtualX::Run
//   zun::ui::testing::UserScript script([&] {
//     const HWND dialog = user.WaitForWindow("Save As");    // waits until it is shown
//     user.Click(user.ControlCentre(dialog, IDOK));
//     return user.WaitFor([&] { return !IsWindow(dialog); });
//   });
//   const INT_PTR result = dialog.DoModal(owner);       // the script clicks OK meanwhile
//   return script.Finish() && result == IDOK ? 0 : 1;
//
// On the program's own thread the waits keep Qt's events and the window layer's messages
// flowing; on a script's thread they poll.
#pragma once

#include <QColor>
#include <QImage>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "ui/user.h"

namespace zun::ui::testing {

// The longest a wait for a window or a result lasts (a guard against a hung test).
inline constexpr int kUserWaitMilliseconds = 10000;

class UserInput {
 public:
  enum class Button { Left = 1, Middle = 2, Right = 3 };

  // Connects to $DISPLAY; Ready() is false without a display or its test extension.
  UserInput();
  ~UserInput();
  UserInput(const UserInput&) = delete;
  UserInput& operator=(const UserInput&) = delete;
  bool Ready() const { return display_ != nullptr; }

  // The pointer and its buttons, in screen pixels.
  void MoveTo(POINT screen);
  void Press(Button button = Button::Left);
  void Release(Button button = Button::Left);
  void Click(POINT screen, Button button = Button::Left);
  void DoubleClick(POINT screen);
  // Presses at `from`, moves to `to` in `steps` steps and releases there.
  void Drag(POINT from, POINT to, int steps = 10);

  // A key or chord by the X names of its keys joined with '+': "Escape", "Return", "F11",
  // "Alt+x", "Control+Shift+s" (Alt, Control and Shift stand for the left ones).
  void Key(const std::string& chord);
  // Types printable ASCII text as key presses (with Shift where the character needs it).
  void Type(const std::string& text);

  // The top-level window of this process titled `title` once it is shown (null after the
  // bounded wait).
  HWND WaitForWindow(const std::string& title, int timeout_ms = kUserWaitMilliseconds) const;
  // Screen points of a window: the centre of its outer rectangle, a point of its client
  // area, the centre of a dialog's control.
  POINT Centre(HWND hwnd) const;
  POINT ClientPoint(HWND hwnd, int x, int y) const;
  POINT ControlCentre(HWND dialog, int id) const;

  // Waits until `done` holds (true) or the bounded time passes (false).
  bool WaitFor(const std::function<bool()>& done, int timeout_ms = kUserWaitMilliseconds) const;
  // Lets the program draw what the input changed (the program's thread keeps running).
  void Pause(int milliseconds = 300) const;

  // The whole screen as the X server shows it; kept as `folder`/`name` when both are given.
  QImage Screenshot(const std::string& folder = {}, const std::string& name = {}) const;

 private:
  void Sync() const;
  void KeyEvent(unsigned long keysym, bool down);
  void* display_ = nullptr;
};

// The screenshot's colour at a screen point is within `tolerance` of `colour` in every
// channel; prints what it found otherwise.
bool ColourNear(const QImage& shot, POINT point, QColor colour, int tolerance = 8);
// Some pixel of the rectangle is within `tolerance` of `colour` in every channel.
bool ColourInArea(const QImage& shot, const RECT& area, QColor colour, int tolerance = 8);
// The pixels of the rectangle darker than mid grey: text drawn on a light ground.
int DarkPixels(const QImage& shot, const RECT& area);
// The pixels of the rectangle lighter than light grey: text drawn on a dark ground.
int LightPixels(const QImage& shot, const RECT& area);
// A rectangle of the screenshot shows more than one colour (something is drawn there).
bool AreaDrawn(const QImage& shot, const RECT& area);
// The rectangle shows something else in `after` than in `before`.
bool AreaChanged(const QImage& before, const QImage& after, const RECT& area);

// Runs a user's script on a thread of its own while the program's thread goes on (into a
// modal loop); Finish waits for it, keeping the program's thread serving, and gives the
// script's answer (false when it did not end within the bounded wait).
class UserScript {
 public:
  explicit UserScript(std::function<bool()> script);
  ~UserScript();
  UserScript(const UserScript&) = delete;
  UserScript& operator=(const UserScript&) = delete;
  bool Finish(int timeout_ms = 3 * kUserWaitMilliseconds);

 private:
  std::atomic<bool> done_{false};
  std::atomic<bool> result_{false};
  std::thread thread_;
};

}  // namespace zun::ui::testing
