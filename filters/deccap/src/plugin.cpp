// The qeldcap plug-in: the decoder-capturer, its property page and the filter's registration (name, merit, pins),
// present while the module is loaded.
#include "com/factory.h"
#include "dec_capturer_filter.h"
#include "media/registry.h"
#include "videodec/decoder_page.h"
#include "videodec/server_registration.h"

namespace {

using zun::videodec::CMpegVideoDecoderPage;

const zun::com::ClassRegistration kFilterClass{CLSID_DecCapturer, zun::deccap::kDecCapturerName,
                                               &zun::deccap::CDecCapturerFilter::CreateInstance};
const zun::com::ClassRegistration kPageClass{CLSID_DecCapturerPage, zun::videodec::kDecCapturerPageName,
                                             &CMpegVideoDecoderPage::CreateDecCapturerInstance};
const zun::media::FilterRegistrationScope kFilterEntry{zun::videodec::DecCapturerRegistration()};

}  // namespace
