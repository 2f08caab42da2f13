// The layer's own non-client area: a frame widget holding the menu bar, the sizing border
// and the client widget; hit-testing; moving and sizing with the mouse.
#include "nonclient.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>

#include "core.h"

namespace zun::ui::detail {
namespace {

// The length of a border's corner that sizes both ways.
constexpr int kCornerLength = 16;
// The colours of the sizing border: the face and its light and dark edges.
const QColor kFace(212, 208, 200);
const QColor kLight(255, 255, 255);
const QColor kShadow(128, 128, 128);

LRESULT Call(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return Core::Get().Call(hwnd, message, wParam, lParam);
}

Qt::CursorShape CursorOf(LRESULT hit) {
  switch (hit) {
    case HTLEFT:
    case HTRIGHT:
      return Qt::SizeHorCursor;
    case HTTOP:
    case HTBOTTOM:
      return Qt::SizeVerCursor;
    case HTTOPLEFT:
    case HTBOTTOMRIGHT:
      return Qt::SizeFDiagCursor;
    case HTTOPRIGHT:
    case HTBOTTOMLEFT:
      return Qt::SizeBDiagCursor;
    default:
      return Qt::ArrowCursor;
  }
}

// The sizing codes run without a gap from HTLEFT (10) to HTBOTTOMRIGHT (17), so one range test
// covers all eight. HTCAPTION (2) and HTBORDER (18) fall outside it.
bool IsSizingCode(LRESULT hit) {
  return hit >= HTLEFT && hit <= HTBOTTOMRIGHT;
}

// Adds the width to the left edge because QRect::right() is the last pixel inside, while a RECT's
// right edge is one past it: left 10 and width 100 give 110, where QRect::right() would say 109.
RECT RectOf(const QRect& rect) {
  return RECT{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

// The user moving or sizing a window: follows the mouse (whatever widget Qt delivers its
// moves to) until the left button is released.
class SizeMove final : public QObject {
 public:
  // Nothing else holds a pointer to this object: it lives by its event filter on the application
  // and deletes itself in Finish. WM_ENTERSIZEMOVE goes out before the filter is in place, so it
  // comes ahead of the first WM_MOVING or WM_SIZING.
  SizeMove(HWND hwnd, LRESULT hit, QPoint global, QRect start) : hwnd_(hwnd), hit_(hit), press_(global), start_(start) {
    Call(hwnd_, WM_ENTERSIZEMOVE, 0, 0);
    qApp->installEventFilter(this);
  }

 protected:
  // Returning true consumes the mouse event, so the widget under the pointer does not also act on
  // the drag. Everything else passes through untouched.
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    if (event->type() == QEvent::MouseMove) {
      Step(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
      return true;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
      Step(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
      Finish();
      return true;
    }
    return false;
  }

 private:
  // Works from the start rectangle and the whole distance since the press, not from the previous
  // step. A rectangle the procedure changed or the track sizes held back therefore leaves no drift
  // in later steps.
  void Step(QPoint global) {
    Visible* visible = VisibleOf(hwnd_);
    // The window can go away while the button is still down; the drag then ends, and Finish sends
    // it no WM_EXITSIZEMOVE.
    if (visible == nullptr) return Finish();
    const QPoint delta = global - press_;
    RECT rect = RectOf(start_);
    if (!IsSizingCode(hit_)) {
      OffsetRect(&rect, delta.x(), delta.y());
      // The procedure may edit the rectangle in place. A move then takes just its top left corner
      // and leaves the size alone.
      Call(hwnd_, WM_MOVING, 0, reinterpret_cast<LPARAM>(&rect));
      Place(*OuterWidget(*visible), QPoint(rect.left, rect.top), std::nullopt);
      ReportGeometry(hwnd_, *visible);
      return;
    }
    const bool left = hit_ == HTLEFT || hit_ == HTTOPLEFT || hit_ == HTBOTTOMLEFT;
    const bool right = hit_ == HTRIGHT || hit_ == HTTOPRIGHT || hit_ == HTBOTTOMRIGHT;
    const bool top = hit_ == HTTOP || hit_ == HTTOPLEFT || hit_ == HTTOPRIGHT;
    const bool bottom = hit_ == HTBOTTOM || hit_ == HTBOTTOMLEFT || hit_ == HTBOTTOMRIGHT;
    if (left) rect.left += delta.x();
    if (right) rect.right += delta.x();
    if (top) rect.top += delta.y();
    if (bottom) rect.bottom += delta.y();
    // Hit codes and WMSZ codes list the edges in the same order, so a shift converts them: HTLEFT
    // (10) becomes WMSZ_LEFT (1), HTBOTTOMRIGHT (17) becomes WMSZ_BOTTOMRIGHT (8).
    Call(hwnd_, WM_SIZING, static_cast<WPARAM>(hit_ - HTLEFT + WMSZ_LEFT), reinterpret_cast<LPARAM>(&rect));
    // The track sizes hold whatever the procedure proposed; the edge held stays.
    const MINMAXINFO track = TrackSizes(hwnd_);
    const LONG width = std::clamp<LONG>(rect.right - rect.left, track.ptMinTrackSize.x, track.ptMaxTrackSize.x);
    const LONG height = std::clamp<LONG>(rect.bottom - rect.top, track.ptMinTrackSize.y, track.ptMaxTrackSize.y);
    // Puts the held-back width on the dragged side. With edges 100 and 300, a minimum width of 50
    // and the left edge dragged by 190, the proposed 290 becomes 250 and the right edge stays at
    // 300.
    if (left) {
      rect.left = rect.right - width;
    } else {
      rect.right = rect.left + width;
    }
    if (top) {
      rect.top = rect.bottom - height;
    } else {
      rect.bottom = rect.top + height;
    }
    Place(*OuterWidget(*visible), QPoint(rect.left, rect.top), QSize(width, height));
    ReportGeometry(hwnd_, *visible);
  }

  // Can be reached twice for one release: Step finishes by itself when the window is gone, and the
  // release then calls Finish again, so the flag lets one call through. Deletion is deferred
  // because eventFilter is still running on this object.
  void Finish() {
    if (finished_) return;
    finished_ = true;
    qApp->removeEventFilter(this);
    if (VisibleOf(hwnd_) != nullptr) Call(hwnd_, WM_EXITSIZEMOVE, 0, 0);
    deleteLater();
  }

  HWND hwnd_;
  LRESULT hit_;
  QPoint press_;
  QRect start_;
  bool finished_ = false;
};

}  // namespace

// WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME, hence the comparison with the whole mask: a
// popup with WS_BORDER alone still counts as having no caption.
bool LayerDrawsBorder(DWORD style) {
  return (style & WS_CHILD) == 0 && (style & WS_THICKFRAME) != 0 && (style & WS_CAPTION) != WS_CAPTION;
}

NonClientFrame::NonClientFrame(HWND hwnd, Qt::WindowFlags flags) : QWidget(nullptr, flags), hwnd_(hwnd) {
  // Without tracking, Qt sends moves just while a button is down, and the cursor would not change
  // as the pointer crosses the border.
  setMouseTracking(true);
  // paintEvent fills the whole rectangle, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

// The frame becomes the bar's parent and deletes it when another bar or null replaces it; passing
// the same bar again keeps it. The pointer is a QPointer, so a bar deleted elsewhere reads as null
// here.
void NonClientFrame::SetMenuBar(QMenuBar* bar) {
  if (menu_ && menu_ != bar) delete menu_.data();
  menu_ = bar;
  if (bar != nullptr) {
    bar->setParent(this);
    // QWidget::setParent hides the widget, so it has to be shown again.
    bar->show();
  }
  LayOut();
}

void NonClientFrame::SetBorder(int pixels) {
  border_ = pixels;
  LayOut();
  update();
}

// Takes the menu's height from its size hint, not its geometry, so the result is right before the
// bar has been laid out. A border of 3 and a hint of 20 give 3, 23, 3 and 3.
QMargins NonClientFrame::ClientMargins() const {
  const int menu = menu_ ? menu_->sizeHint().height() : 0;
  return QMargins(border_, border_ + menu, border_, border_);
}

void NonClientFrame::LayOut() {
  const QMargins margins = ClientMargins();
  // The width is kept from going negative when the frame is narrower than its two borders. The
  // height is the top margin less the border, which is the menu's own height.
  if (menu_) menu_->setGeometry(border_, border_, std::max(width() - 2 * border_, 0), margins.top() - border_);
  Visible* visible = VisibleOf(hwnd_);
  if (visible != nullptr && visible->widget) {
    visible->widget->setGeometry(rect().marginsRemoved(margins));
  }
}

// Tests the client area and the menu first, so what remains is border. In a 200 by 100 frame with
// a border of 3, (1, 50) is HTLEFT, (1, 10) is HTTOPLEFT because 10 is under kCornerLength, and
// (190, 1) is HTTOPRIGHT. Where corners overlap in a small window, top wins over bottom and left
// over right.
LRESULT NonClientFrame::HitTest(QPoint global) const {
  const QPoint local = mapFromGlobal(global);
  if (!rect().contains(local)) return HTNOWHERE;
  const QMargins margins = ClientMargins();
  const QRect client = rect().marginsRemoved(margins);
  if (client.contains(local)) return HTCLIENT;
  if (menu_ && menu_->geometry().contains(local)) return HTMENU;
  if (border_ == 0) return HTNOWHERE;
  const bool left = local.x() < kCornerLength;
  const bool right = local.x() >= width() - kCornerLength;
  const bool top = local.y() < kCornerLength;
  const bool bottom = local.y() >= height() - kCornerLength;
  if (local.x() < border_) return top ? HTTOPLEFT : bottom ? HTBOTTOMLEFT : HTLEFT;
  if (local.x() >= width() - border_) return top ? HTTOPRIGHT : bottom ? HTBOTTOMRIGHT : HTRIGHT;
  if (local.y() < border_) return left ? HTTOPLEFT : right ? HTTOPRIGHT : HTTOP;
  if (local.y() >= height() - border_) return left ? HTBOTTOMLEFT : right ? HTBOTTOMRIGHT : HTBOTTOM;
  return HTBORDER;
}

void NonClientFrame::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), kFace);
  if (border_ < 2) return;
  // A raised edge: light on the top and left, shadow on the bottom and right.
  const QRect outer = rect().adjusted(0, 0, -1, -1);
  painter.setPen(kLight);
  painter.drawLine(outer.topLeft(), outer.topRight());
  painter.drawLine(outer.topLeft(), outer.bottomLeft());
  // Drawn after the light edges, so the two corners they share, bottom left and top right, end up
  // in shadow.
  painter.setPen(kShadow);
  painter.drawLine(outer.bottomLeft(), outer.bottomRight());
  painter.drawLine(outer.topRight(), outer.bottomRight());
}

void NonClientFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
}

void NonClientFrame::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  if (Visible* visible = VisibleOf(hwnd_)) ReportGeometry(hwnd_, *visible);
}

