// Dialogs from templates, and the calls that reach their controls by id.
#include "ui/dialog.h"

#include <QFont>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QWidget>
#include <charconv>
#include <mutex>
#include <unordered_map>

#include "dialog_keys.h"
#include "dialog_place.h"
#include "ui/resources.h"
#include "visible.h"

namespace zun::ui {
namespace {

// The dialogs of the process by window, so EndDialog finds them.
std::mutex dialogs_mutex;
std::unordered_map<HWND, Dialog*>& Dialogs() {
  static auto* dialogs = new std::unordered_map<HWND, Dialog*>;
  return *dialogs;
}

Dialog* DialogOf(HWND hwnd) {
  std::lock_guard lock(dialogs_mutex);
  const auto it = Dialogs().find(hwnd);
  return it == Dialogs().end() ? nullptr : it->second;
}

// The dialog font: its face mapped to an installed font, its points at 96 dots per inch.
QFont DialogFont(const DialogTemplate& dialog) {
  constexpr int kDotsPerInch = 96;
  constexpr int kPointsPerInch = 72;
  QFont font(QString::fromStdString(FontFamilyFor(dialog.font_face)));
  font.setPixelSize((dialog.font_points * kDotsPerInch + kPointsPerInch / 2) / kPointsPerInch);
  return font;
}

// The dialog base units of a font: its average character width (over the Latin letters,
// as Windows measures it) and its height.
QSize BaseUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const QString letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const int width = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
  return QSize(width, metrics.height());
}

// The window a dialog's keys act on: the dialog, or for a child dialog the top-level window
// it sits in.
HWND KeyTarget(HWND dialog) {
  HWND target = dialog;
  while ((GetWindowLong(target, GWL_STYLE) & static_cast<LONG>(WS_CHILD)) != 0 && GetParent(target) != nullptr) {
    target = GetParent(target);
  }
  return target;
}

// The push button among `window`'s descendants that `pick` accepts.
template <class Pick>
HWND FindButton(HWND window, const Pick& pick) {
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    const LRESULT code = SendMessage(child, WM_GETDLGCODE, 0, 0);
    if ((code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0 && pick(child, code)) return child;
    if (HWND inner = FindButton(child, pick)) return inner;
  }
  return nullptr;
}

void PressEnter(HWND dialog) {
  const HWND target = KeyTarget(dialog);
  // The control with the focus inside the dialog's window (also while another is active).
  QWidget* window = WidgetOf(target);
  QWidget* focus = window != nullptr ? window->window()->focusWidget() : nullptr;
  HWND button = FindButton(target, [&](HWND child, LRESULT) { return focus != nullptr && WidgetOf(child) == focus; });
  if (button == nullptr) {
    button = FindButton(target, [&](HWND child, LRESULT code) {
      return (code & DLGC_DEFPUSHBUTTON) != 0 && GetParent(child) == target;
    });
  }
  if (button != nullptr) {
    if (IsWindowEnabled(button) && IsWindowVisible(button)) SendMessage(button, BM_CLICK, 0, 0);
    return;
  }
  SendMessage(target, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
}

void PressEscape(HWND dialog) {
  const HWND target = KeyTarget(dialog);
  HWND cancel = nullptr;
  for (HWND child = GetWindow(target, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetDlgCtrlID(child) == IDCANCEL) cancel = child;
  }
  if (cancel != nullptr && !IsWindowEnabled(cancel)) return;
  SendMessage(target, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
}

class DialogKeys final : public QObject {
 public:
  explicit DialogKeys(HWND dialog) : dialog_(dialog) {}

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(object, event);
    const detail::InputDelivery delivery;
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) != 0) return false;
    switch (key->key()) {
      case Qt::Key_Return:
      case Qt::Key_Enter:
        PressEnter(dialog_);
        return true;
      case Qt::Key_Escape:
        PressEscape(dialog_);
        return true;
      default:
        return false;
    }
  }

 private:
  HWND dialog_;
};

}  // namespace

namespace detail {

void HandleDialogKeys(HWND dialog) {
  QWidget* widget = WidgetOf(dialog);
  if (widget == nullptr) return;
  // Keys the focused control leaves (an edit leaves Enter and Escape) reach the dialog.
  auto* keys = new DialogKeys(dialog);
  keys->setParent(widget);
  widget->installEventFilter(keys);
}

}  // namespace detail

