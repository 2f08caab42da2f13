#include "encoders/mpeg_video_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "bit_writer.h"
#include "video_code_tables.h"
#include "videodec/pixel_kernels.h"
#include "videodec/vlc.h"

namespace zun::encoders {
namespace {

// Start codes (ISO/IEC 13818-2, Table 6-1).
constexpr uint8_t kPictureStartCode = 0x00;
constexpr uint8_t kFirstSliceStartCode = 0x01;
constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kExtensionStartCode = 0xB5;
constexpr uint8_t kSequenceEndCode = 0xB7;
constexpr uint8_t kGroupStartCode = 0xB8;
// extension_start_code_identifier (Table 6-2).
constexpr uint32_t kSequenceExtensionId = 1;
constexpr uint32_t kPictureCodingExtensionId = 8;
// profile_and_level_indication: Main profile at Main level (8.2).
constexpr uint32_t kMainProfileMainLevel = 0x48;
constexpr uint32_t kChromaFormat420 = 1;
constexpr uint32_t kPictureCodingTypeI = 1;
constexpr uint32_t kPictureCodingTypeP = 2;
// MPEG-2 streams carry the vector ranges in the picture coding extension; the picture
// header's field is then 7 (6.3.9).
constexpr uint32_t kPictureHeaderFCode = 7;
constexpr int kMaxFCode = 4;  // vectors up to 64 pixels
constexpr uint32_t kFramePicture = 3;
constexpr uint32_t kUnusedFCode = 15;
// bit_rate_value counts 400 bit/s; vbv_buffer_size_value 16 kbit (Main level: 112 at most).
constexpr int kBitRateUnit = 400;
constexpr uint32_t kVbvBufferSizeValue = 112;
constexpr int64_t kVbvBufferSizeUnit = 16384;
constexpr uint32_t kVariableVbvDelay = 0xFFFF;
// Intra DC coefficients with 9 bits: quantised in steps of 4, predicted from 256.
constexpr uint32_t kIntraDcPrecision = 1;
constexpr int kIntraDcStep = 4;
constexpr int kIntraDcReset = 256;
constexpr int kMaxIntraDc = 511;
// Escaped levels are 12-bit two's complement values (7.2.2.3).
constexpr int kMaxLevel = 2047;
constexpr int kEscapeRunBits = 6;
constexpr int kEscapeLevelBits = 12;
constexpr int kBlockSize = 8;
constexpr int kCoefficients = 64;
constexpr int kLumaBlocks = 4;
constexpr int kMacroblockSize = 16;

// ISO/IEC 13818-2, Table 6-4.
constexpr FrameRate kFrameRates[] = {{0, 1},  {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                                     {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};

// The forward DCT of the standard's definition (A.1), in doubles: row = vertical frequency.
class ForwardDct {
 public:
  ForwardDct() {
    for (int u = 0; u < kBlockSize; ++u) {
      const double scale = u == 0 ? std::sqrt(0.125) : 0.5;
      for (int x = 0; x < kBlockSize; ++x) basis_[u][x] = scale * std::cos((2 * x + 1) * u * M_PI / 16.0);
    }
  }
  void Transform(const double* samples, double* coefficients) const {
    double rows[kCoefficients];
    for (int y = 0; y < kBlockSize; ++y)
      for (int u = 0; u < kBlockSize; ++u) {
        double sum = 0;
        for (int x = 0; x < kBlockSize; ++x) sum += basis_[u][x] * samples[y * kBlockSize + x];
        rows[y * kBlockSize + u] = sum;
      }
    for (int v = 0; v < kBlockSize; ++v)
      for (int u = 0; u < kBlockSize; ++u) {
        double sum = 0;
        for (int y = 0; y < kBlockSize; ++y) sum += basis_[v][y] * rows[y * kBlockSize + u];
        coefficients[v * kBlockSize + u] = sum;
      }
  }

 private:
  double basis_[kBlockSize][kBlockSize];
};

const ForwardDct& Dct() {
  static const ForwardDct dct;
  return dct;
}

void PutCode(BitWriter& writer, VlcCode code) {
  writer.Put(code.bits, code.length);
}

// Inverse quantisation as the decoder does it (ISO/IEC 13818-2, 7.4): the integer
// arithmetic, saturation and mismatch control, so the encoder predicts from exactly the
// picture the decoder will have.
void Dequantise(const std::array<int16_t, kCoefficients>& levels, bool intra, int quantiser_scale,
                std::array<int16_t, kCoefficients>& coefficients) {
  constexpr int kSaturationLow = -2048, kSaturationHigh = 2047;
  constexpr int kNonIntraWeight = 16;
  int sum = 0;
  for (int i = 0; i < kCoefficients; ++i) {
    int value = 0;
    if (intra && i == 0) {
      value = levels[0] * kIntraDcStep;
    } else if (levels[static_cast<size_t>(i)] != 0) {
      const int level = levels[static_cast<size_t>(i)];
      value = intra ? 2 * level * videodec::kDefaultIntraMatrix[i] * quantiser_scale / 32
                    : (2 * level + (level > 0 ? 1 : -1)) * kNonIntraWeight * quantiser_scale / 32;
    }
    value = std::clamp(value, kSaturationLow, kSaturationHigh);
    coefficients[static_cast<size_t>(i)] = static_cast<int16_t>(value);
    sum += value;
  }
  if ((sum & 1) == 0) coefficients[kCoefficients - 1] = static_cast<int16_t>(coefficients[kCoefficients - 1] ^ 1);
}

// Quantises a prediction error block (the flat non-intra matrix); false when every level
// is zero.
bool QuantiseNonIntra(const double* coefficients, int quantiser_scale, std::array<int16_t, kCoefficients>& levels) {
  bool any = false;
  for (int i = 0; i < kCoefficients; ++i) {
    const int level = std::min(static_cast<int>(std::abs(coefficients[i]) / quantiser_scale), kMaxLevel);
    levels[static_cast<size_t>(i)] = static_cast<int16_t>(coefficients[i] < 0 ? -level : level);
    any = any || level != 0;
  }
  return any;
}

struct Vector {
  int x = 0, y = 0;  // half samples
  bool operator==(const Vector&) const = default;
};

int Sad(const uint8_t* a, int a_stride, const uint8_t* b, int b_stride, int size) {
  int sum = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) sum += std::abs(a[y * a_stride + x] - b[y * b_stride + x]);
  return sum;
}

// Prediction of a `size` x `size` block at (x, y) of a plane moved by `vector` (half
// samples of that plane), by the decoder's own kernels.
void Predict(const videodec::PixelKernels& kernels, const uint8_t* plane, int stride, int x, int y, Vector vector,
             int size, uint8_t* out, int out_stride) {
  const int interpolation = (vector.x & 1) | ((vector.y & 1) << 1);
  const uint8_t* from = plane + static_cast<ptrdiff_t>(y + (vector.y >> 1)) * stride + x + (vector.x >> 1);
  kernels.predict[0][interpolation][size == 16 ? 0 : 1](out, out_stride, from, stride, size);
}

// The chroma vector of a luma vector in 4:2:0 (7.6.3.7): halved, towards zero.
Vector ChromaVector(Vector luma) {
  return {luma.x / 2, luma.y / 2};
}

int SizeOf(int magnitude) {
  int size = 0;
  while (magnitude != 0) {
    ++size;
    magnitude >>= 1;
  }
  return size;
}

// One 8x8 block of a plane, as doubles.
void ReadBlock(const uint8_t* plane, int stride, double* samples) {
  for (int y = 0; y < kBlockSize; ++y)
    for (int x = 0; x < kBlockSize; ++x) samples[y * kBlockSize + x] = plane[y * stride + x];
}

// Quantises an intra block; returns the quantised DC and fills the AC levels (raster).
int QuantiseIntra(const double* coefficients, int quantiser_scale, std::array<int16_t, kCoefficients>& levels) {
  const int dc = std::clamp(static_cast<int>(std::lround(coefficients[0] / kIntraDcStep)), 0, kMaxIntraDc);
  levels[0] = static_cast<int16_t>(dc);
  for (int i = 1; i < kCoefficients; ++i) {
    const double step = videodec::kDefaultIntraMatrix[i] * quantiser_scale / 16.0;
    // Slightly below halfway rounding: a little dead zone pays in bits on noise.
    const double magnitude = std::floor(std::abs(coefficients[i]) / step + 0.375);
    const int level = std::min(static_cast<int>(magnitude), kMaxLevel);
    levels[i] = static_cast<int16_t>(coefficients[i] < 0 ? -level : level);
  }
  return dc;
}

void PutLevel(BitWriter& writer, const DctCodeTable& table, int run, int level) {
  const int magnitude = std::abs(level);
  const VlcCode code = run <= kMaxDctRun && magnitude <= kMaxShortLevel ? table.run_level[run][magnitude] : VlcCode{};
  if (code.length != 0) {
    PutCode(writer, code);
    writer.Put(level < 0 ? 1 : 0, 1);
    return;
  }
  PutCode(writer, table.escape);
  writer.Put(static_cast<uint32_t>(run), kEscapeRunBits);
  writer.Put(static_cast<uint32_t>(level) & ((1u << kEscapeLevelBits) - 1), kEscapeLevelBits);
}

// The AC levels of a block in zig-zag order, then the end of block.
void PutCoefficients(BitWriter& writer, const DctCodeTable& table, const std::array<int16_t, kCoefficients>& levels,
                     int first) {
  int run = 0;
  for (int i = first; i < kCoefficients; ++i) {
    const int level = levels[videodec::kZigzagScan[i]];
    if (level == 0) {
      ++run;
      continue;
    }
    PutLevel(writer, table, run, level);
    run = 0;
  }
  PutCode(writer, table.end_of_block);
}

void PutIntraBlock(BitWriter& writer, bool luma, int dc, int& predictor,
                   const std::array<int16_t, kCoefficients>& levels) {
  const VideoCodeTables& tables = CodeTables();
  const int difference = dc - predictor;
  predictor = dc;
  const int size = SizeOf(std::abs(difference));
  PutCode(writer, luma ? tables.dc_size_luma[size] : tables.dc_size_chroma[size]);
  if (size != 0) {
    const int bits = difference > 0 ? difference : difference + (1 << size) - 1;
    writer.Put(static_cast<uint32_t>(bits), size);
  }
  PutCoefficients(writer, tables.dct_one, levels, 1);
}

}  // namespace

FrameRate FrameRateOf(int frame_rate_code) {
  if (frame_rate_code < kFrameRateCodeFirst || frame_rate_code > kFrameRateCodeLast) return kFrameRates[3];
  return kFrameRates[frame_rate_code];
}

void Picture420::Allocate(int visible_width, int visible_height) {
  width = visible_width;
  height = visible_height;
  coded_width = (visible_width + kMacroblockSize - 1) / kMacroblockSize * kMacroblockSize;
  coded_height = (visible_height + kMacroblockSize - 1) / kMacroblockSize * kMacroblockSize;
  y.assign(static_cast<size_t>(coded_width) * coded_height, 0);
  cb.assign(static_cast<size_t>(coded_width / 2) * (coded_height / 2), 128);
  cr.assign(cb.size(), 128);
}

void PadPicture(Picture420& picture) {
  auto pad = [](std::vector<uint8_t>& plane, int stride, int rows, int width, int height) {
    if (width <= 0 || height <= 0) return;
    for (int row = 0; row < height; ++row) {
      uint8_t* line = plane.data() + static_cast<size_t>(row) * stride;
      std::fill(line + width, line + stride, line[width - 1]);
    }
    for (int row = height; row < rows; ++row)
      std::copy_n(plane.data() + static_cast<size_t>(height - 1) * stride, stride,
                  plane.data() + static_cast<size_t>(row) * stride);
  };
  pad(picture.y, picture.LumaStride(), picture.coded_height, picture.width, picture.height);
  pad(picture.cb, picture.ChromaStride(), picture.coded_height / 2, (picture.width + 1) / 2, (picture.height + 1) / 2);
  pad(picture.cr, picture.ChromaStride(), picture.coded_height / 2, (picture.width + 1) / 2, (picture.height + 1) / 2);
}

// The rate control of the usual test model: each group of pictures gets its share of the
// bit rate; each picture a target from the complexity (bits x quantiser) its type had last
// time; within the picture a virtual buffer per picture type whose fullness sets each
// slice's quantiser.
struct MpegVideoEncoder::RateState {
  double bits_per_picture = 0;
  double reaction = 0;        // bits that move the quantiser across its whole range
  double remaining = 0;       // bits left for the rest of the group
  int64_t bits_sent = 0;      // every bit of the stream so far, stuffing included
  int predicted_left = 0;     // P pictures left in the group
  double complexity[2] = {};  // I, P
  double fullness[2] = {};    // virtual buffers, I and P
};

// What carries from one macroblock of a slice to the next.
struct MpegVideoEncoder::SliceState {
  int dc_predictors[3] = {kIntraDcReset, kIntraDcReset, kIntraDcReset};
  Vector vector_predictor;
  bool previous_intra = false;
  int last_coded_column = -1;
};

MpegVideoEncoder::MpegVideoEncoder(const VideoEncoderConfig& config)
    : config_(config), rate_(std::make_unique<RateState>()) {
  mb_width_ = (config.width + kMacroblockSize - 1) / kMacroblockSize;
  mb_height_ = (config.height + kMacroblockSize - 1) / kMacroblockSize;
  const FrameRate rate = FrameRateOf(config.frame_rate_code);
  const double bit_rate = config.bit_rate_kbps * 1000.0;
  rate_->bits_per_picture = bit_rate * rate.denominator / static_cast<double>(rate.numerator);
  rate_->reaction = 2 * rate_->bits_per_picture;
  // Starting complexities and buffers of the test model.
  rate_->complexity[0] = 160 * bit_rate / 115;
  rate_->complexity[1] = 60 * bit_rate / 115;
  rate_->fullness[0] = 10 * rate_->reaction / kMaxQuantiserCode;
  rate_->fullness[1] = rate_->fullness[0];
  // The smallest vector range that covers the search.
  const int reach = 2 * std::max(config.search_range_x, config.search_range_y);
  while (forward_f_code_ < kMaxFCode && 16 * (1 << (forward_f_code_ - 1)) < reach) ++forward_f_code_;
  if (config.predicted_pictures && config.gop_length > 1) {
    reference_.Allocate(config.width, config.height);
    reconstructed_.Allocate(config.width, config.height);
  }
}

MpegVideoEncoder::~MpegVideoEncoder() = default;

std::string MpegVideoEncoder::CheckConfig(const VideoEncoderConfig& config) {
  if (config.width < kMacroblockSize || config.height < kMacroblockSize || config.width > kMaxEncodedWidth ||
      config.height > kMaxEncodedHeight)
    return "picture size out of range";
  if (config.frame_rate_code < kFrameRateCodeFirst || config.frame_rate_code > kFrameRateCodeLast)
    return "unknown frame rate code";
  if (config.bit_rate_kbps < kMinBitRateKbps || config.bit_rate_kbps > kMaxBitRateKbps) return "bit rate out of range";
  if (config.fixed_quantiser_code < kMinQuantiserCode || config.fixed_quantiser_code > kMaxQuantiserCode)
    return "quantiser out of range";
  if (config.gop_length < 1) return "group length out of range";
  constexpr int kMaxSearchRange = 64;
  if (config.search_range_x < 1 || config.search_range_y < 1 || config.search_range_x > kMaxSearchRange ||
      config.search_range_y > kMaxSearchRange)
    return "search range out of range";
  return {};
}

Picture420 MpegVideoEncoder::NewPicture() const {
  Picture420 picture;
  picture.Allocate(config_.width, config_.height);
  return picture;
}

void MpegVideoEncoder::WriteSequenceHeader(std::vector<uint8_t>& out) const {
  BitWriter writer(out);
  const uint32_t bit_rate = static_cast<uint32_t>((config_.bit_rate_kbps * 1000 + kBitRateUnit - 1) / kBitRateUnit);
  // ISO/IEC 13818-2, 6.2.2.1.
  writer.StartCode(kSequenceHeaderCode);
  writer.Put(static_cast<uint32_t>(config_.width), 12);
  writer.Put(static_cast<uint32_t>(config_.height), 12);
  writer.Put(static_cast<uint32_t>(config_.aspect_ratio_code), 4);
  writer.Put(static_cast<uint32_t>(config_.frame_rate_code), 4);
  writer.Put(bit_rate, 18);
  writer.Put(1, 1);  // marker
  writer.Put(kVbvBufferSizeValue, 10);
  writer.Put(0, 1);  // constrained_parameters_flag
  writer.Put(0, 1);  // load_intra_quantiser_matrix
  writer.Put(0, 1);  // load_non_intra_quantiser_matrix
  // 6.2.2.3: sequence_extension.
  writer.StartCode(kExtensionStartCode);
  writer.Put(kSequenceExtensionId, 4);
  writer.Put(kMainProfileMainLevel, 8);
  writer.Put(0, 1);  // progressive_sequence: pictures say for themselves
  writer.Put(kChromaFormat420, 2);
  writer.Put(0, 2);  // horizontal_size_extension
  writer.Put(0, 2);  // vertical_size_extension
  writer.Put(bit_rate >> 18, 12);
  writer.Put(1, 1);  // marker
  writer.Put(0, 8);  // vbv_buffer_size_extension
  writer.Put(1, 1);  // low_delay: no B pictures
  writer.Put(0, 2);  // frame_rate_extension_n
  writer.Put(0, 5);  // frame_rate_extension_d
  writer.Align();
}

std::vector<uint8_t> MpegVideoEncoder::SequenceHeaderBytes() const {
  std::vector<uint8_t> bytes;
  WriteSequenceHeader(bytes);
  return bytes;
}

void MpegVideoEncoder::WriteGroupHeader(std::vector<uint8_t>& out) const {
  // 6.2.2.6: the time code of the group's first picture.
  const FrameRate rate = FrameRateOf(config_.frame_rate_code);
  const int64_t per_second = (rate.numerator + rate.denominator - 1) / rate.denominator;
  const int64_t seconds_total = pictures_coded_ / per_second;
  BitWriter writer(out);
  writer.StartCode(kGroupStartCode);
  writer.Put(0, 1);  // drop_frame_flag
  writer.Put(static_cast<uint32_t>((seconds_total / 3600) % 24), 5);
  writer.Put(static_cast<uint32_t>((seconds_total / 60) % 60), 6);
  writer.Put(1, 1);  // marker
  writer.Put(static_cast<uint32_t>(seconds_total % 60), 6);
  writer.Put(static_cast<uint32_t>(pictures_coded_ % per_second), 6);
  writer.Put(1, 1);  // closed_gop: nothing refers to an earlier group
  writer.Put(0, 1);  // broken_link
  writer.Align();
}

void MpegVideoEncoder::WritePictureHeaders(BitWriter& writer, bool predicted) const {
  // 6.2.3: picture_header.
  writer.StartCode(kPictureStartCode);
  writer.Put(static_cast<uint32_t>(picture_in_group_), 10);
  writer.Put(predicted ? kPictureCodingTypeP : kPictureCodingTypeI, 3);
  writer.Put(kVariableVbvDelay, 16);
  if (predicted) {
    writer.Put(0, 1);  // full_pel_forward_vector
    writer.Put(kPictureHeaderFCode, 3);
  }
  writer.Put(0, 1);  // extra_bit_picture
  // 6.2.3.1: picture_coding_extension.
  writer.StartCode(kExtensionStartCode);
  writer.Put(kPictureCodingExtensionId, 4);
  writer.Put(predicted ? static_cast<uint32_t>(forward_f_code_) : kUnusedFCode, 4);
  writer.Put(predicted ? static_cast<uint32_t>(forward_f_code_) : kUnusedFCode, 4);
  writer.Put(kUnusedFCode, 4);
  writer.Put(kUnusedFCode, 4);
  writer.Put(kIntraDcPrecision, 2);
  writer.Put(kFramePicture, 2);
  writer.Put(config_.interlaced ? 1 : 0, 1);  // top_field_first
  writer.Put(1, 1);                           // frame_pred_frame_dct
  writer.Put(0, 1);                           // concealment_motion_vectors
  writer.Put(0, 1);                           // q_scale_type: linear
  writer.Put(1, 1);                           // intra_vlc_format: Table B-15
  writer.Put(0, 1);                           // alternate_scan
  writer.Put(0, 1);                           // repeat_first_field
  const uint32_t progressive = config_.interlaced ? 0 : 1;
  writer.Put(progressive, 1);  // chroma_420_type
  writer.Put(progressive, 1);  // progressive_frame
  writer.Put(0, 1);            // composite_display_flag
}

namespace {

void PutAddressIncrement(BitWriter& writer, int increment) {
  const VideoCodeTables& tables = CodeTables();
  while (increment > kMaxAddressIncrement) {
    PutCode(writer, tables.address_escape);
    increment -= kMaxAddressIncrement;
  }
  PutCode(writer, tables.address_increment[static_cast<size_t>(increment)]);
}

// One component of a motion vector as a difference to its predictor (7.6.3.1).
void PutVectorComponent(BitWriter& writer, int delta, int f_code) {
  const int r_size = f_code - 1;
  const int f = 1 << r_size;
  const int range = 32 * f;
  if (delta >= 16 * f) delta -= range;
  if (delta < -16 * f) delta += range;
  const VideoCodeTables& tables = CodeTables();
  if (f == 1 || delta == 0) {
    PutCode(writer, tables.motion_code[static_cast<size_t>(delta + kMaxMotionCode)]);
    return;
  }
  const int magnitude = std::abs(delta) - 1;
  const int code = magnitude / f + 1;
  PutCode(writer, tables.motion_code[static_cast<size_t>((delta < 0 ? -code : code) + kMaxMotionCode)]);
  writer.Put(static_cast<uint32_t>(magnitude % f), r_size);
}

void PutNonIntraBlock(BitWriter& writer, const std::array<int16_t, kCoefficients>& levels) {
  const DctCodeTable& table = CodeTables().dct_zero;
  int run = 0;
  bool first = true;
  for (int i = 0; i < kCoefficients; ++i) {
    const int level = levels[videodec::kZigzagScan[i]];
    if (level == 0) {
      ++run;
      continue;
    }
    // The block's first coefficient codes (0, 1) as '1s' (Table B-14, note).
    if (first && run == 0 && std::abs(level) == 1) {
      writer.Put(1, 1);
      writer.Put(level < 0 ? 1 : 0, 1);
    } else {
      PutLevel(writer, table, run, level);
    }
    first = false;
    run = 0;
  }
  PutCode(writer, table.end_of_block);
}

struct BlockPlace {
  int plane;  // 0 Y, 1 Cb, 2 Cr
  int x, y;   // of the block in its plane
};

BlockPlace PlaceOf(int block, int column, int row) {
  if (block < kLumaBlocks)
    return {0, column * kMacroblockSize + (block & 1) * kBlockSize, row * kMacroblockSize + (block >> 1) * kBlockSize};
  return {block - kLumaBlocks + 1, column * kBlockSize, row * kBlockSize};
}

uint8_t* PlaneAt(Picture420& picture, const BlockPlace& place) {
  std::vector<uint8_t>& plane = place.plane == 0 ? picture.y : place.plane == 1 ? picture.cb : picture.cr;
  const int stride = place.plane == 0 ? picture.LumaStride() : picture.ChromaStride();
  return plane.data() + static_cast<size_t>(place.y) * stride + place.x;
}
const uint8_t* PlaneAt(const Picture420& picture, const BlockPlace& place) {
  return PlaneAt(const_cast<Picture420&>(picture), place);
}
int StrideOf(const Picture420& picture, int plane) {
  return plane == 0 ? picture.LumaStride() : picture.ChromaStride();
}

}  // namespace

void MpegVideoEncoder::CodeIntraMacroblock(BitWriter& writer, const Picture420& picture, int column, int row,
                                           int quantiser_scale, SliceState& slice) {
  const ForwardDct& dct = Dct();
  const bool reconstruct = !reconstructed_.y.empty();
  const videodec::PixelKernels& kernels = videodec::DefaultKernels();
  std::array<double, kCoefficients> samples{};
  std::array<double, kCoefficients> coefficients{};
  std::array<int16_t, kCoefficients> levels{};
  std::array<int16_t, kCoefficients> rebuilt{};
  if (!slice.previous_intra) std::fill(std::begin(slice.dc_predictors), std::end(slice.dc_predictors), kIntraDcReset);
  for (int block = 0; block < kLumaBlocks + 2; ++block) {
    const BlockPlace place = PlaceOf(block, column, row);
    ReadBlock(PlaneAt(picture, place), StrideOf(picture, place.plane), samples.data());
    dct.Transform(samples.data(), coefficients.data());
    const int dc = QuantiseIntra(coefficients.data(), quantiser_scale, levels);
    PutIntraBlock(writer, place.plane == 0, dc, slice.dc_predictors[place.plane], levels);
    if (reconstruct) {
      Dequantise(levels, true, quantiser_scale, rebuilt);
      kernels.idct_put(PlaneAt(reconstructed_, place), StrideOf(reconstructed_, place.plane), rebuilt.data(), 0xFF);
    }
  }
  slice.previous_intra = true;
  slice.vector_predictor = {};
}

bool MpegVideoEncoder::CodePredictedMacroblock(BitWriter& writer, const Picture420& picture, int column, int row,
                                               int quantiser_scale, SliceState& slice) {
  const videodec::PixelKernels& kernels = videodec::DefaultKernels();
  const int x = column * kMacroblockSize, y = row * kMacroblockSize;
  const int luma_stride = picture.LumaStride();
  const uint8_t* source = picture.y.data() + static_cast<size_t>(y) * luma_stride + x;
  const uint8_t* reference = reference_.y.data();
  const int f = 1 << (forward_f_code_ - 1);
  const int low = -16 * f, high = 16 * f - 1;

  // A vector is usable when its prediction stays inside the reference picture.
  auto usable = [&](Vector v) {
    if (v.x < low || v.x > high || v.y < low || v.y > high) return false;
    if (std::abs(v.x) > 2 * config_.search_range_x || std::abs(v.y) > 2 * config_.search_range_y) return false;
    const int left = x + (v.x >> 1), top = y + (v.y >> 1);
    return left >= 0 && top >= 0 && left + kMacroblockSize + (v.x & 1) <= reference_.coded_width &&
           top + kMacroblockSize + (v.y & 1) <= reference_.coded_height;
  };
  uint8_t prediction[kMacroblockSize * kMacroblockSize];
  // Cost of a vector: the prediction error and a little for the vector's bits.
  auto cost = [&](Vector v) {
    if (!usable(v)) return INT32_MAX;
    int error = 0;
    if ((v.x & 1) == 0 && (v.y & 1) == 0) {
      error = Sad(source, luma_stride, reference + static_cast<ptrdiff_t>(y + v.y / 2) * luma_stride + x + v.x / 2,
                  luma_stride, kMacroblockSize);
    } else {
      Predict(kernels, reference, luma_stride, x, y, v, kMacroblockSize, prediction, kMacroblockSize);
      error = Sad(source, luma_stride, prediction, kMacroblockSize, kMacroblockSize);
    }
    constexpr int kVectorWeight = 2;
    return error +
           kVectorWeight * (std::abs(v.x - slice.vector_predictor.x) + std::abs(v.y - slice.vector_predictor.y));
  };

  // Full-sample search from the better of no motion and the neighbour's vector, in
  // shrinking steps, then the half-sample positions around the best.
  Vector best{};
  int best_cost = cost(best);
  const Vector neighbour{slice.vector_predictor.x & ~1, slice.vector_predictor.y & ~1};
  if (const int c = cost(neighbour); c < best_cost) {
    best = neighbour;
    best_cost = c;
  }
  for (int step = 16; step >= 2; step /= 2) {
    bool moved = true;
    while (moved) {
      moved = false;
      const Vector around = best;
      for (const Vector d : {Vector{step, 0}, Vector{-step, 0}, Vector{0, step}, Vector{0, -step}}) {
        const Vector v{around.x + d.x, around.y + d.y};
        if (const int c = cost(v); c < best_cost) {
          best = v;
          best_cost = c;
          moved = true;
        }
      }
    }
  }
  const Vector whole = best;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const Vector v{whole.x + dx, whole.y + dy};
      if (const int c = cost(v); c < best_cost) {
        best = v;
        best_cost = c;
      }
    }

