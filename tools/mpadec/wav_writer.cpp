/*
 * Turns 16-bit samples into little-endian bytes, optionally preceded by a 44-byte RIFF header. The
 * constructor emits that header with open sizes, Write appends samples and counts their bytes, and
 * Finish goes back to overwrite the header with the final count. The bytes are taken out by
 * shifts, so the host's own byte order does not matter.
 */
#include "wav_writer.h"

#include <algorithm>
#include <array>
#include <vector>

namespace zun::tools {

namespace {

void Put16(std::vector<char>& bytes, uint32_t value) {
  bytes.push_back(static_cast<char>(value & 0xFF));
  bytes.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::vector<char>& bytes, uint32_t value) {
  Put16(bytes, value & 0xFFFF);
  Put16(bytes, value >> 16);
}

void PutTag(std::vector<char>& bytes, const char (&tag)[5]) {
  bytes.insert(bytes.end(), tag, tag + 4);
}

// Marks a size not known yet; WriteHeader puts it unchanged into both size fields.
constexpr uint32_t kOpenSize = 0xFFFFFFFF;
constexpr uint64_t kHeaderBytes = 44;

}  // namespace

void WriteLittleEndian(std::ostream& out, std::span<const int16_t> samples) {
  std::vector<char> bytes;
  bytes.reserve(samples.size() * 2);
  for (const int16_t sample : samples) Put16(bytes, static_cast<uint16_t>(sample));
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

WavWriter::WavWriter(std::ostream& out, int channels, int sampleRate)
    : out_(out), channels_(channels), sampleRate_(sampleRate), start_(out.tellp()) {
  WriteHeader(kOpenSize);
}

void WavWriter::Write(std::span<const int16_t> samples) {
  WriteLittleEndian(out_, samples);
  dataBytes_ += samples.size() * 2;
}

void WavWriter::Finish() {
  // A stream that gave no position at construction, or has failed since, is left with its open
  // sizes.
  if (start_ == std::streampos(-1) || !out_) return;
  const auto end = out_.tellp();
  out_.seekp(start_);
  // The cap keeps a real count distinct from kOpenSize and lets WriteHeader add 36 without
  // wrapping.
  WriteHeader(static_cast<uint32_t>(std::min<uint64_t>(dataBytes_, kOpenSize - kHeaderBytes)));
  out_.seekp(end);
}

void WavWriter::WriteHeader(uint32_t dataBytes) {
  const uint32_t blockAlign = static_cast<uint32_t>(channels_) * 2;
  std::vector<char> bytes;
  PutTag(bytes, "RIFF");
  // The RIFF size leaves out its own tag and size field: 1000 data bytes give 1000 + 44 - 8 =
  // 1036.
  Put32(bytes, dataBytes == kOpenSize ? kOpenSize : dataBytes + static_cast<uint32_t>(kHeaderBytes) - 8);
  PutTag(bytes, "WAVE");
  PutTag(bytes, "fmt ");
  Put32(bytes, 16);
  Put16(bytes, 1);  // PCM
  Put16(bytes, static_cast<uint32_t>(channels_));
  Put32(bytes, static_cast<uint32_t>(sampleRate_));
  Put32(bytes, static_cast<uint32_t>(sampleRate_) * blockAlign);
  Put16(bytes, blockAlign);
  Put16(bytes, 16);
  PutTag(bytes, "data");
  Put32(bytes, dataBytes);
  out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace zun::tools
