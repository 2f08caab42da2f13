// The MPEG-1 and MPEG-2 video decoder: CMpegVideoDecoder decodes buffered elementary-stream
// bytes picture by picture into the frames its host hands it, and reports the headers in
// force in a DecoderState.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "videodec/bitstream_buffer.h"

namespace zun::videodec {

// What one call of CMpegVideoDecoder::Decode dealt with.
enum class DecodeResult : int32_t {
  PictureDone = 0,    // a picture start code was dealt with (picture decoded or skipped)
  StreamError = 2,    // sequence_error_code, or a sequence header the decoder cannot take
  SequenceEnd = 4,    // sequence_end_code: the held reference picture was output
  DataExhausted = 8,  // no further start code in the buffered data
};

// Output formats the host can ask for.
enum class OutputFormat : int32_t { Yuy2 = 0, Rgb24BottomUp = 1, Rgb24TopDown = 2 };

// The largest picture the decoder takes.
inline constexpr int kMaxWidth = 1920;
inline constexpr int kMaxHeight = 1152;

// picture_coding_type (ISO/IEC 13818-2, 6.3.9, Table 6-12).
enum PictureCodingType : int32_t {
  kIntraCoded = 1,            // I-picture
  kPredictiveCoded = 2,       // P-picture
  kBidirectionallyCoded = 3,  // B-picture
  kDcIntraCoded = 4,          // D-picture (MPEG-1 only)
};

// picture_structure (ISO/IEC 13818-2, 6.3.10, Table 6-14).
enum PictureStructure : int32_t { kTopField = 1, kBottomField = 2, kFramePicture = 3 };

// chroma_format (ISO/IEC 13818-2, 6.3.5, Table 6-5).
enum ChromaFormat : int32_t { kChroma420 = 1, kChroma422 = 2, kChroma444 = 3 };

// The record of decoder state that the decoder and its host share field by field.
struct DecoderState {
  int32_t mpeg1Syntax = 0;
  int32_t fullPelForwardVector = 0, forwardRSize = 0, forwardF = 1;
  int32_t fullPelBackwardVector = 0, backwardRSize = 0, backwardF = 1;
  size_t pictureStartPos = 0;  // offset in the input buffer of the last picture or GOP start code
  int32_t skipPicture = 0;
  OutputFormat outputFormat = OutputFormat::Yuy2;
  uint8_t* outputBuffer = nullptr;
  size_t output_buffer_size = 0;
  int32_t outputStride = 0;  // bytes from one output line to the next
  int32_t decodeMask = 7;    // picture types to decode: bit 1 I, 2 P, 4 B
  int32_t secondField = 0;
  int32_t pictureCodingType = 0;  // PictureCodingType
  int32_t temporal_reference = 0;
  int32_t repeatFirstField = 0, topFieldFirst = 0, progressive_frame = 1;
  int32_t chromaFormat = kChroma420;         // ChromaFormat
  int32_t pictureStructure = kFramePicture;  // PictureStructure
  int32_t horizontalSize = 0, verticalSize = 0;
  int32_t aspect_ratio_information = 0, frame_rate_code = 0;
  int32_t fCode[2][2] = {{15, 15}, {15, 15}};
  std::array<int32_t, 64> intraMatrix{}, chromaIntraMatrix{}, nonIntraMatrix{}, chromaNonIntraMatrix{};  // raster order
  int32_t intraDcPrecision = 0, framePredFrameDct = 1, concealmentMotionVectors = 0;
  int32_t qScaleType = 0, intraVlcFormat = 0, alternateScan = 0;
  int32_t blocksPerMacroblock = 6;
  int32_t progressiveSequence = 1;
  int32_t mbWidth = 0, mbHeight = 0;
  int32_t lumaWidth = 0, lumaHeight = 0, chromaWidth = 0, chromaHeight = 0;
  uint8_t sequenceSeen = 0;
  uint8_t referenceSeen = 0, awaitingReferences = 1;
  int64_t framePeriod = 400000;  // 100-ns units
  uint8_t reallocate = 1;
  int32_t allocatedHeight = 0, allocatedWidth = 0;
  uint8_t mpeg1Picture = 0;
  int32_t aspectX = 1, aspectY = 1;
  uint8_t keep_all_lines = 0;  // set by a host that takes pictures of any height in YUY2
};

// An output buffer handed out by the host: `size` bytes, lines `DecoderState::outputStride`
// bytes apart.
struct OutputFrame {
  uint8_t* data = nullptr;
  size_t size = 0;
};

// A decoded picture as the decoder holds it: three planes of 8-bit samples.
struct PictureView {
  const uint8_t* planes[3] = {};
  int strides[3] = {};
  int width = 0, height = 0;              // the coded picture size
  int chromaWidth = 0, chromaHeight = 0;  // chroma samples of that size
  int pictureCodingType = 0;              // PictureCodingType
};

// How the decoder reaches the filter (or tool) it serves.
class DecoderHost {
 public:
  virtual ~DecoderHost() = default;
  // The buffer of a fresh output frame, or an empty frame when none can be had (the
  // picture is then not converted).
  virtual OutputFrame GetOutputFrame() = 0;
  // The frame period of a new sequence, 100-ns units (0 when the stream gives none).
  virtual void SetFramePeriod(int64_t period) = 0;
  // The coded picture size of each sequence header.
  virtual void SetCodedSize(int width, int height) = 0;
  // The host's flushed flag: set after a flush, so decoding may resume at an I picture
  // without a sequence header; the decoder clears it at the next sequence header.
  virtual bool Flushed() const = 0;
  virtual void ClearFlushed() = 0;
  // 1 "Video" (vertical blend of the fields), 2 "Film" (the frame as decoded); any other
  // value converts as Film. MPEG-1 pictures are always converted as Film.
  virtual int DeinterlaceMode() const = 0;
  // Every picture put out, after its conversion into the output frame.
  virtual void PictureReady(const PictureView& /*picture*/) {}
};

// Which pixel kernels the decoder runs: the widest the processor has (AVX-512, else AVX2,
// else SSE2), the portable scalar ones, or the widest up to AVX2 or up to SSE2, as on a
// processor that has no wider ones. Every set gives the same pictures.
enum class KernelChoice : int32_t { Widest = 0, Portable = 1, UpToAvx2 = 2, UpToSse2 = 3 };

class DecoderCore;

// The MPEG-1/MPEG-2 video decoder core: decodes the elementary stream of its input
// buffer picture by picture and puts the pictures out in display order.
class CMpegVideoDecoder {
 public:
  CMpegVideoDecoder(DecoderHost& host, DecoderState& state, KernelChoice kernels = KernelChoice::Widest);
  ~CMpegVideoDecoder();
  CMpegVideoDecoder(const CMpegVideoDecoder&) = delete;
  CMpegVideoDecoder& operator=(const CMpegVideoDecoder&) = delete;

  // The bytes to decode; the host appends, Decode consumes from decodeStart().
  BitstreamBuffer& Input();

  // Deals with the next picture start code (or sequence end) of the input. The host
  // normally calls it while the input holds two picture starts, so the picture is whole;
  // at the end of a stream it calls it until DataExhausted and then Drain.
  DecodeResult Decode();

  // End of the stream: puts out the reference picture still held for display order.
  void Drain();

  // Forgets the input and waits for new references, as after a discontinuity.
  void ResetBitstream();

  // The name of the pixel kernels the decoder runs: "scalar", "sse2", "avx2" or "avx512".
  const char* KernelsName() const;

 private:
  std::unique_ptr<DecoderCore> core_;
};

}  // namespace zun::videodec
