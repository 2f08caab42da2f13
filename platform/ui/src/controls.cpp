// The controls on Qt widgets, each a window that answers its messages and notifies its
// parent of what the user does.
#include "ui/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>
#include <QTabBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <functional>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "ui/dialog.h"
#include "ui/resources.h"
#include "visible.h"

namespace zun::ui {
namespace {

constexpr char kRadioGroupProperty[] = "zun_radio_group";

// Copies `text` into a caller's buffer of `size` bytes; returns the bytes copied.
LRESULT CopyOut(const QString& text, LPSTR buffer, std::size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  const QByteArray bytes = text.toUtf8();
  std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(bytes.size()), size - 1);
  // Never cut a UTF-8 character in two.
  while (length > 0 && length < static_cast<std::size_t>(bytes.size()) && (bytes[static_cast<qsizetype>(length)] & 0xC0) == 0x80) {
    --length;
  }
  std::memcpy(buffer, bytes.constData(), length);
  buffer[length] = '\0';
  return static_cast<LRESULT>(length);
}

QString TextOf(LPARAM text) {
  return text == 0 ? QString() : QString::fromUtf8(reinterpret_cast<const char*>(text));
}

// The base of every control: its id, its widget, and the notifications to its parent.
class Control : public Window {
 public:
  explicit Control(const ControlTemplate& control) : id_(control.id), style_(control.style) {}
  ~Control() override {
    // What the widget says while it goes is not the user's doing.
    quiet_ = true;
    Destroy();
  }

  bool Make(const ControlTemplate& control, HWND parent, const RECT& pixels, std::unique_ptr<QWidget> widget) {
    widget_ = widget.get();
    WindowParams params;
    params.title = control.text;
    params.style = WS_CHILD | (control.visible ? WS_VISIBLE : 0) | (control.style & 0xFFFF0000u);
    params.parent = parent;
    params.id = control.id;
    params.x = pixels.left;
    params.y = pixels.top;
    params.width = pixels.right - pixels.left;
    params.height = pixels.bottom - pixels.top;
    return CreateWithWidget(params, std::move(widget));
  }

 protected:
  HWND Parent() const { return GetParent(Handle()); }
  void Command(WORD code) {
    if (quiet_) return;
    const detail::InputDelivery delivery;
    SendMessage(Parent(), WM_COMMAND, MAKEWPARAM(id_, code), reinterpret_cast<LPARAM>(Handle()));
  }
  LRESULT Notify(NMHDR& header) {
    const detail::InputDelivery delivery;
    header.hwndFrom = Handle();
    header.idFrom = static_cast<UINT_PTR>(id_);
    return SendMessage(Parent(), WM_NOTIFY, static_cast<WPARAM>(id_), reinterpret_cast<LPARAM>(&header));
  }
  LRESULT Notify(UINT code) {
    NMHDR header{nullptr, 0, code};
    return Notify(header);
  }
  // Runs a change the program asks for without telling the parent about it.
  template <class F>
  void Quietly(F&& change) {
    const bool was = quiet_;
    quiet_ = true;
    change();
    quiet_ = was;
  }
  // Text messages every control answers from its widget's text.
  std::optional<LRESULT> TextMessage(UINT message, WPARAM wParam, LPARAM lParam, const QString& text,
                                     const std::function<void(const QString&)>& set) {
    switch (message) {
      case WM_SETTEXT:
        set(TextOf(lParam));
        return TRUE;
      case WM_GETTEXT:
        return CopyOut(text, reinterpret_cast<LPSTR>(lParam), wParam);
      case WM_GETTEXTLENGTH:
        return static_cast<LRESULT>(text.toUtf8().size());
      default:
        return std::nullopt;
    }
  }

  const int id_;
  const DWORD style_;
  QWidget* widget_ = nullptr;
  bool quiet_ = false;
};

class Button final : public Control {
 public:
  Button(const ControlTemplate& control, bool is_default) : Control(control) {
    auto button = std::make_unique<QPushButton>(QString::fromStdString(control.text));
    button->setDefault(is_default);
    button->setAutoDefault(false);
    QObject::connect(button.get(), &QPushButton::clicked, [this] { Command(BN_CLICKED); });
    button_ = button.get();
    made_ = std::move(button);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (auto text = TextMessage(message, wParam, lParam, button_->text(), [&](const QString& t) { button_->setText(t); })) {
      return *text;
    }
    if (message == BM_CLICK) {
      button_->click();
      return 0;
    }
    if (message == WM_GETDLGCODE) return DLGC_BUTTON | (button_->isDefault() ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    return Control::WindowProc(message, wParam, lParam);
  }

 private:
  QPushButton* button_;
};

// Check boxes and radio buttons.
class CheckButton final : public Control {
 public:
  CheckButton(const ControlTemplate& control, bool radio, int group) : Control(control), radio_(radio) {
    std::unique_ptr<QAbstractButton> button;
    if (radio) {
      auto radio_button = std::make_unique<QRadioButton>(QString::fromStdString(control.text));
      radio_button->setAutoExclusive(false);
      radio_button->setProperty(kRadioGroupProperty, group);
      button = std::move(radio_button);
    } else {
      button = std::make_unique<QCheckBox>(QString::fromStdString(control.text));
    }
    const bool automatic = radio ? (control.style & 0x0F) != BS_RADIOBUTTON : (control.style & 0x0F) != BS_CHECKBOX;
    button->setCheckable(true);
    QObject::connect(button.get(), &QAbstractButton::clicked, [this, automatic](bool checked) {
      if (!automatic) {
        // The program decides: undo Qt's toggle.
        Quietly([&] { button_->setChecked(!checked); });
      } else if (radio_) {
        Quietly([&] { CheckAlone(); });
      }
      Command(BN_CLICKED);
    });
    button_ = button.get();
    made_ = std::move(button);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (auto text = TextMessage(message, wParam, lParam, button_->text(), [&](const QString& t) { button_->setText(t); })) {
      return *text;
    }
    switch (message) {
      case BM_GETCHECK:
        return button_->isChecked() ? BST_CHECKED : BST_UNCHECKED;
      case BM_SETCHECK:
        Quietly([&] { button_->setChecked(wParam == BST_CHECKED); });
        return 0;
      case BM_CLICK:
        button_->click();
        return 0;
      default:
        return Control::WindowProc(message, wParam, lParam);
    }
  }

