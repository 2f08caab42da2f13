// The overlay's destination colour key on Qt (offscreen): a shown overlay paints its
// picture only where the windows beneath it show the key colour, so what a program shows
// over its video window (a child window, another window above) stays in front of the
// picture, and follows those windows as they come and go, change or are repainted; while
// nothing changes beneath it, the overlay does not look again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include "av/direct_draw.h"
#include "qt_fixture.h"
#include "ui/user.h"
#include "ui/window.h"

namespace zun::av {
namespace {

constexpr COLORREF kKey = 0x00100010;  // RGB(16, 0, 16)
constexpr int kWaitMs = 20000;

class Plain : public ui::Window {};

// A video window as the renderer paints it: all of its client area in the key, whatever
// part of it is to be painted.
class KeyPainter : public Plain {
 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != WM_PAINT) return Plain::WindowProc(message, wParam, lParam);
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(Handle(), &paint);
    RECT client{};
    GetClientRect(Handle(), &client);
    HBRUSH key = CreateSolidBrush(kKey);
    FillRect(dc, &client, key);
    DeleteObject(key);
    EndPaint(Handle(), &paint);
    return 0;
  }
};

class OverlayKey : public ui::testing::QtApp {
 protected:
  // Makes a window filled with `colour`; a child when `parent` is given.
  static bool Make(Plain& window, HWND parent, const RECT& place, COLORREF colour, DWORD ex_style = 0) {
    ui::WindowParams params;
    params.title = "Keyed";
    params.style = (parent != nullptr ? WS_CHILD : WS_POPUP) | WS_VISIBLE;
    params.ex_style = ex_style;
    params.parent = parent;
    params.x = place.left;
    params.y = place.top;
    params.width = place.right - place.left;
    params.height = place.bottom - place.top;
    params.background = colour;
    return window.Create(params);
  }

  // Shows a 320x240 overlay at `destination` on the primary surface, keyed by `key`
  // (the surfaces are made at the first call).
  void ShowOverlay(const RECT& destination, DWORD key = kKey) {
    if (overlay_ == nullptr) {
      ASSERT_EQ(S_OK, DirectDraw::Create(&directdraw_));
      ASSERT_EQ(S_OK, directdraw_->CreatePrimarySurface(&primary_));
      ASSERT_EQ(S_OK, directdraw_->CreateOverlaySurface(320, 240, kYuy2Format, 1, &overlay_));
    }
    const RECT source{0, 0, 320, 240};
    ASSERT_EQ(S_OK, overlay_->UpdateOverlay(&source, primary_.get(), &destination, DDOVER_SHOW | DDOVER_KEYDESTOVERRIDE,
                                            key));
  }
  void HideOverlay() { ASSERT_EQ(S_OK, overlay_->UpdateOverlay(nullptr, primary_.get(), nullptr, DDOVER_HIDE, 0)); }

  std::unique_ptr<DirectDraw> directdraw_;
  SurfacePtr primary_;
  SurfacePtr overlay_;

  // The overlay's window: the one top-level widget that is not a window of the layer.
  static QWidget* OverlayWindow() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (ui::WindowOfWidget(top) == nullptr && top->isVisible()) return top;
    }
    return nullptr;
  }

  // Lets the event loop run for `milliseconds`.
  static void Run(int milliseconds) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < milliseconds) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  // Waits until the overlay's shown area equals `expected` (overlay coordinates).
  static bool ShowsOn(const QRegion& expected) {
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < kWaitMs) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      const QWidget* overlay = OverlayWindow();
      if (overlay != nullptr && overlay->mask().xored(expected).isEmpty()) return true;
    }
    const QWidget* overlay = OverlayWindow();
    if (overlay == nullptr) {
      ADD_FAILURE() << "no overlay window";
    } else {
      ADD_FAILURE() << "the overlay shows on " << overlay->mask().rectCount() << " rectangles bounded by "
                    << overlay->mask().boundingRect().x() << "," << overlay->mask().boundingRect().y() << " "
                    << overlay->mask().boundingRect().width() << "x" << overlay->mask().boundingRect().height();
    }
    return false;
  }
};

