/*
 * Gives the decoder tests something to be measured against. It runs ffmpeg and ffprobe through the
 * shell, which leave their results in scratch files that are read back here, and it decodes the
 * same stream with the project's own ElementaryStreamDecoder. Two comparison functions then reduce
 * the sample differences to a few numbers. A command that fails yields a default result instead of
 * an error, so a caller has to check that samples or frames came back.
 */
#include "oracle.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "audiodec/elementary_stream.h"
#include "zun/testing/test_paths.h"

namespace zun::audiodec::testing {

namespace {

// The names are built from the stream's file name, so a second run on the same name overwrites the
// first one's files.
fs::path Scratch(const std::string& name) { return zun::testing::ScratchDir() / name; }

}  // namespace

bool HaveFfmpeg() { return zun::testing::HaveProgram("ffmpeg") && zun::testing::HaveProgram("ffprobe"); }

// Waits for the command to end; only exit status 0 counts as success. The shell splits the text,
// so paths must go through Quote first.
bool RunCommand(const std::string& command) { return std::system(command.c_str()) == 0; }

// Inside single quotes the shell has no escapes, so each quote closes the string, adds an escaped
// one and reopens it: it's becomes 'it'\''s'.
std::string Quote(const fs::path& path) {
  std::string quoted = "'";
  for (const char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A file that cannot be opened reads as empty.
std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const fs::path& path, std::span<const uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {

// The division drops a trailing partial sample: 10 bytes give two floats. The bytes are taken in
// the host's order, which must be little-endian to match the files.
template <typename Sample>
std::vector<Sample> ReadSamples(const fs::path& path) {
  const auto bytes = ReadBytes(path);
  std::vector<Sample> samples(bytes.size() / sizeof(Sample));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(Sample));
  return samples;
}

}  // namespace

// One ffmpeg run opens the stream twice. A decoder option applies to the input that follows it, so
// the order of the arguments decides which decoder feeds which output file.
FfmpegDecodes FfmpegDecode(const fs::path& stream, const std::string& floatDecoder, const std::string& fixedDecoder) {
  const fs::path floating = Scratch(stream.filename().string() + ".f32");
  const fs::path fixed = Scratch(stream.filename().string() + ".s16");
  FfmpegDecodes decodes;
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
    // The counts add up over the frames: two frames of 1152 samples give 2 and 2304.
    if (key == "nb_samples") {
      ++counts.frames;
      counts.samplesPerChannel += std::stoll(value);
    } else if (key == "pkt_pos" && counts.firstPacketPosition < 0) {
      // A negative position means none was seen yet, so only the first packet's position is kept.
      counts.firstPacketPosition = std::stoll(value);
    }
  }
  return counts;
}

OurDecode DecodeWithCore(std::span<const uint8_t> stream, size_t from) {
  OurDecode result;
  // A subspan may not start past the end, so a larger `from` is cut back and decodes nothing.
  ElementaryStreamDecoder decoder(stream.subspan(std::min(from, stream.size())));
  DecodedFrame frame;
  while (decoder.Next(frame)) {
    result.pcm.insert(result.pcm.end(), frame.samples.begin(), frame.samples.end());
    // The decoder counts from where its span starts. Adding `from` makes the offset relative to
    // the whole stream.
    result.frameOffsets.push_back(from + frame.offset);
    result.channels = frame.channels;
    result.sampleRate = frame.sampleRate;
    // The samples of all channels are in one run: 2304 values in stereo are 1152 for each channel.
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
    // Our output is clipped to 16 bits and the float reference is not, so samples beyond that
    // range are counted apart and left out of the error.
    if (ref > 32767.0 || ref < -32768.0) {
      ++d.clipped;
      continue;
    }
    const double diff = std::abs(ours[i] - ref);
    d.maxAbs = std::max(d.maxAbs, diff);
    squares += diff * diff;
    ++d.compared;
  }
  // Guards the division when the spans are empty or every sample was clipped.
  d.rms = d.compared > 0 ? std::sqrt(squares / static_cast<double>(d.compared)) : 0.0;
  return d;
}

int MaxDifference(std::span<const int16_t> ours, std::span<const int16_t> reference) {
  int worst = 0;
  // Only the common length is compared, so a missing tail does not show in the result.
  const size_t n = std::min(ours.size(), reference.size());
  for (size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(ours[i] - reference[i]));
  return worst;
}

}  // namespace zun::audiodec::testing
