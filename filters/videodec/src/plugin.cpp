// The qelvdec plug-in: the video decoder filter, its property page and the filter's registration (name, merit, pins),
// present while the module is loaded.
#include "com/factory.h"
#include "decoder_page.h"
#include "media/registry.h"
#include "server_registration.h"
#include "video_decoder_filter.h"

namespace {

using zun::videodec::CMpegVideoDecoderPage;

const zun::com::ClassRegistration kFilterClass{CLSID_MpegVideoDecoder, zun::videodec::kVideoDecoderName,
                                               &zun::videodec::CMpegVideoDecoderFilter::CreateInstance};
const zun::com::ClassRegistration kPageClass{CLSID_MpegVideoDecoderPage, zun::videodec::kVideoDecoderPageName,
                                             &CMpegVideoDecoderPage::CreateInstance};
const zun::media::FilterRegistrationScope kFilterEntry{zun::videodec::VideoDecoderRegistration()};

}  // namespace
