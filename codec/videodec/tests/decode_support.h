// What the decoder's tests share: a stream decoded whole with every picture and header
// kept, files read and written, oracle commands run and pictures compared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "videodec/mpeg_video_decoder.h"

namespace zun::videodec::testing {

// One picture put out by the decoder.
struct DecodedFrame {
  int width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
  int pictureCodingType = 0;
  std::vector<uint8_t> planar;  // Y, Cb, Cr planes of the picture size, no padding
  std::vector<uint8_t> output;  // the converted output frame, when a format was asked for
};

// The headers in force when a picture start code was dealt with.
struct PictureRecord {
  DecoderState state;
  DecodeResult result;
};

struct DecodeOptions {
  bool convert = false;  // ask for an output frame in `format`
  OutputFormat format = OutputFormat::Yuy2;
  int deinterlaceMode = 2;
  int mask = 7;
  size_t piece = 4096;      // bytes appended at a time
  size_t output_bytes = 0;  // 0: stride x height
  KernelChoice kernels = KernelChoice::Widest;
  bool drain = true;
};

struct DecodeRun {
  std::vector<DecodedFrame> frames;
  std::vector<PictureRecord> pictures;
  int stream_errors = 0;
};

// Decodes a whole elementary stream as a filter would, picture by picture.
DecodeRun DecodeStream(std::span<const uint8_t> stream, const DecodeOptions& options = {});

std::vector<uint8_t> ReadFile(const std::filesystem::path& path);
void WriteFile(const std::filesystem::path& path, std::span<const uint8_t> bytes);

// Joins the parts of a command line.
std::string Join(std::initializer_list<std::string_view> parts);

// Runs a shell command line of the test (an outside oracle); true on exit status 0.
bool RunCommand(const std::string& command);

// Luma PSNR of two planes of equal size (99 for identical planes).
double LumaPsnr(const uint8_t* a, const uint8_t* b, size_t size);

}  // namespace zun::videodec::testing