 private:
  // Checks this radio button and clears the others of its group.
  void CheckAlone() {
    button_->setChecked(true);
    QWidget* parent = button_->parentWidget();
    if (parent == nullptr) return;
    const QVariant group = button_->property(kRadioGroupProperty);
    for (QRadioButton* other : parent->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly)) {
      if (other != button_ && other->property(kRadioGroupProperty) == group) other->setChecked(false);
    }
  }

  bool radio_;
  QAbstractButton* button_;
};

class GroupBox final : public Control {
 public:
  explicit GroupBox(const ControlTemplate& control) : Control(control) {
    auto box = std::make_unique<QGroupBox>(QString::fromStdString(control.text));
    box_ = box.get();
    made_ = std::move(box);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (auto text = TextMessage(message, wParam, lParam, box_->title(), [&](const QString& t) { box_->setTitle(t); })) {
      return *text;
    }
    return Control::WindowProc(message, wParam, lParam);
  }

 private:
  QGroupBox* box_;
};

// Tells an edit's owner when the edit gains and loses the focus.
class FocusWatch final : public QObject {
 public:
  FocusWatch(std::function<void()> gained, std::function<void()> lost)
      : gained_(std::move(gained)), lost_(std::move(lost)) {}

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) gained_();
    if (event->type() == QEvent::FocusOut) lost_();
    return QObject::eventFilter(object, event);
  }

 private:
  std::function<void()> gained_;
  std::function<void()> lost_;
};

class Edit final : public Control {
 public:
  explicit Edit(const ControlTemplate& control) : Control(control) {
    auto edit = std::make_unique<QLineEdit>(QString::fromStdString(control.text));
    edit->setReadOnly((control.style & ES_READONLY) != 0);
    if ((control.style & ES_PASSWORD) != 0) edit->setEchoMode(QLineEdit::Password);
    if ((control.style & ES_NUMBER) != 0) {
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit.get()));
    }
    const DWORD align = control.style & 0x3;
    edit->setAlignment(align == ES_CENTER ? Qt::AlignHCenter : align == ES_RIGHT ? Qt::AlignRight : Qt::AlignLeft);
    QObject::connect(edit.get(), &QLineEdit::textChanged, [this] {
      Command(EN_UPDATE);
      Command(EN_CHANGE);
    });
    auto* watch = new FocusWatch([this] { Command(EN_SETFOCUS); }, [this] { Command(EN_KILLFOCUS); });
    watch->setParent(edit.get());
    edit->installEventFilter(watch);
    edit_ = edit.get();
    made_ = std::move(edit);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (auto text = TextMessage(message, wParam, lParam, edit_->text(), [&](const QString& t) { edit_->setText(t); })) {
      return *text;
    }
    switch (message) {
      case EM_LIMITTEXT:
        edit_->setMaxLength(wParam == 0 ? 0x7FFFFFFE : static_cast<int>(wParam));
        return 0;
      case EM_GETLIMITTEXT:
        return edit_->maxLength();
      case EM_SETREADONLY:
        edit_->setReadOnly(wParam != 0);
        return TRUE;
      case EM_SETSEL: {
        const int length = static_cast<int>(edit_->text().size());
        int start = static_cast<int>(static_cast<INT_PTR>(wParam));
        int end = static_cast<int>(lParam);
        if (start < 0) {
          edit_->deselect();
          return 0;
        }
        if (end < 0 || end > length) end = length;
        start = std::min(start, length);
        edit_->setSelection(start, end - start);
        return 0;
      }
      case EM_GETSEL: {
        const int start = edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
        const int end = edit_->hasSelectedText() ? edit_->selectionEnd() : start;
        if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
        if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
        return MAKELONG(static_cast<WORD>(start), static_cast<WORD>(end));
      }
      default:
        return Control::WindowProc(message, wParam, lParam);
    }
  }

 private:
  QLineEdit* edit_;
};

// A label that reports clicks with SS_NOTIFY.
class ClickLabel final : public QLabel {
 public:
  std::function<void()> clicked;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (clicked) clicked();
    QLabel::mouseReleaseEvent(event);
  }
};

