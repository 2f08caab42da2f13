/*
 * Runs a stream through the decoder and keeps what comes out, with small file, command and
 * picture-comparison helpers beside it. DecodeStream appends the bytes in pieces and calls Decode;
 * pictures come back through CollectingHost, which copies them into the same DecodeRun that
 * receives the header records and the error count. Host and decoder share one DecoderState: the
 * host reads the picture size from it and writes the output stride back. Options, state and run
 * are held by reference, so they have to outlive the host.
 */
#include "decode_support.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "zun/testing/run_command.h"

namespace zun::videodec::testing {

namespace {

class CollectingHost : public DecoderHost {
 public:
  CollectingHost(const DecodeOptions& options, DecoderState& state, DecodeRun& run)
      : options_(options), state_(state), run_(run) {}

  OutputFrame GetOutputFrame() override {
    if (!options_.convert) return {};
    const int bytes_per_pixel = options_.format == OutputFormat::Yuy2 ? 2 : 3;
    // The stride follows the size in force now, so a size change in mid-stream is picked up. A 16
    // pixel wide YUY2 picture gets 32 bytes a line, the 3-byte formats 48.
    state_.outputStride = state_.horizontalSize * bytes_per_pixel;
    const size_t size = options_.output_bytes != 0
                            ? options_.output_bytes
                            : static_cast<size_t>(state_.outputStride) * static_cast<size_t>(state_.verticalSize);
    // A guard zone after the frame shows writes beyond its end.
    buffer_.assign(size + kGuard, 0xA5);
    // The size handed over leaves out the guard zone, so the 64 bytes of 0xA5 stay intact unless a
    // write passes the end.
    return {buffer_.data(), size};
  }
  void SetFramePeriod(int64_t) override {}
  void SetCodedSize(int, int) override {}
  bool Flushed() const override { return false; }
  void ClearFlushed() override {}
  int DeinterlaceMode() const override { return options_.deinterlaceMode; }
  void PictureReady(const PictureView& picture) override {
    DecodedFrame frame;
    frame.width = picture.width;
    frame.height = picture.height;
    frame.chromaWidth = picture.chromaWidth;
    frame.chromaHeight = picture.chromaHeight;
    frame.pictureCodingType = picture.pictureCodingType;
    for (int plane = 0; plane < 3; ++plane) {
      const int width = plane == 0 ? picture.width : picture.chromaWidth;
      const int height = plane == 0 ? picture.height : picture.chromaHeight;
      for (int row = 0; row < height; ++row) {
        // Strides may be wider than the picture. Only the visible width of a line is copied, which
        // leaves frame.planar without padding.
        const uint8_t* line = picture.planes[plane] + static_cast<ptrdiff_t>(row) * picture.strides[plane];
        frame.planar.insert(frame.planar.end(), line, line + width);
      }
    }
    // The copy still includes the guard zone, so output is kGuard bytes longer than the frame.
    // Clearing afterwards keeps a picture that asked for no new buffer from showing the previous
    // one's bytes.
    if (options_.convert) frame.output = buffer_;
    buffer_.clear();
    run_.frames.push_back(std::move(frame));
  }

  static constexpr size_t kGuard = 64;

 private:
  const DecodeOptions& options_;
  DecoderState& state_;
  DecodeRun& run_;
  std::vector<uint8_t> buffer_;
};

}  // namespace

DecodeRun DecodeStream(std::span<const uint8_t> stream, const DecodeOptions& options) {
  DecodeRun run;
  DecoderState state;
  state.outputFormat = options.format;
  CollectingHost host(options, state, run);
  CMpegVideoDecoder decoder(host, state, options.kernels);
  auto decode_one = [&]() {
    // Set again before every call, so that nothing a call leaves in the mask carries over to the
    // next.
    state.decodeMask = options.mask;
    const DecodeResult result = decoder.Decode();
    if (result == DecodeResult::StreamError) ++run.stream_errors;
    // The state is copied into the record, so later headers do not alter it.
    if (result == DecodeResult::PictureDone) run.pictures.push_back({state, result});
    return result;
  };
  // The piece size must not be 0, or the loop would never advance. 10000 bytes in pieces of 4096
  // arrive as 4096, 4096 and 1808.
  for (size_t at = 0; at < stream.size(); at += options.piece) {
    const size_t length = std::min(options.piece, stream.size() - at);
    decoder.Input().Append(stream.subspan(at, length));
    while (decoder.Input().pictureStarts() >= 2) decode_one();
  }
  // Stream errors are counted but do not end this loop; only running out of data does.
  while (decode_one() != DecodeResult::DataExhausted) {
  }
  if (options.drain) decoder.Drain();
  return run;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return {};
  // Opening at the end makes tellg the file size. A file that cannot be opened gives an empty
  // vector, just as an empty file does.
  std::vector<uint8_t> bytes(static_cast<size_t>(file.tellg()));
  file.seekg(0);
  file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string Join(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view part : parts) joined.append(part);
  return joined;
}

bool RunCommand(const std::string& command) {
  return zun::testing::RunCommandStatus(command).status == 0;
}

double LumaPsnr(const uint8_t* a, const uint8_t* b, size_t size) {
  double squared = 0;
  for (size_t i = 0; i < size; ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    squared += d * d;
  }
  // Identical planes would divide by zero below. If every sample differs by 1, the result is 10
  // log10(65025), about 48.1 dB.
  if (squared == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * static_cast<double>(size) / squared);
}

}  // namespace zun::videodec::testing
