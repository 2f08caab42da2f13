// The stretcher: per call, the sampling tables of the visible target columns and the source
// columns they read; per target row, the source row picked or the two blended, each source
// row converted and scaled along the row once and kept while the next target rows use it.
#include "stretch.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zun::ui::detail {
namespace {

constexpr std::uint32_t kBlack = 0xFF000000u;
constexpr int kFractionBits = 16;
constexpr std::int64_t kHalf = std::int64_t{1} << (kFractionBits - 1);

// Where target pixel `at` of `count` samples a source span of `span` pixels, mirrored
// when asked: the pixel to pick, or the first of the two to blend and the weight of the
// second (0..255).
struct Sample {
  int index;
  int weight;
};

Sample SampleAt(std::int64_t at, std::int64_t count, std::int64_t span, bool mirror, StretchFilter filter) {
  if (mirror) at = count - 1 - at;
  // (at + 1/2) span / count, kept exact in integers.
  const auto numerator = static_cast<__int128>(2 * at + 1) * span;
  if (filter == StretchFilter::Nearest) return Sample{static_cast<int>(numerator / (2 * count)), 0};
  std::int64_t position = static_cast<std::int64_t>((numerator << kFractionBits) / (2 * count)) - kHalf;
  position = std::clamp<std::int64_t>(position, 0, (span - 1) << kFractionBits);
  const int index = static_cast<int>(position >> kFractionBits);
  const int weight = index == span - 1 ? 0 : static_cast<int>((position >> (kFractionBits - 8)) & 0xFF);
  return Sample{index, weight};
}

// The palette index of pixel x of a row of 1, 4 or 8 bits, the high bits first.
int IndexAt(const std::uint8_t* row, int x, int bit_count) {
  const int bit = x * bit_count;
  const int shift = 8 - bit_count - bit % 8;
  return (row[bit / 8] >> shift) & ((1 << bit_count) - 1);
}

// Source columns left .. left + count - 1 of row y as opaque 32-bit pixels; black outside
// the picture. An index beyond the colour table draws black, as an unset entry does.
void ConvertRow(const DibRows& from, int y, int left, int count, std::uint32_t* out, const PixelKernels& kernels) {
  const int first = std::max(left, 0);
  const int end = std::min(left + count, from.width);
  if (y < 0 || y >= from.height || end <= first) {
    std::fill(out, out + count, kBlack);
    return;
  }
  std::fill(out, out + (first - left), kBlack);
  std::fill(out + (end - left), out + count, kBlack);
  const std::uint8_t* row = from.Row(y);
  std::uint32_t* into = out + (first - left);
  const int inside = end - first;
  switch (from.bit_count) {
    case 32:
      kernels.rgb32_opaque(row + 4 * static_cast<std::ptrdiff_t>(first), into, inside);
      break;
    case 24:
      kernels.bgr24_to_rgb32(row + 3 * static_cast<std::ptrdiff_t>(first), into, inside);
      break;
    default:
      for (int x = 0; x < inside; ++x) {
        const auto entry = static_cast<std::size_t>(IndexAt(row, first + x, from.bit_count));
        into[x] = entry < from.palette.size() ? from.palette[entry] | kBlack : kBlack;
      }
      break;
  }
}

void Combine(PixelOp op, const std::uint32_t* source, std::uint32_t* target, int count) {
  switch (op) {
    case PixelOp::Copy:
      std::memcpy(target, source, static_cast<std::size_t>(count) * 4);
      break;
    case PixelOp::Or:
      for (int i = 0; i < count; ++i) target[i] = (target[i] | source[i]) | kBlack;
      break;
    case PixelOp::And:
      for (int i = 0; i < count; ++i) target[i] = (target[i] & source[i]) | kBlack;
      break;
    case PixelOp::Xor:
      for (int i = 0; i < count; ++i) target[i] = (target[i] ^ source[i]) | kBlack;
      break;
    case PixelOp::NotCopy:
      for (int i = 0; i < count; ++i) target[i] = ~source[i] | kBlack;
      break;
  }
}

// One call's work: the column tables of the visible columns, the source columns they
// read, and the rows made on the way.
class Stretcher {
 public:
  Stretcher(const DibRows& from, const Stretch& stretch, const QRect& bounds, const PixelKernels& kernels)
      : from_(from), stretch_(stretch), kernels_(kernels), left_(bounds.left()) {
    const QRect& source = stretch.source;
    const QRect& target = stretch.target;
    const int count = bounds.width();
    columns_.resize(static_cast<std::size_t>(count));
    if (stretch.filter == StretchFilter::Bilinear) weights_.resize(columns_.size());
    for (int i = 0; i < count; ++i) {
      const Sample sample =
          SampleAt(left_ + i - target.left(), target.width(), source.width(), stretch.mirror_x, stretch.filter);
      columns_[static_cast<std::size_t>(i)] = sample.index;
      if (!weights_.empty())
        weights_[static_cast<std::size_t>(i)] = SpreadWeight(static_cast<std::uint16_t>(sample.weight));
    }
    // Only the source columns the visible columns read are converted.
    const auto [low, high] = std::minmax_element(columns_.begin(), columns_.end());
    first_column_ = *low;
    const int last = std::min(*high + (weights_.empty() ? 0 : 1), source.width() - 1);
    converted_count_ = last - first_column_ + 1;
    for (auto& column : columns_) column -= first_column_;
    identity_x_ = source.width() == target.width() && !stretch.mirror_x;
    // A 32-bit row fully inside the picture is read where it lies.
    const int picture_left = source.left() + first_column_;
    raw_columns_ = from.bit_count == 32 && picture_left >= 0 && picture_left + converted_count_ <= from.width;
    // One pixel more than read, so a blend's second pixel at the end is always there.
    converted_.resize(static_cast<std::size_t>(converted_count_) + 1, kBlack);
    for (auto& slot : scaled_) slot.pixels.resize(columns_.size());
    combined_.resize(columns_.size());
  }

