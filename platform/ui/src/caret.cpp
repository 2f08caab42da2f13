// The caret: the one blinking mark of the thread's window that takes typed text, made with
// CreateCaret, placed with SetCaretPos and shown while its hide count is back at zero
// (CreateCaret leaves it hidden once; HideCaret and ShowCaret count).
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

#include "gdi_internal.h"
#include "ui/system.h"
#include "visible.h"
#include "window_hooks.h"

namespace {

// Windows's blink time.
constexpr int kBlinkMilliseconds = 530;

struct Caret {
  HWND owner = nullptr;
  QPointer<QWidget> mark;
  std::unique_ptr<QTimer> blink;
  POINT position{0, 0};
  int hidden = 1;
  bool lit = true;
};

// The caret of the window layer's thread (visible windows live on Qt's thread).
Caret& TheCaret() {
  static auto* caret = new Caret;
  return *caret;
}

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

// Shows the mark when the caret is shown and lit.
void Present(Caret& caret) {
  if (!caret.mark) return;
  caret.mark->move(caret.position.x, caret.position.y);
  caret.mark->setVisible(caret.hidden == 0 && caret.lit);
  if (caret.mark->isVisible()) caret.mark->raise();
}

}  // namespace

BOOL CreateCaret(HWND hwnd, HBITMAP bitmap, int width, int height) {
  QWidget* widget = zun::ui::WidgetOf(hwnd);
  if (widget == nullptr || zun::ui::detail::VisibleOf(hwnd) == nullptr) return Fail(ERROR_INVALID_HANDLE);
  DestroyCaret();
  Caret& caret = TheCaret();
  caret.owner = hwnd;
  caret.hidden = 1;
  caret.lit = true;
  caret.position = POINT{0, 0};
  auto* mark = new QWidget(widget);
  mark->setAttribute(Qt::WA_TransparentForMouseEvents);
  mark->setAutoFillBackground(true);
  // A bitmap gives the caret its picture and size; (HBITMAP)1 a grey bar; none a black one.
  const QImage picture = reinterpret_cast<ULONG_PTR>(bitmap) > 1 ? zun::ui::ImageOf(bitmap) : QImage();
  QPalette palette = mark->palette();
  palette.setColor(QPalette::Window,
                   reinterpret_cast<ULONG_PTR>(bitmap) == 1 ? QColor(128, 128, 128) : QColor(0, 0, 0));
  mark->setPalette(palette);
  if (!picture.isNull()) {
    palette.setBrush(QPalette::Window, QBrush(picture));
    mark->setPalette(palette);
    mark->resize(picture.size());
  } else {
    mark->resize(width > 0 ? width : 1, height > 0 ? height : widget->fontMetrics().height());
  }
  mark->hide();
  caret.mark = mark;
  caret.blink = std::make_unique<QTimer>();
  QObject::connect(caret.blink.get(), &QTimer::timeout, [] {
    Caret& current = TheCaret();
    current.lit = !current.lit;
    Present(current);
  });
  caret.blink->start(kBlinkMilliseconds);
  return TRUE;
}

BOOL DestroyCaret() {
  Caret& caret = TheCaret();
  if (caret.owner == nullptr) return FALSE;
  caret.blink.reset();
  delete caret.mark.data();
  caret.owner = nullptr;
  caret.hidden = 1;
  return TRUE;
}

BOOL SetCaretPos(int x, int y) {
  Caret& caret = TheCaret();
  if (caret.owner == nullptr) return FALSE;
  caret.position = POINT{x, y};
  caret.lit = true;
  Present(caret);
  return TRUE;
}

BOOL GetCaretPos(LPPOINT point) {
  if (point == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *point = TheCaret().position;
  return TRUE;
}

BOOL HideCaret(HWND hwnd) {
  Caret& caret = TheCaret();
  if (caret.owner == nullptr || (hwnd != nullptr && hwnd != caret.owner)) return FALSE;
  ++caret.hidden;
  Present(caret);
  return TRUE;
}

BOOL ShowCaret(HWND hwnd) {
  Caret& caret = TheCaret();
  if (caret.owner == nullptr || (hwnd != nullptr && hwnd != caret.owner) || caret.hidden == 0) return FALSE;
  if (--caret.hidden == 0) caret.lit = true;
  Present(caret);
  return TRUE;
}

UINT GetCaretBlinkTime() {
  return kBlinkMilliseconds;
}

namespace zun::ui::detail {

void DestroyCaretOf(HWND hwnd) {
  if (TheCaret().owner == hwnd) DestroyCaret();
}

}  // namespace zun::ui::detail
