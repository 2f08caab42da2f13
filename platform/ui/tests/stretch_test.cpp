// Pictures drawn at display speed, held against plain per-pixel references: each pixel
// kernel table this machine runs against the scalar definitions, StretchDIBits of every
// source layout the layer takes (1, 4, 8, 24 and 32 bits, top-down and bottom-up, odd
// widths, source rectangles inside, partly outside and mirrored, clip regions, raster
// operations) in both stretching modes into 32- and 24-bit targets, the sampling against
// Qt's own scaling, and a window repainting only its exposed part without reading the rows
// of the picture that part does not need.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QPainter>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pixel_kernels.h"
#include "ui/gdi.h"
#include "ui/testing/qt_app.h"
#include "ui/user.h"
#include "ui/window.h"

namespace {

using zun::ui::detail::PixelKernels;

constexpr std::uint32_t kOpaque = 0xFF000000u;

// Per channel, (a (256 - w) + b w + 128) >> 8.
std::uint32_t Blend(std::uint32_t a, std::uint32_t b, int weight) {
  std::uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int from = static_cast<int>((a >> shift) & 0xFF);
    const int to = static_cast<int>((b >> shift) & 0xFF);
    result |= static_cast<std::uint32_t>((from * (256 - weight) + to * weight + 128) >> 8) << shift;
  }
  return result;
}

std::vector<std::pair<std::string, const PixelKernels*>> KernelTables() {
  std::vector<std::pair<std::string, const PixelKernels*>> tables{{"scalar", &zun::ui::detail::ScalarPixelKernels()}};
  if (const PixelKernels* avx2 = zun::ui::detail::Avx2PixelKernels()) tables.emplace_back("avx2", avx2);
  return tables;
}

// Every length from 0 to 40 and a few longer ones, from unaligned memory, so every vector
// loop and every tail runs.
TEST(PixelKernels, EveryTableGivesTheDefinitionsBytesForEveryLength) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> bytes(4 * 2100 + 8);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random());
  std::vector<std::uint32_t> row(2100);
  for (auto& pixel : row) pixel = static_cast<std::uint32_t>(random()) | kOpaque;
  std::vector<int> lengths;
  for (int length = 0; length <= 40; ++length) lengths.push_back(length);
  lengths.insert(lengths.end(), {67, 255, 1921});
  for (const auto& [name, kernels] : KernelTables()) {
    SCOPED_TRACE(name);
    for (const int length : lengths) {
      SCOPED_TRACE(length);
      const std::uint8_t* in = bytes.data() + 1;
      std::vector<std::uint32_t> out(static_cast<std::size_t>(length) + 1, 0x12345678u);
      kernels->bgr24_to_rgb32(in, out.data(), length);
      for (int i = 0; i < length; ++i) {
        const std::uint8_t* pixel = in + 3 * i;
        ASSERT_EQ(out[i], kOpaque | (pixel[2] << 16) | (pixel[1] << 8) | pixel[0]) << i;
      }
      ASSERT_EQ(out[static_cast<std::size_t>(length)], 0x12345678u) << "written past the end";

      kernels->rgb32_opaque(in, out.data(), length);
      for (int i = 0; i < length; ++i) {
        std::uint32_t pixel;
        std::memcpy(&pixel, in + 4 * i, 4);
        ASSERT_EQ(out[i], pixel | kOpaque) << i;
      }

      std::vector<std::int32_t> index(static_cast<std::size_t>(length));
      std::vector<std::uint64_t> weight(static_cast<std::size_t>(length));
      for (int i = 0; i < length; ++i) {
        index[i] = static_cast<std::int32_t>(random() % (row.size() - 1));
        weight[i] = zun::ui::detail::SpreadWeight(static_cast<std::uint16_t>(random() % 256));
      }
      kernels->pick(in, index.data(), out.data(), length);
      for (int i = 0; i < length; ++i) {
        std::uint32_t pixel;
        std::memcpy(&pixel, in + 4 * index[i], 4);
        ASSERT_EQ(out[i], pixel | kOpaque) << i;
      }

      kernels->blend_pairs(row.data(), index.data(), weight.data(), out.data(), length);
      for (int i = 0; i < length; ++i) {
        ASSERT_EQ(out[i], Blend(row[index[i]], row[index[i] + 1], static_cast<int>(weight[i] & 0xFF))) << i;
      }

      for (const int w : {0, 1, 128, 255}) {
        kernels->blend_rows(row.data(), row.data() + 50, w, out.data(), length);
        for (int i = 0; i < length; ++i) ASSERT_EQ(out[i], Blend(row[i], row[i + 50], w)) << i << " weight " << w;
      }
    }
  }
}

