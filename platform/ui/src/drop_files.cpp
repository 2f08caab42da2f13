// Files dropped on windows: Qt's drag-and-drop events of a window that takes files become
// a posted WM_DROPFILES with a drop handle.
#include "ui/drop_files.h"

#include <QDropEvent>
#include <QMimeData>
#include <QObject>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "visible.h"

namespace zun::ui::detail {
namespace {

struct Drop {
  std::vector<std::string> paths;
  POINT point;
};

// The drop handles not yet finished, so that a wrong or finished handle is refused.
class Drops {
 public:
  HDROP Add(std::unique_ptr<Drop> drop) {
    auto handle = reinterpret_cast<HDROP>(drop.get());
    std::lock_guard lock(mutex_);
    drops_.emplace(handle, std::move(drop));
    return handle;
  }
  // Runs `read` on the drop while it is held; false when the handle names none.
  template <class F>
  bool With(HDROP handle, F&& read) {
    std::lock_guard lock(mutex_);
    const auto it = drops_.find(handle);
    if (it == drops_.end()) return false;
    read(*it->second);
    return true;
  }
  void Remove(HDROP handle) {
    std::lock_guard lock(mutex_);
    drops_.erase(handle);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<HDROP, std::unique_ptr<Drop>> drops_;
};

Drops& LiveDrops() {
  static Drops* drops = new Drops;
  return *drops;
}

std::vector<std::string> LocalFiles(const QMimeData* data) {
  std::vector<std::string> paths;
  if (data == nullptr || !data->hasUrls()) return paths;
  for (const QUrl& url : data->urls()) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

// The files are copied when the source allows it, else taken as a move (the source then
// removes what is left of them).
Qt::DropAction TakenAction(const QDropEvent& drop) {
  if ((drop.possibleActions() & Qt::CopyAction) != 0) return Qt::CopyAction;
  if ((drop.possibleActions() & Qt::MoveAction) != 0) return Qt::MoveAction;
  return Qt::IgnoreAction;
}

// Watches the widget of a window that takes dropped files.
class DropTarget final : public QObject {
 public:
  DropTarget(HWND hwnd, QWidget* widget) : QObject(widget), hwnd_(hwnd) {}

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        const Qt::DropAction action = TakenAction(*drag);
        if (action == Qt::IgnoreAction || LocalFiles(drag->mimeData()).empty()) {
          drag->ignore();
        } else {
          drag->setDropAction(action);
          drag->accept();
        }
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        std::vector<std::string> paths = LocalFiles(drop->mimeData());
        if (paths.empty()) {
          drop->ignore();
          return true;
        }
        const Qt::DropAction action = TakenAction(*drop);
        const QPoint at = drop->position().toPoint();
        HDROP handle = MakeDrop(std::move(paths), POINT{at.x(), at.y()});
        // Posted, as the desktop does: the drag ends before the window acts on the files.
        if (!PostMessage(hwnd_, WM_DROPFILES, reinterpret_cast<WPARAM>(handle), 0)) DragFinish(handle);
        drop->setDropAction(action);
        drop->accept();
        return true;
      }
      default:
        return false;
    }
  }

 private:
  HWND hwnd_;
};

}  // namespace
}  // namespace zun::ui::detail

namespace zun::ui {

HDROP MakeDrop(std::vector<std::string> paths, POINT point) {
  return detail::LiveDrops().Add(std::make_unique<detail::Drop>(detail::Drop{std::move(paths), point}));
}

}  // namespace zun::ui

void DragAcceptFiles(HWND hwnd, BOOL accept) {
  using zun::ui::detail::Visible;
  zun::ui::detail::CallOnOwner(hwnd, [&]() -> LRESULT {
    Visible* visible = zun::ui::detail::VisibleOf(hwnd);
    if (visible == nullptr || !visible->widget) return FALSE;
    QWidget& widget = *visible->widget;
    if (accept) {
      visible->ex_style |= WS_EX_ACCEPTFILES;
      if (!visible->drop_target) {
        visible->drop_target = new zun::ui::detail::DropTarget(hwnd, &widget);
        widget.installEventFilter(visible->drop_target);
      }
    } else {
      visible->ex_style &= ~WS_EX_ACCEPTFILES;
      delete visible->drop_target.data();
    }
    widget.setAcceptDrops(accept != FALSE);
    return TRUE;
  });
}

UINT DragQueryFile(HDROP drop, UINT index, LPSTR file, UINT size) {
  constexpr UINT kCountQuery = 0xFFFFFFFF;
  UINT result = 0;
  zun::ui::detail::LiveDrops().With(drop, [&](const zun::ui::detail::Drop& held) {
    if (index == kCountQuery) {
      result = static_cast<UINT>(held.paths.size());
      return;
    }
    if (index >= held.paths.size()) return;
    const std::string& path = held.paths[index];
    if (file == nullptr) {
      result = static_cast<UINT>(path.size());
      return;
    }
    if (size == 0) return;
    const std::size_t copied = std::min<std::size_t>(path.size(), size - 1);
    std::memcpy(file, path.data(), copied);
    file[copied] = '\0';
    result = static_cast<UINT>(copied);
  });
  return result;
}

BOOL DragQueryPoint(HDROP drop, LPPOINT point) {
  if (point == nullptr) return FALSE;
  const bool found =
      zun::ui::detail::LiveDrops().With(drop, [&](const zun::ui::detail::Drop& held) { *point = held.point; });
  return found ? TRUE : FALSE;
}

void DragFinish(HDROP drop) {
  zun::ui::detail::LiveDrops().Remove(drop);
}
