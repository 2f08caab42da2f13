// List boxes and combo boxes.
#include "control_base.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <algorithm>
#include <functional>

namespace zun::ui::detail {
namespace {

// A single-selection list box on a QListWidget. WindowProc answers the LB_ messages with calls on
// the list, and the user's selections and double clicks go to the parent as commands. Messages
// that insert, remove or select rows do so inside Quietly.
class ListBox final : public Control {
 public:
  explicit ListBox(const ControlTemplate& control) : Control(control) {
    auto list = std::make_unique<QListWidget>();
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Read once when the control is made: without LBS_NOTIFY the parent hears neither of
    // selections nor of double clicks.
    const bool notify = (control.style & LBS_NOTIFY) != 0;
    QObject::connect(list.get(), &QListWidget::currentRowChanged, [this, notify] {
      if (notify) Command(LBN_SELCHANGE);
    });
    QObject::connect(list.get(), &QListWidget::itemDoubleClicked, [this, notify] {
      if (notify) Command(LBN_DBLCLK);
    });
    list_ = list.get();
    made_ = std::move(list);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    const int count = list_->count();
    const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
    switch (message) {
      case LB_ADDSTRING:
      case LB_INSERTSTRING: {
        // An added string goes to the end, and so does one inserted at a negative index or past
        // the end.
        int at = message == LB_ADDSTRING || index < 0 || index > count ? count : index;
        const QString text = TextOf(lParam);
        if (message == LB_ADDSTRING && (style_ & LBS_SORT) != 0) {
          // Finds the first entry that sorts after the new text, which relies on the list being in
          // order already. Equal texts go behind those present: adding "pear" to "apple", "Pear"
          // gives 2. LB_INSERTSTRING keeps its position even in a sorted list.
          at = 0;
          while (at < count && QString::compare(list_->item(at)->text(), text, Qt::CaseInsensitive) <= 0) ++at;
        }
        Quietly([&] { list_->insertItem(at, text); });
        return at;
      }
      case LB_DELETESTRING:
        if (index < 0 || index >= count) return LB_ERR;
        Quietly([&] { delete list_->takeItem(index); });
        return list_->count();
      case LB_RESETCONTENT:
        Quietly([&] { list_->clear(); });
        return 0;
      case LB_GETCOUNT:
        return count;
      case LB_GETCURSEL:
        // Qt can have a current row that is not selected, so both are required before a row is
        // reported.
        return list_->currentItem() != nullptr && list_->currentItem()->isSelected() ? list_->currentRow() : LB_ERR;
      case LB_SETCURSEL:
        Quietly([&] {
          // An index outside the list, such as -1, clears the selection. The answer is then LB_ERR
          // although the clearing was done.
          if (index < 0 || index >= count) {
            list_->setCurrentRow(-1);
            list_->clearSelection();
          } else {
            list_->setCurrentRow(index);
          }
        });
        return index < 0 || index >= count ? LB_ERR : index;
      case LB_GETTEXT:
        if (index < 0 || index >= count) return LB_ERR;
        // The message carries no buffer size, so the limit passed is only the largest signed
        // value. The caller's buffer has to be large enough; LB_GETTEXTLEN gives the length.
        return CopyOut(list_->item(index)->text(), reinterpret_cast<LPSTR>(lParam), static_cast<std::size_t>(-1) >> 1);
      case LB_GETTEXTLEN:
        if (index < 0 || index >= count) return LB_ERR;
        // Counts UTF-8 bytes, not characters: "é" counts as 2.
        return static_cast<LRESULT>(list_->item(index)->text().toUtf8().size());
      case LB_GETITEMDATA:
        if (index < 0 || index >= count) return LB_ERR;
        return static_cast<LRESULT>(list_->item(index)->data(kItemDataRole).toLongLong());
      case LB_SETITEMDATA:
        if (index < 0 || index >= count) return LB_ERR;
        list_->item(index)->setData(kItemDataRole, static_cast<qlonglong>(lParam));
        return TRUE;
      case LB_SETTOPINDEX:
        if (index < 0 || index >= count) return LB_ERR;
        list_->scrollToItem(list_->item(index), QAbstractItemView::PositionAtTop);
        return 0;
      case LB_FINDSTRINGEXACT: {
        const QString text = TextOf(lParam);
        for (int i = 0; i < count; ++i) {
          // Starts after the given index and wraps round, so that row is tried last: with 4 rows
          // and index 2 the order is 3, 0, 1, 2. With -1 it starts at row 0. An empty list does
          // not enter the loop, so there is no division by zero.
          const int at = (std::max(index, -1) + 1 + i) % count;
          if (QString::compare(list_->item(at)->text(), text, Qt::CaseInsensitive) == 0) return at;
        }
        return LB_ERR;
      }
      default:
        return Control::WindowProc(message, wParam, lParam);
    }
  }
  UINT ColourMessage() const override { return WM_CTLCOLORLISTBOX; }

