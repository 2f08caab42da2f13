// The decoder's engine behind CMpegVideoDecoder: its stream state, picture stores and the
// layers of the video syntax, one source file per layer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "picture_memory.h"
#include "videodec/bitstream_buffer.h"
#include "videodec/mpeg_video_decoder.h"
#include "videodec/pixel_kernels.h"

namespace zun::videodec {

class BitReader;
struct MacroblockState;
struct ScanOrder;
struct VlcTables;

// The decoder behind CMpegVideoDecoder: the start-code loop and stream headers
// (decoder_headers.cpp), the picture and slice layers (decoder_picture.cpp), macroblock
// parsing (macroblock_parser.cpp), prediction and reconstruction (reconstruction.cpp) and
// the output conversion (decoder_output.cpp).
class DecoderCore {
 public:
  DecoderCore(DecoderHost& host, DecoderState& state, const PixelKernels& kernels);
  ~DecoderCore();
  DecoderCore(const DecoderCore&) = delete;
  DecoderCore& operator=(const DecoderCore&) = delete;

  BitstreamBuffer& Input() { return input_; }
  const char* KernelsName() const { return kernels_.name; }
  DecodeResult Decode();
  void Drain();
  void ResetBitstream();

 private:
  struct Plane {
    std::vector<uint8_t, PictureAllocator<uint8_t>> samples;
  };
  struct FrameStore {
    Plane planes[3];
  };
  // What decides whether stored pictures still fit the sequence.
  struct Geometry {
    int horizontalSize = 0, verticalSize = 0, lumaWidth = 0, lumaHeight = 0, chromaFormat = kChroma420;
    bool mpeg1 = false;
    bool operator==(const Geometry&) const = default;
  };

  // Stream headers (decoder_headers.cpp).
  bool ParseSequenceHeader(BitReader& reader);
  void ParseGopHeader(BitReader& reader);
  void ParsePictureHeader(BitReader& reader);
  enum class HeaderKind { Sequence, Group, Picture };
  bool ParseExtensionAndUserData(BitReader& reader, HeaderKind after);
  void ParseSequenceExtension(BitReader& reader);
  void ParseQuantMatrixExtension(BitReader& reader);
  void ParsePictureCodingExtension(BitReader& reader);
  Geometry CurrentGeometry() const;
  void ApplySequenceGeometry(const Geometry& before);
  void RestoreGeometry(const Geometry& geometry);
  void AllocateFrameStores(size_t luma_bytes, size_t chroma_bytes);
  bool DecidePicture();
  void OutputHeldReference();

  // Picture and slice layers, concealment (decoder_picture.cpp).
  void DecodePicture(BitReader& reader);
  void DecodeSlices(BitReader& reader);
  bool DecodeSlice(BitReader& reader, int vertical_position);
  void ConcealFrom(int address);
  void ConcealMacroblock(int address);

  // Macroblock parsing (macroblock_parser.cpp).
  int MacroblockAddressIncrement(BitReader& reader);
  bool DecodeMacroblock(BitReader& reader);
  bool DecodeMacroblockMpeg1(BitReader& reader);
  bool DecodeMotionVectors(BitReader& reader, int direction);
  bool SkipMacroblock(int dc_reset);
  // quantiser_scale times the weights of a quantiser matrix in scan order, remade when
  // the scale or the scan changes.
  enum WeightKind { kIntraWeights, kChromaIntraWeights, kNonIntraWeights, kChromaNonIntraWeights };
  const int32_t* ScaledWeights(int kind, const ScanOrder& order) {
    const ScaledMatrix& scaled = scaled_[static_cast<size_t>(kind)];
    if (scaled.scale == quantiserScale_ && scaled.scan == &order) return scaled.weights.data();
    return RemakeScaledWeights(kind, order);
  }
  const int32_t* RemakeScaledWeights(int kind, const ScanOrder& order);
  void ClearBlocks();

