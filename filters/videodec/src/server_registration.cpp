/*
 * Builds the registration records of the two decoder filters and forwards creation of the video
 * decoder. Both records take their merit and pins from the same constant and helper, so a change
 * to either reaches both filters.
 */
#include "videodec/server_registration.h"

#include <vector>

#include "media/guids.h"
#include "video_decoder_filter.h"
#include "videodec/decoder_interfaces.h"

namespace zun::videodec {

namespace {

constexpr DWORD kDecoderMerit = 0x600000;

std::vector<zun::media::PinRegistration> DecoderPins() {
  zun::media::PinRegistration input;
  input.name = L"Input";
  input.connects_to_pin = L"Output";
  // Each entry pairs a major type with a subtype; MPEG-2 video is listed twice because it may
  // arrive in PES packets or as plain video.
  input.media_types = {{MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Packet},
                       {MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload},
                       {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG1Video},
                       {MEDIATYPE_MPEG2_PES, MEDIASUBTYPE_MPEG2_VIDEO},
                       {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO}};
  zun::media::PinRegistration output;
  output.name = L"Output";
  output.output = true;
  output.connects_to_pin = L"Input";
  output.media_types = {{MEDIATYPE_Video, MEDIASUBTYPE_YUY2}, {MEDIATYPE_Video, MEDIASUBTYPE_RGB24}};
  return {input, output};
}

}  // namespace

zun::media::FilterRegistration VideoDecoderRegistration() {
  return {CLSID_MpegVideoDecoder, L"Quillorex MPEG Video Decoder", kDecoderMerit, DecoderPins()};
}

zun::media::FilterRegistration DecCapturerRegistration() {
  return {CLSID_DecCapturer, L"Quillorex DecCapturer", kDecoderMerit, DecoderPins()};
}

// A constructor that throws comes back as null with E_OUTOFMEMORY in result, not as an exception.
CUnknown* CreateVideoDecoderFilter(IUnknown* outer, HRESULT* result) {
  return CMpegVideoDecoderFilter::CreateInstance(outer, result);
}

}  // namespace zun::videodec