RECT DialogUnitsToPixels(const DialogTemplate& dialog, int x, int y, int width, int height) {
  const QSize base = BaseUnits(DialogFont(dialog));
  const auto scale_x = [&](int units) { return (units * base.width() + 2) / 4; };
  const auto scale_y = [&](int units) { return (units * base.height() + 4) / 8; };
  return RECT{scale_x(x), scale_y(y), scale_x(x + width), scale_y(y + height)};
}

Dialog::Dialog(DialogTemplate dialog) : template_(std::move(dialog)) {}

Dialog::~Dialog() {
  Destroy();
  controls_.clear();
  for (HBITMAP bitmap : pictures_) DeleteObject(bitmap);
}

bool Dialog::Build(HWND parent, bool child) {
  const RECT size = DialogUnitsToPixels(template_, 0, 0, template_.width, template_.height);
  WindowParams params;
  params.title = template_.caption;
  params.style = child ? WS_CHILD : (WS_POPUP | WS_CAPTION | WS_SYSMENU);
  params.parent = parent;
  params.width = size.right;
  params.height = size.bottom;
  params.id = template_.id;
  if (!Create(params)) return false;
  {
    std::lock_guard lock(dialogs_mutex);
    Dialogs()[Handle()] = this;
  }
  QWidget* widget = WidgetOf(Handle());
  widget->setFont(DialogFont(template_));
  widget->setAutoFillBackground(true);
  detail::HandleDialogKeys(Handle());
  if (!child) {
    // The template gives the client area; the frame the desktop adds goes round it.
    RECT outer{};
    RECT client{};
    GetWindowRect(Handle(), &outer);
    GetClientRect(Handle(), &client);
    const LONG width = size.right + (outer.right - outer.left) - client.right;
    const LONG height = size.bottom + (outer.bottom - outer.top) - client.bottom;
    POINT place{outer.left, outer.top};
    // Centred over its owner, whole on the screen.
    if (parent != nullptr) place = detail::CentredOver(parent, width, height);
    MoveWindow(Handle(), place.x, place.y, width, height, FALSE);
  }
  for (const ControlTemplate& control : template_.controls) {
    const RECT pixels = DialogUnitsToPixels(template_, control.x, control.y, control.width, control.height);
    auto made = CreateControl(control, Handle(), pixels);
    if (!made) continue;
    if (QWidget* control_widget = WidgetOf(made->Handle())) control_widget->setFont(DialogFont(template_));
    if ((control.style & WS_DISABLED) != 0) EnableWindow(made->Handle(), FALSE);
    // An icon or bitmap static names its picture in the template's module.
    if (control.kind == ControlKind::StaticIcon && !control.text.empty()) {
      if (HICON icon = LoadIcon(template_.module, control.text.c_str())) {
        SendMessage(made->Handle(), STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
      }
    }
    if (control.kind == ControlKind::StaticBitmap && !control.text.empty()) {
      if (HBITMAP bitmap = LoadBitmap(template_.module, control.text.c_str())) {
        pictures_.push_back(bitmap);
        SendMessage(made->Handle(), STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
      }
    }
    controls_.push_back(std::move(made));
  }
  // The first control that takes the focus has it, unless WM_INITDIALOG answers FALSE.
  HWND first = nullptr;
  for (const auto& control : controls_) {
    if ((GetWindowLong(control->Handle(), GWL_STYLE) & static_cast<LONG>(WS_TABSTOP)) != 0) {
      first = control->Handle();
      break;
    }
  }
  if (SendMessage(Handle(), WM_INITDIALOG, reinterpret_cast<WPARAM>(first), 0) != 0 && first != nullptr) {
    SetFocus(first);
  }
  // The background is drawn (WM_ERASEBKGND) before the dialog first shows.
  InvalidateRect(Handle(), nullptr, TRUE);
  return Handle() != nullptr;
}

INT_PTR Dialog::DoModal(HWND owner) {
  if (Handle() != nullptr || !Build(owner, false)) return -1;
  owner_ = owner;
  if (owner_ != nullptr) EnableWindow(owner_, FALSE);
  ShowWindow(Handle(), SW_SHOW);
  // A modal dialog takes the keyboard when it shows, so Enter and Escape reach it where the
  // pointer may stand over another window.
  SetActiveWindow(Handle());
  loop_.emplace();
  const int ended = loop_->Run();
  loop_.reset();
  if (owner_ != nullptr && IsWindow(owner_)) EnableWindow(owner_, TRUE);
  owner_ = nullptr;
  Destroy();
  controls_.clear();
  return ended == -1 && result_ == 0 ? -1 : result_;
}

bool Dialog::CreateModeless(HWND parent, bool child) {
  if (Handle() != nullptr || !Build(parent, child)) return false;
  ShowWindow(Handle(), SW_SHOW);
  return true;
}

void Dialog::End(INT_PTR result) {
  result_ = result;
  if (loop_ && loop_->Running()) {
    // The owner takes input again before the dialog leaves the screen: the loop still
    // dispatches what came before it is left, and a click on the owner just after the
    // dialog disappeared would otherwise reach a disabled window and be lost. DoModal
    // returns once its loop is left; the window goes then.
    if (owner_ != nullptr && IsWindow(owner_)) EnableWindow(owner_, TRUE);
    ShowWindow(Handle(), SW_HIDE);
    loop_->End(0);
    return;
  }
  Destroy();
}

INT_PTR Dialog::DialogProc(UINT message, WPARAM wParam, LPARAM /*lParam*/) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        End(LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE:
      SendMessage(Handle(), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
      return TRUE;
    default:
      return FALSE;
  }
}

LRESULT Dialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_DESTROY) {
    std::lock_guard lock(dialogs_mutex);
    Dialogs().erase(Handle());
  }
  const INT_PTR handled = DialogProc(message, wParam, lParam);
  // WM_INITDIALOG's answer says whether to set the focus.
  if (message == WM_INITDIALOG) return handled;
  if (handled != 0) return handled;
  if (message == WM_ERASEBKGND) {
    // The dialog's background is the brush its procedure answers to WM_CTLCOLORDLG.
    const auto brush =
        reinterpret_cast<HBRUSH>(SendMessage(Handle(), WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(Handle())));
    if (brush != nullptr) {
      RECT client{};
      GetClientRect(Handle(), &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
      return 1;
    }
  }
  return Window::WindowProc(message, wParam, lParam);
}

}  // namespace zun::ui

