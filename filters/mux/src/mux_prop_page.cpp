// CMuxPropPage: the "ZunMuxProp" page object. It holds the filter's IZunMux while
// connected and, while active, a window that receives the filter's messages and hands
// them to the presenter.
#include <new>

#include "com/factory.h"
#include "com/ptr.h"
#include "media/property_page.h"
#include "mux/mux_page.h"
#include "mux_prop_page.h"
#include "ui/window.h"

namespace zun::mux {
namespace {

constexpr wchar_t kPageTitle[] = L"ZunMux";

// Receives the filter's messages while the page is active. It borrows the presenter and the filter
// interface without owning them, so it has to be destroyed before either goes away.
class PageWindow final : public zun::ui::Window {
 public:
  PageWindow(MuxPagePresenter& presenter, IZunMux* mux, HWND view) : presenter_(presenter), mux_(mux), view_(view) {}
  // Destroying the window here, not in the base destructor, lets its last messages still reach
  // this class's WindowProc.
  ~PageWindow() override { Destroy(); }
  void SetView(HWND view) { view_ = view; }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override {
    presenter_.Message(mux_, message, wparam, lparam);
    const bool filter_message = message == WM_ZUN_MUX_AUDIO_LEVEL || message == WM_ZUN_MUX_VIDEO_LEVEL ||
                                message == WM_ZUN_MUX_BLOCKED || message == WM_COMMAND;
    // Posted after the presenter has been updated, so the dialog finds the new state, and without
    // waiting for the dialog to handle it.
    if (filter_message && view_ != nullptr) PostMessage(view_, kMuxPageChanged, 0, 0);
    return zun::ui::Window::WindowProc(message, wparam, lparam);
  }

 private:
  MuxPagePresenter& presenter_;
  IZunMux* mux_;
  HWND view_;
};

class CMuxPropPage final : public CBasePropertyPage, public IMuxPageView {
 public:
  explicit CMuxPropPage(IUnknown* outer) : CBasePropertyPage(L"ZunMuxProp", outer, kPageTitle) {}
  ~CMuxPropPage() override { window_.reset(); }

  DECLARE_IUNKNOWN
  HRESULT NonDelegatingQueryInterface(REFIID riid, void** object) override {
    // The cast selects the IMuxPageView part of the object, whose vtable differs from that of the
    // property page base.
    if (riid == IID_IMuxPageView) return GetInterface(static_cast<IMuxPageView*>(this), object);
    return CBasePropertyPage::NonDelegatingQueryInterface(riid, object);
  }

  MuxPagePresenter* Presenter() override { return &presenter_; }
  void Command(int id) override {
    if (!mux_) return;
    presenter_.Command(mux_.Get(), id);
    // Runs even when the filter refused the command. For the buffer size it is the whole effect,
    // since the new value goes out with OnApplyChanges.
    SetDirty();
  }
  HWND Window() override { return window_ ? window_->Handle() : nullptr; }
  void SetViewWindow(HWND view) override {
    // Kept in the page too, so that a window made by a later OnActivate starts with the same view.
    view_ = view;
    if (window_) window_->SetView(view);
  }

  static CUnknown* Create(IUnknown* outer, HRESULT* result) {
    auto* page = new (std::nothrow) CMuxPropPage(outer);
    // The result is written on failure only; on success it keeps the caller's value.
    if (page == nullptr) *result = E_OUTOFMEMORY;
    return page;
  }

 protected:
  HRESULT OnConnect(IUnknown* object) override {
    zun::com::ComPtr<IBaseFilter> filter;
    zun::com::ComPtr<IZunMux> mux;
    if (FAILED(object->QueryInterface(IID_IBaseFilter, filter.PutVoid())) ||
        FAILED(object->QueryInterface(IID_IZunMux, mux.PutVoid()))) {
      return E_NOINTERFACE;
    }
    // Both interfaces are first fetched into locals, so a failed connection leaves the members as
    // they were.
    filter_ = filter;
    mux_ = mux;
    return S_OK;
  }
  HRESULT OnDisconnect() override {
    if (!mux_) return E_UNEXPECTED;
    // The window holds a plain pointer to the filter interface, so it goes before the reference is
    // released.
    window_.reset();
    mux_ = nullptr;
    filter_ = nullptr;
    return S_OK;
  }
  HRESULT OnActivate() override {
    if (!mux_) return E_UNEXPECTED;
    presenter_.Initialise(mux_.Get());
    window_ = std::make_unique<PageWindow>(presenter_, mux_.Get(), view_);
    if (!window_->Create("ZunMuxProp", false)) return E_FAIL;
    // The filter gets the handle last, once the presenter is filled and the window exists to take
    // messages.
    mux_->SetNotifyWindow(window_->Handle());
    SetDirty();
    return S_OK;
  }
  HRESULT OnDeactivate() override {
    // The filter must forget the handle before the window behind it is destroyed.
    if (mux_) mux_->SetNotifyWindow(nullptr);
    window_.reset();
    return S_OK;
  }
  HRESULT OnApplyChanges() override {
    // Mode and output changes were already made by Command, which leaves the buffer size to send.
    if (mux_) presenter_.Apply(mux_.Get());
    return S_OK;
  }

 private:
  MuxPagePresenter presenter_;
  zun::com::ComPtr<IBaseFilter> filter_;
  zun::com::ComPtr<IZunMux> mux_;
  // Declared after the presenter and the interfaces, since members are destroyed in reverse order
  // and the window refers to both.
  std::unique_ptr<PageWindow> window_;
  HWND view_ = nullptr;
};

const zun::com::ClassRegistration page_class{CLSID_ZunMuxPropertyPage, L"ZunMuxProp", &CMuxPropPage::Create};

}  // namespace
}  // namespace zun::mux
