// mpvdec: decodes an MPEG-1/MPEG-2 video elementary stream (or the video of an MPEG
// system stream) with the decoder core into raw frames, per-frame MD5 sums, or a
// timing of the decode alone.
#include <openssl/evp.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "system_stream.h"
#include "systems/ts_packet.h"
#include "tools/tool_io.h"
#include "videodec/mpeg_video_decoder.h"

namespace {

using zun::videodec::CMpegVideoDecoder;
using zun::videodec::DecodeResult;
using zun::videodec::DecoderState;
using zun::videodec::OutputFormat;
using zun::videodec::OutputFrame;
using zun::videodec::PictureView;

enum class Format { Planar, Yuy2, Rgb24, Rgb24BottomUp };

struct Options {
  std::string input;
  std::string output;  // empty: no frames written; "-": standard output
  Format format = Format::Planar;
  int mask = 7;
  int deinterlace = 2;
  bool md5 = false;
  bool bench = false;
  int repeat = 1;
  zun::videodec::KernelChoice kernels = zun::videodec::KernelChoice::Widest;
};

constexpr const char* kUsage =
    "usage: mpvdec [options] INPUT [OUTPUT]\n"
    "  INPUT             MPEG-1/MPEG-2 video elementary stream, or an MPEG system stream\n"
    "                    ('-' for standard input)\n"
    "  OUTPUT            raw frames, one after the other ('-' for standard output)\n"
    "  --format F        planar (default: the stream's own 4:2:0/4:2:2/4:4:4 planes),\n"
    "                    yuy2, rgb24 (blue, green, red; top row first), rgb24-bottomup\n"
    "  --mask N          picture types to decode, 1 to 7: bit 1 I, 2 P, 4 B (default 7)\n"
    "  --deinterlace M   1 Video (blend the fields), 2 Film (as decoded; default)\n"
    "  --md5             print the MD5 of every output frame\n"
    "  --bench [N]       decode the whole input N times (default 1) with one decoder, writing\n"
    "                    nothing, and print the frames, the time, the frame rate and the\n"
    "                    kernels used\n"
    "  --kernels K       widest (default: the widest the processor has), avx2 or sse2\n"
    "                    (the widest up to that, as on a processor without wider ones),\n"
    "                    scalar (the portable ones)\n"
    "  --help            print this text\n";

// A whole decimal number in [low, high], or nothing.
std::optional<int> NumberIn(const char* text, int low, int high) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (*end != '\0' || value < low || value > high) return std::nullopt;
  return static_cast<int>(value);
}

// The value named by `text` in `names`, or nothing.
template <typename Value>
std::optional<Value> NamedValue(const char* text, std::initializer_list<std::pair<std::string_view, Value>> names) {
  if (text == nullptr) return std::nullopt;
  for (const auto& [name, value] : names)
    if (name == text) return value;
  return std::nullopt;
}

enum class Parsed { Run, Help, Refused };

// Reads the command line; a refusal sets `problem` to what was wrong.
Parsed ParseOptions(int argc, char** argv, Options& options, std::string& problem) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--format") {
      const auto format = NamedValue<Format>(value(), {{"planar", Format::Planar},
                                                       {"yuy2", Format::Yuy2},
                                                       {"rgb24", Format::Rgb24},
                                                       {"rgb24-bottomup", Format::Rgb24BottomUp}});
      if (!format) {
        problem = "--format takes planar, yuy2, rgb24 or rgb24-bottomup";
        return Parsed::Refused;
      }
      options.format = *format;
    } else if (arg == "--mask") {
      const auto mask = NumberIn(value(), 1, 7);
      if (!mask) {
        problem = "--mask takes a number from 1 to 7 (1 I, 2 P, 4 B pictures, added)";
        return Parsed::Refused;
      }
      options.mask = *mask;
    } else if (arg == "--deinterlace") {
      const auto mode = NumberIn(value(), 1, 2);
      if (!mode) {
        problem = "--deinterlace takes 1 (Video) or 2 (Film)";
        return Parsed::Refused;
      }
      options.deinterlace = *mode;
    } else if (arg == "--md5") {
      options.md5 = true;
    } else if (arg == "--bench") {
      options.bench = true;
      if (i + 1 < argc) {
        if (const auto repeat = NumberIn(argv[i + 1], 1, 1000000)) {
          options.repeat = *repeat;
          ++i;
        }
      }
    } else if (arg == "--kernels") {
      using zun::videodec::KernelChoice;
      const auto kernels = NamedValue<KernelChoice>(value(), {{"widest", KernelChoice::Widest},
                                                              {"avx2", KernelChoice::UpToAvx2},
                                                              {"sse2", KernelChoice::UpToSse2},
                                                              {"scalar", KernelChoice::Portable}});
      if (!kernels) {
        problem = "--kernels takes widest, avx2, sse2 or scalar";
        return Parsed::Refused;
      }
      options.kernels = *kernels;
    } else if (arg == "-h" || arg == "--help") {
      return Parsed::Help;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      problem = "unknown option ";
      problem.append(arg);
      return Parsed::Refused;
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.empty() || positional.size() > 2) {
    problem = positional.empty() ? "no INPUT given" : "more than INPUT and OUTPUT given";
    return Parsed::Refused;
  }
  options.input = positional[0];
  if (positional.size() == 2) options.output = positional[1];
  return Parsed::Run;
}