HWND GetDlgItem(HWND dialog, int id) {
  for (HWND child = GetWindow(dialog, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
    if (GetDlgCtrlID(child) == id) return child;
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

BOOL SetDlgItemText(HWND dialog, int id, LPCSTR text) {
  HWND item = GetDlgItem(dialog, id);
  return item != nullptr ? SetWindowText(item, text) : FALSE;
}

UINT GetDlgItemText(HWND dialog, int id, LPSTR buffer, int size) {
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  HWND item = GetDlgItem(dialog, id);
  return item != nullptr ? static_cast<UINT>(GetWindowText(item, buffer, size)) : 0;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
  const std::string text = is_signed ? std::to_string(static_cast<int>(value)) : std::to_string(value);
  return SetDlgItemText(dialog, id, text.c_str());
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
  if (translated != nullptr) *translated = FALSE;
  char text[64] = {};
  GetDlgItemText(dialog, id, text, sizeof text);
  std::string_view digits(text);
  while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
  while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
  if (digits.empty()) return 0;
  if (is_signed) {
    int value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    if (translated != nullptr) *translated = TRUE;
    return static_cast<UINT>(value);
  }
  UINT value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return 0;
  if (translated != nullptr) *translated = TRUE;
  return value;
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND item = GetDlgItem(dialog, id);
  return item != nullptr ? SendMessage(item, message, wParam, lParam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND item = GetDlgItem(dialog, id);
  if (item == nullptr) return FALSE;
  SendMessage(item, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return static_cast<UINT>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
  for (int id = first; id <= last; ++id) {
    if (HWND item = GetDlgItem(dialog, id))
      SendMessage(item, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return TRUE;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
  return static_cast<BOOL>(zun::ui::detail::CallOnOwner(dialog, [&]() -> LRESULT {
    zun::ui::Dialog* found = zun::ui::DialogOf(dialog);
    if (found == nullptr) return FALSE;
    found->End(result);
    return TRUE;
  }));
}
