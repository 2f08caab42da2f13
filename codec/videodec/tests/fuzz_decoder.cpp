// The decoder core on arbitrary bytes: the first byte chooses the output format, the
// de-interlace treatment, the picture mask and how the bytes arrive.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "videodec/mpeg_video_decoder.h"

namespace {

using namespace zun::videodec;

class FuzzHost : public DecoderHost {
 public:
  FuzzHost(DecoderState& state, bool convert, int deinterlace)
      : state_(state), convert_(convert), deinterlace_(deinterlace) {}
  OutputFrame GetOutputFrame() override {
    if (!convert_) return {};
    // Deliberately a little short of a whole picture: writes must stay inside it.
    state_.outputStride = state_.horizontalSize * 3;
    buffer_.assign(static_cast<size_t>(state_.outputStride) * static_cast<size_t>(state_.verticalSize) / 2 + 7, 0);
    return {buffer_.data(), buffer_.size()};
  }
  void SetFramePeriod(int64_t) override {}
  void SetCodedSize(int, int) override {}
  bool Flushed() const override { return true; }
  void ClearFlushed() override {}
  int DeinterlaceMode() const override { return deinterlace_; }

 private:
  DecoderState& state_;
  bool convert_;
  int deinterlace_;
  std::vector<uint8_t> buffer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t options = data[0];
  const std::span<const uint8_t> stream(data + 1, size - 1);
  DecoderState state;
  state.outputFormat = static_cast<OutputFormat>(options % 3);
  state.decodeMask = (options & 0x80) ? 3 : 7;
  FuzzHost host(state, (options & 0x04) == 0, (options & 0x08) ? 1 : 2);
  CMpegVideoDecoder decoder(host, state, (options & 0x40) ? KernelChoice::Portable : KernelChoice::Widest);
  const size_t piece = (options & 0x10) ? 97 : 4096;
  for (size_t at = 0; at < stream.size(); at += piece) {
    decoder.Input().Append(stream.subspan(at, std::min(piece, stream.size() - at)));
    while (decoder.Input().pictureStarts() >= 2) decoder.Decode();
  }
  while (decoder.Decode() != DecodeResult::DataExhausted) {
  }
  decoder.Drain();
  return 0;
}
