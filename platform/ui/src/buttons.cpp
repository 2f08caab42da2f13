// Push buttons, check boxes, radio buttons in their groups, and group boxes.
#include "control_base.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVariant>

namespace zun::ui::detail {
namespace {

// Dynamic property holding a radio button's group number. Only radio buttons carry it, so its
// presence also tells them from other widgets.
constexpr char kRadioGroupProperty[] = "zun_radio_group";

class Button final : public Control {
 public:
  Button(const ControlTemplate& control, bool is_default) : Control(control) {
    auto button = std::make_unique<QPushButton>(QString::fromStdString(control.text));
    button->setDefault(is_default);
    // Qt would otherwise let a focused button in a QDialog take over as default; here is_default
    // alone decides.
    button->setAutoDefault(false);
    QObject::connect(button.get(), &QPushButton::clicked, [this] { Command(BN_CLICKED); });
    button_ = button.get();
    made_ = std::move(button);
  }
  // Holds the widget only between the constructor and the Make template, which moves it into
  // Control::Make. From then on button_ is the way to reach it.
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    // The optional separates "answered with 0", such as the length of an empty text, from "not a
    // text message".
    if (auto text =
            TextMessage(message, wParam, lParam, button_->text(), [&](const QString& t) { button_->setText(t); })) {
      return *text;
    }
    if (message == BM_CLICK) {
      // click() emits clicked, so the parent gets BN_CLICKED by the same path as for a mouse
      // click.
      button_->click();
      return 0;
    }
    if (message == WM_GETDLGCODE)
      return DLGC_BUTTON | (button_->isDefault() ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
    return Control::WindowProc(message, wParam, lParam);
  }
  UINT ColourMessage() const override { return WM_CTLCOLORBTN; }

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
      // Qt's own exclusivity would treat all sibling radio buttons as one group and would refuse
      // to uncheck the checked one. CheckAlone does that work per group instead.
      radio_button->setAutoExclusive(false);
      radio_button->setProperty(kRadioGroupProperty, group);
      button = std::move(radio_button);
    } else {
      button = std::make_unique<QCheckBox>(QString::fromStdString(control.text));
    }
    // The low four bits of the style hold the button type. BS_AUTORADIOBUTTON is automatic,
    // BS_RADIOBUTTON is not and leaves its state to the program.
    const bool automatic = radio ? (control.style & 0x0F) != BS_RADIOBUTTON : (control.style & 0x0F) != BS_CHECKBOX;
    button->setCheckable(true);
    QObject::connect(button.get(), &QAbstractButton::clicked, [this, automatic](bool checked) {
      if (!automatic) {
        // The program decides: undo Qt's toggle.
        Quietly([&] { button_->setChecked(!checked); });
      } else if (radio_) {
        Quietly([&] { CheckAlone(); });
      }
      // Sent once the state has settled, so a parent that asks BM_GETCHECK while handling it reads
      // the final value.
      Command(BN_CLICKED);
    });
    button_ = button.get();
    made_ = std::move(button);
  }
  std::unique_ptr<QWidget> made_;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (auto text =
            TextMessage(message, wParam, lParam, button_->text(), [&](const QString& t) { button_->setText(t); })) {
      return *text;
    }
    switch (message) {
      case BM_GETCHECK:
        return button_->isChecked() ? BST_CHECKED : BST_UNCHECKED;
      case BM_SETCHECK:
        // setChecked does not emit clicked, so the parent hears no BN_CLICKED. Any value but
        // BST_CHECKED clears the button, and other radio buttons of the group stay as they are.
        Quietly([&] { button_->setChecked(wParam == BST_CHECKED); });
        return 0;
      case BM_CLICK:
        button_->click();
        return 0;
      default:
        return Control::WindowProc(message, wParam, lParam);
    }
  }
  UINT ColourMessage() const override { return WM_CTLCOLORSTATIC; }

 private:
  // Checks this radio button and clears the others of its group.
  void CheckAlone() {
    // Without Qt's exclusivity, a click on a checked radio button has just unchecked it, so it is
    // set again here.
    button_->setChecked(true);
    QWidget* parent = button_->parentWidget();
    if (parent == nullptr) return;
    const QVariant group = button_->property(kRadioGroupProperty);
    // Only direct children of the same parent are searched, so a group cannot span two parent
    // widgets.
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
  UINT ColourMessage() const override { return WM_CTLCOLORSTATIC; }

 private:
  QGroupBox* box_;
};
}  // namespace

std::unique_ptr<Window> MakeButton(const ControlTemplate& control, HWND parent, const RECT& pixels, bool is_default) {
  return Make<Button>(control, parent, pixels, is_default);
}

std::unique_ptr<Window> MakeCheckBox(const ControlTemplate& control, HWND parent, const RECT& pixels) {
  return Make<CheckButton>(control, parent, pixels, false, 0);
}

std::unique_ptr<Window> MakeRadioButton(const ControlTemplate& control, HWND parent, const RECT& pixels) {
  // Radio buttons form groups: a WS_GROUP button (or the first one) starts the next.
  int last_group = 0;
  // Walks the parent's children from the front and stops at the first radio button, whose number
  // the new one continues. Check boxes and other controls lack the property and are passed over.
  for (HWND sibling = GetWindow(parent, GW_CHILD); sibling != nullptr; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
    QWidget* widget = WidgetOf(sibling);
    if (widget != nullptr && widget->property(kRadioGroupProperty).isValid()) {
      last_group = widget->property(kRadioGroupProperty).toInt();
      break;
    }
  }
  // Zero means no radio button was found, so numbering starts at 1. After group 1, a button with
  // WS_GROUP gets 2 and one without it stays in 1.
  const int group = last_group == 0 || (control.style & WS_GROUP) != 0 ? last_group + 1 : last_group;
  return Make<CheckButton>(control, parent, pixels, true, group);
}

std::unique_ptr<Window> MakeGroupBox(const ControlTemplate& control, HWND parent, const RECT& pixels) {
  // The result is null when the control could not be created. The SetWindowPos call changes only
  // the stacking order, as its flags make it ignore the zero position and size.
  auto made = Make<GroupBox>(control, parent, pixels);
  // A group box frames controls that sit above it.
  if (made) SetWindowPos(made->Handle(), HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  return made;
}

}  // namespace zun::ui::detail