  void Draw(const QRect& part, std::uint8_t* image_bits, std::ptrdiff_t image_stride) {
    for (auto& slot : scaled_) slot.row = kNoRow;
    const std::size_t offset = static_cast<std::size_t>(part.left() - left_);
    const int count = part.width();
    int previous_row = kNoRow;
    std::uint32_t* previous_out = nullptr;
    for (int y = part.top(); y <= part.bottom(); ++y) {
      auto* out = reinterpret_cast<std::uint32_t*>(image_bits + y * image_stride) + part.left();
      std::uint32_t* made = stretch_.op == PixelOp::Copy ? out : combined_.data();
      const Sample row = SampleAt(y - stretch_.target.top(), stretch_.target.height(), stretch_.source.height(),
                                  stretch_.mirror_y, stretch_.filter);
      if (stretch_.filter == StretchFilter::Nearest) {
        if (row.index == previous_row && stretch_.op == PixelOp::Copy) {
          // A row the picture repeats is copied from the one above.
          std::memcpy(out, previous_out, static_cast<std::size_t>(count) * 4);
          continue;
        }
        PickRow(row.index, offset, count, made);
        previous_row = row.index;
        previous_out = out;
      } else {
        const std::uint32_t* upper = Scaled(row.index, row.index + 1);
        if (row.weight == 0) {
          std::memcpy(made, upper + offset, static_cast<std::size_t>(count) * 4);
        } else {
          const std::uint32_t* lower = Scaled(row.index + 1, row.index);
          kernels_.blend_rows(upper + offset, lower + offset, row.weight, made, count);
        }
      }
      if (stretch_.op != PixelOp::Copy) Combine(stretch_.op, made, out, count);
    }
  }

 private:
  static constexpr int kNoRow = -1;

  struct ScaledRow {
    int row = kNoRow;
    std::vector<std::uint32_t> pixels;
  };

  const std::uint8_t* RawRow(int source_row) const {
    return from_.Row(source_row) + 4 * static_cast<std::ptrdiff_t>(stretch_.source.left() + first_column_);
  }
  bool RowInside(int source_row) const { return source_row >= 0 && source_row < from_.height; }

  const std::uint32_t* Converted(int source_row) {
    ConvertRow(from_, source_row, stretch_.source.left() + first_column_, converted_count_, converted_.data(),
               kernels_);
    return converted_.data();
  }

  // Nearest: the visible columns of one target row from source row `row` of the rectangle.
  void PickRow(int row, std::size_t offset, int count, std::uint32_t* out) {
    const int source_row = stretch_.source.top() + row;
    const bool raw = raw_columns_ && RowInside(source_row);
    if (identity_x_) {
      const auto first = static_cast<std::size_t>(columns_[offset]);
      if (raw) {
        kernels_.rgb32_opaque(RawRow(source_row) + 4 * first, out, count);
      } else {
        std::memcpy(out, Converted(source_row) + first, static_cast<std::size_t>(count) * 4);
      }
      return;
    }
    const auto* pixels = raw ? RawRow(source_row) : reinterpret_cast<const std::uint8_t*>(Converted(source_row));
    kernels_.pick(pixels, columns_.data() + offset, out, count);
  }

  // Bilinear: source row `row` of the rectangle scaled along the row, for every visible
  // column, kept for the next target rows in one of two slots; the slot holding `keep` (the
  // other row of the blend) stays.
  const std::uint32_t* Scaled(int row, int keep) {
    ScaledRow* free = nullptr;
    for (auto& slot : scaled_) {
      if (slot.row == row) return slot.pixels.data();
      if (slot.row != keep && (free == nullptr || slot.row < free->row)) free = &slot;
    }
    return Fill(*free, row);
  }

  const std::uint32_t* Fill(ScaledRow& slot, int row) {
    slot.row = row;
    const int source_row = stretch_.source.top() + row;
    const std::size_t count = columns_.size();
    if (identity_x_) {
      ConvertRow(from_, source_row, stretch_.source.left() + first_column_ + columns_.front(), static_cast<int>(count),
                 slot.pixels.data(), kernels_);
    } else {
      kernels_.blend_pairs(Converted(source_row), columns_.data(), weights_.data(), slot.pixels.data(),
                           static_cast<int>(count));
    }
    return slot.pixels.data();
  }

  const DibRows& from_;
  const Stretch& stretch_;
  const PixelKernels& kernels_;
  const int left_;
  std::vector<std::int32_t> columns_;
  std::vector<std::uint64_t> weights_;
  int first_column_ = 0;
  int converted_count_ = 0;
  bool identity_x_ = false;
  bool raw_columns_ = false;
  std::vector<std::uint32_t> converted_;
  ScaledRow scaled_[2];
  std::vector<std::uint32_t> combined_;
};

}  // namespace

DibRows RowsOf(const QImage& image) {
  return DibRows{image.constBits(), image.width(), image.height(), image.bytesPerLine(), 32, false, {}};
}

void StretchRows(const DibRows& from, const Stretch& stretch, const QRegion& visible, QImage& image,
                 const PixelKernels& kernels) {
  if (stretch.source.isEmpty() || stretch.target.isEmpty() || image.depth() != 32) return;
  const QRegion drawn = visible.intersected(stretch.target.intersected(image.rect()));
  if (drawn.isEmpty()) return;
  Stretcher stretcher(from, stretch, drawn.boundingRect(), kernels);
  std::uint8_t* bits = image.bits();
  for (const QRect& part : drawn) stretcher.Draw(part, bits, image.bytesPerLine());
}

}  // namespace zun::ui::detail
