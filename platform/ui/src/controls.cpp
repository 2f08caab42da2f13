// The controls of dialogs: each kind made by its family (control_base.h).
#include "ui/controls.h"

#include "control_base.h"

namespace zun::ui {

// The kind alone picks the maker; the template, parent and pixel rectangle pass through unchanged,
// and the caller owns the window that comes back. Dialog::Build calls this once per template
// entry, in template order.
std::unique_ptr<Window> CreateControl(const ControlTemplate& control, HWND parent, const RECT& pixels) {
  switch (control.kind) {
    case ControlKind::PushButton:
      return detail::MakeButton(control, parent, pixels, false);
    case ControlKind::DefPushButton:
      return detail::MakeButton(control, parent, pixels, true);
    case ControlKind::CheckBox:
      return detail::MakeCheckBox(control, parent, pixels);
    case ControlKind::RadioButton:
      return detail::MakeRadioButton(control, parent, pixels);
    case ControlKind::GroupBox:
      return detail::MakeGroupBox(control, parent, pixels);
    case ControlKind::Edit:
      return detail::MakeEdit(control, parent, pixels);
    // Three kinds share one maker, which still gets the whole template and so can tell them apart
    // by its kind.
    case ControlKind::Static:
    case ControlKind::StaticIcon:
    case ControlKind::StaticBitmap:
      return detail::MakeStatic(control, parent, pixels);
    case ControlKind::ListBox:
      return detail::MakeListBox(control, parent, pixels);
    case ControlKind::ComboBox:
      return detail::MakeComboBox(control, parent, pixels);
    case ControlKind::ListView:
      return detail::MakeListView(control, parent, pixels);
    case ControlKind::TreeView:
      return detail::MakeTreeView(control, parent, pixels);
    case ControlKind::Tab:
      return detail::MakeTab(control, parent, pixels);
    case ControlKind::Slider:
      return detail::MakeSlider(control, parent, pixels, false);
    case ControlKind::ScrollBar:
      // The same maker as for a slider; only the last argument differs, as with the two push
      // buttons.
      return detail::MakeSlider(control, parent, pixels, true);
    case ControlKind::Progress:
      return detail::MakeProgress(control, parent, pixels);
    case ControlKind::Spin:
      return detail::MakeSpin(control, parent, pixels);
  }
  // Reached for a kind with no case above. Dialog::Build skips the null and goes on with the next
  // control.
  return nullptr;
}

}  // namespace zun::ui
