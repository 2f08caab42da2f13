#include "encoders/mpeg_video_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "bit_writer.h"
#include "pixel_kernels.h"
#include "video_code_tables.h"
#include "vlc.h"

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
constexpr uint32_t kFramePicture = 3;
constexpr uint32_t kUnusedFCode = 15;
// bit_rate_value counts 400 bit/s; vbv_buffer_size_value 16 kbit (Main level: 112 at most).
constexpr int kBitRateUnit = 400;
constexpr uint32_t kVbvBufferSizeValue = 112;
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
constexpr FrameRate kFrameRates[] = {{0, 1},         {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001},
                                     {30, 1},        {50, 1},       {60000, 1001}, {60, 1}};

// The forward DCT of the standard's definition (A.1), in doubles: row = vertical frequency.
class ForwardDct {
 public:
  ForwardDct() {
    for (int u = 0; u < kBlockSize; ++u) {
      // The smaller factor for u = 0 makes the basis orthonormal. A flat block of 128 then has a
      // DC of 8 * 128 = 1024 and no AC.
      const double scale = u == 0 ? std::sqrt(0.125) : 0.5;
      for (int x = 0; x < kBlockSize; ++x) basis_[u][x] = scale * std::cos((2 * x + 1) * u * M_PI / 16.0);
    }
  }
  // Works in two passes, first along the rows and then down the columns. That takes 2 * 512
  // multiplications instead of the 4096 of the direct double sum.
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

// Built on first use and shared from then on; the table does not change after construction.
const ForwardDct& Dct() {
  static const ForwardDct dct;
  return dct;
}

void PutCode(BitWriter& writer, VlcCode code) { writer.Put(code.bits, code.length); }

// The number of bits the magnitude needs: 0 gives 0, 1 gives 1, 5 gives 3 and 511 gives 9.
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
  // The 9-bit DC fits this range: a flat block of 255 has a DC of 2040, which gives 510. A flat
  // 128 gives 256, the same as the reset predictor, so mid-grey costs almost nothing.
  const int dc = std::clamp(static_cast<int>(std::lround(coefficients[0] / kIntraDcStep)), 0, kMaxIntraDc);
  levels[0] = static_cast<int16_t>(dc);
  for (int i = 1; i < kCoefficients; ++i) {
    // With a matrix entry of 16 and a scale of 8 the step is 8. A coefficient of 12 is 1.5 steps
    // and becomes 1, while 13 is 1.625 steps and becomes 2, because adding 0.375 rounds up from
    // 0.625.
    const double step = videodec::kDefaultIntraMatrix[i] * quantiser_scale / 16.0;
    // Slightly below halfway rounding: a little dead zone pays in bits on noise.
    const double magnitude = std::floor(std::abs(coefficients[i]) / step + 0.375);
    // Limits the level to what a 12-bit escape can carry, with the same bound for both signs.
    const int level = std::min(static_cast<int>(magnitude), kMaxLevel);
    levels[i] = static_cast<int16_t>(coefficients[i] < 0 ? -level : level);
  }
  return dc;
}

// Writes one run of zeros and the level after it. The level must not be zero, since zeros are
// counted in the run.
void PutLevel(BitWriter& writer, const DctCodeTable& table, int run, int level) {
  const int magnitude = std::abs(level);
  // The bounds are tested before the lookup, as they are the limits of the table. A length of 0
  // marks a pair without a short code, which falls through to the escape.
  const VlcCode code = run <= kMaxDctRun && magnitude <= kMaxShortLevel ? table.run_level[run][magnitude] : VlcCode{};
  if (code.length != 0) {
    PutCode(writer, code);
    writer.Put(level < 0 ? 1 : 0, 1);
    return;
  }
  PutCode(writer, table.escape);
  // The run fits 6 bits: with 63 AC positions, at most 62 zeros can come before a level.
  writer.Put(static_cast<uint32_t>(run), kEscapeRunBits);
  // The mask keeps the low 12 bits of the two's complement value, so -3 is written as 0xFFD.
  writer.Put(static_cast<uint32_t>(level) & ((1u << kEscapeLevelBits) - 1), kEscapeLevelBits);
}

