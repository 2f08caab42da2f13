// The multiplexer's start-up analysis on arbitrary bytes: the analysers directly, then the
// engine fed with the input cut into video and audio samples and drained.
#include <cstddef>
#include <cstdint>
#include <thread>

#include "mux/multiplexer.h"
#include "mux/stream_analysis.h"

namespace {

class NullHost final : public zun::mux::MuxHost {
 public:
  void DeliverPack(const zun::mux::Bytes&) override {}
  void DeliverEndOfStream() override {}
  void PostLevel(zun::mux::StreamKind, std::size_t, std::size_t) override {}
  void PostBlocked(zun::mux::StreamKind) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zun::mux;
  const ByteView bytes(data, size);
  VideoAnalysis mpeg2;
  AnalyseMpeg2Video(bytes, mpeg2);
  VideoAnalysis mpeg1;
  AnalyseMpeg1Video(bytes, mpeg1);
  if (const auto format = FindAudioFormat(bytes)) {
    const AudioFramePattern pattern(format->byte_rate, format->sample_rate);
    (void)pattern.FrameSize(size);
  }
  if (size < 2) return 0;
  NullHost host;
  Multiplexer mux(host);
  mux.SetFormat((data[0] & 1) != 0);
  mux.SetMode(static_cast<MuxMode>(data[1] % 3));
  // Samples of varying sizes, alternately video and audio, timed from the input bytes.
  std::size_t at = 2;
  bool video = true;
  std::int64_t time = 1;
  while (at < size) {
    const std::size_t length = 1 + data[at] % 251;
    const std::size_t take = length < size - at ? length : size - at;
    const MuxInput sample{data + at, take, (data[at] & 2) != 0, time, (data[at] & 4) != 0};
    if (video) {
      mux.ReceiveVideo(sample);
    } else {
      mux.ReceiveAudio(sample);
    }
    time += 400'000;
    video = !video;
    at += take;
  }
  mux.SetDraining(true);
  if (mux.ReadyToStart()) {
    mux.MarkStarted();
    mux.RunWorker();
  }
  return 0;
}
