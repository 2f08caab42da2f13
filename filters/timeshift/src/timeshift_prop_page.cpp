// CTimeShiftPropPage: the "ZunProp" page object. It holds the filter's IZunTimeShiftProp
// while connected; while active it keeps a window with the page's 500 ms timer, which
// changes nothing.
#include <memory>
#include <new>

#include "com/factory.h"
#include "com/ptr.h"
#include "media/property_page.h"
#include "timeshift/timeshift_page.h"
#include "timeshift_prop_page.h"
#include "ui/window.h"

namespace zun::timeshift {
namespace {

class CTimeShiftPropPage final : public CBasePropertyPage, public ITimeShiftPageView {
 public:
  explicit CTimeShiftPropPage(IUnknown* outer) : CBasePropertyPage(L"ZunProp", outer, L"ZunProp") {}
  ~CTimeShiftPropPage() override { window_.reset(); }

  // Both bases derive from IUnknown, so the class needs its own single set of the IUnknown
  // methods.
  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    // The cast picks the base whose method table the caller expects.
    if (riid == IID_ITimeShiftPageView) return GetInterface(static_cast<ITimeShiftPageView*>(this), object);
    return CBasePropertyPage::NonDelegatingQueryInterface(riid, object);
  }

  TimeShiftPagePresenter* Presenter() override { return &presenter_; }
  void Command(int id) override {
    // A command that arrives while no filter is connected is dropped, and an id the presenter does
    // not know leaves the page clean.
    if (filter_ && presenter_.Command(filter_.Get(), id)) SetDirty();
  }

  static CUnknown* Create(IUnknown* outer, HRESULT* result) {
    auto* page = new (std::nothrow) CTimeShiftPropPage(outer);
    if (page == nullptr) *result = E_OUTOFMEMORY;
    return page;
  }

 protected:
  HRESULT OnConnect(IUnknown* object) override {
    zun::com::ComPtr<IZunTimeShiftProp> filter;
    // The query goes into a local pointer, so a failed connect leaves filter_ as it was.
    if (FAILED(object->QueryInterface(IID_IZunTimeShiftProp, filter.PutVoid()))) return E_NOINTERFACE;
    filter_ = filter;
    return S_OK;
  }
  HRESULT OnDisconnect() override {
    if (!filter_) return E_UNEXPECTED;
    // Disconnecting also ends the window, in case the page is still active. A second disconnect
    // finds filter_ null and returns E_UNEXPECTED.
    window_.reset();
    filter_ = nullptr;
    return S_OK;
  }
  HRESULT OnActivate() override {
    if (!filter_) return E_UNEXPECTED;
    // Reads the filter again at each activation, so changes made while the page was hidden show
    // up.
    presenter_.Initialise(filter_.Get());
    window_ = std::make_unique<zun::ui::Window>();
    // The timer needs a window; if none can be made the page still activates, without a timer.
    if (window_->Create("ZunProp", false)) SetTimer(window_->Handle(), kPageTimerId, kPageTimerMs);
    return S_OK;
  }
  HRESULT OnDeactivate() override {
    // The timer is stopped while its window still exists. Without a window this step is skipped,
    // so deactivating twice is harmless.
    if (window_ && window_->Handle() != nullptr) KillTimer(window_->Handle(), kPageTimerId);
    window_.reset();
    return S_OK;
  }

 private:
  TimeShiftPagePresenter presenter_;
  zun::com::ComPtr<IZunTimeShiftProp> filter_;
  std::unique_ptr<zun::ui::Window> window_;
};

// Built during static initialisation, which enters the class before a client asks for it by its
// CLSID.
const zun::com::ClassRegistration page_class{CLSID_ZunTimeShiftPropertyPage, L"ZunProp", &CTimeShiftPropPage::Create};

}  // namespace
}  // namespace zun::timeshift
