// Scaling, rotation, true-colour conversion and palette reduction of rasters.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "raster.h"

namespace zun::imaging {

// Scales, turns and recolours rasters. Apart from the true-colour conversion, which returns a new
// raster, the functions write into a target that the caller has already allocated, and its size
// and depth say what is wanted. For a 24-bit target, resizing and rotating first convert the
// source to blue, green, red rows and then blend pixels; index targets are never blended, because
// the average of two indices is not a colour between them. Palette reduction goes the other way,
// from a 24-bit source to an 8-bit target of the same size. No state is kept between calls.
Raster ToTrueColour(const Raster& source) {
  if (source.bits == 24) return source;
  Raster out;
  out.Allocate(source.width, source.height, 24);
  for (long y = 0; y < source.height; ++y) {
    const std::uint8_t* from = source.TopRow(y);
    std::uint8_t* to = out.TopRow(y);
    for (long x = 0; x < source.width; ++x) {
      // The lookup has no range test, so the palette must hold all 2^bits entries.
      const ImageColour& c = source.palette[static_cast<std::size_t>(IndexAt(from, x, source.bits))];
      to[3 * x] = c.blue;
      to[3 * x + 1] = c.green;
      to[3 * x + 2] = c.red;
    }
  }
  return out;
}

namespace {

// The source pixels that make up one output pixel along an axis, with their weights.
struct Taps {
  // Weight k belongs to source pixel first + k. The weights of one output pixel add up to 1, so
  // flat areas keep their colour.
  long first = 0;
  std::vector<float> weights;
};

// Shrinking averages the area an output pixel covers; enlarging interpolates linearly
// between the two nearest source pixels (pixel centres aligned).
std::vector<Taps> AxisTaps(long from, long to) {
  std::vector<Taps> taps(static_cast<std::size_t>(to));
  const double scale = static_cast<double>(from) / static_cast<double>(to);
  for (long i = 0; i < to; ++i) {
    Taps& t = taps[static_cast<std::size_t>(i)];
    if (scale > 1.0) {
      const double begin = i * scale;
      const double end = begin + scale;
      t.first = static_cast<long>(std::floor(begin));
      // From 5 pixels to 2 the scale is 2.5: output 0 covers source 0 to 2.5 and gets weights 0.4,
      // 0.4 and 0.2; output 1 starts at source pixel 2 with 0.2, 0.4 and 0.4. The test against
      // `from` stops a rounded-up `end` from adding a pixel beyond the edge.
      for (long s = t.first; s < end && s < from; ++s) {
        const double cover = std::min<double>(end, s + 1) - std::max<double>(begin, s);
        t.weights.push_back(static_cast<float>(cover / scale));
      }
    } else {
      // From 2 pixels to 4 the outputs fall at -0.25, 0.25, 0.75 and 1.25; the clamp moves the
      // outer two to 0 and 1, so edges repeat the edge pixel. At equal sizes each output falls
      // exactly on its own pixel.
      const double centre = std::clamp((i + 0.5) * scale - 0.5, 0.0, static_cast<double>(from - 1));
      t.first = static_cast<long>(std::floor(centre));
      const double fraction = centre - t.first;
      t.weights.push_back(static_cast<float>(1.0 - fraction));
      // The last source pixel has no right neighbour. The clamp has made the fraction 0 there, so
      // the one weight left is 1.
      if (t.first + 1 < from) t.weights.push_back(static_cast<float>(fraction));
    }
  }
  return taps;
}

std::uint8_t ToByte(float value) {
  // Rounds to the nearest level, 84.6 to 85, where a bare cast would cut it to 84; the clamp keeps
  // the cast within a byte.
  return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

}  // namespace

int ResizeRaster(const Raster& source, Raster* target) {
  // An index target can only take an exact copy, so depth and both sides must match; a refusal
  // leaves it unchanged.
  if (target->bits != 24) {
    if (target->bits != source.bits || target->width != source.width || target->height != source.height) {
      return IMAGE_BAD_DEPTH;
    }
    *target = source;
    return IMAGE_OK;
  }
  const Raster colour = ToTrueColour(source);
  const std::vector<Taps> across = AxisTaps(colour.width, target->width);
  const std::vector<Taps> down = AxisTaps(colour.height, target->height);
  // Horizontal pass into floats, one row of the source at a time, then vertical.
  std::vector<float> middle(static_cast<std::size_t>(colour.height) * static_cast<std::size_t>(target->width) * 3);
  // `middle` keeps every source row, counted from the top, at 12 bytes a pixel: 3000 source rows
  // by 1000 target columns take 36 MB. Staying in floats means that values are rounded once, at
  // the end.
  for (long y = 0; y < colour.height; ++y) {
    const std::uint8_t* row = colour.TopRow(y);
    float* out = middle.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(target->width) * 3;
    for (long x = 0; x < target->width; ++x) {
      const Taps& t = across[static_cast<std::size_t>(x)];
      float sum[3] = {0, 0, 0};
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        const std::uint8_t* p = row + 3 * (t.first + static_cast<long>(k));
        for (int c = 0; c < 3; ++c) sum[c] += t.weights[k] * p[c];
      }
      std::memcpy(out + 3 * x, sum, sizeof sum);
    }
  }
  const std::size_t middle_row = static_cast<std::size_t>(target->width) * 3;
  for (long y = 0; y < target->height; ++y) {
    const Taps& t = down[static_cast<std::size_t>(y)];
    std::uint8_t* out = target->TopRow(y);
    // Sample i is the same column and channel in each row of `middle`, so one loop serves all
    // three channels.
    for (std::size_t i = 0; i < middle_row; ++i) {
      float sum = 0;
      for (std::size_t k = 0; k < t.weights.size(); ++k) {
        sum += t.weights[k] * middle[(static_cast<std::size_t>(t.first) + k) * middle_row + i];
      }
      out[i] = ToByte(sum);
    }
  }
  return IMAGE_OK;
}

int RotateRaster(double angle, const Raster& source, Raster* target) {
  if (target->bits != 24 && target->bits != source.bits) return IMAGE_BAD_DEPTH;
  const bool index_picture = target->bits != 24;
  const Raster colour = index_picture ? source : ToTrueColour(source);
  if (index_picture) target->palette = source.palette;
  // Brings the angle, in degrees, to a positive turn: -90 becomes 270 and 450 becomes 90.
  double turns = std::fmod(angle, 360.0);
  if (turns < 0) turns += 360.0;
  const double radians = turns * std::numbers::pi / 180.0;
  // Quarter turns map pixels exactly; other angles interpolate.
  const bool quarter = std::fmod(turns, 90.0) == 0.0;
  // cos of 90 degrees comes out near 6e-17 instead of 0. Rounding leaves exactly -1, 0 or 1, so
  // positions pick up no stray fraction.
  const double cosine = quarter ? std::round(std::cos(radians)) : std::cos(radians);
  const double sine = quarter ? std::round(std::sin(radians)) : std::sin(radians);
  // Centres are measured between pixel positions: a width of 4 has its centre at 1.5.
  const double source_cx = (colour.width - 1) / 2.0;
  const double source_cy = (colour.height - 1) / 2.0;
  const double target_cx = (target->width - 1) / 2.0;
  const double target_cy = (target->height - 1) / 2.0;
  for (long y = 0; y < target->height; ++y) {
    std::uint8_t* out = target->TopRow(y);
    for (long x = 0; x < target->width; ++x) {
      // Counter-clockwise on the screen (y grows downwards): the inverse turn of the target point.
      const double dx = x - target_cx;
      const double dy = y - target_cy;
      // Turning a 4 x 2 source by 90 into a 2 x 4 target, point (0, 0) has dx = -0.5 and dy =
      // -1.5, which gives sx = 1.5 + 1.5 = 3 and sy = -0.5 + 0.5 = 0: the top right corner moves
      // to the top left.
      const double sx = cosine * dx - sine * dy + source_cx;
      const double sy = sine * dx + cosine * dy + source_cy;
      if (quarter || index_picture) {
        const long ix = std::lround(sx);
        const long iy = std::lround(sy);
        // Target pixels with no source under them are skipped, here and below, so what the caller
        // put there beforehand remains as the background.
        if (ix < 0 || iy < 0 || ix >= colour.width || iy >= colour.height) continue;
        if (index_picture) {
          SetIndex(out, x, target->bits, IndexAt(colour.TopRow(iy), ix, colour.bits));
        } else {
          std::memcpy(out + 3 * x, colour.TopRow(iy) + 3 * ix, 3);
        }
        continue;
      }
      // Pixels reach half a unit around their centres, so the picture ends at -0.5 and width -
      // 0.5. Points in that outer half are clamped to the edge pixels.
      if (sx < -0.5 || sy < -0.5 || sx > colour.width - 0.5 || sy > colour.height - 0.5) continue;
      const double cx = std::clamp(sx, 0.0, static_cast<double>(colour.width - 1));
      const double cy = std::clamp(sy, 0.0, static_cast<double>(colour.height - 1));
      const long x0 = static_cast<long>(cx);
      const long y0 = static_cast<long>(cy);
      // In the last column or row the neighbour is the pixel itself, which keeps the read inside
      // the raster; the fraction there is 0, so the result is the same.
      const long x1 = std::min(x0 + 1, colour.width - 1);
      const long y1 = std::min(y0 + 1, colour.height - 1);
      const double fx = cx - x0;
      const double fy = cy - y0;
      for (int c = 0; c < 3; ++c) {
        const double top = colour.TopRow(y0)[3 * x0 + c] * (1 - fx) + colour.TopRow(y0)[3 * x1 + c] * fx;
        const double bottom = colour.TopRow(y1)[3 * x0 + c] * (1 - fx) + colour.TopRow(y1)[3 * x1 + c] * fx;
        out[3 * x + c] = ToByte(static_cast<float>(top * (1 - fy) + bottom * fy));
      }
    }
  }
  return IMAGE_OK;
}

namespace {

struct Box {
  std::vector<std::uint32_t> colours;  // 0x00RRGGBB, one per pixel
};

int Channel(std::uint32_t colour, int channel) {
  // Channel 0 is red, 1 green and 2 blue, with shifts of 16, 8 and 0.
  return static_cast<int>((colour >> (16 - 8 * channel)) & 0xFF);
}

}  // namespace

int ReduceToPalette(const Raster& source, int colours, bool dither, Raster* target) {
  if (source.bits != 24 || target->bits != 8) return IMAGE_BAD_DEPTH;
  if (target->width != source.width || target->height != source.height) return IMAGE_BAD_SIZE;
  if (colours < 2 || colours > 256) return IMAGE_BAD_ARGUMENT;
  // Median cut over the pixels: split the box with the widest channel at its median.
  std::vector<Box> boxes(1);
  // Pixels are listed with their repeats, so common colours weigh more in the medians and
  // averages.
  boxes[0].colours.reserve(static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height));
  for (long y = 0; y < source.height; ++y) {
    const std::uint8_t* row = source.TopRow(y);
    for (long x = 0; x < source.width; ++x) {
      boxes[0].colours.push_back((std::uint32_t{row[3 * x + 2]} << 16) | (std::uint32_t{row[3 * x + 1]} << 8) |
                                 row[3 * x]);
    }
  }
  while (static_cast<int>(boxes.size()) < colours) {
    int best = -1;
    int best_channel = 0;
    int best_range = 0;
    for (std::size_t b = 0; b < boxes.size(); ++b) {
      if (boxes[b].colours.size() < 2) continue;
      for (int channel = 0; channel < 3; ++channel) {
        const auto [low, high] = std::minmax_element(
            boxes[b].colours.begin(), boxes[b].colours.end(),
            [channel](std::uint32_t a, std::uint32_t c) { return Channel(a, channel) < Channel(c, channel); });
        const int range = Channel(*high, channel) - Channel(*low, channel);
        // Strictly greater, so the first of equally wide boxes wins and a box of one colour, with
        // range 0, is never picked.
        if (range > best_range) {
          best_range = range;
          best = static_cast<int>(b);
          best_channel = channel;
        }
      }
    }
    // No box has two different colours left, so the palette stays shorter than asked: a picture of
    // one colour gives one entry.
    if (best < 0) break;
    std::vector<std::uint32_t>& all = boxes[static_cast<std::size_t>(best)].colours;
    const auto middle = all.begin() + static_cast<std::ptrdiff_t>(all.size() / 2);
    // Only the halves matter, so a partial ordering is enough; pixels at the median value may land
    // in both. Five pixels split into 2 and 3, and since a chosen box has at least 2, neither half
    // is empty.
    std::nth_element(all.begin(), middle, all.end(), [best_channel](std::uint32_t a, std::uint32_t c) {
      return Channel(a, best_channel) < Channel(c, best_channel);
    });
    Box upper{std::vector<std::uint32_t>(middle, all.end())};
    // The upper half must be copied before this cut, and the push must come last: it may move the
    // boxes, after which `all` no longer refers to anything valid.
    all.erase(middle, all.end());
    boxes.push_back(std::move(upper));
  }
  std::vector<std::array<int, 3>> palette;
  for (const Box& box : boxes) {
    std::array<double, 3> sum{0, 0, 0};
    for (const std::uint32_t c : box.colours)
      for (int ch = 0; ch < 3; ++ch) sum[ch] += Channel(c, ch);
    // A picture without pixels leaves one empty box; dividing by 1 makes its entry black instead
    // of 0 / 0.
    const double n = static_cast<double>(std::max<std::size_t>(box.colours.size(), 1));
    palette.push_back({static_cast<int>(std::lround(sum[0] / n)), static_cast<int>(std::lround(sum[1] / n)),
                       static_cast<int>(std::lround(sum[2] / n))});
  }
  std::fill(target->palette.begin(), target->palette.end(), ImageColour{0, 0, 0, 0});
  for (std::size_t i = 0; i < palette.size(); ++i) {
    target->palette[i] = ImageColour{static_cast<BYTE>(palette[i][2]), static_cast<BYTE>(palette[i][1]),
                                     static_cast<BYTE>(palette[i][0]), 0};
  }
  // Nearest colours through a cache on 5 bits a channel, refined exactly per pixel.
  auto nearest = [&](int r, int g, int b) {
    int best = 0;
    long best_distance = -1;
    // Squared distances rank colours as the true ones would, and a tie keeps the lower index. Only
    // entries made from boxes are searched, not the black ones that fill up the target's palette.
    for (std::size_t i = 0; i < palette.size(); ++i) {
      const long dr = r - palette[i][0];
      const long dg = g - palette[i][1];
      const long db = b - palette[i][2];
      const long distance = dr * dr + dg * dg + db * db;
      if (best_distance < 0 || distance < best_distance) {
        best_distance = distance;
        best = static_cast<int>(i);
      }
    }
    return best;
  };
  std::vector<int> cache(1 << 15, -1);
  const std::size_t width = static_cast<std::size_t>(source.width);
  // One spare slot at each end, with pixel x at slot x + 1, lets the first and last pixels pass
  // errors sideways without a test. What lands in the spare slots is dropped.
  std::vector<std::array<float, 3>> error_now(width + 2), error_next(width + 2);
  for (long y = 0; y < source.height; ++y) {
    const std::uint8_t* row = source.TopRow(y);
    std::uint8_t* out = target->TopRow(y);
    // After the swap this buffer still holds errors already used up by the row before, so it must
    // be cleared before new ones are added.
    std::fill(error_next.begin(), error_next.end(), std::array<float, 3>{0, 0, 0});
    for (long x = 0; x < source.width; ++x) {
      int rgb[3] = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
      if (dither) {
        for (int c = 0; c < 3; ++c) {
          // The clamp keeps the corrected level in a byte's range: 250 with an error of 9 becomes
          // 255.
          rgb[c] =
              std::clamp(static_cast<int>(std::lround(rgb[c] + error_now[static_cast<std::size_t>(x) + 1][c])), 0, 255);
        }
      }
      const int key = ((rgb[0] >> 3) << 10) | ((rgb[1] >> 3) << 5) | (rgb[2] >> 3);
      int index = dither ? -1 : cache[static_cast<std::size_t>(key)];
      if (index < 0) {
        index = nearest(rgb[0], rgb[1], rgb[2]);
        if (!dither && (rgb[0] & 7) == 4 && (rgb[1] & 7) == 4 && (rgb[2] & 7) == 4)
          cache[static_cast<std::size_t>(key)] = index;
      }
      out[x] = static_cast<std::uint8_t>(index);
      if (dither) {
        const std::size_t at = static_cast<std::size_t>(x) + 1;
        for (int c = 0; c < 3; ++c) {
          // Measured from the corrected colour, not the source's, so errors taken in are passed
          // on. An error of 16 goes out as 7 to the right and 3, 5 and 1 to the row below, 16 in
          // all.
          const float error =
              static_cast<float>(rgb[c] - palette[static_cast<std::size_t>(index)][static_cast<std::size_t>(c)]);
          error_now[at + 1][c] += error * 7 / 16;
          error_next[at - 1][c] += error * 3 / 16;
          error_next[at][c] += error * 5 / 16;
          error_next[at + 1][c] += error * 1 / 16;
        }
      }
    }
    std::swap(error_now, error_next);
  }
  return IMAGE_OK;
}

}  // namespace zun::imaging