  // Intra when the picture's own variation is well below the prediction error.
  int sum = 0;
  for (int r = 0; r < kMacroblockSize; ++r)
    for (int c = 0; c < kMacroblockSize; ++c) sum += source[r * luma_stride + c];
  const int mean = (sum + kMacroblockSize * kMacroblockSize / 2) / (kMacroblockSize * kMacroblockSize);
  int activity = 0;
  for (int r = 0; r < kMacroblockSize; ++r)
    for (int c = 0; c < kMacroblockSize; ++c) activity += std::abs(source[r * luma_stride + c] - mean);
  constexpr int kIntraBias = 512;
  if (activity + kIntraBias < best_cost) {
    PutAddressIncrement(writer, column - slice.last_coded_column);
    PutCode(writer, CodeTables().macroblock_type_p[videodec::kMbIntra]);
    CodeIntraMacroblock(writer, picture, column, row, quantiser_scale, slice);
    slice.last_coded_column = column;
    return true;
  }

  // The prediction of all six blocks into the reconstructed picture; the coded error is
  // added there afterwards.
  const Vector chroma = ChromaVector(best);
  Predict(kernels, reference_.y.data(), luma_stride, x, y, best, kMacroblockSize,
          reconstructed_.y.data() + static_cast<size_t>(y) * luma_stride + x, luma_stride);
  const int chroma_stride = reference_.ChromaStride();
  const size_t chroma_at = static_cast<size_t>(row * kBlockSize) * chroma_stride + column * kBlockSize;
  Predict(kernels, reference_.cb.data(), chroma_stride, column * kBlockSize, row * kBlockSize, chroma, kBlockSize,
          reconstructed_.cb.data() + chroma_at, chroma_stride);
  Predict(kernels, reference_.cr.data(), chroma_stride, column * kBlockSize, row * kBlockSize, chroma, kBlockSize,
          reconstructed_.cr.data() + chroma_at, chroma_stride);