TEST_F(OverlayKey, ThePictureShowsOnlyWhereTheWindowsBeneathShowTheKey) {
  SetDisplayConfig(DisplayConfig{});
  Plain video;
  ASSERT_TRUE(Make(video, nullptr, RECT{100, 80, 420, 320}, kKey));
  // The overlay over the window's whole area, and a little beside it.
  const RECT destination{100, 80, 440, 320};
  ASSERT_NO_FATAL_FAILURE(ShowOverlay(destination));
  const QRegion whole(0, 0, 320, 240);
  EXPECT_TRUE(ShowsOn(whole)) << "the key's area, not the part beside the window";

  // A child of the video window (a display over the picture) stays in front.
  Plain display;
  ASSERT_TRUE(Make(display, video.Handle(), RECT{40, 150, 280, 200}, RGB(0, 0, 255)));
  EXPECT_TRUE(ShowsOn(whole.subtracted(QRegion(40, 150, 240, 50))));
  // A shaped child: only its shape hides the picture.
  SetWindowRgn(display.Handle(), CreateEllipticRgn(0, 0, 240, 50), TRUE);
  const QRegion shape = ui::WidgetOf(display.Handle())->mask();
  ASSERT_FALSE(shape.isEmpty());
  EXPECT_TRUE(ShowsOn(whole.subtracted(shape.translated(40, 150))));

  // A popup of the program above the video window hides the part it covers, and the
  // picture comes back where the display went.
  display.Destroy();
  Plain dialog;
  ASSERT_TRUE(Make(dialog, nullptr, RECT{300, 100, 500, 200}, RGB(200, 200, 200)));
  BringWindowToTop(dialog.Handle());
  EXPECT_TRUE(ShowsOn(whole.subtracted(QRegion(200, 20, 120, 100))));
  dialog.Destroy();
  EXPECT_TRUE(ShowsOn(whole));

  // A key the window does not paint: nothing of the picture shows.
  ASSERT_NO_FATAL_FAILURE(ShowOverlay(destination, 0x00200020));
  EXPECT_TRUE(ShowsOn(QRegion(-1, -1, 1, 1)));
  HideOverlay();
}

// The key is looked at again when something beneath the overlay changes, and only then: a
// repaint of a window over the video (its pixels, nothing moved) is followed, a repaint
// beside the overlay and a screen left as it is are not.
TEST_F(OverlayKey, TheKeyIsLookedAtAgainOnlyWhenTheWindowsBeneathChange) {
  SetDisplayConfig(DisplayConfig{});
  Plain video;
  ASSERT_TRUE(Make(video, nullptr, RECT{100, 80, 420, 320}, kKey));
  Plain beside;
  ASSERT_TRUE(Make(beside, nullptr, RECT{500, 80, 600, 180}, RGB(0, 128, 0)));
  // A display over the picture that paints the key until it is drawn on.
  Plain display;
  ASSERT_TRUE(Make(display, video.Handle(), RECT{40, 150, 280, 200}, kKey));
  const RECT destination{100, 80, 420, 320};
  ASSERT_NO_FATAL_FAILURE(ShowOverlay(destination));
  const QRegion whole(0, 0, 320, 240);
  ASSERT_TRUE(ShowsOn(whole));

  Run(500);  // what the showing itself brought
  const int settled = DisplayCallCount(DisplayCall::kKeyLookup);
  Run(1000);
  EXPECT_EQ(DisplayCallCount(DisplayCall::kKeyLookup), settled) << "a screen left as it is is not looked at";

  // Drawn on beside the overlay: nothing to look at.
  const auto draw = [](HWND window, RECT area, COLORREF colour) {
    HDC dc = GetDC(window);
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &area, brush);
    DeleteObject(brush);
    ReleaseDC(window, dc);
  };
  draw(beside.Handle(), RECT{0, 0, 100, 100}, RGB(0, 0, 255));
  Run(500);
  EXPECT_EQ(DisplayCallCount(DisplayCall::kKeyLookup), settled) << "a repaint beside the overlay is not followed";

  // Drawn on over the picture: the drawing stays in front, and where the key is painted
  // again the picture comes back.
  draw(display.Handle(), RECT{0, 0, 120, 50}, RGB(0, 0, 255));
  EXPECT_TRUE(ShowsOn(whole.subtracted(QRegion(40, 150, 120, 50))));
  draw(display.Handle(), RECT{0, 0, 120, 50}, kKey);
  EXPECT_TRUE(ShowsOn(whole));
  HideOverlay();
}

// A video window that paints all of its client area whenever it paints, under an overlay
// that covers only a part of it (a picture kept in its aspect): looking at the key makes
// the window paint nothing that would have to be looked at again.
TEST_F(OverlayKey, AWindowThatPaintsItsWholeAreaIsNotLookedAtWithoutEnd) {
  SetDisplayConfig(DisplayConfig{});
  KeyPainter video;
  ASSERT_TRUE(Make(video, nullptr, RECT{100, 80, 420, 320}, kKey));
  const RECT destination{140, 80, 380, 260};
  ASSERT_NO_FATAL_FAILURE(ShowOverlay(destination));
  ASSERT_TRUE(ShowsOn(QRegion(0, 0, 240, 180)));
  Run(500);
  const int settled = DisplayCallCount(DisplayCall::kKeyLookup);
  Run(1000);
  EXPECT_EQ(DisplayCallCount(DisplayCall::kKeyLookup), settled);
  HideOverlay();
}

}  // namespace
}  // namespace zun::av
