/*
 * Runs ffmpeg and ffprobe on stream files, reads their output back from scratch files, and decodes
 * the same streams with ElementaryStreamDecoder, so that both sides can be compared in numbers.
 * FfmpegDecode and Probe return empty results when their command fails, so callers have to check
 * sizes or counts. The two compare functions look only at the length both sides share; a
 * difference in length is for the caller to test.
 */
#include "oracle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <numbers>
#include <random>
#include <sstream>

#include "audiodec/elementary_stream.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::audiodec::testing {

namespace {

fs::path Scratch(const std::string& name) {
  return zun::testing::ScratchDir() / name;
}

}  // namespace

bool HaveFfmpeg() {
  return zun::testing::HaveProgram("ffmpeg") && zun::testing::HaveProgram("ffprobe");
}

bool RunCommand(const std::string& command) {
  return zun::testing::RunCommandStatus(command).status == 0;
}

std::string Quote(const fs::path& path) {
  std::string quoted = "'";
  // Inside single quotes the shell treats nothing as special, so a quote in the path closes the
  // string, adds an escaped quote and opens it again.
  for (const char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A file that cannot be opened gives an empty vector.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteTestSignal(const fs::path& path, int sampleRate, int channels, double seconds) {
  const auto frames = static_cast<size_t>(sampleRate * seconds);
  std::vector<uint8_t> bytes;
  // Writes the low `count` bytes, least significant first, as WAV wants: put(16, 4) gives 10 00 00
  // 00 in hex.
  const auto put = [&](uint32_t value, int count) {
    for (int i = 0; i < count; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  const uint32_t dataBytes = static_cast<uint32_t>(frames * static_cast<size_t>(channels) * 2);
  bytes.insert(bytes.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size counts what follows this field: 36 more header bytes and the samples.
  put(36 + dataBytes, 4);
  bytes.insert(bytes.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4);
  put(1, 2);
  put(static_cast<uint32_t>(channels), 2);
  put(static_cast<uint32_t>(sampleRate), 4);
  put(static_cast<uint32_t>(sampleRate * channels * 2), 4);
  put(static_cast<uint32_t>(channels * 2), 2);
  put(16, 2);
  bytes.insert(bytes.end(), {'d', 'a', 't', 'a'});
  put(dataBytes, 4);
  // The fixed seed makes the file the same on each run.
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  for (size_t n = 0; n < frames; ++n) {
    const double t = static_cast<double>(n) / sampleRate;
    // The phase (200 + 400t)t has the momentary frequency 200 + 800t, so three seconds sweep from
    // 200 to 2600 Hz. The slow sine swells the noise into bursts. The peak stays within 0.38, so
    // the conversion to 16 bits cannot overflow.
    const double left = 0.3 * std::sin(2 * std::numbers::pi * (200 + 400 * t) * t) +
                        0.08 * noise(rng) * std::sin(2 * std::numbers::pi * 1.3 * t);
    const double right = 0.3 * std::sin(2 * std::numbers::pi * (300 + 300 * t) * t) +
                         0.08 * noise(rng) * std::sin(2 * std::numbers::pi * 0.7 * t);
    const double mix[2] = {channels == 1 ? (left + right) / 2 : left, right};
    // The cast through uint16_t keeps the two's complement bits of negative samples: -1 is stored
    // as FF FF.
    for (int ch = 0; ch < channels; ++ch)
      put(static_cast<uint16_t>(static_cast<int16_t>(std::lround(mix[ch] * 32767))), 2);
  }
  WriteBytes(path, bytes);
}

namespace {

// Bytes left over after the last whole sample are dropped. The copy takes the file's byte order as
// it is, so the host has to be little-endian like the formats asked of ffmpeg.
template <typename Sample>
std::vector<Sample> ReadSamples(const fs::path& path) {
  const auto bytes = ReadBytes(path);
  std::vector<Sample> samples(bytes.size() / sizeof(Sample));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(Sample));
  return samples;
}

}  // namespace

FfmpegDecodes FfmpegDecode(const fs::path& stream, const std::string& floatDecoder, const std::string& fixedDecoder) {
  // Output names come from the stream's file name alone, so streams in use together need different
  // names.
  const fs::path floating = Scratch(stream.filename().string() + ".f32");
  const fs::path fixed = Scratch(stream.filename().string() + ".s16");
  FfmpegDecodes decodes;
  // A -c:a before an -i picks the decoder for that input. The stream is opened twice, once per
  // decoder, and -map sends each input to its own raw file.
  if (!RunCommand("ffmpeg -nostdin -v error -y -c:a " + floatDecoder + " -i " + Quote(stream) + " -c:a " +
                  fixedDecoder + " -i " + Quote(stream) + " -map 0:a -f f32le " + Quote(floating) +
                  " -map 1:a -f s16le " + Quote(fixed)))
    return decodes;
  decodes.floating = ReadSamples<float>(floating);
  decodes.fixed = ReadSamples<int16_t>(fixed);
  return decodes;
}

ProbeCounts Probe(const fs::path& stream) {
  const fs::path out = Scratch(stream.filename().string() + ".probe");
  ProbeCounts counts;
  if (!RunCommand("ffprobe -v error -select_streams a:0 -show_entries frame=pkt_pos,nb_samples -of default=nw=1 " +
                  Quote(stream) + " > " + Quote(out)))
    return counts;
  std::ifstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (key == "nb_samples") {
      // Each decoded frame prints one nb_samples line, so counting those lines counts frames.
      ++counts.frames;
      counts.samplesPerChannel += std::stoll(value);
    } else if (key == "pkt_pos" && counts.firstPacketPosition < 0) {
      counts.firstPacketPosition = std::stoll(value);
    }
  }
  return counts;
}

OurDecode DecodeWithCore(std::span<const uint8_t> stream, size_t from) {
  OurDecode result;
  // A start beyond the end is clamped to an empty span, since subspan must not begin past the end.
  ElementaryStreamDecoder decoder(stream.subspan(std::min(from, stream.size())));
  DecodedFrame frame;
  while (decoder.Next(frame)) {
    result.pcm.insert(result.pcm.end(), frame.samples.begin(), frame.samples.end());
    // The decoder counts from the start of the subspan; adding `from` turns its offset into a
    // position in the whole stream.
    result.frameOffsets.push_back(from + frame.offset);
    result.channels = frame.channels;
    result.sampleRate = frame.sampleRate;
    result.samplesPerChannel += static_cast<int64_t>(frame.samples.size()) / frame.channels;
  }
  return result;
}

FloatDifference CompareWithFloat(std::span<const int16_t> ours, std::span<const float> reference) {
  FloatDifference d;
  double squares = 0;
  const size_t n = std::min(ours.size(), reference.size());
  for (size_t i = 0; i < n; ++i) {
    const double ref = static_cast<double>(reference[i]) * 32768.0;
    // Our output saturates at the 16-bit limits while floats do not: a reference of 1.2 scales to
    // 39321.6 against our 32767 at most. Such samples are counted apart and left out of the error.
    if (ref > 32767.0 || ref < -32768.0) {
      ++d.clipped;
      continue;
    }
    const double diff = std::abs(ours[i] - ref);
    d.maxAbs = std::max(d.maxAbs, diff);
    squares += diff * diff;
    ++d.compared;
  }
  d.rms = d.compared > 0 ? std::sqrt(squares / static_cast<double>(d.compared)) : 0.0;
  return d;
}

int MaxDifference(std::span<const int16_t> ours, std::span<const int16_t> reference) {
  int worst = 0;
  const size_t n = std::min(ours.size(), reference.size());
  // The subtraction is done in int, so even 32767 against -32768 gives 65535 without overflow.
  for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(ours[i] - reference[i]));
  return worst;
}

}  // namespace zun::audiodec::testing
