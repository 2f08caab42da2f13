// Edits and statics (text, icon and bitmap statics).
#include "control_base.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QRegularExpressionValidator>
#include <utility>

#include "ui/resources.h"

namespace zun::ui::detail {
namespace {

// Tells an edit's owner when the edit gains and loses the focus.
class FocusWatch final : public QObject {
 public:
  FocusWatch(std::function<void()> gained, std::function<void()> lost)
      : gained_(std::move(gained)), lost_(std::move(lost)) {}

 protected:
  // The filter only listens: the base class answers false, so the focus event still reaches the
  // edit.
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::FocusIn) gained_();
    if (event->type() == QEvent::FocusOut) lost_();
    return QObject::eventFilter(object, event);
  }

 private:
  std::function<void()> gained_;
  std::function<void()> lost_;
};

// A QLineEdit behind the messages and notifications of a Windows edit: the constructor turns style
// bits into widget settings, and WindowProc turns messages into calls on edit_.
class Edit final : public Control {
 public:
  explicit Edit(const ControlTemplate& control) : Control(control) {
    // The first text goes in before textChanged is connected, so creating the edit sends no
    // EN_UPDATE or EN_CHANGE.
    auto edit = std::make_unique<QLineEdit>(QString::fromStdString(control.text));
    edit->setReadOnly((control.style & ES_READONLY) != 0);
    if ((control.style & ES_PASSWORD) != 0) edit->setEchoMode(QLineEdit::Password);
    if ((control.style & ES_NUMBER) != 0) {
      // The pattern also matches empty text, so the field can be cleared. The edit is the
      // validator's parent and deletes it.
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]*"), edit.get()));
    }
    const DWORD align = control.style & 0x3;
    edit->setAlignment(align == ES_CENTER ? Qt::AlignHCenter : align == ES_RIGHT ? Qt::AlignRight : Qt::AlignLeft);
    // Qt emits this for setText as well as for typing, so text set through a message also notifies
    // the parent, EN_UPDATE before EN_CHANGE.
    QObject::connect(edit.get(), &QLineEdit::textChanged, [this] {
      Command(EN_UPDATE);
      Command(EN_CHANGE);
    });
    auto* watch = new FocusWatch([this] { Command(EN_SETFOCUS); }, [this] { Command(EN_KILLFOCUS); });
    // An event filter is not owned by the object it watches; making the edit its parent ties their
    // lifetimes together.
    watch->setParent(edit.get());
    edit->installEventFilter(watch);
    edit_ = edit.get();
    made_ = std::move(edit);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // Text messages are tried first; an empty result means the message was not one of them and
    // goes on to the switch.
    if (auto text = TextMessage(message, wParam, lParam, edit_->text(), [&](const QString& t) { edit_->setText(t); })) {
      return *text;
    }
    switch (message) {
      case EM_LIMITTEXT:
        // Zero asks for no limit, given here as 0x7FFFFFFE, which still fits the int that Qt
        // takes.
        edit_->setMaxLength(wParam == 0 ? 0x7FFFFFFE : static_cast<int>(wParam));
        return 0;
      case EM_GETLIMITTEXT:
        return edit_->maxLength();
      case EM_SETREADONLY:
        edit_->setReadOnly(wParam != 0);
        return TRUE;
      // For a text of 5 characters, (0, -1) selects everything, (1, 3) selects two characters, and
      // (9, -1) is cut to 5 and 5, an empty selection at the end. When end lies before start, the
      // length is negative and Qt selects leftwards.
      case EM_SETSEL: {
        const int length = static_cast<int>(edit_->text().size());
        int start = static_cast<int>(static_cast<INT_PTR>(wParam));
        int end = static_cast<int>(lParam);
        if (start < 0) {
          // A negative start only drops the selection; end is not looked at.
          edit_->deselect();
          return 0;
        }
        if (end < 0 || end > length) end = length;
        start = std::min(start, length);
        edit_->setSelection(start, end - start);
        return 0;
      }
      case EM_GETSEL: {
        // Without a selection both ends are the cursor position. Qt's selectionStart is -1 in that
        // case, so it must not be read unguarded.
        const int start = edit_->hasSelectedText() ? edit_->selectionStart() : edit_->cursorPosition();
        const int end = edit_->hasSelectedText() ? edit_->selectionEnd() : start;
        if (wParam != 0) *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
        if (lParam != 0) *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
        // The result packs 16 bits of each end: a selection from 1 to 3 gives 0x00030001. The
        // pointers, either of which may be null, receive the wider values.
        return MAKELONG(static_cast<WORD>(start), static_cast<WORD>(end));
      }
      default:
        return Control::WindowProc(message, wParam, lParam);
    }
  }
  // A read-only or disabled edit is coloured as a static.
  UINT ColourMessage() const override {
    // Worked out on each call, so a change by EM_SETREADONLY counts from the next time the colour
    // is asked for.
    return edit_->isReadOnly() || !edit_->isEnabled() ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
  }

 private:
  QLineEdit* edit_;
};

