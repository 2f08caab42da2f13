// The filter's input side on arbitrary bytes: MPEG-1 packet headers, then the payload
// gathered in the bitstream buffer in pieces of varying size, every frame found decoded.
#include <cstddef>
#include <cstdint>
#include <span>

#include "audiodec/mpeg_audio_decoder.h"
#include "qeladec/bitstream_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zun::audiodec;
  if (size < 1) return 0;
  const std::span<const std::uint8_t> input(data + 1, size - 1);
  // The first byte picks the piece size and whether the input is one MPEG-1 packet.
  const std::size_t piece = 1 + (data[0] & 0x7F) * 37;
  std::span<const std::uint8_t> payload = input;
  if ((data[0] & 0x80) != 0) {
    const auto parsed = ParseMpeg1PacketHeader(input);
    if (!parsed) return 0;
    payload = *parsed;
  }
  BitstreamBuffer buffer;
  CMpegAudioDecoder decoder;
  auto decode = [&] {
    MpegAudioExchange exchange;
    exchange.frameStart = buffer.Frame();
    exchange.inputEnd = buffer.Frame() + buffer.Buffered();
    decoder.DecodeFrames(exchange);
    buffer.ConsumeFrame();
  };
  while (!payload.empty()) {
    const std::size_t offered = std::min(piece, payload.size());
    payload = payload.subspan(buffer.Append(payload.first(offered)));
    while (buffer.FindFrame()) decode();
  }
  if (buffer.FindLastFrame()) decode();
  return 0;
}
