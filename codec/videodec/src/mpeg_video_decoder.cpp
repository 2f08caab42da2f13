// The decoder's public face: every call goes to the decoder core.
#include "videodec/mpeg_video_decoder.h"

#include "decoder_core.h"

namespace zun::videodec {
namespace {

// The kernels of a choice: each level falls back to the next narrower one the processor has.
const PixelKernels& ChosenKernels(KernelChoice choice) {
  switch (choice) {
    case KernelChoice::Portable:
      return ScalarKernels();
    case KernelChoice::UpToAvx2:
      if (const PixelKernels* avx2 = Avx2Kernels()) return *avx2;
      [[fallthrough]];
    case KernelChoice::UpToSse2:
      if (const PixelKernels* sse2 = Sse2Kernels()) return *sse2;
      return ScalarKernels();
    case KernelChoice::Widest:
      break;
  }
  return DefaultKernels();
}

}  // namespace

CMpegVideoDecoder::CMpegVideoDecoder(DecoderHost& host, DecoderState& state, KernelChoice kernels)
    : core_(std::make_unique<DecoderCore>(host, state, ChosenKernels(kernels))) {}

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
const char* CMpegVideoDecoder::KernelsName() const {
  return core_->KernelsName();
}

}  // namespace zun::videodec