// A packed DIB of random pixels with a colour table of fewer entries than its indices
// reach (those indices draw black), read back by the plainest means.
struct Dib {
  Dib(int width_of, int height_of, int bit_count_of, bool bottom_up_of, std::uint32_t seed)
      : width(width_of), height(height_of), bit_count(bit_count_of), bottom_up(bottom_up_of) {
    stride = ((width * bit_count + 31) / 32) * 4;
    std::mt19937 random(seed);
    bits.resize(static_cast<std::size_t>(stride) * height);
    for (auto& byte : bits) byte = static_cast<std::uint8_t>(random());
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = bottom_up ? height : -height;
    header.biPlanes = 1;
    header.biBitCount = static_cast<WORD>(bit_count);
    if (bit_count <= 8) {
      const int entries = 1 << bit_count;
      header.biClrUsed = static_cast<DWORD>(std::max(entries - 3, 1));
      for (auto& colour : colours) {
        colour = RGBQUAD{static_cast<BYTE>(random()), static_cast<BYTE>(random()), static_cast<BYTE>(random()), 0};
      }
    }
  }
  const BITMAPINFO* Info() const { return reinterpret_cast<const BITMAPINFO*>(&header); }

  // Pixel (x, y), y from the top; black outside.
  std::uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return kOpaque;
    const std::uint8_t* row = bits.data() + static_cast<std::size_t>(bottom_up ? height - 1 - y : y) * stride;
    if (bit_count > 8) {
      const std::uint8_t* pixel = row + x * (bit_count / 8);
      return kOpaque | (pixel[2] << 16) | (pixel[1] << 8) | pixel[0];
    }
    const int per_byte = 8 / bit_count;
    const int index = (row[x / per_byte] >> (8 - bit_count * (x % per_byte + 1))) & ((1 << bit_count) - 1);
    if (index >= static_cast<int>(header.biClrUsed)) return kOpaque;
    const RGBQUAD& colour = colours[index];
    return kOpaque | (colour.rgbRed << 16) | (colour.rgbGreen << 8) | colour.rgbBlue;
  }

  int width;
  int height;
  int bit_count;
  bool bottom_up;
  int stride = 0;
  std::vector<std::uint8_t> bits;
  BITMAPINFOHEADER header{};
  RGBQUAD colours[256]{};
};

// One call: where from (as StretchDIBits takes it, a bottom-up source measured from its
// lower left corner) and where to (negative sizes mirror).
struct Call {
  int x, y, width, height;
  int source_x, source_y, source_width, source_height;
  DWORD rop = SRCCOPY;
  bool clipped = false;
};

// Where target pixel `at` of `count` samples a source span: (x0, x1, weight of x1).
struct Taps {
  int first, second, weight;
};
Taps TapsAt(int at, int count, int span, bool mirror, bool bilinear) {
  if (mirror) at = count - 1 - at;
  if (!bilinear) {
    const int nearest = static_cast<int>((2 * std::int64_t{at} + 1) * span / (2 * std::int64_t{count}));
    return Taps{nearest, nearest, 0};
  }
  std::int64_t position = (2 * std::int64_t{at} + 1) * span * 65536 / (2 * std::int64_t{count}) - 32768;
  position = std::clamp<std::int64_t>(position, 0, std::int64_t{span - 1} * 65536);
  const int first = static_cast<int>(position >> 16);
  if (first == span - 1) return Taps{first, first, 0};
  return Taps{first, first + 1, static_cast<int>((position >> 8) & 0xFF)};
}

// What the call puts at target pixel (x, y) over `before`.
std::uint32_t Expected(const Dib& dib, const Call& call, bool bilinear, int x, int y, std::uint32_t before, HRGN clip) {
  const int left = call.width < 0 ? call.x + call.width + 1 : call.x;
  const int top = call.height < 0 ? call.y + call.height + 1 : call.y;
  const int width = std::abs(call.width);
  const int height = std::abs(call.height);
  if (x < left || y < top || x >= left + width || y >= top + height) return before;
  if (clip != nullptr && !PtInRegion(clip, x, y)) return before;
  const int source_width = std::abs(call.source_width);
  const int source_height = std::abs(call.source_height);
  const int source_left = call.source_width < 0 ? call.source_x + call.source_width + 1 : call.source_x;
  int source_top = call.source_height < 0 ? call.source_y + call.source_height + 1 : call.source_y;
  if (dib.bottom_up) source_top = dib.height - source_top - source_height;
  const Taps across = TapsAt(x - left, width, source_width, (call.width < 0) != (call.source_width < 0), bilinear);
  const Taps down = TapsAt(y - top, height, source_height, (call.height < 0) != (call.source_height < 0), bilinear);
  const auto along = [&](int row) {
    return Blend(dib.At(source_left + across.first, source_top + row),
                 dib.At(source_left + across.second, source_top + row), across.weight);
  };
  const std::uint32_t source = Blend(along(down.first), along(down.second), down.weight);
  switch (call.rop) {
    case SRCINVERT:
      return (before ^ source) | kOpaque;
    case SRCAND:
      return (before & source) | kOpaque;
    case NOTSRCCOPY:
      return ~source | kOpaque;
    default:
      return source;
  }
}

