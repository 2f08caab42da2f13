// The qeladec plug-in module: registers the filter's class and its filter entry (merit,
// pins and types) while the module is loaded.
#include "com/factory.h"
#include "qeladec/audio_decoder_filter.h"

namespace {

const zun::com::ClassRegistration audio_decoder_class{CLSID_QuillorexMpegAudioDecoder,
                                                      zun::audiodec::kFilterRegistrationName,
                                                      &zun::audiodec::CMpegAudioDecoderFilter::CreateInstance};
const zun::media::FilterRegistrationScope audio_decoder_filter{zun::audiodec::AudioDecoderRegistration()};

}  // namespace