class Static final : public Control {
 public:
  explicit Static(const ControlTemplate& control) : Control(control) {
    auto label = std::make_unique<ClickLabel>();
    const DWORD kind = control.style & 0x1F;
    if (kind != SS_ICON && kind != SS_BITMAP) label->setText(QString::fromStdString(control.text));
    label->setAlignment((kind == SS_CENTER ? Qt::AlignHCenter : kind == SS_RIGHT ? Qt::AlignRight : Qt::AlignLeft) |
                        Qt::AlignTop);
    label->setWordWrap(kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT);
    if ((control.style & SS_SUNKEN) != 0) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if ((control.style & SS_NOTIFY) != 0) label->clicked = [this] { Command(STN_CLICKED); };
    label_ = label.get();
    made_ = std::move(label);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (auto text = TextMessage(message, wParam, lParam, label_->text(), [&](const QString& t) { label_->setText(t); })) {
      return *text;
    }
    switch (message) {
      case STM_SETIMAGE:
        if (wParam == IMAGE_ICON) return SetIcon(reinterpret_cast<HICON>(lParam));
        if (wParam == IMAGE_BITMAP) {
          const auto previous = std::exchange(bitmap_, reinterpret_cast<HBITMAP>(lParam));
          label_->setPixmap(QPixmap::fromImage(ImageOf(bitmap_)));
          return reinterpret_cast<LRESULT>(previous);
        }
        return 0;
      case STM_GETIMAGE:
        return wParam == IMAGE_ICON ? reinterpret_cast<LRESULT>(icon_)
                                    : wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(bitmap_) : 0;
      case STM_SETICON:
        return SetIcon(reinterpret_cast<HICON>(wParam));
      case STM_GETICON:
        return reinterpret_cast<LRESULT>(icon_);
      default:
        return Control::WindowProc(message, wParam, lParam);
    }
  }

 private:
  // An icon static shows its icon at the icon's own size, from its top-left corner.
  LRESULT SetIcon(HICON icon) {
    const HICON previous = std::exchange(icon_, icon);
    label_->setPixmap(icon_ != nullptr ? QPixmap::fromImage(ImageOf(icon_)) : QPixmap());
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return reinterpret_cast<LRESULT>(previous);
  }

  ClickLabel* label_;
  HICON icon_ = nullptr;
  HBITMAP bitmap_ = nullptr;
};

// Item data of list and combo boxes.
constexpr int kItemDataRole = Qt::UserRole;

class ListBox final : public Control {
 public:
  explicit ListBox(const ControlTemplate& control) : Control(control) {
    auto list = std::make_unique<QListWidget>();
    list->setSelectionMode(QAbstractItemView::SingleSelection);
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
        int at = message == LB_ADDSTRING || index < 0 || index > count ? count : index;
        const QString text = TextOf(lParam);
        if (message == LB_ADDSTRING && (style_ & LBS_SORT) != 0) {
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
        return list_->currentItem() != nullptr && list_->currentItem()->isSelected() ? list_->currentRow() : LB_ERR;
      case LB_SETCURSEL:
        Quietly([&] {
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
        return CopyOut(list_->item(index)->text(), reinterpret_cast<LPSTR>(lParam), static_cast<std::size_t>(-1) >> 1);
      case LB_GETTEXTLEN:
        if (index < 0 || index >= count) return LB_ERR;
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
          const int at = (std::max(index, -1) + 1 + i) % count;
          if (QString::compare(list_->item(at)->text(), text, Qt::CaseInsensitive) == 0) return at;
        }
        return LB_ERR;
      }
      default:
        return Control::WindowProc(message, wParam, lParam);
    }
  }

 private:
  QListWidget* list_;
};

class ComboBox final : public Control {
 public:
  explicit ComboBox(const ControlTemplate& control) : Control(control) {
    auto combo = std::make_unique<QComboBox>();
    const DWORD kind = control.style & 0x3;
    combo->setEditable(kind == CBS_DROPDOWN || kind == CBS_SIMPLE);
    combo->setInsertPolicy(QComboBox::NoInsert);
    QObject::connect(combo.get(), &QComboBox::activated, [this] { Command(CBN_SELCHANGE); });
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
      case CB_LIMITTEXT:
        if (combo_->isEditable()) combo_->lineEdit()->setMaxLength(wParam == 0 ? 0x7FFFFFFE : static_cast<int>(wParam));
        return TRUE;
      default:
        return Control::WindowProc(message, wParam, lParam);
    }
  }

 private:
  QComboBox* combo_;
};

