// The filter registrations of the decoder plug-ins: pins "Input" and "Output" with the
// MPEG input types and the YUY2 and RGB24 output types; and the video decoder filter made
// as its plug-in's class factory makes it, for programs that link the filter.
#pragma once

#include "com/unknown.h"
#include "media/registry.h"

namespace zun::videodec {

zun::media::FilterRegistration VideoDecoderRegistration();
zun::media::FilterRegistration DecCapturerRegistration();

CUnknown* CreateVideoDecoderFilter(IUnknown* outer, HRESULT* result);

}  // namespace zun::videodec
