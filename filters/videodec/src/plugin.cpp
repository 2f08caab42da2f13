// The qelvdec plug-in: the video decoder filter, its property page and the filter's registration (name, merit, pins),
// present while the module is loaded.
#include "com/factory.h"
#include "media/registry.h"
#include "video_decoder_filter.h"
#include "videodec/decoder_page.h"
#include "videodec/server_registration.h"

namespace {

using zun::videodec::CMpegVideoDecoderPage;

const zun::com::ClassRegistration kFilterClass{CLSID_MpegVideoDecoder, zun::videodec::kVideoDecoderName,
                                               &zun::videodec::CMpegVideoDecoderFilter::CreateInstance};
const zun::com::ClassRegistration kPageClass{CLSID_MpegVideoDecoderPage, zun::videodec::kVideoDecoderPageName,
                                             &CMpegVideoDecoderPage::CreateInstance};
const zun::media::FilterRegistrationScope kFilterEntry{zun::videodec::VideoDecoderRegistration()};

}  // namespace