// Sliders and scroll bars tell their parent with WM_HSCROLL or WM_VSCROLL.
class Slider final : public Control {
 public:
  Slider(const ControlTemplate& control, bool scroll_bar) : Control(control), scroll_bar_(scroll_bar) {
    const bool vertical = scroll_bar ? (control.style & SBS_VERT) != 0 : (control.style & TBS_VERT) != 0;
    std::unique_ptr<QAbstractSlider> slider;
    if (scroll_bar) {
      slider = std::make_unique<QScrollBar>(vertical ? Qt::Vertical : Qt::Horizontal);
    } else {
      auto track = std::make_unique<QSlider>(vertical ? Qt::Vertical : Qt::Horizontal);
      if ((control.style & TBS_NOTICKS) == 0) track->setTickPosition(QSlider::TicksBelow);
      slider = std::move(track);
    }
    slider->setRange(0, scroll_bar ? 0 : 100);
    message_ = vertical ? WM_VSCROLL : WM_HSCROLL;
    QObject::connect(slider.get(), &QAbstractSlider::actionTriggered, [this](int action) {
      WORD code = SB_ENDSCROLL;
      switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
          code = SB_LINEUP;
          break;
        case QAbstractSlider::SliderSingleStepAdd:
          code = SB_LINEDOWN;
          break;
        case QAbstractSlider::SliderPageStepSub:
          code = SB_PAGEUP;
          break;
        case QAbstractSlider::SliderPageStepAdd:
          code = SB_PAGEDOWN;
          break;
        case QAbstractSlider::SliderMove:
          code = SB_THUMBTRACK;
          break;
        default:
          return;
      }
      if (scroll_bar_ && code != SB_THUMBTRACK) {
        // A scroll bar's arrows and track only tell the parent: the program moves the thumb.
        slider_->setSliderPosition(slider_->value());
        Scroll(code, 0);
        Scroll(SB_ENDSCROLL, 0);
        return;
      }
      pending_code_ = code;
    });
    QObject::connect(slider.get(), &QAbstractSlider::valueChanged, [this](int value) {
      if (quiet_ || !pending_code_) return;
      Scroll(*pending_code_, value);
      if (*pending_code_ != SB_THUMBTRACK) Scroll(scroll_bar_ ? SB_ENDSCROLL : TB_ENDTRACK, 0);
      pending_code_.reset();
    });
    QObject::connect(slider.get(), &QAbstractSlider::sliderReleased, [this] {
      Scroll(SB_THUMBPOSITION, slider_->value());
      Scroll(scroll_bar_ ? SB_ENDSCROLL : TB_ENDTRACK, 0);
    });
    slider_ = slider.get();
    made_ = std::move(slider);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    const bool slider_messages = !scroll_bar_;
    if (slider_messages) {
      switch (message) {
        case TBM_GETPOS:
          return slider_->value();
        case TBM_GETRANGEMIN:
          return slider_->minimum();
        case TBM_GETRANGEMAX:
          return slider_->maximum();
        case TBM_SETPOS:
          Quietly([&] { slider_->setValue(static_cast<int>(lParam)); });
          return 0;
        case TBM_SETRANGE:
          Quietly([&] { slider_->setRange(static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                                          static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)))); });
          return 0;
        case TBM_SETRANGEMIN:
          Quietly([&] { slider_->setMinimum(static_cast<int>(lParam)); });
          return 0;
        case TBM_SETRANGEMAX:
          Quietly([&] { slider_->setMaximum(static_cast<int>(lParam)); });
          return 0;
        case TBM_SETPAGESIZE:
          slider_->setPageStep(static_cast<int>(lParam));
          return 0;
        default:
          break;
      }
    } else {
      switch (message) {
        case SBM_GETPOS:
          return slider_->value();
        case SBM_SETPOS: {
          const int previous = slider_->value();
          Quietly([&] { slider_->setValue(static_cast<int>(wParam)); });
          return previous;
        }
        case SBM_SETRANGE:
          Quietly([&] { slider_->setRange(static_cast<int>(wParam), static_cast<int>(lParam)); });
          return 0;
        case SBM_GETRANGE:
          if (wParam != 0) *reinterpret_cast<int*>(wParam) = slider_->minimum();
          if (lParam != 0) *reinterpret_cast<int*>(lParam) = slider_->maximum();
          return 0;
        default:
          break;
      }
    }
    return Control::WindowProc(message, wParam, lParam);
  }

 private:
  void Scroll(WORD code, int position) {
    if (quiet_) return;
    SendMessage(Parent(), message_, MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(Handle()));
  }

  bool scroll_bar_;
  UINT message_ = WM_HSCROLL;
  std::optional<WORD> pending_code_;
  QAbstractSlider* slider_;
};