// True when the bytes look like an MPEG transport stream: sync bytes 188 bytes apart.
bool IsTransportStream(std::span<const uint8_t> bytes) {
  using zun::systems::kTsPacketSize;
  using zun::systems::kTsSyncByte;
  if (bytes.size() < kTsPacketSize || bytes[0] != kTsSyncByte) return false;
  for (size_t at = kTsPacketSize; at < bytes.size() && at < 4 * kTsPacketSize; at += kTsPacketSize)
    if (bytes[at] != kTsSyncByte) return false;
  return true;
}

// Why a stream gave no picture: the first sequence header's picture size when it is beyond
// what the decoder takes, else that no sequence header or no picture was found.
std::string NothingDecodedReason(std::span<const uint8_t> stream) {
  constexpr uint8_t kSequenceHeader = 0xB3;
  for (size_t at = 0; at + 7 <= stream.size(); ++at) {
    if (stream[at] != 0 || stream[at + 1] != 0 || stream[at + 2] != 1 || stream[at + 3] != kSequenceHeader) continue;
    // ISO/IEC 13818-2, 6.2.2.1: horizontal_size_value (12 bits), vertical_size_value (12 bits).
    const int width = stream[at + 4] << 4 | stream[at + 5] >> 4;
    const int height = (stream[at + 5] & 0x0F) << 8 | stream[at + 6];
    if (width > zun::videodec::kMaxWidth || height > zun::videodec::kMaxHeight || width == 0 || height == 0) {
      std::string text = "the picture size ";
      text.append(std::to_string(width)).append("x").append(std::to_string(height));
      text.append(" is outside the decoder's range (up to ").append(std::to_string(zun::videodec::kMaxWidth));
      text.append("x").append(std::to_string(zun::videodec::kMaxHeight)).append(")");
      return text;
    }
    return "no picture could be decoded";
  }
  return "no MPEG video sequence header found";
}

std::string Md5Hex(const uint8_t* data, size_t size) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(data, size, digest, &length, EVP_md5(), nullptr);
  std::string hex;
  static const char* kDigits = "0123456789abcdef";
  for (unsigned int i = 0; i < length; ++i) {
    hex.push_back(kDigits[digest[i] >> 4]);
    hex.push_back(kDigits[digest[i] & 15]);
  }
  return hex;
}

// Receives the decoded pictures and writes or sums them.
class ToolHost : public zun::videodec::DecoderHost {
 public:
  ToolHost(const Options& options, DecoderState& state, std::ostream* out)
      : options_(options), state_(state), out_(out) {}

  OutputFrame GetOutputFrame() override {
    if (options_.format == Format::Planar) return {};
    const int bytesPerPixel = options_.format == Format::Yuy2 ? 2 : 3;
    state_.outputStride = state_.horizontalSize * bytesPerPixel;
    const size_t size = static_cast<size_t>(state_.outputStride) * static_cast<size_t>(state_.verticalSize);
    // The conversion writes every byte of the frame except the last column of an odd
    // YUY2 width and the lines a tall MPEG-1 picture drops; those stay zero.
    const bool partlyWritten =
        options_.format == Format::Yuy2 &&
        ((state_.horizontalSize & 1) != 0 || (state_.mpeg1Picture != 0 && state_.verticalSize > 576));
    if (frame_.size() != size || partlyWritten) frame_.assign(size, 0);
    return {frame_.data(), frame_.size()};
  }
  void SetFramePeriod(int64_t) override {}
  void SetCodedSize(int, int) override {}
  bool Flushed() const override { return false; }
  void ClearFlushed() override {}
  int DeinterlaceMode() const override { return options_.deinterlace; }

