// mpvdec: decodes an MPEG-1/MPEG-2 video elementary stream (or the video of an MPEG
// system stream) with the decoder core into raw frames, per-frame MD5 sums, or a
// timing of the decode alone.
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "system_stream.h"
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
  bool scalar = false;
};

void Usage() {
  std::fprintf(stderr,
               "usage: mpvdec [options] INPUT [OUTPUT]\n"
               "  INPUT             MPEG-1/MPEG-2 video elementary stream, or an MPEG system stream\n"
               "  OUTPUT            raw frames, one after the other ('-' for standard output)\n"
               "  --format F        planar (default: the stream's own 4:2:0/4:2:2/4:4:4 planes),\n"
               "                    yuy2, rgb24 (blue, green, red; top row first), rgb24-bottomup\n"
               "  --mask N          picture types to decode: bit 1 I, 2 P, 4 B (default 7)\n"
               "  --deinterlace M   1 Video (blend the fields), 2 Film (as decoded; default)\n"
               "  --md5             print the MD5 of every output frame\n"
               "  --bench [N]       decode N times (default 1) without writing and print the frame rate\n"
               "  --scalar          use the portable kernels instead of SSE2\n");
}

bool ParseOptions(int argc, char** argv, Options& options) {
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (arg == "--format") {
      const char* v = value();
      if (v == nullptr) return false;
      const std::string_view f = v;
      if (f == "planar") options.format = Format::Planar;
      else if (f == "yuy2") options.format = Format::Yuy2;
      else if (f == "rgb24") options.format = Format::Rgb24;
      else if (f == "rgb24-bottomup") options.format = Format::Rgb24BottomUp;
      else return false;
    } else if (arg == "--mask") {
      const char* v = value();
      if (v == nullptr) return false;
      options.mask = std::atoi(v);
    } else if (arg == "--deinterlace") {
      const char* v = value();
      if (v == nullptr) return false;
      options.deinterlace = std::atoi(v);
    } else if (arg == "--md5") {
      options.md5 = true;
    } else if (arg == "--bench") {
      options.bench = true;
      if (i + 1 < argc && std::atoi(argv[i + 1]) > 0) options.repeat = std::atoi(argv[++i]);
    } else if (arg == "--scalar") {
      options.scalar = true;
    } else if (arg == "-h" || arg == "--help") {
      return false;
    } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
      return false;
    } else {
      positional.emplace_back(arg);
    }
  }
  if (positional.empty() || positional.size() > 2) return false;
  options.input = positional[0];
  if (positional.size() == 2) options.output = positional[1];
  return true;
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
  ToolHost(const Options& options, DecoderState& state, std::FILE* out)
      : options_(options), state_(state), out_(out) {}

  OutputFrame GetOutputFrame() override {
    if (options_.format == Format::Planar) return {};
    const int bytesPerPixel = options_.format == Format::Yuy2 ? 2 : 3;
    state_.outputStride = state_.horizontalSize * bytesPerPixel;
    frame_.assign(static_cast<size_t>(state_.outputStride) * static_cast<size_t>(state_.verticalSize), 0);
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
    if (out_ != nullptr && std::fwrite(bytes, 1, size, out_) != size) writeFailed_ = true;
  }

  int frames() const { return frames_; }
  bool writeFailed() const { return writeFailed_; }

 private:
  const Options& options_;
  DecoderState& state_;
  std::FILE* out_;
  std::vector<uint8_t> frame_;
  std::vector<uint8_t> planar_;
  int frames_ = 0;
  bool writeFailed_ = false;
};

OutputFormat CoreFormat(Format format) {
  switch (format) {
    case Format::Rgb24: return OutputFormat::Rgb24TopDown;
    case Format::Rgb24BottomUp: return OutputFormat::Rgb24BottomUp;
    default: return OutputFormat::Yuy2;
  }
}

// Feeds the stream in pieces as a filter would: a picture is decoded once the next
// picture's start code is buffered; at the end the rest is decoded and drained.
int DecodeStream(const std::vector<uint8_t>& stream, const Options& options, std::FILE* out, int& frames) {
  DecoderState state;
  state.outputFormat = CoreFormat(options.format);
  state.decodeMask = options.mask;
  ToolHost host(options, state, out);
  CMpegVideoDecoder decoder(host, state,
                            options.scalar ? zun::videodec::ScalarKernels() : zun::videodec::DefaultKernels());
  constexpr size_t kPiece = 64 * 1024;
  int errors = 0;
  auto decodeOne = [&]() {
    const DecodeResult result = decoder.Decode();
    if (result == DecodeResult::StreamError) ++errors;
    return result;
  };
  for (size_t at = 0; at < stream.size(); at += kPiece) {
    const size_t length = std::min(kPiece, stream.size() - at);
    decoder.Input().Append(std::span<const uint8_t>(stream.data() + at, length));
    while (decoder.Input().pictureStarts() >= 2) decodeOne();
  }
  while (decodeOne() != DecodeResult::DataExhausted) {
  }
  decoder.Drain();
  frames = host.frames();
  if (errors > 0) std::fprintf(stderr, "mpvdec: %d stream errors\n", errors);
  return host.writeFailed() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, options)) {
    Usage();
    return 2;
  }
  std::ifstream file(options.input, std::ios::binary | std::ios::ate);
  if (!file) {
    std::fprintf(stderr, "mpvdec: cannot open %s\n", options.input.c_str());
    return 1;
  }
  std::vector<uint8_t> stream(static_cast<size_t>(file.tellg()));
  file.seekg(0);
  if (!file.read(reinterpret_cast<char*>(stream.data()), static_cast<std::streamsize>(stream.size()))) {
    std::fprintf(stderr, "mpvdec: cannot read %s\n", options.input.c_str());
    return 1;
  }
  if (zun::mpvdec::IsSystemStream(stream)) stream = zun::mpvdec::ExtractVideo(stream);

  if (options.bench) {
    int frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < options.repeat; ++i) DecodeStream(stream, options, nullptr, frames);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double total = static_cast<double>(frames) * options.repeat;
    std::printf("frames %d seconds %.3f fps %.1f\n", frames * options.repeat, seconds,
                seconds > 0 ? total / seconds : 0.0);
    return 0;
  }

  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(nullptr, &std::fclose);
  std::FILE* target = nullptr;
  if (options.output == "-") {
    target = stdout;
  } else if (!options.output.empty()) {
    out.reset(std::fopen(options.output.c_str(), "wb"));
    if (!out) {
      std::fprintf(stderr, "mpvdec: cannot write %s\n", options.output.c_str());
      return 1;
    }
    target = out.get();
  }
  int frames = 0;
  const int status = DecodeStream(stream, options, target, frames);
  std::fprintf(stderr, "mpvdec: %d frames\n", frames);
  if (status != 0) std::fprintf(stderr, "mpvdec: writing the frames failed\n");
  return status;
}
