// Synthetic YUY2 pictures for the video tests: colour bars over a moving block, and the
// media types that describe them.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "media/format.h"
#include "media/guids.h"
#include "media/media_type.h"

namespace zun::av::testing {

struct Rgb {
  int r, g, b;
};

// The eight 100% bars from left to right.
inline constexpr std::array<Rgb, 8> kBars = {Rgb{255, 255, 255}, Rgb{255, 255, 0}, Rgb{0, 255, 255}, Rgb{0, 255, 0},
                                             Rgb{255, 0, 255},   Rgb{255, 0, 0},   Rgb{0, 0, 255},   Rgb{0, 0, 0}};

struct Yuv {
  std::uint8_t y, u, v;
};

// Studio-range YCbCr of an RGB colour (ITU-R BT.601).
inline Yuv ToYuv(const Rgb& c) {
  const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
  return Yuv{static_cast<std::uint8_t>(std::lround(16 + 65.481 * r + 128.553 * g + 24.966 * b)),
             static_cast<std::uint8_t>(std::lround(128 - 37.797 * r - 74.203 * g + 112.0 * b)),
             static_cast<std::uint8_t>(std::lround(128 + 112.0 * r - 93.786 * g - 18.214 * b))};
}

// The bar colour at column x of a picture `width` wide.
inline const Rgb& BarAt(int x, int width) {
  return kBars[static_cast<std::size_t>(x * 8 / width)];
}

// Colour bars in the top three quarters; in the bottom quarter a white block 16 pixels
// wide on black that moves 8 pixels a frame.
inline std::vector<std::uint8_t> BarsFrame(int width, int height, int frame) {
  std::vector<std::uint8_t> yuy2(static_cast<std::size_t>(width) * height * 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; x += 2) {
      Rgb colour = BarAt(x, width);
      if (y >= height * 3 / 4) {
        const int block = (frame * 8) % width;
        colour = (x >= block && x < block + 16) ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
      }
      const Yuv yuv = ToYuv(colour);
      std::uint8_t* p = &yuy2[(static_cast<std::size_t>(y) * width + x) * 2];
      p[0] = yuv.y;
      p[1] = yuv.u;
      p[2] = yuv.y;
      p[3] = yuv.v;
    }
  }
  return yuy2;
}

// The bars as a bottom-up RGB24 picture, rows padded to 4 bytes.
inline std::vector<std::uint8_t> BarsRgb24Frame(int width, int height) {
  const std::size_t stride = static_cast<std::size_t>((width * 3 + 3) & ~3);
  std::vector<std::uint8_t> rgb(stride * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb& colour = BarAt(x, width);
      std::uint8_t* p = &rgb[static_cast<std::size_t>(height - 1 - y) * stride + x * 3];
      p[0] = static_cast<std::uint8_t>(colour.b);
      p[1] = static_cast<std::uint8_t>(colour.g);
      p[2] = static_cast<std::uint8_t>(colour.r);
    }
  }
  return rgb;
}

inline CMediaType Yuy2Type(int width, int height, int aspect_x, int aspect_y) {
  CMediaType type(MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
  type.SetFormatType(FORMAT_VideoInfo2);
  VIDEOINFOHEADER2 info{};
  info.AvgTimePerFrame = 400000;
  info.dwPictAspectRatioX = static_cast<DWORD>(aspect_x);
  info.dwPictAspectRatioY = static_cast<DWORD>(aspect_y);
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 16;
  info.bmiHeader.biCompression = MAKEFOURCC('Y', 'U', 'Y', '2');
  info.bmiHeader.biSizeImage = static_cast<DWORD>(width * height * 2);
  type.SetFormat(&info, sizeof info);
  type.SetSampleSize(info.bmiHeader.biSizeImage);
  return type;
}

inline CMediaType Rgb24Type(int width, int height) {
  CMediaType type(MEDIATYPE_Video, MEDIASUBTYPE_RGB24);
  type.SetFormatType(FORMAT_VideoInfo);
  VIDEOINFOHEADER info{};
  info.AvgTimePerFrame = 400000;
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(((width * 3 + 3) & ~3) * height);
  type.SetFormat(&info, sizeof info);
  type.SetSampleSize(info.bmiHeader.biSizeImage);
  return type;
}

}  // namespace zun::av::testing
