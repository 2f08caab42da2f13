/*
 * Keeps the state of a property page between its host and the derived class: the site, the
 * connected object, and the active and dirty flags. SetObjects must connect an object before
 * Activate or Apply will work, and an edit goes through SetDirty to the site and then waits for
 * Apply. The derived class does its part in the On... hooks, which run with lock_ held.
 */
#include "media/property_page.h"

#include "com/task_memory.h"

CBasePropertyPage::CBasePropertyPage(const wchar_t* name, IUnknown* outer, const wchar_t* title)
    : CUnknown(name, outer), title_(title ? title : L"") {}

HRESULT CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (riid == IID_IPropertyPage) return GetInterface(static_cast<IPropertyPage*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CBasePropertyPage::SetPageSite(IPropertyPageSite* site) {
  CAutoLock lock(&lock_);
  // Replacing a site takes two calls: null first, then the new one.
  if (site != nullptr && site_) return E_UNEXPECTED;
  site_ = site;
  return S_OK;
}

HRESULT CBasePropertyPage::Activate() {
  CAutoLock lock(&lock_);
  if (!connected_) return E_UNEXPECTED;
  if (active_) return S_OK;
  const HRESULT result = OnActivate();
  if (SUCCEEDED(result)) active_ = true;
  return result;
}

HRESULT CBasePropertyPage::Deactivate() {
  CAutoLock lock(&lock_);
  if (!active_) return S_OK;
  const HRESULT result = OnDeactivate();
  active_ = false;
  return result;
}

HRESULT CBasePropertyPage::GetPageInfo(PROPPAGEINFO* info) {
  if (info == nullptr) return E_POINTER;
  // Allocated with CoTaskMemAlloc because the caller frees it; the extra character is for the
  // terminator, which copy() does not write.
  info->pszTitle = static_cast<wchar_t*>(CoTaskMemAlloc((title_.size() + 1) * sizeof(wchar_t)));
  if (info->pszTitle == nullptr) return E_OUTOFMEMORY;
  title_.copy(info->pszTitle, title_.size());
  info->pszTitle[title_.size()] = L'\0';
  return S_OK;
}

HRESULT CBasePropertyPage::SetObjects(ULONG count, IUnknown** objects) {
  CAutoLock lock(&lock_);
  if (count == 0) {
    if (active_) {
      OnDeactivate();
      active_ = false;
    }
    if (connected_) OnDisconnect();
    connected_ = false;
    dirty_ = false;
    return S_OK;
  }
  if (objects == nullptr || objects[0] == nullptr) return E_POINTER;
  if (connected_) OnDisconnect();
  // Cleared before OnConnect, so a failure there leaves the page disconnected and Apply refused.
  connected_ = false;
  const HRESULT result = OnConnect(objects[0]);
  if (FAILED(result)) return result;
  connected_ = true;
  dirty_ = false;
  return S_OK;
}

HRESULT CBasePropertyPage::IsPageDirty() {
  CAutoLock lock(&lock_);
  return dirty_ ? S_OK : S_FALSE;
}

HRESULT CBasePropertyPage::Apply() {
  CAutoLock lock(&lock_);
  if (!connected_) return E_UNEXPECTED;
  if (!dirty_) return S_OK;
  const HRESULT result = OnApplyChanges();
  if (SUCCEEDED(result)) dirty_ = false;
  return result;
}

void CBasePropertyPage::SetDirty() {
  // The site is called after lock_ is released, through a counted copy that outlives a
  // SetPageSite(nullptr) on another thread.
  zun::com::ComPtr<IPropertyPageSite> site;
  {
    CAutoLock lock(&lock_);
    dirty_ = true;
    site = site_;
  }
  if (site) site->OnStatusChange(PROPPAGESTATUS_DIRTY);
}