// A label that reports clicks with SS_NOTIFY.
class ClickLabel final : public QLabel {
 public:
  // Stays empty without SS_NOTIFY, so it is tested before the call.
  std::function<void()> clicked;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (clicked) clicked();
    QLabel::mouseReleaseEvent(event);
  }
};

// One class serves text, icon and bitmap statics, told apart by the low five style bits. The label
// shows the picture, while icon_ and bitmap_ keep the handles so they can be handed back to the
// caller.
class Static final : public Control {
 public:
  explicit Static(const ControlTemplate& control) : Control(control) {
    auto label = std::make_unique<ClickLabel>();
    // These five bits form one number, not separate flags, so they are compared whole; SS_NOTIFY
    // and SS_SUNKEN lie above them and are tested as bits.
    const DWORD kind = control.style & 0x1F;
    if (kind != SS_ICON && kind != SS_BITMAP) label->setText(QString::fromStdString(control.text));
    label->setAlignment((kind == SS_CENTER  ? Qt::AlignHCenter
                         : kind == SS_RIGHT ? Qt::AlignRight
                                            : Qt::AlignLeft) |
                        Qt::AlignTop);
    // Kinds other than these three fall back to left alignment above but stay unwrapped.
    label->setWordWrap(kind == SS_LEFT || kind == SS_CENTER || kind == SS_RIGHT);
    if ((control.style & SS_SUNKEN) != 0) label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    if ((control.style & SS_NOTIFY) != 0) label->clicked = [this] { Command(STN_CLICKED); };
    label_ = label.get();
    made_ = std::move(label);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (auto text =
            TextMessage(message, wParam, lParam, label_->text(), [&](const QString& t) { label_->setText(t); })) {
      return *text;
    }
    switch (message) {
      case STM_SETIMAGE:
        if (wParam == IMAGE_ICON) return SetIcon(reinterpret_cast<HICON>(lParam));
        if (wParam == IMAGE_BITMAP) {
          // The old handle goes back to the sender and is not deleted here, so releasing it is
          // left to the sender.
          const auto previous = std::exchange(bitmap_, reinterpret_cast<HBITMAP>(lParam));
          label_->setPixmap(QPixmap::fromImage(ImageOf(bitmap_)));
          return reinterpret_cast<LRESULT>(previous);
        }
        return 0;
      case STM_GETIMAGE:
        return wParam == IMAGE_ICON     ? reinterpret_cast<LRESULT>(icon_)
               : wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(bitmap_)
                                        : 0;
      case STM_SETICON:
        return SetIcon(reinterpret_cast<HICON>(wParam));
      case STM_GETICON:
        return reinterpret_cast<LRESULT>(icon_);
      default:
        return Control::WindowProc(message, wParam, lParam);
    }
  }
  UINT ColourMessage() const override { return WM_CTLCOLORSTATIC; }

 private:
  // An icon static shows its icon at the icon's own size, from its top-left corner.
  LRESULT SetIcon(HICON icon) {
    // Shared by STM_SETICON and STM_SETIMAGE, so both return the earlier icon, null the first
    // time. A null icon clears the picture.
    const HICON previous = std::exchange(icon_, icon);
    label_->setPixmap(icon_ != nullptr ? QPixmap::fromImage(ImageOf(icon_)) : QPixmap());
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return reinterpret_cast<LRESULT>(previous);
  }

  ClickLabel* label_;
  HICON icon_ = nullptr;
  HBITMAP bitmap_ = nullptr;
};

}  // namespace

std::unique_ptr<Window> MakeEdit(const ControlTemplate& control, HWND parent, const RECT& pixels) {
  return Make<Edit>(control, parent, pixels);
}

std::unique_ptr<Window> MakeStatic(const ControlTemplate& control, HWND parent, const RECT& pixels) {
  // The template is const, so a copy takes the kind. Only the low five bits are replaced: style
  // 0x50000101 becomes 0x50000103 for an icon, keeping SS_NOTIFY and the window bits.
  ControlTemplate adjusted = control;
  if (control.kind == ControlKind::StaticIcon) adjusted.style = (control.style & ~0x1Fu) | SS_ICON;
  if (control.kind == ControlKind::StaticBitmap) adjusted.style = (control.style & ~0x1Fu) | SS_BITMAP;
  return Make<Static>(adjusted, parent, pixels);
}

}  // namespace zun::ui::detail
