/*
 * Lays out the multiplexer's property page and links its dialog window to the page object through
 * IMuxPageView. Clicks and typed text go from OnPageCommand to the page object, whose presenter
 * holds the state; ShowPage copies that state back into the controls. The page object learns the
 * dialog's handle in OnInitPage and must lose it again before the window is destroyed.
 */
#include "mux_page_dialog.h"

#include "ui/controls.h"

namespace zun::mux {

zun::ui::DialogTemplate MuxPageTemplate() {
  using K = zun::ui::ControlKind;
  // Without the AUTO styles Windows does not move the check mark on a click, so the dot can stay
  // on the old mode when the filter refuses a new one. The StopMux box likewise takes its mark
  // from the presenter.
  constexpr DWORD kRadio = BS_RADIOBUTTON | WS_TABSTOP;
  return zun::ui::PageTemplate(
      kMuxPageDialogId, 250, 170,
      {
          {K::GroupBox, IDC_STATIC, " Audio ", 7, 7, 115, 62},
          {K::Static, IDC_STATIC, "Fullness", 13, 19, 40, 8},
          {K::Static, kIdAudioFullness, "", 56, 19, 40, 8},
          {K::Static, IDC_STATIC, "%", 98, 19, 10, 8},
          {K::Static, IDC_STATIC, "Current", 13, 31, 40, 8},
          {K::Static, kIdAudioHeld, "", 56, 31, 60, 8},
          {K::Static, IDC_STATIC, "Total", 13, 43, 40, 8},
          {K::Static, kIdAudioSize, "", 56, 43, 60, 8},
          {K::Static, IDC_STATIC, "Statu", 13, 55, 40, 8},
          {K::Static, kIdAudioStatus, "", 56, 55, 60, 8},
          {K::GroupBox, IDC_STATIC, " Video ", 128, 7, 115, 62},
          {K::Static, IDC_STATIC, "Fullness", 134, 19, 40, 8},
          {K::Static, kIdVideoFullness, "", 177, 19, 40, 8},
          {K::Static, IDC_STATIC, "%", 219, 19, 10, 8},
          {K::Static, IDC_STATIC, "Current", 134, 31, 40, 8},
          {K::Static, kIdVideoHeld, "", 177, 31, 60, 8},
          {K::Static, IDC_STATIC, "Total", 134, 43, 40, 8},
          {K::Static, kIdVideoSize, "", 177, 43, 60, 8},
          {K::Static, IDC_STATIC, "Statu", 134, 55, 40, 8},
          {K::Static, kIdVideoStatus, "", 177, 55, 60, 8},
          {K::GroupBox, IDC_STATIC, " Elementary stream(s) ", 7, 74, 115, 50},
          {K::RadioButton, kIdModeBoth, "", 13, 86, 100, 10, kRadio | WS_GROUP},
          {K::RadioButton, kIdModeVideo, "", 13, 98, 100, 10, kRadio},
          {K::RadioButton, kIdModeAudio, "", 13, 110, 100, 10, kRadio},
          {K::GroupBox, IDC_STATIC, "Control", 128, 74, 115, 50},
          {K::CheckBox, kIdStopMux, "", 134, 86, 60, 10, BS_CHECKBOX | WS_TABSTOP},
          {K::PushButton, kIdRun, "", 134, 102, 32, 14, WS_TABSTOP},
          {K::PushButton, kIdPause, "", 169, 102, 32, 14, WS_TABSTOP},
          {K::PushButton, kIdStop, "", 204, 102, 32, 14, WS_TABSTOP},
          {K::Static, IDC_STATIC, "Buffer", 7, 133, 30, 8},
          {K::Edit, kIdBuffer, "", 40, 131, 50, 14, ES_AUTOHSCROLL | WS_TABSTOP},
          {K::Static, IDC_STATIC, "MPEG-1/2 Multiplexer filter  Ver. 1.1.0.7 build 0701", 7, 153, 236, 8},
      });
}

MuxPageDialog::MuxPageDialog(IPropertyPage* page, IUnknown* filter)
    : FilterPropertyPage(MuxPageTemplate(), page, filter) {
  // With a null page, or one that lacks the interface, view_ stays empty; the methods that use it
  // test for that first.
  if (page != nullptr) page->QueryInterface(IID_IMuxPageView, view_.PutVoid());
}

MuxPageDialog::~MuxPageDialog() {
  // Clearing the view first keeps the page's window from posting kMuxPageChanged to a handle that
  // is about to die.
  if (view_) view_->SetViewWindow(nullptr);
  Destroy();
}

void MuxPageDialog::OnInitPage() {
  if (view_) view_->SetViewWindow(Handle());
}

bool MuxPageDialog::OnPageCommand(int id, int notification) {
  if (!view_) return false;
  if (id == kIdBuffer) {
    if (notification != EN_CHANGE) return false;
    const std::string typed = zun::ui::DlgItemString(Handle(), id);
    // Text that the program writes into the edit box raises EN_CHANGE as well. Comparing with the
    // presenter's text stops such an echo from marking the page changed.
    if (view_->Presenter()->Control(id).text == typed) return false;
    // Apply reads the size from this text, and the presenter's Command ignores the buffer id, so
    // the text has to be stored here.
    view_->Presenter()->Control(id).text = typed;
    view_->Command(id);  // marks the page changed
    return true;
  }
  if (notification != BN_CLICKED) return false;
  view_->Command(id);
  return true;
}

bool MuxPageDialog::OnPageMessage(UINT message, WPARAM, LPARAM, INT_PTR* result) {
  // The message carries no data; what changed is already in the presenter when it arrives.
  if (message != kMuxPageChanged) return false;
  *result = TRUE;
  return true;
}

void MuxPageDialog::ShowPage() {
  if (view_) zun::ui::ShowControlStates(Handle(), view_->Presenter()->Controls());
}

}  // namespace zun::mux
