// The visible side of a window: its widget, styles, surface, invalid area and shape, and the
// calls that reach a window on its owner thread.
#pragma once

#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "surface.h"
#include "ui/window.h"

namespace zun::ui::detail {

// Runs a function on a window's thread: posted with SendMessage, never from another process.
inline constexpr UINT kOwnerCallMessage = 0x03F0;

struct Visible {
  QPointer<QWidget> widget;
  // Drawn through WM_PAINT into `surface` (false for controls, which Qt draws).
  bool custom_drawn = false;
  DWORD style = 0;
  DWORD ex_style = 0;
  int id = 0;
  LONG_PTR user_data = 0;
  HWND owner = nullptr;
  std::optional<COLORREF> background;
  // The class cursor (null: the arrow).
  HCURSOR cursor = nullptr;
  // The font given with WM_SETFONT (null: the font the widget has from its parent), and
  // the font object made to answer WM_GETFONT for that one, deleted with the window.
  HFONT font = nullptr;
  HFONT answered_font = nullptr;
  std::shared_ptr<Surface> surface;
  QRegion invalid;
  bool erase_pending = false;
  bool painting = false;
  // The area Qt is presenting while its paint event runs the procedure's WM_PAINT: what
  // the procedure draws inside it shows with this paint and asks for no other.
  std::optional<QRect> presenting;
  std::optional<QRegion> shape;
  // Turns Qt's drops into WM_DROPFILES while the window takes dropped files.
  QPointer<QObject> drop_target;
  // The mouse is over the client area (entered or moved in, not left since), and
  // WM_MOUSELEAVE is asked for (TrackMouseEvent).
  bool mouse_inside = false;
  bool track_leave = false;
  // The top-level widget the layer draws the non-client area in (nonclient.h), around
  // `widget`, which is the client area; null when the window is its widget alone.
  QPointer<QWidget> frame;
  // The last size and position reported with WM_SIZE and WM_MOVE.
  std::optional<QSize> reported_size;
  std::optional<QPoint> reported_position;
};

// Marks the time a window's handler runs for Qt's input (a key, a click, a control's
// signal): Qt is still delivering the event to widgets that a window destroyed meanwhile
// would delete, so their widgets go once the delivery is over.
class InputDelivery {
 public:
  InputDelivery();
  ~InputDelivery();
  InputDelivery(const InputDelivery&) = delete;
  InputDelivery& operator=(const InputDelivery&) = delete;
};

// The visible part of a window of the calling thread (null when it has none or is not the
// calling thread's).
Visible* VisibleOf(HWND hwnd);
// Runs `call` on the window's thread (directly on it, else sent there and waited for).
// Returns its result, 0 with ERROR_INVALID_HANDLE when the window does not exist here.
LRESULT CallOnOwner(HWND hwnd, const std::function<LRESULT()>& call);
// Tears down the widget of a window being destroyed, after its children's windows.
void DestroyVisible(HWND hwnd, Visible& visible);
// The Qt window flags of a top-level window's style: the desktop's frame for a caption,
// a tool window without a taskbar button, topmost.
Qt::WindowFlags FlagsFor(DWORD style, DWORD ex_style, bool owned);
// Makes `widget`'s window transient for its owner's window.
void KeepAboveOwner(QWidget& widget, QWidget& owner);
// Places a widget as Windows places a window: a top-level window's position and size are
// its outer rectangle's.
void Place(QWidget& widget, std::optional<QPoint> position, std::optional<QSize> size);
// The virtual key of a Qt key (0 when it has none).
UINT VirtualKeyOf(int key);
// Sends WM_SIZE and WM_MOVE when the widget's geometry differs from what was reported.
void ReportGeometry(HWND hwnd, Visible& visible);

}  // namespace zun::ui::detail
