// Drags files between windows on the display it is given (a virtual X server in the tests),
// with the pointer moved and its button pressed and released through xdotool, as a user
// would; takes a screenshot of the drop and checks what arrived.
//   ui_test_drag <output folder> within    one process: its own window drags files onto
//                                          another of its windows that takes files, then
//                                          onto a plain Qt window that takes them as a
//                                          move; then releases them over no window and
//                                          gives a drag up with Escape
//   ui_test_drag <output folder> between   this process shows a window that takes files and
//                                          starts a second one ("source") that drags files
//                                          onto it
//   ui_test_drag <output folder> source <file>...
//                                          the second process: shows a window, prints
//                                          "ready <x> <y>", drags the files when the button
//                                          is pressed on it, prints "effect <n>" and exits
// Exits with 0 when the files arrived and the drag reported what the target took.
#include <QApplication>
#include <QDragMoveEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "ui/drag_source.h"
#include "ui/drop_files.h"
#include "ui/qt_pump.h"
#include "ui/testing/screens.h"
#include "ui/user.h"
#include "ui/window.h"

namespace {

using zun::ui::testing::Screenshot;
using zun::ui::testing::Settle;

// Longest wait for the X server and the other process (a guard against a hung test).
constexpr int kGuardMilliseconds = 15000;

const std::vector<std::string> kFiles = {"/tmp/zun drag/a picture.jpg", "/tmp/zun drag/\xC3\xA9t\xC3\xA9.bmp"};

// Runs xdotool with `args` and waits for it.
bool Pointer(const QStringList& args) {
  QProcess tool;
  tool.start("xdotool", args);
  return tool.waitForFinished(kGuardMilliseconds) && tool.exitCode() == 0;
}

// Runs the event loop until `done` holds; false when the guard time passes first.
bool WaitFor(const std::function<bool()>& done) {
  QEventLoop loop;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.quit();
  });
  poll.start(10);
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  guard.start(kGuardMilliseconds);
  if (!done()) loop.exec();
  return done();
}

// Counts the drag moves Qt delivers to a widget (the target has answered the drag there).
class DragWatch : public QObject {
 public:
  explicit DragWatch(QWidget* widget) : widget_(widget) { qApp->installEventFilter(this); }
  int moves = 0;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == widget_ && (event->type() == QEvent::DragMove || event->type() == QEvent::DragEnter)) ++moves;
    return false;
  }

 private:
  QWidget* widget_;
};

QPoint Centre(HWND hwnd) {
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  return {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

// Moves the pointer onto `widget` at `at` (screen), waits until the drag is seen there (the
// target has answered it) and releases the button.
bool DropAt(QPoint at, QWidget* widget) {
  DragWatch watch(widget);
  if (!Pointer({"mousemove", QString::number(at.x()), QString::number(at.y())})) return false;
  if (!WaitFor([&] { return watch.moves > 0; })) {
    std::printf("the drag never reached the target\n");
    return false;
  }
  // The answer to the source may still sit in this connection's buffer: it must reach the
  // X server before the button is released.
  QGuiApplication::sync();
  return Pointer({"mouseup", "1"});
}

// A window that takes dropped files and shows their names.
class FileTarget : public zun::ui::Window {
 public:
  std::vector<std::vector<std::string>> dropped;
  ~FileTarget() override { Destroy(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_DROPFILES) {
      auto drop = reinterpret_cast<HDROP>(wParam);
      std::vector<std::string> paths;
      for (UINT i = 0; i < DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0); ++i) {
        std::string path(DragQueryFile(drop, i, nullptr, 0), '\0');
        DragQueryFile(drop, i, path.data(), static_cast<UINT>(path.size() + 1));
        std::printf("dropped %s\n", path.c_str());
        paths.push_back(path);
      }
      DragFinish(drop);
      dropped.push_back(paths);
      InvalidateRect(Handle(), nullptr, TRUE);
      return 0;
    }
    if (message == WM_PAINT) {
      PAINTSTRUCT paint{};
      HDC hdc = BeginPaint(Handle(), &paint);
      SetBkMode(hdc, TRANSPARENT);
      int y = 10;
      for (const auto& drop : dropped) {
        for (const std::string& path : drop) {
          TextOut(hdc, 10, y, path.c_str(), static_cast<int>(path.size()));
          y += 20;
        }
      }
      EndPaint(Handle(), &paint);
      return 0;
    }
    return Window::WindowProc(message, wParam, lParam);
  }
};

// A window that drags `files` out when the left button is pressed on it.
class FileSource : public zun::ui::Window {
 public:
  explicit FileSource(std::vector<std::string> files) : files_(std::move(files)) {}
  ~FileSource() override { Destroy(); }
  DWORD ok_effects = DROPEFFECT_COPY | DROPEFFECT_MOVE;
  std::function<void()> while_dragging;
  HRESULT result = E_FAIL;
  DWORD effect = DROPEFFECT_NONE;
  int drags = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_LBUTTONDOWN) {
      ++drags;
      std::printf("dragging\n");
      std::fflush(stdout);
      if (while_dragging) QTimer::singleShot(0, while_dragging);
      result = zun::ui::DoDragDrop(Handle(), zun::ui::DragData(files_), ok_effects, &effect);
      return 0;
    }
    return Window::WindowProc(message, wParam, lParam);
  }

 private:
  std::vector<std::string> files_;
};

