// The qelvdec plug-in: registers the video decoder filter and its property page while the
// module is loaded, and exports the four entry points of a COM server.
#include "com/factory.h"
#include "decoder_page.h"
#include "media/registry.h"
#include "server_registration.h"
#include "video_decoder_filter.h"

namespace {

using zun::videodec::CMpegVideoDecoderFilter;
using zun::videodec::CMpegVideoDecoderPage;

const zun::com::ClassRegistration kFilterClass{CLSID_MpegVideoDecoder, zun::videodec::kVideoDecoderName,
                                               &CMpegVideoDecoderFilter::CreateInstance};
const zun::com::ClassRegistration kPageClass{CLSID_MpegVideoDecoderPage, zun::videodec::kVideoDecoderPageName,
                                             &CMpegVideoDecoderPage::CreateInstance};
const zun::media::FilterRegistrationScope kFilterEntry{zun::videodec::VideoDecoderRegistration()};

const zun::videodec::ServerClass kClasses[] = {
    {CLSID_MpegVideoDecoder, zun::videodec::kVideoDecoderName},
    {CLSID_MpegVideoDecoderPage, zun::videodec::kVideoDecoderPageName},
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return zun::videodec::RegisterServer(kClasses, zun::videodec::VideoDecoderRegistration(),
                                       reinterpret_cast<const void*>(&DllRegisterServer));
}

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return zun::videodec::UnregisterServer(kClasses, CLSID_MpegVideoDecoder);
}

__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return zun::videodec::GetServerClassObject(kClasses, clsid, riid, object);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return S_FALSE; }

}  // extern "C"
