// Transparent, the splash shown while the TV program opens the card: a shaped window
// titled "Initialization" that animates seven frames, each with its own outline, and after
// every pass sets the TV program's event Global\ZunDVB when it exists, then closes.
#pragma once

#include <QImage>
#include <QPoint>
#include <string>
#include <vector>

#include "ui/region.h"
#include "ui/window.h"

namespace zun::transparent {

inline constexpr int kWidth = 435;
inline constexpr int kHeight = 360;
inline constexpr int kFrameCount = 7;
inline constexpr char kWindowTitle[] = "Initialization";
inline constexpr char kReadyEvent[] = "Global\\ZunDVB";
inline constexpr UINT_PTR kFrameTimer = 1;
inline constexpr UINT kFrameIntervalMs = 800;
// Passes without the event after which the splash gives up.
inline constexpr int kMaxMissedHandshakes = 3;

// The command line must be exactly "/S".
bool AcceptsArguments(const std::vector<std::string>& arguments);
// The program starts only with that command line and while no splash window exists.
bool MayStart(const std::vector<std::string>& arguments);

// What makes up a frame's outline: border rectangles cut from the whole window and the
// polygons that trace its artwork, all combined by exclusive-or (polygons filled in
// alternate mode).
struct FrameShape {
  struct Rectangle {
    int left, top, right, bottom;  // right and bottom lie outside
  };
  std::vector<Rectangle> rectangles;
  std::vector<std::vector<QPoint>> polygons;
};
FrameShape ShapeOfFrame(int frame);
zun::ui::Region FrameOutline(int frame);
// The frame's picture, kWidth x kHeight, drawn in code; its shapes match the outline.
QImage FrameArtwork(int frame);

// Where the splash window draws: a frame with its outline.
class SplashView {
 public:
  virtual ~SplashView() = default;
  virtual void ShowFrame(int frame) = 0;
};

// The splash window's messages: frame timer, handshake and close. Destroying the window
// ends the program's message loop.
class CSplashWnd : public zun::ui::Window {
 public:
  explicit CSplashWnd(SplashView& view) : view_(view) {}
  ~CSplashWnd() override;
  bool Create() { return Window::Create(kWindowTitle); }
  int Frame() const { return frame_; }
  int MissedHandshakes() const { return missed_; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

 private:
  void OnTimer();

  SplashView& view_;
  int frame_ = 0;
  int missed_ = 0;
};

}  // namespace zun::transparent