// The AC levels of a block in zig-zag order, then the end of block.
void PutCoefficients(BitWriter& writer, const DctCodeTable& table, const std::array<int16_t, kCoefficients>& levels,
                     int first) {
  int run = 0;
  for (int i = first; i < kCoefficients; ++i) {
    // The levels are stored in raster order and the scan table gives the raster position of each
    // step. Zeros after the last level are not written, as the end of block stands for them.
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
  // The DC is coded as the change from the last block of the same component. The predictor is
  // updated here, so blocks must be written in stream order.
  const int difference = dc - predictor;
  predictor = dc;
  const int size = SizeOf(std::abs(difference));
  PutCode(writer, luma ? tables.dc_size_luma[size] : tables.dc_size_chroma[size]);
  if (size != 0) {
    // Negative differences are shifted up so that their top bit is 0, which tells the decoder the
    // sign. With size 3, +5 is written as 101, and -5 becomes -5 + 8 - 1 = 2, written as 010.
    const int bits = difference > 0 ? difference : difference + (1 << size) - 1;
    writer.Put(static_cast<uint32_t>(bits), size);
  }
  // Starts at 1, since the DC has already been written. The table must be the one that the
  // intra_vlc_format bit in Encode announces.
  PutCoefficients(writer, tables.dct_one, levels, 1);
}

}  // namespace

FrameRate FrameRateOf(int frame_rate_code) {
  // An unknown code falls back to entry 3, 24/1 frames per second being entry 2 and this one 25/1.
  // Entry 0 is a filler with a zero numerator, so it must not get out: the constructor divides by
  // the numerator.
  if (frame_rate_code < kFrameRateCodeFirst || frame_rate_code > kFrameRateCodeLast) return kFrameRates[3];
  return kFrameRates[frame_rate_code];
}

void Picture420::Allocate(int visible_width, int visible_height) {
  width = visible_width;
  height = visible_height;
  // Rounds up to whole macroblocks: a width of 100 gives 7 macroblocks, or 112 samples.
  coded_width = (visible_width + kMacroblockSize - 1) / kMacroblockSize * kMacroblockSize;
  coded_height = (visible_height + kMacroblockSize - 1) / kMacroblockSize * kMacroblockSize;
  y.assign(static_cast<size_t>(coded_width) * coded_height, 0);
  // 128 is the neutral chroma value, so a new picture has no colour.
  cb.assign(static_cast<size_t>(coded_width / 2) * (coded_height / 2), 128);
  cr.assign(cb.size(), 128);
}

// Fills the area between the visible and the coded size by repeating the last column and row.
// Encode reads whole macroblocks and does not pad, so this belongs after the visible samples are
// written and before Encode.
void PadPicture(Picture420& picture) {
  auto pad = [](std::vector<uint8_t>& plane, int stride, int rows, int width, int height) {
    // With no visible samples there is no edge to repeat, and the index width - 1 would fall
    // before the line.
    if (width <= 0 || height <= 0) return;
    for (int row = 0; row < height; ++row) {
      uint8_t* line = plane.data() + static_cast<size_t>(row) * stride;
      std::fill(line + width, line + stride, line[width - 1]);
    }
    // Runs after the columns are filled, so whole lines can be copied and the corner is covered as
    // well.
    for (int row = height; row < rows; ++row)
      std::copy_n(plane.data() + static_cast<size_t>(height - 1) * stride, stride,
                  plane.data() + static_cast<size_t>(row) * stride);
  };
  pad(picture.y, picture.LumaStride(), picture.coded_height, picture.width, picture.height);
  // Chroma sizes round up, so a width of 101 has 51 visible chroma columns.
  pad(picture.cb, picture.ChromaStride(), picture.coded_height / 2, (picture.width + 1) / 2, (picture.height + 1) / 2);
  pad(picture.cr, picture.ChromaStride(), picture.coded_height / 2, (picture.width + 1) / 2, (picture.height + 1) / 2);
}

// The rate control: a bit budget per picture from the bit rate, and within the picture a
// virtual buffer whose fullness sets each slice's quantiser (the usual test-model scheme,
// one quantiser per slice).
struct MpegVideoEncoder::RateState {
  double bits_per_picture = 0;
  double reaction = 0;   // bits that move the quantiser across its whole range
  double fullness = 0;   // of the virtual buffer at the start of the next picture
};

