// Fuzz target: the frame decoder on arbitrary bytes, first as frames at the start of the
// input (one to three, by the input's length), then as an elementary stream walked frame by
// frame.
#include <cstddef>
#include <cstdint>

#include "audiodec/elementary_stream.h"
#include "audiodec/mpeg_audio_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zun::audiodec;
  if (size == 0) return 0;
  CMpegAudioDecoder decoder;
  MpegAudioExchange exchange;
  exchange.frameStart = data;
  exchange.inputEnd = data + size;
  exchange.framesToDecode = 1 + static_cast<int>(size % 3);
  const int result = decoder.DecodeFrames(exchange);
  if (result == kDecodeOk && exchange.sampleCount > 0) {
    int64_t sum = 0;
    for (int i = 0; i < exchange.sampleCount; ++i) sum += exchange.samples[i];
    if (sum == INT64_MIN) return 1;  // keeps the reads of every sample
  }

  ElementaryStreamDecoder stream({data, size});
  DecodedFrame frame;
  while (stream.Next(frame)) {
  }
  return 0;
}