 private:
  QListWidget* list_;
};

// A combo box that tells when its list opens and closes.
class DropDownCombo final : public QComboBox {
 public:
  // Called with true on opening and false on closing; it may be left empty.
  std::function<void(bool)> dropped;
  bool Dropped() const { return dropped_; }

  void showPopup() override {
    // The parent hears of the list before it shows, so it can fill it.
    Drop(true);
    QComboBox::showPopup();
  }
  void hidePopup() override {
    QComboBox::hidePopup();
    Drop(false);
  }

 private:
  void Drop(bool down) {
    // Reports only real changes, so hiding a list that is not open tells the parent nothing. The
    // new state is stored before the callback, so a parent that sends CB_GETDROPPEDSTATE from its
    // handler gets the right answer.
    if (dropped_ == down) return;
    dropped_ = down;
    if (dropped) dropped(down);
  }
  bool dropped_ = false;
};

// A combo box on DropDownCombo, editable or not by its style. It differs from ListBox in that text
// messages are tried first and in that it tells the parent when the list opens and closes.
class ComboBox final : public Control {
 public:
  explicit ComboBox(const ControlTemplate& control) : Control(control) {
    auto combo = std::make_unique<DropDownCombo>();
    combo->dropped = [this](bool down) { Command(down ? CBN_DROPDOWN : CBN_CLOSEUP); };
    // The low two bits are a number for the kind, not separate flags, so they are compared as a
    // whole.
    const DWORD kind = control.style & 0x3;
    combo->setEditable(kind == CBS_DROPDOWN || kind == CBS_SIMPLE);
    // Otherwise Qt would add typed text to the list when Enter is pressed.
    combo->setInsertPolicy(QComboBox::NoInsert);
    // Qt emits activated only for the user's choice, so CB_SETCURSEL sends no CBN_SELCHANGE. In
    // the same way textEdited below leaves out text set by the program.
    QObject::connect(combo.get(), &QComboBox::activated, [this] { Command(CBN_SELCHANGE); });
    // Qt has no line edit to connect to unless the box is editable.
    if (combo->isEditable()) {
      QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, [this] { Command(CBN_EDITCHANGE); });
    }
    combo_ = combo.get();
    made_ = std::move(combo);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (auto text = TextMessage(message, wParam, lParam, combo_->currentText(), [&](const QString& t) {
          if (combo_->isEditable()) {
            combo_->setEditText(t);
          } else {
            // Without an edit field, setting the text selects the entry that equals it, ignoring
            // case. If there is none, findText gives -1 and the selection is cleared.
            combo_->setCurrentIndex(combo_->findText(t, Qt::MatchFixedString));
          }
        })) {
      return *text;
    }
    const int count = combo_->count();
    const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
    switch (message) {
      case CB_ADDSTRING:
      case CB_INSERTSTRING: {
        int at = message == CB_ADDSTRING || index < 0 || index > count ? count : index;
        const QString text = TextOf(lParam);
        if (message == CB_ADDSTRING && (style_ & CBS_SORT) != 0) {
          at = 0;
          while (at < count && QString::compare(combo_->itemText(at), text, Qt::CaseInsensitive) <= 0) ++at;
        }
        Quietly([&] {
          // Qt makes the first entry put into an empty box current, so the index from before the
          // insertion is needed to undo that.
          const int current = combo_->currentIndex();
          combo_->insertItem(at, text);
          // A drop-down list shows no selection until one is set.
          if (current < 0) combo_->setCurrentIndex(-1);
        });
        return at;
      }
      case CB_DELETESTRING:
        if (index < 0 || index >= count) return CB_ERR;
        combo_->removeItem(index);
        return combo_->count();
      case CB_RESETCONTENT:
        combo_->clear();
        return 0;
      case CB_GETCOUNT:
        return count;
      case CB_GETCURSEL:
        return combo_->currentIndex() < 0 ? CB_ERR : combo_->currentIndex();
      case CB_SETCURSEL:
        combo_->setCurrentIndex(index < 0 || index >= count ? -1 : index);
        return index < 0 || index >= count ? CB_ERR : index;
      case CB_GETLBTEXT:
        if (index < 0 || index >= count) return CB_ERR;
        return CopyOut(combo_->itemText(index), reinterpret_cast<LPSTR>(lParam), static_cast<std::size_t>(-1) >> 1);
      case CB_GETLBTEXTLEN:
        if (index < 0 || index >= count) return CB_ERR;
        return static_cast<LRESULT>(combo_->itemText(index).toUtf8().size());
      case CB_GETITEMDATA:
        if (index < 0 || index >= count) return CB_ERR;
        return static_cast<LRESULT>(combo_->itemData(index, kItemDataRole).toLongLong());
      case CB_SETITEMDATA:
        if (index < 0 || index >= count) return CB_ERR;
        combo_->setItemData(index, static_cast<qlonglong>(lParam), kItemDataRole);
        return TRUE;
      case CB_FINDSTRINGEXACT:
      case CB_SELECTSTRING: {
        const QString text = TextOf(lParam);
        for (int i = 0; i < count; ++i) {
          // The search wraps round from the entry after the given index, as in LB_FINDSTRINGEXACT.
          // CB_SELECTSTRING is content with a beginning and selects what it finds: "app" finds
          // "Apple" there, but not with CB_FINDSTRINGEXACT.
          const int at = (std::max(index, -1) + 1 + i) % count;
          const bool match = message == CB_FINDSTRINGEXACT
                                 ? QString::compare(combo_->itemText(at), text, Qt::CaseInsensitive) == 0
                                 : combo_->itemText(at).startsWith(text, Qt::CaseInsensitive);
          if (match) {
            if (message == CB_SELECTSTRING) combo_->setCurrentIndex(at);
            return at;
          }
        }
        return CB_ERR;
      }
      case CB_GETDROPPEDSTATE:
        return combo_->Dropped() ? TRUE : FALSE;
      case CB_SHOWDROPDOWN:
        if (wParam != FALSE) {
          combo_->showPopup();
        } else {
          combo_->hidePopup();
        }
        return TRUE;
      case CB_LIMITTEXT:
        // A limit of 0 stands for practically none. A box without an edit field ignores the
        // message but still answers TRUE.
        if (combo_->isEditable()) combo_->lineEdit()->setMaxLength(wParam == 0 ? 0x7FFFFFFE : static_cast<int>(wParam));
        return TRUE;
      default:
        return Control::WindowProc(message, wParam, lParam);
    }
  }
  UINT ColourMessage() const override { return combo_->isEditable() ? WM_CTLCOLOREDIT : 0; }

 private:
  DropDownCombo* combo_;
};
}  // namespace

std::unique_ptr<Window> MakeListBox(const ControlTemplate& control, HWND parent, const RECT& pixels) {
  return Make<ListBox>(control, parent, pixels);
}

std::unique_ptr<Window> MakeComboBox(const ControlTemplate& control, HWND parent, const RECT& pixels) {
  // A drop-down's height in a template includes its open list.
  RECT closed = pixels;
  // The height is cut to what a closed box wants: 200 in the template with a hint of 25 gives 25,
  // while a template height of 20 stays 20.
  closed.bottom = std::min<LONG>(pixels.bottom, pixels.top + QComboBox().sizeHint().height());
  return Make<ComboBox>(control, parent, closed);
}

}  // namespace zun::ui::detail
