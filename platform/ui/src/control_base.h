// What the controls share: the base of every control (its id, its widget, the
// notifications to its parent, its font and colours), text copied to callers' buffers, and
// the factories of the control families, one file each.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "ui/controls.h"
#include "ui/dialog.h"
#include "visible.h"
#include "window_look.h"

class QWidget;

namespace zun::ui::detail {

// Copies `text` into a caller's buffer of `size` bytes; returns the bytes copied.
LRESULT CopyOut(const QString& text, LPSTR buffer, std::size_t size);
QString TextOf(LPARAM text);

// Item data of list and combo boxes (and the picture index of list views one role on).
constexpr int kItemDataRole = Qt::UserRole;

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
    if (!CreateWithWidget(params, std::move(widget))) return false;
    // The handle goes at once when the control is destroyed, so the question is never put
    // for a control that is gone.
    AskColoursBeforePaint(*widget_, parent, Handle(), [this] { return ColourMessage(); });
    return true;
  }

 protected:
  // The WM_CTLCOLOR* message the control asks its parent before it is drawn (0: none).
  virtual UINT ColourMessage() const { return 0; }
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

template <class T, class... Args>
std::unique_ptr<Window> Make(const ControlTemplate& control, HWND parent, const RECT& pixels, Args&&... args) {
  auto made = std::make_unique<T>(control, std::forward<Args>(args)...);
  if (!made->Make(control, parent, pixels, std::move(made->made_))) return nullptr;
  return made;
}

// The families.
std::unique_ptr<Window> MakeButton(const ControlTemplate& control, HWND parent, const RECT& pixels, bool is_default);
std::unique_ptr<Window> MakeCheckBox(const ControlTemplate& control, HWND parent, const RECT& pixels);
std::unique_ptr<Window> MakeRadioButton(const ControlTemplate& control, HWND parent, const RECT& pixels);
std::unique_ptr<Window> MakeGroupBox(const ControlTemplate& control, HWND parent, const RECT& pixels);
std::unique_ptr<Window> MakeEdit(const ControlTemplate& control, HWND parent, const RECT& pixels);
std::unique_ptr<Window> MakeStatic(const ControlTemplate& control, HWND parent, const RECT& pixels);
std::unique_ptr<Window> MakeListBox(const ControlTemplate& control, HWND parent, const RECT& pixels);
std::unique_ptr<Window> MakeComboBox(const ControlTemplate& control, HWND parent, const RECT& pixels);
std::unique_ptr<Window> MakeSlider(const ControlTemplate& control, HWND parent, const RECT& pixels, bool scroll_bar);
std::unique_ptr<Window> MakeProgress(const ControlTemplate& control, HWND parent, const RECT& pixels);
std::unique_ptr<Window> MakeSpin(const ControlTemplate& control, HWND parent, const RECT& pixels);
std::unique_ptr<Window> MakeListView(const ControlTemplate& control, HWND parent, const RECT& pixels);
std::unique_ptr<Window> MakeTreeView(const ControlTemplate& control, HWND parent, const RECT& pixels);
std::unique_ptr<Window> MakeTab(const ControlTemplate& control, HWND parent, const RECT& pixels);

}  // namespace zun::ui::detail
