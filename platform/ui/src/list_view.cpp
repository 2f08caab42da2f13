// List views in report mode and the image lists they draw pictures from.
#include "control_base.h"
#include "ui/resources.h"

#include <QCursor>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPixmap>
#include <QTreeWidget>
#include <algorithm>
#include <mutex>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zun::ui::detail {
namespace {

// Image lists.
struct ImageListData {
  // The size of one picture: strips are cut into pieces of it and icons are scaled to it.
  QSize size;
  // The position in here is the image number that items carry in iImage.
  std::vector<QPixmap> images;
};

std::mutex image_lists_mutex;
// The handles that are live now. The set is allocated once and not deleted, so it can still be
// used while other statics are destroyed. Callers hold image_lists_mutex while they touch it.
std::unordered_set<ImageListData*>& ImageLists() {
  static auto* lists = new std::unordered_set<ImageListData*>;
  return *lists;
}

// Looks the handle up by its address alone and does not read through it first, so null or an
// unknown handle gives null instead of a bad access.
ImageListData* FindImageList(HIMAGELIST list) {
  std::lock_guard lock(image_lists_mutex);
  auto* data = reinterpret_cast<ImageListData*>(list);
  return ImageLists().contains(data) ? data : nullptr;
}

// A report-mode list view on a QTreeWidget whose top-level items are the rows. WindowProc turns
// list view messages into calls on the tree, and the tree's signals go back to the parent as
// notifications. Mouse presses are recorded by PressWatch before the tree acts on them, because
// the click handlers need to know what was selected earlier. Changes of rows and their state made
// by messages run inside Quietly, and the handler for the current item sends nothing while quiet_
// is set.
class ListView final : public Control {
 public:
  explicit ListView(const ControlTemplate& control) : Control(control) {
    auto tree = std::make_unique<QTreeWidget>();
    tree->setRootIsDecorated(false);
    tree->setUniformRowHeights(true);
    tree->setColumnCount(0);
    tree->setHeaderLabels({});
    tree->setSelectionMode((control.style & LVS_SINGLESEL) != 0 ? QAbstractItemView::SingleSelection
                                                                : QAbstractItemView::ExtendedSelection);
    // Without tracking, Qt emits itemEntered only while a button is down, and hot_ would not
    // follow the pointer.
    tree->setMouseTracking(true);
    // The item that loses the focus is reported first, then the one that gains it. Either can be
    // null, for instance when the first row becomes current or the last one goes. Qt gives no
    // earlier state, so the old one is worked out: the loser had LVIS_FOCUSED, the gainer is taken
    // to have had neither bit.
    QObject::connect(tree.get(), &QTreeWidget::currentItemChanged,
                     [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
                       if (quiet_) return;
                       if (before != nullptr)
                         ItemChanged(before, StateOf(before) & ~LVIS_FOCUSED, StateOf(before) | LVIS_FOCUSED);
                       if (now != nullptr)
                         ItemChanged(now, StateOf(now), StateOf(now) & ~(LVIS_FOCUSED | LVIS_SELECTED));
                     });
    QObject::connect(tree.get(), &QTreeWidget::itemClicked, [this](QTreeWidgetItem* item, int column) {
      // The parent gets NM_CLICK before any activation that the same click causes.
      Activate(item, column, NM_CLICK);
      // With LVS_EX_TWOCLICKACTIVATE a click on an item that was already selected opens it;
      // with LVS_EX_ONECLICKACTIVATE any click does.
      if (item == press_.item && !press_.activated &&
          ((extended_ & LVS_EX_ONECLICKACTIVATE) != 0 ||
           ((extended_ & LVS_EX_TWOCLICKACTIVATE) != 0 && press_.was_selected))) {
        // Set before the notification goes out, so a double click that arrives while the parent is
        // still handling it finds the item already opened.
        press_.activated = true;
        Activate(item, column, LVN_ITEMACTIVATE);
      }
    });
    QObject::connect(tree.get(), &QTreeWidget::itemDoubleClicked, [this](QTreeWidgetItem* item, int column) {
      // NM_DBLCLK goes out in any case; only the activation is held back. For example, with
      // LVS_EX_ONECLICKACTIVATE the first click opens the item and sets activated. The second
      // press arrives as a double click event, which PressWatch does not record, so activated is
      // still true here.
      Activate(item, column, NM_DBLCLK);
      // A double click opens the item unless a click already did.
      if (press_.activated) return;
      press_.activated = true;
      Activate(item, column, LVN_ITEMACTIVATE);
    });
    // The viewport receives the mouse events, not the tree itself, so the filter has to sit there.
    tree->viewport()->installEventFilter(&presses_);
    QObject::connect(tree.get(), &QTreeWidget::itemEntered,
                     [this](QTreeWidgetItem* item) { hot_ = tree_->indexOfTopLevelItem(item); });
    QObject::connect(tree->header(), &QHeaderView::sectionClicked, [this](int column) {
      NMLISTVIEW info{};
      info.hdr.code = LVN_COLUMNCLICK;
      // No row is involved in a header click; the column alone tells the parent what to sort by.
      info.iItem = -1;
      info.iSubItem = column;
      Notify(info.hdr);
    });
    if ((control.style & LVS_NOSORTHEADER) != 0) tree->header()->setSectionsClickable(false);
    // made_ owns the widget and tree_ only points to it, so the pointer is taken before the move
    // empties the local one.
    tree_ = tree.get();
    made_ = std::move(tree);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Counted before the message changes anything: the cases check their ranges against the old
    // number of rows.
    const int count = tree_->topLevelItemCount();
    // Many messages carry a row or column in wParam. The signed cast keeps a -1 as -1, which
    // LVM_GETNEXTITEM and LVM_SETITEMSTATE give a meaning of their own.
    const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
    switch (message) {
      case LVM_INSERTCOLUMN: {
        const auto* column = reinterpret_cast<const LVCOLUMN*>(lParam);
        if (column == nullptr) return -1;
        // A position past the end appends: with 3 columns, 9 becomes 3, and that is the index
        // returned.
        const int at = std::clamp(index, 0, tree_->columnCount());
        // The tree has no call to insert a column, so the labels are collected, the new one is put
        // in and the whole header is set again.
        QStringList labels;
        for (int i = 0; i < tree_->columnCount(); ++i) labels << tree_->headerItem()->text(i);
        labels.insert(at, (column->mask & LVCF_TEXT) != 0 && column->pszText != nullptr
                              ? QString::fromUtf8(column->pszText)
                              : QString());
        tree_->setColumnCount(static_cast<int>(labels.size()));
        tree_->setHeaderLabels(labels);
        if ((column->mask & LVCF_WIDTH) != 0) tree_->setColumnWidth(at, column->cx);
        if ((column->mask & LVCF_FMT) != 0) {
          const Qt::Alignment align = column->fmt == LVCFMT_RIGHT    ? Qt::AlignRight
                                      : column->fmt == LVCFMT_CENTER ? Qt::AlignHCenter
                                                                     : Qt::AlignLeft;
          // Columns that have had no format so far are filled in as left-aligned.
          alignments_.resize(static_cast<std::size_t>(tree_->columnCount()), Qt::AlignLeft);
          alignments_[static_cast<std::size_t>(at)] = align;
        }
        return at;
      }
      case LVM_DELETECOLUMN:
        if (index < 0 || index >= tree_->columnCount()) return FALSE;
        {
          QStringList labels;
          for (int i = 0; i < tree_->columnCount(); ++i) {
            if (i != index) labels << tree_->headerItem()->text(i);
          }
          // Shifts the texts right of the deleted column one place left: with A, B, C and index 1,
          // cell 1 takes C. This has to come before the column count shrinks, since it still reads
          // the last column.
          for (int i = 0; i < count; ++i) {
            QTreeWidgetItem* item = tree_->topLevelItem(i);
            for (int c = index; c + 1 < tree_->columnCount(); ++c) item->setText(c, item->text(c + 1));
          }
          tree_->setColumnCount(static_cast<int>(labels.size()));
          tree_->setHeaderLabels(labels);
        }
        return TRUE;
      case LVM_SETCOLUMNWIDTH:
        tree_->setColumnWidth(index, static_cast<int>(lParam));
        return TRUE;
      case LVM_GETCOLUMNWIDTH:
        return tree_->columnWidth(index);
      case LVM_INSERTITEM: {
        const auto* item = reinterpret_cast<const LVITEM*>(lParam);
        if (item == nullptr) return -1;
        // A position beyond the end appends: with 3 rows, 100 becomes 3. The clamped value is also
        // what SetItem and the caller get.
        const int at = std::clamp(item->iItem, 0, count);
        auto* row = new QTreeWidgetItem;
        // The tree keeps alignment per cell, so a new row has to be given that of its columns.
        // alignments_ can be shorter than the column count; the cells beyond it keep Qt's default.
        for (std::size_t c = 0; c < alignments_.size(); ++c) row->setTextAlignment(static_cast<int>(c), alignments_[c]);
        Quietly([&] { tree_->insertTopLevelItem(at, row); });
        // The row goes in empty and SetItem fills it through a copy, so text, picture, data and
        // state follow the same rules as LVM_SETITEM. Column 0 is forced, whatever the caller's
        // iSubItem says.
        LVITEM rest = *item;
        rest.iItem = at;
        rest.iSubItem = 0;
        SetItem(rest);
        return at;
      }
      case LVM_SETITEM:
      case LVM_SETITEMTEXT: {
        auto* item = reinterpret_cast<LVITEM*>(lParam);
        if (item == nullptr) return FALSE;
        LVITEM change = *item;
        // LVM_SETITEMTEXT names the row in wParam and sets text only, so iItem and mask are
        // overwritten. Working on a copy leaves the caller's structure as it was.
        if (message == LVM_SETITEMTEXT) {
          change.iItem = index;
          change.mask = LVIF_TEXT;
        }
        return SetItem(change) ? TRUE : FALSE;
      }
      case LVM_GETITEM:
      case LVM_GETITEMTEXT: {
        auto* item = reinterpret_cast<LVITEM*>(lParam);
        // The row comes from wParam for LVM_GETITEMTEXT and from the structure for LVM_GETITEM. A
        // null structure gives -1 there and is turned away by the next line.
        const int row = message == LVM_GETITEMTEXT ? index : item != nullptr ? item->iItem : -1;
        if (item == nullptr || row < 0 || row >= count) return message == LVM_GETITEMTEXT ? 0 : FALSE;
        QTreeWidgetItem* found = tree_->topLevelItem(row);
        const UINT mask = message == LVM_GETITEMTEXT ? LVIF_TEXT : item->mask;
        LRESULT copied = 0;
        if ((mask & LVIF_TEXT) != 0 && item->pszText != nullptr && item->cchTextMax > 0) {
          copied = CopyOut(found->text(item->iSubItem), item->pszText, static_cast<std::size_t>(item->cchTextMax));
        }
        // The program's value belongs to the whole row and is kept in column 0, whichever sub-item
        // is asked for.
        if ((mask & LVIF_PARAM) != 0) item->lParam = static_cast<LPARAM>(found->data(0, kItemDataRole).toLongLong());
        // The image number is kept per column under the next role. A cell that was never given one
        // reads as 0.
        if ((mask & LVIF_IMAGE) != 0) item->iImage = found->data(item->iSubItem, kItemDataRole + 1).toInt();
        if ((mask & LVIF_STATE) != 0) item->state = StateOf(found) & item->stateMask;
        return message == LVM_GETITEMTEXT ? copied : TRUE;
      }
      case LVM_GETITEMCOUNT:
        return count;
      case LVM_DELETEITEM:
        if (index < 0 || index >= count) return FALSE;
        // Taking the item out hands it over to the caller, so it has to be deleted here. This can
        // move the current item, hence Quietly.
        Quietly([&] { delete tree_->takeTopLevelItem(index); });
        return TRUE;
      case LVM_DELETEALLITEMS:
        Quietly([&] { tree_->clear(); });
        return TRUE;
      case LVM_GETNEXTITEM: {
        const UINT flags = static_cast<UINT>(lParam);
        // The search starts after the given row: -1 begins at row 0, and 4 begins at row 5.
        // Without a selected or focused flag the next row is the answer.
        for (int row = std::max(index + 1, 0); row < count; ++row) {
          const UINT state = StateOf(tree_->topLevelItem(row));
          const bool wanted = (flags & (LVNI_SELECTED | LVNI_FOCUSED)) == 0 ||
                              ((flags & LVNI_SELECTED) != 0 && (state & LVIS_SELECTED) != 0) ||
                              ((flags & LVNI_FOCUSED) != 0 && (state & LVIS_FOCUSED) != 0);
          if (wanted) return row;
        }
        return -1;
      }
      case LVM_GETSELECTEDCOUNT:
        return static_cast<LRESULT>(tree_->selectedItems().size());
      case LVM_SETITEMSTATE: {
        const auto* item = reinterpret_cast<const LVITEM*>(lParam);
        if (item == nullptr) return FALSE;
        Quietly([&] {
          // A negative index means every row. Otherwise the range holds one row, or none when the
          // index is past the end: with 5 rows, 2 covers only row 2, and 7 gives an empty range.
          for (int row = index < 0 ? 0 : index; row < (index < 0 ? count : std::min(index + 1, count)); ++row) {
            QTreeWidgetItem* found = tree_->topLevelItem(row);
            if ((item->stateMask & LVIS_SELECTED) != 0) found->setSelected((item->state & LVIS_SELECTED) != 0);
            if ((item->stateMask & LVIS_FOCUSED) != 0 && (item->state & LVIS_FOCUSED) != 0) {
              // NoUpdate moves the focus alone; a plain setCurrentItem would change the selection
              // as well.
              tree_->setCurrentItem(found, 0, QItemSelectionModel::NoUpdate);
            }
          }
        });
        return TRUE;
      }
      case LVM_GETITEMSTATE:
        if (index < 0 || index >= count) return 0;
        return static_cast<LRESULT>(StateOf(tree_->topLevelItem(index)) & static_cast<UINT>(lParam));
      case LVM_ENSUREVISIBLE:
        if (index < 0 || index >= count) return FALSE;
        tree_->scrollToItem(tree_->topLevelItem(index));
        return TRUE;
      case LVM_GETTOPINDEX: {
        // Point (0, 0) is the viewport's top left corner, just below the header. An empty list has
        // no item there and answers 0.
        QTreeWidgetItem* top = tree_->itemAt(0, 0);
        return top != nullptr ? tree_->indexOfTopLevelItem(top) : 0;
      }
      case LVM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (rect == nullptr || index < 0 || index >= count) return FALSE;
        QRect row = tree_->visualItemRect(tree_->topLevelItem(index));
        // From the viewport's coordinates to the control's client area.
        row.translate(tree_->viewport()->mapTo(tree_, QPoint(0, 0)));
        // The rectangle covers the columns in full even if the tree reports a narrower row:
        // columns of 100 and 80 with a row 150 wide give 180. Right and bottom are left plus width
        // and top plus height, so they lie just outside the row, as a RECT expects.
        int width = 0;
        for (int c = 0; c < tree_->columnCount(); ++c) width += tree_->columnWidth(c);
        *rect = RECT{row.left(), row.top(), row.left() + std::max(width, row.width()), row.top() + row.height()};
        return TRUE;
      }
      case LVM_HITTEST: {
        auto* hit = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (hit == nullptr) return -1;
        // The reverse of the step in LVM_GETITEMRECT: the point comes in client coordinates, while
        // itemAt and columnAt want the viewport's.
        const QPoint in_view = tree_->viewport()->mapFrom(tree_, QPoint(hit->pt.x, hit->pt.y));
        QTreeWidgetItem* found = tree_->itemAt(in_view);
        hit->iItem = found != nullptr ? tree_->indexOfTopLevelItem(found) : -1;
        hit->iSubItem = found != nullptr ? tree_->columnAt(in_view.x()) : 0;
        hit->flags = found != nullptr ? LVHT_ONITEM : LVHT_NOWHERE;
        return hit->iItem;
      }
      case LVM_SETHOTITEM:
        return std::exchange(hot_, index);
      case LVM_GETHOTITEM:
        return hot_;
      case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        // A mask of 0 means all bits. Otherwise only the masked bits change: a style of 5 with
        // mask 6 and value 2 keeps bit 1, clears bit 4, sets bit 2 and becomes 3. The caller gets
        // the earlier style back.
        const DWORD mask = static_cast<DWORD>(wParam) != 0 ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        const DWORD previous = extended_;
        extended_ = (extended_ & ~mask) | (static_cast<DWORD>(lParam) & mask);
        tree_->setAllColumnsShowFocus((extended_ & LVS_EX_FULLROWSELECT) != 0);
        return previous;
      }
      case LVM_SETIMAGELIST:
        // Only the handle is stored. SetItem looks pictures up when an item is set, so the list
        // has to be in place before the items that use it.
        return reinterpret_cast<LRESULT>(std::exchange(images_, reinterpret_cast<HIMAGELIST>(lParam)));
      default:
        return Control::WindowProc(message, wParam, lParam);
    }
  }

 private:
  // The focused row is Qt's current item, so at most one row has LVIS_FOCUSED, and it need not be
  // selected.
  UINT StateOf(QTreeWidgetItem* item) const {
    UINT state = 0;
    if (item->isSelected()) state |= LVIS_SELECTED;
    if (tree_->currentItem() == item) state |= LVIS_FOCUSED;
    return state;
  }

  // Shared by LVM_INSERTITEM, LVM_SETITEM and LVM_SETITEMTEXT. Only the parts named in mask are
  // touched, so a change of text leaves picture and data alone. It fails only when the row does
  // not exist.
  bool SetItem(const LVITEM& item) {
    if (item.iItem < 0 || item.iItem >= tree_->topLevelItemCount()) return false;
    QTreeWidgetItem* row = tree_->topLevelItem(item.iItem);
    if ((item.mask & LVIF_TEXT) != 0) {
      row->setText(item.iSubItem, item.pszText != nullptr ? QString::fromUtf8(item.pszText) : QString());
    }
    if ((item.mask & LVIF_PARAM) != 0 && item.iSubItem == 0)
      row->setData(0, kItemDataRole, static_cast<qlonglong>(item.lParam));
    // A sub-item has a picture of its own only with LVS_EX_SUBITEMIMAGES.
    if ((item.mask & LVIF_IMAGE) != 0 && (item.iSubItem == 0 || (extended_ & LVS_EX_SUBITEMIMAGES) != 0)) {
      // The number is stored even when no picture is found for it, so LVM_GETITEM returns what was
      // set.
      row->setData(item.iSubItem, kItemDataRole + 1, item.iImage);
      if (ImageListData* images = FindImageList(images_);
          images != nullptr && item.iImage >= 0 && item.iImage < static_cast<int>(images->images.size())) {
        row->setIcon(item.iSubItem, QIcon(images->images[static_cast<std::size_t>(item.iImage)]));
        tree_->setIconSize(images->size);
      } else {
        // A negative number, one past the end of the list or a missing list takes the earlier
        // picture away.
        row->setIcon(item.iSubItem, QIcon());
      }
    }
    if ((item.mask & LVIF_STATE) != 0) {
      Quietly([&] {
        if ((item.stateMask & LVIS_SELECTED) != 0) row->setSelected((item.state & LVIS_SELECTED) != 0);
        if ((item.stateMask & LVIS_FOCUSED) != 0 && (item.state & LVIS_FOCUSED) != 0) {
          tree_->setCurrentItem(row, 0, QItemSelectionModel::NoUpdate);
        }
      });
    }
    return true;
  }

  void ItemChanged(QTreeWidgetItem* item, UINT new_state, UINT old_state) {
    NMLISTVIEW info{};
    info.hdr.code = LVN_ITEMCHANGED;
    info.iItem = tree_->indexOfTopLevelItem(item);
    info.uNewState = new_state;
    info.uOldState = old_state;
    info.uChanged = LVIF_STATE;
    info.lParam = static_cast<LPARAM>(item->data(0, kItemDataRole).toLongLong());
    Notify(info.hdr);
  }

  // Builds the notification for clicks, double clicks, activations and the right button, which
  // differ only in their code. The point is where the cursor is at the time of sending, in the
  // coordinates that LVM_HITTEST takes. A null item is reported as row -1.
  void Activate(QTreeWidgetItem* item, int column, UINT code) {
    NMITEMACTIVATE info{};
    info.hdr.code = code;
    info.iItem = item != nullptr ? tree_->indexOfTopLevelItem(item) : -1;
    info.iSubItem = column;
    const QPoint cursor = tree_->mapFromGlobal(QCursor::pos());
    info.ptAction = POINT{cursor.x(), cursor.y()};
    Notify(info.hdr);
  }

  // What a press of the mouse found: the item under it, whether it was selected before,
  // and whether this press (or double click) has opened it.
  struct Press {
    // Only compared with the clicked item and not read through, so it does no harm if the row has
    // been deleted since.
    QTreeWidgetItem* item = nullptr;
    bool was_selected = false;
    bool activated = false;
  };
  class PressWatch final : public QObject {
   public:
    explicit PressWatch(ListView& view) : view_(view) {}

   protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
      if (event->type() == QEvent::MouseButtonPress) {
        // The filter runs before the tree handles the press. isSelected therefore still tells the
        // state from before this click, which LVS_EX_TWOCLICKACTIVATE depends on. Each new press
        // also starts with activated false.
        QTreeWidgetItem* item = view_.tree_->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        view_.press_ = Press{item, item != nullptr && item->isSelected(), false};
      }
      // The right button tells the parent when it is let go, with the item under it (-1 where
      // there is none); the press has already selected that item.
      if (event->type() == QEvent::MouseButtonRelease &&
          static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        view_.Activate(view_.tree_->itemAt(at), view_.tree_->columnAt(at.x()), NM_RCLICK);
      }
      // The events are only watched: returning true would keep them from the tree, and nothing
      // would be selected or clicked.
      return false;
    }

   private:
    ListView& view_;
  };

  QTreeWidget* tree_;
  Press press_;
  PressWatch presses_{*this};
  // One entry for each column up to the last that needed one; it is applied to rows as they are
  // inserted.
  std::vector<Qt::Alignment> alignments_;
  HIMAGELIST images_ = nullptr;
  DWORD extended_ = 0;
  // The row the pointer entered last or that LVM_SETHOTITEM set; -1 before either happens.
  int hot_ = -1;
};
}  // namespace