// A DIB section to draw into, with random pixels to begin with.
class Target {
 public:
  Target(int width, int height, int bit_count, bool bottom_up) : width_(width), height_(height), bit_count_(bit_count) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = bottom_up ? height : -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bit_count);
    bottom_up_ = bottom_up;
    stride_ = ((width * bit_count + 31) / 32) * 4;
    void* bits = nullptr;
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    bits_ = static_cast<std::uint8_t*>(bits);
    dc_ = CreateCompatibleDC(nullptr);
    old_ = SelectObject(dc_, bitmap_);
  }
  ~Target() {
    SelectObject(dc_, old_);
    DeleteDC(dc_);
    DeleteObject(bitmap_);
  }
  HDC Dc() const { return dc_; }
  void Scramble(std::uint32_t seed) {
    std::mt19937 random(seed);
    for (int i = 0; i < stride_ * height_; ++i) bits_[i] = static_cast<std::uint8_t>(random());
  }
  // Pixel (x, y) from the bits, y from the top, as the picture shows it.
  std::uint32_t At(int x, int y) const {
    const std::uint8_t* pixel = bits_ + (bottom_up_ ? height_ - 1 - y : y) * stride_ + x * (bit_count_ / 8);
    return kOpaque | (pixel[2] << 16) | (pixel[1] << 8) | pixel[0];
  }

 private:
  int width_, height_, bit_count_;
  bool bottom_up_ = false;
  int stride_ = 0;
  HBITMAP bitmap_ = nullptr;
  std::uint8_t* bits_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

class Stretching : public zun::ui::testing::QtApp {};

TEST_F(Stretching, StretchDIBitsMatchesThePerPixelReferenceForEverySourceLayoutAndMode) {
  constexpr int kCanvasWidth = 120;
  constexpr int kCanvasHeight = 80;
  const Call calls[] = {
      {3, 2, 37, 23, 0, 0, 37, 23},                  // unscaled
      {0, 0, 101, 67, 0, 0, 37, 23},                 // enlarged
      {5, 7, 13, 9, 0, 0, 37, 23},                   // reduced
      {60, 10, -47, 30, 5, 4, 20, 11},               // part, mirrored left to right
      {2, 70, 33, -21, 30, -3, 15, 10},              // reaching outside the picture, upside down
      {1, 3, 90, 60, 0, 0, 37, 23, SRCCOPY, true},   // through a clip region
      {10, 10, 70, 50, 3, 3, 30, 17, SRCINVERT},     // raster operations
      {10, 10, 70, 50, 0, 0, 37, 23, SRCAND, true},  //
      {20, 5, 40, 40, 36, 22, 1, 1, NOTSRCCOPY},     // one pixel
      {119, 79, 50, 50, 0, 0, 37, 23},               // mostly outside the target
  };
  HRGN clip = CreateEllipticRgn(10, 5, 80, 60);
  HRGN band = CreateRectRgn(70, 30, 110, 40);
  CombineRgn(clip, clip, band, RGN_OR);
  DeleteObject(band);
  for (const int target_bits : {32, 24}) {
    Target target(kCanvasWidth, kCanvasHeight, target_bits, target_bits == 24);
    for (const int bit_count : {1, 4, 8, 24, 32}) {
      for (const bool bottom_up : {false, true}) {
        const Dib dib(37, 23, bit_count, bottom_up, static_cast<std::uint32_t>(bit_count * 2 + bottom_up));
        for (const int mode : {COLORONCOLOR, HALFTONE}) {
          for (std::size_t c = 0; c < std::size(calls); ++c) {
            const Call& call = calls[c];
            SCOPED_TRACE(testing::Message()
                         << "target " << target_bits << " bits, source " << bit_count
                         << (bottom_up ? " bottom-up" : " top-down") << ", mode " << mode << ", call " << c);
            target.Scramble(static_cast<std::uint32_t>(c));
            std::vector<std::uint32_t> before;
            for (int y = 0; y < kCanvasHeight; ++y) {
              for (int x = 0; x < kCanvasWidth; ++x) before.push_back(target.At(x, y));
            }
            SetStretchBltMode(target.Dc(), mode);
            SelectClipRgn(target.Dc(), call.clipped ? clip : nullptr);
            ASSERT_EQ(StretchDIBits(target.Dc(), call.x, call.y, call.width, call.height, call.source_x, call.source_y,
                                    call.source_width, call.source_height, dib.bits.data(), dib.Info(), DIB_RGB_COLORS,
                                    call.rop),
                      std::abs(call.source_height));
            for (int y = 0; y < kCanvasHeight; ++y) {
              for (int x = 0; x < kCanvasWidth; ++x) {
                const std::uint32_t expected =
                    Expected(dib, call, mode == HALFTONE, x, y, before[static_cast<std::size_t>(y * kCanvasWidth + x)],
                             call.clipped ? clip : nullptr);
                ASSERT_EQ(target.At(x, y), expected) << x << "," << y;
              }
            }
          }
        }
      }
    }
  }
  DeleteObject(clip);
}

