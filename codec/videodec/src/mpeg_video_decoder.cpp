// The decoder's public face: every call goes to the decoder core.
#include "videodec/mpeg_video_decoder.h"

#include "decoder_core.h"

namespace zun::videodec {

CMpegVideoDecoder::CMpegVideoDecoder(DecoderHost& host, DecoderState& state, KernelChoice kernels)
    : core_(std::make_unique<DecoderCore>(host, state,
                                          kernels == KernelChoice::Portable ? ScalarKernels() : DefaultKernels())) {}

CMpegVideoDecoder::~CMpegVideoDecoder() = default;

BitstreamBuffer& CMpegVideoDecoder::Input() {
  return core_->Input();
}
DecodeResult CMpegVideoDecoder::Decode() {
  return core_->Decode();
}
void CMpegVideoDecoder::Drain() {
  core_->Drain();
}
void CMpegVideoDecoder::ResetBitstream() {
  core_->ResetBitstream();
}

}  // namespace zun::videodec
