// mpadec: decodes an MPEG-1 Layer I or Layer II elementary stream to 16-bit PCM, written raw
// (little-endian, channels interleaved) or as a WAV file; with --bench it only decodes and
// reports the speed.

#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audiodec/elementary_stream.h"
#include "tools/tool_io.h"
#include "wav_writer.h"

namespace {

using zun::audiodec::DecodedFrame;
using zun::audiodec::ElementaryStreamDecoder;

// Turns the arguments into Options, then takes one of two paths. Decode pulls frames through
// PieceDecoder, which refills one fixed buffer from the input, and sends the samples to an output
// file that is committed only at the end. Bench loads the whole input first and runs one decoder
// over it repeatedly, so that reading stays outside the timing. Exit status is 2 for bad arguments
// and 1 for a failed or partial run.
constexpr const char* kUsage =
    "usage: mpadec [--raw | --wav] INPUT OUTPUT    decode to raw PCM or WAV (\"-\": standard input or output)\n"
    "       mpadec --bench N INPUT                 decode the whole input N times with one decoder,\n"
    "                                              without output, and report the speed\n"
    "       mpadec --help                          print this text\n"
    "OUTPUT is written as WAV when it ends in .wav unless --raw is given.\n";

struct Options {
  bool help = false;
  int benchPasses = 0;  // 0: decode to OUTPUT
  // Empty until --raw, --wav or the output's name decides; Decode dereferences it, so
  // ParseArguments must set it whenever benchPasses is 0.
  std::optional<bool> wav;
  std::string input;
  std::string output;
};

std::optional<Options> ParseArguments(int argc, char** argv) {
  Options options;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      // Returns at once, so nothing after --help is checked, and the paths stay empty.
      options.help = true;
      return options;
    } else if (arg == "--bench" && i + 1 < argc) {
      const std::string_view count = argv[++i];
      const auto [end, error] = std::from_chars(count.data(), count.data() + count.size(), options.benchPasses);
      // The count must be a whole number of at least 1: "3x" parses as 3 but stops before the end,
      // and "0" or an overflowing number is refused as well.
      if (error != std::errc() || end != count.data() + count.size() || options.benchPasses < 1) return std::nullopt;
    } else if (arg == "--raw") {
      options.wav = false;
    } else if (arg == "--wav") {
      options.wav = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      // A --bench that is the last argument has no count and ends up here too; a lone "-" is one
      // character long, so it passes on as a path.
      return std::nullopt;
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.size() != (options.benchPasses > 0 ? 1u : 2u)) return std::nullopt;
  options.input = positional[0];
  if (options.benchPasses == 0) {
    options.output = positional[1];
    // An explicit flag wins over the name. "a.wav" gives WAV, while ".wav" alone, "a.WAV" and "-"
    // give raw.
    if (!options.wav) options.wav = options.output.size() > 4 && options.output.ends_with(".wav");
  }
  return options;
}

