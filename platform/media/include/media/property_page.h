// The base of a property page, without a window.
//
// The page's logic lives here and in a derived class: SetObjects connects the page to the
// object it edits (OnConnect, usually querying a custom interface) and disconnects it
// (OnDisconnect); Activate and Deactivate bracket the time the page is shown (OnActivate
// reads the object's settings into the page's fields, OnDeactivate keeps what was
// entered); a change made through the page calls SetDirty, which tells the page site;
// Apply writes the changes to the object (OnApplyChanges) and clears the dirty flag. The
// program's toolkit draws the page from the derived class's fields, so pages are tested
// headless.
#pragma once

#include <string>

#include "com/ptr.h"
#include "com/unknown.h"
#include "media/interfaces.h"
#include "media/sync.h"

class CBasePropertyPage : public CUnknown, public IPropertyPage {
 public:
  CBasePropertyPage(const wchar_t* name, IUnknown* outer, const wchar_t* title);
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override;

  HRESULT SetPageSite(IPropertyPageSite* site) override;
  HRESULT Activate() override;
  HRESULT Deactivate() override;
  HRESULT GetPageInfo(PROPPAGEINFO* info) override;
  // Connects to the first object (only one is edited); count 0 disconnects.
  HRESULT SetObjects(ULONG count, IUnknown** objects) override;
  HRESULT IsPageDirty() override;
  HRESULT Apply() override;

  bool IsDirty() const { return dirty_; }
  bool IsActive() const { return active_; }
  const std::wstring& Title() const { return title_; }

 protected:
  virtual HRESULT OnConnect(IUnknown* object) {
    (void)object;
    return S_OK;
  }
  virtual HRESULT OnDisconnect() { return S_OK; }
  virtual HRESULT OnActivate() { return S_OK; }
  virtual HRESULT OnDeactivate() { return S_OK; }
  virtual HRESULT OnApplyChanges() { return S_OK; }
  // Marks the page changed and tells the site.
  void SetDirty();

  CCritSec lock_;

 private:
  std::wstring title_;
  zun::com::ComPtr<IPropertyPageSite> site_;
  bool connected_ = false;
  bool active_ = false;
  bool dirty_ = false;
};