MpegVideoEncoder::MpegVideoEncoder(const VideoEncoderConfig& config)
    : config_(config), rate_(std::make_unique<RateState>()) {
  mb_width_ = (config.width + kMacroblockSize - 1) / kMacroblockSize;
  mb_height_ = (config.height + kMacroblockSize - 1) / kMacroblockSize;
  const FrameRate rate = FrameRateOf(config.frame_rate_code);
  // 4000 kbit/s at 25 frames per second gives 160000 bits per picture.
  rate_->bits_per_picture =
      config.bit_rate_kbps * 1000.0 * rate.denominator / static_cast<double>(rate.numerator);
  rate_->reaction = 2 * rate_->bits_per_picture;
  // Chosen so that the first slice starts at quantiser code 10, since Encode multiplies by the
  // same maximum code and divides by the reaction.
  rate_->fullness = 10 * rate_->reaction / kMaxQuantiserCode;
}

// Defined here because the unique_ptr has to see the whole of RateState to delete it.
MpegVideoEncoder::~MpegVideoEncoder() = default;

// Returns an empty string for a usable configuration, otherwise the first problem found. The
// constructor does not call it, so it has to be asked beforehand.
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
  return {};
}

Picture420 MpegVideoEncoder::NewPicture() const {
  Picture420 picture;
  picture.Allocate(config_.width, config_.height);
  return picture;
}