int Bench(const Options& options, const std::vector<uint8_t>& data) {
  int64_t frames = 0;
  int64_t samplesPerChannel = 0;
  int rate = 0;
  ElementaryStreamDecoder decoder(data);
  const auto start = std::chrono::steady_clock::now();
  for (int pass = 0; pass < options.benchPasses; ++pass) {
    // Each pass starts again from the first byte with the same decoder, and the counters run on:
    // two frames over 3 passes are reported as 6.
    decoder.Rewind();
    DecodedFrame frame;
    while (decoder.Next(frame)) {
      ++frames;
      // Samples are interleaved, so a stereo frame of 2304 values counts as 1152 per channel.
      samplesPerChannel += static_cast<int64_t>(frame.samples.size()) / frame.channels;
      rate = frame.sampleRate;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Leaving here also keeps a rate of 0 out of the division below.
  if (frames == 0) {
    std::cerr << "mpadec: no MPEG-1 Layer I or II frame in " << options.input << "\n";
    return 1;
  }
  const double audio = static_cast<double>(samplesPerChannel) / rate;
  std::printf("mpadec: %lld frames, %.3f s of audio decoded in %.6f s (%.1fx real time)\n",
              static_cast<long long>(frames), audio, seconds, audio / seconds);
  return 0;
}

// The input decoded piece by piece, in bounded memory: each piece is read behind what the
// decoder has not yet used of the one before.
class PieceDecoder {
 public:
  // Holds the input by reference, so it must outlive this object. The buffer keeps its size of
  // kPiece for good.
  explicit PieceDecoder(zun::tools::InputFile& input) : input_(input), buffer_(kPiece) {}

  // Decodes the next frame; false at the end of the input or when reading failed.
  bool Next(DecodedFrame& frame) {
    // Refills until a frame comes out. After the last piece the decoder is asked again, so frames
    // still in the buffer are delivered before the result is false.
    while (!decoder_.Next(frame)) {
      if (!more_) return false;
      const size_t kept = held_ - decoder_.Position();
      // The unused tail moves to the front so that a frame split between two reads becomes
      // contiguous; memmove, because the two ranges can overlap.
      std::memmove(buffer_.data(), buffer_.data() + decoder_.Position(), kept);
      const size_t wanted = buffer_.size() - kept;
      const size_t got = input_.Read(std::span(buffer_).subspan(kept, wanted));
      held_ = kept + got;
      // A short read marks the end. Input of exactly 1 << 20 bytes fills the first read, and the
      // next one, getting 0, clears more_.
      more_ = got == wanted;
      decoder_.Continue(std::span<const uint8_t>(buffer_.data(), held_), more_);
    }
    return true;
  }
  size_t SkippedBytes() const { return decoder_.SkippedBytes(); }

 private:
  static constexpr size_t kPiece = 1 << 20;
  zun::tools::InputFile& input_;
  std::vector<uint8_t> buffer_;
  size_t held_ = 0;
  bool more_ = true;
  // Starts with no data, so the first Next fails and goes straight to the first read.
  ElementaryStreamDecoder decoder_{{}};
};

int Decode(const Options& options) {
  zun::tools::InputFile input;
  std::string reason;
  if (!input.Open(options.input, reason)) {
    std::cerr << "mpadec: cannot read " << reason << "\n";
    return 1;
  }
  // The samples go to a temporary file that replaces OUTPUT only when frames were decoded.
  zun::tools::OutputFile file;
  if (!file.Open(options.output, reason)) {
    std::cerr << "mpadec: cannot write " << reason << "\n";
    return 1;
  }
  std::ostream* out = &file.stream();

  PieceDecoder decoder(input);
  DecodedFrame frame;
  std::optional<zun::tools::WavWriter> wav;
  int channels = 0;
  int rate = 0;
  int64_t frames = 0;
  bool formatChanged = false;
  while (decoder.Next(frame)) {
    if (frames == 0) {
      channels = frame.channels;
      rate = frame.sampleRate;
      // The writer needs the channels and rate, which are known only once the first frame is
      // decoded.
      if (*options.wav) wav.emplace(*out, channels, rate);
    } else if (frame.channels != channels || frame.sampleRate != rate) {
      std::cerr << "mpadec: the stream changes from " << channels << " channels at " << rate << " Hz to "
                << frame.channels << " at " << frame.sampleRate << " Hz at byte " << frame.offset
                << "; output holds the " << frames << " frames before it\n";
      formatChanged = true;
      // Leaves the loop rather than the function, so the frames before the change are still
      // finished and committed, though the status will be 1.
      break;
    }
    if (wav)
      wav->Write(frame.samples);
    else
      zun::tools::WriteLittleEndian(*out, frame.samples);
    ++frames;
  }
  // Next returns false both at the end and after a failed read, so this check must come before
  // Commit, or a cut-off decode would replace OUTPUT as if complete.
  if (input.failed()) {
    std::cerr << "mpadec: cannot read " << (options.input == "-" ? "standard input" : options.input)
              << ": read failed\n";
    return 1;
  }
  if (frames == 0) {
    std::cerr << "mpadec: no MPEG-1 Layer I or II frame in " << options.input << "\n";
    return 1;
  }
  // The WAV has to be finished while its stream is still open for writing, before Commit.
  if (wav) wav->Finish();
  if (!file.Commit(reason)) {
    std::cerr << "mpadec: writing " << reason << "\n";
    return 1;
  }
  // Only a note on standard error: skipped bytes leave the exit status alone.
  if (decoder.SkippedBytes() > 0)
    std::cerr << "mpadec: stepped over " << decoder.SkippedBytes() << " bytes that were not frames\n";
  return formatChanged ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = ParseArguments(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  // Must come before the benchPasses test: --help leaves that at 0 and would otherwise start a
  // decode with empty paths.
  if (options->help) {
    std::cout << kUsage;
    return 0;
  }
  if (options->benchPasses == 0) return Decode(*options);
  // The benchmark decodes from memory, so that it measures the decoder alone.
  std::string reason;
  const auto data = zun::tools::ReadInput(options->input, reason);
  if (!data) {
    std::cerr << "mpadec: cannot read " << reason << "\n";
    return 1;
  }
  return Bench(*options, *data);
}
