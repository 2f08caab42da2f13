/*
 * Connects the two property pages to the renderer. A page object gets the renderer interface in
 * OnConnect, and AttachView then builds a presenter that works on that interface and the dialog's
 * view; with either missing there is no presenter and commands do nothing. The renderer page
 * collects its choice and sends it in Apply, while the caption page acts on each command at once.
 * Painted caption text arrives through one listener shared by the whole module and guarded by a
 * mutex.
 */
#include "renderer_pages.h"

#include <mutex>
#include <new>

namespace zun::renderer {

namespace {

std::mutex& ListenerMutex() {
  static std::mutex mutex;
  return mutex;
}

// Call with ListenerMutex held, for as long as the returned reference is in use.
std::function<void(const std::string&)>& Listener() {
  static std::function<void(const std::string&)> listener;
  return listener;
}

constexpr std::size_t kDriveRootLength = 3;  // "C:\"

}  // namespace

// Waits for a notification in progress, so once this returns the previous listener is no longer
// running and what it pointed to may be destroyed.
void SetCaptionTextListener(std::function<void(const std::string&)> listener) {
  std::lock_guard lock(ListenerMutex());
  Listener() = std::move(listener);
}

// The listener runs under the mutex, so it must be quick and must not call this function or
// SetCaptionTextListener, which would block on the same mutex.
void NotifyCaptionText(const std::string& text) {
  std::lock_guard lock(ListenerMutex());
  if (Listener()) Listener()(text);
}

// ---- renderer page -------------------------------------------------------------------------

void RendererPagePresenter::Activate() {
  char** texts = nullptr;
  if (SUCCEEDED(renderer_->GetCapsText(&texts)) && texts != nullptr) {
    for (int i = 0; i < kCapsTextCount; ++i) {
      if (texts[i] != nullptr && texts[i][0] != '\0') view_.AddListItem(kCapsList, texts[i]);
    }
    // An empty first text means that overlay support was not confirmed, so the page says so in its
    // place.
    if (texts[0] == nullptr || texts[0][0] == '\0') view_.AddListItem(kCapsList, kNoOverlayText);
  }
  // Starts at a value that matches no button: if the renderer writes nothing, all four stay clear.
  int mode = -1;
  renderer_->GetDeinterlaceMode(&mode);
  // The position in this array is the mode number, so mode 2 checks "Half Bob".
  const int radios[] = {kNoneRadio, kHalfWeaveRadio, kHalfBobRadio, kFieldBobRadio};
  for (int i = 0; i < 4; ++i) view_.SetCheck(radios[i], mode == i);
}

// Choosing a radio button does nothing here but return true, which marks the page dirty; the mode
// is sent in Apply.
bool RendererPagePresenter::Command(int control) {
  if (control == kStillButton) renderer_->SaveStill(nullptr);
  return true;
}

// With no button checked at all the result is half weave; "None" has to be checked to switch
// de-interlacing off.
void RendererPagePresenter::Apply() {
  int mode = kDeinterlaceNone;
  if (view_.IsChecked(kFieldBobRadio)) {
    mode = kDeinterlaceFieldBob;
  } else if (view_.IsChecked(kHalfBobRadio)) {
    mode = kDeinterlaceHalfBob;
  } else if (view_.IsChecked(kHalfWeaveRadio) || !view_.IsChecked(kNoneRadio)) {
    mode = kDeinterlaceHalfWeave;
  }
  renderer_->SetDeinterlaceMode(mode);
}

// ---- caption page --------------------------------------------------------------------------

CaptionPagePresenter::~CaptionPagePresenter() {
  Deactivate();
}

// Needs a dialog whose controls exist. Besides filling them it installs the caption listener and
// resets the renderer's output file.
void CaptionPagePresenter::InitDialog(const std::string& current_directory) {
  int mode = 0;
  renderer_->GetCaptionMode(&mode);
  for (int control = kCc1Radio; control <= kCcOffRadio; ++control) {
    // Mode 0 checks "CC Off"; mode 5 gives kCc1Radio + 4, which is "Text 1".
    view_.SetCheck(control, control == (mode == 0 ? kCcOffRadio : kCc1Radio + mode - 1));
  }
  PageView* view = &view_;
  SetCaptionTextListener([view](const std::string& text) { view->PostCaptionText(text); });
  std::string path = current_directory;
  // A drive root such as "C:\" already ends in a backslash; any other folder needs one, so
  // "C:\app" becomes "C:\app\ccdata.txt".
  if (path.size() != kDriveRootLength) path += "\\";
  path += kCaptionFileName;
  view_.SetText(kOutputFileEdit, path);
  renderer_->SetCaptionOutputFile(path.c_str(), 0);
  // The check box shows the state after the reset above (off).
  int enable = 0;
  renderer_->GetCaptionOutputEnable(&enable);
  view_.SetCheck(kWriteFileCheck, enable != 0);
}

bool CaptionPagePresenter::Command(int control) {
  if (control == kWriteFileCheck) {
    // A null path accompanies a change of the on/off state alone.
    renderer_->SetCaptionOutputFile(nullptr, view_.IsChecked(kWriteFileCheck) ? 1 : 0);
  } else if (control == kChangeFileButton) {
    if (const std::optional<std::string> path = view_.AskFileName(kCaptionFileName)) {
      view_.SetText(kOutputFileEdit, *path);
      renderer_->SetCaptionOutputFile(path->c_str(), 1);
    }
  } else if (control >= kCc1Radio && control <= kText4Radio) {
    // The reverse of the sum in InitDialog: control 1026 gives mode 5.
    renderer_->SetCaptionMode(control - kCc1Radio + 1);
  } else if (control == kCcOffRadio) {
    renderer_->SetCaptionMode(kCaptionOff);
  } else {
    return false;
  }
  return true;
}

// Can run twice, from OnDeactivate and again from the destructor; the second call just clears an
// empty listener.
void CaptionPagePresenter::Deactivate() {
  SetCaptionTextListener(nullptr);
}

// ---- page objects --------------------------------------------------------------------------

CRendererPropertyPage::CRendererPropertyPage(IUnknown* outer)
    : CBasePropertyPage(kRendererPageName, outer, kRendererPageTitle) {}

CUnknown* CRendererPropertyPage::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* page = new (std::nothrow) CRendererPropertyPage(outer);
  if (page == nullptr) *result = E_OUTOFMEMORY;
  return page;
}

