// The non-client area the window layer draws itself around a top-level window's client
// area: the menu bar on top (SetMenu) and the sizing border of a popup with WS_THICKFRAME,
// with hit-testing and the user's moving and sizing by the frame.
#pragma once

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include "ui/user.h"
#include "visible.h"

class QMenuBar;

namespace zun::ui::detail {

// The sizing border's thickness, in pixels, of a frame the layer draws.
inline constexpr int kSizingBorder = 3;

// Whether the layer draws a top-level window's frame: a sizing border without the
// desktop's caption (popups with WS_THICKFRAME; the desktop frames captioned windows).
bool LayerDrawsBorder(DWORD style);

// The top-level widget around a window's client widget.
class NonClientFrame final : public QWidget {
 public:
  NonClientFrame(HWND hwnd, Qt::WindowFlags flags);

  // Takes the menu bar (null removes the one it has).
  void SetMenuBar(QMenuBar* bar);
  void SetBorder(int pixels);
  // Where the client area lies inside the frame.
  QMargins ClientMargins() const;
  // Puts the menu bar and the client widget in place.
  void LayOut();
  // The hit-test code of a screen point (DefWindowProc's answer to WM_NCHITTEST).
  LRESULT HitTest(QPoint global) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  HWND hwnd_;
  QPointer<QMenuBar> menu_;
  int border_ = 0;
};

// The widget that is the whole window: the layer's frame when it has one.
inline QWidget* OuterWidget(const Visible& visible) {
  return visible.frame ? visible.frame.data() : visible.widget.data();
}
// A window with no parent widget of ours: on the screen, owned or not.
inline bool IsTopLevel(const Visible& visible) {
  return visible.frame || (visible.widget && visible.widget->isWindow());
}

// Puts a top-level window's client widget inside a frame of the layer (once); the window
// keeps its place and size, its client area shrinks by the frame.
NonClientFrame* EnsureFrame(HWND hwnd, Visible& visible);
// The window's frame as its style now asks (SWP_FRAMECHANGED): the desktop's or none, the
// layer's sizing border, the taskbar button, topmost.
void ApplyFrameStyle(HWND hwnd, Visible& visible);

// Moves (HTCAPTION) or sizes (a border code) the window with the mouse from `global` until
// the left button is released: WM_ENTERSIZEMOVE, WM_MOVING or WM_SIZING with the track sizes
// of WM_GETMINMAXINFO for each step, WM_EXITSIZEMOVE.
void StartSizeMove(HWND hwnd, LRESULT hit, QPoint global);

// The track sizes the window allows (WM_GETMINMAXINFO, asked with the defaults filled in).
MINMAXINFO TrackSizes(HWND hwnd);

}  // namespace zun::ui::detail