  // Prediction and reconstruction (reconstruction.cpp).
  // The macroblock in column `column` and row `row` of macroblocks.
  void ReconstructMacroblock(int column, int row) {
    if (state_.pictureStructure == kFramePicture && state_.chromaFormat == kChroma420) {
      ReconstructFrame420(16 * column, 16 * row);
    } else {
      ReconstructAnyMacroblock(16 * column, 16 * row);
    }
  }
  // The macroblock at luma position (x, y) of the picture or field, in every structure and
  // chroma format.
  void ReconstructAnyMacroblock(int x, int y);
  // One part of a macroblock's prediction from one reference: the reference's store and
  // field (-1: the frame), the field it goes to, its luma position and rows, its vector.
  struct PredictionPart {
    int ref_store, ref_field, dest_field, x, y, rows, vx, vy;
  };
  // Where a part reads in its reference: each plane's first sample and the interpolation
  // of luma and chroma, with a vector that would reach outside the reference replaced by
  // zero.
  struct ReferenceArea {
    const uint8_t* planes[3];
    int luma_half, chroma_half;
  };
  void FormPredictions(int x, int y);
  // The common case on its own short way: a frame picture in 4:2:0 with frame motion.
  // Where one direction reads: offsets of the first luma and chroma samples in their
  // planes and the two interpolations, a vector reaching outside replaced by zero.
  struct FrameSource {
    ptrdiff_t luma, chroma;
    int luma_half, chroma_half;
  };
  [[gnu::always_inline]] inline FrameSource LocateFrame420(int x, int y, const int* vector) const;
  // The macroblock's three planes in the picture being decoded.
  struct MacroblockPlaces {
    uint8_t *luma, *cb, *cr;
  };
  [[gnu::always_inline]] inline void PredictFrame420(int x, int y, const MacroblockPlaces& dst);
  // ReconstructAnyMacroblock for a frame picture in 4:2:0.
  void ReconstructFrame420(int x, int y);
  // Asks for the reference samples that the prediction of the macroblock being parsed
  // (at parsed_x_, parsed_y_; `flags` its directions, 4:2:0, no dual prime) will read, so
  // that they arrive while its coefficients are read.
  void PrefetchPrediction(int flags);
  // Transforms the coded blocks waiting in `apart` two at a time.
  void PlaceApart(const BlockPlace* apart, int waiting, bool intra);
  int MotionParts(int direction, int x, int y, PredictionPart parts[2]) const;
  [[gnu::always_inline]] inline ReferenceArea Locate(const PredictionPart& part) const;
  void PredictPart(int ref_store, int ref_field, int dest_field, int x, int y, int rows, int vx, int vy, bool average);
  void PredictBoth(const PredictionPart& first, const PredictionPart& second);
  int ForwardStoreForField(int field_select) const;

  // Output (decoder_output.cpp).
  void OutputPicture(int store);
  void ConvertPicture(int store);
  PictureView ViewOf(int store) const;

  std::mutex lock_;
  DecoderHost& host_;
  DecoderState& state_;
  const PixelKernels& kernels_;
  const VlcTables& tables_;  // the code tables, made before the first picture
  BitstreamBuffer input_;

  int firstCall_ = 1;
  bool skipThisPicture_ = false;
  bool picture_header_valid_ = true;
  bool sequence_is_mpeg1_ = false;
  bool reference_held_ = false;  // the newest reference is decoded but not yet put out
  int errorCode_ = 0;
  int parsed_x_ = 0, parsed_y_ = 0;  // the luma position of the macroblock being parsed
  // PrefetchPrediction pays in pictures whose references do not stay in the cache (720p
  // and more); in smaller ones it is work for nothing.
  static constexpr size_t kPrefetchPredictionSamples = size_t{512} << 10;
  bool prefetch_prediction_ = false;
  int quantiserScale_ = 2;
  int intraMatrixLoaded_ = 0;

  std::array<FrameStore, 3> stores_;
  size_t store_luma_bytes_ = 0, store_chroma_bytes_ = 0;
  int storeA_ = 0, storeB_ = 1, storeC_ = 2;
  int current_ = 0;
  std::array<int, 3> store_coding_type_{};  // picture_coding_type of each store's picture

  struct ScaledMatrix {
    int scale = 0;  // 0: not made
    const ScanOrder* scan = nullptr;
    std::array<int32_t, 64> weights{};
  };
  std::array<ScaledMatrix, 4> scaled_;
  std::unique_ptr<MacroblockState> mb_;
  std::vector<uint8_t> line_scratch_;
  std::vector<uint8_t> macroblock_done_;  // per macroblock of the picture being decoded
};

}  // namespace zun::videodec
