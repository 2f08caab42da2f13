// Small picture folders for the album's tests, made with ImageMagick, and the measures
// the tests compare pictures by.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "album/picture.h"
#include "zun/testing/run_command.h"
#include "zun/testing/test_paths.h"

namespace zun::album::testing {

namespace fs = std::filesystem;

// Debian's ImageMagick 6 (a `convert` elsewhere on PATH may be something else).
inline bool HaveImageMagick() {
  return fs::exists("/usr/bin/convert");
}

inline bool Magick(const std::string& arguments) {
  const std::string command = "MAGICK_THREAD_LIMIT=1 /usr/bin/convert " + arguments + " >/dev/null 2>&1";
  return zun::testing::RunCommandStatus(command).status == 0;
}

inline std::string Quote(const fs::path& path) {
  return "'" + path.string() + "'";
}

inline void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::vector<unsigned char> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The pictures of the standard fixture folder: name, ImageMagick source, output format.
struct FixturePicture {
  const char* name;
  const char* source;
  const char* format;
  int width;
  int height;
  int bits;
};

inline const std::vector<FixturePicture>& FixturePictures() {
  static const std::vector<FixturePicture> pictures = {
      {"gradient.bmp", "-size 300x200 gradient:red-blue -depth 8", "BMP3:", 300, 200, 24},
      {"radial.jpg", "-size 320x240 radial-gradient:white-navy -depth 8", "JPG:", 320, 240, 24},
      // Large enough for the decoder to make its thumbnail's source at a reduced size.
      {"large.jpg", "-size 1600x1200 gradient:navy-gold -swirl 120 -depth 8", "JPG:", 1600, 1200, 24},
      {"small.tif", "-size 200x100 gradient:yellow-green -depth 8 -compress none", "TIFF:", 200, 100, 24},
      {"palette.pcx", "-size 256x256 gradient:orange-purple -depth 8 -colors 64 -type Palette", "PCX:", 256, 256, 8},
  };
  return pictures;
}

// The fixture folder's picture whose rows are cut off: listed with a blank thumbnail.
inline constexpr const char* kCutPicture = "zz-cut.bmp";

// A folder with the fixture pictures, broken picture files, other files and a sub-folder.
inline fs::path MakePictureFolder(const std::string& name) {
  const fs::path folder = zun::testing::ScratchDir() / name;
  fs::create_directories(folder / "Sub");
  fs::create_directories(folder / ".hidden");
  for (const auto& picture : FixturePictures()) {
    EXPECT_TRUE(Magick(std::string(picture.source) + " " + picture.format + Quote(folder / picture.name)))
        << picture.name;
  }
  WriteBytes(folder / "broken.jpg", std::string("\xFF\xD8\xFF\xE0 not really a picture", 26));
  // A BMP header that claims far more rows than the file holds: it shows blank, after the
  // good pictures by its name.
  std::string bmp(54, '\0');
  bmp[0] = 'B';
  bmp[1] = 'M';
  bmp[10] = 54;
  bmp[14] = 40;
  bmp[18] = static_cast<char>(0x10);
  bmp[22] = static_cast<char>(0x10);
  bmp[23] = static_cast<char>(0x27);  // 10000 rows
  bmp[26] = 1;
  bmp[28] = 24;
  WriteBytes(folder / kCutPicture, bmp + std::string(64, '\x7F'));
  WriteBytes(folder / "empty.pcx", "");
  WriteBytes(folder / "notes.txt", "not a picture");
  WriteBytes(folder / "photo.jpeg", "five-letter extension");
  return folder;
}

// A picture as 8-bit RGB rows, read with ImageMagick (P6).
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
};

inline std::optional<RgbImage> ReadPpm(const fs::path& path) {
  const auto bytes = ReadBytes(path);
  std::string text(bytes.begin(), bytes.end());
  RgbImage image;
  int max = 0;
  int consumed = 0;
  if (std::sscanf(text.c_str(), "P6 %d %d %d%n", &image.width, &image.height, &max, &consumed) != 3 || max != 255) {
    return std::nullopt;
  }
  const std::size_t start = static_cast<std::size_t>(consumed) + 1;
  const std::size_t size = static_cast<std::size_t>(image.width) * image.height * 3;
  if (bytes.size() < start + size) return std::nullopt;
  image.rgb.assign(bytes.begin() + static_cast<long>(start), bytes.begin() + static_cast<long>(start + size));
  return image;
}

// ImageMagick's picture of `path` scaled to width x height.
inline std::optional<RgbImage> MagickScaled(const fs::path& path, int width, int height) {
  const fs::path out = zun::testing::ScratchDir() / "magick-scaled.ppm";
  if (!Magick(Quote(path) + " -resize " + std::to_string(width) + "x" + std::to_string(height) +
              "! -depth 8 PPM:" + Quote(out))) {
    return std::nullopt;
  }
  return ReadPpm(out);
}

inline RgbImage FromPixels(const std::vector<DWORD>& pixels, int width, int height) {
  RgbImage image{width, height, {}};
  for (DWORD pixel : pixels) {
    image.rgb.push_back(static_cast<unsigned char>(pixel >> 16));
    image.rgb.push_back(static_cast<unsigned char>(pixel >> 8));
    image.rgb.push_back(static_cast<unsigned char>(pixel));
  }
  return image;
}

inline double Psnr(const RgbImage& a, const RgbImage& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size() || a.rgb.empty()) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) {
    const double d = static_cast<double>(a.rgb[i]) - b.rgb[i];
    sum += d * d;
  }
  const double mse = sum / static_cast<double>(a.rgb.size());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace zun::album::testing
