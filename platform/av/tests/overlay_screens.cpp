// Shows a keyed overlay on the display it is given (a virtual X server in the tests) and
// drags a window over it and away with the pointer, as a person does; keeps the
// screenshots in the output folder and checks what the screen shows.
//   av_test_overlay_screens <output folder>
// Exits with 0 when every screenshot shows what it should.
#include <QApplication>
#include <QColor>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "av/direct_draw.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/testing/user_input.h"
#include "ui/window.h"

namespace {

using zun::ui::testing::UserInput;

constexpr COLORREF kKey = 0x00100010;  // RGB(16, 0, 16), the video window's colour
constexpr RECT kVideo{100, 80, 420, 320};
constexpr COLORREF kMoverColour = RGB(200, 200, 200);
constexpr int kWaitMs = 20000;

// The overlay's picture: YUY2 Y 81, U 90, V 240 is red on the screen.
constexpr std::uint8_t kRedYuy2[4] = {81, 90, 81, 240};

class Plain : public zun::ui::Window {};

// A window without a frame that the pointer drags by any point, as skinned windows do.
class Mover : public Plain {
 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_LBUTTONDOWN) {
      POINT screen{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ClientToScreen(Handle(), &screen);
      SendMessage(Handle(), WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(screen.x, screen.y));
      return 0;
    }
    return Plain::WindowProc(message, wParam, lParam);
  }
};

bool Make(Plain& window, const char* title, DWORD style, const RECT& place, COLORREF colour) {
  zun::ui::WindowParams params;
  params.title = title;
  params.style = style | WS_VISIBLE;
  params.x = place.left;
  params.y = place.top;
  params.width = place.right - place.left;
  params.height = place.bottom - place.top;
  params.background = colour;
  return window.Create(params);
}

bool IsPicture(const QColor& seen) {
  return seen.red() > 200 && seen.green() < 60 && seen.blue() < 60;
}

bool IsMover(const QColor& seen) {
  return std::abs(seen.red() - 200) < 12 && std::abs(seen.green() - 200) < 12 && std::abs(seen.blue() - 200) < 12;
}

RECT ClientOnScreen(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  POINT origin{0, 0};
  ClientToScreen(window, &origin);
  return RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

// The point the pointer drags the window by: its middle.
POINT GripPoint(HWND window) {
  const RECT client = ClientOnScreen(window);
  return POINT{(client.left + client.right) / 2, (client.top + client.bottom) / 2};
}

// Drags the window so that its grip point lands on `to`, a step at a time with the
// program running between the steps.
void DragWindow(UserInput& user, HWND window, POINT to) {
  const POINT from = GripPoint(window);
  constexpr int kSteps = 12;
  user.MoveTo(from);
  user.Pause(100);
  user.Press();
  for (int step = 1; step <= kSteps; ++step) {
    user.Pause(40);
    user.MoveTo(POINT{from.x + (to.x - from.x) * step / kSteps, from.y + (to.y - from.y) * step / kSteps});
  }
  user.Pause(100);
  user.Release();
}

void Report(const char* what, const QImage& shot, POINT at) {
  std::printf("%s: %s at %d,%d\n", what, qPrintable(shot.pixelColor(at.x, at.y).name()), at.x, at.y);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string folder = argv[1];
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  UserInput user;
  if (!user.Ready()) return 2;
  zun::av::SetDisplayConfig(zun::av::DisplayConfig{});

  Plain video;
  Mover mover;
  if (!Make(video, "Video", WS_POPUP, kVideo, kKey)) return 2;
  if (!Make(mover, "Mover", WS_POPUP, RECT{520, 360, 720, 520}, kMoverColour)) return 2;

  std::unique_ptr<zun::av::DirectDraw> directdraw;
  zun::av::SurfacePtr primary;
  zun::av::SurfacePtr overlay;
  if (FAILED(zun::av::DirectDraw::Create(&directdraw)) || FAILED(directdraw->CreatePrimarySurface(&primary)) ||
      FAILED(directdraw->CreateOverlaySurface(320, 240, zun::av::kYuy2Format, 1, &overlay))) {
    return 2;
  }
  zun::av::SurfaceLock lock;
  if (FAILED(overlay->Lock(&lock, DDLOCK_WAIT))) return 2;
  for (int row = 0; row < lock.height; ++row) {
    for (int x = 0; x < lock.width; x += 2) std::memcpy(lock.bits + row * lock.pitch + x * 2, kRedYuy2, 4);
  }
  overlay->Unlock();
  const RECT source{0, 0, 320, 240};
  if (FAILED(overlay->UpdateOverlay(&source, primary.get(), &kVideo, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE, kKey))) {
    return 2;
  }
  zun::ui::testing::Settle();

  bool good = true;
  const POINT inside{260, 220};
  const POINT elsewhere{140, 110};
  QImage shot;
  const bool shows =
      user.WaitFor([&] { return IsPicture((shot = user.Screenshot()).pixelColor(inside.x, inside.y)); }, kWaitMs);
  user.Screenshot(folder, "xvfb_overlay_alone.png");
  Report("alone", shot, inside);
  good = good && shows;

  // The window dragged over the video: its client area covers `inside`, and the picture
  // gives way there while it still shows beside the window.
  const RECT before = ClientOnScreen(mover.Handle());
  const POINT grip = GripPoint(mover.Handle());
  const POINT over{grip.x - (before.left - (inside.x - 60)), grip.y - (before.top - (inside.y - 40))};
  DragWindow(user, mover.Handle(), over);
  const bool hidden = user.WaitFor(
      [&] {
        shot = user.Screenshot();
        return IsMover(shot.pixelColor(inside.x, inside.y)) && IsPicture(shot.pixelColor(elsewhere.x, elsewhere.y));
      },
      kWaitMs);
  user.Screenshot(folder, "xvfb_overlay_window_over.png");
  const RECT moved = ClientOnScreen(mover.Handle());
  std::printf("the window's client area moved from %d,%d to %d,%d\n", before.left, before.top, moved.left, moved.top);
  Report("window over", shot, inside);
  Report("beside it", shot, elsewhere);
  good = good && hidden;

  // Dragged away again: the picture shows where the window was.
  DragWindow(user, mover.Handle(), grip);
  const bool back = user.WaitFor(
      [&] {
        shot = user.Screenshot();
        return IsPicture(shot.pixelColor(inside.x, inside.y)) &&
               IsPicture(shot.pixelColor(moved.left + 5, moved.top + 5)) &&
               IsMover(shot.pixelColor(before.left + 5, before.top + 5));
      },
      kWaitMs);
  user.Screenshot(folder, "xvfb_overlay_window_away.png");
  Report("window away", shot, inside);
  good = good && back;

  overlay->UpdateOverlay(nullptr, primary.get(), nullptr, DDOVER_HIDE, 0);
  return good ? 0 : 3;
}