// Copies within one picture read what was there before the copy, whichever way they overlap.
TEST_F(Stretching, ACopyWithinOnePictureReadsItBeforeWritingIt) {
  Target target(16, 16, 32, false);
  target.Scramble(3);
  std::vector<std::uint32_t> before;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) before.push_back(target.At(x, y));
  }
  ASSERT_TRUE(BitBlt(target.Dc(), 1, 2, 15, 14, target.Dc(), 0, 0, SRCCOPY));
  for (int y = 2; y < 16; ++y) {
    for (int x = 1; x < 16; ++x) ASSERT_EQ(target.At(x, y), before[(y - 2) * 16 + x - 1] | kOpaque) << x << "," << y;
  }
}

// Qt's own scaling samples at the same places: its nearest-pixel scaling gives the same
// pixels and its smooth drawing (bilinear) differs only by rounding.
TEST_F(Stretching, TheSamplingAgreesWithQtsScaling) {
  QImage picture(45, 31, QImage::Format_RGB32);
  std::mt19937 random(11);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.setPixel(x, y, static_cast<QRgb>(random()) | kOpaque);
  }
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = picture.width();
  info.bmiHeader.biHeight = -picture.height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  for (const QSize size : {QSize(128, 96), QSize(200, 77), QSize(45, 31)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    Target target(size.width(), size.height(), 32, false);
    SetStretchBltMode(target.Dc(), COLORONCOLOR);
    StretchDIBits(target.Dc(), 0, 0, size.width(), size.height(), 0, 0, picture.width(), picture.height(),
                  picture.constBits(), &info, DIB_RGB_COLORS, SRCCOPY);
    const QImage nearest = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < size.width(); ++x) ASSERT_EQ(target.At(x, y), nearest.pixel(x, y)) << x << "," << y;
    }

    SetStretchBltMode(target.Dc(), HALFTONE);
    StretchDIBits(target.Dc(), 0, 0, size.width(), size.height(), 0, 0, picture.width(), picture.height(),
                  picture.constBits(), &info, DIB_RGB_COLORS, SRCCOPY);
    QImage smooth(size, QImage::Format_RGB32);
    QPainter painter(&smooth);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(QPoint(0, 0), size), picture);
    painter.end();
    // Qt truncates where these blends round, and its weights may differ by a 256th: a few
    // steps at most, about one on average. Sampling half a pixel off would differ by tens.
    int worst = 0;
    double total = 0;
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < size.width(); ++x) {
        const QRgb ours = target.At(x, y);
        const QRgb theirs = smooth.pixel(x, y);
        for (const int difference : {std::abs(qRed(ours) - qRed(theirs)), std::abs(qGreen(ours) - qGreen(theirs)),
                                     std::abs(qBlue(ours) - qBlue(theirs))}) {
          worst = std::max(worst, difference);
          total += difference;
        }
      }
    }
    EXPECT_LE(worst, 3);
    EXPECT_LT(total / (3.0 * size.width() * size.height()), 1.0);
  }
}

// A picture whose rows live on their own pages, of which those no exposed pixel needs can
// be made unreadable: reading one of them ends the test.
class GuardedPicture {
 public:
  GuardedPicture(int width, int height) : width_(width), height_(height) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    row_bytes_ = static_cast<std::size_t>(width) * 4;
    size_ = (row_bytes_ * height + page - 1) / page * page;
    memory_ =
        static_cast<std::uint8_t*>(mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    page_ = page;
  }
  ~GuardedPicture() { munmap(memory_, size_); }
  bool Valid() const { return memory_ != MAP_FAILED; }

