#pragma once

// Writes 16-bit PCM as little-endian bytes, bare or in a WAV (RIFF) file.

#include <cstdint>
#include <ostream>
#include <span>

namespace zun::tools {

// Writes the samples as 16-bit little-endian values.
void WriteLittleEndian(std::ostream& out, std::span<const int16_t> samples);

// A WAV file of 16-bit PCM. The header is written first with open sizes and completed by
// Finish() when the stream can seek (a pipe keeps the open sizes, which readers accept).
class WavWriter {
 public:
  WavWriter(std::ostream& out, int channels, int sampleRate);
  void Write(std::span<const int16_t> samples);
  void Finish();

 private:
  void WriteHeader(uint32_t dataBytes);

  std::ostream& out_;
  int channels_;
  int sampleRate_;
  std::streampos start_;
  uint64_t dataBytes_ = 0;
};

}  // namespace zun::tools