void MpegVideoEncoder::WriteSequenceHeader(std::vector<uint8_t>& out) const {
  BitWriter writer(out);
  // Rounded up to whole units, so the stream never states less than the configured rate: 1501
  // kbit/s is 3752.5 units and becomes 3753.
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
  // The part of the bit rate above 18 bits, which is zero below about 104.8 Mbit/s.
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
  // The rate rounded up to whole pictures, as the time code counts them: 30000/1001 gives 30.
  // Picture 45 is then second 1, picture 15.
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

CodedPictureInfo MpegVideoEncoder::Encode(const Picture420& picture, std::vector<uint8_t>& out) {
  CodedPictureInfo info;
  // Taken before the headers, so info.bytes includes them.
  const size_t start = out.size();
  if (picture_in_group_ == 0) {
    // The first picture needs the sequence header whatever the setting, since a decoder cannot
    // start without it.
    if (pictures_coded_ == 0 || config_.sequence_header_every_gop) WriteSequenceHeader(out);
    WriteGroupHeader(out);
    info.starts_group = true;
  }
  info.coding_type = static_cast<int>(kPictureCodingTypeI);
  info.temporal_reference = picture_in_group_;

  BitWriter writer(out);
  // 6.2.3: picture_header.
  writer.StartCode(kPictureStartCode);
  writer.Put(static_cast<uint32_t>(picture_in_group_), 10);
  writer.Put(kPictureCodingTypeI, 3);
  writer.Put(kVariableVbvDelay, 16);
  writer.Put(0, 1);  // extra_bit_picture
  // 6.2.3.1: picture_coding_extension.
  writer.StartCode(kExtensionStartCode);
  writer.Put(kPictureCodingExtensionId, 4);
  // Four codes: forward and backward, each horizontal and vertical.
  for (int i = 0; i < 4; ++i) writer.Put(kUnusedFCode, 4);
  writer.Put(kIntraDcPrecision, 2);
  writer.Put(kFramePicture, 2);
  writer.Put(config_.interlaced ? 1 : 0, 1);  // top_field_first
  writer.Put(1, 1);  // frame_pred_frame_dct
  writer.Put(0, 1);  // concealment_motion_vectors
  writer.Put(0, 1);  // q_scale_type: linear
  writer.Put(1, 1);  // intra_vlc_format: Table B-15
  writer.Put(0, 1);  // alternate_scan
  writer.Put(0, 1);  // repeat_first_field
  const uint32_t progressive = config_.interlaced ? 0 : 1;
  writer.Put(progressive, 1);  // chroma_420_type
  writer.Put(progressive, 1);  // progressive_frame
  writer.Put(0, 1);  // composite_display_flag

  // The rate control counts from here, so the headers above are not charged to the picture's
  // budget.
  const size_t picture_bits_start = writer.BitCount();
  const double target = rate_->bits_per_picture;
  const VideoCodeTables& tables = CodeTables();
  const ForwardDct& dct = Dct();
  double quantiser_sum = 0;
  std::array<double, kCoefficients> samples{};
  std::array<double, kCoefficients> coefficients{};
  std::array<int16_t, kCoefficients> levels{};
  const int luma_stride = picture.LumaStride();
  const int chroma_stride = picture.ChromaStride();
  for (int row = 0; row < mb_height_; ++row) {
    int quantiser_code = config_.fixed_quantiser_code;
    if (config_.constant_bit_rate) {
      const double used = static_cast<double>(writer.BitCount() - picture_bits_start);
      // The fullness carried in, plus the bits spent so far, minus the share due for the rows
      // already done. With a target of 160000, a reaction of 320000 and 103226 carried in, 100000
      // bits spent at half height give 123226. That times 31 / 320000 is 11.9, so the slice uses
      // code 12.
      const double fullness = rate_->fullness + used - target * row / mb_height_;
      quantiser_code = std::clamp(static_cast<int>(std::lround(fullness * kMaxQuantiserCode / rate_->reaction)),
                                  kMinQuantiserCode, kMaxQuantiserCode);
    }
    quantiser_sum += quantiser_code;
    // Twice the code, as the linear q_scale_type written above prescribes; the two must change
    // together.
    const int quantiser_scale = 2 * quantiser_code;
    // 6.2.4: slice.
    writer.StartCode(static_cast<uint8_t>(kFirstSliceStartCode + row));
    writer.Put(static_cast<uint32_t>(quantiser_code), 5);
    writer.Put(0, 1);  // extra_bit_slice
    // Each slice starts its DC prediction afresh, with one predictor each for Y, Cb and Cr.
    int predictors[3] = {kIntraDcReset, kIntraDcReset, kIntraDcReset};
    for (int column = 0; column < mb_width_; ++column) {
      // An increment of 1 each time, since no macroblock is skipped.
      PutCode(writer, tables.address_increment[1]);
      PutCode(writer, tables.macroblock_type_i[videodec::kMbIntra]);
      for (int block = 0; block < kLumaBlocks + 2; ++block) {
        const bool luma = block < kLumaBlocks;
        if (luma) {
          // Bit 0 of the block number selects the right half and bit 1 the lower half, so the
          // order is top left, top right, bottom left, bottom right.
          const int x = column * kMacroblockSize + (block & 1) * kBlockSize;
          const int y = row * kMacroblockSize + (block >> 1) * kBlockSize;
          ReadBlock(picture.y.data() + static_cast<size_t>(y) * luma_stride + x, luma_stride, samples.data());
        } else {
          const std::vector<uint8_t>& plane = block == kLumaBlocks ? picture.cb : picture.cr;
          // Chroma has half the luma size both ways, so one 8x8 block covers the macroblock.
          ReadBlock(plane.data() + static_cast<size_t>(row * kBlockSize) * chroma_stride + column * kBlockSize,
                    chroma_stride, samples.data());
        }
        dct.Transform(samples.data(), coefficients.data());
        const int dc = QuantiseIntra(coefficients.data(), quantiser_scale, levels);
        // The four luma blocks share predictor 0; block 4 uses 1 and block 5 uses 2.
        int& predictor = predictors[luma ? 0 : block - kLumaBlocks + 1];
        PutIntraBlock(writer, luma, dc, predictor, levels);
      }
    }
  }
  const double picture_bits = static_cast<double>(writer.BitCount() - picture_bits_start);
  // Overspending is carried into the next picture and raises its first quantiser: 103226 + 200000
  // - 160000 = 143226 starts it at code 14. The floor at zero limits how much saving can be
  // carried along.
  rate_->fullness = std::max(0.0, rate_->fullness + picture_bits - target);
  // Comes before the size is taken, so that the last bits are counted.
  writer.Flush();

  info.mean_quantiser_code = quantiser_sum / mb_height_;
  info.bytes = out.size() - start;
  ++pictures_coded_;
  // Back to 0 after gop_length pictures, which makes the next call open a new group. With a length
  // of 1 every picture does.
  picture_in_group_ = (picture_in_group_ + 1) % config_.gop_length;
  return info;
}

// Appends the end code and leaves the counters and the rate state as they are.
void MpegVideoEncoder::EndSequence(std::vector<uint8_t>& out) {
  BitWriter writer(out);
  writer.StartCode(kSequenceEndCode);
}

}  // namespace zun::encoders