  const ForwardDct& dct = Dct();
  std::array<std::array<int16_t, kCoefficients>, kLumaBlocks + 2> levels{};
  std::array<double, kCoefficients> error{};
  std::array<double, kCoefficients> coefficients{};
  int pattern = 0;
  for (int block = 0; block < kLumaBlocks + 2; ++block) {
    const BlockPlace place = PlaceOf(block, column, row);
    const uint8_t* from = PlaneAt(picture, place);
    const uint8_t* predicted = PlaneAt(reconstructed_, place);
    const int stride = StrideOf(picture, place.plane);
    for (int r = 0; r < kBlockSize; ++r)
      for (int c = 0; c < kBlockSize; ++c)
        error[static_cast<size_t>(r * kBlockSize + c)] = from[r * stride + c] - predicted[r * stride + c];
    dct.Transform(error.data(), coefficients.data());
    if (QuantiseNonIntra(coefficients.data(), quantiser_scale, levels[static_cast<size_t>(block)]))
      pattern |= 1 << (kLumaBlocks + 1 - block);
  }

  const bool moves = !(best == Vector{});
  const bool edge = column == 0 || column == mb_width_ - 1;
  if (!moves && pattern == 0 && !edge) {
    // Skipped: the decoder predicts with no motion and resets its vector predictor.
    slice.vector_predictor = {};
    slice.previous_intra = false;
    return false;
  }
  PutAddressIncrement(writer, column - slice.last_coded_column);
  slice.last_coded_column = column;
  int flags = 0;
  if (moves || pattern == 0) flags |= videodec::kMbForward;
  if (pattern != 0) flags |= videodec::kMbPattern;
  PutCode(writer, CodeTables().macroblock_type_p[static_cast<size_t>(flags)]);
  if ((flags & videodec::kMbForward) != 0) {
    PutVectorComponent(writer, best.x - slice.vector_predictor.x, forward_f_code_);
    PutVectorComponent(writer, best.y - slice.vector_predictor.y, forward_f_code_);
    slice.vector_predictor = best;
  } else {
    slice.vector_predictor = {};  // a P macroblock without motion resets the predictor
  }
  if (pattern != 0) {
    PutCode(writer, CodeTables().coded_block_pattern[static_cast<size_t>(pattern)]);
    std::array<int16_t, kCoefficients> rebuilt{};
    for (int block = 0; block < kLumaBlocks + 2; ++block) {
      if ((pattern & (1 << (kLumaBlocks + 1 - block))) == 0) continue;
      PutNonIntraBlock(writer, levels[static_cast<size_t>(block)]);
      Dequantise(levels[static_cast<size_t>(block)], false, quantiser_scale, rebuilt);
      const BlockPlace place = PlaceOf(block, column, row);
      kernels.idct_add(PlaneAt(reconstructed_, place), StrideOf(reconstructed_, place.plane), rebuilt.data(), 0xFF);
    }
  }
  slice.previous_intra = false;
  return true;
}

CodedPictureInfo MpegVideoEncoder::Encode(const Picture420& picture, std::vector<uint8_t>& out) {
  CodedPictureInfo info;
  const size_t start = out.size();
  RateState& rate = *rate_;
  if (picture_in_group_ == 0) {
    if (pictures_coded_ == 0 || config_.sequence_header_every_gop) WriteSequenceHeader(out);
    WriteGroupHeader(out);
    info.starts_group = true;
    rate.remaining += rate.bits_per_picture * config_.gop_length;
    rate.predicted_left = reconstructed_.y.empty() ? 0 : config_.gop_length - 1;
  }
  const bool predicted = picture_in_group_ != 0 && !reconstructed_.y.empty();
  const int type = predicted ? 1 : 0;
  info.coding_type = static_cast<int>(predicted ? kPictureCodingTypeP : kPictureCodingTypeI);
  info.temporal_reference = picture_in_group_;

  // This picture's share of what is left of the group's bits.
  const double floor_bits = rate.bits_per_picture / 8;
  double target = 0;
  if (predicted) {
    target = rate.remaining / std::max(rate.predicted_left, 1);
  } else {
    target = rate.remaining / (1 + rate.predicted_left * rate.complexity[1] / rate.complexity[0]);
  }
  target = std::max(target, floor_bits);

  BitWriter writer(out);
  WritePictureHeaders(writer, predicted);
  const size_t picture_bits_start = writer.BitCount();
  double quantiser_sum = 0;
  for (int row = 0; row < mb_height_; ++row) {
    int quantiser_code = config_.fixed_quantiser_code;
    if (config_.constant_bit_rate) {
      const double used = static_cast<double>(writer.BitCount() - picture_bits_start);
      const double fullness = rate.fullness[type] + used - target * row / mb_height_;
      quantiser_code = std::clamp(static_cast<int>(std::lround(fullness * kMaxQuantiserCode / rate.reaction)),
                                  kMinQuantiserCode, kMaxQuantiserCode);
    }
    quantiser_sum += quantiser_code;
    const int quantiser_scale = 2 * quantiser_code;
    // 6.2.4: slice.
    writer.StartCode(static_cast<uint8_t>(kFirstSliceStartCode + row));
    writer.Put(static_cast<uint32_t>(quantiser_code), 5);
    writer.Put(0, 1);  // extra_bit_slice
    SliceState slice;
    for (int column = 0; column < mb_width_; ++column) {
      if (predicted) {
        CodePredictedMacroblock(writer, picture, column, row, quantiser_scale, slice);
      } else {
        PutAddressIncrement(writer, column - slice.last_coded_column);
        PutCode(writer, CodeTables().macroblock_type_i[videodec::kMbIntra]);
        CodeIntraMacroblock(writer, picture, column, row, quantiser_scale, slice);
        slice.last_coded_column = column;
      }
    }
  }
  const double picture_bits = static_cast<double>(writer.BitCount() - picture_bits_start);
  writer.Flush();
  if (config_.constant_bit_rate) StuffToTheBitRate(out, start);

  info.mean_quantiser_code = quantiser_sum / mb_height_;
  rate.fullness[type] = std::max(0.0, rate.fullness[type] + picture_bits - target);
  rate.complexity[type] = std::max(1.0, picture_bits * info.mean_quantiser_code);
  rate.remaining -= static_cast<double>(out.size() - start) * 8;
  if (predicted) --rate.predicted_left;
  if (!reconstructed_.y.empty()) std::swap(reference_, reconstructed_);

  info.bytes = out.size() - start;
  ++pictures_coded_;
  picture_in_group_ = (picture_in_group_ + 1) % config_.gop_length;
  return info;
}

// At a constant bit rate the decoder's buffer (the video buffering verifier, ISO/IEC
// 13818-2, Annex C) fills at the bit rate and each picture takes its bits out of it. A
// picture that needs few bits (a still picture, a plain colour) would let the buffer run
// over; the stream then stuffs zero bytes ahead of the next start code (allowed before
// every start code, 5.2.3) until a buffer that starts half full would hold at most its
// size when the next picture is due. So the stream carries the bit rate it declares
// whatever the pictures show, as a constant-rate channel expects.
void MpegVideoEncoder::StuffToTheBitRate(std::vector<uint8_t>& out, size_t start) {
  RateState& rate = *rate_;
  rate.bits_sent += static_cast<int64_t>(out.size() - start) * 8;
  const FrameRate frame_rate = FrameRateOf(config_.frame_rate_code);
  const int64_t bits_per_second = int64_t{config_.bit_rate_kbps} * 1000;
  const int64_t arrived = (pictures_coded_ + 1) * bits_per_second * frame_rate.denominator / frame_rate.numerator;
  const int64_t buffer_bits = int64_t{kVbvBufferSizeValue} * kVbvBufferSizeUnit;
  const int64_t excess = buffer_bits / 2 + arrived - buffer_bits - rate.bits_sent;
  if (excess > 0) {
    const size_t bytes = static_cast<size_t>((excess + 7) / 8);
    out.resize(out.size() + bytes, 0);
    rate.bits_sent += static_cast<int64_t>(bytes) * 8;
  }
}

void MpegVideoEncoder::EndSequence(std::vector<uint8_t>& out) {
  BitWriter writer(out);
  writer.StartCode(kSequenceEndCode);
}

}  // namespace zun::encoders
