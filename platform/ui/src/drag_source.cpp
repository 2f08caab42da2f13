// Files dragged out of a window: a Qt drag carrying the files as URLs, run on the window's
// thread.
#include "ui/drag_source.h"

#include <QCoreApplication>
#include <QDrag>
#include <QEventLoop>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <functional>

#include "core.h"
#include "visible.h"

namespace zun::ui {
namespace {

// Longest wait for another program to read the files after the drop.
constexpr int kTargetReadMilliseconds = 5000;

// The files of a drag; tells when a target reads them.
class FileData final : public QMimeData {
 public:
  // Called when the data is read.
  std::function<void()> on_read;

 protected:
  QVariant retrieveData(const QString& format, QMetaType type) const override {
    if (on_read) on_read();
    return QMimeData::retrieveData(format, type);
  }
};

Qt::DropActions ActionsOf(DWORD effects) {
  Qt::DropActions actions;
  if ((effects & DROPEFFECT_COPY) != 0) actions |= Qt::CopyAction;
  if ((effects & DROPEFFECT_MOVE) != 0) actions |= Qt::MoveAction;
  return actions;
}

DWORD EffectOf(Qt::DropAction action) {
  switch (action) {
    case Qt::CopyAction:
      return DROPEFFECT_COPY;
    case Qt::MoveAction:
    case Qt::TargetMoveAction:  // the target moved the files itself
      return DROPEFFECT_MOVE;
    default:
      return DROPEFFECT_NONE;
  }
}

// A target in another program may read the files from this process only after the drag
// has ended (as on an X display). Waits until it has, so that when the call returns the
// target has the files (as the caller expects; a program that exits at once would lose
// them). Nothing is waited for once the data is gone (the platform dropped the drag).
void AwaitRead(FileData* data, QPointer<QDrag>& drag) {
  if (drag) QCoreApplication::sendPostedEvents(drag.data(), QEvent::DeferredDelete);
  if (!drag) return;
  QEventLoop loop;
  data->on_read = [&loop] { QTimer::singleShot(0, &loop, &QEventLoop::quit); };
  QObject::connect(drag.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
  QTimer::singleShot(kTargetReadMilliseconds, &loop, &QEventLoop::quit);
  loop.exec();
  if (drag) data->on_read = nullptr;
}

}  // namespace

HRESULT DoDragDrop(HWND source, const DragData& data, DWORD ok_effects, DWORD* effect) {
  if (effect == nullptr) return E_INVALIDARG;
  *effect = DROPEFFECT_NONE;
  const Qt::DropActions actions = ActionsOf(ok_effects);
  if (!data.HasFormat(CF_HDROP) || actions == Qt::IgnoreAction) return E_INVALIDARG;
  if (source == nullptr || !detail::Core::Get().IsLocal(source)) return E_HANDLE;
  HRESULT result = E_HANDLE;
  detail::CallOnOwner(source, [&]() -> LRESULT {
    detail::Visible* visible = detail::VisibleOf(source);
    if (visible == nullptr || !visible->widget) return FALSE;
    auto* mime = new FileData;
    QList<QUrl> urls;
    for (const std::string& path : data.Files()) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(path)));
    mime->setUrls(urls);
    // Qt owns the drag and its data once it has run, and deletes them.
    QPointer<QDrag> drag = new QDrag(visible->widget.data());
    drag->setMimeData(mime);
    // The last target under the pointer: a widget of this process, or null for another
    // program's window (or none).
    QPointer<QObject> target;
    QObject::connect(drag.data(), &QDrag::targetChanged, [&target](QObject* now) { target = now; });
    const Qt::DropAction proposed = (actions & Qt::CopyAction) != 0 ? Qt::CopyAction : Qt::MoveAction;
    const DWORD taken = EffectOf(drag->exec(actions, proposed)) & ok_effects;
    if (taken != DROPEFFECT_NONE && !target && drag) AwaitRead(mime, drag);
    *effect = taken;
    result = taken == DROPEFFECT_NONE ? DRAGDROP_S_CANCEL : DRAGDROP_S_DROP;
    return TRUE;
  });
  return result;
}

}  // namespace zun::ui
