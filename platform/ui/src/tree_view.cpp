// Tree views.
#include "control_base.h"

#include <QKeyEvent>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace zun::ui::detail {
namespace {

// Presents a one-column Qt tree as a tree-view control that is driven by TVM_ messages and reports
// back through Notify. An item's handle is the address of its QTreeWidgetItem, so a handle kept
// after the item is deleted or the tree is cleared dangles. Inserting, deleting and selecting by
// message run inside Quietly, while selection changes, double clicks and key presses that come
// from Qt go out as notifications. The constructor leaves ownership of the widget in made_ and
// keeps tree_ as the plain pointer that the message handling works with.
class TreeView final : public Control {
 public:
  explicit TreeView(const ControlTemplate& control) : Control(control) {
    auto tree = std::make_unique<QTreeWidget>();
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    QObject::connect(tree.get(), &QTreeWidget::currentItemChanged,
                     [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
                       // While quiet_ is set, a change of the current item goes unreported.
                       if (quiet_) return;
                       NMTREEVIEW info{};
                       info.hdr.code = TVN_SELCHANGED;
                       info.itemOld.hItem = reinterpret_cast<HTREEITEM>(before);
                       // Either item can be null: there is no old one at the first selection and
                       // no new one once the selection is cleared, hence the test before the
                       // parameter is read.
                       info.itemNew.hItem = reinterpret_cast<HTREEITEM>(now);
                       if (now != nullptr)
                         info.itemNew.lParam = static_cast<LPARAM>(now->data(0, kItemDataRole).toLongLong());
                       Notify(info.hdr);
                     });
    QObject::connect(tree.get(), &QTreeWidget::itemDoubleClicked, [this] { Notify(NM_DBLCLK); });
    // Members are initialized before the constructor's body runs, so keys_ already exists here.
    tree->installEventFilter(&keys_);
    // Taken before the move, which leaves the local pointer empty.
    tree_ = tree.get();
    made_ = std::move(tree);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // An item handle for deleting, expanding, selecting and walking. For TVM_INSERTITEM and
    // TVM_GETITEM lParam points to a structure instead, and those cases leave target alone.
    auto* target = reinterpret_cast<QTreeWidgetItem*>(lParam);
    switch (message) {
      case TVM_INSERTITEM: {
        const auto* insert = reinterpret_cast<const TVINSERTSTRUCT*>(lParam);
        if (insert == nullptr) return 0;
        auto* item = new QTreeWidgetItem;
        if ((insert->item.mask & TVIF_TEXT) != 0 && insert->item.pszText != nullptr) {
          item->setText(0, QString::fromUtf8(insert->item.pszText));
        }
        // Without TVIF_PARAM nothing is stored, and reading the parameter back gives 0.
        if ((insert->item.mask & TVIF_PARAM) != 0)
          item->setData(0, kItemDataRole, static_cast<qlonglong>(insert->item.lParam));
        // TVI_ROOT is a marker and not an address, so it has to be sorted out before the handle is
        // used as an item.
        auto* parent = insert->hParent == nullptr || insert->hParent == TVI_ROOT
                           ? nullptr
                           : reinterpret_cast<QTreeWidgetItem*>(insert->hParent);
        Quietly([&] {
          if (parent == nullptr) {
            tree_->insertTopLevelItem(insert->hInsertAfter == TVI_FIRST ? 0 : tree_->topLevelItemCount(), item);
          } else {
            parent->insertChild(insert->hInsertAfter == TVI_FIRST ? 0 : parent->childCount(), item);
          }
        });
        return reinterpret_cast<LRESULT>(item);
      }
      case TVM_DELETEITEM:
        Quietly([&] {
          if (target == nullptr || reinterpret_cast<HTREEITEM>(target) == TVI_ROOT) {
            tree_->clear();
          } else {
            // Qt's item destructor takes the item out of the tree and deletes its children with
            // it.
            delete target;
          }
        });
        return TRUE;
      case TVM_EXPAND:
        if (target != nullptr) target->setExpanded((wParam & TVE_EXPAND) != 0);
        return TRUE;
      case TVM_GETCOUNT: {
        int total = 0;
        // The iterator visits items at every depth, including those under collapsed parents.
        for (QTreeWidgetItemIterator it(tree_); *it != nullptr; ++it) ++total;
        return total;
      }
      case TVM_SELECTITEM:
        Quietly([&] { tree_->setCurrentItem(target); });
        return TRUE;
      case TVM_GETNEXTITEM: {
        QTreeWidgetItem* found = nullptr;
        switch (wParam) {
          case TVGN_ROOT:
            found = tree_->topLevelItem(0);
            break;
          case TVGN_CARET:
            found = tree_->currentItem();
            break;
          case TVGN_CHILD:
            found = target != nullptr ? target->child(0) : tree_->topLevelItem(0);
            break;
          case TVGN_PARENT:
            found = target != nullptr ? target->parent() : nullptr;
            break;
          case TVGN_NEXT:
            if (target != nullptr) {
              QTreeWidgetItem* parent = target->parent();
              // The next sibling is found by position: for the last of three items at is 2, and
              // asking for index 3 gives null, which ends a caller's walk.
              const int at = parent != nullptr ? parent->indexOfChild(target) : tree_->indexOfTopLevelItem(target);
              found = parent != nullptr ? parent->child(at + 1) : tree_->topLevelItem(at + 1);
            }
            break;
          default:
            break;
        }
        return reinterpret_cast<LRESULT>(found);
      }
      case TVM_GETITEM: {
        auto* item = reinterpret_cast<TVITEM*>(lParam);
        if (item == nullptr || item->hItem == nullptr) return FALSE;
        auto* found = reinterpret_cast<QTreeWidgetItem*>(item->hItem);
        if ((item->mask & TVIF_TEXT) != 0 && item->pszText != nullptr && item->cchTextMax > 0) {
          CopyOut(found->text(0), item->pszText, static_cast<std::size_t>(item->cchTextMax));
        }
        if ((item->mask & TVIF_PARAM) != 0)
          item->lParam = static_cast<LPARAM>(found->data(0, kItemDataRole).toLongLong());
        // The real number of children, filled in whatever the mask asks for.
        item->cChildren = found->childCount();
        return TRUE;
      }
      default:
        return Control::WindowProc(message, wParam, lParam);
    }
  }

 private:
  // Tells the parent of each key before the tree acts on it.
  class KeyWatch final : public QObject {
   public:
    explicit KeyWatch(TreeView& tree) : tree_(tree) {}

   protected:
    // Each path returns false, so the tree still handles the key after the notification.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
      if (event->type() != QEvent::KeyPress) return false;
      const UINT key = detail::VirtualKeyOf(static_cast<QKeyEvent*>(event)->key());
      if (key == 0) return false;
      NMTVKEYDOWN info{};
      info.hdr.code = TVN_KEYDOWN;
      info.wVKey = static_cast<WORD>(key);
      tree_.Notify(info.hdr);
      return false;
    }

   private:
    TreeView& tree_;
  };

  // Not owned here; it points at the widget that the constructor put into made_.
  QTreeWidget* tree_;
  KeyWatch keys_{*this};
};
}  // namespace

std::unique_ptr<Window> MakeTreeView(const ControlTemplate& control, HWND parent, const RECT& pixels) {
  return Make<TreeView>(control, parent, pixels);
}

}  // namespace zun::ui::detail
