/*
 * Runs a property page object inside a dialog page. The constructor hands the page object a site
 * and the object it edits, WM_INITDIALOG activates it, OnApply passes the apply on, and the
 * destructor takes objects and site back. News travels the other way through the site, which calls
 * the dialog directly on the dialog's own thread and posts a message from another one, so that
 * SetModified then runs on the dialog's thread. The free functions at the end build page templates
 * and read or update single controls.
 */
#include "ui/filter_page.h"

#include <mutex>
#include <thread>
#include <utility>

#include "com/task_memory.h"
#include "com/unknown.h"
#include "ui/dialog.h"

namespace zun::ui {
namespace {

// Posted to the page's window when the page object changes its state from another thread.
constexpr UINT kStatusChangedMessage = WM_APP + 0x3F10;

// Encodes as UTF-8, taking each wchar_t as one whole code point: 0xE9 becomes C3 A9 and 0x20AC
// becomes E2 82 AC. Null gives an empty string.
std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (; text != nullptr && *text != L'\0'; ++text) {
    const auto c = static_cast<char32_t>(*text);
    if (c < 0x80) {
      narrow += static_cast<char>(c);
    } else if (c < 0x800) {
      narrow += static_cast<char>(0xC0 | (c >> 6));
      narrow += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      narrow += static_cast<char>(0xE0 | ((c >> 12) & 0x0F));
      narrow += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      narrow += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return narrow;
}

// A caption in the template wins over the page object's title. This runs before page_ is set,
// hence the raw pointer.
DialogTemplate WithTitle(DialogTemplate dialog, IPropertyPage* page) {
  if (!dialog.caption.empty() || page == nullptr) return dialog;
  PROPPAGEINFO info{};
  if (SUCCEEDED(page->GetPageInfo(&info)) && info.pszTitle != nullptr) {
    dialog.caption = Narrow(info.pszTitle);
    CoTaskMemFree(info.pszTitle);
  }
  return dialog;
}

}  // namespace

// The page site: tells the dialog when the page object marks itself changed. The page
// object may call it from any thread; the dialog hears it on its own.
class FilterPropertyPage::Site final : public CUnknown, public IPropertyPageSite {
 public:
  explicit Site(FilterPropertyPage* owner) : CUnknown(L"Property page site", nullptr), owner_(owner) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (riid == IID_IPropertyPageSite) return GetInterface(static_cast<IPropertyPageSite*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }

  HRESULT OnStatusChange(DWORD flags) override {
    if ((flags & PROPPAGESTATUS_DIRTY) == 0) return S_OK;
    std::lock_guard lock(mutex_);
    // The page object may keep its reference to the site after Detach, so a late call has to find
    // no owner here.
    if (owner_ == nullptr) return S_OK;
    if (owner_->Handle() != nullptr && std::this_thread::get_id() != owner_thread_) {
      PostMessage(owner_->Handle(), kStatusChangedMessage, 0, 0);
      return S_OK;
    }
    // The mutex stays locked during this call, so Detach waits until the owner is no longer in
    // use.
    owner_->StatusChanged();
    return S_OK;
  }

  void SetThread(std::thread::id thread) {
    std::lock_guard lock(mutex_);
    owner_thread_ = thread;
  }
  void Detach() {
    std::lock_guard lock(mutex_);
    owner_ = nullptr;
  }

 private:
  std::mutex mutex_;
  FilterPropertyPage* owner_;
  std::thread::id owner_thread_ = std::this_thread::get_id();
};

FilterPropertyPage::FilterPropertyPage(DialogTemplate dialog, IPropertyPage* page, IUnknown* object)
    : PropertyPage(WithTitle(std::move(dialog), page)), page_(page) {
  if (!page_) return;
  site_ = new Site(this);
  page_->SetPageSite(site_.Get());
  IUnknown* objects[] = {object};
  connected_ = object != nullptr && SUCCEEDED(page_->SetObjects(1, objects));
}

FilterPropertyPage::~FilterPropertyPage() {
  // The window goes first, so that WM_DESTROY still reaches this class's DialogProc and finds
  // page_ to deactivate.
  Destroy();
  // Detached before the calls below, which may make the page object report a status.
  if (site_) site_->Detach();
  if (page_) {
    if (connected_) page_->SetObjects(0, nullptr);
    page_->SetPageSite(nullptr);
  }
}

void FilterPropertyPage::StatusChanged() {
  // S_FALSE, the answer of an unchanged page, also counts as success, so only S_OK will do.
  SetModified(page_ && page_->IsPageDirty() == S_OK);
}

bool FilterPropertyPage::OnApply() {
  if (!page_ || !connected_) return true;
  return SUCCEEDED(page_->Apply());
}

INT_PTR FilterPropertyPage::DialogProc(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // Set before Activate, during which the page object may already report a change.
      if (site_) site_->SetThread(std::this_thread::get_id());
      active_ = page_ && connected_ && SUCCEEDED(page_->Activate());
      OnInitPage();
      ShowPage();
      return TRUE;
    }
    case WM_DESTROY:
      if (active_) page_->Deactivate();
      active_ = false;
      return FALSE;
    case WM_COMMAND:
      if (OnPageCommand(LOWORD(wParam), HIWORD(wParam))) ShowPage();
      return TRUE;
    case kStatusChangedMessage:
      StatusChanged();
      return TRUE;
    default: {
      INT_PTR result = 0;
      if (OnPageMessage(message, wParam, lParam, &result)) {
        ShowPage();
        return result;
      }
      return PropertyPage::DialogProc(message, wParam, lParam);
    }
  }
}

DialogTemplate PageTemplate(int id, int width, int height, std::vector<ControlTemplate> controls) {
  DialogTemplate dialog;
  dialog.id = id;
  dialog.width = width;
  dialog.height = height;
  dialog.controls = std::move(controls);
  return dialog;
}

std::string DlgItemString(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  if (item == nullptr) return {};
  // One byte more for the terminator: "abc" needs 4, and the count GetWindowText returns cuts it
  // back to 3.
  std::string text(static_cast<std::size_t>(GetWindowTextLength(item)) + 1, '\0');
  text.resize(static_cast<std::size_t>(GetWindowText(item, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Writes only what differs, so a repeated call with the same state changes nothing in the control.
void ShowControlState(HWND dialog, int id, std::string_view text, bool enabled, bool checked) {
  HWND item = GetDlgItem(dialog, id);
  if (item == nullptr) return;
  if (DlgItemString(dialog, id) != text) SetWindowText(item, std::string(text).c_str());
  if ((IsWindowEnabled(item) != FALSE) != enabled) EnableWindow(item, enabled ? TRUE : FALSE);
  const auto check = static_cast<LRESULT>(checked ? BST_CHECKED : BST_UNCHECKED);
  if (SendMessage(item, BM_GETCHECK, 0, 0) != check) SendMessage(item, BM_SETCHECK, static_cast<WPARAM>(check), 0);
}

}  // namespace zun::ui