std::unique_ptr<Window> MakeListView(const ControlTemplate& control, HWND parent, const RECT& pixels) {
  return Make<ListView>(control, parent, pixels);
}

}  // namespace zun::ui::detail

// The handle is the address of the new data. It has to be entered in the set, or FindImageList
// would not accept it. A size of zero or less gives no list.
HIMAGELIST ImageList_Create(int width, int height, UINT /*flags*/, int /*initial*/, int /*grow*/) {
  if (width <= 0 || height <= 0) return nullptr;
  auto* list = new zun::ui::detail::ImageListData{QSize(width, height), {}};
  std::lock_guard lock(zun::ui::detail::image_lists_mutex);
  zun::ui::detail::ImageLists().insert(list);
  return reinterpret_cast<HIMAGELIST>(list);
}

int ImageList_Add(HIMAGELIST list, HBITMAP bitmap, HBITMAP /*mask*/) {
  auto* data = zun::ui::detail::FindImageList(list);
  if (data == nullptr) return -1;
  const QImage image = zun::ui::ImageOf(bitmap);
  if (image.isNull()) return -1;
  const int first = static_cast<int>(data->images.size());
  // Cuts the bitmap into pictures from left to right and drops a remainder too narrow for one: 70
  // pixels at a width of 16 give 4 pictures, at 0, 16, 32 and 48, and the last 6 pixels are left
  // out. The caller gets the number of the first.
  for (int x = 0; x + data->size.width() <= image.width(); x += data->size.width()) {
    data->images.push_back(QPixmap::fromImage(image.copy(x, 0, data->size.width(), data->size.height())));
  }
  return first;
}

int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
  auto* data = zun::ui::detail::FindImageList(list);
  if (data == nullptr) return -1;
  const QImage image = zun::ui::ImageOf(icon);
  if (image.isNull()) return -1;
  // Stretched to exactly the list's size, even if that changes the icon's proportions.
  data->images.push_back(QPixmap::fromImage(image.scaled(data->size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  return static_cast<int>(data->images.size()) - 1;
}

int ImageList_GetImageCount(HIMAGELIST list) {
  auto* data = zun::ui::detail::FindImageList(list);
  return data == nullptr ? 0 : static_cast<int>(data->images.size());
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  auto* data = reinterpret_cast<zun::ui::detail::ImageListData*>(list);
  {
    std::lock_guard lock(zun::ui::detail::image_lists_mutex);
    // Erasing decides whether the handle is live, so an unknown one is refused before it is read.
    // The data is deleted only after it has left the set, when FindImageList can no longer find
    // it.
    if (!zun::ui::detail::ImageLists().erase(data)) return FALSE;
  }
  delete data;
  return TRUE;
}