class Progress final : public Control {
 public:
  explicit Progress(const ControlTemplate& control) : Control(control) {
    auto bar = std::make_unique<QProgressBar>();
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    bar_ = bar.get();
    made_ = std::move(bar);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    const int previous = bar_->value();
    switch (message) {
      case PBM_SETRANGE: {
        const int old = MAKELONG(static_cast<WORD>(bar_->minimum()), static_cast<WORD>(bar_->maximum()));
        bar_->setRange(LOWORD(static_cast<DWORD_PTR>(lParam)), HIWORD(static_cast<DWORD_PTR>(lParam)));
        return old;
      }
      case PBM_SETRANGE32:
        bar_->setRange(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
      case PBM_SETPOS:
        bar_->setValue(std::clamp(static_cast<int>(wParam), bar_->minimum(), bar_->maximum()));
        return previous;
      case PBM_DELTAPOS:
        bar_->setValue(std::clamp(previous + static_cast<int>(wParam), bar_->minimum(), bar_->maximum()));
        return previous;
      case PBM_SETSTEP:
        return std::exchange(step_, static_cast<int>(wParam));
      case PBM_STEPIT: {
        int next = previous + step_;
        if (next > bar_->maximum()) next = bar_->minimum() + (next - bar_->maximum());
        bar_->setValue(next);
        return previous;
      }
      case PBM_GETPOS:
        return previous;
      default:
        return Control::WindowProc(message, wParam, lParam);
    }
  }

 private:
  QProgressBar* bar_;
  int step_ = 10;
};

// An up-down control: two arrows that step a position and its buddy edit.
class Spin final : public Control {
 public:
  Spin(const ControlTemplate& control, HWND buddy) : Control(control), buddy_(buddy) {
    auto box = std::make_unique<QWidget>();
    const bool horizontal = (control.style & UDS_HORZ) != 0;
    QBoxLayout* layout = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(box.get()))
                                    : static_cast<QBoxLayout*>(new QVBoxLayout(box.get()));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    up_ = new QToolButton(box.get());
    down_ = new QToolButton(box.get());
    up_->setArrowType(horizontal ? Qt::RightArrow : Qt::UpArrow);
    down_->setArrowType(horizontal ? Qt::LeftArrow : Qt::DownArrow);
    for (QToolButton* arrow : {horizontal ? down_ : up_, horizontal ? up_ : down_}) {
      arrow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
      layout->addWidget(arrow);
    }
    QObject::connect(up_, &QToolButton::clicked, [this] { Step(1); });
    QObject::connect(down_, &QToolButton::clicked, [this] { Step(-1); });
    made_ = std::move(box);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    switch (message) {
      case UDM_SETRANGE:
        // The high word is the lower limit... of the arrow pointing up: maximum first.
        maximum_ = static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)));
        minimum_ = static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam)));
        return 0;
      case UDM_SETRANGE32:
        minimum_ = static_cast<int>(wParam);
        maximum_ = static_cast<int>(lParam);
        return 0;
      case UDM_GETRANGE:
        return MAKELONG(static_cast<WORD>(maximum_), static_cast<WORD>(minimum_));
      case UDM_SETPOS:
      case UDM_SETPOS32: {
        const int previous = position_;
        position_ = static_cast<int>(message == UDM_SETPOS ? static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam)))
                                                           : lParam);
        ShowInBuddy();
        return previous;
      }
      case UDM_GETPOS:
        return MAKELONG(static_cast<WORD>(position_), 0);
      case UDM_GETPOS32:
        return position_;
      case UDM_SETBUDDY:
        return reinterpret_cast<LRESULT>(std::exchange(buddy_, reinterpret_cast<HWND>(wParam)));
      case UDM_GETBUDDY:
        return reinterpret_cast<LRESULT>(buddy_);
      default:
        return Control::WindowProc(message, wParam, lParam);
    }
  }

 private:
  // One step in the arrow's direction: the parent may refuse it (UDN_DELTAPOS answering
  // nonzero); otherwise the position moves within the range and the buddy shows it.
  void Step(int direction) {
    const int delta = (maximum_ >= minimum_ ? 1 : -1) * direction;
    NMUPDOWN change{{}, position_, delta};
    change.hdr.code = UDN_DELTAPOS;
    if (Notify(change.hdr) != 0) return;
    const int low = std::min(minimum_, maximum_);
    const int high = std::max(minimum_, maximum_);
    position_ = std::clamp(position_ + change.iDelta, low, high);
    ShowInBuddy();
    const UINT scroll = (style_ & UDS_HORZ) != 0 ? WM_HSCROLL : WM_VSCROLL;
    SendMessage(Parent(), scroll, MAKEWPARAM(SB_THUMBPOSITION, position_), reinterpret_cast<LPARAM>(Handle()));
    SendMessage(Parent(), scroll, MAKEWPARAM(SB_ENDSCROLL, position_), reinterpret_cast<LPARAM>(Handle()));
  }
  void ShowInBuddy() {
    if (buddy_ == nullptr || (style_ & UDS_SETBUDDYINT) == 0) return;
    SetWindowText(buddy_, std::to_string(position_).c_str());
  }

  HWND buddy_;
  QToolButton* up_;
  QToolButton* down_;
  int minimum_ = 100;  // Windows's default range runs from 100 down to 0
  int maximum_ = 0;
  int position_ = 0;
};

// Image lists.
struct ImageListData {
  QSize size;
  std::vector<QPixmap> images;
};

std::mutex image_lists_mutex;
std::unordered_set<ImageListData*>& ImageLists() {
  static auto* lists = new std::unordered_set<ImageListData*>;
  return *lists;
}