void NonClientFrame::closeEvent(QCloseEvent* event) {
  // The procedure decides: DefWindowProc destroys the window.
  event->ignore();
  Call(hwnd_, WM_CLOSE, 0, 0);
}

// On losing activation, lParam names the window that Qt now reports as active; on gaining it,
// lParam is null.
void NonClientFrame::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && VisibleOf(hwnd_) != nullptr) {
    const bool active = isActiveWindow();
    HWND other = active ? nullptr : WindowOfWidget(QApplication::activeWindow());
    Call(hwnd_, WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, reinterpret_cast<LPARAM>(other));
  }
  QWidget::changeEvent(event);
}

// Asks the window procedure instead of calling HitTest directly, so a procedure that answers
// WM_NCHITTEST itself also decides the cursor.
void NonClientFrame::mouseMoveEvent(QMouseEvent* event) {
  const QPoint global = event->globalPosition().toPoint();
  const LRESULT hit = Call(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(global.x(), global.y()));
  setCursor(CursorOf(hit));
  event->accept();
}

// Starts no drag itself: the hit code goes to the procedure with WM_NCLBUTTONDOWN, in screen
// coordinates, and what follows is decided there. Other buttons are accepted and dropped.
void NonClientFrame::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  const QPoint global = event->globalPosition().toPoint();
  const LRESULT hit = Call(hwnd_, WM_NCHITTEST, 0, MAKELPARAM(global.x(), global.y()));
  Call(hwnd_, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), MAKELPARAM(global.x(), global.y()));
}