zun::ui::WindowParams Params(const char* title, int x, COLORREF background, DWORD ex_style = 0) {
  zun::ui::WindowParams params;
  params.title = title;
  params.style = WS_POPUP | WS_VISIBLE;
  params.ex_style = ex_style;
  params.x = x;
  params.y = 60;
  params.width = 300;
  params.height = 200;
  params.background = background;
  return params;
}

// Another program's plain Qt window that takes dropped files as a move.
class MovingTarget : public QWidget {
 public:
  MovingTarget() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
    setAcceptDrops(true);
    setGeometry(400, 320, 300, 200);
    setStyleSheet("background: #4060c0");
    show();
  }
  QList<QUrl> urls;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override { Take(event); }
  void dragMoveEvent(QDragMoveEvent* event) override { Take(event); }
  void dropEvent(QDropEvent* event) override {
    urls = event->mimeData()->urls();
    Take(event);
  }

 private:
  static void Take(QDropEvent* event) {
    if (!event->mimeData()->hasUrls()) return;
    event->setDropAction(Qt::MoveAction);
    event->accept();
  }
};

int Within(const std::string& folder) {
  FileSource source(kFiles);
  FileTarget target;
  if (!source.Create(Params("Source", 40, RGB(0, 160, 0)))) return 2;
  if (!target.Create(Params("Target", 400, RGB(255, 255, 255), WS_EX_ACCEPTFILES))) return 2;
  MovingTarget mover;
  Settle();
  const QPoint from = Centre(source.Handle());
  bool driven = false;
  source.while_dragging = [&] { driven = DropAt(Centre(target.Handle()), zun::ui::WidgetOf(target.Handle())); };
  if (!Pointer({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"})) return 4;
  if (!WaitFor([&] { return source.drags == 1 && source.result != E_FAIL; }) || !driven) return 5;
  WaitFor([&] { return !target.dropped.empty(); });
  Settle(300);
  Screenshot(folder, "xvfb_drag_within.png");
  std::printf("own window: result %x effect %lu files %zu\n", static_cast<unsigned>(source.result),
              static_cast<unsigned long>(source.effect), target.dropped.empty() ? 0 : target.dropped[0].size());
  const bool copied = source.result == DRAGDROP_S_DROP && source.effect == DROPEFFECT_COPY &&
                      target.dropped.size() == 1 && target.dropped[0] == kFiles;

  // The plain window takes them as a move: the source hears so.
  driven = false;
  source.while_dragging = [&] { driven = DropAt(mover.mapToGlobal(QPoint(150, 100)), &mover); };
  if (!Pointer({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"})) return 4;
  if (!WaitFor([&] { return source.drags == 2 && !mover.urls.isEmpty(); }) || !driven) return 5;
  WaitFor([&] { return source.effect == DROPEFFECT_MOVE; });
  std::printf("plain window: result %x effect %lu urls %lld\n", static_cast<unsigned>(source.result),
              static_cast<unsigned long>(source.effect), static_cast<long long>(mover.urls.size()));
  const bool moved = source.result == DRAGDROP_S_DROP && source.effect == DROPEFFECT_MOVE &&
                     mover.urls == QList<QUrl>{QUrl::fromLocalFile(QString::fromStdString(kFiles[0])),
                                               QUrl::fromLocalFile(QString::fromStdString(kFiles[1]))};

  // Released where no window takes it, or given up with Escape: nobody took the files.
  const std::vector<std::function<void()>> give_ups = {
      [] {
        Pointer({"mousemove", "150", "450", "mousemove", "160", "460", "mouseup", "1"});
      },
      [] {
        Pointer({"mousemove", "150", "450", "key", "Escape", "mouseup", "1"});
      }};
  bool cancelled = true;
  for (const auto& give_up : give_ups) {
    const int drags = source.drags;
    source.result = E_FAIL;
    source.while_dragging = give_up;
    if (!Pointer({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown", "1"})) return 4;
    if (!WaitFor([&] { return source.drags == drags + 1 && source.result != E_FAIL; })) return 5;
    std::printf("given up: result %x effect %lu\n", static_cast<unsigned>(source.result),
                static_cast<unsigned long>(source.effect));
    cancelled = cancelled && source.result == DRAGDROP_S_CANCEL && source.effect == DROPEFFECT_NONE;
  }
  return copied && moved && cancelled && target.dropped.size() == 1 ? 0 : 3;
}

int Source(const std::vector<std::string>& files) {
  FileSource source(files);
  if (!source.Create(Params("Source", 40, RGB(0, 160, 0)))) return 2;
  Settle();
  const QPoint centre = Centre(source.Handle());
  std::printf("ready %d %d\n", centre.x(), centre.y());
  std::fflush(stdout);
  if (!WaitFor([&] { return source.result != E_FAIL; })) return 5;
  std::printf("result %x effect %lu\n", static_cast<unsigned>(source.result),
              static_cast<unsigned long>(source.effect));
  std::fflush(stdout);
  return source.result == DRAGDROP_S_DROP ? 0 : 3;
}

int Between(const std::string& folder, const QString& self) {
  FileTarget target;
  if (!target.Create(Params("Target", 400, RGB(255, 255, 255), WS_EX_ACCEPTFILES))) return 2;
  QProcess other;
  QStringList args = {QString::fromStdString(folder), "source"};
  for (const std::string& file : kFiles) args.push_back(QString::fromStdString(file));
  other.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  other.start(self, args);
  QByteArray said;
  QObject::connect(&other, &QProcess::readyReadStandardOutput, [&] { said += other.readAllStandardOutput(); });
  if (!WaitFor([&] { return said.contains("ready ") && said.endsWith('\n'); })) return 4;
  const QList<QByteArray> ready = said.mid(said.indexOf("ready ")).trimmed().split(' ');
  if (ready.size() < 3) return 4;
  if (!Pointer({"mousemove", QString(ready[1]), QString(ready[2]), "mousedown", "1"})) return 4;
  if (!WaitFor([&] { return said.contains("dragging"); })) {
    std::printf("the other program did not start dragging: %s\n", said.constData());
    return 5;
  }
  if (!DropAt(Centre(target.Handle()), zun::ui::WidgetOf(target.Handle()))) return 5;
  const bool arrived = WaitFor([&] { return !target.dropped.empty(); });
  other.waitForFinished(kGuardMilliseconds);
  said += other.readAllStandardOutput();
  Settle(300);
  Screenshot(folder, "xvfb_drag_between.png");
  std::printf("other program said: %s", said.constData());
  const bool copied = arrived && said.contains("effect 1") && other.exitCode() == 0 && target.dropped.size() == 1 &&
                      target.dropped[0] == kFiles;
  return copied ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 1;
  QApplication app(argc, argv);
  zun::ui::QtMessagePump pump;
  const std::string mode = argv[2];
  if (mode == "within") return Within(argv[1]);
  if (mode == "between") return Between(argv[1], QString::fromLocal8Bit(argv[0]));
  if (mode == "source") return Source(std::vector<std::string>(argv + 3, argv + argc));
  return 1;
}
