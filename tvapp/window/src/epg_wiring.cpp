/*
 * Joins the EPG dialog to the graph manager the TV window holds. The manager is looked up on each
 * EIT call, so a replaced graph is followed and a null result means there is none. Attach must
 * come before Show, which otherwise does nothing.
 */
#include "epg_wiring.h"

#include "guide_wiring.h"

namespace zun::tvwindow {

IZunEit* CurrentGraphEit::GetEitInterface() {
  zun::tvcore::CGraphManager* manager = logic_ != nullptr ? ManagerOf(*logic_) : nullptr;
  return manager != nullptr ? manager->GetEitInterface() : nullptr;
}

zun::tvcore::EitServiceNode* CurrentGraphEit::WriteEITFlags() {
  zun::tvcore::CGraphManager* manager = logic_ != nullptr ? ManagerOf(*logic_) : nullptr;
  return manager != nullptr ? manager->WriteEITFlags() : nullptr;
}

EpgWiring::EpgWiring() = default;

EpgWiring::~EpgWiring() {
  Destroy();
}

void EpgWiring::Attach(zun::tvcore::TvWindowLogic& logic) {
  graph_.Attach(logic);
  source_.emplace(graph_, logic.tables);
}

void EpgWiring::Show(HWND owner) {
  if (!source_) return;
  if (dialog_ == nullptr) {
    auto dialog = std::make_unique<zun::guide::CEPGDlg>();
    dialog->SetSource(&*source_);
    // A dialog whose window fails to be made is dropped here, so the next Show tries again.
    if (!dialog->Create(owner)) return;
    dialog_ = std::move(dialog);
  }
  dialog_->Show();
}

void EpgWiring::ResetEitData() {
  if (dialog_ != nullptr) dialog_->ResetEITData();
}

void EpgWiring::Reload() {
  if (dialog_ != nullptr) dialog_->Reload();
}

void EpgWiring::Destroy() {
  if (dialog_ == nullptr) return;
  dialog_->DestroyWindow();
  dialog_.reset();
}

}  // namespace zun::tvwindow