  void Fill(std::uint32_t colour) {
    for (std::size_t i = 0; i < row_bytes_ * height_ / 4; ++i) std::memcpy(memory_ + 4 * i, &colour, 4);
  }
  // Makes rows from `first_row` on unreadable (whole pages only); true when any are.
  bool GuardFrom(int first_row) {
    const std::size_t from = (row_bytes_ * first_row + page_ - 1) / page_ * page_;
    if (from >= size_) return false;
    return mprotect(memory_ + from, size_ - from, PROT_NONE) == 0;
  }
  void Unguard() { mprotect(memory_, size_, PROT_READ | PROT_WRITE); }

  int Draw(HDC hdc, int x, int y, int width, int height) const {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    return StretchDIBits(hdc, x, y, width, height, 0, 0, width_, height_, memory_, &info, DIB_RGB_COLORS, SRCCOPY);
  }

 private:
  int width_, height_;
  std::size_t row_bytes_ = 0;
  std::size_t size_ = 0;
  std::size_t page_ = 0;
  std::uint8_t* memory_ = nullptr;
};

class PictureWindow : public zun::ui::Window {
 public:
  const GuardedPicture* picture = nullptr;
  int stretch_mode = COLORONCOLOR;
  std::vector<RECT> painted;
  ~PictureWindow() override { Destroy(); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message != WM_PAINT) return Window::WindowProc(message, wParam, lParam);
    PAINTSTRUCT paint{};
    HDC hdc = BeginPaint(Handle(), &paint);
    painted.push_back(paint.rcPaint);
    RECT client{};
    GetClientRect(Handle(), &client);
    SetStretchBltMode(hdc, stretch_mode);
    picture->Draw(hdc, 0, 0, client.right, client.bottom);
    EndPaint(Handle(), &paint);
    return 0;
  }
};

// The window shows a picture enlarged twice; a new picture arrives, and only a band at the
// top is exposed: the band shows the new picture, the rest still the old, and the rows of
// the picture below what the band needs are never read (they are unreadable meanwhile).
TEST_F(Stretching, APartlyExposedWindowRepaintsOnlyItsExposedPart) {
  constexpr int kWidth = 64;
  constexpr int kHeight = 256;
  for (const int mode : {COLORONCOLOR, HALFTONE}) {
    SCOPED_TRACE(mode);
    GuardedPicture picture(kWidth, kHeight);
    ASSERT_TRUE(picture.Valid());
    picture.Fill(0xFF0000FFu);  // blue
    PictureWindow window;
    window.picture = &picture;
    window.stretch_mode = mode;
    zun::ui::WindowParams params;
    params.title = "picture";
    params.style = WS_POPUP | WS_VISIBLE;
    params.width = 2 * kWidth;
    params.height = 2 * kHeight;
    ASSERT_TRUE(window.Create(params));
    ASSERT_TRUE(InvalidateRect(window.Handle(), nullptr, FALSE));
    ASSERT_TRUE(UpdateWindow(window.Handle()));

    picture.Fill(0xFFFF0000u);  // red
    // Target rows 0..63 need picture rows 0..32 at most; rows from 64 on are unreadable.
    ASSERT_TRUE(picture.GuardFrom(64));
    const RECT band{0, 0, 2 * kWidth, 64};
    window.painted.clear();
    ASSERT_TRUE(InvalidateRect(window.Handle(), &band, FALSE));
    ASSERT_TRUE(UpdateWindow(window.Handle()));
    picture.Unguard();
    ASSERT_EQ(window.painted.size(), 1u);
    EXPECT_EQ(window.painted[0].bottom, 64);

    // What the window's surface holds (a grab would paint the whole window again).
    HDC hdc = GetDC(window.Handle());
    const QImage shown = zun::ui::ImageOf(hdc);
    ReleaseDC(window.Handle(), hdc);
    ASSERT_EQ(shown.size(), QSize(2 * kWidth, 2 * kHeight));
    zun::ui::testing::KeepPicture(
        shown, std::string("partial_repaint_") + (mode == HALFTONE ? "halftone" : "nearest") + ".png");
    for (const int y : {0, 31, 63}) EXPECT_EQ(shown.pixelColor(kWidth, y), QColor(255, 0, 0)) << y;
    for (const int y : {64, 200, 2 * kHeight - 1}) EXPECT_EQ(shown.pixelColor(kWidth, y), QColor(0, 0, 255)) << y;
  }
}

}  // namespace
