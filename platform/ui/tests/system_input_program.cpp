// The pointer and the caret as a person sees them, on the display it is given (a virtual X
// server in the tests): the pointer's picture read from the server (XFixes), screenshots
// kept and checked by pixel probes.
//   ui_test_system <output folder> cursor  a full-screen window hides the pointer over it
//                                          (ShowCursor) and shows it again; the class
//                                          cursor changes with SetClassLong to a system
//                                          shape and to the program's own cursor
//   ui_test_system <output folder> caret   a caret blinks where it is put, HideCaret hides
//                                          it and ShowCaret brings it back
// Exits with 0 when every step did what a user expects.
#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/gdi.h"
#include "ui/qt_pump.h"
#include "ui/resources.h"
#include "ui/system.h"
#include "ui/testing/pointer.h"
#include "ui/testing/screens.h"
#include "ui/testing/user_input.h"
#include "ui/user.h"
#include "ui/window.h"
#include "win/module.h"

namespace {

using zun::ui::testing::ColourNear;
using zun::ui::testing::UserInput;
using zun::ui::testing::UserScript;

bool Check(bool good, const char* what) {
  std::printf("%s: %s\n", what, good ? "yes" : "NO");
  return good;
}

using zun::ui::testing::PointerImage;
int Ink(const QImage& pointer) {
  return zun::ui::testing::PointerInk(pointer);
}

// The pixels of the pointer's picture near `colour`.
int Near(const QImage& cursor, QRgb colour) {
  int count = 0;
  for (int y = 0; y < cursor.height(); ++y) {
    for (int x = 0; x < cursor.width(); ++x) {
      const QRgb seen = cursor.pixel(x, y);
      count += qAlpha(seen) > 200 && std::abs(qRed(seen) - qRed(colour)) < 30 &&
               std::abs(qGreen(seen) - qGreen(colour)) < 30 && std::abs(qBlue(seen) - qBlue(colour)) < 30;
    }
  }
  return count;
}

// A cursor file of one 16 x 16 picture in 32 bits of `colour`, hot spot in its middle.
std::vector<BYTE> CursorFile(QRgb colour) {
  constexpr int kSide = 16;
  std::vector<BYTE> file;
  auto word = [&](unsigned value) {
    file.push_back(static_cast<BYTE>(value));
    file.push_back(static_cast<BYTE>(value >> 8));
  };
  auto dword = [&](std::uint32_t value) {
    word(value & 0xFFFF);
    word(value >> 16);
  };
  word(0);  // the directory: reserved, type (cursor), count
  word(2);
  word(1);
  file.insert(file.end(), {kSide, kSide, 0, 0});  // the entry: size, colours, reserved
  word(8);                                        // hot spot
  word(8);
  dword(40 + kSide * kSide * 4 + kSide * 4);
  dword(22);
  dword(40);  // the picture's header (twice the height: colours and mask)
  dword(kSide);
  dword(2 * kSide);
  word(1);
  word(32);
  for (int i = 0; i < 6; ++i) dword(0);
  for (int i = 0; i < kSide * kSide; ++i)
    file.insert(file.end(), {static_cast<BYTE>(qBlue(colour)), static_cast<BYTE>(qGreen(colour)),
                             static_cast<BYTE>(qRed(colour)), 0xFF});
  file.insert(file.end(), kSide * 4, 0);  // opaque everywhere
  return file;
}

constexpr UINT kMagentaCursor = 301;
constexpr UINT kHideCursor = WM_USER + 1;
constexpr UINT kShowCursor = WM_USER + 2;
constexpr UINT kHideCaret = WM_USER + 3;
constexpr UINT kShowCaret = WM_USER + 4;

// A window that does on its own thread what the script asks of it.
class Doer : public zun::ui::Window {
 public:
  ~Doer() override { Destroy(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case kHideCursor:
        return ShowCursor(FALSE);
      case kShowCursor:
        return ShowCursor(TRUE);
      case kHideCaret:
        return HideCaret(Handle());
      case kShowCaret:
        return ShowCaret(Handle());
      default:
        return Window::WindowProc(message, wParam, lParam);
    }
  }
};

int Cursor(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  zun::ui::ResourceTable table;
  table.cursors = {{kMagentaCursor, CursorFile(qRgb(255, 0, 255))}};
  const zun::ui::ResourceRegistrar registrar(zun::win::ThisModule(), {{LANG_ENGLISH_US, table}});
  Doer window;
  zun::ui::WindowParams params;
  params.title = "Full Screen";
  params.style = WS_POPUP | WS_VISIBLE;
  params.ex_style = WS_EX_TOPMOST;
  params.width = GetSystemMetrics(SM_CXSCREEN);
  params.height = GetSystemMetrics(SM_CYSCREEN);
  params.background = RGB(0, 0, 160);
  if (!window.Create(params)) return 2;
  InvalidateRect(window.Handle(), nullptr, TRUE);
  const HCURSOR magenta = LoadCursor(zun::win::ThisModule(), MAKEINTRESOURCE(kMagentaCursor));
  const HCURSOR hand = LoadCursor(nullptr, IDC_HAND);
  if (magenta == nullptr || hand == nullptr) return 2;
  UserScript script([&] {
    if (user.WaitForWindow("Full Screen") == nullptr) return false;
    const HWND hwnd = window.Handle();
    user.MoveTo(POINT{300, 300});
    user.MoveTo(POINT{320, 310});
    user.Pause(500);
    const QImage arrow = PointerImage();
    bool good = Check(Ink(arrow) > 20, "over the window the pointer shows");
    SendMessage(hwnd, kHideCursor, 0, 0);
    user.MoveTo(POINT{330, 320});
    const bool hidden = user.WaitFor([&] { return Ink(PointerImage()) == 0; }, 3000);
    const QImage shot = user.Screenshot(folder, "xvfb_full_screen_cursor_hidden.png");
    good = Check(hidden, "ShowCursor(FALSE): no pointer over the full-screen window") && good;
    good =
        Check(ColourNear(shot, POINT{0, 0}, QColor(0, 0, 160)) && ColourNear(shot, POINT{799, 599}, QColor(0, 0, 160)),
              "the window covers the screen") &&
        good;
    SendMessage(hwnd, kShowCursor, 0, 0);
    user.MoveTo(POINT{340, 330});
    good =
        Check(user.WaitFor([&] { return Ink(PointerImage()) > 20; }, 3000), "ShowCursor(TRUE): the pointer is back") &&
        good;
    // The class cursor: a system shape, then the program's own.
    SetClassLongPtr(hwnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(hand));
    user.MoveTo(POINT{350, 340});
    good = Check(user.WaitFor([&] { return PointerImage() != arrow && Ink(PointerImage()) > 20; }, 3000),
                 "SetClassLong(GCL_HCURSOR) with the hand: the pointer changes") &&
           good;
    good = Check(GetClassLongPtr(hwnd, GCLP_HCURSOR) == reinterpret_cast<ULONG_PTR>(hand), "GetClassLong answers it") &&
           good;
    SetClassLongPtr(hwnd, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(magenta));
    user.MoveTo(POINT{360, 350});
    good = Check(user.WaitFor([&] { return Near(PointerImage(), qRgb(255, 0, 255)) > 200; }, 3000),
                 "the program's own cursor shows") &&
           good;
    return good;
  });
  return script.Finish() ? 0 : 3;
}

int Caret(const std::string& folder) {
  UserInput user;
  if (!user.Ready()) return 2;
  Doer window;
  zun::ui::WindowParams params;
  params.title = "Caret";
  params.style = WS_POPUP | WS_VISIBLE;
  params.x = 100;
  params.y = 100;
  params.width = 300;
  params.height = 200;
  params.background = RGB(255, 255, 255);
  if (!window.Create(params)) return 2;
  InvalidateRect(window.Handle(), nullptr, TRUE);
  if (!CreateCaret(window.Handle(), nullptr, 3, 24) || !SetCaretPos(50, 40)) return 2;
  bool good = Check(ShowCaret(window.Handle()) != FALSE, "ShowCaret shows the caret CreateCaret made hidden");
  POINT position{};
  good =
      Check(GetCaretPos(&position) && position.x == 50 && position.y == 40, "GetCaretPos answers where it is") && good;
  // Whether the caret shows in any of the screenshots over two blinks.
  auto seen = [&](const char* name) {
    int shown = 0;
    for (int i = 0; i < 8; ++i) {
      const QImage shot = user.Screenshot(folder, i == 0 ? name : "");
      shown += ColourNear(shot, POINT{151, 150}, QColor(0, 0, 0), 40) ? 1 : 0;
      user.Pause(150);
    }
    return shown;
  };
  UserScript script([&] {
    if (user.WaitForWindow("Caret") == nullptr) return false;
    user.Pause(300);
    const int shown = seen("xvfb_caret_shown.png");
    std::printf("the caret showed in %d of 8 screenshots\n", shown);
    bool blinks = Check(shown > 0 && shown < 8, "the caret blinks where it was put");
    // The window repaints after each call returns: the screen is read once it had time to.
    SendMessage(window.Handle(), kHideCaret, 0, 0);
    user.Pause(300);
    blinks = Check(seen("xvfb_caret_hidden.png") == 0, "HideCaret: it does not show") && blinks;
    SendMessage(window.Handle(), kShowCaret, 0, 0);
    user.Pause(300);
    blinks = Check(seen("") > 0, "ShowCaret: it shows again") && blinks;
    return blinks;
  });
  good = script.Finish() && good;
  good = Check(DestroyCaret() != FALSE && !HideCaret(window.Handle()), "DestroyCaret: no caret is left") && good;
  return good ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  const std::string scene = argv[2];
  if (scene == "cursor") return Cursor(argv[1]);
  if (scene == "caret") return Caret(argv[1]);
  return 2;
}