// Returns the existing frame if there is one, and null when the client widget is not a window of
// its own. Otherwise the window-level state (title, icon, enabled state, transient parent, mask)
// is copied to the new frame before the client becomes its child.
NonClientFrame* EnsureFrame(HWND hwnd, Visible& visible) {
  if (auto* frame = dynamic_cast<NonClientFrame*>(visible.frame.data())) return frame;
  if (!visible.widget || !visible.widget->isWindow()) return nullptr;
  QWidget& client = *visible.widget;
  // Visibility and geometry are read before setParent, which hides the client and makes its
  // geometry relative to the frame.
  const bool shown = !client.isHidden();
  const QRect outer = client.geometry();
  auto* frame = new NonClientFrame(hwnd, client.windowFlags());
  frame->setWindowTitle(client.windowTitle());
  if (!client.windowIcon().isNull()) frame->setWindowIcon(client.windowIcon());
  frame->setEnabled(client.isEnabled());
  frame->setProperty("zun_hwnd", client.property("zun_hwnd"));
  if (client.windowHandle() != nullptr && client.windowHandle()->transientParent() != nullptr) {
    // winId forces the native window into being; until then windowHandle may be null.
    frame->winId();
    frame->windowHandle()->setTransientParent(client.windowHandle()->transientParent());
  }
  if (visible.shape) frame->setMask(*visible.shape);
  client.setParent(frame, Qt::Widget);
  // The frame now carries the enabled state, and a disabled frame disables its children. A client
  // left disabled in its own right would stay so after the frame is enabled again.
  client.setEnabled(true);
  visible.frame = frame;
  frame->setGeometry(outer);
  frame->SetBorder(LayerDrawsBorder(visible.style) ? kSizingBorder : 0);
  // Needed even for a hidden window: setParent hid the client, and this lets it appear together
  // with the frame later.
  client.show();
  if (shown) frame->show();
  ReportGeometry(hwnd, visible);
  return frame;
}