  void PictureReady(const PictureView& picture) override {
    ++frames_;
    if (options_.bench) return;
    const uint8_t* bytes;
    size_t size;
    if (options_.format == Format::Planar) {
      planar_.clear();
      for (int plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? picture.width : picture.chromaWidth;
        const int height = plane == 0 ? picture.height : picture.chromaHeight;
        for (int row = 0; row < height; ++row) {
          const uint8_t* line = picture.planes[plane] + static_cast<ptrdiff_t>(row) * picture.strides[plane];
          planar_.insert(planar_.end(), line, line + width);
        }
      }
      bytes = planar_.data();
      size = planar_.size();
    } else {
      bytes = frame_.data();
      size = frame_.size();
    }
    if (options_.md5) std::printf("frame %d %s\n", frames_ - 1, Md5Hex(bytes, size).c_str());
    if (out_ != nullptr && !out_->write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size)))
      writeFailed_ = true;
  }

  int frames() const { return frames_; }
  bool writeFailed() const { return writeFailed_; }

 private:
  const Options& options_;
  DecoderState& state_;
  std::ostream* out_;
  std::vector<uint8_t> frame_;
  std::vector<uint8_t> planar_;
  int frames_ = 0;
  bool writeFailed_ = false;
};

OutputFormat CoreFormat(Format format) {
  switch (format) {
    case Format::Rgb24:
      return OutputFormat::Rgb24TopDown;
    case Format::Rgb24BottomUp:
      return OutputFormat::Rgb24BottomUp;
    default:
      return OutputFormat::Yuy2;
  }
}

// The elementary stream to decode: in memory (standard input, or the video taken out of
// a system stream), or a file read piece by piece on every pass, so that a long stream
// never sits in memory whole.
struct StreamInput {
  std::vector<uint8_t> memory;
  std::string path;  // empty: `memory` holds the stream
};

// The size of the pieces the decoder is fed, as a filter would receive them.
constexpr size_t kFeedPiece = 64 * 1024;

// One decoder and its host, fed the stream in pieces as a filter would: a picture is
// decoded once the next picture's start code is buffered; at the end the rest is decoded
// and drained.
class StreamDecoder {
 public:
  StreamDecoder(const Options& options, std::ostream* out)
      : host_(options, state_, out), decoder_(host_, state_, options.kernels) {
    state_.outputFormat = CoreFormat(options.format);
    state_.decodeMask = options.mask;
  }

  // Decodes the whole stream; a later pass starts again as after a discontinuity. False
  // when the file could not be read to its end.
  bool DecodePass(const StreamInput& input) {
    if (passes_++ > 0) decoder_.ResetBitstream();
    bool read = true;
    if (input.path.empty()) {
      Feed(input.memory);
    } else {
      std::ifstream file(input.path, std::ios::binary);
      // Read in the pieces the decoder is fed: a small buffer stays in the processor's
      // cache between the read and the decoder's copy, and few pages are touched anew.
      readBuffer_.resize(kFeedPiece);
      while (file) {
        file.read(reinterpret_cast<char*>(readBuffer_.data()), static_cast<std::streamsize>(readBuffer_.size()));
        const auto got = static_cast<size_t>(file.gcount());
        if (got == 0) break;
        Feed(std::span<const uint8_t>(readBuffer_.data(), got));
      }
      read = !file.bad() && file.eof();
    }
    while (DecodeOne() != DecodeResult::DataExhausted) {
    }
    decoder_.Drain();
    return read;
  }

  int frames() const { return host_.frames(); }
  int errors() const { return errors_; }
  const char* kernels() const { return decoder_.KernelsName(); }
  bool writeFailed() const { return host_.writeFailed(); }

 private:
  DecoderState state_;
  ToolHost host_;
  CMpegVideoDecoder decoder_;
  // Appends bytes in the pieces a filter would receive, decoding every whole picture.
  void Feed(std::span<const uint8_t> bytes) {
    for (size_t at = 0; at < bytes.size(); at += kFeedPiece) {
      decoder_.Input().Append(bytes.subspan(at, std::min(kFeedPiece, bytes.size() - at)));
      while (decoder_.Input().pictureStarts() >= 2) DecodeOne();
    }
  }

  DecodeResult DecodeOne() {
    const DecodeResult result = decoder_.Decode();
    if (result == DecodeResult::StreamError) ++errors_;
    return result;
  }

