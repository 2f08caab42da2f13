/*
 * Drives a property page through its life without a window: attach a site, connect an object,
 * activate, edit, apply, disconnect. The page holds its own copy of the value in field: OnActivate
 * loads it from the object, Edit changes the copy and marks the page dirty, and OnApplyChanges
 * writes it back. Activate and Apply need a connected object and return E_UNEXPECTED without one.
 */
#include "media/property_page.h"

#include <gtest/gtest.h>

#include "com/task_memory.h"

namespace {

using zun::com::ComPtr;

constexpr IID IID_IVolume = zun::com::MakeGuid("{9D1C0000-0000-4000-8000-000000000201}");

struct IVolume : IUnknown {
  static constexpr const IID& iid = IID_IVolume;
  virtual int Get() = 0;
  virtual void Set(int value) = 0;
};

class Volume final : public CUnknown, public IVolume {
 public:
  Volume() : CUnknown(L"Volume", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IVolume) return GetInterface(static_cast<IVolume*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  int Get() override { return value; }
  void Set(int v) override { value = v; }
  int value = 5;
};

// A page that edits a volume: the field the toolkit would show and edit.
class VolumePage final : public CBasePropertyPage {
 public:
  VolumePage() : CBasePropertyPage(L"Volume page", nullptr, L"Volume") {}
  // Plays the part of a user's change; SetDirty both marks the page and reports the new status to
  // the site.
  void Edit(int value) {
    field = value;
    SetDirty();
  }
  // Stays -1 until OnActivate loads the volume, so a page that skipped the load would fail the
  // comparison with 5.
  int field = -1;

 protected:
  // Runs inside SetObjects, and its failure becomes the result there: the site has no IVolume, so
  // E_NOINTERFACE comes back.
  HRESULT OnConnect(IUnknown* object) override { return zun::com::QueryInterfaceAs(object, volume_.Put()); }
  HRESULT OnDisconnect() override {
    volume_.Reset();
    return S_OK;
  }
  HRESULT OnActivate() override {
    field = volume_->Get();
    return S_OK;
  }
  HRESULT OnApplyChanges() override {
    volume_->Set(field);
    return S_OK;
  }

 private:
  ComPtr<IVolume> volume_;
};

class Site final : public CUnknown, public IPropertyPageSite {
 public:
  Site() : CUnknown(L"Site", nullptr) {}
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IPropertyPageSite) return GetInterface(static_cast<IPropertyPageSite*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(riid, object);
  }
  HRESULT OnStatusChange(DWORD flags) override {
    last_flags = flags;
    return S_OK;
  }
  DWORD last_flags = 0;
};

TEST(PropertyPage, ConnectActivateEditApplyAndDisconnect) {
  ComPtr<VolumePage> page(new VolumePage);
  ComPtr<Site> site(new Site);
  ComPtr<Volume> volume(new Volume);
  EXPECT_EQ(page->Activate(), E_UNEXPECTED);  // nothing to edit yet
  ASSERT_EQ(page->SetPageSite(site.Get()), S_OK);

  IUnknown* refused[] = {site.Get()};
  EXPECT_EQ(page->SetObjects(1, refused), E_NOINTERFACE);
  IUnknown* objects[] = {static_cast<IVolume*>(volume.Get())};
  ASSERT_EQ(page->SetObjects(1, objects), S_OK);
  ASSERT_EQ(page->Activate(), S_OK);
  EXPECT_EQ(page->field, 5);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);

  page->Edit(9);
  EXPECT_EQ(page->IsPageDirty(), S_OK);
  EXPECT_EQ(site->last_flags, PROPPAGESTATUS_DIRTY);
  EXPECT_EQ(volume->value, 5);  // nothing reaches the object before Apply
  ASSERT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(volume->value, 9);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);

  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_STREQ(info.pszTitle, L"Volume");
  // The title was allocated for the caller, who frees it.
  CoTaskMemFree(info.pszTitle);

  ASSERT_EQ(page->Deactivate(), S_OK);
  // Zero objects means disconnect: OnDisconnect releases the volume, after which Apply has no
  // target.
  ASSERT_EQ(page->SetObjects(0, nullptr), S_OK);
  EXPECT_EQ(page->Apply(), E_UNEXPECTED);
  page->SetPageSite(nullptr);
}

}  // namespace