// An object without IZunRenderer makes the connection fail with the error of its QueryInterface.
HRESULT CRendererPropertyPage::OnConnect(IUnknown* object) {
  if (object == nullptr) return E_POINTER;
  return object->QueryInterface(IID_IZunRenderer, renderer_.PutVoid());
}

HRESULT CRendererPropertyPage::OnDisconnect() {
  // The presenter holds a plain pointer to the renderer, so it goes before the reference is
  // released.
  presenter_.reset();
  if (!renderer_) return E_UNEXPECTED;
  renderer_.Reset();
  return S_OK;
}

void CRendererPropertyPage::AttachView(PageView* view) {
  presenter_.reset();
  if (view != nullptr && renderer_) presenter_ = std::make_unique<RendererPagePresenter>(renderer_.Get(), *view);
}

HRESULT CRendererPropertyPage::OnActivate() {
  if (presenter_) presenter_->Activate();
  return S_OK;
}

void CRendererPropertyPage::OnCommand(int control) {
  if (presenter_ && presenter_->Command(control)) SetDirty();
}

HRESULT CRendererPropertyPage::OnApplyChanges() {
  if (presenter_) presenter_->Apply();
  return S_OK;
}

CCaptionPropertyPage::CCaptionPropertyPage(IUnknown* outer)
    : CBasePropertyPage(kCaptionPageName, outer, kCaptionPageTitle) {}

CUnknown* CCaptionPropertyPage::CreateInstance(IUnknown* outer, HRESULT* result) {
  auto* page = new (std::nothrow) CCaptionPropertyPage(outer);
  if (page == nullptr) *result = E_OUTOFMEMORY;
  return page;
}

HRESULT CCaptionPropertyPage::OnConnect(IUnknown* object) {
  if (object == nullptr) return E_POINTER;
  return object->QueryInterface(IID_IZunRenderer, renderer_.PutVoid());
}

HRESULT CCaptionPropertyPage::OnDisconnect() {
  presenter_.reset();
  if (!renderer_) return E_UNEXPECTED;
  renderer_.Reset();
  return S_OK;
}

void CCaptionPropertyPage::AttachView(PageView* view, const std::string& current_directory) {
  // The old presenter goes first because its destructor withdraws the listener; after InitDialog
  // that would remove the new one.
  presenter_.reset();
  if (view == nullptr || !renderer_) return;
  presenter_ = std::make_unique<CaptionPagePresenter>(renderer_.Get(), *view);
  presenter_->InitDialog(current_directory);
}

void CCaptionPropertyPage::OnCommand(int control) {
  if (presenter_ && presenter_->Command(control)) SetDirty();
}

// The presenter stays, so commands still work, but no caption text arrives until a view is
// attached again.
HRESULT CCaptionPropertyPage::OnDeactivate() {
  if (presenter_) presenter_->Deactivate();
  return S_OK;
}

}  // namespace zun::renderer