// Makes the frame first, so that the flags below go to the outermost widget. A frame is not taken
// away when the style drops the sizing border; its border goes to 0 and it stays around the
// client.
void ApplyFrameStyle(HWND hwnd, Visible& visible) {
  if (!IsTopLevel(visible)) return;
  if (LayerDrawsBorder(visible.style)) EnsureFrame(hwnd, visible);
  QWidget& outer = *OuterWidget(visible);
  const QRect place = outer.frameGeometry();
  const Qt::WindowFlags flags = FlagsFor(visible.style, visible.ex_style, visible.owner != nullptr);
  if (outer.windowFlags() != flags) {
    // setWindowFlags hides the widget and can replace its native window, so visibility, place and
    // transient parent are saved before it and restored after.
    const bool shown = !outer.isHidden();
    QWindow* transient = outer.windowHandle() != nullptr ? outer.windowHandle()->transientParent() : nullptr;
    outer.setWindowFlags(flags);
    if (transient != nullptr) {
      outer.winId();
      outer.windowHandle()->setTransientParent(transient);
    }
    outer.move(place.topLeft());
    if (shown) outer.show();
  }
  if (auto* frame = dynamic_cast<NonClientFrame*>(visible.frame.data())) {
    frame->SetBorder(LayerDrawsBorder(visible.style) ? kSizingBorder : 0);
  }
  ReportGeometry(hwnd, visible);
}

// Fills in defaults, then lets the procedure change them. On a 1920 by 1080 screen with a border
// of 3 and no menu, the frame takes 6 by 6: the maximum size is 1926 by 1086 at (-3, -3), the
// smallest track size 7 by 7, which leaves one client pixel, and the largest 1932 by 1092.
MINMAXINFO TrackSizes(HWND hwnd) {
  MINMAXINFO info{};
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize screen_size = screen != nullptr ? screen->geometry().size() : QSize(1024, 768);
  QSize frame_size(0, 0);
  if (Visible* visible = VisibleOf(hwnd)) {
    if (auto* frame = dynamic_cast<NonClientFrame*>(visible->frame.data())) {
      const QMargins margins = frame->ClientMargins();
      frame_size = QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
    }
  }
  info.ptMaxSize = POINT{screen_size.width() + frame_size.width(), screen_size.height() + frame_size.height()};
  info.ptMaxPosition = POINT{-frame_size.width() / 2, -frame_size.height() / 2};
  info.ptMinTrackSize = POINT{frame_size.width() + 1, frame_size.height() + 1};
  info.ptMaxTrackSize =
      POINT{screen_size.width() + 2 * frame_size.width(), screen_size.height() + 2 * frame_size.height()};
  Call(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  return info;
}

// Returns at once: the drag goes on through SizeMove's event filter, not in a nested message loop.
// Codes other than the caption and the sizing edges are ignored, and sizing also needs
// WS_THICKFRAME, while moving does not.
void StartSizeMove(HWND hwnd, LRESULT hit, QPoint global) {
  Visible* visible = VisibleOf(hwnd);
  if (visible == nullptr || !IsTopLevel(*visible)) return;
  if (hit != HTCAPTION && !IsSizingCode(hit)) return;
  if (IsSizingCode(hit) && (visible->style & WS_THICKFRAME) == 0) return;
  QWidget& outer = *OuterWidget(*visible);
  new SizeMove(hwnd, hit, global, outer.frameGeometry());
}

}  // namespace zun::ui::detail
