// The qeldcap plug-in: registers the decoder-capturer and its property page while the
// module is loaded, and exports the four entry points of a COM server.
#include "com/factory.h"
#include "dec_capturer_filter.h"
#include "decoder_page.h"
#include "media/registry.h"
#include "server_registration.h"

namespace {

using zun::deccap::CDecCapturerFilter;
using zun::videodec::CMpegVideoDecoderPage;

const zun::com::ClassRegistration kFilterClass{CLSID_DecCapturer, zun::deccap::kDecCapturerName,
                                               &CDecCapturerFilter::CreateInstance};
const zun::com::ClassRegistration kPageClass{CLSID_DecCapturerPage, zun::videodec::kDecCapturerPageName,
                                             &CMpegVideoDecoderPage::CreateDecCapturerInstance};
const zun::media::FilterRegistrationScope kFilterEntry{zun::videodec::DecCapturerRegistration()};

const zun::videodec::ServerClass kClasses[] = {
    {CLSID_DecCapturer, zun::deccap::kDecCapturerName},
    {CLSID_DecCapturerPage, zun::videodec::kDecCapturerPageName},
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return zun::videodec::RegisterServer(kClasses, zun::videodec::DecCapturerRegistration(),
                                       reinterpret_cast<const void*>(&DllRegisterServer));
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return zun::videodec::UnregisterServer(kClasses, CLSID_DecCapturer);
}

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return zun::videodec::GetServerClassObject(kClasses, clsid, riid, object);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return S_FALSE; }

}  // extern "C"