  std::vector<uint8_t> readBuffer_;
  int passes_ = 0;
  int errors_ = 0;
};

double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string problem;
  switch (ParseOptions(argc, argv, options, problem)) {
    case Parsed::Help:
      std::fputs(kUsage, stdout);
      return 0;
    case Parsed::Refused:
      std::fprintf(stderr, "mpvdec: %s\n%s", problem.c_str(), kUsage);
      return 2;
    case Parsed::Run:
      break;
  }
  // The first bytes tell a transport or system stream from an elementary stream.
  constexpr size_t kHeadBytes = 4096;
  std::string reason;
  auto head = zun::tools::ReadInput(options.input, reason, options.input == "-" ? SIZE_MAX : kHeadBytes);
  if (!head) {
    std::fprintf(stderr, "mpvdec: cannot read %s\n", reason.c_str());
    return 1;
  }
  if (IsTransportStream(*head)) {
    std::fprintf(stderr,
                 "mpvdec: %s is an MPEG transport stream; take a program's video out of it first "
                 "(tsdemux --program N --video OUT --audio OUT %s)\n",
                 options.input.c_str(), options.input.c_str());
    return 1;
  }
  StreamInput input;
  if (options.input == "-") {
    input.memory = std::move(*head);
  } else if (zun::mpvdec::IsSystemStream(*head)) {
    auto whole = zun::tools::ReadInput(options.input, reason);
    if (!whole) {
      std::fprintf(stderr, "mpvdec: cannot read %s\n", reason.c_str());
      return 1;
    }
    input.memory = std::move(*whole);
  } else {
    input.path = options.input;
  }
  if (zun::mpvdec::IsSystemStream(input.memory)) input.memory = zun::mpvdec::ExtractVideo(input.memory);
  // Why nothing came out, from the whole elementary stream.
  auto nothingDecoded = [&]() {
    std::vector<uint8_t> whole;
    if (!input.path.empty()) {
      std::string ignored;
      if (auto all = zun::tools::ReadInput(input.path, ignored)) whole = std::move(*all);
    }
    const std::string why = NothingDecodedReason(input.path.empty() ? input.memory : whole);
    std::fprintf(stderr, "mpvdec: nothing decoded from %s: %s\n", options.input.c_str(), why.c_str());
  };
  auto readFailed = [&]() { std::fprintf(stderr, "mpvdec: cannot read %s: read failed\n", options.input.c_str()); };

  if (options.bench) {
    // Only the decoding is timed (with the reading of a file in large pieces); nothing is
    // written.
    StreamDecoder decoder(options, nullptr);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ProcessCpuSeconds();
    for (int i = 0; i < options.repeat; ++i) {
      if (!decoder.DecodePass(input)) {
        readFailed();
        return 1;
      }
    }
    const double cpu = ProcessCpuSeconds() - cpuStart;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (decoder.frames() == 0) {
      nothingDecoded();
      return 1;
    }
    if (decoder.errors() > 0) std::fprintf(stderr, "mpvdec: %d stream errors\n", decoder.errors());
    const double frames = decoder.frames();
    std::printf("frames %d seconds %.3f fps %.1f cpu_seconds %.3f cpu_fps %.1f kernels %s\n", decoder.frames(), seconds,
                seconds > 0 ? frames / seconds : 0.0, cpu, cpu > 0 ? frames / cpu : 0.0, decoder.kernels());
    return 0;
  }

  zun::tools::OutputFile out;
  if (!options.output.empty() && !out.Open(options.output, reason)) {
    std::fprintf(stderr, "mpvdec: cannot write %s\n", reason.c_str());
    return 1;
  }
  StreamDecoder decoder(options, options.output.empty() ? nullptr : &out.stream());
  if (!decoder.DecodePass(input)) {
    readFailed();
    return 1;
  }
  const int frames = decoder.frames();
  const bool writeFailed = decoder.writeFailed();
  if (frames == 0) {
    nothingDecoded();
    return 1;
  }
  if (decoder.errors() > 0) std::fprintf(stderr, "mpvdec: %d stream errors\n", decoder.errors());
  std::fprintf(stderr, "mpvdec: %d frames\n", frames);
  if (writeFailed || (!options.output.empty() && !out.Commit(reason))) {
    std::fprintf(stderr, "mpvdec: writing the frames failed: %s\n",
                 reason.empty() ? options.output.c_str() : reason.c_str());
    return 1;
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "mpvdec: writing to standard output failed\n");
    return 1;
  }
  return 0;
}