ImageListData* FindImageList(HIMAGELIST list) {
  std::lock_guard lock(image_lists_mutex);
  auto* data = reinterpret_cast<ImageListData*>(list);
  return ImageLists().contains(data) ? data : nullptr;
}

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
    tree->setMouseTracking(true);
    QObject::connect(tree.get(), &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
      if (quiet_) return;
      if (before != nullptr) ItemChanged(before, StateOf(before) & ~LVIS_FOCUSED, StateOf(before) | LVIS_FOCUSED);
      if (now != nullptr) ItemChanged(now, StateOf(now), StateOf(now) & ~(LVIS_FOCUSED | LVIS_SELECTED));
    });
    QObject::connect(tree.get(), &QTreeWidget::itemClicked, [this](QTreeWidgetItem* item, int column) {
      Activate(item, column, NM_CLICK);
    });
    QObject::connect(tree.get(), &QTreeWidget::itemDoubleClicked, [this](QTreeWidgetItem* item, int column) {
      Activate(item, column, NM_DBLCLK);
    });
    QObject::connect(tree.get(), &QTreeWidget::itemEntered,
                     [this](QTreeWidgetItem* item) { hot_ = tree_->indexOfTopLevelItem(item); });
    QObject::connect(tree->header(), &QHeaderView::sectionClicked, [this](int column) {
      NMLISTVIEW info{};
      info.hdr.code = LVN_COLUMNCLICK;
      info.iItem = -1;
      info.iSubItem = column;
      Notify(info.hdr);
    });
    if ((control.style & LVS_NOSORTHEADER) != 0) tree->header()->setSectionsClickable(false);
    tree_ = tree.get();
    made_ = std::move(tree);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    const int count = tree_->topLevelItemCount();
    const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
    switch (message) {
      case LVM_INSERTCOLUMN: {
        const auto* column = reinterpret_cast<const LVCOLUMN*>(lParam);
        if (column == nullptr) return -1;
        const int at = std::clamp(index, 0, tree_->columnCount());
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
        const int at = std::clamp(item->iItem, 0, count);
        auto* row = new QTreeWidgetItem;
        for (std::size_t c = 0; c < alignments_.size(); ++c) row->setTextAlignment(static_cast<int>(c), alignments_[c]);
        Quietly([&] { tree_->insertTopLevelItem(at, row); });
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
        if (message == LVM_SETITEMTEXT) {
          change.iItem = index;
          change.mask = LVIF_TEXT;
        }
        return SetItem(change) ? TRUE : FALSE;
      }
      case LVM_GETITEM:
      case LVM_GETITEMTEXT: {
        auto* item = reinterpret_cast<LVITEM*>(lParam);
        const int row = message == LVM_GETITEMTEXT ? index : item != nullptr ? item->iItem : -1;
        if (item == nullptr || row < 0 || row >= count) return message == LVM_GETITEMTEXT ? 0 : FALSE;
        QTreeWidgetItem* found = tree_->topLevelItem(row);
        const UINT mask = message == LVM_GETITEMTEXT ? LVIF_TEXT : item->mask;
        LRESULT copied = 0;
        if ((mask & LVIF_TEXT) != 0 && item->pszText != nullptr && item->cchTextMax > 0) {
          copied = CopyOut(found->text(item->iSubItem), item->pszText, static_cast<std::size_t>(item->cchTextMax));
        }
        if ((mask & LVIF_PARAM) != 0) item->lParam = static_cast<LPARAM>(found->data(0, kItemDataRole).toLongLong());
        if ((mask & LVIF_IMAGE) != 0) item->iImage = found->data(0, kItemDataRole + 1).toInt();
        if ((mask & LVIF_STATE) != 0) item->state = StateOf(found) & item->stateMask;
        return message == LVM_GETITEMTEXT ? copied : TRUE;
      }
      case LVM_GETITEMCOUNT:
        return count;
      case LVM_DELETEITEM:
        if (index < 0 || index >= count) return FALSE;
        Quietly([&] { delete tree_->takeTopLevelItem(index); });
        return TRUE;
      case LVM_DELETEALLITEMS:
        Quietly([&] { tree_->clear(); });
        return TRUE;
      case LVM_GETNEXTITEM: {
        const UINT flags = static_cast<UINT>(lParam);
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
          for (int row = index < 0 ? 0 : index; row < (index < 0 ? count : std::min(index + 1, count)); ++row) {
            QTreeWidgetItem* found = tree_->topLevelItem(row);
            if ((item->stateMask & LVIS_SELECTED) != 0) found->setSelected((item->state & LVIS_SELECTED) != 0);
            if ((item->stateMask & LVIS_FOCUSED) != 0 && (item->state & LVIS_FOCUSED) != 0) {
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
        QTreeWidgetItem* top = tree_->itemAt(0, 0);
        return top != nullptr ? tree_->indexOfTopLevelItem(top) : 0;
      }
      case LVM_GETITEMRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (rect == nullptr || index < 0 || index >= count) return FALSE;
        QRect row = tree_->visualItemRect(tree_->topLevelItem(index));
        // From the viewport's coordinates to the control's client area.
        row.translate(tree_->viewport()->mapTo(tree_, QPoint(0, 0)));
        int width = 0;
        for (int c = 0; c < tree_->columnCount(); ++c) width += tree_->columnWidth(c);
        *rect = RECT{row.left(), row.top(), row.left() + std::max(width, row.width()), row.top() + row.height()};
        return TRUE;
      }
      case LVM_HITTEST: {
        auto* hit = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (hit == nullptr) return -1;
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
        const DWORD mask = static_cast<DWORD>(wParam) != 0 ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        const DWORD previous = extended_;
        extended_ = (extended_ & ~mask) | (static_cast<DWORD>(lParam) & mask);
        tree_->setAllColumnsShowFocus((extended_ & LVS_EX_FULLROWSELECT) != 0);
        return previous;
      }
      case LVM_SETIMAGELIST:
        return reinterpret_cast<LRESULT>(std::exchange(images_, reinterpret_cast<HIMAGELIST>(lParam)));
      default:
        return Control::WindowProc(message, wParam, lParam);
    }
  }

 private:
  UINT StateOf(QTreeWidgetItem* item) const {
    UINT state = 0;
    if (item->isSelected()) state |= LVIS_SELECTED;
    if (tree_->currentItem() == item) state |= LVIS_FOCUSED;
    return state;
  }

  bool SetItem(const LVITEM& item) {
    if (item.iItem < 0 || item.iItem >= tree_->topLevelItemCount()) return false;
    QTreeWidgetItem* row = tree_->topLevelItem(item.iItem);
    if ((item.mask & LVIF_TEXT) != 0) {
      row->setText(item.iSubItem, item.pszText != nullptr ? QString::fromUtf8(item.pszText) : QString());
    }
    if ((item.mask & LVIF_PARAM) != 0 && item.iSubItem == 0) row->setData(0, kItemDataRole, static_cast<qlonglong>(item.lParam));
    if ((item.mask & LVIF_IMAGE) != 0 && item.iSubItem == 0) {
      row->setData(0, kItemDataRole + 1, item.iImage);
      if (ImageListData* images = FindImageList(images_);
          images != nullptr && item.iImage >= 0 && item.iImage < static_cast<int>(images->images.size())) {
        row->setIcon(0, QIcon(images->images[static_cast<std::size_t>(item.iImage)]));
        tree_->setIconSize(images->size);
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

  void Activate(QTreeWidgetItem* item, int column, UINT code) {
    NMITEMACTIVATE info{};
    info.hdr.code = code;
    info.iItem = item != nullptr ? tree_->indexOfTopLevelItem(item) : -1;
    info.iSubItem = column;
    const QPoint cursor = tree_->mapFromGlobal(QCursor::pos());
    info.ptAction = POINT{cursor.x(), cursor.y()};
    Notify(info.hdr);
  }

  QTreeWidget* tree_;
  std::vector<Qt::Alignment> alignments_;
  HIMAGELIST images_ = nullptr;
  DWORD extended_ = 0;
  int hot_ = -1;
};

class TreeView final : public Control {
 public:
  explicit TreeView(const ControlTemplate& control) : Control(control) {
    auto tree = std::make_unique<QTreeWidget>();
    tree->setHeaderHidden(true);
    tree->setColumnCount(1);
    QObject::connect(tree.get(), &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* now, QTreeWidgetItem* before) {
      if (quiet_) return;
      NMTREEVIEW info{};
      info.hdr.code = TVN_SELCHANGED;
      info.itemOld.hItem = reinterpret_cast<HTREEITEM>(before);
      info.itemNew.hItem = reinterpret_cast<HTREEITEM>(now);
      if (now != nullptr) info.itemNew.lParam = static_cast<LPARAM>(now->data(0, kItemDataRole).toLongLong());
      Notify(info.hdr);
    });
    QObject::connect(tree.get(), &QTreeWidget::itemDoubleClicked, [this] { Notify(NM_DBLCLK); });
    tree->installEventFilter(&keys_);
    tree_ = tree.get();
    made_ = std::move(tree);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    auto* target = reinterpret_cast<QTreeWidgetItem*>(lParam);
    switch (message) {
      case TVM_INSERTITEM: {
        const auto* insert = reinterpret_cast<const TVINSERTSTRUCT*>(lParam);
        if (insert == nullptr) return 0;
        auto* item = new QTreeWidgetItem;
        if ((insert->item.mask & TVIF_TEXT) != 0 && insert->item.pszText != nullptr) {
          item->setText(0, QString::fromUtf8(insert->item.pszText));
        }
        if ((insert->item.mask & TVIF_PARAM) != 0) item->setData(0, kItemDataRole, static_cast<qlonglong>(insert->item.lParam));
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
            delete target;
          }
        });
        return TRUE;
      case TVM_EXPAND:
        if (target != nullptr) target->setExpanded((wParam & TVE_EXPAND) != 0);
        return TRUE;
      case TVM_GETCOUNT: {
        int total = 0;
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
        if ((item->mask & TVIF_PARAM) != 0) item->lParam = static_cast<LPARAM>(found->data(0, kItemDataRole).toLongLong());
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

  QTreeWidget* tree_;
  KeyWatch keys_{*this};
};

class Tab final : public Control {
 public:
  explicit Tab(const ControlTemplate& control) : Control(control) {
    auto bar = std::make_unique<QTabBar>();
    bar->setExpanding(false);
    bar->setDrawBase(true);
    QObject::connect(bar.get(), &QTabBar::currentChanged, [this](int now) {
      if (quiet_) {
        shown_ = now;
        return;
      }
      // The parent may keep the old tab (TCN_SELCHANGING answering TRUE).
      const int before = shown_;
      Quietly([&] { bar_->setCurrentIndex(before); });
      if (before >= 0 && Notify(TCN_SELCHANGING) != 0) return;
      Quietly([&] { bar_->setCurrentIndex(now); });
      Notify(TCN_SELCHANGE);
    });
    bar_ = bar.get();
    made_ = std::move(bar);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
    switch (message) {
      case TCM_INSERTITEM: {
        const auto* item = reinterpret_cast<const TCITEM*>(lParam);
        if (item == nullptr) return -1;
        const QString text = (item->mask & TCIF_TEXT) != 0 && item->pszText != nullptr ? QString::fromUtf8(item->pszText)
                                                                                         : QString();
        int at = -1;
        Quietly([&] { at = bar_->insertTab(std::clamp(index, 0, bar_->count()), text); });
        return at;
      }
      case TCM_GETITEMCOUNT:
        return bar_->count();
      case TCM_DELETEALLITEMS:
        Quietly([&] {
          while (bar_->count() > 0) bar_->removeTab(0);
        });
        return TRUE;
      case TCM_GETCURSEL:
        return bar_->currentIndex();
      case TCM_SETCURSEL: {
        const int previous = bar_->currentIndex();
        if (index < 0 || index >= bar_->count()) return -1;
        Quietly([&] { bar_->setCurrentIndex(index); });
        return previous;
      }
      default:
        return Control::WindowProc(message, wParam, lParam);
    }
  }

 private:
  QTabBar* bar_;
  int shown_ = -1;
};

template <class T, class... Args>
std::unique_ptr<Window> Make(const ControlTemplate& control, HWND parent, const RECT& pixels, Args&&... args) {
  auto made = std::make_unique<T>(control, std::forward<Args>(args)...);
  if (!made->Make(control, parent, pixels, std::move(made->made_))) return nullptr;
  return made;
}

}  // namespace

std::unique_ptr<Window> CreateControl(const ControlTemplate& control, HWND parent, const RECT& pixels) {
  switch (control.kind) {
    case ControlKind::PushButton:
      return Make<Button>(control, parent, pixels, false);
    case ControlKind::DefPushButton:
      return Make<Button>(control, parent, pixels, true);
    case ControlKind::CheckBox:
      return Make<CheckButton>(control, parent, pixels, false, 0);
    case ControlKind::RadioButton: {
      // Radio buttons form groups: a WS_GROUP button (or the first one) starts the next.
      int last_group = 0;
      for (HWND sibling = GetWindow(parent, GW_CHILD); sibling != nullptr; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
        QWidget* widget = WidgetOf(sibling);
        if (widget != nullptr && widget->property(kRadioGroupProperty).isValid()) {
          last_group = widget->property(kRadioGroupProperty).toInt();
          break;
        }
      }
      const int group = last_group == 0 || (control.style & WS_GROUP) != 0 ? last_group + 1 : last_group;
      return Make<CheckButton>(control, parent, pixels, true, group);
    }
    case ControlKind::GroupBox: {
      auto made = Make<GroupBox>(control, parent, pixels);
      // A group box frames controls that sit above it.
      if (made) SetWindowPos(made->Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      return made;
    }
    case ControlKind::Edit:
      return Make<Edit>(control, parent, pixels);
    case ControlKind::Static:
    case ControlKind::StaticIcon:
    case ControlKind::StaticBitmap: {
      ControlTemplate adjusted = control;
      if (control.kind == ControlKind::StaticIcon) adjusted.style = (control.style & ~0x1Fu) | SS_ICON;
      if (control.kind == ControlKind::StaticBitmap) adjusted.style = (control.style & ~0x1Fu) | SS_BITMAP;
      return Make<Static>(adjusted, parent, pixels);
    }
    case ControlKind::ListBox:
      return Make<ListBox>(control, parent, pixels);
    case ControlKind::ComboBox: {
      // A drop-down's height in a template includes its open list.
      RECT closed = pixels;
      closed.bottom = std::min<LONG>(pixels.bottom, pixels.top + QComboBox().sizeHint().height());
      return Make<ComboBox>(control, parent, closed);
    }
    case ControlKind::ListView:
      return Make<ListView>(control, parent, pixels);
    case ControlKind::TreeView:
      return Make<TreeView>(control, parent, pixels);
    case ControlKind::Tab:
      return Make<Tab>(control, parent, pixels);
    case ControlKind::Slider:
      return Make<Slider>(control, parent, pixels, false);
    case ControlKind::ScrollBar:
      return Make<Slider>(control, parent, pixels, true);
    case ControlKind::Progress:
      return Make<Progress>(control, parent, pixels);
    case ControlKind::Spin: {
      // UDS_AUTOBUDDY takes the control made just before (the top child).
      HWND buddy = (control.style & UDS_AUTOBUDDY) != 0 ? GetWindow(parent, GW_CHILD) : nullptr;
      return Make<Spin>(control, parent, pixels, buddy);
    }
  }
  return nullptr;
}

}  // namespace zun::ui

HIMAGELIST ImageList_Create(int width, int height, UINT /*flags*/, int /*initial*/, int /*grow*/) {
  if (width <= 0 || height <= 0) return nullptr;
  auto* list = new zun::ui::ImageListData{QSize(width, height), {}};
  std::lock_guard lock(zun::ui::image_lists_mutex);
  zun::ui::ImageLists().insert(list);
  return reinterpret_cast<HIMAGELIST>(list);
}

int ImageList_Add(HIMAGELIST list, HBITMAP bitmap, HBITMAP /*mask*/) {
  auto* data = zun::ui::FindImageList(list);
  if (data == nullptr) return -1;
  const QImage image = zun::ui::ImageOf(bitmap);
  if (image.isNull()) return -1;
  const int first = static_cast<int>(data->images.size());
  for (int x = 0; x + data->size.width() <= image.width(); x += data->size.width()) {
    data->images.push_back(QPixmap::fromImage(image.copy(x, 0, data->size.width(), data->size.height())));
  }
  return first;
}

int ImageList_GetImageCount(HIMAGELIST list) {
  auto* data = zun::ui::FindImageList(list);
  return data == nullptr ? 0 : static_cast<int>(data->images.size());
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  auto* data = reinterpret_cast<zun::ui::ImageListData*>(list);
  {
    std::lock_guard lock(zun::ui::image_lists_mutex);
    if (!zun::ui::ImageLists().erase(data)) return FALSE;
  }
  delete data;
  return TRUE;
}
