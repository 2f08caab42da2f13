/*
 * Connects the scans and the settings pages to the running TV program and its modal dialogs.
 * Demultiplexer calls go to the graph manager that exists at that moment; without one they do
 * nothing or report no program list.
 */
#include "channelsettings/tv_ports.h"

#include "channelsettings/first_run_dialog.h"
#include "channelsettings/list_images.h"

namespace zun::channels {

void TvScanPort::ResetDemux() {
  if (zun::tvcore::CGraphManager* manager = manager_(); manager != nullptr) manager->ResetDemux();
}

int TvScanPort::WaitForProgramList() {
  zun::tvcore::CGraphManager* manager = manager_();
  return manager != nullptr ? manager->WaitForProgramList() : 0;
}

DemuxProgramList* TvScanPort::GetDemuxProgramList() {
  zun::tvcore::CGraphManager* manager = manager_();
  return manager != nullptr ? manager->GetDemuxProgramList() : nullptr;
}

int FirstRunScan::RunModal() {
  CScanDlg dialog(host_);
  return dialog.DoModal(host_.Window()) == IDOK ? IDOK : IDCANCEL;
}

int CheckPassword::RunModal() {
  text_.clear();
  CCheckPasswordDlg dialog;
  // Kept while the modal loop runs, so that code called from it can reach the open dialog, and
  // cleared before the local dialog is gone.
  dialog_ = &dialog;
  const INT_PTR result = dialog.DoModal(owner_ ? owner_() : nullptr);
  dialog_ = nullptr;
  if (result != IDOK) return IDCANCEL;
  text_ = dialog.Password();
  return IDOK;
}

std::string CheckPassword::Text() {
  // An open dialog is read directly; afterwards the text kept at OK is given, which stays empty
  // after a cancel.
  if (dialog_ != nullptr && dialog_->Handle() != nullptr) return ItemText(dialog_->Handle(), kCheckPasswordEdit);
  return text_;
}

void CheckPassword::SetText(const std::string& text) {
  if (dialog_ != nullptr && dialog_->Handle() != nullptr) {
    SetDlgItemText(dialog_->Handle(), kCheckPasswordEdit, text.c_str());
  }
}

void CheckPassword::PressOk() {
  if (dialog_ != nullptr) dialog_->OnOK();
}

void CheckPassword::PressCancel() {
  if (dialog_ != nullptr) dialog_->OnCancel();
}

}  // namespace zun::channels
