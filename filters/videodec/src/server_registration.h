// The filter registrations of the decoder plug-ins: pins "Input" and "Output" with the
// MPEG input types and the YUY2 and RGB24 output types.
#pragma once

#include "media/registry.h"

namespace zun::videodec {

zun::media::FilterRegistration VideoDecoderRegistration();
zun::media::FilterRegistration DecCapturerRegistration();

}  // namespace zun::videodec
